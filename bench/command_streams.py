#!/usr/bin/env python3
"""The quenzel command end to end on CSV files: seconds, samples and bytes
per second and peak memory of lab, delta-e, estimate, adapt and simulate on
one thread and on every core, beside a plain `cat` of the same file and a numpy
loadtxt/savetxt peer, and how soon `cat FILE | quenzel lab - | head -n 2`
ends. With --baseline, another build of the command runs the same jobs in
the same run (the figures before a change beside those after it).

    bench/command_streams.py --quenzel build/release/tools/quenzel
        [--baseline OTHER] [--samples N] [--spectra S] [--repetitions K]
        [--threads T]
        [--jobs lab,delta-e,lab-read,delta-e-read,estimate,estimate-80,adapt,simulate]

The jobs evaluate-report and evaluate-json (evaluate of the counts against
the XYZ and lux, with --report to a file and with --format json; their
verdict is FAIL, exit 3, on these random inputs) run when --jobs names them.

The jobs lab-read and delta-e-read (run by default, by this build only)
are lab and delta-e with QUENZEL_STREAM_MAP=0: the files read with read()
into buffers, as pipes are, instead of mapped; the two ways side by side.

The job estimate-80 (run by default) is estimate on a training set of 80
lights, the built-in set of a3c80aa (the 47 CIE illuminant tables and 33
Planckian radiators, 2000 to 10000 K in steps of 250 K): the baseline runs it
on its own built-in set, this build with the same lights through --training,
so the two do the same work per sample (the built-in set today has 720).

Output goes to /dev/null (the command still formats every number); the
inputs are written once to a temporary directory (about 60 bytes a sample
and input; simulate's S spectra, one per line on the default grid, about
3.2 KB each). Peak memory is the maximum resident set of each run (wait4).
"""

import argparse
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def write_inputs(directory, samples):
    """The jobs' inputs: XYZ with a header, a test set, lux, 5-channel
    counts; random but fixed."""
    rng = random.Random(23)
    paths = {name: os.path.join(directory, name + ".csv")
             for name in ("xyz", "test", "lux", "counts")}
    files = {name: open(path, "w") for name, path in paths.items()}
    files["xyz"].write("X,Y,Z\n")
    files["lux"].write("lux\n")
    files["counts"].write("ch1,ch2,ch3,ch4,ch5\n")
    chunk = 100000
    for start in range(0, samples, chunk):
        xyz, test, lux, counts = [], [], [], []
        for _ in range(min(chunk, samples - start)):
            x = 0.27 + 0.2 * rng.random()
            y = 0.3142 + (x - 0.3032) * 0.84 - 0.03 + 0.07 * rng.random()
            big_y = 1 + 999 * rng.random()
            big_x, big_z = x / y * big_y, (1 - x - y) / y * big_y
            xyz.append("%.17g,%.17g,%.17g\n" % (big_x, big_y, big_z))
            test.append("%.17g,%.17g,%.17g\n" % (big_x * (0.95 + 0.1 * rng.random()), big_y,
                                                 big_z))
            lux.append("%.9g\n" % (60 * rng.random()))
            counts.append(",".join("%.6f" % (0.05 + rng.random()) for _ in range(5)) + "\n")
        files["xyz"].write("".join(xyz))
        files["test"].write("".join(test))
        files["lux"].write("".join(lux))
        files["counts"].write("".join(counts))
    for handle in files.values():
        handle.close()
    return paths


def write_training_80(directory, quenzel):
    """The 80 lights of a3c80aa's built-in training set as a --training file:
    the CIE illuminant tables as this build's `training --cie` writes them,
    and the 33 Planckian radiators (2000 to 10000 K in steps of 250 K,
    relative to 560 nm, c2 = 1.4388e-2 m K) as a3c80aa made them."""
    cie = subprocess.run([quenzel, "training", "--cie", "--quiet"], check=True,
                         stdout=subprocess.PIPE).stdout.decode().splitlines()
    c2 = 1.4388e-2 * 1e9
    kelvins = [2000 + 250 * t for t in range(33)]

    def radiance(nm, kelvin):
        return nm ** -5.0 / math.expm1(c2 / (nm * kelvin))

    lines = [cie[0] + "".join(",Planck %d K" % k for k in kelvins)]
    for line in cie[1:]:
        nm = float(line.split(",", 1)[0])
        lines.append(line + "".join(",%.17g" % (radiance(nm, k) / radiance(560.0, k))
                                    for k in kelvins))
    path = os.path.join(directory, "training80.csv")
    with open(path, "w") as handle:
        handle.write("\n".join(lines) + "\n")
    return path


