"""The module's functions over sample sets, on dask arrays.

Each function takes dask arrays (numpy arrays and anything numpy converts are
taken as one chunk) in the layouts of the numpy functions: the components
(X, Y, Z; L*, a*, b*; the K sensor channels) along ``axis`` (0, the
library's layout, or -1, colour-science's ``(..., 3)``), samples along every
other axis, broadcasting as numpy broadcasts. It returns a lazy dask array
chunked as the inputs' samples are: every chunk is computed by one call of
the numpy function on the worker that holds it. Every sample is computed on
its own, so the result equals one call over the whole set, bit for bit,
however the samples are chunked and wherever the chunks run. A chunk that
spans the components is made so first (the components of one sample always
go to one call).

``threads=`` is handed to each chunk's call (the library's pool inside a
worker: leave it at 1 where the cluster already runs one task per core).
Chunks of 10^5 to 10^6 samples, a few per worker, suit it (each chunk is a
task the scheduler pays for); a chunk's sets are best held by one worker
(one array or file for reference, test and lux), or the scheduler moves
them between workers first. On one machine, where a graph is these
functions over arrays in memory, threads suit it: dask's threaded scheduler
(the default without a Client) or ``LocalCluster(processes=False)`` with one
thread per worker. The library releases the GIL, and threads share the
inputs and results, which worker processes send through serialisation (80
MB of delta E plus results for 10^7 samples, as long as computing them on
four workers). Where much else runs in Python between the calls (reading
files, checks, writing in the client's thread, as the examples do), the
threads wait for the GIL, and worker processes are faster; they are also
what several machines need.

>>> import dask.array as da, numpy as np, quenzel.dask
>>> xyz = da.from_array(np.array([[95.05, 100.0, 108.9], [60.0, 50.0, 40.0]]), chunks=(1, 3))
>>> quenzel.dask.xyz_to_lab(xyz, axis=-1).compute().round(4)
array([[100.    ,   0.    ,   0.    ],
       [ 76.0693,  32.0632,  15.5079]])

Shapes that do not fit raise ValueError when the function is called, before
anything is computed; so do chunks of unknown size (call
``compute_chunk_sizes()`` first).
"""

from __future__ import annotations

import functools
from collections.abc import Callable, Sequence
from typing import Any

import dask.array as da
import numpy as np
import numpy.typing as npt
from dask.utils import funcname

from . import _functions as _f
from . import _layout
from . import _quenzel as _q
from ._errors import ValueRangeException

__all__ = [
    "apply_adaptation",
    "read_columns",
    "delta_e_2000",
    "delta_e_plus",
    "delta_e_plus_lab",
    "estimate_xyz_from_responses",
    "lab_to_xyz",
    "resp_to_xyz",
    "util_xyz_to_lab",
    "xyy_to_xyz",
    "xyz_to_cct_duv",
    "xyz_to_lab",
    "xyz_to_xyy",
]

# blockwise's index of the components in the inputs and in the result; the
# sample axes are "s0", "s1", ...
_IN, _OUT = "c", "r"


def _dask(value: Any, name: str) -> da.Array:
    if isinstance(value, da.Array):
        array = value if value.dtype == np.float64 else value.astype(np.float64)
    else:
        array = da.from_array(_layout.as_float_array(value, name), chunks=-1)
    if any(np.isnan(size) for chunks in array.chunks for size in chunks):
        raise ValueError(f"{name} has chunks of unknown size {array.chunks}: call "
                         "compute_chunk_sizes() on it first")
    return array


class _Set:
    """One sample-set argument, its components moved to the first axis."""

    def __init__(self, value: Any, name: str, components: int | Sequence[int] | None,
                 axis: int) -> None:
        axis = _layout.check_axis(axis)
        array = _dask(value, name)
        mismatch = _layout.layout_mismatch(array.shape, name, components, axis)
        if mismatch:
            raise ValueError(mismatch)
        self.name = name
        self.components = array.shape[axis]
        # Every layer is a task per chunk: none where nothing moves.
        self.array = array if axis % array.ndim == 0 else da.moveaxis(array, axis, 0)
        self.sample_shape: tuple[int, ...] = self.array.shape[1:]


