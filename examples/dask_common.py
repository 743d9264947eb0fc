"""Shared parts of the Dask examples: the command line, the cluster, the
input files as dask arrays and the result file. The computing is
quenzel.dask's; these scripts only read and write.

A sample set is one or more files whose columns, one after another, are the
samples: .npy files (rows x n, or n values for a one-row set), read by the
workers through memory mapping, one partition of columns at a time; or CSV
files (samples as columns), each read whole by quenzel's reader. Partitions
never span two files. The files must be readable at the same path on every
worker (a shared file system on a real cluster).

Bad input (a missing file, a bad partition size, inputs that do not match)
gives one line on standard error and exit status 2 before any cluster
starts; a partition that fails gives one line and exit status 1, and so do
samples without a result (NaN where the inputs held numbers: a singular
estimate, an ambient that cannot be clipped), after the result is written
with NaN for them. The result is written to a temporary file beside the
output, given its disk blocks before any partition runs, and renamed into
place only when complete, so the output path never holds a partial or
zero-filled result, also after Ctrl-C; a full disk or a file size limit
gives one line and exit status 1 and leaves no temporary file behind.
"""

from __future__ import annotations

import argparse
import contextlib
import logging
import os
import signal
import sys
import tempfile
import time
from typing import NamedTuple

import dask
import dask.array as da
import numpy as np
from dask.distributed import Client, LocalCluster, as_completed, futures_of

from quenzel.dask import read_columns

OUTPUT_FORMATS = (".npy", ".csv")


def fail(message: str, status: int = 2):
    """Ends the script with one line on standard error."""
    print(f"{os.path.basename(sys.argv[0])}: {message}", file=sys.stderr)
    raise SystemExit(status)


class Parser(argparse.ArgumentParser):
    """An argument parser whose errors are one line and exit status 2."""

    def error(self, message):
        fail(message)


