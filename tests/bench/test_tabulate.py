"""bench/tabulate.py: the thread table and its row of processes at once."""

import contextlib
import io
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench"))
import tabulate  # noqa: E402


def report(directory, name, rates, processes=None):
    """A Google Benchmark JSON file of runs "<name>" at `rates` samples/s."""
    context = {"concurrent_processes": str(processes)} if processes else {}
    benchmarks = [{"name": run, "run_name": run, "run_type": "iteration",
                   "items_per_second": rate} for run, rate in rates]
    path = os.path.join(directory, name)
    with open(path, "w", encoding="utf-8") as handle:
        json.dump({"context": context, "benchmarks": benchmarks}, handle)
    return path


class ProcessesRow(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp()
        self.threads = report(self.directory, "threads.json", [
            ("scaling/job/1/real_time", 10e6), ("scaling/job/2/real_time", 16e6)])

    def test_every_process_summed_and_set_beside_the_threads(self):
        paths = [self.threads] + [
            report(self.directory, "p%d.json" % c, [("scaling/job/1/real_time", rate)], 2)
            for c, rate in enumerate((9e6, 11e6))]
        _, threads_table, processes_table = tabulate.collect(paths)
        # The processes' one-thread runs are not the one-thread baseline.
        self.assertAlmostEqual(threads_table["job"][1], 100.0)
        processes, nanoseconds = processes_table["job"]
        self.assertEqual(processes, 2)
        self.assertAlmostEqual(nanoseconds, 50.0)
        output = io.StringIO()
        with contextlib.redirect_stdout(output):
            tabulate.scaling_table(threads_table, processes_table)
        row = [line for line in output.getvalue().splitlines() if "2 procs" in line]
        self.assertEqual(len(row), 1, output.getvalue())
        self.assertEqual(row[0].split()[2:6], ["20.00", "2.00", "1.00", "threads"])
        self.assertIn("reach 0.80 of it", row[0])

    def test_a_missing_process_gives_no_row(self):
        paths = [self.threads, report(self.directory, "p0.json",
                                      [("scaling/job/1/real_time", 9e6)], 2)]
        self.assertEqual(tabulate.collect(paths)[2], {})


class XYZtoLabLines(unittest.TestCase):
    def test_the_page_faults_of_a_call_reach_the_roofline_and_memory_lines(self):
        directory = tempfile.mkdtemp()
        names = ("kernels_prefaulted", "kernels_stream_fresh", "bandwidth", "bandwidth_fresh",
                 "bandwidth_stream", "bandwidth_stream_fresh", "new_pages", "new_huge_pages",
                 "lcms")
        rows = [("XYZtoLab/%s/1000000/real_time" % name, 1e8) for name in names]
        rows += [("XYZtoLab/quenzel/10000/real_time", 3e8), ("cubeRoot/quenzel/1024", 1e9),
                 ("divide/hardware/1024", 4e9)]
        path = report(directory, "colour.json", rows)
        with open(path, encoding="utf-8") as handle:
            document = json.load(handle)
        for name, faults in (("quenzel", 0.25), ("first_call", 14.0)):
            document["benchmarks"].append({
                "name": "XYZtoLab/%s/1000000/real_time" % name,
                "run_name": "XYZtoLab/%s/1000000/real_time" % name, "run_type": "iteration",
                "items_per_second": 2e8, "faults": faults})
        with open(path, "w", encoding="utf-8") as handle:
            json.dump(document, handle)
        table = tabulate.collect([path])[0]
        self.assertEqual(table[("XYZtoLab", 1000000)]["first_call"][2], 14.0)
        lines = tabulate.roofline(table).splitlines()
        self.assertIn("at N = 10⁶ 5.0 with its result on 2 MiB pages (0 page faults a call; "
                      "on 4 KiB pages new ones would take 5860)", lines[0])
        self.assertIn("as a first call's, 5.0 (14 page faults a call)", lines[1])
        self.assertIn("10.0 on 4 KiB pages, 10.0 on 2 MiB pages", lines[1])


if __name__ == "__main__":
    unittest.main()
