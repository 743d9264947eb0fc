"""The module's functions over sample sets: both layouts, strict shapes and
broadcasting (see quenzel._layout) in front of the compiled functions."""

from __future__ import annotations

import math
import numbers
import os
import sys
import warnings
from typing import Any, Callable, TypeVar

import numpy as np
import numpy.typing as npt

from . import _quenzel as _q
from ._errors import QuenzelError, QuenzelWarning
from ._layout import (DEFAULT_AXIS, Array, SampleSet, as_float_array, note, per_sample,
                      result_samples, result_set, sample_shape)

__all__ = [
    "AdaptationNotConfiguredError",
    "apply_adapting_lut",
    "apply_adaptation",
    "blackbody_clipping",
    "compute_display_white",
    "compute_tandril_adapted_xyz",
    "compute_weights",
    "configure_adaptation",
    "delta_e_2000",
    "delta_e_plus",
    "delta_e_plus_lab",
    "estimate_xyz_from_responses",
    "lab_to_xyz",
    "polygon_clipping",
    "resp_to_xyz",
    "spectra_to_xyz",
    "util_xyz_to_lab",
    "xyy_to_xyz",
    "xyz_to_cct_duv",
    "xyz_to_lab",
    "xyz_to_xyy",
]

_T = TypeVar("_T")
_Like = Any  # anything numpy converts to float64, or a quenzel.Matrix


class AdaptationNotConfiguredError(QuenzelError, RuntimeError):
    """apply_adaptation was called before any configure_adaptation."""


def _reported(sets: list[SampleSet], call: Callable[[], _T]) -> _T:
    # The library's own reports keep their class, name and reason; the
    # arguments' numpy shapes go on them as notes.
    try:
        return call()
    except QuenzelError as error:
        note(error, sets)
        raise


_PACKAGE = os.path.dirname(__file__)


def _outside_level() -> int:
    # The stacklevel of the first frame outside this package: the caller's.
    level, frame = 1, sys._getframe(1)
    while frame is not None and os.path.dirname(frame.f_code.co_filename) == _PACKAGE:
        level, frame = level + 1, frame.f_back
    return level


def _warned(call: Callable[[], _T]) -> _T:
    # The library's diagnostic lines of this call, as warnings at the caller.
    _q._take_diagnostics()
    result = call()
    for line in _q._take_diagnostics():
        warnings.warn(line, QuenzelWarning, stacklevel=_outside_level())
    return result


#: The documented default of ``threads=``: the caller's thread alone, as in
#: the library; ``threads=None`` takes every processor the process may run
#: on (quenzel.allowed_thread_count()).
DEFAULT_THREADS = 1
_MAX_THREADS = 4096


def _thread_count(threads: int | None) -> int:
    """The thread count of ``threads=``: an int from 1 to 4096, or None for
    every processor the process may run on."""
    if threads is None:
        return int(_q.allowed_thread_count())
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral):
        raise TypeError(f"threads={threads!r}: expected a whole number of threads, or None for "
                        "every processor the process may run on")
    if not 1 <= threads <= _MAX_THREADS:
        raise ValueError(f"threads={threads}: expected 1 to {_MAX_THREADS}, or None for every "
                         "processor the process may run on")
    return int(threads)


def _convert(function: Callable[..., Array], value: _Like, name: str, axis: int,
             *extra: Any, threads: int | None = DEFAULT_THREADS) -> Array:
    xyz = SampleSet(value, name, 3, axis)
    shape = xyz.sample_shape
    count = _thread_count(threads)
    return result_set(function(xyz.rows(shape), *extra, threads=count), shape, axis)


