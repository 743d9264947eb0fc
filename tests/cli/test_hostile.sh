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
# A sanitizer's runtime reserves more address space than these limits allow.
if grep -q __asan_init "$quenzel"; then
  echo "address-space limits not probed: a sanitizer build"
elif command -v prlimit >/dev/null; then
  while IFS='|' read -r limit args; do
    [ -z "$limit" ] && continue
    echo good >kept.csv
    eval "set -- $args"
    env OPENBLAS_NUM_THREADS=1 prlimit --as="$limit" "$quenzel" "$@" >oom.out 2>oom.err
    status=$?
    if [ "$status" -eq 0 ]; then
      continue # enough storage under this limit: nothing to check
    fi
    [ "$status" -eq 1 ] && grep -q '^quenzel: [^ ]*: out of memory' oom.err &&
      [ "$(wc -l <oom.err)" -eq 1 ] ||
      fail "quenzel $args under --as=$limit: exit $status: $(head -3 oom.err)"
    grep -q 'FAIL\|PASS\|singular' oom.out oom.err && fail "quenzel $args under --as=$limit: a verdict"
    [ "$(cat kept.csv)" = good ] || fail "quenzel $args under --as=$limit replaced kept.csv"
  done <<TABLE
38000000|evaluate --counts dut.csv --reference-spectra $data/cie_illuminants.csv
40000000|evaluate --counts dut.csv --reference-spectra $data/cie_illuminants.csv
150000000|estimate --threads 1 --counts c1e5.csv -o kept.csv
200000000|estimate --threads 4 --counts c1e5.csv -o kept.csv
40000000|evaluate --counts dut.csv --reference-spectra $data/cie_illuminants.csv --format json -o kept.csv
TABLE
  # At least the first limit must bind, or the table proves nothing.
  env OPENBLAS_NUM_THREADS=1 prlimit --as=38000000 "$quenzel" evaluate --counts dut.csv \
    --reference-spectra "$data/cie_illuminants.csv" >/dev/null 2>&1
  [ $? -eq 1 ] || fail "38 MB of address space is enough for evaluate: the table checks nothing"
fi

# ---- Output targets --------------------------------------------------------
# Standard output by any of its names is the stream: what the shell opened
# for appending keeps its earlier lines, and nothing is renamed over it.
printf '95.05,100,108.9\n' >xyz.csv
lab=$("$quenzel" lab xyz.csv)
for name in - /dev/stdout /dev/fd/1 /proc/self/fd/1; do
  printf 'old\n' >log.txt
  "$quenzel" lab xyz.csv -o "$name" >>log.txt 2>target.err ||
    fail "-o $name: exit $?: $(cat target.err)"
  [ "$(cat log.txt)" = "$(printf 'old\n%s' "$lab")" ] || fail "-o $name lost the log: $(cat log.txt)"
done
(echo a; "$quenzel" lab xyz.csv -o /dev/stdout; echo b) >log.txt
[ "$(cat log.txt)" = "$(printf 'a\n%s\nb' "$lab")" ] || fail "-o /dev/stdout in a group: $(cat log.txt)"
[ "$("$quenzel" lab xyz.csv -o /dev/stdout | cat)" = "$lab" ] || fail "-o /dev/stdout into a pipe"
printf 'old\n' >fd3.txt
"$quenzel" lab xyz.csv -o /dev/fd/3 3>>fd3.txt && [ "$(cat fd3.txt)" = "$(printf 'old\n%s' "$lab")" ] ||
  fail "-o /dev/fd/3 opened for appending: $(cat fd3.txt)"
# A link to standard output is standard output.
ln -s /dev/stdout to_stdout
printf 'old\n' >log.txt
"$quenzel" lab xyz.csv -o to_stdout >>log.txt && [ "$(wc -l <log.txt)" -eq 2 ] ||
  fail "-o a link to /dev/stdout: $(cat log.txt)"

