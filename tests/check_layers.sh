#!/usr/bin/env bash
# scripts/check-layers passes on the project as it is and fails, naming the
# fault, on each planted one, in a copy of the project's sources.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$root" || exit 1
git ls-files -z -- '*.h' '*.hpp' '*.c' '*.cc' '*.cpp' '*.in' docs/ARCHITECTURE.md |
  xargs -0 cp --parents -t "$work"

failures=0
check=$root/scripts/check-layers
if ! "$check" "$work" 2>"$work/out.err"; then
  echo "FAIL: the unchanged copy: $(head -3 "$work/out.err")"
  failures=$((failures + 1))
fi
# The cases: the file a line is added to (made when it is new), the line, and
# what the check must say.
while IFS='|' read -r file line expected; do
  new=0
  if [ -f "$work/$file" ]; then cp "$work/$file" "$work/$file.kept"; else new=1; mkdir -p "$(dirname "$work/$file")"; fi
  printf '%s\n' "$line" >>"$work/$file"
  if "$check" "$work" 2>"$work/out.err"; then
    echo "FAIL: $file + '$line' passed"
    failures=$((failures + 1))
  elif ! grep -qF -- "$expected" "$work/out.err"; then
    echo "FAIL: $file + '$line': $(head -3 "$work/out.err")"
    failures=$((failures + 1))
  fi
  if [ "$new" -eq 1 ]; then rm "$work/$file"; else mv "$work/$file.kept" "$work/$file"; fi
done <<'CASES'
QuenzelFramework/core/Matrix.cpp|#include "fileio/CSVReader.h"|core may not include fileio
QuenzelFramework/core/Matrix.cpp|#include "colour/ColorSpaces.h"|core may not include colour
python/src/Module.cpp|#include "cli/jobs/Jobs.h"|python may not include cli/jobs
bench/PerSample.h|#include "cli/report/Svg.h"|bench may not include cli/report
fileio/CSVReader.cpp|#include "core/Report.h"|fileio may not include core
QuenzelFramework/io/TextFile.cpp|#include "io/NoSuchHeader.h"|"io/NoSuchHeader.h" names no file
QuenzelFramework/newarea/Thing.cpp|#include "quenzel/Matrix.h"|folder 'newarea' has no line
CASES
# A loop in the allowed graph itself.
sed -i 's/^fileio: quenzel$/fileio: exampledata quenzel/' "$work/docs/ARCHITECTURE.md"
if "$check" "$work" 2>"$work/out.err" ||
  ! grep -qF 'the layers loop: exampledata -> fileio -> exampledata' "$work/out.err"; then
  echo "FAIL: a loop in the graph: $(head -3 "$work/out.err")"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || exit 1
echo "check-layers: every planted fault found"