def util_xyz_to_lab(xyz: _Like, *, axis: int = DEFAULT_AXIS,
        threads: int | None = DEFAULT_THREADS) -> Array:
    """CIELAB of an XYZ set against D65, every sample first scaled to Y = 100:
    L* = 100 and a*, b* describe chromaticity.

    ``xyz``: shape (3, N...) with ``axis=0``, (..., 3) with ``axis=-1``.
    Returns L*, a*, b* in the same layout and shape. Raises ValueError for
    another shape.

    >>> import quenzel
    >>> quenzel.util_xyz_to_lab([[190.1, 200.0, 217.8]], axis=-1).round(6)
    array([[100.,   0.,   0.]])
    """
    return _convert(_q.util_xyz_to_lab, xyz, "xyz", axis, threads=threads)


def xyz_to_lab(xyz: _Like, normalize: bool = False,
               white_point: npt.ArrayLike = _q.D65_WHITE_POINT, *, axis: int = DEFAULT_AXIS,
        threads: int | None = DEFAULT_THREADS) -> Array:
    """CIELAB of an XYZ set, X, Y, Z on the scale of ``white_point`` (three
    values, default D65 with Y = 100), as ``quenzel lab`` gives it: L* is the
    lightness, and lab_to_xyz gives the samples back. With ``normalize``
    (``quenzel lab --normalize``), every sample is scaled to Y = 100 first,
    so that only its chromaticity counts. Uses the rounded CIE_EPSILON and
    CIE_KAPPA.

    ``xyz``: shape (3, N...) with ``axis=0``, (..., 3) with ``axis=-1``.
    Returns L*, a*, b* in the same layout and shape. Raises ValueError for
    another shape or a white point that is not three values.

    >>> import numpy as np, quenzel
    >>> quenzel.xyz_to_lab(np.array([[95.05, 100.0, 108.9]]), axis=-1).round(6)
    array([[100.,   0.,   0.]])
    """
    return _convert(_q.xyz_to_lab, xyz, "xyz", axis, normalize, white_point, threads=threads)


def lab_to_xyz(lab: _Like, white_point: npt.ArrayLike = _q.D65_WHITE_POINT, *,
               axis: int = DEFAULT_AXIS, threads: int | None = DEFAULT_THREADS) -> Array:
    """XYZ, on the scale of ``white_point``, of a Lab set: shape (3, N...)
    with ``axis=0``, (..., 3) with ``axis=-1``; the result has the same
    layout and shape. Raises ValueError for another shape."""
    return _convert(_q.lab_to_xyz, lab, "lab", axis, white_point, threads=threads)


def xyz_to_xyy(xyz: _Like, *, axis: int = DEFAULT_AXIS,
        threads: int | None = DEFAULT_THREADS) -> Array:
    """xyY (chromaticity x, y and luminance Y) of an XYZ set: shape (3, N...)
    with ``axis=0``, (..., 3) with ``axis=-1``; the result has the same layout
    and shape. Raises ValueError for another shape."""
    return _convert(_q.xyz_to_xyy, xyz, "xyz", axis, threads=threads)


def xyy_to_xyz(xyy: _Like, *, axis: int = DEFAULT_AXIS,
        threads: int | None = DEFAULT_THREADS) -> Array:
    """XYZ of an xyY set: shape (3, N...) with ``axis=0``, (..., 3) with
    ``axis=-1``; the result has the same layout and shape. Raises ValueError
    for another shape."""
    return _convert(_q.xyy_to_xyz, xyy, "xyy", axis, threads=threads)


def blackbody_clipping(xyy: _Like, *, axis: int = DEFAULT_AXIS,
        threads: int | None = DEFAULT_THREADS) -> Array:
    """The xyY set with every sample below the blackbody locus (BB_X, BB_Y)
    moved onto it, Y kept: shape (3, N...) with ``axis=0``, (..., 3) with
    ``axis=-1``; the result has the same layout and shape. Raises ValueError
    for another shape."""
    return _convert(_q.blackbody_clipping, xyy, "xyy", axis, threads=threads)


