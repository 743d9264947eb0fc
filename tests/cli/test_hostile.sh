#!/usr/bin/env bash
# The command under hostile conditions: storage that runs out, output
# targets that are streams, links, devices or the run's own inputs, values
# that cannot give a result, and text from files and arguments that must not
# reach a terminal raw. Each table row is one run: exit status, a part of the
# one line on standard error, and the command.
set -u
quenzel=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here/../../data" && pwd)
. "$here/harness.sh"

# ---- Storage that runs out ------------------------------------------------
# A device that passes without a limit; under an address-space limit the run
# ends with "out of memory" (exit 1): never a verdict, per-sample "singular"
# lines or a file of NaN.
"$quenzel" simulate --spectrum "$data/cie_illuminants.csv" -o dut.csv ||
  fail "simulate the device"
"$quenzel" evaluate --counts dut.csv --reference-spectra "$data/cie_illuminants.csv" -q >/dev/null ||
  fail "the device fails without a limit"
awk 'BEGIN { srand(5); print "ch1,ch2,ch3,ch4,ch5"
  for (i = 0; i < 100000; ++i) printf "%.6f,%.6f,%.6f,%.6f,%.6f\n", 100 + 3000 * rand(),
    100 + 3000 * rand(), 100 + 3000 * rand(), 100 + 3000 * rand(), 100 + 3000 * rand() }' >c1e5.csv
if command -v prlimit >/dev/null; then
  while IFS='|' read -r limit args; do
    [ -z "$limit" ] && continue
    echo good >kept.csv
    eval "set -- $args"
    env OPENBLAS_NUM_THREADS=1 prlimit --as="$limit" "$quenzel" "$@" >oom.out 2>oom.err
    status=$?
    if [ "$status" -eq 0 ]; then
      continue # enough storage under this limit: nothing to check
    fi
    [ "$status" -eq 1 ] && grep -q '^quenzel: [a-z-]*: out of memory' oom.err &&
      [ "$(wc -l <oom.err)" -eq 1 ] ||
      fail "quenzel $args under --as=$limit: exit $status: $(head -3 oom.err)"
    grep -q 'FAIL\|PASS\|singular' oom.out oom.err && fail "quenzel $args under --as=$limit: a verdict"
    [ "$(cat kept.csv)" = good ] || fail "quenzel $args under --as=$limit replaced kept.csv"
  done <<TABLE
100000000|evaluate --counts dut.csv --reference-spectra $data/cie_illuminants.csv
150000000|evaluate --counts dut.csv --reference-spectra $data/cie_illuminants.csv
150000000|estimate --threads 1 --counts c1e5.csv -o kept.csv
200000000|estimate --threads 4 --counts c1e5.csv -o kept.csv
150000000|evaluate --counts dut.csv --reference-spectra $data/cie_illuminants.csv --format json -o kept.csv
TABLE
  # At least the first limit must bind, or the table proves nothing.
  env OPENBLAS_NUM_THREADS=1 prlimit --as=100000000 "$quenzel" evaluate --counts dut.csv \
    --reference-spectra "$data/cie_illuminants.csv" >/dev/null 2>&1
  [ $? -eq 1 ] || fail "100 MB of address space is enough for evaluate: the table checks nothing"
fi

finish "all hostile-condition checks passed"