def positive(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value <= 0:
        raise argparse.ArgumentTypeError(f"expected a positive whole number, got {text!r}")
    return value


def output_path(text: str) -> str:
    if not text.lower().endswith(OUTPUT_FORMATS):
        raise argparse.ArgumentTypeError(f"{text!r} must end in .npy or .csv (the format written)")
    directory = os.path.dirname(os.path.abspath(text))
    if not os.path.isdir(directory):
        raise argparse.ArgumentTypeError(f"{text!r}: no directory {directory!r}")
    if os.path.isdir(text):
        raise argparse.ArgumentTypeError(f"{text!r} is a directory")
    return text


def add_arguments(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("-o", "--output", required=True, type=output_path,
                        help="result file: .npy (float64, samples as columns) or .csv (one "
                             "sample per line)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="Dask scheduler to run on (for example tcp://host:8786); "
                             "without it a LocalCluster of worker processes runs here")
    parser.add_argument("--workers", type=positive, default=os.cpu_count(),
                        help="worker processes of the LocalCluster (default: all cores)")
    parser.add_argument("--partition-size", type=positive, default=250_000, metavar="SAMPLES",
                        help="samples per task (default: 250000)")


class InputSet(NamedTuple):
    """The files of one input, named by its option, and the rows each file
    must have (None for any, as long as all files agree)."""
    option: str
    files: list[str]
    rows: int | None = None


@contextlib.contextmanager
def connect(args):
    """A client of the scheduler given, or of a new LocalCluster with one
    single-threaded worker process per requested worker, closed on exit."""
    if args.scheduler:
        with Client(args.scheduler) as client:
            yield client
    else:
        # The workers' warnings (a failed task's traceback among them) would
        # bury the one line that says what failed; the dashboard takes a free
        # port, since on a taken 8787 Dask warns on standard error; and the
        # workers' scratch space is this run's own, since in the shared
        # dask-worker-space the lock files of other runs make Dask log on
        # standard error before the logs are silenced.
        with tempfile.TemporaryDirectory(prefix="quenzel-dask-") as scratch, \
                LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                             dashboard_address=":0", silence_logs=logging.ERROR,
                             local_directory=scratch) as cluster, \
                Client(cluster) as client:
            yield client


def file_shape(option: str, path: str) -> tuple[int, int]:
    """(rows, samples) of one input file; ends the script naming the option
    and the file when it cannot be read as a sample set."""
    where = f"{option} {path}"
    if not os.path.exists(path):
        fail(f"{where}: no such file")
    if os.path.isdir(path):
        fail(f"{where}: is a directory")
    if path.lower().endswith(".npy"):
        try:
            values = np.load(path, mmap_mode="r")
        except (OSError, ValueError) as error:
            fail(f"{where}: not a readable .npy file ({error})")
        if values.ndim not in (1, 2) or values.dtype.kind not in "iuf":
            fail(f"{where}: holds {values.ndim}-D {values.dtype} values, "
                 "expected real numbers, rows x samples or one row of samples")
        return (1, values.shape[0]) if values.ndim == 1 else values.shape
    if not path.lower().endswith(".csv"):
        fail(f"{where}: expected a .npy or .csv file")
    try:
        with open(path, encoding="ascii") as file:
            lines = [line for line in file if line.strip()]
    except (OSError, UnicodeDecodeError) as error:
        fail(f"{where}: {error.strerror if isinstance(error, OSError) else error}")
    return len(lines), (lines[0].count(",") + 1 if lines else 0)


def sample_counts(inputs: list[InputSet]) -> tuple[list[np.ndarray], list[int]]:
    """Per input, the sample boundaries of its files (0, end of the first
    file, ...), and its rows; ends the script when the files' rows or the
    inputs' sample counts do not match, naming them."""
    bounds = []
    row_counts = []
    for option, files, rows in inputs:
        shapes = [file_shape(option, path) for path in files]
        expected = rows if rows is not None else shapes[0][0]
        for path, (found, _) in zip(files, shapes):
            if found != expected:
                fail(f"{option} {path}: {found} rows, expected {expected}" +
                     ("" if rows is not None else f" as in {files[0]}"))
        bounds.append(np.concatenate([[0], np.cumsum([n for _, n in shapes])]).astype(int))
        row_counts.append(expected)
    totals = {option: int(ends[-1]) for (option, _, _), ends in zip(inputs, bounds)}
    if len(set(totals.values())) != 1:
        fail("the inputs hold different numbers of samples: " +
             ", ".join(f"{option} {total}" for option, total in totals.items()))
    if not next(iter(totals.values())):
        fail("the inputs hold no samples")
    return bounds, row_counts


def partitions(inputs: list[InputSet], size: int
               ) -> tuple[list[tuple[int, int, list[tuple]]], list[int]]:
    """Splits sample sets that hold the same number of samples into
    partitions of at most `size` samples, cut also at every file boundary of
    every set. Returns (first sample, end sample, pieces) for each partition,
    with one piece (path, start, stop) per set: columns [start, stop) of that
    file; and each set's rows. Pieces are plain tuples, which workers
    unpickle without this module."""
    bounds, rows = sample_counts(inputs)
    total = int(bounds[0][-1])
    cuts = set(range(0, total, size)) | {total}
    for ends in bounds:
        cuts.update(int(e) for e in ends)
    cuts = sorted(cuts)
    result = []
    for first, end in zip(cuts[:-1], cuts[1:]):
        pieces = []
        for (_, files, _), ends in zip(inputs, bounds):
            index = int(np.searchsorted(ends, first, side="right")) - 1
            offset = int(ends[index])
            pieces.append((files[index], first - offset, end - offset))
        result.append((first, end, pieces))
    return result, rows


def load(inputs: list[InputSet], size: int) -> list[da.Array]:
    """The inputs as lazy dask arrays (rows x samples), one chunk per
    partition, each read by the worker that computes it."""
    plan, rows = partitions(inputs, size)
    return [da.concatenate([da.from_delayed(dask.delayed(read_columns, pure=True)(*pieces[k]),
                                            shape=(rows[k], end - first), dtype=np.float64)
                            for first, end, pieces in plan], axis=1)
            for k in range(len(inputs))]


def _temporary_beside(path: str, suffix: str) -> str:
    """A new empty file in path's directory, with the mode a new file there
    would get."""
    fd, temporary = tempfile.mkstemp(prefix=f".{os.path.basename(path)}.", suffix=suffix,
                                     dir=os.path.dirname(os.path.abspath(path)))
    os.close(fd)
    mask = os.umask(0)
    os.umask(mask)
    os.chmod(temporary, 0o666 & ~mask)
    return temporary


@contextlib.contextmanager
def _interruptions_deferred():
    """Holds Ctrl-C and SIGTERM back until the block has ended, then acts on
    the first that came as its handler would: a temporary file is then never
    made without being recorded for removal, nor half removed."""
    pending: list[int] = []
    held = (signal.SIGINT, signal.SIGTERM)
    previous = {signum: signal.signal(signum, lambda signum, frame: pending.append(signum))
                for signum in held}
    try:
        yield
    finally:
        for signum, handler in previous.items():
            signal.signal(signum, handler)
        if pending:
            handler = previous[pending[0]]
            if callable(handler):
                handler(pending[0], None)
            elif handler == signal.SIG_DFL:
                os.kill(os.getpid(), pending[0])


def _preallocate(temporary: str) -> None:
    """Gives the memory-mapped file its blocks now: a file the map extends
    sparsely would fail on a full disk only when a page is first written,
    and the process would die of SIGBUS with the file left behind."""
    fd = os.open(temporary, os.O_RDWR)
    try:
        os.posix_fallocate(fd, 0, os.fstat(fd).st_size)
    finally:
        os.close(fd)


def _write_failed(path: str, error: OSError) -> None:
    """One line for a result that cannot be written (a full disk, a file
    size limit) and exit status 1; the temporary files are removed on the
    way out."""
    fail(f"{path}: cannot write the result: {error.strerror or error}", 1)


@contextlib.contextmanager
def result_file(path: str, shape: tuple[int, ...]):
    """A zero-filled float64 array of `shape`, memory-mapped from a
    temporary .npy file beside `path`. When the block ends normally the
    result goes to `path` in the format its name asks for (.npy renamed into
    place, .csv written through a second temporary file and renamed); when
    it ends by any exception, Ctrl-C included, the temporary files are
    removed and `path` is left as it was."""
    temporaries: list[str] = []
    try:
        with _interruptions_deferred():
            temporaries.append(_temporary_beside(path, ".partial.npy"))
        try:
            values = np.lib.format.open_memmap(temporaries[0], mode="w+", dtype=np.float64,
                                               shape=shape)
            _preallocate(temporaries[0])
        except OSError as error:
            _write_failed(path, error)
        yield values
        try:
            values.flush()
            if path.lower().endswith(".csv"):
                with _interruptions_deferred():
                    temporaries.append(_temporary_beside(path, ".partial.csv"))
                with open(temporaries[1], "w", encoding="ascii") as file:
                    # One sample per line, as spreadsheets and the quenzel
                    # command read them; %.17g reads back to the same double.
                    # A million samples at a time, so the text never sits in
                    # memory whole.
                    samples = np.atleast_2d(values)
                    for first in range(0, samples.shape[1], 1_000_000):
                        np.savetxt(file, samples[:, first:first + 1_000_000].T, delimiter=",",
                                   fmt="%.17g")
                    file.flush()
                    os.fsync(file.fileno())
            else:
                del values
            with _interruptions_deferred():
                os.replace(temporaries[-1], path)
                temporaries.pop()
        except OSError as error:
            _write_failed(path, error)
    finally:
        with _interruptions_deferred():
            for temporary in temporaries:
                with contextlib.suppress(FileNotFoundError):
                    os.remove(temporary)


def wrote(path: str, shape: tuple[int, ...]) -> None:
    """Says on standard output what went into `path`."""
    if path.lower().endswith(".csv") and len(shape) == 2:
        print(f"wrote {path}: {shape[1]} samples of {shape[0]} float64 values, one per line")
    else:
        print(f"wrote {path}: {' x '.join(map(str, shape))} float64 values"
              f"{', samples as columns' if len(shape) == 2 else ''}")


def _terminated(signum, frame):
    raise SystemExit(128 + signum)


def run(args, compute, inputs: list[InputSet], result_rows: int) -> None:
    """Writes compute(*inputs as dask arrays) — a lazy result_rows x N dask
    array, from quenzel.dask — into args.output, computed on the cluster that
    args name, each partition as it arrives. Exits with status 2 when the
    inputs do not match (before any cluster starts), 1 when a partition
    fails or samples have no result (after writing), 130 on Ctrl-C; only a
    complete result ever reaches args.output."""
    arrays = load(inputs, args.partition_size)
    total = arrays[0].shape[1]
    result = compute(*arrays).reshape(result_rows, total)
    ends = np.cumsum(result.chunks[1])
    # The samples whose result is NaN though every input value was a number.
    without_result = da.isnan(result).any(axis=0)
    for values in arrays:
        without_result &= ~da.isnan(values).any(axis=0)
    signal.signal(signal.SIGTERM, _terminated)
    without = []
    # A file size limit makes the write fail (EFBIG) instead of ending the
    # script, so that its temporary file is removed.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    try:
        with connect(args) as client, result_file(args.output, (result_rows, total)) as output:
            started = time.perf_counter()
            # One graph for all partitions, the reads shared by the values
            # and their check; each partition's future is written and
            # released as it arrives.
            persisted = client.persist([result, without_result])
            futures = {}
            for future in futures_of(persisted[0]):
                k = future.key[-1]  # (name, row chunk, sample chunk)
                futures[future] = (int(ends[k] - result.chunks[1][k]), int(ends[k]), False)
            for future in futures_of(persisted[1]):
                k = future.key[-1]
                futures[future] = (int(ends[k] - result.chunks[1][k]), int(ends[k]), True)
            del persisted
            for future in as_completed(futures):
                first, end, failures = futures[future]
                try:
                    part = future.result()
                except Exception as error:  # the worker's exception, whatever it is
                    # The other partitions are dropped; the cluster's reports
                    # of their shutdown would bury the one line that counts.
                    logging.getLogger("distributed").setLevel(logging.CRITICAL + 1)
                    client.cancel(list(futures))
                    fail(f"samples {first} to {end - 1}: {type(error).__name__}: {error}", 1)
                if failures:
                    without.extend(first + int(i) for i in np.flatnonzero(part))
                else:
                    output[:, first:end] = part
                future.release()
            workers = len(client.scheduler_info()["workers"])
            print(f"{total} samples in {len(result.chunks[1])} partitions on {workers} workers: "
                  f"{time.perf_counter() - started:.2f} s", file=sys.stderr)
    except KeyboardInterrupt:
        fail(f"interrupted; nothing written to {args.output}", 130)
    wrote(args.output, (result_rows, total))
    if without:
        without.sort()
        listed = ", ".join(map(str, without[:10])) + (", ..." if len(without) > 10 else "")
        fail(f"{len(without)} samples without a result (NaN in {args.output}): {listed}", 1)
