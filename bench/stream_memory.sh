#!/usr/bin/env bash
# Peak memory of the streaming jobs on inputs far larger than a disk file
# needs to be: COPIES copies of the data lines of bench/command_streams.py's
# inputs (SAMPLES each, written once to a temporary directory) go through
# pipes into lab, adapt, estimate and delta-e, so that 10^8 samples need
# 10^7 samples' files. Prints seconds, peak resident memory, lines written
# and the load average of each run.
#
#     bench/stream_memory.sh QUENZEL [SAMPLES [COPIES [THREADS]]]
set -euo pipefail
quenzel=$1
samples=${2:-10000000}
copies=${3:-10}
threads=${4:-$(nproc)}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d /tmp/quenzel-stream-memory.XXXXXX)
trap 'rm -rf "$dir"' EXIT
python3 -c "import sys; sys.path.insert(0, '$here'); import command_streams as c; \
c.write_inputs('$dir', $samples)"
# The header once, then the data lines COPIES times (the test set has no
# header: all its lines).
copies_of() { head -n 1 "$1"; for _ in $(seq "$copies"); do tail -n +2 "$1"; done; }
all_copies_of() { for _ in $(seq "$copies"); do cat "$1"; done; }
run() {
  local job=$1
  shift
  local before
  before=$(cut -d' ' -f1 /proc/loadavg)
  local lines
  lines=$( { /usr/bin/time -f "%e %M" -o "$dir/time" "$@" --threads "$threads" -q | wc -l; } )
  read -r seconds peak <"$dir/time"
  printf '%-9s %d samples, %d threads: %8.1f s %6.0f MiB peak, %d lines out  load %s-%s\n' \
    "$job" $((samples * copies)) "$threads" "$seconds" "$((peak / 1024))" "$lines" "$before" \
    "$(cut -d' ' -f1 /proc/loadavg)"
}
run lab "$quenzel" lab - < <(copies_of "$dir/xyz.csv")
run adapt "$quenzel" adapt --strength 0.5 - < <(copies_of "$dir/xyz.csv")
run estimate "$quenzel" estimate --counts - < <(copies_of "$dir/counts.csv")
run delta-e "$quenzel" delta-e --reference <(copies_of "$dir/xyz.csv") \
  --test <(all_copies_of "$dir/test.csv") --lux <(copies_of "$dir/lux.csv")