# FIFOs, devices and links are written through, for results, reports and
# plots alike; a link to nothing is refused as cp refuses it.
printf 'X,Y,Z\n95.05,100,108.9\n109.85,100,35.58\n' >bright.csv
report_args="evaluate --counts counts5.csv --reference-xyz d65.csv --lux 40 -q"
printf '1,2,3,4,5\n' >counts5.csv
printf '95.05,100,108.9\n' >d65.csv
for option in "-o" "--report" "--plot"; do
  case $option in
    -o) command="lab xyz.csv"; ext=csv ;;
    --report) command=$report_args; ext=html ;;
    --plot) command="adapt --strength 0.5 bright.csv"; ext=svg ;;
  esac
  rm -f "fifo.$ext" "link.$ext" "real.$ext" "dangling.$ext"
  mkfifo "fifo.$ext"
  cat "fifo.$ext" >"fifo.$ext.out" &
  reader=$!
  eval "\"\$quenzel\" $command $option fifo.$ext" >/dev/null 2>fifo.err
  wait "$reader"
  [ -p "fifo.$ext" ] && [ -s "fifo.$ext.out" ] || fail "$option onto a FIFO: $(cat fifo.err)"
  echo earlier >"real.$ext"
  ln -s "real.$ext" "link.$ext"
  eval "\"\$quenzel\" $command $option link.$ext" >/dev/null 2>link.err
  [ -L "link.$ext" ] && [ "$(cat "real.$ext")" != earlier ] || fail "$option through a link: $(cat link.err)"
  eval "\"\$quenzel\" $command $option /dev/null" >/dev/null 2>null.err
  [ -c /dev/null ] || fail "$option /dev/null replaced the device"
  ln -s "missing-dir-free.$ext" "dangling.$ext"
  eval "\"\$quenzel\" $command $option dangling.$ext" >/dev/null 2>dangling.err
  status=$?
  [ "$status" -eq 2 ] && [ -L "dangling.$ext" ] && [ ! -e "missing-dir-free.$ext" ] &&
    grep -q "dangling.$ext: not writing through a dangling symbolic link" dangling.err ||
    fail "$option onto a dangling link: exit $status: $(cat dangling.err)"
done

# A replaced file keeps its mode, owner and group.
echo earlier >private.csv
chmod 600 private.csv
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 private.csv
fi
before=$(stat -c '%a %u %g' private.csv)
"$quenzel" lab xyz.csv -o private.csv 2>private.err || fail "-o private.csv: $(cat private.err)"
[ "$(stat -c '%a %u %g' private.csv)" = "$before" ] && [ "$(cat private.csv)" = "$lab" ] ||
  fail "-o private.csv: $before became $(stat -c '%a %u %g' private.csv)"
# One whose owner cannot be kept is refused, untouched.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  mkdir shared && chmod 1777 shared && chmod 755 "$work" && chmod 644 xyz.csv
  echo earlier >shared/root.csv
  chmod 666 shared/root.csv
  setpriv --reuid=65534 --regid=65534 --clear-groups "$quenzel" lab xyz.csv -o shared/root.csv \
    2>owner.err
  status=$?
  [ "$status" -eq 2 ] && [ "$(cat shared/root.csv)" = earlier ] &&
    [ "$(stat -c %u shared/root.csv)" -eq 0 ] && grep -q 'cannot be kept' owner.err &&
    [ "$(ls -A shared)" = root.csv ] ||
    fail "-o onto another user's file: exit $status: $(cat owner.err)"
fi

# A result never replaces an input of the same run, by its name or a link.
"$quenzel" simulate --illuminant D65 -o dut1.csv
cp dut1.csv dut1.kept
ln -s dut1.csv dut1.link
ln -s dut1.csv dut1.html
while IFS='|' read -r args; do
  [ -z "$args" ] && continue
  eval "set -- $args"
  "$quenzel" "$@" >/dev/null 2>self.err
  status=$?
  [ "$status" -eq 2 ] && grep -q 'is also an input of this run' self.err && cmp -s dut1.csv dut1.kept ||
    fail "quenzel $args: exit $status: $(cat self.err)"
