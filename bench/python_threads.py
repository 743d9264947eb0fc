#!/usr/bin/env python3
"""Python's threads= and quenzel.dask against one call: the seconds of
delta E plus, the estimation and the adaptation over 10^6 samples on 1, 4
and all allowed threads (speed-up and efficiency against 1 thread); then
quenzel.dask on a local cluster of 4 single-threaded workers against one
call in this process, each case with the same work on both sides:

- delta E plus over 10^7 samples held by the workers, the result gathered
  to this process (worker processes, and worker threads of this process),
  and the same on dask's threaded scheduler (4 threads, no cluster);
- delta E plus with the inputs read by the workers from a .npy stack
  (da.from_npy_stack) and the result written by them (da.to_npy_stack),
  against one call that loads one .npy file, computes and saves the result;
- the same inputs reduced on the workers to a summary (mean, maximum,
  share above 2), against one call and the same numpy reductions;
- the adaptation over 10^7 samples, from and to .npy stacks as above;
- the estimation (resp_to_xyz) over --dask-heavy-samples counts held by the
  workers, the XYZ gathered: work that dwarfs the cluster's own costs.

Best of --repetitions runs of each; the inputs are made once (the
estimation's from the package's example data, as the Dask examples' inputs
are), and the files live in a temporary folder (in the page cache: the
figure is the computation and the copies, not a disk).

    PYTHONPATH=build/release/python python3 bench/python_threads.py [--repetitions K]
"""

import argparse
import contextlib
import logging
import os
import tempfile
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


@contextlib.contextmanager
def local_cluster(processes, scratch):
    """A client of 4 single-threaded local workers, their scratch space in
    `scratch` (not the shared /tmp/dask-worker-space of other runs)."""
    from dask.distributed import Client, LocalCluster

    with LocalCluster(n_workers=4, threads_per_worker=1, processes=processes,
                      dashboard_address=":0", silence_logs=logging.ERROR,
                      local_directory=scratch) as cluster, Client(cluster) as client:
        yield client


def report(what, whole, seconds):
    status = "met" if whole / seconds >= 3 else "missed"
    print(f"  {what:58}: {seconds:.3f} s against {whole:.3f} s, speed-up "
          f"{whole / seconds:.2f} (>= 3: {status})", flush=True)


