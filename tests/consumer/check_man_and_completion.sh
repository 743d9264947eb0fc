#!/usr/bin/env bash
# Checks the installed man pages and bash completion of the quenzel command
# against the installed command's own help: a page per subcommand that man
# renders without warnings, and completion of exactly the subcommands and
# options that the help lists.
set -euo pipefail
prefix=$1
quenzel=$prefix/bin/quenzel
man_dir=$prefix/share/man/man1
completion=$prefix/share/bash-completion/completions/quenzel

# The entries of one section of a help text ("Subcommands:", "Options:").
section() {
  awk -v heading="$1" 'tolower($0) == tolower(heading) {inside = 1; next}
    /^[A-Za-z][A-Za-z ]*:$/ {inside = 0} inside && /^  +[^ ]/ {print $1}'
}
# Every option the help lists, in any section or option group.
options_of() {
  "$quenzel" "$@" --help | awk '/^ +-/ {print $1}' | tr ',' '\n' | grep -E '^-' | sort -u
}
completions() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quenzel
    printf "%s\n" "${COMPREPLY[@]}"' completion "$completion" "$@" | sort
}

all_subcommands=$("$quenzel" --help | section Subcommands:)
# A help subcommand has no page or options of its own.
subcommands=$(grep -v -x help <<<"$all_subcommands" || true)
[ -n "$subcommands" ] || { echo "quenzel --help lists no subcommands"; exit 1; }

# Each line of the list gets the prefix, which one expansion cannot do.
# shellcheck disable=SC2001
for page in quenzel $(sed 's/^/quenzel-/' <<<"$subcommands"); do
  file=$man_dir/$page.1.gz
  [ -f "$file" ] || { echo "no man page $file"; exit 1; }
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "man warns about $page: $warnings"; exit 1; }
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q -E "^ +$page +- " ||
    { echo "$page's man page has no NAME line"; exit 1; }
done

diff <(sort <<<"$all_subcommands") <(completions quenzel '') ||
  { echo "completion of the subcommands differs from quenzel --help"; exit 1; }
for subcommand in $subcommands; do
  diff <(options_of "$subcommand") <(completions quenzel "$subcommand" -) ||
    { echo "completion of quenzel $subcommand's options differs from its --help"; exit 1; }
done
diff <(options_of) <(completions quenzel -) ||
  { echo "completion of quenzel's options differs from its --help"; exit 1; }
echo "man pages and completion match the command's help"
