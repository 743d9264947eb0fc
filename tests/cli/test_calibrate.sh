#!/usr/bin/env bash
# A station's calibrate-then-verify loop on a simulated unit: the built-in
# sensor with gains 1.04, 0.98, 1.00, 1.02, 0.97 and 0.2 % noise, calibrated
# under 8 CIE lights at levels from 10 to 10000 lx, then evaluated under the
# 39 other CIE lights. Checks the recovered gains, the file, that the
# calibrated unit evaluates close to a perfect one, the matrix against its
# own least squares, and one clear error for each input that is refused.
set -u
quenzel=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here/../../data" && pwd)
. "$here/harness.sh"

# The calibration lights and the others, as columns of the illuminant table;
# the calibration lights scaled to levels spread over three decades.
python3 - "$data/cie_illuminants.csv" <<'PY' || exit 1
import csv, sys
rows = list(csv.reader(open(sys.argv[1])))
head = rows[0]
calibration = ["A", "D50", "D65", "FL2", "FL11", "HP1", "LED-B3", "LED-RGB1"]
levels = [10 ** (3 * i / 7) for i in range(8)]
others = [name for name in head[1:] if name not in calibration]
def write(path, names, scales):
    columns = [head.index(name) for name in names]
    with open(path, "w", newline="") as f:
        out = csv.writer(f)
        out.writerow([head[0]] + names)
        for row in rows[1:]:
            out.writerow([row[0]] + [repr(float(row[c]) * s) if row[c] else "" for c, s in
                                     zip(columns, scales)])
write("cal_lights.csv", calibration, levels)
write("test_lights.csv", others, [1.0] * len(others))
# The first calibration light five times at different levels: one spectrum.
write("alike_lights.csv", ["D65"] * 5, [1, 2, 3, 4, 5])
PY
# The unit: the nominal counts times its gains and a reproducible 0.2 % noise.
unit() {
  awk -F, -v OFS=, -v seed="$2" 'BEGIN { srand(seed); split("1.04,0.98,1.00,1.02,0.97", g, ",") }
    NR == 1 { print; next }
    { for (k = 1; k <= NF; ++k) { z = sqrt(-2 * log(1 - rand())) * cos(6.283185307179586 * rand())
        $k = sprintf("%.12g", $k * g[k] * (1 + 0.002 * z)) } print }' "$1"
}
for set in cal test alike; do
  "$quenzel" simulate --spectrum "${set}_lights.csv" --header >"${set}_nominal.csv" || exit 1
done
unit cal_nominal.csv 1 >cal_unit.csv
unit test_nominal.csv 2 >test_unit.csv
unit alike_nominal.csv 3 >alike_unit.csv

"$quenzel" calibrate --counts cal_unit.csv --reference-spectra cal_lights.csv --unit SN042 \
  -o unit.json 2>calibrate.err || fail "calibrate: exit $?: $(cat calibrate.err)"
grep -q '^  ch1       1.04' calibrate.err || fail "calibrate summary: $(cat calibrate.err)"

python3 - <<'PY' || fail "the calibration file: $(head -c 800 unit.json)"
import hashlib, json
doc = json.load(open("unit.json"))
assert doc["format"] == "quenzel-calibration" and doc["version"] == 1, doc
assert doc["method"] == "gains" and doc["unit"] == "SN042", doc
assert doc["channels"] == ["ch1", "ch2", "ch3", "ch4", "ch5"], doc["channels"]
for got, want in zip(doc["gains"], [1.04, 0.98, 1.00, 1.02, 0.97]):
    assert abs(got / want - 1) < 0.005, (doc["gains"])
assert [light["name"] for light in doc["lights"]] == [
    "A", "D50", "D65", "FL2", "FL11", "HP1", "LED-B3", "LED-RGB1"], doc["lights"]
for light in doc["lights"]:
    assert len(light["residuals"]) == 5 and max(map(abs, light["residuals"])) < 0.01, light
inputs = {i["option"]: i for i in doc["inputs"]}
for option, path in (("--counts", "cal_unit.csv"), ("--reference-spectra", "cal_lights.csv")):
    assert inputs[option]["name"] == path
    assert inputs[option]["sha256"] == hashlib.sha256(open(path, "rb").read()).hexdigest()
assert inputs["--responsivity"]["sha256"] is None
assert doc["created"].endswith("Z") and doc["quenzel_version"], doc
PY