done <<'TABLE'
estimate --counts dut1.csv -o dut1.csv
estimate --counts dut1.csv -o dut1.link
evaluate --counts dut1.csv --reference-xyz d65.csv --lux 40 -o dut1.csv
evaluate --counts dut1.csv --reference-xyz d65.csv --lux 40 -q --report dut1.html
TABLE

# ---- Values that cannot give a result ----------------------------------------
# A negative lux is refused (0 is a light that is off); colour-matching
# functions without a response are refused like training without counts; a
# result that is not finite from finite inputs ends with exit 1, and a
# number beyond the range of doubles is not read as infinity.
printf '95.05,100,108.9\n95.05,100,108.9\n' >two.csv
printf 'lux\n40\n-3\n' >lux_negative.csv
printf 'lux\ninf\n40\n' >lux_infinite.csv
printf 'lux\n40\n0\n' >lux_zero.csv
printf '1e400,100,100\n' >huge.csv
printf '0.3,0,100\n' >y0.csv
awk 'BEGIN { for (r = 0; r < 3; ++r) { for (nm = 380; nm <= 780; nm += 1) printf "%s%s", (nm > 380 ? "," : ""), 0; print "" } }' >zero_cmfs.csv
# Lights whose sums overflow: one spectrum a line (streamed) and one
# wavelength a line (read whole).
awk 'BEGIN { for (r = 1; r <= 3; ++r) { for (nm = 380; nm <= 780; nm += 1) printf "%s%s", (nm > 380 ? "," : ""), (r == 2 ? "1e307" : r); print "" } }' >overflow_rows.csv
awk 'BEGIN { print "nm,low,high"; for (nm = 380; nm <= 780; nm += 1) print nm ",1,1e307" }' >overflow_table.csv
awk 'BEGIN { for (r = 0; r < 3; ++r) { for (nm = 380; nm <= 780; nm += 1) printf "%s%s", (nm > 380 ? "," : ""), (r == 1 ? 0 : 1); print "" } }' >zero_ybar.csv
while IFS='|' read -r status expected args; do
  [ -z "$status" ] && continue
  eval "set -- $args"
  "$quenzel" "$@" >value.out 2>value.err
  got=$?
  [ "$got" -eq "$status" ] && { [ -z "$expected" ] || grep -qF -- "$expected" value.err; } &&
    { [ "$status" -eq 0 ] || [ "$(wc -l <value.err)" -eq 1 ]; } ||
    fail "quenzel $args: exit $got, expected $status '$expected': $(cat value.err)"
