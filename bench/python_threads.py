#!/usr/bin/env python3
"""Python's threads= and quenzel.dask against one call: the seconds of
delta E plus, the estimation and the adaptation over 10^6 samples on 1, 4
and all allowed threads (speed-up and efficiency against 1 thread), and of
delta E plus over 10^7 samples in quenzel.dask on a local cluster of 4
single-threaded workers (as processes, and as threads of this process)
against one call in this process. Best of --repetitions runs of each; the
inputs are made once (the estimation's from the package's example data, as
the Dask examples' inputs are).

    PYTHONPATH=build/release/python python3 bench/python_threads.py [--repetitions K]
"""

import argparse
import logging
import os
import time
import uuid

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

import quenzel  # noqa: E402
from quenzel import example_data  # noqa: E402


def best(call, repetitions):
    times = []
    for _ in range(repetitions):
        started = time.perf_counter()
        call()
        times.append(time.perf_counter() - started)
    return min(times)


def inputs(n, seed=1):
    rng = np.random.default_rng(seed)
    training = example_data.training_database()
    counts_of = quenzel.generate_training_counts(example_data.example_sensor(), training)
    xyz_of = quenzel.generate_training_xyzs(example_data.cie1931_cmfs(), training)
    a, b = rng.integers(0, counts_of.shape[1], (2, n))
    share, level = rng.uniform(0, 1, n), rng.uniform(0.05, 2.0, n)

    def mix(values):
        return (values[:, a] * share + values[:, b] * (1 - share)) * level

    reference = mix(xyz_of)
    return {"counts": mix(counts_of), "reference": reference,
            "test": reference * rng.uniform(0.97, 1.03, reference.shape),
            "lux": rng.uniform(10.0, 50.0, n)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--samples", type=int, default=1_000_000)
    parser.add_argument("--dask-samples", type=int, default=10_000_000)
    parser.add_argument("--dask-chunks", type=int, default=8,
                        help="chunks of the samples (default 8: two for each worker)")
    parser.add_argument("--no-dask", action="store_true")
    args = parser.parse_args()
    cores = quenzel.allowed_thread_count()
    s = inputs(args.samples)
    cmfs, training, sensor = (example_data.cie1931_cmfs(), example_data.training_database(),
                              example_data.example_sensor())
    quenzel.configure_adaptation(0.5, True)
    jobs = {
        "delta_e_plus": lambda t: quenzel.delta_e_plus(s["reference"], s["test"], s["lux"],
                                                       threads=t),
        "resp_to_xyz": lambda t: quenzel.resp_to_xyz(cmfs, training, sensor, s["counts"],
                                                     threads=t),
        "apply_adaptation": lambda t: quenzel.apply_adaptation(s["reference"], threads=t),
    }
    counts = sorted({1, 4, cores})
    print(f"threads= over {args.samples} samples, best of {args.repetitions}; "
          f"{cores} allowed cores")
    print(f"{'job':18}" + "".join(f"{f'{t} thr s':>11}{'speed-up':>9}{'effic.':>8}"
                                  for t in counts))
    for name, job in jobs.items():
        one = None
        line = f"{name:18}"
        for t in counts:
            seconds = best(lambda: job(t), args.repetitions)
            one = one or seconds
            line += f"{seconds:11.4f}{one / seconds:9.2f}{one / seconds / t:8.2f}"
        print(line, flush=True)
    if args.no_dask:
        return

    import dask.array as da
    from dask.distributed import Client, LocalCluster

    from quenzel import dask as quenzel_dask

    big = inputs(args.dask_samples, seed=2)
    whole = best(lambda: quenzel.delta_e_plus(big["reference"], big["test"], big["lux"]),
                 args.repetitions)
    expected = quenzel.delta_e_plus(big["reference"], big["test"], big["lux"]).tobytes()
    # One array of the reference, test and lux rows, so that a chunk's three
    # sets live on one worker (as when a worker reads one file of all
    # three): separate arrays put their chunks on workers of their own, and
    # the figure would be the shuffling of inputs between workers.
    stacked = np.vstack([big["reference"], big["test"], big["lux"][np.newaxis]])
    chunk = -(-args.dask_samples // args.dask_chunks)
    print(f"quenzel.dask.delta_e_plus over {args.dask_samples} samples in {args.dask_chunks} "
          f"chunks on 4 local workers of 1 thread, inputs in the workers, the result "
          f"gathered to this process; one call (threads=1): {whole:.3f} s")
    for processes in (True, False):
        with LocalCluster(n_workers=4, threads_per_worker=1, processes=processes,
                          dashboard_address=":0", silence_logs=logging.ERROR) as cluster, \
                Client(cluster) as client:
            (sets,) = client.persist([da.from_array(stacked, chunks=(7, chunk))])

            def spread():
                # New keys each time: a result still held from the run
                # before would be handed back without being computed.
                fresh = sets.map_blocks(np.asarray, name=f"sets-{uuid.uuid4().hex}")
                return quenzel_dask.delta_e_plus(fresh[0:3], fresh[3:6], fresh[6]).compute()

            assert spread().tobytes() == expected
            seconds = best(spread, args.repetitions)
        kind = "processes" if processes else "threads of this process"
        print(f"  workers as {kind:23}: {seconds:.3f} s, speed-up {whole / seconds:.2f}")


if __name__ == "__main__":
    main()
