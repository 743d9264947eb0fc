#!/usr/bin/env bash
# The evaluation report as a user sees it: headless Chromium loads the file
# (no network), and the rendered DOM must hold the verdict, the four plots
# and a table row per sample, sorted by the page's script. A screenshot goes
# to OUTPUT_DIR/evaluation-report.png for a person to look at.
# Without Chromium the test is skipped (exit 77), unless
# QUENZEL_REQUIRE_BROWSER=1 (scripts/test sets it, as install-deps installs
# Chromium).
set -u
quenzel=$(realpath "$1")
output_dir=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here/../../data" && pwd)

browser=""
for name in chromium chromium-browser; do
  if command -v "$name" >/dev/null; then
    browser=$(command -v "$name")
    break
  fi
done
if [ -z "$browser" ]; then
  if [ "${QUENZEL_REQUIRE_BROWSER:-0}" = 1 ]; then
    echo "FAIL: chromium is not installed (scripts/install-deps installs it)"
    exit 1
  fi
  echo "SKIP: chromium is not installed; scripts/install-deps installs it"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

python3 "$here/evaluate_oracle.py" fixture "$data/cie1931_2deg_cmf.csv" . || exit 1
"$quenzel" simulate --spectrum lights.csv --header |
  awk -F, -v OFS=, 'NR == 3 { $1 *= 1.2; $5 *= 0.9 } { print }' >counts.csv
"$quenzel" evaluate --counts counts.csv --reference-spectra lights.csv --report report.html \
  -q >/dev/null
[ $? -eq 3 ] || fail "evaluate --report: exit status"
# Nothing the page could fetch: no src or href, no style import, no url()
# but to the page's own ids.
if grep -Eqi '(src|href)=|@import|url\([^#]' report.html; then
  fail "the report refers to another file: $(grep -Eoi '(src|href)=[^ >]*|@import|url\([^#]' report.html | head -3)"
fi

# The comma is inside the size's value.
# shellcheck disable=SC2054
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --user-data-dir="$work/profile"
  --window-size=1300,2300)
# Chromium's sandbox refuses to start as root; only then it goes.
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
timeout 120 "$browser" "${flags[@]}" --dump-dom "file://$work/report.html" >dom.html 2>browser.err ||
  fail "chromium --dump-dom: $(tail -3 browser.err)"
timeout 120 "$browser" "${flags[@]}" --screenshot="$output_dir/evaluation-report.png" \
  "file://$work/report.html" >/dev/null 2>>browser.err || fail "chromium --screenshot: $(tail -3 browser.err)"
[ -s "$output_dir/evaluation-report.png" ] || fail "no screenshot at $output_dir/evaluation-report.png"

python3 - <<'PY' || fail "rendered DOM: $(head -c 400 dom.html)"
from html.parser import HTMLParser

class Page(HTMLParser):
    def __init__(self):
        super().__init__()
        self.stack, self.verdict, self.figures, self.rows, self.titled = [], "", {}, [], 0
        self.figure = None
        self.in_body_of_samples = False
        self.in_verdict = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if a.get("id") == "verdict":
            self.in_verdict = True
        if tag == "figure":
            self.figure = a.get("id")
            self.figures[self.figure] = 0
        if tag == "svg" and self.figure:
            self.figures[self.figure] += 1
        if tag == "table" and a.get("id") == "samples":
            self.in_samples = True
        if tag == "tbody" and getattr(self, "in_samples", False):
            self.in_body_of_samples = True
        if tag == "tr" and self.in_body_of_samples:
            self.rows.append(a.get("class"))
        if tag == "th" and a.get("title") == "sort by this column":
            self.titled += 1

    def handle_endtag(self, tag):
        if tag == "figure":
            self.figure = None
        if tag == "tbody":
            self.in_body_of_samples = False
        if tag == "table":
            self.in_samples = False
        if tag == "span":
            self.in_verdict = False

    def handle_data(self, data):
        if self.in_verdict:
            self.verdict += data

page = Page()
page.feed(open("dom.html").read())
assert page.verdict.strip() == "FAIL", page.verdict
assert sorted(page.figures) == ["plot-cct", "plot-histogram", "plot-lux", "plot-xy"], page.figures
assert all(n == 1 for n in page.figures.values()), page.figures
assert page.rows == ["fail", "pass", "pass", "pass"], page.rows
# The script ran: every column heading offers to sort.
assert page.titled == 15, page.titled
PY

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "report rendered; screenshot at $output_dir/evaluation-report.png"