# Under the other lights: the unit as it is, calibrated, and a perfect unit.
"$quenzel" evaluate --counts test_unit.csv --reference-spectra test_lights.csv --format json \
  -o before.json 2>/dev/null
[ $? -eq 3 ] || fail "the uncalibrated unit should fail under the test lights"
"$quenzel" evaluate --counts test_unit.csv --reference-spectra test_lights.csv --format json \
  --calibration unit.json --unit SN042 --report report.html -o after.json 2>after.err ||
  fail "the calibrated unit: exit $?: $(cat after.err)"
"$quenzel" evaluate --counts test_nominal.csv --reference-spectra test_lights.csv --format json \
  -o perfect.json 2>/dev/null || fail "the perfect unit: exit $?"
grep -q '^quenzel: evaluate: calibration: gains 1.04[0-9]*, 0.98[0-9]*, .* of unit SN042 (unit.json)$' \
  after.err || fail "calibration line: $(cat after.err)"
grep -q 'id="calibration">Calibration: gains ' report.html || fail "the report names no calibration"
python3 - <<'PY' || fail "calibrated against uncalibrated and perfect"
import json
def figures(path):
    doc = json.load(open(path))
    return doc["evaluation"]["dEplus"], doc
before, _ = figures("before.json")
after, doc = figures("after.json")
perfect, _ = figures("perfect.json")
assert doc["calibration"]["unit"] == "SN042" and doc["calibration"]["method"] == "gains", doc
for key in ("mean", "p95"):
    assert after[key] <= before[key] / 2, (key, before, after)
    assert after[key] - perfect[key] <= (before[key] - perfect[key]) / 4, (key, after, perfect)
PY

# Both verdicts side by side; the exit status is the calibrated one's.
"$quenzel" evaluate --counts test_unit.csv --reference-spectra test_lights.csv -o /dev/null \
  --calibration unit.json --compare-uncalibrated --format json 2>compare.err ||
  fail "compare: exit $?: $(cat compare.err)"
grep -Eq '^  verdict +PASS \(39 of 39 pass\) +FAIL \([0-9]+ of 39 pass\)$' compare.err ||
  fail "side by side: $(cat compare.err)"
"$quenzel" evaluate --counts test_unit.csv --reference-spectra test_lights.csv -o compare.json \
  --calibration unit.json --compare-uncalibrated --format json 2>/dev/null &&
  python3 -c 'import json; d = json.load(open("compare.json")); assert d["uncalibrated"]["passed"] < 39' ||
  fail "the JSON document holds no uncalibrated summary"

# estimate applies the gains exactly as dividing the counts does.
"$quenzel" estimate --counts test_unit.csv --calibration unit.json --quiet >calibrated.csv &&
  python3 - <<'PY' || fail "estimate --calibration is not the estimate of the divided counts"
import json
gains = json.load(open("unit.json"))["gains"]
with open("test_unit.csv") as f, open("divided.csv", "w") as out:
    out.write(f.readline())
    for line in f:
        out.write(",".join(repr(float(v) / g) for v, g in zip(line.split(","), gains)) + "\n")
PY
"$quenzel" estimate --counts divided.csv >divided_estimate.csv &&
  cmp -s calibrated.csv divided_estimate.csv || fail "estimate --calibration differs"
"$quenzel" estimate --counts test_unit.csv --calibration unit.json --format json \
  -o calibrated.json &&
  python3 -c 'import json; c = json.load(open("calibrated.json"))["calibration"]; assert c["unit"] == "SN042" and c["path"] == "unit.json" and len(c["gains"]) == 5, c' ||
  fail "estimate --format json does not name the calibration"

# The matrix: least squares of XYZ / Y on counts / Y over its own lights,
# against numpy-free normal equations in double precision here.
"$quenzel" calibrate --method matrix --counts cal_unit.csv --reference-spectra cal_lights.csv \
  --unit SN042 -o matrix.json 2>matrix_summary.txt || fail "calibrate --method matrix: exit $?"
# The summary writes a negative coefficient with a minus, never as "+ -".
grep -q ' - [0-9.e+-]* ch' matrix_summary.txt && ! grep -q '+ -' matrix_summary.txt ||
  fail "the matrix summary's signs: $(cat matrix_summary.txt)"
"$quenzel" evaluate --counts cal_unit.csv --reference-spectra cal_lights.csv --format json \
  --calibration matrix.json -o matrix_own.json 2>/dev/null
