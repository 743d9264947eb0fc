#!/usr/bin/env bash
# The command's streams: every streamed job gives the same bytes (and on an
# error the same message and exit status) as its whole-file path, whatever
# the block size and the thread count; output appears while the input still
# arrives; an endless or binary input ends at once; -o stays whole or
# nothing when the stream is cut. QUENZEL_STREAM_BLOCK_SAMPLES and
# QUENZEL_STREAM_BLOCK_BYTES are the test knobs of where blocks are cut (the
# most samples and about the bytes of a block; samples 0: the whole-file
# path); QUENZEL_STREAM_MAP=0 reads files with read() as pipes are read,
# where they are otherwise mapped.
set -u
quenzel=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here/../../data" && pwd)
. "$here/harness.sh"

# 5003 samples of each kind: XYZ with a dark sample and a NaN in the middle,
# a test set and lux for delta-e, Lab and xyY, counts of 5 channels.
awk -v n=5003 -v dir="$work" 'BEGIN {
  srand(17)
  print "X,Y,Z" > dir "/xyz.csv"
  print "L,a,b" > dir "/lab.csv"
  print "lux" > dir "/lux.csv"
  for (i = 0; i < n; ++i) {
    x = 0.27 + 0.2 * rand(); y = 0.3142 + (x - 0.3032) * 0.84 - 0.03 + 0.07 * rand()
    Y = 1 + 999 * rand(); X = x / y * Y; Z = (1 - x - y) / y * Y
    if (i == 2500) { X = 0; Y = 0; Z = 0 }
    if (i == 2600) printf "nan,%.17g,%.17g\r\n", Y, Z > dir "/xyz.csv"
    else printf "%.17g,%.17g,%.17g\r\n", X, Y, Z > dir "/xyz.csv"
    printf "%.17g,%.17g,%.17g\n", X * (0.95 + 0.1 * rand()), Y, Z > dir "/test.csv"
    printf "%.9g\n", 60 * rand() > dir "/lux.csv"
    printf "%.9g,%.9g,%.9g\n", 100 * rand(), 80 * rand() - 40, 80 * rand() - 40 > dir "/lab.csv"
    printf "%.9g,%.9g,%.9g\n", x, y, Y > dir "/xyy.csv"
    if (i == 0) print "ch2,ch1,ch3,ch4,ch5" > dir "/counts.csv"
    if (i == 1200) print "0,0,0,0,0" > dir "/counts.csv"
    else printf "%.6f,%.6f,%.6f,%.6f,%.6f\n", 0.05 + rand(), 0.05 + rand(), 0.05 + rand(),
      0.05 + rand(), 0.05 + rand() > dir "/counts.csv"
  }
  printf "\n\n" > dir "/xyy.csv"
}'
# Labels (one with a comma, quoted) and the header's names in another order.
awk -F, 'NR == 1 { print "Z,name,X,Y"; next }
  { sub(/\r$/, ""); printf "%s,\"s %d, lit\",%s,%s\n", $3, NR, $1, $2 }' xyz.csv >labelled.csv
# The same numbers with errors in the middle, for the messages.
sed '4001s/.*/-1/' lux.csv >lux_negative.csv
head -4000 lux.csv >lux_short.csv
# Counts with a label column (a label with a comma, quoted).
awk -F, 'NR == 1 { print "name," $0; next } { printf "\"c %d, lit\",%s\n", NR, $0 }' \
  counts.csv >labelled_counts.csv
