#!/usr/bin/env python3
"""The library's computations written as a numpy user would write them.

Whole-array expressions, np.where for the branches, einsum for the weighted
normal equations and np.linalg.solve for the per-sample systems: the peer
that the benchmark table sets beside the library. Prints Google Benchmark's
JSON shape (name "<computation>/numpy/<N>/real_time", real_time in ms,
items_per_second = samples per second, with a median aggregate when repeated)
so that tabulate.py merges it with the C++ results.

Run with Debian's numpy: /usr/bin/python3 bench/numpy_peers.py
  [--benchmark_filter=REGEX] [--benchmark_repetitions=K]
Other --benchmark_* arguments (as scripts/bench passes them) are ignored.
"""

import json
import re
import statistics
import sys
import time

import numpy as np

D65 = np.array([95.05, 100.0, 108.9])
EPSILON = 0.008856
KAPPA = 903.3
WEIGHT_LUT = np.array([[0.543, 0.667, 0.667, 1.0],
                       [0.755, 0.8, 0.8, 1.0],
                       [0.561, 0.561, 0.561, 0.769],
                       [0.667, 0.667, 0.667, 0.667],
                       [0.543, 0.667, 0.667, 1.0]])


def xyz_to_lab(xyz, normalize=True, white=D65):
    """3 × N XYZ to 3 × N Lab."""
    if normalize:
        xyz = xyz * (100.0 / xyz[1])
    t = xyz / white[:, None]
    f = np.where(t > EPSILON, np.cbrt(t), (KAPPA * t + 16.0) / 116.0)
    return np.stack([116.0 * f[1] - 16.0, 500.0 * (f[0] - f[1]), 200.0 * (f[1] - f[2])])


def delta_e_2000(test, reference):
    """CIEDE2000 of two 3 × N Lab sets."""
    l_t, a_t, b_t = test
    l_r, a_r, b_r = reference
    c_bar = (np.hypot(a_t, b_t) + np.hypot(a_r, b_r)) / 2.0
    c_bar7 = c_bar ** 7
    g = 0.5 * (1.0 - np.sqrt(c_bar7 / (c_bar7 + 25.0 ** 7)))
    a_pt = a_t * (1.0 + g)
    a_pr = a_r * (1.0 + g)
    c_pt = np.hypot(a_pt, b_t)
    c_pr = np.hypot(a_pr, b_r)
    h_pt = np.arctan2(b_t, a_pt) % (2.0 * np.pi)
    h_pr = np.arctan2(b_r, a_pr) % (2.0 * np.pi)
    achromatic = (c_pt * c_pr) == 0.0
    dh = h_pt - h_pr
    dh = np.where(dh > np.pi, dh - 2.0 * np.pi, np.where(dh < -np.pi, dh + 2.0 * np.pi, dh))
    dh = np.where(achromatic, 0.0, dh)
    d_l = l_t - l_r
    d_c = c_pt - c_pr
    d_h = 2.0 * np.sqrt(c_pt * c_pr) * np.sin(dh / 2.0)
    l_bar = (l_t + l_r) / 2.0
    c_bar_p = (c_pt + c_pr) / 2.0
    s = h_pt + h_pr
    h_bar = np.where(np.abs(h_pt - h_pr) <= np.pi, s / 2.0,
                     np.where(s < 2.0 * np.pi, (s + 2.0 * np.pi) / 2.0, (s - 2.0 * np.pi) / 2.0))
    h_bar = np.where(achromatic, s, h_bar)
    t = (1.0 - 0.17 * np.cos(h_bar - np.pi / 6.0) + 0.24 * np.cos(2.0 * h_bar)
         + 0.32 * np.cos(3.0 * h_bar + np.pi / 30.0) - 0.2 * np.cos(4.0 * h_bar - 63.0 * np.pi / 180.0))
    d_theta = np.pi / 6.0 * np.exp(-((np.degrees(h_bar) - 275.0) / 25.0) ** 2)
    c_bar_p7 = c_bar_p ** 7
    r_c = 2.0 * np.sqrt(c_bar_p7 / (c_bar_p7 + 25.0 ** 7))
    r_t = -np.sin(2.0 * d_theta) * r_c
    s_l = 1.0 + 0.015 * (l_bar - 50.0) ** 2 / np.sqrt(20.0 + (l_bar - 50.0) ** 2)
    s_c = 1.0 + 0.045 * c_bar_p
    s_h = 1.0 + 0.015 * c_bar_p * t
    return np.sqrt((d_l / s_l) ** 2 + (d_c / s_c) ** 2 + (d_h / s_h) ** 2
                   + r_t * (d_c / s_c) * (d_h / s_h))


