# bash completion for msd. The options are read from `msd --help`, so every
# option the installed msd has is offered.
_msd() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local options valued word i positional=0
  # "  NAME[, NAME] [VALUE]   help": the part before the first two blanks.
  options=$("${COMP_WORDS[0]}" --help 2>/dev/null |
    awk '/^Options:/ {on = 1; next} on && /^$/ {exit}
         on && /^  -/ {sub(/^  /, ""); sub(/  .*/, ""); print}')
  valued=$(awk 'NF == 2 && $1 !~ /,$/ {print $1}' <<<"$options")
  for ((i = 1; i < COMP_CWORD; ++i)); do
    word=${COMP_WORDS[i]}
    if ((positional == 0)) && [[ $word == -- ]]; then
      positional=1
      continue
    fi
    if ((positional == 0)) && [[ $word == -* ]]; then
      # An option's value is not a positional argument.
      [[ $word != *=* ]] && grep -qxF -- "$word" <<<"$valued" && ((++i))
      continue
    fi
    ((++positional))
  done
  if ((positional == 0)) && [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(tr -d ',' <<<"$options" | awk '{for (i = 1; i <= NF; ++i) if ($i ~ /^-/) print $i}')" -- "$cur")
  elif ((positional <= 1)); then
    # datain: a frame-file prefix, which may be in a folder.
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  else
    COMPREPLY=()
  fi
}
complete -F _msd msd
