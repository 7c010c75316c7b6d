#!/usr/bin/env bash
# bash_completion_test.sh COMPLETION MSD: what the completion offers.
set -u
source "$1"
msd=$2
failed=0

complete_words() {
  read -r -a COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_WORDS[0]=$msd
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _msd
}

# expect "WORDS..." "REPLIES...": completing the last word gives exactly these.
expect() {
  complete_words "$1"
  local got="${COMPREPLY[*]}"
  if [[ $got != "$2" ]]; then
    echo "completing '$1': got '$got', want '$2'"
    failed=1
  fi
}

# expect_options "WORDS..." "OPTIONS...": the replies include these options
# (others may come with new options) and all begin with the last word.
expect_options() {
  complete_words "$1"
  local option reply
  for option in $2; do
    printf '%s\n' "${COMPREPLY[@]}" | grep -qxF -- "$option" ||
      { echo "completing '$1': no $option in '${COMPREPLY[*]}'"; failed=1; }
  done
  for reply in "${COMPREPLY[@]}"; do
    [[ $reply == "${COMP_WORDS[COMP_CWORD]}"* ]] ||
      { echo "completing '$1': '$reply' does not complete it"; failed=1; }
  done
}

cd "$(mktemp -d)" || exit 1
touch traj.0 traj.100 other
expect_options "msd --" "--help --version --"
expect_options "msd -" "-h --help --version --"
expect_options "msd --v" "--version"
expect "msd tr" "traj.0 traj.100"
expect "msd -- tr" "traj.0 traj.100"
expect "msd -- --" ""
expect "msd traj. out " ""
expect "msd traj. --" ""
# An option's value: the choices --help names.
expect "msd --format lammps-" "lammps-binary lammps-text"
expect "msd --method " "direct fft"
expect "msd --unwrap j" "jumps"
expect "msd -- --method " ""
rm -f traj.0 traj.100 other
rmdir "$PWD"
exit $failed