done <<'TABLE'
2|--lux -40: negative; an illuminance is a finite number of 0 or more|evaluate --counts counts5.csv --reference-xyz d65.csv --lux=-40
2|--lux inf: not finite; an illuminance is a finite number of 0 or more|delta-e --reference two.csv --test two.csv --lux inf --samples-as-rows
2|lux_infinite.csv: sample 1 (line 2): lux inf is not finite|delta-e --reference two.csv --test two.csv --lux lux_infinite.csv --samples-as-rows
0||delta-e --reference two.csv --test two.csv --lux 1e9 --samples-as-rows
2|--lux -40: negative|delta-e --reference two.csv --test two.csv --lux=-40 --samples-as-rows
2|lux_negative.csv: sample 2 (line 3): lux -3 is negative|delta-e --reference two.csv --test two.csv --lux lux_negative.csv --samples-as-rows
0||delta-e --reference two.csv --test two.csv --lux lux_zero.csv --samples-as-rows
0||delta-e --reference two.csv --test two.csv --lux 0 --samples-as-rows
2|zero_cmfs.csv: colour-matching function 1 (x-bar) is zero over the grid|estimate --counts counts5.csv --cmfs zero_cmfs.csv
2|zero_ybar.csv: colour-matching function 2 (y-bar) is zero over the grid|estimate --counts counts5.csv --cmfs zero_ybar.csv
2|zero_ybar.csv: colour-matching function 2 (y-bar)|evaluate --counts counts5.csv --reference-spectra zero_cmfs.csv --cmfs zero_ybar.csv
2|zero_cmfs.csv: colour-matching function 1 (x-bar)|simulate --illuminant D65 --cmfs zero_cmfs.csv
2|huge.csv:1:1: '1e400' is beyond the range of doubles|lab huge.csv --samples-as-rows
2|--strength: '1e400' is beyond the range of doubles|adapt --strength 1e400 d65.csv
1|xyy: 1 of 1 samples gave infinity from numbers (first sample 1 (line 1) of y0.csv)|xyy --inverse y0.csv --samples-as-rows
1|simulate: 1 of 3 samples gave infinity from numbers (first sample 2 (line 2) of overflow_rows.csv): a sum over its wavelengths is beyond the range of doubles|simulate --spectrum overflow_rows.csv
1|simulate: 1 of 3 samples gave infinity from numbers (first sample 2 (line 2) of overflow_rows.csv): a sum over its wavelengths|simulate --spectrum overflow_rows.csv --format json
1|simulate: 1 of 3 samples gave infinity from numbers (first sample 2 (line 2) of overflow_rows.csv)|simulate --spectrum overflow_rows.csv --cmfs "$data/cie1931_2deg_cmf.csv"
1|simulate: 1 of 2 samples gave infinity from numbers (first sample 2 of overflow_table.csv)|simulate --spectrum overflow_table.csv
0||lab --samples-as-rows --absolute d65.csv
TABLE
# JSON tells infinity (1e999, read back as inf) from NaN (null).
"$quenzel" xyy --inverse y0.csv --samples-as-rows --format json >inf.json 2>/dev/null
python3 - inf.json <<'PY' || fail "JSON of infinity: $(cat inf.json)"
import json, math, sys
values = json.load(open(sys.argv[1]))["values"][0]
assert math.isinf(values[0]) and values[0] > 0 and values[1] == 100, values
PY
printf '0,0,0\n1,1,1\n' >black.csv
"$quenzel" lab --normalize black.csv --samples-as-rows --format json >nan.json 2>/dev/null
python3 - nan.json <<'PY' || fail "JSON of NaN: $(cat nan.json)"
import json, sys
assert json.load(open(sys.argv[1]))["values"][0] == [None, None, None]
PY

# ---- Hostile text ----------------------------------------------------------
# Names from headers and files reach standard error escaped (ESC as \x1b, a
# newline as \n), and JSON and HTML stay well-formed UTF-8 (bytes that are
# not become U+FFFD).
evil=$(printf '\033]0;pwned\a\033[2J\377')
sed "1s/,FL8,/,$evil,/" "$data/cie_illuminants.csv" >evil.csv
# The light of that name read 10 % high on its first channel, so that it
# heads the worst samples whatever the training set.
"$quenzel" simulate --spectrum "$data/cie_illuminants.csv" |
  awk -F, -v OFS=, 'NR == 15 { $1 *= 1.1 } { print }' >device.csv
"$quenzel" evaluate --counts device.csv --reference-spectra evil.csv --format json \
  --report evil.html >evil.json 2>evil.err
grep -qF 'worst: sample 14 (line 15) \x1b]0;pwned\x07\x1b[2J\xff ' evil.err ||
  fail "the worst line: $(cat -v evil.err)"
newline_name=$(printf 'x\nquenzel: evaluate: PASS')
cp xyz.csv "$newline_name"
"$quenzel" lab "$newline_name" --samples-as-columns 2>name.err
[ "$(wc -l <name.err)" -eq 1 ] && grep -qF 'x\nquenzel: evaluate: PASS' name.err ||
  fail "a file name with a newline: $(cat -v name.err)"