def write_spectra(directory, count):
    """Lights one spectrum a line on the default grid (380-780 nm, 1 nm):
    smooth bumps over a floor, random but fixed."""
    rng = random.Random(29)
    path = os.path.join(directory, "spectra.csv")
    with open(path, "w") as handle:
        for _ in range(count):
            scale, centre, width = 0.2 + 2 * rng.random(), 400 + 300 * rng.random(), \
                20 + 180 * rng.random()
            handle.write(",".join("%.6g" % (scale * (0.1 + 2.0 ** -(((380 + k - centre) / width)
                                                                    ** 2)))
                                  for k in range(401)) + "\n")
    return path


class Failed(Exception):
    """A run that ended with a status other than 0 (or those it allows); its
    message names the command and holds its standard error."""


def run(command, statuses=(0,), env=None):
    """Runs `command` (a list, or a string for the shell) under GNU time;
    returns its wall seconds, peak resident memory in MiB (of the largest
    process: the command itself, not a pipe's other ends, for a list) and
    CPU seconds (user and system). Raises Failed when it ends with a status
    not in `statuses`. `env`: variables set for it."""
    with tempfile.NamedTemporaryFile("r") as report:
        if isinstance(command, str):
            command = ["sh", "-c", command]
        started = time.monotonic()
        process = subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "-o", report.name] +
                                 command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 env=dict(os.environ, **(env or {})))
        seconds = time.monotonic() - started
        if process.returncode not in statuses:
            raise Failed("failed (exit %d): %s\n%s" % (process.returncode, command,
                                                      process.stderr.decode(errors="replace")))
        peak, user, system = report.read().split()[-3:]
        return seconds, int(peak) / 1024, float(user) + float(system)


def median_run(command, repetitions, statuses=(0,), env=None):
    runs = [run(command, statuses, env) for _ in range(repetitions)]
    return (statistics.median(r[0] for r in runs), max(r[1] for r in runs),
            statistics.median(r[2] for r in runs))


