#!/usr/bin/env bash
# Runs the quenzel command on a table of cases (command line, input files,
# expected output or error line, exit status), then on checks that need more
# than one run: JSON parsed, thread counts compared, a dark ambient isolated,
# a failed write, a process limit.
set -u
quenzel=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here/../../data" && pwd)
. "$here/harness.sh"
printf '95.05,190.1\n100,200\n108.9,217.8\n' >d65.csv
printf '95.05,100,108.9\n190.1,200,217.8\n' >d65_rows.csv
printf 'X,Y,Z\r\n95.05,100,108.9\r\n190.1,200,217.8\r\n\r\n\n' >d65_crlf.csv
printf '\xef\xbb\xbfx,y,z\n95.05,100,108.9\n' >d65_bom.csv
printf '"X","Y","Z"\n"95.05","100","108.9"\n' >d65_quoted.csv
printf 'id,X,Y,Z\n1,95.05,100,108.9\n' >d65_id.csv
printf '95.05,100,108.9\n109.85,100,35.58\n96.42,100,82.49\n' >three.csv
printf '100,100\n100,100\n100,100\n' >test.csv
printf '40,20\n' >lux.csv
printf 'lux\n40\n20\n' >lux_rows.csv
printf '40,20,30\n' >lux3.csv
printf '1,2\n3,4\n' >two_rows.csv
printf '1,2\n3\n' >ragged.csv
printf '95.05,100,1\n1,2,abc\n' >bad_word.csv
printf '1,2,3\n95.05\t100\t108.9\n' >bad_tab.csv
printf 'X;Y;Z\n95,05;100;108,9\n' >bad_semicolons.csv
printf '1_000,2,3\n' >bad_underscore.csv
printf '12abc,2,3\n' >bad_suffix.csv
printf '1,2,3,\n' >bad_trailing_comma.csv
printf '1,,3\n' >bad_empty.csv
printf '1,2,3\n\n4,5,6\n' >bad_blank.csv
printf 'X,Y,Z\n' >header_only.csv
printf 'L,a,b\n100,0,0\n50,10,-10\n' >lab.csv
printf '0.3127,0.329,100\n' >xyy.csv
printf 'X,Y,Z\n95.05,100,108.9\n0,0,0\n109.85,100,35.58\n' >dark.csv
printf 'X,Y,Z\n95.05,100,108.9\n109.85,100,35.58\n' >bright.csv
printf 'NumberOfDataX=5\nData\n500\t0\n550\t1\n600\t2\n650\t1\n700\t0\n' >lamp.isd
printf '1,2,3,4,5\n' >counts5.csv
printf '1,2,3,4\n' >counts4.csv
# Five channels of a sensor, one per line on the grid 380-780/5.
awk 'BEGIN { for (c = 0; c < 5; ++c) { for (nm = 380; nm <= 780; nm += 5) { z = (nm - 430 - 60 * c) / 30; printf "%s%.6g", (nm > 380 ? "," : ""), exp(-z * z / 2) } print "" } }' >sensor.csv
printf '1,2,nan\n' >with_nan.csv
mkdir -p empty-dir
printf 'nm,dark\n400,0\n500,0\n' >dark_light.csv
printf 'nm,ultraviolet\n300,1\n340,1\n' >uv.csv
printf 'nm,light\n400,1\n500,inf\n600,1\n' >inf_spectrum.csv
printf 'nm,light\n400,1\n500,nan\n600,1\n' >gap_spectrum.csv
awk 'BEGIN { for (nm = 380; nm <= 780; nm += 5) printf "%s%s", (nm > 380 ? "," : ""), 1; print "" }' >flat.csv
# Units and ranges as labs get them wrong: micrometres, a spectrum beyond
# the grid, ISD files with a decimal comma, a UTF-8 unit line or a short
# data section, and a responsivity measured over 420-700 nm only.
printf 'wavelength,lamp\n0.38,1\n0.5,2\n0.78,1\n' >micrometres.csv
printf 'nm,lamp\n900,1\n950,1\n' >infrared.csv
printf 'NumberOfDataX=2\nData\n500\t1,393033e-03\n600\t2\n' >comma.isd
printf 'Unit=\xc2\xb5W/(cm\xc2\xb2 nm)\nNumberOfDataX=2\nData\n500\t1\n600\t2\n' >unit.isd
printf 'NumberOfDataX=5\nData\n500\t1\n550\t2\n' >short.isd
awk 'BEGIN { print "nm,ch1,ch2,ch3,ch4,ch5"; for (nm = 420; nm <= 700; nm += 2) { printf "%d", nm
  for (c = 0; c < 5; ++c) { z = (nm - 440 - 60 * c) / 30; printf ",%.6g", exp(-z * z / 2) } print "" } }' >resp420.csv
