#!/usr/bin/env python3
"""Sets the results of Google Benchmark JSON files side by side.

Benchmarks are named "<computation>/<implementation>/<N>[/...]" and report
items_per_second with items = samples. The first table gives, per
computation and N, the nanoseconds per sample of every implementation,
quenzel first; the ratio of each to quenzel's (above 1: quenzel is faster);
the extra heap of one quenzel call at its peak where the benchmark measured
it; and, where the library has a speed goal against that implementation,
the goal and whether the run met it. With repetitions the median is used,
otherwise the mean of the runs.

Runs of the library on one instruction set, "<computation>/quenzel_<set>/<N>"
(avx2, sse2, plain: each set the processor runs other than its widest, which
"quenzel" uses), stay out of that table and make their own: per computation
and N, the nanoseconds per sample on every set, and the AVX2 time over the
AVX-512 one.

Benchmarks named "scaling/<job>/<threads>" (or with Google Benchmark's
"threads:<T>") make a second table: throughput per thread count, the
speed-up over one thread and the efficiency, speed-up / threads, against its
goal. Files whose context has concurrent_processes=P hold the one-thread runs
of P processes at once: their summed throughput is a row "P procs", what the
machine gives with nothing shared, and the P-thread row's share of it.
Benchmarks named "ceiling/<job>/<how>/..." (threads as above) measure what
bounds a scaling job on many threads: "prefaulted" (the pool into a result
made once), "own_data" (each thread its own data, without the pool) and
"memory" (the job's bytes alone); a line per job sets them beside the job's
own row at its largest thread count.

A result that is not JSON (bench/python_threads.py's table, which gives its
own verdicts) is printed as it is, after the tables.

With --write-docs DOC ABOUT, DOC's section between the two marker lines
below is replaced by the text of the file ABOUT (the machine, load, date and
commit of the run), the tables in a code block, and the goals with their
verdicts as a Markdown table.

Usage: tabulate.py [--write-docs DOC ABOUT] RESULT.json|RESULT.txt [...]
"""

import contextlib
import io
import json
import sys

REFERENCE = "quenzel"

# (computation, implementation): the least ratio implementation / quenzel.
GOALS = {
    ("computeDeltaE2000", "lcms"): 12.0,
    ("XYZtoLab", "lcms"): 8.0,
    ("XYZtoLabRaw", "lcms"): 8.0,
    ("QZL_deltaEPlus", "lcms"): 10.0,
    ("estimate_T1000_K5", "literal"): 12.0,
    ("estimate_T1000_K5", "numpy"): 4.0,
    ("QZL_applyTandrilStrength", "literal"): 12.0,
    ("matrixWithCSV", "sscanf"): 5.0,
}

# The ratios the library aims beyond its goals, where it has such an aim.
REACH = {
    ("computeDeltaE2000", "lcms"): 15.0,
    ("XYZtoLab", "lcms"): 10.0,
}

# Least efficiency (speed-up / threads) per scaling job.
SCALING_GOALS = {"QZL_applyTandrilStrength_calls": 0.8, "QZL_applyTandrilStrength_calls1": 0.8}
DEFAULT_SCALING_GOAL = 0.75

# The instruction sets the library's paths use, widest first. A benchmark
# "<computation>/quenzel_<set>/<N>" runs the library on that set;
# "<computation>/quenzel/<N>" on the widest the processor runs.
INSTRUCTION_SETS = ("avx512", "avx2", "sse2", "plain")

BEGIN_MARKER = "<!-- scripts/bench --write-docs: from here -->"
END_MARKER = "<!-- scripts/bench --write-docs: to here -->"