python3 - <<'PY' || fail "the matrix is not its lights' least squares"
import json
doc = json.load(open("matrix.json"))
own = json.load(open("matrix_own.json"))
assert doc["method"] == "matrix" and len(doc["matrix"]) == 3, doc
names = own["columns"]
rows = [dict(zip(names, v)) for v in own["values"]]
counts = [[float(v) for v in line.split(",")] for line in open("cal_unit.csv").readlines()[1:]]
xyz = [[r["ref_X"], r["ref_Y"], r["ref_Z"]] for r in rows]
k = 5
# Normal equations of the weighted fit, solved by Gauss-Jordan elimination.
a = [[sum(c[i] * c[j] / x[1] ** 2 for c, x in zip(counts, xyz)) for j in range(k)] +
     [sum(c[i] * x[r] / x[1] ** 2 for c, x in zip(counts, xyz)) for r in range(3)]
     for i in range(k)]
for col in range(k):
    p = max(range(col, k), key=lambda r: abs(a[r][col]))
    a[col], a[p] = a[p], a[col]
    for r in range(k):
        if r != col:
            f = a[r][col] / a[col][col]
            a[r] = [u - f * v for u, v in zip(a[r], a[col])]
expected = [[a[i][k + r] / a[i][i] for i in range(k)] for r in range(3)]
for got, want in zip(doc["matrix"], expected):
    for g, w in zip(got, want):
        assert abs(g - w) <= 1e-6 * max(map(abs, want)), (got, want)
# Applied to its own counts the matrix gives its fitted XYZ; the residuals
# in the file are those of the fit.
for light, r, c in zip(doc["lights"], rows, counts):
    for row, name in enumerate(("est_X", "est_Y", "est_Z")):
        fitted = sum(m * v for m, v in zip(doc["matrix"][row], c))
        assert abs(r[name] - fitted) <= 1e-9 * abs(fitted), (r[name], fitted)
        residual = (fitted - xyz[rows.index(r)][row]) / r["ref_Y"]
        assert abs(light["residuals"][row] - residual) <= 1e-9, (light, residual)
PY

# A calibration of a 4-channel sensor with named channels, for the channel
# checks.
awk 'BEGIN { print "nm,Clear,Red,Green,Blue"; for (nm = 380; nm <= 780; nm += 5) { printf "%d", nm; for (c = 0; c < 4; ++c) { z = (nm - 450 - 80 * c) / 40; printf ",%.6g", exp(-z * z / 2) } print "" } }' >named_sensor.csv
"$quenzel" simulate --spectrum cal_lights.csv --responsivity named_sensor.csv --header \
  >named_counts.csv &&
  "$quenzel" calibrate --counts named_counts.csv --reference-spectra cal_lights.csv \
    --responsivity named_sensor.csv --unit SN7 -o named.json --quiet ||
  fail "calibrate a named sensor: exit $?"
cut -d, -f1-4 test_unit.csv >four.csv
sed 's/"version": 1/"version": 2/' unit.json >v2.json
python3 -c 'import json; d = json.load(open("unit.json")); d["gains"][0] = -1.0; json.dump(d, open("negative.json", "w"))'
sed 's/quenzel-calibration/something-else/' unit.json >other.json
head -c 200 unit.json >cut.json
awk -F, -v OFS=, 'NR == 4 { for (k = 1; k <= NF; ++k) $k = 0 } { print }' cal_unit.csv >dark.csv
awk -F, -v OFS=, 'NR > 1 { $3 = 0 } { print }' cal_unit.csv >dead.csv
head -5 cal_unit.csv >few.csv
python3 -c '
import csv
rows = list(csv.reader(open("cal_lights.csv")))
csv.writer(open("few_lights.csv", "w", newline="")).writerows(r[:5] for r in rows)'