def file_cases(args, big, folder):
    """The cases whose inputs the workers read from files and whose results
    they write (or reduce), against one call that does the same."""
    import dask
    import dask.array as da

    from quenzel import dask as quenzel_dask

    chunk = -(-args.dask_samples // args.dask_chunks)
    stacked = np.vstack([big["reference"], big["test"], big["lux"][np.newaxis]])
    one_file = os.path.join(folder, "sets.npy")
    np.save(one_file, stacked)
    stack = os.path.join(folder, "sets")
    da.to_npy_stack(stack, da.from_array(stacked, chunks=(7, chunk)), axis=1)
    del stacked
    result_file = os.path.join(folder, "result.npy")

    def one_call_saved(compute, rows):
        def run():
            sets = np.load(one_file)
            np.save(result_file, compute(sets[rows]))
        return run

    def delta_e(sets):
        return quenzel.delta_e_plus(sets[0:3], sets[3:6], sets[6])

    def summary(values):
        return values.mean(), values.max(), (values > 2.0).mean()

    def one_call_summary():
        sets = np.load(one_file)
        return summary(delta_e(sets))

    expected = quenzel.delta_e_plus(big["reference"], big["test"], big["lux"])
    expected_summary = summary(expected)
    expected_adapted = quenzel.apply_adaptation(big["reference"])
    wholes = {
        "delta_e": best(one_call_saved(delta_e, slice(None)), args.repetitions),
        "summary": best(one_call_summary, args.repetitions),
        "adaptation": best(one_call_saved(quenzel.apply_adaptation, slice(0, 3)),
                           args.repetitions),
    }
    print(f"quenzel.dask from and to files: {args.dask_samples} samples, one .npy stack "
          f"of {args.dask_chunks} chunks read by 4 worker processes; one call loads one "
          f".npy, computes and saves (or reduces)")
    with local_cluster(True, os.path.join(folder, "scratch")) as client:
        del client
        written = os.path.join(folder, "written")

        def read_stack():
            # New keys each time (the stack's own are its folder's name): a
            # result still held from the run before would be handed back
            # without being computed.
            return da.from_npy_stack(stack).map_blocks(np.asarray,
                                                       name=f"sets-{uuid.uuid4().hex}")

        def spread_delta_e():
            sets = read_stack()
            da.to_npy_stack(written, quenzel_dask.delta_e_plus(sets[0:3], sets[3:6], sets[6]))

        def spread_summary():
            sets = read_stack()
            values = quenzel_dask.delta_e_plus(sets[0:3], sets[3:6], sets[6])
            return dask.compute(*summary(values))

        def spread_adaptation():
            sets = read_stack()
            da.to_npy_stack(written, quenzel_dask.apply_adaptation(sets[0:3]), axis=1)

        spread_delta_e()
        assert da.from_npy_stack(written).compute().tobytes() == expected.tobytes()
        # The summary's sums run in another order than numpy's: equal to
        # rounding, not bit for bit.
        assert np.allclose(spread_summary(), expected_summary, rtol=1e-12)
        spread_adaptation()
        assert np.array_equal(da.from_npy_stack(written).compute(), expected_adapted,
                              equal_nan=True)
        report("delta_e_plus, read and written by the workers", wholes["delta_e"],
               best(spread_delta_e, args.repetitions))
        report("delta_e_plus, read by the workers, summary reduced there",
               wholes["summary"], best(spread_summary, args.repetitions))
        report("apply_adaptation, read and written by the workers", wholes["adaptation"],
               best(spread_adaptation, args.repetitions))


def heavy_case(args, cmfs, training, sensor):
    """The estimation over counts held by the workers, the XYZ gathered."""
    import dask.array as da

    from quenzel import dask as quenzel_dask

    counts = inputs(args.dask_heavy_samples, seed=3)["counts"]
    started = time.perf_counter()
    expected = quenzel.resp_to_xyz(cmfs, training, sensor, counts)
    whole = time.perf_counter() - started
    chunk = -(-args.dask_heavy_samples // args.dask_chunks)
    with tempfile.TemporaryDirectory() as scratch, local_cluster(True, scratch) as client:
        (held,) = client.persist([da.from_array(counts, chunks=(counts.shape[0], chunk))])

        def spread():
            fresh = held.map_blocks(np.asarray, name=f"counts-{uuid.uuid4().hex}")
            return quenzel_dask.resp_to_xyz(cmfs, training, sensor, fresh).compute()

        assert np.array_equal(spread(), expected, equal_nan=True)
        report(f"resp_to_xyz over {args.dask_heavy_samples}, held, gathered", whole,
               best(spread, min(args.repetitions, 2)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--samples", type=int, default=1_000_000)
    parser.add_argument("--dask-samples", type=int, default=10_000_000)
    parser.add_argument("--dask-chunks", type=int, default=8,
                        help="chunks of the samples (default 8: two for each worker)")
    parser.add_argument("--dask-heavy-samples", type=int, default=2_000_000,
                        help="samples of the estimation on the cluster (default 2*10^6)")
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
    verdicts = []
    for name, job in jobs.items():
        one = None
        line = f"{name:18}"
        figures = {}
        for t in counts:
            # An untimed call first: the first calls on a thread count fault in
            # the pages of the helpers' block buffers (hundreds to 2000 faults
            # a call), which later calls reuse.
            job(t)
            seconds = best(lambda: job(t), args.repetitions)
            one = one or seconds
            figures[t] = one / seconds
            line += f"{seconds:11.4f}{one / seconds:9.2f}{one / seconds / t:8.2f}"
        print(line, flush=True)
        speed_up, efficiency = figures.get(4, 0.0), figures[cores] / cores
        verdicts.append(f"  {name:18}: {speed_up:.2f}x {'met' if speed_up >= 3 else 'missed'}, "
                        f"{efficiency:.2f} {'met' if efficiency >= 0.7 else 'missed'}")
    print(f"goals: threads=4 at least 3x threads=1, {cores} threads at least 0.7 efficiency")
    print("\n".join(verdicts), flush=True)
    if args.no_dask:
        return

    import dask.array as da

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
    # dask's own threaded scheduler, no cluster: what dask.array runs on
    # when no client is made.
    local = da.from_array(stacked, chunks=(7, chunk))

    def spread_locally():
        return quenzel_dask.delta_e_plus(local[0:3], local[3:6], local[6]).compute(
            scheduler="threads", num_workers=4)

    assert spread_locally().tobytes() == expected
    report("dask's threaded scheduler, 4 threads (no cluster)", whole,
           best(spread_locally, args.repetitions))
    for processes in (True, False):
        with tempfile.TemporaryDirectory() as scratch, local_cluster(processes, scratch) as client:
            (sets,) = client.persist([da.from_array(stacked, chunks=(7, chunk))])

            def spread():
                # New keys each time: a result still held from the run
                # before would be handed back without being computed.
                fresh = sets.map_blocks(np.asarray, name=f"sets-{uuid.uuid4().hex}")
                return quenzel_dask.delta_e_plus(fresh[0:3], fresh[3:6], fresh[6]).compute()

            assert spread().tobytes() == expected
            seconds = best(spread, args.repetitions)
        kind = "processes" if processes else "threads of this process"
        report(f"workers as {kind}", whole, seconds)
    del stacked
    with tempfile.TemporaryDirectory() as folder:
        file_cases(args, big, folder)
    heavy_case(args, cmfs, training, sensor)

if __name__ == "__main__":
    main()