def runs_of(paths):
    """Every usable entry as (name parts, kind, ns per sample, entry, the
    number of processes run at once, or 0)."""
    for path in paths:
        with open(path, encoding="utf-8") as handle:
            text = handle.read()
        # A benchmark that a filter left with nothing to run writes nothing.
        if not text.strip():
            continue
        report = json.loads(text)
        processes = int(report.get("context", {}).get("concurrent_processes", 0))
        for entry in report.get("benchmarks", []):
            rate = entry.get("items_per_second")
            if entry.get("error_occurred") or not rate:
                continue
            if entry.get("run_type") == "aggregate":
                kind = entry.get("aggregate_name", "")
            else:
                kind = "run"
            name = entry.get("run_name", entry["name"])
            yield name.split("/"), kind, 1e9 / rate, entry, processes


def thread_count(parts):
    """The thread count of a scaling or ceiling name: "threads:T", else the
    first number after the job."""
    marked = next((p.split(":")[1] for p in parts if p.startswith("threads:")), None)
    return marked if marked is not None else next((p for p in parts[2:] if p.isdigit()), "")


def representative(runs):
    """The median of repetitions, or the mean of plain runs."""
    values = runs.get("median") or runs.get("run")
    return sum(values) / len(values) if values else None


def collect(paths):
    """({(computation, N): {implementation: (ns, peak MiB, page faults a call)}},
    {job: {threads: ns}}, {job: (processes, ns)}). The last is the one-thread
    job run in that many processes at once: ns per sample of all together."""
    figures = {}
    peaks = {}
    faults = {}
    scaling = {}
    together = {}
    for parts, kind, nanoseconds, entry, processes in runs_of(paths):
        if parts[0] == "ceiling":
            continue
        if parts[0] == "scaling" and len(parts) >= 3:
            threads = thread_count(parts)
            if processes and threads == "1":
                together.setdefault((parts[1], processes), []).append(1e9 / nanoseconds)
            elif threads.isdigit():
                scaling.setdefault(parts[1], {}).setdefault(int(threads), {}).setdefault(
                    kind, []).append(nanoseconds)
            continue
        if len(parts) < 3 or not parts[2].isdigit():
            continue
        key = (parts[0], int(parts[2]))
        figures.setdefault(key, {}).setdefault(parts[1], {}).setdefault(kind, []).append(
            nanoseconds)
        if "peak_MiB" in entry:
            peaks[key + (parts[1],)] = max(peaks.get(key + (parts[1],), 0.0), entry["peak_MiB"])
        if "faults" in entry:
            faults.setdefault(key + (parts[1],), {}).setdefault(kind, []).append(entry["faults"])
    table = {}
    for key, implementations in figures.items():
        table[key] = {}
        for implementation, runs in implementations.items():
            value = representative(runs)
            if value is not None:
                table[key][implementation] = (value, peaks.get(key + (implementation,)),
                                              representative(faults.get(key + (implementation,),
                                                                        {})))
    threads_table = {job: {t: representative(runs) for t, runs in per.items()}
                     for job, per in scaling.items()}
    # Only where every process reported: a sum over fewer is no figure.
    processes_table = {job: (processes, 1e9 / sum(rates))
                       for (job, processes), rates in together.items() if len(rates) == processes}
    return table, threads_table, processes_table


def print_rows(rows, numeric_from):
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    for number, row in enumerate(rows):
        cells = [cell.ljust(width) if i < numeric_from else cell.rjust(width)
                 for i, (cell, width) in enumerate(zip(row, widths))]
        print("  ".join(cells).rstrip())
        if number == 0:
            print("  ".join("-" * width for width in widths))


def is_path_run(implementation):
    """Whether the run is the library on a set other than its widest."""
    return implementation.startswith(REFERENCE + "_")


def per_set(timings):
    """{set: ns} of one computation's library runs, the plain "quenzel" run
    under the set the library picked: the narrowest of the sets wider than
    every set with a run of its own (the sets wider than the picked one are
    those the processor lacks; the plain set may have no run)."""
    figures = {name[len(REFERENCE) + 1:]: timings[name][0]
               for name in timings if is_path_run(name)}
    known = [name for name in INSTRUCTION_SETS if name in figures]
    if REFERENCE in timings and known:
        wider = INSTRUCTION_SETS[:INSTRUCTION_SETS.index(known[0])]
        if wider:
            figures[wider[-1]] = timings[REFERENCE][0]
    return figures