def compute_display_white(xyz: _Like, *, axis: int = DEFAULT_AXIS,
        threads: int | None = DEFAULT_THREADS) -> Array:
    """The white of a display with sRGB primaries adapted to each colour's
    chromaticity, strongest channel at full drive (Y at most 1; D65 gives
    (0.9505, 1.0, 1.089)). ``xyz``: shape (3, N...) with ``axis=0``,
    (..., 3) with ``axis=-1``; the result has the same layout and shape.
    Raises ValueError for another shape."""
    return _convert(_q.compute_display_white, xyz, "xyz", axis, threads=threads)


def apply_adapting_lut(adapt_lut: _Like, lab: _Like, offset_a: float = 0.0,
                       offset_b: float = 0.0, *, axis: int = DEFAULT_AXIS,
        threads: int | None = DEFAULT_THREADS) -> Array:
    """The Lab set with a*, b* of each sample scaled by 1 - the 55 x 29 LUT
    interpolated at (a*, b*), then shifted by the offsets. ``lab``: shape
    (3, N...) with ``axis=0``, (..., 3) with ``axis=-1``; the result has the
    same layout and shape. Raises ValueError for another shape,
    MatrixDimensionException for a LUT of another shape than 55 x 29."""
    return _convert(lambda rows, threads: _q.apply_adapting_lut(adapt_lut, rows, offset_a,
                                                                offset_b, threads=threads),
                    lab, "lab", axis, threads=threads)


def polygon_clipping(polygon: _Like, lab: _Like, *, axis: int = DEFAULT_AXIS,
        threads: int | None = DEFAULT_THREADS) -> Array | None:
    """The Lab set in which every sample whose segment to the origin crosses
    one edge of the closed 2 x n polygon (row 0 a*, row 1 b*) is moved onto
    that crossing. ``lab``: shape (3, N...) with ``axis=0``, (..., 3) with
    ``axis=-1``; the result has the same layout and shape. Returns None when a
    sample crosses two or more edges, passes through a vertex or has a
    non-number a* or b*. Raises ValueError for another shape."""
    set_ = SampleSet(lab, "lab", 3, axis)
    count = _thread_count(threads)
    result = _q.polygon_clipping(polygon, set_.rows(set_.sample_shape), threads=count)
    return None if result is None else result_set(result, set_.sample_shape, axis)


def compute_tandril_adapted_xyz(xyz: _Like, polygon: _Like, adapt_lut: _Like,
                                offset_a: float = 0.0, offset_b: float = 0.0, *,
                                axis: int = DEFAULT_AXIS,
                                threads: int | None = DEFAULT_THREADS) -> Array | None:
    """The display white of each ambient XYZ sample for the given polygon
    (2 x n), LUT (55 x 29) and offsets, with the ambient's own Y: the
    stateless form of apply_adaptation. ``xyz``: shape (3, N...) with
    ``axis=0``, (..., 3) with ``axis=-1``; the result has the same layout and
    shape. Returns None, with a QuenzelWarning, when the polygon clipping
    fails for a sample. Raises ValueError for another shape,
    MatrixDimensionException for a LUT of another shape."""
    set_ = SampleSet(xyz, "xyz", 3, axis)
    count = _thread_count(threads)
    result = _warned(lambda: _q.compute_tandril_adapted_xyz(
        set_.rows(set_.sample_shape), polygon, adapt_lut, offset_a, offset_b, threads=count))
    return None if result is None else result_set(result, set_.sample_shape, axis)


_configured = False
#: (strength, use_ksf_offset) of the last configuration, which quenzel.dask
#: carries to its workers.
_configuration: tuple[float, bool] | None = None


def configure_adaptation(strength: float, use_ksf_offset: bool = False) -> None:
    """Sets the process-wide adaptation strength in [0, 1): builds the clip
    polygon, the adapting LUT and, with ``use_ksf_offset``, the (a*, b*)
    offset, replacing the previous configuration. Raises ValueRangeException
    (a ValueError) for a strength outside [0, 1) or NaN; the configuration is
    then unchanged."""
    global _configured, _configuration
    _q.configure_adaptation(strength, use_ksf_offset)
    _configured = True
    _configuration = (float(strength), bool(use_ksf_offset))


