#!/usr/bin/env bash
# bash_completion_test.sh COMPLETION MSD: what the completion offers.
set -u
source "$1"
msd=$2
failed=0

# expect "WORDS..." "REPLIES...": completing the last word gives exactly these.
expect() {
  read -r -a COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_WORDS[0]=$msd
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _msd
  local got="${COMPREPLY[*]}"
  if [[ $got != "$2" ]]; then
    echo "completing '$1': got '$got', want '$2'"
    failed=1
  fi
}

cd "$(mktemp -d)" || exit 1
touch traj.0 traj.100 other
expect "msd --" "--help --version --"
expect "msd -" "-h --help --version --"
expect "msd --v" "--version"
expect "msd tr" "traj.0 traj.100"
expect "msd -- tr" "traj.0 traj.100"
expect "msd -- --" ""
expect "msd traj. out " ""
expect "msd traj. --" ""
rm -f traj.0 traj.100 other
rmdir "$PWD"
exit $failed