def speed_table(table):
    rows = [("computation", "N", "implementation", "ns/sample", "other/quenzel", "peak MiB",
             "goal")]
    # Alphabetical, so that the table reads the same whatever order the runs
    # took. The library's runs on its narrower sets have a table of their
    # own (set_table).
    for computation, count in sorted(table, key=lambda key: (key[0].lower(), key[1])):
        timings = {name: value for name, value in table[(computation, count)].items()
                   if not is_path_run(name)}
        reference = timings.get(REFERENCE)
        names = sorted(timings, key=lambda name: (name != REFERENCE, name))
        for index, name in enumerate(names):
            nanoseconds, peak, _ = timings[name]
            ratio = None if reference is None else nanoseconds / reference[0]
            goal = GOALS.get((computation, name))
            verdict = ""
            if goal is not None and ratio is not None:
                verdict = ">= %g: %s" % (goal, "met" if ratio >= goal else "MISSED")
                reach = REACH.get((computation, name))
                if reach is not None:
                    verdict += " (aim %g: %s)" % (reach, "reached" if ratio >= reach else "not yet")
            rows.append((computation if index == 0 else "", str(count) if index == 0 else "",
                         name, "%.1f" % nanoseconds, "-" if ratio is None else "%.2f" % ratio,
                         "" if peak is None else "%.1f" % peak, verdict))
    print_rows(rows, 3)


def set_table(table):
    """The library per instruction set: ns per sample on each set the
    processor runs, and how much faster the widest is than AVX2."""
    rows = [("computation", "N") + tuple("ns " + name for name in INSTRUCTION_SETS) +
            ("avx2/avx512",)]
    for computation, count in sorted(table, key=lambda key: (key[0].lower(), key[1])):
        figures = per_set(table[(computation, count)])
        if len(figures) < 2:
            continue
        gain = ("%.2f" % (figures["avx2"] / figures["avx512"])
                if "avx2" in figures and "avx512" in figures else "-")
        rows.append((computation, str(count)) +
                    tuple("%.2f" % figures[name] if name in figures else "-"
                          for name in INSTRUCTION_SETS) + (gain,))
    if len(rows) > 1:
        print_rows(rows, 2)
    return len(rows) > 1


def scaling_table(threads_table, processes_table):
    rows = [("job", "threads", "Msamples/s", "speed-up", "efficiency", "goal")]
    for job in sorted(threads_table):
        per = threads_table[job]
        single = per.get(1)
        goal = SCALING_GOALS.get(job, DEFAULT_SCALING_GOAL)
        for index, threads in enumerate(sorted(per)):
            speedup = single / per[threads] if single else None
            efficiency = speedup / threads if speedup else None
            verdict = ""
            if efficiency is not None and threads > 1:
                verdict = ">= %g: %s" % (goal, "met" if efficiency >= goal else "MISSED")
            rows.append((job if index == 0 else "", str(threads), "%.2f" % (1e3 / per[threads]),
                         "-" if speedup is None else "%.2f" % speedup,
                         "-" if efficiency is None else "%.2f" % efficiency, verdict))
        if job in processes_table and single:
            processes, nanoseconds = processes_table[job]
            speedup = single / nanoseconds
            share = ("threads reach %.2f of it" % (nanoseconds / per[processes])
                     if processes in per else "")
            rows.append(("", "%d procs" % processes, "%.2f" % (1e3 / nanoseconds),
                         "%.2f" % speedup, "%.2f" % (speedup / processes), share))
    print_rows(rows, 1)


# What each kind of ceiling run is, for the line that sets them side by side.
CEILINGS = (("prefaulted", "the pool into a result made once"),
            ("own_data", "the same blocks on each thread's own data, without the pool "
                         "(mean thread)"),
            ("memory", "the job's bytes alone"))