def apply_adaptation(xyz: _Like, *, axis: int = DEFAULT_AXIS,
        threads: int | None = DEFAULT_THREADS) -> Array | None:
    """The adapted display white of each ambient XYZ sample at the configured
    strength, with the ambient's own Y.

    ``xyz``: shape (3, N...) with ``axis=0``, (..., 3) with ``axis=-1``; the
    result has the same layout and shape. A sample whose polygon clipping
    fails (an ambient of zero, lights off) gets NaN in each component, with a
    QuenzelWarning naming how many and the first; every other sample gets
    its result, as the command's adapt gives them. Raises
    AdaptationNotConfiguredError (a RuntimeError) before any
    configure_adaptation, MatrixDimensionException (a ValueError) for a set
    without three components.

    >>> import quenzel
    >>> quenzel.configure_adaptation(0.5)
    >>> quenzel.apply_adaptation([[95.05, 100.0, 108.9]], axis=-1).shape
    (1, 3)
    """
    if not _configured:
        raise AdaptationNotConfiguredError(
            "apply_adaptation needs a configuration: call configure_adaptation(strength) first")
    set_ = SampleSet(xyz, "xyz", 3, axis, library_checks=True)
    count = _thread_count(threads)
    with warnings.catch_warnings():
        # The library's line comes once per failing block and sample; one
        # warning below says what happened.
        warnings.filterwarnings("ignore", message="quenzel: Failed to clip to polygon.",
                                category=QuenzelWarning)
        outcome = _reported([set_], lambda: _warned(
            lambda: _q.apply_adaptation(set_.rows(set_.sample_shape), threads=count)))
    if outcome is None:
        return None
    result, failed = outcome
    if len(failed):
        first = np.unravel_index(int(failed[0]), set_.sample_shape) if set_.sample_shape else ()
        warnings.warn(f"apply_adaptation: {len(failed)} of {result.shape[1]} samples cannot be "
                      f"clipped to the adaptation polygon (the first at sample index "
                      f"{tuple(int(i) for i in first)}); their results are NaN",
                      QuenzelWarning, stacklevel=_outside_level())
    return result_set(result, set_.sample_shape, axis)


def _require_illuminance(lux_array: Array) -> None:
    # Below 0 is no illuminance (0 is a light that is off); the weighting
    # would read it as its lowest lux and give a result. Infinity is none
    # either, where the weighting would give NaN though 1e9 has a result
    # (NaN stays a missing measurement).
    # min and max (two quick passes) settle the usual set; NaN, which
    # they propagate, sends it to the search.
    usual = lux_array.size > 0 and lux_array.min() >= 0 and lux_array.max() < np.inf
    negative = np.array([]) if usual else np.flatnonzero((lux_array < 0) | np.isinf(lux_array))
    if negative.size:
        first = int(negative[0])
        raise ValueError(f"lux holds {lux_array.flat[first]!r} at flat index {first}; "
                         "an illuminance is a finite number of 0 or more")


class _Lux:
    """A lux argument: its rows for the library, and whether the library's
    blocks check it (a lux of one value per sample, checked by the threads
    that compute its blocks: a pass over it here would be a serial part of
    every call). ``checked(call)`` runs ``call(check_lux)`` and, when it
    raises ValueError, names the first lux that is no illuminance before
    anything else, as the check here would have."""

    def __init__(self, array: Array, rows: Any, in_blocks: bool) -> None:
        self.array, self.rows, self.in_blocks = array, rows, in_blocks

    def checked(self, call: Callable[[bool], _T]) -> _T:
        try:
            return call(self.in_blocks)
        except ValueError:
            if self.in_blocks:
                _require_illuminance(self.array)
            raise


