#!/usr/bin/env bash
# Spectra integrated at their own resolution and one photometric scale,
# against known answers from spectral_oracle.py (the CIE tables, not the
# command): a lamp measured at 1 nm with lines 2-4 nm wide, through every
# path a reference takes and on several grids, against its 1 nm integral;
# counts the same on any grid; a perfect device's Y ratio of 1.
set -u
quenzel=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here/../../data" && pwd)
. "$here/harness.sh"

python3 "$here/spectral_oracle.py" lamp "$data/cie1931_2deg_cmf.csv" . || exit 1
read -r known_lux known_x known_y <known.txt

# The lamp's lux and x, y through one path: "xyz" is simulate --cmfs, the
# others evaluate's reference (ref_Y, ref_x, ref_y).
lux_xy() {
  local path=$1
  shift
  case $path in
  xyz) "$quenzel" simulate --spectrum lamp.csv --cmfs "$data/cie1931_2deg_cmf.csv" "$@" |
    "$quenzel" xyy - | awk -F, 'NR == 2 { print $3, $1, $2 }' ;;
  spectra | isd)
    local reference=(--reference-spectra lamp.csv)
    [ "$path" = isd ] && reference=(--reference-isd lamp.isd)
    "$quenzel" evaluate --counts counts.csv "${reference[@]}" -q "$@" 2>/dev/null |
      awk -F, 'NR == 2 { print $2, $8, $9 }' ;;
  esac
}
"$quenzel" simulate --spectrum lamp.csv --header >counts.csv || fail "simulate the lamp"

# PATH|GRID (none: the default)|LUX TOLERANCE (%)|x, y TOLERANCE
while IFS='|' read -r path grid lux_tolerance xy_tolerance; do
  # shellcheck disable=SC2086
  got=$(lux_xy "$path" $grid)
  awk -v got="$got" -v lux="$known_lux" -v x="$known_x" -v y="$known_y" \
    -v lt="$lux_tolerance" -v xt="$xy_tolerance" 'BEGIN {
      split(got, g, " "); d = function_abs(g[1] / lux - 1) * 100
      exit !(g[1] != "" && d <= lt && (g[2] - x) ^ 2 <= xt ^ 2 && (g[3] - y) ^ 2 <= xt ^ 2) }
    function function_abs(v) { return v < 0 ? -v : v }' ||
    fail "lamp through $path ${grid:-on the default grid}: lux, x, y $got; the 1 nm integral $known_lux $known_x $known_y (within $lux_tolerance %, $xy_tolerance)"
done <<'TABLE'
xyz||0.5|0.001
spectra||0.5|0.001
isd||0.5|0.001
xyz|--grid 380,780,5|1|0.001
spectra|--grid 380,780,5|1|0.001
isd|--grid 380,780,5|1|0.001
xyz|--grid 360,830,1|0.5|0.001
isd|--grid 380,780,0.5|0.5|0.001
xyz|--grid 380,780,10|1|0.005
TABLE

# Counts are integrals: the same lights on a 1 nm and a 5 nm grid give the
# same counts within 1 % (the lamp's lines included).
for light in "--spectrum lamp.csv" "--illuminant D65" "--illuminant FL11" "--illuminant 3000K"; do
  # shellcheck disable=SC2086
  "$quenzel" simulate $light --grid 380,780,1 >fine.csv && "$quenzel" simulate $light --grid 380,780,5 >coarse.csv &&
    paste -d, fine.csv coarse.csv | awk -F, '{ for (k = 1; k <= 5; ++k) { r = $k / $(k + 5)
      if (r < 0.99 || r > 1.01) exit 1 } }' ||
    fail "simulate $light: counts on 1 nm and 5 nm grids differ: $(cat fine.csv) / $(cat coarse.csv)"
done

# A perfect device (counts exactly as simulate gives them) under lights of
# the training set: its estimate is the reference, Y ratio 1 on any grid.
for grid in 380,780,1 380,780,5; do
  "$quenzel" simulate --spectrum "$data/cie_illuminants.csv" --header --grid "$grid" >perfect.csv &&
    "$quenzel" evaluate --counts perfect.csv --reference-spectra "$data/cie_illuminants.csv" \
      --grid "$grid" --max-lux-error 0.01 --format json -o perfect.json 2>perfect.err ||
    fail "a perfect device on $grid fails: $(tail -2 perfect.err)"
  python3 - perfect.json <<'PY' || fail "a perfect device on $grid: $(head -c 300 perfect.json)"
import json, sys
doc = json.load(open(sys.argv[1]))
ratio = [s[doc["columns"].index("Y_ratio")] for s in doc["values"]]
assert len(ratio) == 47 and all(abs(r - 1) < 1e-4 for r in ratio), ratio
assert doc["evaluation"]["max_lux_error_percent"] == 0.01, doc["evaluation"]
PY
done
# The lux limit fails a device that reads 2 % high everywhere, with the
# same chromaticity, and only with the limit.
awk -F, -v OFS=, 'NR > 1 { for (k = 1; k <= NF; ++k) $k *= 1.02 } { print }' perfect.csv >bright.csv
"$quenzel" evaluate --counts bright.csv --reference-spectra "$data/cie_illuminants.csv" \
  --grid 380,780,5 -q >/dev/null || fail "a device 2 % high fails without a lux limit"
"$quenzel" evaluate --counts bright.csv --reference-spectra "$data/cie_illuminants.csv" \
  --grid 380,780,5 --max-lux-error 1 >/dev/null 2>bright.err
status=$?
[ "$status" -eq 3 ] && grep -q 'FAIL: 47 of 47 samples above delta E plus 3 or lux error 1 %' bright.err &&
  grep -Eq '^  lux err % +(1\.999[0-9]|2\.000[0-9]) +2\.000[0-9]' bright.err ||
  fail "a device 2 % high with --max-lux-error 1: exit $status: $(cat bright.err)"

finish "all spectral checks passed"