# Fewer samples than a report thins (every sample drawn and listed).
head -1501 counts.csv >small_counts.csv
head -1501 xyz.csv >small_xyz.csv
sed '3001s/.*/95.05,abc,1/' xyz.csv >bad_word.csv
sed '3001s/.*//' xyz.csv >bad_blank.csv
sed '3001s/.*/1,2/' xyz.csv >bad_ragged.csv
sed '3001s/.*/1,,2/' xyz.csv >bad_empty.csv
sed '3001s/.*/ \t /' xyz.csv >bad_spaces.csv
sed '3001s/,/\x00,/' xyz.csv >bad_nul.csv
# A control character before a number (the block reader takes such a line
# as one that may be blank, and reads its block line by line).
sed '3001s/^/\x0b/' xyz.csv >bad_control.csv
# Lines that begin as a blank line may (a space before a number), blank
# lines at the end, and a last line without its end.
sed '0~50s/^/ /' xyz.csv >spaced.csv
{ cat xyz.csv; printf ' \t\r\n\n\t\n'; } >trailing.csv
head -c -2 xyz.csv >no_end.csv
# Lights one spectrum a line for simulate: 31 values on --grid 400,700,10 and
# 401 on the default grid; a value that is not finite in the middle (also
# after a skipped column, for the column it names) and a short line.
awk -v n=5003 -v dir="$work" 'BEGIN {
  srand(23)
  for (i = 0; i < n; ++i) {
    t = 0.2 + 2 * rand(); c = 400 + 300 * rand(); w = 20 + 180 * rand()
    line = ""
    for (k = 0; k < 401; ++k) {
      v = sprintf("%.6g", t * (0.1 + exp(-((380 + k - c) / w) ^ 2)) * (0.9 + 0.2 * rand()))
      line = line (k ? "," : "") v
      if (k >= 20 && k <= 320 && k % 10 == 0) short = short (k > 20 ? "," : "") v
    }
    print line > dir "/spectra401.csv"
    print short > dir "/spectra31.csv"
    short = ""
  }
}'
sed '3001s/^\([^,]*,[^,]*,[^,]*,[^,]*\),[^,]*/\1,inf/' spectra31.csv >spectra31_inf.csv
sed 's/^/7,/; 4500s/,[^,]*$/,nan/' spectra31.csv >spectra31_skip_nan.csv
sed '3001s/,[^,]*$//' spectra31.csv >spectra31_ragged.csv
# A unit's calibrations of both kinds, from the built-in sensor's counts of
# the CIE lights.
"$quenzel" simulate --spectrum "$data/cie_illuminants.csv" --header >cal_counts.csv &&
  for method in gains matrix; do
    "$quenzel" calibrate --counts cal_counts.csv --reference-spectra "$data/cie_illuminants.csv" \
      --unit U1 --method "$method" -o "$method.json" 2>/dev/null
  done || fail "the calibrations: exit $?"
# A reference for evaluate: the counts' own estimate (exit 1: the dark
# sample has none) and its Y as the lux.
"$quenzel" estimate --counts counts.csv >est.csv 2>/dev/null
awk -F, 'NR == 1 { print "lux"; next } { print $2 }' est.csv >est_lux.csv

# STANDARD INPUT ("-": none) | ARGUMENTS of each streamed job.
jobs=$(cat <<'TABLE'
-|lab xyz.csv
-|lab --absolute --white D50 --header xyz.csv
-|lab --inverse lab.csv
xyz.csv|lab -
-|lab --samples-as-rows --skip-rows 1 xyz.csv
-|xyy xyz.csv
-|xyy --inverse xyy.csv
-|lab labelled.csv
-|lab --header --label-column name labelled.csv
-|delta-e --reference xyz.csv --test test.csv --lux lux.csv
-|delta-e --reference labelled.csv --test test.csv --lux 35 --header
-|delta-e --reference xyz.csv --test test.csv --de2000
-|delta-e --reference xyz.csv --test test.csv --lux lux_negative.csv
-|delta-e --reference xyz.csv --test test.csv --lux lux_short.csv
-|estimate --counts counts.csv
-|estimate --counts counts.csv --skip-rows 1 --samples-as-rows --grid 400,700,10
-|estimate --counts counts.csv --calibration gains.json --unit U1
-|estimate --counts counts.csv --calibration matrix.json --unit U1
-|evaluate --counts counts.csv --reference-xyz xyz.csv --lux lux.csv
-|evaluate --counts counts.csv --reference-xyz est.csv --lux 100 --max-delta-e-plus 5
-|evaluate --counts counts.csv --reference-xyz est.csv --lux est_lux.csv --calibration gains.json --unit U1 --max-lux-error 10
-|evaluate --counts counts.csv --reference-xyz est.csv --lux lux_short.csv
-|evaluate --counts counts.csv --reference-xyz xyz.csv --lux lux.csv --report report.html
-|evaluate --counts counts.csv --reference-xyz est.csv --lux est_lux.csv --max-delta-e-plus 0.5 --report report.html
-|evaluate --counts small_counts.csv --reference-xyz small_xyz.csv --lux 80 --calibration gains.json --unit U1 --report report.html
-|evaluate --counts counts.csv --reference-xyz bad_word.csv --lux lux.csv --report report.html
-|evaluate --counts counts.csv --reference-xyz est.csv --lux est_lux.csv --calibration gains.json --unit U1 --compare-uncalibrated
-|evaluate --counts counts.csv --reference-xyz xyz.csv --lux 50 --calibration matrix.json --unit U1 --compare-uncalibrated --report report.html
-|evaluate --counts counts.csv --reference-xyz xyz.csv --lux lux.csv --compare-uncalibrated
-|evaluate --counts counts.csv --reference-xyz xyz.csv --lux lux.csv --format json
-|evaluate --counts labelled_counts.csv --reference-xyz est.csv --lux est_lux.csv --format json --calibration gains.json --unit U1 --compare-uncalibrated --report report.html
-|evaluate --counts small_counts.csv --reference-xyz small_xyz.csv --lux 80 --format json -o out.json
-|evaluate --counts counts.csv --reference-xyz bad_word.csv --lux lux.csv --format json
-|adapt --strength 0.5 xyz.csv
-|adapt --strength 0.3 --ksf-offset --header labelled.csv
-|simulate --spectrum spectra31.csv --grid 400,700,10
-|simulate --spectrum spectra31.csv --grid 400,700,10 --cmfs $data/cie1931_2deg_cmf.csv --header
spectra31.csv|simulate --spectrum - --grid 400,700,10 --samples-as-rows
-|simulate --spectrum spectra31_inf.csv --grid 400,700,10
-|simulate --spectrum spectra31_skip_nan.csv --grid 400,700,10 --skip-cols 1
-|simulate --spectrum spectra31_ragged.csv --grid 400,700,10
-|lab bad_word.csv
-|lab bad_blank.csv
-|lab bad_ragged.csv
-|lab bad_empty.csv
-|lab bad_spaces.csv
-|lab bad_nul.csv
-|lab bad_control.csv
-|lab spaced.csv
-|lab trailing.csv
-|lab no_end.csv
-|delta-e --reference trailing.csv --test spaced.csv --lux lux.csv
-|delta-e --reference xyz.csv --test trailing.csv --lux no_end.csv
TABLE
)