def delta_e_plus(reference_xyz, test_xyz, lux):
    """Delta E plus from XYZ: CIEDE2000 weighted by the hue and lux table."""
    reference = xyz_to_lab(reference_xyz)
    test = xyz_to_lab(test_xyz)
    delta_e = delta_e_2000(test, reference)
    hue = np.degrees(np.arctan2(test[2] - reference[2], test[1] - reference[1])) % 360.0
    position = lux / 5.0 - 5.0
    low = np.clip(np.floor(position), 0, 3).astype(int)
    high = np.clip(np.ceil(position), 0, 3).astype(int)
    lux_weight = np.where((position >= 0.0) & (position <= 4.0), position - np.floor(position), 0.0)
    u = hue / 90.0
    row0 = np.floor(u).astype(int)
    row1 = np.ceil(u).astype(int)
    hue_weight = u - row0
    m0 = (1.0 - lux_weight) * WEIGHT_LUT[row0, low] + lux_weight * WEIGHT_LUT[row0, high]
    m1 = (1.0 - lux_weight) * WEIGHT_LUT[row1, low] + lux_weight * WEIGHT_LUT[row1, high]
    return ((1.0 - hue_weight) * m0 + hue_weight * m1) * delta_e


def estimate(test_counts, training_counts, training_xyz):
    """Per-sample weighted least squares: (Y W Cᵀ)(C W Cᵀ)⁻¹ c for each sample."""
    norms = np.sqrt(np.outer((test_counts ** 2).sum(0), (training_counts ** 2).sum(0)))
    similarity = (test_counts.T @ training_counts) / norms
    weights = 1.0 / ((1.0 - similarity) + 0.00001) ** 2
    count_cross = np.einsum("nt,kt,lt->nkl", weights, training_counts, training_counts,
                            optimize=True)
    xyz_cross = np.einsum("nt,rt,kt->nrk", weights, training_xyz, training_counts, optimize=True)
    solved = np.linalg.solve(count_cross, test_counts.T[:, :, None])
    return (xyz_cross @ solved)[:, :, 0].T


def xyz_pairs(n, rng):
    ratio = rng.uniform(0.02, 1.2, size=(2, 3, n))
    return ratio[0] * D65[:, None], ratio[1] * D65[:, None], rng.uniform(0.0, 60.0, n)


def lab_pairs(n, rng):
    reference = np.stack([rng.uniform(0, 100, n), rng.uniform(-100, 100, n),
                          rng.uniform(-100, 100, n)])
    test = reference + rng.uniform(-4.0, 4.0, size=(3, n))
    far = np.arange(n) % 2 == 1
    test[:, far] = np.stack([rng.uniform(0, 100, n), rng.uniform(-100, 100, n),
                             rng.uniform(-100, 100, n)])[:, far]
    return reference, test


def benchmarks():
    """(name, N, setup) with setup() returning the function to time."""
    rng = np.random.default_rng(20050101)

    def lab_job(normalize):
        def setup():
            reference, _, _ = xyz_pairs(1000000, rng)
            return lambda: xyz_to_lab(reference, normalize)
        return setup

    def delta_e_job():
        reference, test = lab_pairs(1000000, rng)
        return lambda: delta_e_2000(test, reference)

    def delta_e_plus_job():
        reference, test, lux = xyz_pairs(1000000, rng)
        return lambda: delta_e_plus(reference, test, lux)

    def estimate_job(samples, training, channels):
        def setup():
            training_counts = rng.uniform(0.05, 1.0, size=(channels, training))
            training_xyz = rng.uniform(0.0, 1.0, size=(3, training))
            test_counts = rng.uniform(0.05, 1.0, size=(channels, samples))
            return lambda: estimate(test_counts, training_counts, training_xyz)
        return setup

    return [
        ("computeDeltaE2000", 1000000, delta_e_job),
        ("XYZtoLab", 1000000, lab_job(True)),
        ("XYZtoLabRaw", 1000000, lab_job(False)),
        ("QZL_deltaEPlus", 1000000, delta_e_plus_job),
        ("estimate_T1000_K5", 10000, estimate_job(10000, 1000, 5)),
        ("estimate_T100_K4", 10000, estimate_job(10000, 100, 4)),
    ]


def time_once(function, minimum_seconds=0.5):
    """Mean seconds per call over enough calls to fill minimum_seconds."""
    function()  # warm up: page in the arrays, load the code
    calls = 0
    start = time.perf_counter()
    while True:
        function()
        calls += 1
        elapsed = time.perf_counter() - start
        if elapsed >= minimum_seconds:
            return elapsed / calls, calls


def main(arguments):
    pattern = ".*"
    repetitions = 1
    for argument in arguments:
        if argument.startswith("--benchmark_filter="):
            pattern = argument.split("=", 1)[1]
        elif argument.startswith("--benchmark_repetitions="):
            repetitions = int(argument.split("=", 1)[1])
    results = []
    for computation, count, setup in benchmarks():
        name = "%s/numpy/%d/real_time" % (computation, count)
        if not re.search(pattern, name):
            continue
        function = setup()
        seconds = []
        for _ in range(repetitions):
            mean, calls = time_once(function)
            seconds.append(mean)
            results.append({"name": name, "run_name": name, "run_type": "iteration",
                            "iterations": calls, "real_time": mean * 1e3, "time_unit": "ms",
                            "items_per_second": count / mean})
        if repetitions > 1:
            median = statistics.median(seconds)
            results.append({"name": name + "_median", "run_name": name,
                            "run_type": "aggregate", "aggregate_name": "median",
                            "real_time": median * 1e3, "time_unit": "ms",
                            "items_per_second": count / median})
    context = {"numpy": np.__version__, "python": sys.version.split()[0]}
    json.dump({"context": context, "benchmarks": results}, sys.stdout, indent=1)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
