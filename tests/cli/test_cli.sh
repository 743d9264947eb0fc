#!/usr/bin/env bash
# Runs the quenzel command on good and bad inputs: results on standard output,
# one line on standard error and exit status 2 for bad input, 1 for no result,
# never a crash.
set -u
quenzel=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect STATUS STDERR-PATTERN -- ARGS...
expect() {
  local status=$1 pattern=$2
  shift 3
  "$quenzel" "$@" >"$work/out" 2>"$work/err"
  local got=$?
  if [ "$got" -ne "$status" ]; then
    echo "FAIL: quenzel $* exited $got, expected $status"; cat "$work/err"; failures=$((failures + 1))
  elif [ -n "$pattern" ] && ! grep -q -- "$pattern" "$work/err"; then
    echo "FAIL: quenzel $*: standard error lacks '$pattern':"; cat "$work/err"; failures=$((failures + 1))
  elif [ "$status" -ne 0 ] && [ "$(wc -l <"$work/err")" -ne 1 ]; then
    echo "FAIL: quenzel $*: expected one line on standard error:"; cat "$work/err"; failures=$((failures + 1))
  fi
}

# expect_output EXPECTED -- ARGS...
expect_output() {
  local expected=$1
  shift 2
  local got
  got=$("$quenzel" "$@" 2>"$work/err")
  if [ "$got" != "$expected" ]; then
    echo "FAIL: quenzel $*: got"; echo "$got"; echo "expected"; echo "$expected"
    failures=$((failures + 1))
  fi
}

printf '95.05,190.1\n100,200\n108.9,217.8\n' >"$work/d65.csv"
printf '100,100\n100,100\n100,100\n' >"$work/test.csv"
printf '40,20\n' >"$work/lux.csv"
printf '40,20,30\n' >"$work/lux3.csv"
printf '1,2\n3,4\n' >"$work/two_rows.csv"
printf '1,2\n3\n' >"$work/ragged.csv"
printf '95.05,100,108.9\n' >"$work/d65_row.csv"

expect 0 "" -- version
grep -q '^Quenzel 1\.0-[0-9]*' "$work/out" || { echo "FAIL: version output"; failures=$((failures + 1)); }

expect_output $'100,100\n0,0\n0,0' -- lab "$work/d65.csv"
expect_output $'100\n0\n0' -- lab --transpose "$work/d65_row.csv"
expect 0 "" -- delta-e --reference "$work/d65.csv" --test "$work/test.csv" --lux "$work/lux.csv"
awk -F, '{ if (NF != 2 || $1 < 10.6218 || $1 > 10.6220 || $2 < 6.6007 || $2 > 6.6009) exit 1 }' \
  "$work/out" || { echo "FAIL: delta-e values: $(cat "$work/out")"; failures=$((failures + 1)); }
expect 0 "" -- delta-e --de2000 --reference "$work/d65.csv" --test "$work/test.csv" -o "$work/de.csv"
awk -F, '{ if ($1 < 10.6218 || $1 > 10.6220) exit 1 }' "$work/de.csv" ||
  { echo "FAIL: --de2000 values"; failures=$((failures + 1)); }

expect 2 "$work/missing.csv" -- lab "$work/missing.csv"
expect 2 "expected 3 rows" -- lab "$work/two_rows.csv"
expect 2 "ragged.csv" -- lab "$work/ragged.csv"
expect 2 "RowBoundsException" -- lab --skip-rows 9 "$work/d65.csv"
expect 2 "same number of samples" -- delta-e --reference "$work/d65.csv" --test "$work/test.csv" --lux "$work/lux3.csv"
expect 2 "" -- delta-e --reference "$work/d65.csv" --test "$work/test.csv"
expect 2 "" -- lab --no-such-option "$work/d65.csv"
expect 2 "" -- no-such-command
expect 2 "interval \[0, 1)" -- adapt --strength 1 "$work/d65.csv"
expect 2 "interval \[0, 1)" -- adapt --strength nan "$work/d65.csv"
expect 0 "" -- adapt --strength 0.5 --ksf-offset "$work/d65.csv" --plot "$work/plot.svg"
grep -q '</svg>' "$work/plot.svg" || { echo "FAIL: no plot written"; failures=$((failures + 1)); }
expect 2 "same number of channels" -- estimate --counts "$work/two_rows.csv"
expect 2 "--grid" -- estimate --counts "$work/d65.csv" --grid 780,380,5
expect 2 "unknown name" -- simulate --illuminant NOPE
expect 0 "" -- simulate --illuminant D65 -o "$work/counts.csv"
expect 0 "" -- estimate --counts "$work/counts.csv" -o "$work/estimate.csv"
[ "$(wc -l <"$work/estimate.csv")" -eq 3 ] || { echo "FAIL: estimate rows"; failures=$((failures + 1)); }

# Splitting a large input over threads gives the same bytes as one thread:
# 30000 samples are eight column blocks.
awk -v seed=11 -v n=30000 -v dir="$work" 'BEGIN {
  srand(seed)
  for (i = 0; i < n; ++i) {
    x = 0.27 + 0.2 * rand(); y = 0.3142 + (x - 0.3032) * 0.84 - 0.03 + 0.07 * rand()
    Y = 1 + 999 * rand(); X[i] = x / y * Y; L[i] = Y; Z[i] = (1 - x - y) / y * Y
    testX[i] = X[i] * (0.95 + 0.1 * rand())
    lux[i] = 60 * rand()
    for (k = 0; k < 5; ++k) counts[k * n + i] = 0.05 + rand()
  }
  row(X, 0, dir "/many_xyz.csv"); row(L, 0, dir "/many_xyz.csv"); row(Z, 0, dir "/many_xyz.csv")
  row(testX, 0, dir "/many_test.csv"); row(L, 0, dir "/many_test.csv"); row(Z, 0, dir "/many_test.csv")
  row(lux, 0, dir "/many_lux.csv")
  for (k = 0; k < 5; ++k) row(counts, k * n, dir "/many_counts.csv")
}
function row(v, offset, file,   i) {
  for (i = 0; i < n; ++i) printf "%s%.17g", (i ? "," : ""), v[offset + i] > file
  printf "\n" > file
}'
for threads in 1 4; do
  "$quenzel" delta-e --reference "$work/many_xyz.csv" --test "$work/many_test.csv" \
    --lux "$work/many_lux.csv" --threads "$threads" -o "$work/de_$threads.csv" &&
    "$quenzel" estimate --counts "$work/many_counts.csv" --threads "$threads" \
      -o "$work/estimate_$threads.csv" &&
    "$quenzel" adapt --strength 0.5 --ksf-offset "$work/many_xyz.csv" --threads "$threads" \
      -o "$work/adapt_$threads.csv" ||
    { echo "FAIL: a job on $threads threads failed"; failures=$((failures + 1)); }
done
for job in de estimate adapt; do
  if [ ! -s "$work/${job}_1.csv" ] || ! cmp -s "$work/${job}_1.csv" "$work/${job}_4.csv"; then
    echo "FAIL: $job on 1 and 4 threads differ"; failures=$((failures + 1))
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all command-line checks passed"