run() { # NAME SAMPLES BYTES[:read] THREADS STDIN ARGS... (SAMPLES, BYTES "-": the default)
  local name=$1 samples=$2 bytes=${3%:read} read=${3#"${3%:read}"} threads=$4 input=$5
  shift 5
  [ "$input" = "-" ] && input=/dev/null
  local knobs=()
  [ "$samples" = "-" ] || knobs+=("QUENZEL_STREAM_BLOCK_SAMPLES=$samples")
  [ "$bytes" = "-" ] || knobs+=("QUENZEL_STREAM_BLOCK_BYTES=$bytes")
  [ -z "$read" ] || knobs+=("QUENZEL_STREAM_MAP=0")
  rm -f "$name.html" "$name.json"
  env "${knobs[@]}" "$quenzel" "$@" --threads "$threads" <"$input" >"$name.out" 2>"$name.err"
  echo $? >"$name.status"
  if [ -e report.html ]; then mv report.html "$name.html"; fi
  if [ -e out.json ]; then mv out.json "$name.json"; fi
}

# The same bytes but for the run's command line (a report and a JSON
# document hold it), whose --threads differ; a file that is missing in both
# is the same.
same() {
  [ ! -e "$1" ] && [ ! -e "$2" ] && return 0
  cmp -s <(sed 's/ --threads [0-9]*//' "$1") <(sed 's/ --threads [0-9]*//' "$2")
}

# Where blocks are cut, SAMPLES:BYTES: by samples (one, a few), by bytes
# (less than a line: one line a block; a few lines), and as users run it;
# files are mapped, and with ":read" read as a pipe is (the blocks own
# copies of their lines). One-sample blocks run on one thread only: they
# cost most (a block a line), and the cuts of a few samples or bytes already
# hand the threads hundreds of blocks to reorder.
cuts="1:- 7:- -:1 -:100 -:- 7:-:read -:-:read"
threads_of_cut() {
  case $1 in
    1:- | -:1) echo 1 ;;
    *:read) echo 3 ;;
    *) echo 1 3 8 ;;
  esac
}

while IFS='|' read -r stdin args; do
  eval "set -- $args"
  run whole 0 - 1 "$stdin" "$@"
  for cut in $cuts; do
    for threads in $(threads_of_cut "$cut"); do
      run stream "${cut%%:*}" "${cut#*:}" "$threads" "$stdin" "$@"
      # Inputs of different lengths: the streams name the lengths as the
      # whole-file path does, without the library's own sentence after them.
      if grep -q 'the inputs do not fit' whole.err; then
        sed -i 's/^\(quenzel: [^(]*([^)]*)\).*/\1/' whole.err stream.err
      fi
      if ! cmp -s whole.status stream.status || ! cmp -s whole.err stream.err; then
        fail "$args (cut $cut, $threads threads): exit $(cat stream.status), '$(head -2 stream.err)'; whole: exit $(cat whole.status), '$(head -2 whole.err)'"
      elif [ "$(cat whole.status)" -ne 2 ] && ! same whole.out stream.out; then
        fail "$args (cut $cut, $threads threads): the output differs from the whole-file run"
      elif ! same whole.html stream.html || ! same whole.json stream.json; then
        fail "$args (cut $cut, $threads threads): the report or -o file differs from the whole-file run's"
      fi
    done
  done
  # Every case means something: a success writes all samples, an error
  # names its line.
  samples=5003
  [[ $args == *small_* ]] && samples=1501
  [[ $args == *json* ]] && samples=1
  out=whole.out
  [ -e whole.json ] && out=whole.json
  [ "$(cat whole.status)" -eq 2 ] || [ "$(wc -l <"$out")" -ge "$samples" ] ||
    fail "$args: $(wc -l <"$out") lines"
  [[ $args != *--report* ]] || [ "$(cat whole.status)" -eq 2 ] || [ -s whole.html ] ||
    fail "$args: no report"