def ceiling_lines(paths, threads_table):
    """Per job with ceiling runs: its throughput at the largest thread count
    beside the ceilings' at that count, with their efficiency against the
    job's one-thread row (and the memory runs' bytes per second)."""
    runs = {}
    for parts, kind, nanoseconds, entry, _ in runs_of(paths):
        if parts[0] == "ceiling" and len(parts) >= 4 and thread_count(parts).isdigit():
            per = runs.setdefault(parts[1], {}).setdefault(parts[2], {}).setdefault(
                int(thread_count(parts)), {})
            per.setdefault(kind, []).append(nanoseconds)
            if "bytes_per_second" in entry:
                per.setdefault(kind + " bytes", []).append(entry["bytes_per_second"])
    lines = []
    for job in sorted(runs):
        own = threads_table.get(job, {})
        single = own.get(1)
        threads = max(own) if own else None
        if not single or threads is None:
            continue
        figures = ["the pool %.1f (efficiency %.2f)" % (1e3 / own[threads],
                                                         single / own[threads] / threads)]
        for how, what in CEILINGS:
            per = runs[job].get(how, {}).get(threads)
            ns = representative(per) if per else None
            if ns is None:
                continue
            rates = per.get("median bytes") or per.get("run bytes")
            if rates:
                # A bound, not a job: how far above the pool's rate it lies.
                figure = "%s %.1f, %.0f GB/s, %.1f× the pool's rate" % (
                    what, 1e3 / ns, sum(rates) / len(rates) / 1e9, own[threads] / ns)
            else:
                figure = "%s %.1f (%.2f)" % (what, 1e3 / ns, single / ns / threads)
            figures.append(figure)
        lines.append("%s ceiling on %d threads, Msamples/s (efficiency against its one-thread "
                     "row): %s." % (job, threads, "; ".join(figures)))
    return lines


def contexts(paths):
    """The custom context entries of the runs (vector_math, numpy, ...)."""
    found = {}
    for path in paths:
        with open(path, encoding="utf-8") as handle:
            text = handle.read()
        context = json.loads(text).get("context", {}) if text.strip() else {}
        for key in ("vector_math", "numpy", "OPENBLAS_NUM_THREADS"):
            if key in context:
                found[key] = context[key]
    return found


def goals_markdown(table, threads_table, processes_table):
    """The goals of the run as a Markdown table: per goal the figures at the
    largest N the run measured, and the verdict."""
    lines = ["| goal | this run | |", "|---|---|---|"]
    for (computation, peer), goal in sorted(GOALS.items(), key=lambda item: item[0][0].lower()):
        counts = [count for (name, count) in table if name == computation]
        if not counts:
            continue
        timings = table[(computation, max(counts))]
        if REFERENCE not in timings or peer not in timings:
            continue
        ours, theirs = timings[REFERENCE][0], timings[peer][0]
        ratio = theirs / ours
        reach = REACH.get((computation, peer))
        aim = "" if reach is None else " (aim %g×)" % reach
        verdict = "met" if ratio >= goal else "missed"
        if reach is not None and ratio >= goal:
            verdict += ", aim %s" % ("reached" if ratio >= reach else "not reached")
        lines.append("| `%s` ≥ %g× %s%s (N = %d) | %.2f× (%.1f against %.1f ns) | %s |" %
                     (computation, goal, peer, aim, max(counts), ratio, ours, theirs, verdict))
    for job in sorted(threads_table):
        per = threads_table[job]
        single = per.get(1)
        if not single or len(per) < 2:
            continue
        goal = SCALING_GOALS.get(job, DEFAULT_SCALING_GOAL)
        efficiencies = {t: single / per[t] / t for t in sorted(per) if t > 1}
        worst = min(efficiencies.values())
        figures = ", ".join("%.2f on %d" % (e, t) for t, e in efficiencies.items())
        if job in processes_table:
            processes, nanoseconds = processes_table[job]
            figures += "; %d one-thread processes at once: %.2f" % (
                processes, single / nanoseconds / processes)
            if processes in per:
                figures += " (the %d threads reach %.2f of them)" % (
                    processes, nanoseconds / per[processes])
        lines.append("| `%s` efficiency ≥ %g | %s | %s |" %
                     (job, goal, figures, "met" if worst >= goal else "missed"))
    return "\n".join(lines)