# STATUS|part of the one line on standard error|arguments
cases=$(cat <<'TABLE'
2|calibrate: cannot fit a matrix (lights and channels count from 0: light 0 is the first sample of --counts few.csv, channels 0 to 4 are ch1, ch2, ch3, ch4, ch5): MatrixDimensionException: Expect at least as many lights as channels to fit a 3 x 5 matrix; instead saw 4 lights.|calibrate --method matrix --counts few.csv --reference-spectra few_lights.csv --unit U
2|ValueRangeException: Light 2 is dark: its measured counts are all 0.|calibrate --counts dark.csv --reference-spectra cal_lights.csv --unit U
2|ValueRangeException: Light 2 is dark: its counts are all 0.|calibrate --method matrix --counts dark.csv --reference-spectra cal_lights.csv --unit U
2|ValueRangeException: Channel 2 does not respond: its measured counts fit a gain of 0 under 8 lights; a channel that never responds cannot be calibrated.|calibrate --counts dead.csv --reference-spectra cal_lights.csv --unit U
2|ValueRangeException: Channel 2 has no counts under any of the 8 lights; a channel that never responds cannot be calibrated.|calibrate --method matrix --counts dead.csv --reference-spectra cal_lights.csv --unit U
2|calibrate: The 5 lights fit the 5 channels with condition number|calibrate --method matrix --counts alike_unit.csv --reference-spectra alike_lights.csv --unit U
2|above the limit 10000: the lights are too alike in spectrum to tell the channels apart; calibrate with lights of more different spectra. (--max-condition N accepts up to N)|calibrate --method matrix --counts alike_unit.csv --reference-spectra alike_lights.csv --unit U
2|calibrate: --method gains predicts each light's counts from its spectrum; give --reference-spectra or --reference-isd, or fit --method matrix to --reference-xyz|calibrate --counts cal_unit.csv --reference-xyz cal_unit.csv --lux 100 --unit U
2|calibrate: --max-condition is for --method matrix|calibrate --counts cal_unit.csv --reference-spectra cal_lights.csv --unit U --max-condition 100
2|--max-condition: '0.5'; expected a number of at least 1|calibrate --method matrix --counts cal_unit.csv --reference-spectra cal_lights.csv --unit U --max-condition 0.5
2|--method: 'xyz' is not a calibration method; expected gains or matrix|calibrate --method xyz --counts cal_unit.csv --reference-spectra cal_lights.csv --unit U
2|--unit is required|calibrate --counts cal_unit.csv --reference-spectra cal_lights.csv
2|calibrate: the inputs do not fit (--counts 8 samples, --reference-spectra 39)|calibrate --counts cal_unit.csv --reference-spectra test_lights.csv --unit U
2|evaluate: --calibration unit.json calibrates channels ch1, ch2, ch3, ch4, ch5; the counts' channels are ch1, ch2, ch3, ch4 (numbered in the order of --counts four.csv)|evaluate --counts four.csv --reference-spectra test_lights.csv --calibration unit.json
2|estimate: --calibration named.json calibrates channels Clear, Red, Green, Blue; the counts' channels are ch1, ch2, ch3, ch4, ch5 (numbered in the order of --counts test_unit.csv)|estimate --counts test_unit.csv --calibration named.json
2|evaluate: --calibration unit.json is for unit 'SN042', not --unit 'SN043'|evaluate --counts test_unit.csv --reference-spectra test_lights.csv --calibration unit.json --unit SN043
2|estimate: --unit needs --calibration FILE (the unit's calibration)|estimate --counts test_unit.csv --unit SN042
2|evaluate: --compare-uncalibrated needs --calibration FILE|evaluate --counts test_unit.csv --reference-spectra test_lights.csv --compare-uncalibrated
2|v2.json: calibration file version 2; this Quenzel reads version 1|estimate --counts test_unit.csv --calibration v2.json
2|negative.json: the gain of channel ch1 is -1; gains are positive|estimate --counts test_unit.csv --calibration negative.json
2|other.json: not a calibration file (no "format": "quenzel-calibration"); quenzel calibrate writes them|estimate --counts test_unit.csv --calibration other.json
2|cut.json: not a calibration file: not JSON (at byte 201)|estimate --counts test_unit.csv --calibration cut.json
2|missing.json: No such file or directory|estimate --counts test_unit.csv --calibration missing.json
2|unit.json|estimate --counts test_unit.csv --calibration unit.json -o unit.json
TABLE
)
while IFS='|' read -r status expected args; do
  eval "set -- $args"
  "$quenzel" "$@" </dev/null >out 2>err
  got=$?
  if [ "$got" -ne "$status" ]; then
    fail "quenzel $args exited $got, expected $status: $(cat err)"
  elif ! grep -qF -- "$expected" err; then
    fail "quenzel $args: standard error lacks '$expected': $(cat err)"
  elif [ "$(wc -l <err)" -ne 1 ]; then
    fail "quenzel $args: expected one line on standard error: $(cat err)"
  elif [ -s out ]; then
    fail "quenzel $args: wrote a result: $(head -c 200 out)"
  fi
done <<<"$cases"

finish "calibrate: all checks passed"