def _pair(reference: _Like, test: _Like, names: tuple[str, str], axis: int,
          lux: _Like | None = None) -> tuple[list[SampleSet], tuple[int, ...] | None, _Lux | None]:
    sets = [SampleSet(reference, names[0], 3, axis, library_checks=True),
            SampleSet(test, names[1], 3, axis, library_checks=True)]
    if lux is None:
        return sets, sample_shape(sets, library_checks=True), None
    lux_array = as_float_array(lux, "lux")
    try:
        shape = sample_shape(sets, [("lux", lux_array)], library_checks=True)
    except ValueError:
        _require_illuminance(lux_array)
        raise
    in_blocks = shape is not None and lux_array.size == math.prod(shape)
    if not in_blocks:
        _require_illuminance(lux_array)
    rows = lux if shape is None else per_sample(lux, "lux", shape)
    return sets, shape, _Lux(lux_array, rows, in_blocks)


def _samples_result(result: Array, shape: tuple[int, ...] | None) -> Array:
    return result[0] if shape is None else result_samples(result, shape)


def delta_e_plus(reference: _Like, test: _Like, lux: _Like, *, axis: int = DEFAULT_AXIS,
        threads: int | None = DEFAULT_THREADS) -> Array:
    """Delta E plus of each test XYZ sample against its reference at the
    ambient illuminance ``lux`` (lx): CIEDE2000 weighted by the hue of the
    (a*, b*) difference and the lux. Chromaticity only: both sets are scaled
    to Y = 100 first, so a test that differs only in level gives 0.

    ``reference``, ``test``: shape (3, N...) with ``axis=0``, (..., 3) with
    ``axis=-1``. ``lux``: one value per sample. The samples of the three
    broadcast (a scalar lux, one reference against many tests). Returns an
    array of the broadcast sample shape: (N,) for (3, N) or (N, 3) sets.
    Raises MatrixDimensionException (a ValueError) for a set without three
    components, ValueError when the samples do not broadcast or a lux is
    below 0 (0, a light that is off, is valid).

    >>> import quenzel
    >>> reference = [[95.05], [100.0], [108.9]]
    >>> quenzel.delta_e_plus(reference, [[100.0], [100.0], [100.0]], 40.0).round(4)
    array([10.6219])
    """
    sets, shape, lux_set = _pair(reference, test, ("reference", "test"), axis, lux)
    assert lux_set is not None
    count = _thread_count(threads)
    result = lux_set.checked(lambda check: _reported(sets, lambda: _q.delta_e_plus(
        sets[0].rows(shape), sets[1].rows(shape), lux_set.rows, threads=count,
        check_lux=check)))
    return _samples_result(result, shape)


def delta_e_plus_lab(reference_lab: _Like, test_lab: _Like, lux: _Like, *,
                     axis: int = DEFAULT_AXIS, threads: int | None = DEFAULT_THREADS) -> Array:
    """Delta E plus of two Lab sets at the ambient ``lux`` (lx): CIEDE2000
    weighted by the hue of the (a*, b*) difference and the lux (weights 0.543
    to 1.0). Shapes, broadcasting, result and exceptions as delta_e_plus."""
    sets, shape, lux_set = _pair(reference_lab, test_lab, ("reference_lab", "test_lab"), axis,
                                 lux)
    assert lux_set is not None
    count = _thread_count(threads)
    result = lux_set.checked(lambda check: _reported(sets, lambda: _q.delta_e_plus_lab(
        sets[0].rows(shape), sets[1].rows(shape), lux_set.rows, threads=count,
        check_lux=check)))
    return _samples_result(result, shape)