# Headers that name the columns in another order, wrongly, or with a label.
printf 'Y,X,Z\n100,95.05,108.9\n' >yxz.csv
printf 'b,L*,a\n0,100,0\n' >bla.csv
printf 'Y,x,y\n100,0.3127,0.329\n' >yxy.csv
printf 'X,X,Z\n95.05,100,108.9\n' >xxz.csv
printf 'X,Y,Q\n95.05,100,108.9\n' >xyq.csv
printf 'A,B,C\n95.05,100,108.9\n' >abc.csv
printf 'x,y,y\n0.3127,0.329,100\n' >xyy_lower.csv
printf 'ch1,ch2,c2,ch4,ch5\n1,2,3,4,5\n' >counts_twice.csv
printf 'light,Lux\nA,40\nB,20\n' >lux_named.csv
printf 'E\n40\n20\n' >lux_unnamed.csv
printf '"95.0"5,100,108.9\n' >after_quote.csv
printf '95.05,"100,108.9\n' >open_quote.csv
printf '9"5",100,108.9\n' >inner_quote.csv
printf 'name,X,Y,Z\nwhite,95.05,100,108.9\n"a, ""b""",109.85,100,35.58\n' >named.csv
printf 'X,Y,Z,Lamp\n95.05,100,108.9,white\n' >lamp_last.csv
printf 'light,ch1,ch2,ch3,ch4,ch5\nD65,1,2,3,4,5\n' >station.csv
printf 'ch5,ch4,ch3,ch2,ch1\n5,4,3,2,1\n' >counts_reversed.csv
printf '7,1,2,3,4,5\n' >counts_id.csv
# A 4-channel sensor with named channels, counts of it in another order
# and counts that name another channel.
awk 'BEGIN { print "nm,Clear,Red,Green,Blue"; for (nm = 380; nm <= 780; nm += 5) { printf "%d", nm; for (c = 0; c < 4; ++c) { z = (nm - 450 - 80 * c) / 40; printf ",%.6g", exp(-z * z / 2) } print "" } }' >named_sensor.csv
printf 'Clear,Red,Green,Blue\n4,3,2,1\n' >dut.csv
printf 'Blue,Green,Red,Clear\n1,2,3,4\n' >dut_reordered.csv
printf 'Yellow,Green,Red,Clear\n1,2,3,4\n' >dut_other.csv
printf 'ch1,ch2,ch3,ch4\n4,3,2,1\n' >dut_numbered.csv
sed '1s/.*/nm,ch1,ch2,ch3,ch4/' named_sensor.csv >numbered_sensor.csv
printf 'ch1,ch2,ch3,ch5\n4,3,2,1\n' >dut_ch5.csv