def memory_line(ns, faults):
    """What the memory costs XYZtoLab at N = 10⁶, from the rows that move its
    bytes without its arithmetic, run its kernels without its allocation, and
    put its result on pages new to the process; None without them."""
    count = 1000000
    rows = {name: ns("XYZtoLab", count, name) for name in (
        REFERENCE, "kernels_prefaulted", "kernels_stream_fresh", "bandwidth", "bandwidth_fresh",
        "bandwidth_stream", "bandwidth_stream_fresh", "first_call", "new_pages",
        "new_huge_pages")}
    in_cache = ns("XYZtoLab", 10000, REFERENCE)
    if None in rows.values() or in_cache is None:
        return None

    def faulted(name):
        value = faults("XYZtoLab", count, name)
        return "" if value is None else " (%.0f page faults a call)" % value

    return (
        "XYZtoLab memory at N = 10⁶, ns per sample: the library %.1f%s; with its result on "
        "pages new to the process on every call, as a first call's, %.1f%s; its kernels into a "
        "result made once %.1f; in cache (N = 10⁴) %.1f. The same 24 + 24 bytes copied into a "
        "result made once %.1f, into one made on each call %.1f; with non-temporal stores (no "
        "write-allocate) %.1f and %.1f; the kernels with each block streamed out %.1f. Pages "
        "new to the process cost, faulted in and zeroed by the system: %.1f on 4 KiB pages, "
        "%.1f on 2 MiB pages (the library advises its results of 2 MiB and more onto them)." %
        (rows[REFERENCE], faulted(REFERENCE), rows["first_call"], faulted("first_call"),
         rows["kernels_prefaulted"], in_cache, rows["bandwidth"], rows["bandwidth_fresh"],
         rows["bandwidth_stream"], rows["bandwidth_stream_fresh"], rows["kernels_stream_fresh"],
         rows["new_pages"], rows["new_huge_pages"]))