NUMPY_PEER = """
import sys, numpy
values = numpy.loadtxt(sys.argv[1], delimiter=",", skiprows=1)
numpy.savetxt("/dev/null", values, delimiter=",", fmt="%.17g")
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quenzel", required=True)
    parser.add_argument("--baseline", help="another quenzel, run beside it")
    parser.add_argument("--samples", type=int, default=1000000)
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--spectra", type=int, default=100000,
                        help="simulate's spectra (one per line, 401 values)")
    parser.add_argument("--jobs", default="lab,delta-e,lab-read,delta-e-read,estimate,estimate-80,"
                        "adapt,simulate")
    args = parser.parse_args()

    directory = tempfile.mkdtemp(prefix="quenzel-streams-")
    try:
        paths = write_inputs(directory, args.samples)
        jobs_run = args.jobs.split(",")
        if "simulate" in jobs_run:
            paths["spectra"] = write_spectra(directory, args.spectra)
        if "estimate-80" in jobs_run:
            paths["training80"] = write_training_80(directory, args.quenzel)
        n = args.samples
        counts = {"simulate": args.spectra}
        jobs = {
            "lab": (["lab", paths["xyz"]], ["xyz"]),
            "delta-e": (["delta-e", "--reference", paths["xyz"], "--test", paths["test"],
                         "--lux", paths["lux"]], ["xyz", "test", "lux"]),
            "estimate": (["estimate", "--counts", paths["counts"]], ["counts"]),
            # This build given a3c80aa's 80 lights; the baseline's own
            # built-in set is those lights (see "before" in the loop).
            "estimate-80": (["estimate", "--counts", paths["counts"], "--training",
                             paths.get("training80", "")], ["counts"]),
            "adapt": (["adapt", "--strength", "0.5", paths["xyz"]], ["xyz"]),
            "simulate": (["simulate", "--spectrum", paths.get("spectra", "")], ["spectra"]),
        }
        evaluate = ["evaluate", "--counts", paths["counts"], "--reference-xyz", paths["xyz"],
                    "--lux", paths["lux"]]
        jobs["evaluate-report"] = (evaluate + ["--report", os.path.join(directory, "r.html")],
                                   ["counts", "xyz", "lux"])
        jobs["evaluate-json"] = (evaluate + ["--format", "json"], ["counts", "xyz", "lux"])
        for name in ("lab", "delta-e"):
            jobs[name + "-read"] = jobs[name]
        binaries = [("after", args.quenzel)]
        if args.baseline:
            binaries.insert(0, ("before", args.baseline))
        print("%d samples (simulate: %d spectra); %d repetitions (median seconds, largest peak "
              "memory); threads 1 and %d" % (n, args.spectra, args.repetitions, args.threads))
        if "estimate-80" in jobs_run:
            print("estimate: the built-in training set of each build (720 lights now, 80 in "
                  "a3c80aa); estimate-80: a3c80aa's 80 lights in both (before: its built-in set, "
                  "after: --training)")
        print()
        # The machine may be shared: each figure with the load average
        # (1 minute) when it was taken, and the CPU seconds, which the load
        # does not stretch as it stretches the wall time of many threads.
        header = ("%-15s %-7s %7s %9s %10s %9s %10s %7s %6s" %
                  ("job", "build", "threads", "seconds", "M samp/s", "MB/s in", "peak MiB",
                   "CPU s", "load"))
        print(header)
        print("-" * len(header))
        rates = {}
        cpus = {}
        for name in jobs_run:
            arguments, inputs = jobs[name]
            size = sum(os.path.getsize(paths[i]) for i in inputs)
            samples = counts.get(name, n)
            for label, binary in binaries:
                if name.endswith("-read") and label == "before":
                    continue  # the baseline reads files so anyway
                env = {"QUENZEL_STREAM_MAP": "0"} if name.endswith("-read") else None
                for threads in (1, args.threads):
                    # The baseline's built-in set is the 80 lights.
                    own = jobs["estimate"][0] if name == "estimate-80" and label == "before" \
                        else arguments
                    try:
                        # A verdict FAIL (exit 3) is evaluate's result.
                        seconds, peak, cpu = median_run(
                            [binary] + own + ["--threads", str(threads), "--quiet"],
                            args.repetitions, (0, 3) if name.startswith("evaluate") else (0,),
                            env)
                    except Failed as failure:
                        if label == "after":
                            sys.exit(str(failure))
                        # An older build may not take today's inputs (a
                        # grid it did not have): its row says so, the rest
                        # still runs.
                        reason = str(failure).splitlines()[-1] if str(failure) else ""
                        print("%-15s %-7s %7d  failed: %s" % (name, label, threads, reason[:90]),
                              flush=True)
                        continue
                    rates[(name, label, threads)] = samples / seconds
                    cpus[(name, label, threads)] = cpu
                    print("%-15s %-7s %7d %9.3f %10.2f %9.0f %10.0f %7.2f %6.1f" %
                          (name, label, threads, seconds, samples / seconds / 1e6,
                           size / seconds / 1e6, peak, cpu, os.getloadavg()[0]), flush=True)
        print()
        size = os.path.getsize(paths["xyz"])
        for what, command in (("cat FILE >/dev/null", "cat '%s'" % paths["xyz"]),
                              ("cat FILE | cat", "cat '%s' | cat" % paths["xyz"])):
            seconds, _, _ = median_run(command, args.repetitions)
            print("%-28s %9.3f s %10.2f M lines/s %9.0f MB/s  load %.1f" %
                  (what, seconds, n / seconds / 1e6, size / seconds / 1e6, os.getloadavg()[0]))
        # Debian's numpy, as bench/numpy_peers.py uses.
        seconds, peak, _ = median_run(["/usr/bin/python3", "-c", NUMPY_PEER, paths["xyz"]], 1)
        print("%-28s %9.3f s %10.2f M lines/s %9.0f MB/s %6.0f MiB peak  load %.1f" %
              ("numpy loadtxt+savetxt", seconds, n / seconds / 1e6, size / seconds / 1e6, peak,
               os.getloadavg()[0]))
        print()
        for label, binary in binaries:
            command = "cat '%s' | '%s' lab - | head -n 2" % (paths["xyz"], binary)
            seconds, _, _ = run(command)
            print("%-6s cat FILE | quenzel lab - | head -n 2: ends after %.3f s  load %.1f" %
                  (label, seconds, os.getloadavg()[0]))
        print()
        for name in jobs_run:
            one = rates[(name, "after", 1)]
            many = rates[(name, "after", args.threads)]
            # The CPU seconds of many threads over one's: the work the split
            # adds; an idle machine's speed-up is the threads over it.
            inflation = cpus[(name, "after", args.threads)] / max(cpus[(name, "after", 1)], 1e-9)
            line = "%-10s %d threads / 1 thread: %.1fx (CPU seconds %.2fx one thread's)" % (
                name, args.threads, many / one, inflation)
            if (name, "before", 1) in rates:
                line += "; 1 thread after / before: %.1fx" % (one / rates[(name, "before", 1)])
            print(line)
    finally:
        shutil.rmtree(directory)


if __name__ == "__main__":
    main()