def delta_e_2000(reference_lab: _Like, test_lab: _Like, *, axis: int = DEFAULT_AXIS,
        threads: int | None = DEFAULT_THREADS) -> Array:
    """CIEDE2000 (kL = kC = kH = 1) of each test Lab sample against its
    reference. Shapes: (3, N...) with ``axis=0``, (..., 3) with ``axis=-1``;
    the samples broadcast. Returns an array of the broadcast sample shape.
    Raises MatrixDimensionException for a set without three components,
    MatrixAlignmentException for unequal sample counts of two (3, N) sets,
    ValueError when other samples do not broadcast.

    >>> import quenzel
    >>> round(float(quenzel.delta_e_2000([50.0, 2.6772, -79.7751], [50.0, 0.0, -82.7485])), 4)
    2.0425
    """
    sets, shape, _ = _pair(reference_lab, test_lab, ("reference_lab", "test_lab"), axis)
    count = _thread_count(threads)
    result = _reported(sets, lambda: _q.delta_e_2000(sets[0].rows(shape), sets[1].rows(shape),
                                                     threads=count))
    return _samples_result(result, shape)


def _require_usable_cmfs(cmfs: Any) -> None:
    """Colour-matching functions that are zero everywhere (or whose y-bar
    is) give every light the same XYZ: ValueError, like training without
    counts. Other shapes are left to the library's own checks."""
    if not isinstance(cmfs, _q.Spectra) or cmfs.num_populated_spectra != 3:
        return
    data = cmfs.spectral_data
    if data is None:
        return
    rows = np.asarray(data)[:3]
    for r, name in enumerate(("x-bar", "y-bar", "z-bar")):
        if not np.any(rows[r]) or (r == 1 and not rows[r].sum() > 0):
            raise ValueError(f"cmfs: colour-matching function {r + 1} ({name}) is "
                             f"{'zero' if not np.any(rows[r]) else 'not positive'} over the "
                             "grid; every XYZ would be degenerate")


def resp_to_xyz(cmfs: _q.Spectra, training_db: _q.Spectra, dut_responsivity: _q.Spectra,
                dut_counts: _Like, *, axis: int = DEFAULT_AXIS,
        threads: int | None = DEFAULT_THREADS) -> Array | None:
    """Estimates the XYZ of sensor counts by per-sample weighted regression on
    training data synthesised from the colour-matching functions (a Spectra
    of 3 spectra), the training spectra (a Spectra of T spectra) and the
    sensor's responsivity (a Spectra of K = 4 or 5 channels), all on grids of
    one wavelength count.

    ``dut_counts``: shape (K, N...) with ``axis=0``, (..., K) with
    ``axis=-1``. Returns the XYZ in the same layout, with 3 components, or
    None when a per-sample system is singular. Raises MemoryError when
    storage runs out, ValueError for CMFs of which one (or y-bar's sum) is
    zero over the grid, MatrixDimensionException when the CMFs are not three spectra, the
    wavelength counts differ, the channel counts of responsivity and counts
    differ, or the sensor has neither 4 nor 5 channels;
    MatrixAlignmentException for an empty training database.
    """
    _require_usable_cmfs(cmfs)
    counts = SampleSet(dut_counts, "dut_counts", None, axis)
    shape = counts.sample_shape
    count = _thread_count(threads)
    result = _reported([counts], lambda: _q.resp_to_xyz(cmfs, training_db, dut_responsivity,
                                                        counts.rows(shape), threads=count))
    return None if result is None else result_set(result, shape, axis)


