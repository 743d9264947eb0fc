"""Shared parts of the Dask examples: the cluster, the partitions of large
sample sets and the result file.

A sample set is one or more files whose columns, one after another, are the
samples: .npy files (rows x n, or n values for a one-row set), read by the
workers through memory mapping, one partition of columns at a time; or CSV
files (samples as columns), each read whole by quenzel's reader. Partitions
never span two files. The files must be readable at the same path on every
worker (a shared file system on a real cluster).
"""

from __future__ import annotations

import argparse
import contextlib
import os
import sys
import time

import cloudpickle
import numpy as np
from dask.distributed import Client, LocalCluster, as_completed

import quenzel

# Workers receive this module's functions by value: they need quenzel, not
# the examples directory. (Tasks refer to them by name, as `read`; a
# reference to the module itself would be imported on the worker.)
cloudpickle.register_pickle_by_value(sys.modules[__name__])


def add_arguments(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("-o", "--output", required=True,
                        help="result file (.npy, float64, samples as columns)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="Dask scheduler to run on (for example tcp://host:8786); "
                             "without it a LocalCluster of worker processes runs here")
    parser.add_argument("--workers", type=int, default=os.cpu_count(),
                        help="worker processes of the LocalCluster (default: all cores)")
    parser.add_argument("--partition-size", type=int, default=250_000, metavar="SAMPLES",
                        help="samples per task (default: 250000)")


@contextlib.contextmanager
def connect(args):
    """A client of the scheduler given, or of a new LocalCluster with one
    single-threaded worker process per requested worker, closed on exit."""
    if args.scheduler:
        with Client(args.scheduler) as client:
            yield client
    else:
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            yield client


def file_columns(path: str) -> int:
    """The number of samples (columns) of one input file."""
    if path.endswith(".npy"):
        return np.load(path, mmap_mode="r").shape[-1]
    with open(path, encoding="ascii") as file:
        first = next((line for line in file if line.strip()), "")
    return first.count(",") + 1 if first else 0


def partitions(inputs: list[list[str]], size: int) -> list[tuple[int, int, list[tuple]]]:
    """Splits sample sets that hold the same number of samples into
    partitions of at most `size` samples, cut also at every file boundary of
    every set. Returns (first sample, end sample, pieces) for each partition,
    with one piece (path, start, stop) per set: columns [start, stop) of that
    file. Pieces are plain tuples, which workers unpickle without this
    module."""
    bounds = []
    for files in inputs:
        ends = np.cumsum([file_columns(path) for path in files])
        bounds.append((files, np.concatenate([[0], ends])))
    totals = {int(ends[-1]) for _, ends in bounds}
    if len(totals) != 1:
        raise SystemExit(f"the inputs hold different numbers of samples: {sorted(totals)}")
    (total,) = totals
    cuts = set(range(0, total, size)) | {total}
    for _, ends in bounds:
        cuts.update(int(e) for e in ends)
    cuts = sorted(cuts)
    result = []
    for first, end in zip(cuts[:-1], cuts[1:]):
        pieces = []
        for files, ends in bounds:
            index = int(np.searchsorted(ends, first, side="right")) - 1
            offset = int(ends[index])
            pieces.append((files[index], first - offset, end - offset))
        result.append((first, end, pieces))
    return result


def read(piece: tuple) -> np.ndarray:
    """The columns of a piece (path, start, stop) as a C-ordered float64
    array (rows x columns); runs on a worker."""
    path, start, stop = piece
    if path.endswith(".npy"):
        values = np.load(path, mmap_mode="r")
        if values.ndim == 1:
            values = values.reshape(1, -1)
    else:
        values = np.asarray(quenzel.Matrix.matrix_with_csv(path))
    return np.ascontiguousarray(values[:, start:stop], dtype=np.float64)


def run(args, task, inputs: list[list[str]], result_rows: int, *shared) -> None:
    """Runs task(pieces, *shared) on every partition of the inputs, on the
    cluster that args name, writing each partition's result_rows x n result
    into args.output as it arrives. The `shared` objects are sent to every
    worker once. Exits with status 1 when a partition has no result or
    the library refuses it."""
    plan = partitions(inputs, args.partition_size)
    total = plan[-1][1] if plan else 0
    output = np.lib.format.open_memmap(args.output, mode="w+", dtype=np.float64,
                                       shape=(result_rows, total))
    with connect(args) as client:
        started = time.perf_counter()
        shared = client.scatter(list(shared), broadcast=True) if shared else []
        futures = {client.submit(task, pieces, *shared, pure=False): (first, end)
                   for first, end, pieces in plan}
        for future in as_completed(futures):
            first, end = futures[future]
            try:
                result = future.result()
            except quenzel.QuenzelError as error:
                raise SystemExit(f"samples {first} to {end - 1}: {type(error).__name__}: {error}")
            if result is None:
                raise SystemExit(f"no result for samples {first} to {end - 1}")
            output[:, first:end] = result
            future.release()
        output.flush()
        workers = len(client.scheduler_info()["workers"])
        print(f"{total} samples in {len(plan)} partitions on {workers} workers: "
              f"{time.perf_counter() - started:.2f} s", file=sys.stderr)
