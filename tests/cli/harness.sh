# shellcheck shell=bash
# Sourced by the command's shell tests: a scratch directory, removed on exit
# and made the current one, and a count of failures with fail and finish.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Exits 1 with the count when anything failed, else prints $1.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "$1"
}
cd "$work" || exit 1