def xyz_to_cct_duv(xyz: _Like, *, axis: int = DEFAULT_AXIS,
        threads: int | None = DEFAULT_THREADS) -> Array:
    """Correlated colour temperature in kelvin and Duv (the signed distance
    from the Planckian locus in CIE 1960 u, v; positive above it) of an XYZ
    set, by Ohno's combined method on a Planckian table with CIE_C2.

    ``xyz``: shape (3, N...) with ``axis=0``, (..., 3) with ``axis=-1``, on
    any common scale. Returns CCT and Duv as the components of an array of
    shape (2, N...) with ``axis=0``, (..., 2) with ``axis=-1``. Per sample:
    NaN, NaN without a chromaticity (a value not finite, X + 15Y + 3Z not
    positive) or beyond CCT_MIN to CCT_MAX; NaN and the Duv where |Duv|
    exceeds DUV_MAX. Raises ValueError for another shape.

    >>> import quenzel
    >>> cct, duv = quenzel.xyz_to_cct_duv([95.047, 100.0, 108.883])
    >>> print(f"{float(cct):.0f} K, Duv {float(duv):.4f}")
    6503 K, Duv 0.0032
    """
    xyz_set = SampleSet(xyz, "xyz", 3, axis)
    shape = xyz_set.sample_shape
    count = _thread_count(threads)
    return result_set(_q.xyz_to_cct_duv(xyz_set.rows(shape), threads=count), shape, axis)


def spectra_to_xyz(cmfs: _q.Spectra, spectra: _q.Spectra, *,
                   axis: int = DEFAULT_AXIS) -> Array | None:
    """XYZ with Y in lux of spectral irradiances: CIE_KM (683 lm/W) times the
    rectangle sum over the grid of each colour-matching function times the
    spectrum times the grid step.

    ``cmfs``: a Spectra of x̄, ȳ, z̄; ``spectra``: a Spectra of N spectral
    irradiances in W m⁻² nm⁻¹ on the same grid (nm). Returns X, Y, Z of shape
    (3, N) with ``axis=0``, (N, 3) with ``axis=-1``; Y is the illuminance in
    lux. None for a Spectra without populated spectra. Raises
    MatrixDimensionException for CMFs that are not three spectra,
    WavelengthRangeException for spectra on another grid, ValueError for an
    axis other than 0 or -1.
    """
    if axis not in (0, -1, 1):
        raise ValueError(f"axis={axis}: the result has two axes (0 or -1 holds X, Y, Z)")
    result = _q.spectra_to_xyz(cmfs, spectra)
    if result is None:
        return None
    return result if axis == 0 else result.T


def compute_weights(test_counts: _Like, training_counts: _Like, *,
                    axis: int = DEFAULT_AXIS) -> Array:
    """The weight 1 / ((1 - s) + 0.00001)^2 of every training spectrum for
    every test sample, s the cosine similarity of their counts.

    ``test_counts``: shape (K, N...) with ``axis=0``, (..., K) with
    ``axis=-1``; ``training_counts``: the K x T table in the library's layout.
    Returns an array of shape (N..., T) or (..., T): a row of T weights per
    sample (N x T for (K, N) counts, as the library gives it). Raises
    MatrixAlignmentException for differing channel counts, MemoryError when
    the result cannot be held."""
    counts = SampleSet(test_counts, "test_counts", None, axis)
    shape = counts.sample_shape
    weights = _reported([counts], lambda: _q.compute_weights(counts.rows(shape), training_counts))
    return weights if len(shape) == 1 else weights.reshape(*shape, weights.shape[1])


def estimate_xyz_from_responses(test_counts: _Like, training_counts: _Like,
                                training_xyzs: _Like, *, axis: int = DEFAULT_AXIS,
        threads: int | None = DEFAULT_THREADS) -> Array | None:
    """The weighted least-squares estimate for the test counts from the
    K x T training counts and the R x T training XYZ (both tables in the
    library's layout, one column per training spectrum).

    ``test_counts``: shape (K, N...) with ``axis=0``, (..., K) with
    ``axis=-1``. Returns the estimate in the same layout, with R components,
    or None when a per-sample system is singular. Raises MemoryError when
    storage runs out, MatrixAlignmentException for differing channel counts or a
    training_xyzs column count other than T."""
    counts = SampleSet(test_counts, "test_counts", None, axis)
    shape = counts.sample_shape
    count = _thread_count(threads)
    result = _reported([counts], lambda: _q.estimate_xyz_from_responses(
        counts.rows(shape), training_counts, training_xyzs, threads=count))
    return None if result is None else result_set(result, shape, axis)