def _map(function: Callable[..., Any], sets: list[_Set], per_sample: list[tuple[str, Any]],
         axis: int, result_components: int | None, *extra: Any) -> da.Array:
    """function(*set blocks, *per-sample blocks, *extra) over matching chunks
    of the sets (components first) and the per-sample arrays; the result has
    result_components components at ``axis`` (None: one value per sample)."""
    values = [(name, _dask(value, name)) for name, value in per_sample]
    shapes = [s.sample_shape for s in sets] + [v.shape for _, v in values]
    try:
        shape = tuple(np.broadcast_shapes(*shapes))
    except ValueError:
        described = ", ".join([f"{s.name} (samples {s.sample_shape})" for s in sets] +
                              [f"{n} {v.shape}" for n, v in values])
        raise ValueError(f"the samples do not broadcast together: {described}") from None
    samples = tuple(f"s{i}" for i in range(len(shape)))
    arguments: list[Any] = []
    for s in sets:
        # Sample axes broadcast from the right, behind the components; a set
        # that needs neither that nor a rechunk is taken as it is.
        whole = s.array
        if s.sample_shape != shape:
            missing = len(shape) - len(s.sample_shape)
            aligned = whole.reshape(s.components, *(1,) * missing, *s.sample_shape)
            whole = da.broadcast_to(aligned, (s.components, *shape))
        if whole.numblocks[0] > 1:
            whole = whole.rechunk({0: -1})
        arguments += [whole, (_IN, *samples)]
    for _, value in values:
        arguments += [value if value.shape == shape else da.broadcast_to(value, shape), samples]
    for value in extra:
        arguments += [value, None]
    # The components are one chunk: each set's block comes as a list of that
    # one block, handed on as it is. (concatenate=True would copy every
    # block of the inputs into a new array first.)
    call = functools.partial(_blocks, function, len(sets))
    # The tasks keep the name of the function they compute.
    token = funcname(function)
    if result_components is None:
        return da.blockwise(call, samples, *arguments, dtype=np.float64, concatenate=False,
                            token=token)
    result = da.blockwise(call, (_OUT, *samples), *arguments, dtype=np.float64,
                          concatenate=False, new_axes={_OUT: result_components}, token=token)
    ndim = 1 + len(shape)
    target = axis % ndim if -ndim <= axis < ndim else ndim - 1
    return result if target == 0 else da.moveaxis(result, 0, target)


def _blocks(function: Callable[..., Any], sets: int, *blocks: Any) -> Any:
    # Each of the first `sets` blocks arrives as the list of its one block
    # along the components (see _map); the others as they are.
    return function(*(block[0] for block in blocks[:sets]), *blocks[sets:])


def _isolated(call: Callable[[np.ndarray], np.ndarray | None], block: np.ndarray,
              components: int) -> np.ndarray:
    """call(block) of a components x samples block; where it has no result
    (a singular system, a failed clipping), the halves are computed again,
    down to the samples that have none, which get NaN."""
    result = call(block)
    if result is not None:
        return result
    if block.shape[1] == 1:
        return np.full((components, 1), np.nan)
    half = block.shape[1] // 2
    return np.hstack([_isolated(call, block[:, :half], components),
                      _isolated(call, block[:, half:], components)])


def _flat(function: Callable[[np.ndarray], np.ndarray | None], components: int,
          block: np.ndarray) -> np.ndarray:
    # A block of any sample shape, as the components x samples set that the
    # failures are isolated in.
    rows = np.ascontiguousarray(block).reshape(block.shape[0], -1)
    return _isolated(function, rows, components).reshape(components, *block.shape[1:])


def _counted(threads: int | None) -> int:
    # Checked once, where the function is called, not in every chunk.
    return _f._thread_count(threads)


def delta_e_plus(reference: Any, test: Any, lux: Any, *, axis: int = _layout.DEFAULT_AXIS,
                 threads: int | None = _f.DEFAULT_THREADS) -> da.Array:
    """quenzel.delta_e_plus over dask arrays: one value per sample, of the
    broadcast sample shape."""
    count = _counted(threads)
    return _map(functools.partial(_f.delta_e_plus, axis=0, threads=count),
                [_Set(reference, "reference", 3, axis), _Set(test, "test", 3, axis)],
                [("lux", lux)], axis, None)


def delta_e_plus_lab(reference_lab: Any, test_lab: Any, lux: Any, *, axis: int = _layout.DEFAULT_AXIS,
                     threads: int | None = _f.DEFAULT_THREADS) -> da.Array:
    """quenzel.delta_e_plus_lab over dask arrays: one value per sample."""
    count = _counted(threads)
    return _map(functools.partial(_f.delta_e_plus_lab, axis=0, threads=count),
                [_Set(reference_lab, "reference_lab", 3, axis),
                 _Set(test_lab, "test_lab", 3, axis)], [("lux", lux)], axis, None)


