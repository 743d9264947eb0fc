#!/usr/bin/env python3
"""Sets the results of Google Benchmark JSON files side by side.

Benchmarks are named "<computation>/<implementation>/<N>[/...]" and report
items_per_second with items = samples. Prints one table: per computation and
N, the nanoseconds per sample of every implementation, quenzel first, and each
one's ratio to quenzel (above 1: quenzel is faster).

Usage: tabulate.py RESULT.json [RESULT.json ...]
"""

import json
import sys

REFERENCE = "quenzel"


def statistic(entry):
    """Which figure an entry is: a plain run, or an aggregate such as median."""
    if entry.get("run_type") == "aggregate":
        return entry.get("aggregate_name", "")
    return "run"


def collect(paths):
    """{(computation, N): {implementation: ns per sample}}, in first-seen order.

    With repetitions the median is used, otherwise the mean of the runs."""
    runs = {}
    order = []
    for path in paths:
        with open(path, encoding="utf-8") as handle:
            report = json.load(handle)
        for entry in report.get("benchmarks", []):
            if entry.get("error_occurred"):
                continue
            parts = entry.get("run_name", entry["name"]).split("/")
            if len(parts) < 3 or not parts[2].isdigit():
                continue
            rate = entry.get("items_per_second")
            if not rate:
                continue
            key = (parts[0], int(parts[2]))
            if key not in runs:
                runs[key] = {}
                order.append(key)
            runs[key].setdefault(parts[1], {}).setdefault(statistic(entry), []).append(
                1e9 / rate)
    table = {}
    for key in order:
        table[key] = {}
        for implementation, figures in runs[key].items():
            if "median" in figures:
                values = figures["median"]
            else:
                values = figures.get("run", [])
            if values:
                table[key][implementation] = sum(values) / len(values)
    return order, table


def main(paths):
    if not paths:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    order, table = collect(paths)
    rows = [("computation", "N", "implementation", "ns/sample", "ratio to quenzel")]
    computations = list(dict.fromkeys(computation for computation, _ in order))
    for computation, count in [(c, n) for c in computations
                               for n in sorted(n for name, n in order if name == c)]:
        timings = table[(computation, count)]
        names = sorted(timings, key=lambda name: (name != REFERENCE, name))
        reference = timings.get(REFERENCE)
        for index, name in enumerate(names):
            ratio = "-" if reference is None else "%.2f" % (timings[name] / reference)
            rows.append((computation if index == 0 else "", str(count) if index == 0 else "",
                         name, "%.1f" % timings[name], ratio))
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    for number, row in enumerate(rows):
        cells = [row[i].ljust(widths[i]) if i < 3 else row[i].rjust(widths[i])
                 for i in range(len(row))]
        print("  ".join(cells).rstrip())
        if number == 0:
            print("  ".join("-" * width for width in widths))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
