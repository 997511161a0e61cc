# Checks of a script's arguments, made before anything is installed or built,
# so that a bad one fails at once. Sourced by scripts/soak and scripts/vm-test.

# Refuses with the script's usage: refuse "why".
refuse() {
  echo "$(basename "$0"): $1" >&2
  sed -n 's/^# Usage: /usage: /p; s/^#        /       /p' "$0" >&2
  exit 2
}

# A number of minutes above 0 (not nan, not negative, not 0).
check_minutes() {
  [[ ${1:-} =~ ^[0-9]+([.][0-9]+)?$ ]] && awk -v m="$1" 'BEGIN { exit !(m > 0) }' \
    || refuse "minutes are a number above 0, not '${1:-}'"
}

# A seed: a whole number.
check_seed() {
  [[ ${1:-} =~ ^[0-9]{1,10}$ ]] || refuse "--seed takes a whole number, not '${1:-}'"
}
