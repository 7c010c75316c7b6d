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
  # An option's value: the choices its "a|b|c" in --help names (a
  # placeholder such as N or SIZE has capitals and offers nothing).
  local choices=""
  if ((positional == 0 && COMP_CWORD > 1)); then
    choices=$(awk -v o="${COMP_WORDS[COMP_CWORD - 1]}" \
      'NF == 2 && $1 == o && $2 !~ /[A-Z]/ {gsub(/\|/, " ", $2); print $2}' <<<"$options")
  fi
  if [[ -n $choices ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$choices" -- "$cur")
  elif ((positional == 0)) && [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(tr -d ',' <<<"$options" | awk '{for (i = 1; i <= NF; ++i) if ($i ~ /^-/) print $i}')" -- "$cur")
  elif ((positional <= 1)); then
    # datain: a frame-file prefix, which may be in a folder.
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  else
    COMPREPLY=()
  fi
}
complete -F _msd msd