done <<<"$jobs"

# Output appears while the input still arrives: the first samples come out
# while the writer of the FIFO still holds it open.
mkfifo slow.fifo
{ printf 'X,Y,Z\n95.05,100,108.9\n'; sleep 4; printf '1,2,3\n'; } >slow.fifo &
writer=$!
timeout 20 "$quenzel" lab slow.fifo >slow.out 2>slow.err &
reader=$!
for _ in $(seq 40); do
  [ -s slow.out ] && break
  sleep 0.1
done
if [ "$(cat slow.out)" != "$(printf 'L,a,b\n100,0,0')" ] || ! kill -0 "$writer" 2>/dev/null; then
  fail "lab of a FIFO: nothing within 4 s while its input was open: '$(cat slow.out)'"
fi
wait "$reader" || fail "lab of a FIFO: exit $?: $(cat slow.err)"
wait "$writer"
[ "$(wc -l <slow.out)" -eq 3 ] || fail "lab of a FIFO: $(cat slow.out)"

# Standard input from a file read up to its second line before: the lines
# from there, as a pipe gives them.
tail -n +2 xyz.csv >rest.csv
for map in 1 0; do
  { read -r _; QUENZEL_STREAM_MAP=$map "$quenzel" lab - >offset.out 2>offset.err; } <xyz.csv
  cmp -s offset.out <("$quenzel" lab rest.csv) ||
    fail "lab - of a file read in part (map $map): $(head -c 200 offset.err)"
done

# A file that grows or is cut short while it is read (the output blocks in
# a full pipe meanwhile): the lines added are read after the others, and
# the lines lost are an error, not a crash.
for _ in 1 2 3 4 5 6 7 8 9 10; do tail -n +2 xyz.csv; done >long_tail.csv
for change in grow cut; do
  # read() sees a file cut short end where it was cut (a partial last line):
  # only the mapped read is checked there.
  maps="1 0"
  [ $change = cut ] && maps=1
  for map in $maps; do
    { head -1 xyz.csv; cat long_tail.csv; } >changing.csv
    QUENZEL_STREAM_MAP=$map QUENZEL_STREAM_BLOCK_SAMPLES=100 "$quenzel" lab changing.csv \
      --threads 2 2>changing.err | {
      head -c 1000 >changing.out
      if [ $change = grow ]; then cat long_tail.csv >>changing.csv; else : >changing.csv; fi
      cat >>changing.out
    }
    status=${PIPESTATUS[0]}
    if [ $change = grow ]; then
      [ "$status" -eq 0 ] &&
        cmp -s changing.out <({ head -1 xyz.csv; cat long_tail.csv long_tail.csv; } | "$quenzel" lab -) ||
        fail "lab of a growing file (map $map): exit $status, $(wc -l <changing.out) lines, $(head -c 200 changing.err)"
    else
      [ "$status" -eq 2 ] && grep -q 'changing.csv: the file was cut short while it was read' changing.err ||
        fail "lab of a file cut short: exit $status, '$(head -c 200 changing.err)'"
    fi
  done
done

# Spectra on the default grid (401 values a line), cut by a few samples and
# as users run it: the table's cuts over such lines would take minutes.
run whole 0 - 1 - simulate --spectrum spectra401.csv
for cut in 7:- -:-; do
  run stream "${cut%:*}" "${cut#*:}" 3 - simulate --spectrum spectra401.csv
  [ "$(cat stream.status)" -eq 0 ] && cmp -s whole.out stream.out &&
    [ "$(wc -l <stream.out)" -eq 5003 ] ||
    fail "simulate of 401-value spectra (cut $cut): exit $(cat stream.status), $(head -2 stream.err)"
done