def delta_e_2000(reference_lab: Any, test_lab: Any, *, axis: int = _layout.DEFAULT_AXIS,
                 threads: int | None = _f.DEFAULT_THREADS) -> da.Array:
    """quenzel.delta_e_2000 over dask arrays: one value per sample."""
    count = _counted(threads)
    return _map(functools.partial(_f.delta_e_2000, axis=0, threads=count),
                [_Set(reference_lab, "reference_lab", 3, axis),
                 _Set(test_lab, "test_lab", 3, axis)], [], axis, None)


def _conversion(function: Callable[..., np.ndarray], value: Any, name: str, axis: int,
                threads: int | None, components: int = 3, **keywords: Any) -> da.Array:
    count = _counted(threads)
    set_ = _Set(value, name, 3, axis)
    return _map(functools.partial(function, axis=0, threads=count, **keywords), [set_], [], axis,
                components)


def xyz_to_lab(xyz: Any, normalize: bool = False,
               white_point: npt.ArrayLike = _q.D65_WHITE_POINT, *, axis: int = _layout.DEFAULT_AXIS,
               threads: int | None = _f.DEFAULT_THREADS) -> da.Array:
    """quenzel.xyz_to_lab over dask arrays, with the same defaults."""
    return _conversion(_f.xyz_to_lab, xyz, "xyz", axis, threads, normalize=normalize,
                       white_point=np.array(white_point, dtype=np.float64))


def lab_to_xyz(lab: Any, white_point: npt.ArrayLike = _q.D65_WHITE_POINT, *, axis: int = _layout.DEFAULT_AXIS,
               threads: int | None = _f.DEFAULT_THREADS) -> da.Array:
    """quenzel.lab_to_xyz over dask arrays."""
    return _conversion(_f.lab_to_xyz, lab, "lab", axis, threads,
                       white_point=np.array(white_point, dtype=np.float64))


def util_xyz_to_lab(xyz: Any, *, axis: int = _layout.DEFAULT_AXIS,
                    threads: int | None = _f.DEFAULT_THREADS) -> da.Array:
    """quenzel.util_xyz_to_lab over dask arrays."""
    return _conversion(_f.util_xyz_to_lab, xyz, "xyz", axis, threads)


def xyz_to_xyy(xyz: Any, *, axis: int = _layout.DEFAULT_AXIS,
               threads: int | None = _f.DEFAULT_THREADS) -> da.Array:
    """quenzel.xyz_to_xyy over dask arrays."""
    return _conversion(_f.xyz_to_xyy, xyz, "xyz", axis, threads)


def xyy_to_xyz(xyy: Any, *, axis: int = _layout.DEFAULT_AXIS,
               threads: int | None = _f.DEFAULT_THREADS) -> da.Array:
    """quenzel.xyy_to_xyz over dask arrays."""
    return _conversion(_f.xyy_to_xyz, xyy, "xyy", axis, threads)


def xyz_to_cct_duv(xyz: Any, *, axis: int = _layout.DEFAULT_AXIS,
                   threads: int | None = _f.DEFAULT_THREADS) -> da.Array:
    """quenzel.xyz_to_cct_duv over dask arrays: CCT and Duv as the 2
    components at ``axis``."""
    return _conversion(_f.xyz_to_cct_duv, xyz, "xyz", axis, threads, components=2)


def _estimate_block(cmfs: _q.Spectra, training_db: _q.Spectra, dut_responsivity: _q.Spectra,
                    threads: int, counts: np.ndarray) -> np.ndarray:
    return _flat(lambda rows: _f.resp_to_xyz(cmfs, training_db, dut_responsivity, rows,
                                             threads=threads), 3, counts)


def resp_to_xyz(cmfs: _q.Spectra, training_db: _q.Spectra, dut_responsivity: _q.Spectra,
                dut_counts: Any, *, axis: int = _layout.DEFAULT_AXIS,
                threads: int | None = _f.DEFAULT_THREADS) -> da.Array:
    """quenzel.resp_to_xyz over dask arrays of counts (K components at
    ``axis``): the XYZ in the same layout. The three Spectra travel with the
    graph. A sample whose system is singular gets NaN (the numpy function
    returns None for the whole set); every other sample is its one-call
    estimate."""
    count = _counted(threads)
    channels = dut_responsivity.num_populated_spectra
    counts = _Set(dut_counts, "dut_counts", channels, axis)
    return _map(functools.partial(_estimate_block, cmfs, training_db, dut_responsivity, count),
                [counts], [], axis, 3)


def _responses_block(training_counts: np.ndarray, training_xyzs: np.ndarray, threads: int,
                     counts: np.ndarray) -> np.ndarray:
    return _flat(lambda rows: _f.estimate_xyz_from_responses(
        rows, training_counts, training_xyzs, threads=threads), training_xyzs.shape[0], counts)