def roofline(table):
    """What bounds the jobs with a goal of their arithmetic, from rows of the
    same run: for XYZtoLab the arithmetic it cannot shed (three cube roots
    and four divisions per sample), the time in cache, and the memory traffic
    alone; for the estimation the divider (per test sample, two divisions and
    one square root per training sample in the weights as defined). The
    hardware rows of the widest set the run measured stand for the set the
    library picked."""
    def ns(computation, count, implementation):
        entry = table.get((computation, count), {}).get(implementation)
        return None if entry is None else entry[0]

    def faults(computation, count, implementation):
        entry = table.get((computation, count), {}).get(implementation)
        return None if entry is None else entry[2]

    def hardware(operation):
        wide = ns(operation, 1024, "hardware_avx512")
        return (wide, "AVX-512") if wide is not None else (ns(operation, 1024, "hardware"), "AVX2")

    lines = []
    cube_root = ns("cubeRoot", 1024, REFERENCE)
    divide, width = hardware("divide")
    in_cache = ns("XYZtoLab", 10000, REFERENCE)
    large = ns("XYZtoLab", 1000000, REFERENCE)
    bandwidth = ns("XYZtoLab", 1000000, "bandwidth")
    lcms = ns("XYZtoLab", 1000000, "lcms")
    if None not in (cube_root, divide, in_cache, large, bandwidth, lcms):
        goal = GOALS[("XYZtoLab", "lcms")]
        # The pages of 4 KiB that the 3 × 10⁶ doubles of the result span.
        small_pages = -(-3 * 1000000 * 8 // 4096)
        faulted = faults("XYZtoLab", 1000000, REFERENCE)
        pages = ("" if faulted is None else
                 " with its result on 2 MiB pages (%.0f page faults a call; on 4 KiB pages new "
                 "ones would take %.0f)" % (faulted, small_pages))
        lines.append(
            "XYZtoLab roofline, ns per sample: three cube roots and four %s divisions "
            "%.1f (3 × %.2f + 4 × %.2f); in cache (N = 10⁴) %.1f; at N = 10⁶ %.1f%s, "
            "of which the memory traffic alone takes %.1f; %g× Little CMS needs %.1f." %
            (width, 3 * cube_root + 4 * divide, cube_root, divide, in_cache, large, pages,
             bandwidth, goal, lcms / goal))
    memory = memory_line(ns, faults)
    if memory:
        lines.append(memory)
    square_root, _ = hardware("sqrt")
    for computation, count in sorted(table):
        if not computation.startswith("estimate_T") or None in (divide, square_root):
            continue
        training = int(computation[len("estimate_T"):].split("_")[0])
        ours = ns(computation, count, REFERENCE)
        if ours is None:
            continue
        floor = training * (2 * divide + square_root)
        targets = ["%g× %s needs %.0f" % (goal, peer, ns(computation, count, peer) / goal)
                   for (name, peer), goal in sorted(GOALS.items())
                   if name == computation and ns(computation, count, peer) is not None]
        lines.append(
            "%s roofline, ns per test sample: the divider alone, 2 × %d %s divisions and %d "
            "square roots, %.0f (%.2f and %.2f each) of the %.0f measured%s." %
            (computation, training, width, training, floor, divide, square_root, ours,
             "; " + ", ".join(targets) if targets else ""))
    return "\n".join(lines)


def write_docs(doc, about, text, goals):
    """Replaces the generated section of `doc`."""
    with open(doc, encoding="utf-8") as handle:
        content = handle.read()
    begin = content.find(BEGIN_MARKER)
    end = content.find(END_MARKER)
    if begin < 0 or end < begin:
        print("%s: no section between %r and %r" % (doc, BEGIN_MARKER, END_MARKER),
              file=sys.stderr)
        return 1
    with open(about, encoding="utf-8") as handle:
        about_text = handle.read().strip()
    section = "%s\n\n%s\n\n```\n%s```\n\n%s\n\n" % (BEGIN_MARKER, about_text, text, goals)
    with open(doc, "w", encoding="utf-8") as handle:
        handle.write(content[:begin] + section + content[end:])
    return 0


def main(arguments):
    doc = about = None
    if arguments[:1] == ["--write-docs"]:
        if len(arguments) < 3:
            print(__doc__.strip(), file=sys.stderr)
            return 2
        doc, about, arguments = arguments[1], arguments[2], arguments[3:]
    if not arguments:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    paths = [path for path in arguments if path.endswith(".json")]
    texts = [path for path in arguments if not path.endswith(".json")]
    table, threads_table, processes_table = collect(paths)
    output = io.StringIO()
    with contextlib.redirect_stdout(output):
        for key, value in sorted(contexts(paths).items()):
            print("%s: %s" % (key, value))
        if table:
            speed_table(table)
            print()
            if not set_table(table):
                print("(no runs of the library per instruction set)")
        if threads_table:
            if table:
                print()
            scaling_table(threads_table, processes_table)
            for line in ceiling_lines(paths, threads_table):
                print()
                print(line)
        bound = roofline(table)
        if bound:
            print()
            print(bound)
        for path in texts:
            with open(path, encoding="utf-8") as handle:
                if output.tell():
                    print()
                print(handle.read().rstrip("\n"))
    sys.stdout.write(output.getvalue())
    if doc is not None:
        return write_docs(doc, about, output.getvalue(), goals_markdown(table, threads_table, processes_table))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
