#!/usr/bin/env python3
"""Sets the results of Google Benchmark JSON files side by side.

Benchmarks are named "<computation>/<implementation>/<N>[/...]" and report
items_per_second with items = samples. Prints one table: per computation and
N, the nanoseconds per sample of every implementation, quenzel first, and the
ratio of each to quenzel's (above 1: quenzel is faster). With repetitions the
median is used, otherwise the mean of the runs.

Usage: tabulate.py RESULT.json [RESULT.json ...]
"""

import json
import sys

REFERENCE = "quenzel"


def collect(paths):
    """{(computation, N): {implementation: ns per sample}}."""
    figures = {}
    for path in paths:
        with open(path, encoding="utf-8") as handle:
            report = json.load(handle)
        for entry in report.get("benchmarks", []):
            parts = entry.get("run_name", entry["name"]).split("/")
            rate = entry.get("items_per_second")
            if entry.get("error_occurred") or len(parts) < 3 or not parts[2].isdigit() or not rate:
                continue
            if entry.get("run_type") == "aggregate":
                kind = entry.get("aggregate_name", "")
            else:
                kind = "run"
            runs = figures.setdefault((parts[0], int(parts[2])), {}).setdefault(parts[1], {})
            runs.setdefault(kind, []).append(1e9 / rate)
    table = {}
    for key, implementations in figures.items():
        table[key] = {}
        for implementation, runs in implementations.items():
            values = runs.get("median") or runs.get("run")
            if values:
                table[key][implementation] = sum(values) / len(values)
    return table


def main(paths):
    if not paths:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    table = collect(paths)
    rows = [("computation", "N", "implementation", "ns/sample", "other/quenzel")]
    # Alphabetical, so that the table reads the same whatever order the runs
    # took (random interleaving shuffles them).
    for computation, count in sorted(table, key=lambda key: (key[0].lower(), key[1])):
        timings = table[(computation, count)]
        reference = timings.get(REFERENCE)
        names = sorted(timings, key=lambda name: (name != REFERENCE, name))
        for index, name in enumerate(names):
            ratio = "-" if reference is None else "%.2f" % (timings[name] / reference)
            rows.append((computation if index == 0 else "", str(count) if index == 0 else "",
                         name, "%.1f" % timings[name], ratio))
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    for number, row in enumerate(rows):
        cells = [cell.ljust(width) if i < 3 else cell.rjust(width)
                 for i, (cell, width) in enumerate(zip(row, widths))]
        print("  ".join(cells).rstrip())
        if number == 0:
            print("  ".join("-" * width for width in widths))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
