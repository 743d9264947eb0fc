#!/usr/bin/env bash
# Checks the man pages and bash completion that quenzel-command-docs writes
# from the command's own options: every option that takes a value declares
# what (so no page shows CLI11's TEXT), every page renders without warnings
# with the sections a reader looks for and every option of the subcommand's
# --help, and a table of completions (values of keywords in any case, files,
# directories, nothing for numbers, several values, --option=value).
set -u
quenzel=$(realpath "$1")
docs_tool=$(realpath "$2")
docs=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"

undeclared=$("$docs_tool" --check) ||
  fail "options without a declared value (give them inputFile, numberValue, keywordValue, ...): $undeclared"

subcommands=$("$quenzel" --help | awk '/^Subcommands:$/ {inside = 1; next}
  /^$/ {inside = 0} inside {print $1}' | grep -v -x help)
[ -n "$subcommands" ] || fail "quenzel --help lists no subcommands"
for subcommand in "" $subcommands; do
  page=quenzel${subcommand:+-$subcommand}
  file=$docs/man1/$page.1.gz
  [ -f "$file" ] || { fail "no man page $file"; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns about $page: $warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$file" 2>/dev/null | col -b)
  for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES "SEE ALSO"; do
    grep -q -x "$heading" <<<"$text" || fail "$page has no $heading section"
  done
  [ "$subcommand" = version ] || grep -q -x EXAMPLES <<<"$text" || fail "$page has no EXAMPLES"
  grep -q -E "^ +$page - " <<<"$text" || fail "$page has no NAME line"
  ! grep -q -w TEXT <<<"$text" || fail "$page shows the placeholder TEXT"
  ! "$quenzel" ${subcommand:+"$subcommand"} --help | grep -q -w TEXT || fail "quenzel $subcommand --help shows TEXT"
  for option in $("$quenzel" ${subcommand:+"$subcommand"} --help | awk '/^ +-/ {print $1}' | tr ',' '\n' | grep -E '^-'); do
    grep -q -E -- "(^|[ ,])$option([ ,]|$)" <<<"$text" || fail "$page lacks $option"
  done
done
text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$docs/man1/quenzel-evaluate.1.gz" 2>/dev/null | col -b)
grep -q -E "^ +3 +some sample fails its limit" <<<"$text" || fail "quenzel-evaluate lacks exit status 3"
grep -q -E -- "^ +--threads N$" <<<"$text" || fail "quenzel-evaluate: --threads without N"
grep -q -E -- "^ +quenzel evaluate --counts FILE --reference-xyz FILE --lux FILE\|LUX" <<<"$text" ||
  fail "quenzel-evaluate's synopsis lacks the --reference-xyz form"

mkdir sub && touch a.csv b.isd
# The cases: the words typed (the last is being completed, '' for none),
# then the completions, sorted, space-separated.
completions() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quenzel
    printf "%s\n" "${COMPREPLY[@]}"' completion "$docs/completion/quenzel" "$@" | sort | xargs
}
lights=$("$quenzel" simulate --list | cut -f1 | grep -v -x NNNNK | sort | xargs)
all=$(printf '%s\nhelp\n' "$subcommands" | sort | xargs)
while IFS='|' read -r words expected; do
  eval "set -- $words"
  got=$(completions "$@")
  [ "$got" = "$expected" ] || fail "completion of '$words': '$got', expected '$expected'"
done <<TABLE
quenzel ''|$all
quenzel help ''|$all
quenzel help E|estimate evaluate
quenzel lab --white d6|D60 D65
quenzel lab --white ''|$lights
quenzel simulate --illuminant led-b|LED-B1 LED-B2 LED-B3 LED-B4 LED-B5 LED-BH1
quenzel lab --format ''|csv json
quenzel lab --format J|json
quenzel lab --format=c|csv
quenzel lab --format = ''|csv json
quenzel lab --threads ''|
quenzel adapt --strength ''|
quenzel evaluate --grid ''|
quenzel lab ''|a.csv b.isd sub
quenzel lab --white D50 ''|a.csv b.isd sub
quenzel lab --inverse a|a.csv
quenzel evaluate --counts ''|a.csv b.isd sub
quenzel evaluate --reference-isd b.isd ''|a.csv b.isd sub
quenzel evaluate --rows ''|cmfs counts lux reference-spectra reference-xyz responsivity training
quenzel delta-e --columns T|test
quenzel demo --output-dir ''|sub
quenzel evaluate --ref|--reference-isd --reference-spectra --reference-xyz
quenzel -|--help --version -h
TABLE
finish "man pages and completion as the command's options say"