# The cases: STATUS, then "out" (standard output, with \n for line ends),
# "has" (a part of standard output) or "err" (a part of the one line on
# standard error), the expected text, the
# standard input file ("-" for none) and the arguments.
cases=$(cat <<'TABLE'
0|out|100,130.1508417878053\n0,0\n0,0|-|lab d65.csv
0|out|100,100\n0,0\n0,0|-|lab --normalize d65.csv
0|out|100,0,0\n100,0,0|-|lab --normalize d65_rows.csv
0|out|L,a,b\n100,0,0\n100,0,0|-|lab --normalize d65_crlf.csv
0|out|L,a,b\n100,0,0|-|lab d65_bom.csv
0|out|L,a,b\n100,0,0|-|lab d65_quoted.csv
0|out|L,a,b\n100,0,0|-|lab --skip-cols 1 d65_id.csv
0|out|100,0,0\n100,0,0|d65_rows.csv|lab --normalize -
0|out|L,a,b\n100,0,0\n100,0,0|d65_rows.csv|lab --normalize --header -
0|out|s1,s2\n100,100\n0,0\n0,0|-|lab --normalize --header d65.csv
0|out|100,0,0\n100,24.7099716832766,62.25071593797777\n100,2.390794416158193,17.685530972191167|-|lab --normalize --samples-as-rows three.csv
0|out|100,100,100\n-15.414980809664192,8.533183395002307,238.34602750607837\n13.87285130925029,5.6039800002529505,-57.28777763676525|-|lab --normalize --samples-as-columns three.csv
0|out|100,-2.3859284511815737,-19.38082418749989|-|lab --normalize --white D50 d65_rows.csv --skip-rows 1
0|out|100,0,0|-|lab --normalize --white 95.05,100,108.9 d65_rows.csv --skip-rows 1
0|out|X,Y,Z\n95.05,100,108.9\n19.418770387699375,18.418651851244416,25.824221898704344|-|lab --inverse lab.csv
0|out|x,y,Y\n0.31271590722158243,0.3290014805066622,100\n0.31271590722158243,0.3290014805066622,200|-|xyy d65_crlf.csv
0|out|95.04559270516715,100,108.90577507598783|-|xyy --inverse xyy.csv
0|out|dEplus\n10.621942270498328\n6.600750300020634|-|delta-e --reference d65_crlf.csv --test test.csv --columns test --rows lux --lux lux_rows.csv
0|out|10.621942270498328,10.621942270498328|-|delta-e --reference d65.csv --test test.csv --lux 40
0|out|dE2000\n0\n0|-|delta-e --de2000 --lab --reference lab.csv --test lab.csv --skip-rows 1 --samples-as-rows --header
0|out|100,-96.37694485901798,nan|-|lab --normalize --samples-as-rows with_nan.csv
2|err|inf_spectrum.csv:3:2: 'inf': a spectrum needs finite values|-|simulate --spectrum inf_spectrum.csv
0|out|ch1,ch2,ch3,ch4,ch5\n53.240970137883274,62.661728521691536,59.230187627787565,13.278004824872934,0.28825178719187694|-|simulate --spectrum gap_spectrum.csv
2|err|three.csv: 3 x 3 numbers fit both layouts (3 values per sample); give --samples-as-rows or --samples-as-columns|-|lab three.csv
2|err|three.csv: 3 x 3 numbers fit both layouts (3 values per sample); give --rows reference or --columns reference|-|delta-e --reference three.csv --test three.csv --lux 40
2|err|bad_word.csv:2:3: 'abc' is not a number|-|lab bad_word.csv
2|err|bad_tab.csv:2:1: '95.05\t100\t108.9' is not a number|-|lab bad_tab.csv
2|err|bad_semicolons.csv:2:2: '05;100;108' is not a number; the file seems to use ';' as its separator, the command reads ','|-|lab bad_semicolons.csv
2|err|bad_underscore.csv:1:1: '1_000' is not a number|-|lab bad_underscore.csv
2|err|bad_suffix.csv:1:1: '12abc' is not a number|-|lab bad_suffix.csv
2|err|bad_trailing_comma.csv:1:4: '' is not a number (empty field)|-|lab bad_trailing_comma.csv
2|err|bad_empty.csv:1:2: '' is not a number (empty field)|-|lab bad_empty.csv
2|err|bad_blank.csv:2: empty line|-|lab bad_blank.csv
2|err|standard input:1:1: '12abc' is not a number|bad_suffix.csv|lab --skip-cols 0 - --samples-as-rows --header --format json --skip-rows 0 --threads 1 --quiet --white D65 -o - --absolute
2|err|header_only.csv: no data after the header line|-|lab header_only.csv
2|err|lab.csv: the header names L, a, b; expected X, Y, Z|-|lab lab.csv
2|err|d65_crlf.csv: the header names X, Y, Z; expected L*, a*, b*|-|delta-e --de2000 --lab --reference d65_crlf.csv --test lab.csv
2|err|missing.csv: No such file or directory|-|lab missing.csv
2|err|two_rows.csv: 2 x 2 numbers; expected 3 values per sample|-|lab two_rows.csv
2|err|ragged.csv:2: 1 fields, expected 2 as on line 1|-|lab ragged.csv
2|err|d65.csv: no data|-|lab --skip-rows 9 d65.csv
2|err|--skip-rows: '-1' is not a count|-|lab --skip-rows -1 d65.csv
2|err|--skip-rows: an empty value|-|lab --skip-rows '' d65.csv
2|err|--strength: an empty value|-|adapt --strength '' d65.csv
2|err|estimate: --training: an empty value|-|estimate --counts counts5.csv --training ''
2|err|delta-e: --lux: an empty value|-|delta-e --reference d65.csv --test test.csv --lux ''
2|err|lab: XYZ: an empty value|-|lab ''
2|err|--threads: '0' is not a whole number from 1 to 4096|-|lab --threads 0 d65.csv
2|err|--threads: 'abc' is not a whole number from 1 to 4096|-|lab --threads abc d65.csv
2|err|--threads: '0' is not a whole number from 1 to 4096|-|lab --threads 0 d65_crlf.csv
2|err|--skip-rows: 'x' is not a count (0, 1, 2, ...)|-|lab --skip-rows x d65.csv
2|err|--format: 'xml' is not an output format; expected csv or json|-|lab --format xml d65.csv
0|has|{"job": "lab", "columns": ["L", "a", "b"]|-|lab --format JSON d65.csv
0|out|100,-2.3859284511815737,-19.38082418749989|-|lab --normalize --white d50 d65_rows.csv --skip-rows 1
2|err|--white: unknown light 'D99'|-|lab --white D99 d65.csv
2|err|quenzel: lab: --white: no value given; expected LIGHT|-|lab d65.csv --white
2|err|quenzel: adapt: --strength: no value given; expected NUMBER (see quenzel adapt --help)|-|adapt d65.csv --strength
2|err|--white 1,2: expected X,Y,Z (three positive numbers) or a built-in light|-|lab --white 1,2 d65.csv
2|err|quenzel: --whte: no such option of quenzel lab; did you mean --white? (see quenzel lab --help)|-|lab --whte D50 d65.csv
2|err|quenzel: --lux: no such option of quenzel lab (it is one of quenzel delta-e, quenzel evaluate or quenzel calibrate)|-|lab --lux 40 d65.csv
2|err|quenzel: --refrence: no such option of quenzel delta-e; did you mean --reference?|-|delta-e --refrence d65.csv --test test.csv --lux 40
2|err|quenzel: unknown subcommand 'evalute'; did you mean evaluate?|-|evalute --counts x.csv
2|err|quenzel: --reference and --test both name standard input ('-'); only one input can be standard input (see quenzel delta-e --help)|d65.csv|delta-e --reference - --test - --lux 40
2|err|--isd names standard input ('-') 2 times; only one input can be standard input|counts5.csv|estimate --counts counts5.csv --isd - -
2|err|--strength -1e-320: not in [0, 1): ValueRangeException|-|adapt --strength -1e-320 d65.csv
2|err|interval [0, 1)|-|adapt --strength 1 d65.csv
2|err|interval [0, 1)|-|adapt --strength nan d65.csv
2|err|samples as rows need 3 columns|-|lab --samples-as-rows d65.csv
2|err|--white 1,2: expected X,Y,Z|-|lab --white 1,2 d65.csv
2|err|--lab needs --de2000|-|delta-e --lab --reference d65.csv --test test.csv --lux 40
2|err|--rows: 'luxes' is not an input of quenzel delta-e; expected reference, test or lux|-|delta-e --reference d65.csv --test test.csv --lux 40 --rows luxes
0|out|10.621942270498328,10.621942270498328|-|delta-e --reference d65.csv --test test.csv --lux 40 --columns Test
2|err|same number of samples, instead saw 2, 2, and 3 samples|-|delta-e --reference d65.csv --test test.csv --lux lux3.csv
2|err|delta-e: --lux is required (or --de2000)|-|delta-e --reference d65.csv --test test.csv
2|err|(see quenzel lab --help)|-|lab --no-such-option d65.csv
2|err|unknown subcommand 'no-such-command'; subcommands: version, help, lab|-|no-such-command
2|err|help: unknown subcommand 'nope'|-|help nope
0|has|Usage: quenzel delta-e --reference FILE --test FILE --lux FILE|-|help delta-e
0|has|Usage: quenzel lab [OPTIONS] XYZ|-|help LAB
0|has|Subcommands:|-|help
2|err|same number of channels; instead saw 5 and 4 channels|-|estimate --counts counts4.csv
2|err|--grid 780,380,5: expected MIN < MAX and STEP > 0|-|estimate --counts d65.csv --grid 780,380,5
2|err|--grid -inf,780,5: MIN, MAX and STEP must be finite|-|estimate --counts d65.csv --grid -inf,780,5
2|err|--grid 380,780,inf: MIN, MAX and STEP must be finite|-|estimate --counts d65.csv --grid 380,780,inf
2|err|--grid 380,780,1e-300: 3.9999999999999995e+302 wavelengths; at most 100000|-|estimate --counts d65.csv --grid 380,780,1e-300
2|err|--grid 0,1e15,1: MIN must be a wavelength above 0 nm|-|estimate --counts d65.csv --grid 0,1e15,1
2|err|--grid 1,1e15,1: 1e+15 wavelengths; at most 100000|-|estimate --counts d65.csv --grid 1,1e15,1
2|err|missing.isd: No such file or directory|-|estimate --counts counts5.csv --isd missing.isd
2|err|.: Is a directory|-|estimate --counts counts5.csv --isd .
2|err|unknown light 'NOPE'|-|simulate --illuminant NOPE
2|err|flat.csv: 1 x 81 numbers; expected the 161 wavelengths of the grid in every line|-|simulate --spectrum flat.csv --grid 380,780,2.5
2|err|--plot: "x.png" does not end in .svg|-|adapt --strength 0.5 bright.csv --plot x.png
2|err|does not end in .svg|-|demo --plot x.png
2|err|evaluate: give one reference: --reference-xyz FILE with --lux, --reference-spectra FILE or --reference-isd FILE...|-|evaluate --counts counts5.csv
2|err|evaluate: --reference-xyz needs --lux|-|evaluate --counts counts5.csv --reference-xyz d65_rows.csv
2|err|--reference-xyz excludes --reference-spectra|-|evaluate --counts counts5.csv --reference-xyz d65_rows.csv --lux 40 --reference-spectra flat.csv
2|err|--lux excludes --reference-isd|-|evaluate --counts counts5.csv --reference-isd lamp.isd --lux 40
2|err|--max-delta-e-plus: '-1'; expected a finite number of at least 0|-|evaluate --counts counts5.csv --reference-xyz d65_rows.csv --lux 40 --max-delta-e-plus -1
2|err|--max-delta-e-plus: 'inf'; expected a finite number of at least 0|-|evaluate --counts counts5.csv --reference-xyz d65_rows.csv --lux 40 --max-delta-e-plus inf
2|err|--max-delta-e-plus: 'x' is not a number|-|evaluate --counts counts5.csv --reference-xyz d65_rows.csv --lux 40 --max-delta-e-plus x
2|err|--report: "r.svg" does not end in .html; the report is an HTML file|-|evaluate --counts counts5.csv --reference-xyz d65_rows.csv --lux 40 --report r.svg
2|err|evaluate: --report and -o both name "r.html"; the report and the results need a file each|-|evaluate --counts counts5.csv --reference-xyz d65_rows.csv --lux 40 --report r.html -o r.html
2|err|--report: directory "no-dir": No such file or directory|-|evaluate --counts counts5.csv --reference-xyz d65_rows.csv --lux 40 --report no-dir/r.html
2|err|evaluate: the inputs do not fit (--counts 1 samples, --reference-xyz 2, --lux 2): every input holds one sample per light|-|evaluate --counts counts5.csv --reference-xyz d65_rows.csv --lux lux_rows.csv
2|err|evaluate: the inputs do not fit (--counts 1 samples, --reference-isd 2)|-|evaluate --counts counts5.csv --reference-isd lamp.isd lamp.isd
2|err|missing.isd: No such file or directory|-|evaluate --counts counts5.csv --reference-isd missing.isd
2|err|evaluate: the inputs do not fit (--counts 4 channels, --responsivity 5 channels|-|evaluate --counts counts4.csv --reference-xyz d65_bom.csv --lux 40
0|has|  3  some sample fails its limit, or has no estimate (the verdict FAIL)|-|help evaluate
0|out|L,a,b\n100,0,0|-|lab yxz.csv
0|out|dEplus\n10.621942270498328\n6.600750300020634|-|delta-e --reference d65_crlf.csv --test test.csv --columns test --lux lux_named.csv
2|err|lux_unnamed.csv:1:1: unknown column 'E'; expected lux|-|delta-e --reference d65_crlf.csv --test test.csv --columns test --lux lux_unnamed.csv
0|out|L,a,b\n100,0,0|yxz.csv|lab -
0|out|X,Y,Z\n95.05,100,108.9|-|lab --inverse bla.csv
0|out|X,Y,Z\n95.04559270516715,100,108.90577507598783|-|xyy --inverse yxy.csv
2|err|xxz.csv:1:2: column 'X' repeats column 1 ('X'); expected X, Y, Z in any order|-|lab xxz.csv
2|err|xyq.csv:1:3: unknown column 'Q'; expected X, Y, Z in any order|-|lab xyq.csv
2|err|abc.csv:1:1: unknown column 'A'; expected X, Y, Z in any order|-|lab abc.csv
2|err|abc.csv:1:1: unknown column 'A'; expected X, Y, Z in any order|-|delta-e --de2000 --reference d65_rows.csv --test abc.csv
2|err|xyy_lower.csv:1:3: column 'y' repeats column 2 ('y'); expected x, y, Y in any order|-|xyy --inverse xyy_lower.csv
2|err|counts_twice.csv:1:3: channel 'c2' repeats column 2 ('ch2')|-|estimate --counts counts_twice.csv
2|err|after_quote.csv:1:1: '"95.0"5': text after the closing quote|-|lab after_quote.csv
2|err|open_quote.csv:1:2: '"100,108.9': a quoted field without its closing quote|-|lab open_quote.csv
2|err|inner_quote.csv:1:1: '9"5"': a double quote inside a field that is not quoted|-|lab inner_quote.csv
0|out|name,L,a,b\nwhite,100,0,0\n"a, ""b""",100,24.7099716832766,62.25071593797777|-|lab named.csv
0|has|"label_column": "name", "labels": ["white", "a, \"b\""]|-|lab named.csv --format json
0|out|id,L,a,b\n1,100,0,0|-|lab d65_id.csv
0|out|Lamp,L,a,b\nwhite,100,0,0|-|lab lamp_last.csv --label-column LAMP
2|err|d65_id.csv: no label column lamp in the header line|-|lab d65_id.csv --label-column lamp
2|err|named.csv: the label column name names one sample per line; it does not fit samples as columns|-|lab named.csv --samples-as-columns
2|err|named.csv:2:1: 'white' is not a number|-|lab named.csv --label-column id
2|err|estimate: the channels do not match by name: --counts dut_other.csv has Yellow, Green, Red, Clear; --responsivity named_sensor.csv has Clear, Red, Green, Blue|-|estimate --counts dut_other.csv --responsivity named_sensor.csv
2|err|estimate: the channels do not match by name: --counts dut_ch5.csv has ch1, ch2, ch3, ch5; --responsivity numbered_sensor.csv has ch1, ch2, ch3, ch4|-|estimate --counts dut_ch5.csv --responsivity numbered_sensor.csv
2|err|sensor.csv: 5 x 80 numbers; expected the 81 wavelengths of the grid in every line|-|estimate --counts counts_id.csv --responsivity sensor.csv --skip-cols 1 --grid 380,780,5
2|err|counts_id.csv:1: 6 fields, not more than --skip-cols counts=6|-|estimate --counts counts_id.csv --responsivity sensor.csv --skip-cols counts=6
2|err|counts_id.csv: no data|-|estimate --counts counts_id.csv --skip-rows counts=1 --skip-rows 0
2|err|--skip-cols: unknown input 'count' in 'count=1'; inputs: counts, cmfs, training, responsivity|-|estimate --counts counts_id.csv --skip-cols count=1
2|err|--skip-cols: 'counts=1' and 'counts=2' both for counts|-|estimate --counts counts_id.csv --skip-cols counts=1 --skip-cols counts=2
2|err|--skip-rows: '1' and '2' both for every input|-|estimate --counts counts_id.csv --skip-rows 1 --skip-rows 2
2|err|--skip-cols counts: 'x' is not a count|-|estimate --counts counts_id.csv --skip-cols counts=x
2|err|--skip-rows: unknown input 'XYZ' in 'XYZ=1'; this subcommand reads one input: give --skip-rows N|-|lab --skip-rows XYZ=1 d65.csv
2|err|micrometres.csv (lamp): wavelengths 0.38-0.78 look like micrometres; wavelengths are in nm|-|simulate --spectrum micrometres.csv
2|err|infrared.csv (lamp): its wavelengths 900-950 nm lie outside --grid 380-780 nm|-|simulate --spectrum infrared.csv
2|err|micrometres.csv (lamp): wavelengths 0.38-0.78 look like micrometres|-|evaluate --counts counts5.csv --reference-spectra micrometres.csv
2|err|comma.isd:3: '1,393033e-03': the value is not a number (a decimal comma? ISD numbers use a decimal point)|-|evaluate --counts counts5.csv --reference-isd comma.isd
2|err|unit.isd:1: 'Unit=µW/(cm² nm)' is not ASCII text|-|evaluate --counts counts5.csv --reference-isd unit.isd
2|err|comma.isd:3: '1,393033e-03'|-|estimate --counts counts5.csv --isd comma.isd
2|err|short.isd: NumberOfDataX=5 (line 1) but 2 lines after the data line|-|estimate --counts counts5.csv --isd short.isd
2|err|--grid 800-1000 nm holds 0.0 % of the colour-matching function y-bar|-|estimate --counts counts5.csv --grid 800,1000,5
2|err|--grid 800-1000 nm holds 0.0 % of the colour-matching function y-bar|-|evaluate --counts counts5.csv --reference-isd lamp.isd --grid 800,1000,5
2|err|--grid 800-1000 nm holds 0.0 % of the colour-matching function y-bar|-|simulate --illuminant D65 --cmfs DATA/cie1931_2deg_cmf.csv --grid 800,1000,5
2|err|--grid 800-1000 nm holds 0.0 % of the colour-matching function y-bar|-|simulate --illuminant D65 --grid 800,1000,5
0|err|warning: --responsivity resp420.csv (ch1) covers 420-700 nm of --grid 380-780 nm; 380-420 and 700-780 nm are taken as 0|-|simulate --illuminant D65 --responsivity resp420.csv
0|err|warning: --grid 500-780 nm holds 93.4 % of the colour-matching function y-bar|-|simulate --illuminant D65 --cmfs DATA/cie1931_2deg_cmf.csv --grid 500,780,1
2|err|training: no lights; give a family (--builtin, --planckian, ...) or --spectra|-|training
2|err|--planckian 1000,2000: expected FROM,TO,COUNT (K)|-|training --planckian 1000,2000
2|err|--planckian: 'x' is not a number|-|training --planckian 1000,2000,x
2|err|--planckian: '2.5' is not a count|-|training --planckian 1000,2000,2.5
2|err|--daylight: temperatures from 4000 to 25000 K, FROM <= TO|-|training --daylight 3000,6000,3
2|err|--led 2700,6500,3,0,0: expected CCT_FROM,CCT_TO,CCT_COUNT,DUV_FROM,DUV_TO,DUV_COUNT[,VARIANTS]|-|training --led 2700,6500,3,0,0
2|err|--rgb: CCTs from 1000 to 100000 K (FROM <= TO) and Duv from -0.05 to 0.05|-|training --rgb 2700,6500,3,0.1,0.2,2
2|err|--spectra empty-dir: the folder holds no .csv or .isd file|-|training --spectra empty-dir
2|err|missing.csv: No such file or directory|-|training --spectra missing.csv
2|err|training: dark: no illuminance on the grid (Y = 0); a training light must be visible|-|training --spectra dark_light.csv
2|err|uv.csv (ultraviolet): its wavelengths 300-340 nm lie outside --grid 360-830 nm|-|training --spectra uv.csv
2|err|--plot: "x.png" does not end in .svg|-|training --cie --plot x.png
2|err|--digits 0: from 1 to 17|-|training --cie --digits 0
TABLE
)

while IFS='|' read -r status stream expected stdin args; do
  args=${args//DATA/$data}
  [ "$stdin" = "-" ] && stdin=/dev/null
  eval "set -- $args"
  "$quenzel" "$@" <"$stdin" >out 2>err
  got=$?
  if [ "$got" -ne "$status" ]; then
    fail "quenzel $args exited $got, expected $status: $(cat err)"
  elif [ "$stream" = out ] && [ "$(cat out)" != "$(printf '%b' "$expected")" ]; then
    fail "quenzel $args: got '$(cat out)', expected '$(printf '%b' "$expected")'"
  elif [ "$stream" = has ] && ! grep -qF -- "$expected" out; then
    fail "quenzel $args: standard output lacks '$expected': $(cat out)"
  elif [ "$stream" = err ] && ! grep -qF -- "$expected" err; then
    fail "quenzel $args: standard error lacks '$expected': $(cat err)"
  elif [ "$status" -ne 0 ] && [ "$(wc -l <err)" -ne 1 ]; then
    fail "quenzel $args: expected one line on standard error: $(cat err)"
  elif [ "$status" -eq 2 ] && [ -s out ]; then
    # Bad input is refused before any result is begun.
    fail "quenzel $args: bad input, yet standard output holds: $(head -c 200 out)"
  fi
done <<<"$cases"

# expect_success CHECK-NAME ARGS...: exit 0 with nothing on standard error.
run_ok() {
  local name=$1
  shift
  "$quenzel" "$@" >"$name.out" 2>"$name.err" || fail "quenzel $*: exit $?: $(cat "$name.err")"
}

# Inputs that must give the same result: counts by channel number or by
# name in any order, with a label column, or with a column skipped for
# their file alone (ARGS | ARGS, the first run's labels cut off when it has
# them).
same=$(cat <<'TABLE'
estimate --counts counts_reversed.csv|estimate --counts counts5.csv --header
estimate --counts station.csv|estimate --counts counts5.csv --header
estimate --counts dut_reordered.csv --responsivity named_sensor.csv|estimate --counts dut.csv --responsivity named_sensor.csv
estimate --counts dut_numbered.csv --responsivity named_sensor.csv|estimate --counts dut.csv --responsivity named_sensor.csv
estimate --counts counts_id.csv --responsivity sensor.csv --skip-cols counts=1 --grid 380,780,5|estimate --counts counts5.csv --responsivity sensor.csv --grid 380,780,5
TABLE
)
while IFS='|' read -r first second; do
  eval "set -- $first"
  "$quenzel" "$@" >first.out 2>first.err || fail "quenzel $first: $(cat first.err)"
  eval "set -- $second"
  "$quenzel" "$@" >second.out 2>second.err || fail "quenzel $second: $(cat second.err)"
  if head -1 first.out | grep -q '^light,'; then
    cut -d, -f2- first.out >first.cut && mv first.cut first.out
  fi
  cmp -s first.out second.out || fail "quenzel $first: '$(cat first.out)', not '$(cat second.out)' as $second"
done <<<"$same"
[ "$("$quenzel" estimate --counts station.csv | cut -d, -f1)" = "$(printf 'light\nD65')" ] ||
  fail "estimate: the label column is not the result's first column"

# The station's labels name the samples in evaluate's result, summary and
# report (a perfect device: counts of the lights themselves).
"$quenzel" simulate --spectrum "$data/cie_illuminants.csv" --header |
  awk -F, -v OFS=, 'NR == 1 { print "Light", $0; next } { print "lamp " NR - 1, $0 }' >station_log.csv
"$quenzel" evaluate --counts station_log.csv --reference-spectra "$data/cie_illuminants.csv" \
  --report labels.html -o labels.csv 2>labels.err ||
  fail "evaluate with a label column: exit $?: $(tail -2 labels.err)"
[ "$(head -1 labels.csv | cut -d, -f1-2)" = "Light,ref_X" ] &&
  [ "$(sed -n 48p labels.csv | cut -d, -f1)" = "lamp 47" ] ||
  fail "evaluate: labels in the result: $(head -2 labels.csv | cut -c1-60)"
grep -q '^  worst: sample [0-9]* (line [0-9]*) lamp [0-9]' labels.err ||
  fail "evaluate: labels in the summary: $(cat labels.err)"
grep -q 'lamp 47' labels.html || fail "evaluate: the report lacks the labels"

# The version, on both spellings.
run_ok version version
grep -q '^Quenzel 1\.0-[0-9]*' version.out || fail "version output: $(cat version.out)"
run_ok version_flag --version
cmp -s version.out version_flag.out || fail "--version differs from version"

# JSON, parsed: columns, values and the summary of delta-e.
run_ok json delta-e --reference d65.csv --test test.csv --lux lux.csv --format json
python3 - json.out <<'PY' || fail "delta-e JSON: $(cat json.out)"
import json, sys
doc = json.load(open(sys.argv[1]))
assert doc["job"] == "delta-e" and doc["columns"] == ["dEplus"] and doc["samples"] == 2
values = [v[0] for v in doc["values"]]
assert abs(values[0] - 10.6219) < 1e-3 and abs(values[1] - 6.6008) < 1e-3, values
s = doc["summary"]["dEplus"]
assert s["count"] == 2 and s["nan_count"] == 0 and s["max"] == values[0]
assert abs(s["mean"] - sum(values) / 2) < 1e-12 and abs(s["median"] - s["mean"]) < 1e-12
assert abs(s["p95"] - (values[1] + 0.95 * (values[0] - values[1]))) < 1e-12
PY

# The built-in tables as inputs, as they are: counts of every CIE light,
# their estimate with the tables as CMFs and training set, and a spectrum's
# XYZ.
run_ok sim simulate --spectrum "$data/cie_illuminants.csv" --header
[ "$(head -1 sim.out)" = "ch1,ch2,ch3,ch4,ch5" ] && [ "$(wc -l <sim.out)" -eq 48 ] ||
  fail "simulate --spectrum data table: $(head -2 sim.out)"
run_ok est estimate --counts sim.out --cmfs "$data/cie1931_2deg_cmf.csv" \
  --training "$data/cie_illuminants.csv" --responsivity sensor.csv --grid 380,780,5
[ "$(wc -l <est.err)" -eq 0 ] && [ "$(head -1 est.out)" = "X,Y,Z" ] || fail "estimate header"
run_ok est_builtin estimate --counts sim.out
cmp -s est_builtin.out est.out && fail "estimate: --training and --responsivity changed nothing"
run_ok xyz simulate --illuminant d65 --cmfs "$data/cie1931_2deg_cmf.csv"
run_ok xyz_chromaticity xyy xyz.out
awk -F, '{ if (NF != 3 || $1 < 0.3126 || $1 > 0.3128 || $2 < 0.3289 || $2 > 0.3291) exit 1 }' \
  xyz_chromaticity.out || fail "D65 chromaticity from the tables: $(cat xyz_chromaticity.out)"
run_ok isd estimate --counts sim.out --isd lamp.isd
cmp -s isd.out est_builtin.out && fail "estimate --isd changed nothing"
run_ok planck simulate --illuminant 3000k
run_ok planck2 simulate --illuminant '3000 K'
cmp -s planck.out planck2.out || fail "3000k and '3000 K' differ"
run_ok list simulate --list
grep -q '^FL3.15	' list.out && grep -q '^NNNNK	' list.out || fail "simulate --list: $(head -3 list.out)"
# The demo writes only into its output directory.
mkdir demo-cwd
(cd demo-cwd && "$quenzel" demo --output-dir ../demo-dir >../demo.out 2>../demo.err) ||
  fail "demo --output-dir: $(cat demo.err)"
grep -qi 'delta E' demo.out && grep -q '</svg>' demo-dir/*.svg || fail "demo: $(head -3 demo.out)"
# The demo's unit is evaluated under lights that are not in the training
# set, so its verdict is the estimate's honest one.
grep -q 'None of the lights is in the' demo.out &&
  grep -q '^After:   FAIL: 7 of 24 samples above delta E plus 3$' demo.out &&
  grep -q '^Perfect: FAIL: 7 of 24 samples above delta E plus 3 (the nominal sensor' demo.out &&
  grep -q 'id="calibration">Calibration: gains 1.0387, 0.9798, ' demo-dir/quenzel-demo-evaluation.html &&
  awk '/^ch[1-5] / { if ($3 / $2 > 1.005 || $3 / $2 < 0.995) bad = 1; ++n } END { exit bad || n != 5 }' demo.out &&
  grep -q "^Evaluation report written to ../demo-dir/quenzel-demo-evaluation.html$" demo.out &&
  grep -q '<span id="verdict" class="verdict fail">FAIL</span>' demo-dir/quenzel-demo-evaluation.html ||
  fail "demo evaluation: $(tail -8 demo.out)"
[ -z "$(ls -A demo-cwd)" ] || fail "demo wrote into the current directory: $(ls demo-cwd)"

# training: model families merged with the user's own spectra (a CSV file
# and a folder of CSV and ISD files); the coverage names every family; a
# light of the set is estimated by it to its own chromaticity.
mkdir -p my-lamps
awk 'BEGIN { print "nm,warm lamp,cool lamp"; for (nm = 380; nm <= 780; nm += 10) printf "%d,%.6g,%.6g\n", nm, exp(-((nm - 600) / 80) ^ 2), exp(-((nm - 470) / 40) ^ 2) + 0.8 * exp(-((nm - 560) / 60) ^ 2) }' >my-lamps/lamps.csv
cp lamp.isd my-lamps/
run_ok training training --planckian 2000,6000,5 --led 2700,6500,3,-0.01,0.01,3,2 \
  --spectra my-lamps --spectra gap_spectrum.csv -o training.csv --plot coverage.svg
python3 - training.csv training.err coverage.svg <<'PY' || fail "training: $(cat training.err)"
import csv, sys
rows = list(csv.reader(open(sys.argv[1])))
names = rows[0][1:]
assert rows[0][0] == "wavelength_nm" and len(rows) == 1 + 471, (rows[0][:3], len(rows))
assert names[:4] == ["lamp.isd", "warm lamp", "cool lamp", "light"], names[:4]
# Even in mired: 500, 417, 333, 250 and 167 MK^-1.
assert names[4:9] == ["Planckian 2000 K", "Planckian 2400 K", "Planckian 3000 K",
                      "Planckian 4000 K", "Planckian 6000 K"], names[4:9]
assert sum(n.startswith("phosphor LED ") for n in names) == 18, names
err = open(sys.argv[2]).read()
assert "quenzel: training: 27 lights on 360-830 nm in steps of 1 nm" in err, err
for family in ("lamps.csv", "lamp.isd", "gap_spectrum.csv", "Planckian", "phosphor LED", "all"):
    assert "\n  " + family + " " in err, (family, err)
assert "CIE 1931 xy: the 27 lights of the training set" in open(sys.argv[3]).read()
PY
run_ok own_counts simulate --spectrum my-lamps/lamps.csv --header
run_ok own_truth simulate --spectrum my-lamps/lamps.csv --header --cmfs "$data/cie1931_2deg_cmf.csv"
run_ok own_estimate estimate --counts own_counts.out --training training.csv --header
python3 - own_truth.out own_estimate.out <<'PY' || fail "estimate of a training light: $(cat own_estimate.out)"
import csv, sys
truth, estimate = ([list(map(float, r)) for r in list(csv.reader(open(f)))[1:]] for f in sys.argv[1:])
for t, e in zip(truth, estimate):
    for a, b in zip(t, e):
        assert abs(a / sum(t) - b / sum(e)) < 1e-6, (t, e)
PY

# adapt: a dark ambient in the middle gets NaN and its own line, the others
# the results of a run without it, exit 1.
"$quenzel" adapt --strength 0.5 dark.csv --plot plot.svg >dark.out 2>dark.err
status=$?
run_ok bright adapt --strength 0.5 bright.csv
[ "$status" -eq 1 ] || fail "adapt with a dark sample: exit $status"
[ "$(sed -n 3p dark.out)" = "nan,nan,nan" ] || fail "adapt: dark sample: $(cat dark.out)"
[ "$(sed 3d dark.out)" = "$(cat bright.out)" ] || fail "adapt: other samples differ: $(cat dark.out)"
grep -q 'sample 2 (line 3) of dark.csv (X=0, Y=0, Z=0) cannot be clipped' dark.err ||
  fail "adapt: no line for the dark sample: $(cat dark.err)"
grep -q '</svg>' plot.svg || fail "no plot written"

# Exit 1 when a result holds NaN that the inputs did not (Y = 0 normalised).
printf '0,0,0\n1,1,1\n' >black.csv
"$quenzel" lab --normalize black.csv --samples-as-rows >black.out 2>black.err
[ $? -eq 1 ] && grep -q 'lab: 1 of 2 samples gave NaN from numbers (first sample 1 (line 1)' black.err ||
  fail "lab of black: $(cat black.err)"

# A failed write leaves the earlier file as it was and nothing beside it.
echo earlier >kept.csv
(ulimit -f 1; "$quenzel" simulate --spectrum "$data/cie_illuminants.csv" --grid 380,780,0.05 \
  --cmfs "$data/cie1931_2deg_cmf.csv" -o kept.csv >/dev/null 2>write.err)
grep -q 'kept.csv: write failed: File too large' write.err || fail "failed write: $(cat write.err)"
[ "$(cat kept.csv)" = earlier ] || fail "a failed write changed the earlier file"
! compgen -G '.kept*' >/dev/null || fail "a failed write left a temporary file"
run_ok write simulate --illuminant D65 -o kept.csv
cmp -s kept.csv write.out && fail "-o wrote to standard output"
[ "$(cat kept.csv)" = "$("$quenzel" simulate --illuminant D65)" ] || fail "-o file differs"

awk 'BEGIN { srand(3); for (i = 0; i < 20000; ++i) printf "%.6f,100,%.6f\n", 50 + 50 * rand(), 50 + 50 * rand() }' >xyz20k.csv

# On a terminal a progress bar names the job and the samples done of all;
# --quiet silences it.
if command -v script >/dev/null; then
  # A file: by bytes of its size; a pipe: by samples.
  script -qec "'$quenzel' lab xyz20k.csv --threads 2 -o bar.csv" /dev/null >bar.tty 2>&1
  grep -q 'lab \[#*\] 0\.5/0\.5 MB, 20000 samples' bar.tty || fail "no progress bar: $(head -c 300 bar.tty)"
  script -qec "cat xyz20k.csv | '$quenzel' lab - --threads 2 -o bar.csv" /dev/null >bar.tty 2>&1
  grep -q 'lab [0-9]* samples, [0-9]*/s' bar.tty || fail "no progress by samples: $(head -c 300 bar.tty)"
  script -qec "'$quenzel' lab xyz20k.csv --threads 2 -o bar.csv --quiet" /dev/null >quiet.tty 2>&1
  [ ! -s quiet.tty ] || fail "--quiet drew: $(head -c 300 quiet.tty)"
fi

# A device is written in place, never replaced; a link is followed.
run_ok device simulate --illuminant D65 -o /dev/null
[ -c /dev/null ] || fail "-o /dev/null replaced the device"
"$quenzel" simulate --illuminant D65 -o /dev/full 2>full.err
[ $? -eq 2 ] && grep -q '/dev/full: write failed' full.err || fail "-o /dev/full: $(cat full.err)"
ln -s kept.csv link.csv
run_ok link lab --samples-as-rows three.csv -o link.csv
[ -L link.csv ] && [ "$(wc -l <kept.csv)" -eq 3 ] || fail "-o through a link"

# Under a limit of processes the blocks run on the threads that start.
run_ok limit_ref lab xyz20k.csv --threads 1
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  # The limit binds only a user without root's capabilities: nobody, where
  # nobody may run the command.
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 755 "$work" && chmod 644 xyz20k.csv
  "${as_user[@]}" test -x "$quenzel" -a -r xyz20k.csv || as_user=()
else
  as_user=()
fi
# The inner shell expands its own arguments.
# shellcheck disable=SC2016
timeout -s KILL 60 "${as_user[@]}" env OPENBLAS_NUM_THREADS=1 bash -c \
  'ulimit -u 3; "$0" lab "$1" --threads 8' "$quenzel" "$work/xyz20k.csv" >limit.out 2>limit.err
status=$?
if ! { [ "$status" -eq 0 ] && cmp -s limit.out limit_ref.out; } &&
  ! { [ "$status" -eq 1 ] && [ "$(wc -l <limit.err)" -eq 1 ]; }; then
  fail "lab under ulimit -u 3: exit $status: $(head -2 limit.err)"
fi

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
# Dark samples in three blocks (the first, one in the middle, the last) are
# isolated the same way on any number of threads.
awk -F, -v OFS=, '{ $1 = 0; $12345 = 0; $30000 = 0; print }' "$work/many_xyz.csv" >"$work/many_dark.csv"
for threads in 1 4; do
  "$quenzel" adapt --strength 0.5 "$work/many_dark.csv" --threads "$threads" \
    -o "$work/dark_$threads.csv" 2>"$work/dark_$threads.err"
  status=$?
  [ "$status" -eq 1 ] && [ "$(grep -c 'cannot be clipped' "$work/dark_$threads.err")" -eq 3 ] ||
    fail "adapt with three dark samples on $threads threads: exit $status: $(head -3 "$work/dark_$threads.err")"
  # The library's own line once per failing sample, not again for its block.
  [ "$(grep -c -x 'quenzel: Failed to clip to polygon.' "$work/dark_$threads.err")" -eq 3 ] ||
    fail "adapt on $threads threads: not one clipping line per dark sample: $(head -6 "$work/dark_$threads.err")"
done
[ "$(grep -o nan "$work/dark_1.csv" | wc -l)" -eq 9 ] ||
  fail "adapt with three dark samples: not 3 x 3 NaN"
for job in de estimate adapt dark; do
  if [ ! -s "$work/${job}_1.csv" ] || ! cmp -s "$work/${job}_1.csv" "$work/${job}_4.csv"; then
    echo "FAIL: $job on 1 and 4 threads differ"; failures=$((failures + 1))
  fi
done

finish "all command-line checks passed"
