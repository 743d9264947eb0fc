#!/usr/bin/env bash
# Runs the README's quenzel examples (the console block between the
# "quenzel examples" markers) in a scratch directory beside the data tables,
# and compares what each command prints, standard error included, with the
# lines the README shows after it.
set -u
quenzel=$(realpath "$1")
readme=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$(dirname "$readme")/data" "$work/data"
mkdir "$work/bin" && ln -s "$quenzel" "$work/bin/quenzel"
cd "$work" || exit 1
sed -n '/<!-- quenzel examples begin -->/,/<!-- quenzel examples end -->/p' "$readme" |
  sed '1,2d;$d' | sed '$d' >block
[ -s block ] || { echo "FAIL: no example block in $readme"; exit 1; }
failures=0
command=""
expected=""
check() {
  [ -z "$command" ] && return
  got=$(PATH="$work/bin:$PATH" bash -c "$command" 2>&1)
  if [ "$got" != "$expected" ]; then
    echo "FAIL: \$ $command"; echo "got:"; echo "$got"; echo "README shows:"; echo "$expected"
    failures=$((failures + 1))
  fi
}
while IFS= read -r line; do
  if [ "${line#\$ }" != "$line" ]; then
    check
    command=${line#\$ }
    expected=""
  else
    expected=${expected:+$expected$'\n'}$line
  fi
done <block
check
[ "$failures" -eq 0 ] || { echo "$failures README example(s) differ"; exit 1; }
echo "README examples as shown"
