#!/usr/bin/env bash
# quenzel evaluate on a fixture with known answers: Planckian lights in
# absolute spectral irradiance whose XYZ, lux, CCT and Duv come from
# evaluate_oracle.py (the CIE tables and textbook formulas, not the
# library); the device is the built-in sensor, one sample with a gain error
# that fails the default limit. Checks the per-sample results, the summary
# (standard error and JSON), the exit statuses and that every reference
# path gives the same numbers.
set -u
quenzel=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here/../../data" && pwd)
. "$here/harness.sh"

python3 "$here/evaluate_oracle.py" fixture "$data/cie1931_2deg_cmf.csv" . || exit 1
"$quenzel" simulate --spectrum lights.csv --header >device.csv || exit 1
# Light 2 seen with 20 % more gain on the first channel and 10 % less on
# the last: its estimate drifts by about 4 delta E plus.
awk -F, -v OFS=, 'NR == 3 { $1 *= 1.2; $5 *= 0.9 } { print }' device.csv >counts.csv

"$quenzel" evaluate --counts counts.csv --reference-spectra lights.csv --format json \
  -o result.json 2>stderr.txt
status=$?
[ "$status" -eq 3 ] || fail "evaluate with a failing sample: exit $status: $(cat stderr.txt)"
[ "$(tail -1 stderr.txt)" = "quenzel: evaluate: FAIL: 1 of 4 samples above delta E plus 3" ] ||
  fail "verdict line: $(tail -1 stderr.txt)"
grep -q '^  worst: sample 2 (line 3) T4000 [0-9.]* (fail); sample [134] (line [245]) T[0-9]* [0-9.]*;' stderr.txt ||
  fail "worst samples: $(cat stderr.txt)"
grep -Eq '^  dE plus +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+$' stderr.txt || fail "table: $(cat stderr.txt)"

# What the other subcommands give for the same inputs, for the checks below.
"$quenzel" estimate --counts counts.csv >estimate.csv &&
  python3 - <<'PY' || fail "reference or delta-e inputs"
import json
doc = json.load(open("result.json"))
names = doc["columns"]
with open("reference.csv", "w") as ref, open("test.csv", "w") as test, open("lux.csv", "w") as lux:
    for v in doc["values"]:
        s = dict(zip(names, v))
        ref.write("%r,%r,%r\n" % (s["ref_X"], s["ref_Y"], s["ref_Z"]))
        test.write("%r,%r,%r\n" % (s["est_X"], s["est_Y"], s["est_Z"]))
        lux.write("%r\n" % s["lux"])
PY
"$quenzel" delta-e --samples-as-rows --reference reference.csv --test test.csv \
  --lux lux.csv >deplus.csv &&
  "$quenzel" delta-e --samples-as-rows --de2000 --reference reference.csv --test test.csv \
    >de2000.csv || fail "delta-e of the evaluation's XYZ"

python3 - "$here" <<'PY' || fail "evaluate JSON against the known answers: $(head -c 600 result.json)"
import csv, json, math, sys
sys.path.insert(0, sys.argv[1])
import evaluate_oracle as oracle

doc = json.load(open("result.json"))
assert doc["job"] == "evaluate" and doc["samples"] == 4, doc["job"]
names = doc["columns"]
assert names == ["ref_X", "ref_Y", "ref_Z", "lux", "est_X", "est_Y", "est_Z", "ref_x", "ref_y",
                 "est_x", "est_y", "ref_CCT", "ref_Duv", "est_CCT", "est_Duv", "dE2000",
                 "dEplus", "Y_ratio", "lux_error", "pass"], names
samples = [dict(zip(names, v)) for v in doc["values"]]
known = [[float(f) for f in row] for row in csv.reader(open("known.csv"))]
estimates = [[float(f) for f in row] for row in list(csv.reader(open("estimate.csv")))[1:]]
deplus = [float(r[0]) for r in csv.reader(open("deplus.csv"))]
de2000 = [float(r[0]) for r in csv.reader(open("de2000.csv"))]
locus = oracle.Locus(oracle.read_cmfs(sys.argv[1] + "/../../data/cie1931_2deg_cmf.csv"))

def close(a, b, tolerance, what):
    assert abs(a - b) <= tolerance, "%s: %r, expected %r (within %g)" % (what, a, b, tolerance)

def cct_tolerances(kelvin):
    # The accuracy the library documents for Ohno's method on a 1 % table.
    return (0.62, 3.2e-5) if kelvin < 4000 else (1.6, 4e-6)