"$quenzel" lab "--$(printf '\033[2J')" xyz.csv 2>option.err
grep -qF -- '--\x1b[2J' option.err || fail "an unknown option: $(cat -v option.err)"
printf '1,2,\033[31mred\n' >field.csv
"$quenzel" lab field.csv 2>field.err
grep -qF "'\\x1b[31mred' is not a number" field.err || fail "a field quoted: $(cat -v field.err)"
for file in evil.err name.err option.err field.err; do
  if LC_ALL=C grep -q "$(printf '[\001-\010\013-\037\177]')" "$file"; then
    fail "$file holds a control character: $(cat -v "$file")"
  fi
done
python3 - evil.json evil.html <<'PY' || fail "JSON or HTML of a hostile name"
import json, sys
document = json.loads(open(sys.argv[1], "rb").read().decode("utf-8"))
labels = document["evaluation"]["labels"]
assert any("\x1b]0;pwned" in label and label.endswith("\ufffd") for label in labels), labels
html = open(sys.argv[2], "rb").read().decode("utf-8")
assert "\x1b" not in html and "\ufffd" in html
PY

# ---- Unbounded reads --------------------------------------------------------
# A line beyond 16 MiB, a field beyond 4 KiB and a NUL byte end the read at
# once with the place named, from a file, a device or standard input.
awk 'BEGIN { printf "1,"; for (i = 0; i < 4097; ++i) printf "2"; print ",3" }' >long_field.csv
while IFS='|' read -r input expected; do
  [ -z "$input" ] && continue
  if [ "$input" = "stdin-zero" ]; then
    timeout -s KILL 20 "$quenzel" lab - </dev/zero >/dev/null 2>limit.err
  elif [ "$input" = "stdin-line" ]; then
    yes 1, | tr -d '\n' | timeout -s KILL 20 "$quenzel" lab - >/dev/null 2>limit.err
  else
    timeout -s KILL 20 "$quenzel" lab "$input" >/dev/null 2>limit.err
  fi
  status=$?
  [ "$status" -eq 2 ] && grep -qF "$expected" limit.err ||
    fail "lab $input: exit $status, expected '$expected': $(cat limit.err)"
done <<'TABLE'
/dev/zero|/dev/zero:1: a NUL byte
stdin-zero|standard input:1: a NUL byte
stdin-line|standard input:1: a line longer than 16777216 bytes
long_field.csv|long_field.csv:1:2: a field longer than 4096 bytes
TABLE

# ---- Smaller items ----------------------------------------------------------
# An empty QUENZEL_DATA_DIR is unset; a command outside the build tree
# without its share directory names that directory, never reading the build
# tree's tables; all-zero counts are named for what they are.
QUENZEL_DATA_DIR='' "$quenzel" simulate --illuminant D65 >empty_dir.out 2>empty_dir.err ||
  fail "QUENZEL_DATA_DIR= : $(cat empty_dir.err)"
mkdir -p elsewhere/bin && cp "$quenzel" elsewhere/bin/quenzel
env -u QUENZEL_DATA_DIR elsewhere/bin/quenzel simulate --illuminant D65 >/dev/null 2>elsewhere.err
status=$?
[ "$status" -eq 2 ] && grep -q 'elsewhere/bin/../share/quenzel/' elsewhere.err ||
  fail "a command outside the build tree without share/quenzel: exit $status: $(cat elsewhere.err)"
printf '0,0,0,0,0\n1,2,3,4,5\n' >dark_counts.csv
"$quenzel" estimate --counts dark_counts.csv --samples-as-rows >/dev/null 2>dark.err
status=$?
[ "$status" -eq 1 ] && grep -q 'its counts are all 0' dark.err && ! grep -q 'degenerate' dark.err ||
  fail "estimate of all-zero counts: exit $status: $(cat dark.err)"

finish "all hostile-condition checks passed"