# simulate of lights one spectrum a line streams too.
mkfifo lights.fifo
{ head -500 spectra31.csv; sleep 4; tail -3 spectra31.csv; } >lights.fifo &
writer=$!
timeout 20 "$quenzel" simulate --spectrum lights.fifo --grid 400,700,10 >lights.out 2>lights.err &
reader=$!
for _ in $(seq 40); do
  [ "$(wc -l <lights.out)" -ge 500 ] && break
  sleep 0.1
done
[ "$(wc -l <lights.out)" -eq 500 ] && kill -0 "$writer" 2>/dev/null ||
  fail "simulate of a FIFO: $(wc -l <lights.out) lines within 4 s while its input was open"
wait "$reader" || fail "simulate of a FIFO: exit $?: $(cat lights.err)"
wait "$writer"
[ "$(wc -l <lights.out)" -eq 503 ] || fail "simulate of a FIFO: $(wc -l <lights.out) lines"

# An endless input streams: the pipe ends once head has its lines.
timeout 20 bash -c "yes 95.05,100,108.9 | '$quenzel' lab - | head -n 2" >endless.out
[ "$(cat endless.out)" = "$(printf '100,0,0\n100,0,0')" ] ||
  fail "an endless input: '$(head -c 200 endless.out)'"

# Binary data ends at once with one line, never reading it all.
for input in /dev/zero -; do
  timeout 20 "$quenzel" lab "$input" </dev/zero >zero.out 2>zero.err
  status=$?
  [ "$status" -eq 2 ] && grep -q ':1: a NUL byte; not CSV text' zero.err ||
    fail "lab $input of /dev/zero: exit $status: $(cat zero.err)"
done

# -o is whole or nothing: an error in the middle, and a stream cut by a
# signal, leave the earlier file as it was and nothing beside it.
echo earlier >kept.csv
QUENZEL_STREAM_BLOCK_SAMPLES=100 "$quenzel" lab bad_word.csv -o kept.csv 2>/dev/null
[ $? -eq 2 ] && [ "$(cat kept.csv)" = earlier ] || fail "an error in the middle changed -o's file"
mkfifo cut.fifo
"$quenzel" lab cut.fifo -o kept.csv 2>cut.err &
reader=$!
{ head -3000 xyz.csv; sleep 30; } >cut.fifo &
writer=$!
sleep 1
kill -TERM "$reader"
wait "$reader"
status=$?
kill "$writer" 2>/dev/null
wait "$writer" 2>/dev/null
[ "$status" -eq 143 ] && [ "$(cat kept.csv)" = earlier ] ||
  fail "a stream cut by SIGTERM: exit $status, -o file '$(head -c 100 kept.csv)'"
! compgen -G '.kept*' >/dev/null || fail "a cut stream left a temporary file: $(ls -A)"
QUENZEL_STREAM_BLOCK_SAMPLES=100 "$quenzel" lab --normalize xyz.csv -o kept.csv 2>/dev/null
[ $? -eq 1 ] && cmp -s kept.csv <("$quenzel" lab --normalize xyz.csv 2>/dev/null) ||
  fail "-o of a stream differs from standard output"

# A failure in the middle of an input is the tool's or the input's, not the
# device's: no verdict, no report, and -o's file stays as it was.
echo earlier >kept.csv
for bad in "--reference-xyz bad_word.csv --lux lux.csv --report middle.html" \
  "--reference-xyz xyz.csv --lux lux_negative.csv --report middle.html" \
  "--reference-xyz bad_word.csv --lux lux.csv --format json"; do
  eval "set -- $bad"
  QUENZEL_STREAM_BLOCK_SAMPLES=100 "$quenzel" evaluate --counts counts.csv "$@" \
    -o kept.csv 2>middle.err
  status=$?
  if [ "$status" -ne 2 ] || [ "$(cat kept.csv)" != earlier ] || [ -e middle.html ] ||
    grep -q 'PASS\|FAIL' middle.err || ! grep -q ':3001:\|line 4001' middle.err; then
    fail "evaluate $bad: exit $status, a report: $([ -e middle.html ] && echo yes), '$(cat middle.err)'"
  fi
done

# No room for a JSON document's temporary files is the tool's failure
# (exit 1, naming the directory), not a verdict.
TMPDIR=/nonexistent "$quenzel" evaluate --counts counts.csv --reference-xyz xyz.csv --lux lux.csv \
  --format json >spill.out 2>spill.err
status=$?
[ "$status" -eq 1 ] && [ ! -s spill.out ] && grep -q 'temporary file in /nonexistent' spill.err &&
  ! grep -q 'PASS\|FAIL' spill.err || fail "JSON without temporary files: exit $status, '$(cat spill.err)'"

finish "all stream checks passed"