for j, (s, k, est) in enumerate(zip(samples, known, estimates)):
    X, Y, Z, lux, cct, duv, _ = k
    for name, value in zip(("ref_X", "ref_Y", "ref_Z"), (X, Y, Z)):
        close(s[name], value, 1e-12 * value, "sample %d %s" % (j + 1, name))
    close(s["lux"], lux, 1e-12 * lux, "sample %d lux" % (j + 1))
    close(s["ref_x"], X / (X + Y + Z), 1e-14, "ref_x")
    close(s["ref_y"], Y / (X + Y + Z), 1e-14, "ref_y")
    dk, dd = cct_tolerances(cct)
    close(s["ref_CCT"], cct, dk, "sample %d ref_CCT" % (j + 1))
    close(s["ref_Duv"], duv, dd, "sample %d ref_Duv" % (j + 1))
    # The estimate is exactly what `quenzel estimate` gives.
    assert [s["est_X"], s["est_Y"], s["est_Z"]] == est, (s, est)
    ecct, eduv = locus.cct_duv(*est)
    dk, dd = cct_tolerances(ecct)
    close(s["est_CCT"], ecct, dk, "sample %d est_CCT" % (j + 1))
    close(s["est_Duv"], eduv, dd, "sample %d est_Duv" % (j + 1))
    assert s["dEplus"] == deplus[j] and s["dE2000"] == de2000[j], (s, deplus[j], de2000[j])
    close(s["Y_ratio"], est[1] / s["lux"], 1e-15, "Y_ratio")
    close(s["lux_error"], 100 * (est[1] / s["lux"] - 1), 1e-12, "lux_error")
    assert s["pass"] == (1 if deplus[j] <= 3 else 0), s

assert [s["pass"] for s in samples] == [1, 0, 1, 1], [s["dEplus"] for s in samples]
e = doc["evaluation"]
assert e["verdict"] == "fail" and e["max_delta_e_plus"] == 3 and e["count"] == 4
assert e["passed"] == 3 and e["failed"] == 1 and e["pass_rate"] == 0.75 and e["without_result"] == 0
d = sorted(deplus)
def percentile(f):
    p = f * (len(d) - 1); i = math.floor(p); k = min(i + 1, len(d) - 1)
    return d[i] + (p - i) * (d[k] - d[i])
close(e["dEplus"]["mean"], sum(d) / 4, 1e-15, "mean")
close(e["dEplus"]["median"], percentile(0.5), 1e-15, "median")
close(e["dEplus"]["p95"], percentile(0.95), 1e-15, "p95")
assert e["dEplus"]["max"] == d[-1] and e["dE2000"]["max"] == max(de2000)
assert e["max_lux_error_percent"] is None
close(e["lux_error_percent"]["max"], max(abs(s["lux_error"]) for s in samples), 1e-12, "lux max")
assert [w["sample"] for w in e["worst"]] == sorted(range(1, 5), key=lambda i: -deplus[i - 1])
assert e["worst"][0]["pass"] is False and e["worst"][0]["label"] == "sample 2 (line 3) T4000"
# The run names every input, the grid and the version, so that it can be traced.
import hashlib
run = doc["run"]
assert run["command_line"].endswith("evaluate --counts counts.csv --reference-spectra lights.csv "
                                    "--format json -o result.json"), run["command_line"]
assert run["grid"] == "380-780 nm in steps of 1 nm" and run["version"].startswith("1."), run
assert [i["option"] for i in run["inputs"]] == ["--counts", "--reference-spectra", "--responsivity",
                                                "--training", "--cmfs"], run["inputs"]
assert run["inputs"][0]["sha256"] == hashlib.sha256(open("counts.csv", "rb").read()).hexdigest()
assert run["inputs"][2]["name"] == "built-in example sensor" and run["inputs"][2]["sha256"] is None
PY

# An input from a pipe is read once: its run record has no hash (reading it
# again for one would wait for a writer that is gone).
timeout 60 "$quenzel" evaluate --counts <(cat counts.csv) --reference-spectra lights.csv \
  --format json -o piped.json 2>piped.err
status=$?
[ "$status" -eq 3 ] || fail "evaluate --counts from a pipe: exit $status: $(tail -2 piped.err)"
python3 -c '
import json, sys
inputs = json.load(open("piped.json"))["run"]["inputs"]
assert inputs[0]["option"] == "--counts" and inputs[0]["sha256"] is None, inputs[0]
assert inputs[1]["sha256"] is not None, inputs[1]' || fail "the run record of a piped input"

# A document read whole (samples as columns do not stream) needs no
# temporary file: no room for one does not stop it.
python3 -c '
rows = [line.strip().split(",") for line in open("counts.csv")][1:]
print("\n".join(",".join(r[c] for r in rows) for c in range(len(rows[0]))))' >counts_cols.csv
"$quenzel" estimate --counts counts.csv --format json | python3 -c '
import json, sys
values = json.load(sys.stdin)["values"]
print("\n".join(",".join(repr(s[c]) for s in values) for c in range(3)))' >xyz_cols.csv
TMPDIR=/nonexistent "$quenzel" evaluate --counts counts_cols.csv --reference-xyz xyz_cols.csv \
  --lux 300 --samples-as-columns --format json -q >cols.json 2>cols.err
