#!/usr/bin/env bash
# The plots as pictures: the demo's adaptation plot and the four plots of its
# evaluation report rendered to PNG by librsvg (which refuses malformed SVG),
# written to OUTPUT_DIR/plots/ for a person to look at. Without rsvg-convert
# the test is skipped (exit 77), unless QUENZEL_REQUIRE_BROWSER=1 (scripts/test
# sets it, as install-deps installs librsvg2-bin).
set -u
quenzel=$(realpath "$1")
output_dir=$(realpath "$2")/plots
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v rsvg-convert >/dev/null; then
  if [ "${QUENZEL_REQUIRE_BROWSER:-0}" = 1 ]; then
    echo "FAIL: rsvg-convert is not installed (scripts/install-deps installs librsvg2-bin)"
    exit 1
  fi
  echo "SKIP: rsvg-convert is not installed; scripts/install-deps installs librsvg2-bin"
  exit 77
fi
. "$here/harness.sh"
rm -rf "$output_dir" && mkdir -p "$output_dir"

"$quenzel" demo --output-dir . >demo.out 2>&1 || fail "demo: $(tail -3 demo.out)"
cp quenzel-demo-adaptation.svg adaptation.svg
# Each inline <svg> of the report as a file of its own.
awk -v dir=. '/<figure id="plot-/ { match($0, /id="plot-[a-z]+"/); name = substr($0, RSTART + 4, RLENGTH - 5) }
  /<svg / { out = dir "/" name ".svg"; sub(/.*<svg /, "<svg ") }
  out != "" { line = $0; done = sub(/<\/svg>.*/, "</svg>", line); print line > out; if (done) { close(out); out = "" } }' \
  quenzel-demo-evaluation.html
for name in adaptation plot-xy plot-histogram plot-cct plot-lux; do
  [ -s "$name.svg" ] || { fail "no $name.svg"; continue; }
  rsvg-convert -o "$output_dir/$name.png" "$name.svg" 2>"$name.err" || fail "rsvg-convert $name: $(cat "$name.err")"
  # A PNG of the SVG's own width.
  width=$(grep -o -m1 '<svg [^>]*width="[0-9.]*"' "$name.svg" | sed 's/.*width="\([0-9.]*\)"/\1/')
  png_width=$(od -An -tu1 -j16 -N4 "$output_dir/$name.png" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
  awk -v a="$png_width" -v b="$width" 'BEGIN { exit !(a != "" && a - b < 1 && b - a < 1) }' ||
    fail "$name.png is $png_width pixels wide, its SVG $width"
done
finish "plots rendered to $output_dir"