def estimate_xyz_from_responses(test_counts: Any, training_counts: npt.ArrayLike,
                                training_xyzs: npt.ArrayLike, *, axis: int = _layout.DEFAULT_AXIS,
                                threads: int | None = _f.DEFAULT_THREADS) -> da.Array:
    """quenzel.estimate_xyz_from_responses over dask arrays of test counts;
    the K x T and R x T tables travel with the graph. A singular sample gets
    NaN, as in resp_to_xyz."""
    count = _counted(threads)
    table = np.array(training_counts, dtype=np.float64)
    xyzs = np.array(training_xyzs, dtype=np.float64)
    if table.ndim != 2 or xyzs.ndim != 2:
        raise ValueError(f"training_counts {table.shape} and training_xyzs {xyzs.shape} must be "
                         "tables of one column per training spectrum")
    counts = _Set(test_counts, "test_counts", table.shape[0], axis)
    return _map(functools.partial(_responses_block, table, xyzs, count), [counts], [], axis,
                xyzs.shape[0])


@functools.lru_cache(maxsize=8)
def _adaptation_tables(strength: float, use_ksf_offset: bool) -> tuple[Any, Any, float, float]:
    # What configure_adaptation(strength, use_ksf_offset) builds, once per
    # worker process and configuration.
    offset = _q.generate_ksf_offset(strength) if use_ksf_offset else (0.0, 0.0)
    return (_q.generate_adapted_polygon(strength), _q.generate_adapted_lut(strength), *offset)


def _adaptation_block(strength: float, use_ksf_offset: bool, threads: int,
                      xyz: np.ndarray) -> np.ndarray:
    polygon, lut, offset_a, offset_b = _adaptation_tables(strength, use_ksf_offset)
    result = _flat(lambda rows: _q.compute_tandril_adapted_xyz(rows, polygon, lut, offset_a,
                                                               offset_b, threads=threads), 3, xyz)
    # The samples that could not be clipped are NaN; the library's lines
    # about them would only pile up in the worker's thread.
    _q._take_diagnostics()
    return result


def apply_adaptation(xyz: Any, *, axis: int = _layout.DEFAULT_AXIS, strength: float | None = None,
                     use_ksf_offset: bool | None = None,
                     threads: int | None = _f.DEFAULT_THREADS) -> da.Array:
    """quenzel.apply_adaptation over dask arrays, at this process's
    configuration when it is called (or at ``strength`` and
    ``use_ksf_offset`` given here): the configuration travels with the graph,
    and each worker computes its chunks with that configuration's tables,
    without touching its own process-wide state. A sample that cannot be
    clipped (an ambient without light) gets NaN. Raises
    AdaptationNotConfiguredError when neither a configuration nor a strength
    is there, ValueRangeException for a strength outside [0, 1)."""
    if strength is None:
        if _f._configuration is None:
            raise _f.AdaptationNotConfiguredError(
                "apply_adaptation needs a configuration: call "
                "quenzel.configure_adaptation(strength) first, or pass strength=")
        strength, configured_offset = _f._configuration
        use_ksf_offset = configured_offset if use_ksf_offset is None else use_ksf_offset
    elif not 0.0 <= strength < 1.0:
        raise ValueRangeException(
            f"Tandril strength should be on the interval [0, 1); instead saw {strength:f}.")
    count = _counted(threads)
    set_ = _Set(xyz, "xyz", 3, axis)
    return _map(functools.partial(_adaptation_block, float(strength), bool(use_ksf_offset),
                                  count), [set_], [], axis, 3)


def read_columns(path: str, start: int, stop: int) -> np.ndarray:
    """Columns [start, stop) of a sample-set file as a C-ordered float64
    array (rows x columns): a .npy file (rows x n, or n values for one row)
    through memory mapping, so only those columns are read; a CSV file
    (samples as columns) whole, by quenzel's reader. For dask arrays whose
    workers read their own chunks, as
    ``da.from_delayed(dask.delayed(read_columns)(path, a, b), (rows, b - a), float)``:
    a function of this package, it needs nothing but quenzel on the workers.
    Raises what numpy's loader or Matrix.matrix_with_csv raise."""
    if str(path).lower().endswith(".npy"):
        values = np.load(path, mmap_mode="r")
        if values.ndim == 1:
            values = values.reshape(1, -1)
    else:
        values = np.asarray(_q.Matrix.matrix_with_csv(str(path)))
    return np.ascontiguousarray(values[:, start:stop], dtype=np.float64)