status=$?
[ "$status" -eq 0 ] && python3 -c '
import json, sys; assert json.load(open("cols.json"))["evaluation"]["verdict"] == "pass"' ||
  fail "evaluate --format json read whole without temporary files: exit $status: $(cat cols.err)"

# Every reference path gives the same per-sample results.
"$quenzel" evaluate --counts counts.csv --reference-spectra lights.csv -q >spectra.out
[ $? -eq 3 ] || fail "evaluate -q: exit status"
"$quenzel" evaluate --counts counts.csv --reference-isd light1.isd light2.isd light3.isd \
  light4.isd -q >isd.out
cmp -s isd.out spectra.out || fail "--reference-isd differs from --reference-spectra"
"$quenzel" evaluate --counts counts.csv --reference-xyz reference.csv --lux lux.csv -q \
  --rows reference-xyz --rows lux >xyz.out
cmp -s xyz.out spectra.out || fail "--reference-xyz differs from --reference-spectra"
[ "$(head -1 spectra.out | cut -d, -f1-4)" = "ref_X,ref_Y,ref_Z,lux" ] &&
  [ "$(wc -l <spectra.out)" -eq 5 ] || fail "CSV result: $(head -2 spectra.out)"

# A limit every sample meets: exit 0 and the PASS line.
"$quenzel" evaluate --counts counts.csv --reference-spectra lights.csv \
  --max-delta-e-plus 10 >/dev/null 2>pass.txt ||
  fail "evaluate --max-delta-e-plus 10: exit $?: $(cat pass.txt)"
[ "$(tail -1 pass.txt)" = "quenzel: evaluate: PASS: all 4 samples are within delta E plus 10" ] ||
  fail "pass line: $(tail -1 pass.txt)"

# A sample without an estimate (dark counts) is reported as such and fails.
awk -F, -v OFS=, 'NR == 2 { $1 = $2 = $3 = $4 = $5 = 0 } { print }' device.csv >dark.csv
"$quenzel" evaluate --counts dark.csv --reference-spectra lights.csv --format json \
  >dark.json 2>dark.txt
status=$?
[ "$status" -eq 3 ] && grep -q 'FAIL: 1 of 4 samples above delta E plus 3 (1 without an estimate or result)' dark.txt &&
  grep -q 'worst: sample 1 (line 2) T2700 no result (fail)' dark.txt &&
  python3 -c '
import json; e = json.load(open("dark.json"))
assert e["evaluation"]["without_result"] == 1 and e["values"][0][16] is None and e["values"][0][19] == 0
' || fail "dark sample: exit $status: $(cat dark.txt)"

# A large set: the report thins its plots and table, says so, and stays
# small; the result still holds every sample.
awk -F, -v OFS=, 'NR == FNR { if (FNR > 1) counts[FNR - 1] = $0; next }
  { ref[FNR] = $0 }
  END { srand(5); print "ch1,ch2,ch3,ch4,ch5" > "big_counts.csv"
    for (i = 0; i < 6000; ++i) { k = i % 4 + 1; split(counts[k], c, ",")
      for (m = 1; m <= 5; ++m) c[m] *= 1 + 0.08 * (rand() - 0.5)
      print c[1], c[2], c[3], c[4], c[5] > "big_counts.csv"; print ref[k] > "big_ref.csv" } }' \
  device.csv reference.csv
awk 'NR == FNR { lux[FNR] = $0; next } END { for (i = 0; i < 6000; ++i) print lux[i % 4 + 1] }' \
  lux.csv /dev/null >big_lux.csv
"$quenzel" evaluate --counts big_counts.csv --reference-xyz big_ref.csv --lux big_lux.csv \
  --rows reference-xyz --rows lux --report big.html -q >big.out
status=$?
size=$(wc -c <big.html)
{ [ "$status" -eq 0 ] || [ "$status" -eq 3 ]; } && [ "$(wc -l <big.out)" -eq 6001 ] &&
  [ "$size" -lt 3000000 ] && grep -q '>2,000 of 6,000 samples drawn (evenly spaced):<' big.html &&
  grep -Eq '>(all [0-9,]+|[0-9,]+ of [0-9,]+) failures, [1-9][0-9,]* of [0-9,]+ passes<' big.html &&
  grep -q 'passes shaded by density' big.html &&
  grep -q '2,000 of 6,000 samples listed' big.html &&
  [ "$(grep -c '^<tr class=' big.html)" -eq 2000 ] ||
  fail "large report: exit $status, $size bytes, $(grep -c '^<tr class=' big.html) rows"

finish "all evaluate checks passed"
