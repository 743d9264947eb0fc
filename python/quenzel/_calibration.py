"""Per-unit calibration: the gains and matrix fits over a unit's counts under a
few known lights, and their application, in both layouts (see
quenzel._layout)."""

from __future__ import annotations

from typing import Any, NamedTuple

import numpy as np

from . import _quenzel as _q
from ._functions import _reported
from ._layout import DEFAULT_AXIS, Array, SampleSet, result_set

__all__ = [
    "CALIBRATION_MAX_CONDITION",
    "GainsFit",
    "MatrixFit",
    "apply_calibration",
    "calibrate_gains",
    "calibrate_matrix",
]

_Like = Any

#: The condition number above which calibrate_matrix refuses a set of
#: lights unless told otherwise (1e4).
CALIBRATION_MAX_CONDITION: float = _q.CALIBRATION_MAX_CONDITION


class GainsFit(NamedTuple):
    """What calibrate_gains gives."""

    #: One gain per channel, shape (K,): measured = gain x predicted.
    gains: Array
    #: Each light's weighted residual per channel, (m - g p) / (sum of the
    #: light's predicted counts), in the layout of the counts given.
    residuals: Array


class MatrixFit(NamedTuple):
    """What calibrate_matrix gives."""

    #: The 3 x K matrix from counts to XYZ.
    matrix: Array
    #: Each light's residual (A c - xyz) / Y, in the layout of the XYZ given.
    residuals: Array
    #: The condition number of the fit's design.
    condition: float


def _sameSampleSet(first: SampleSet, second: SampleSet) -> None:
    if first.sample_shape != second.sample_shape:
        raise ValueError(f"{first.name} has shape {first.array.shape} and {second.name} "
                         f"{second.array.shape}: they hold different lights "
                         f"({first.sample_shape} and {second.sample_shape})")


def calibrate_gains(measured: _Like, predicted: _Like, *,
                    axis: int = DEFAULT_AXIS) -> GainsFit:
    """One gain per channel from a unit's counts under known lights:
    measured = gain x predicted by least squares, each light weighed by the
    inverse square of its total predicted count, so that every light counts
    alike whatever its level.

    ``measured``: the unit's counts, ``predicted``: the nominal
    responsivity's counts of the same lights (generate_training_counts of
    their spectra, on the measured scale), both of shape (K, M...) with
    ``axis=0`` or (..., K) with ``axis=-1``. Returns GainsFit(gains of shape
    (K,), residuals in the layout of the counts). Raises ValueError when the
    shapes differ, ValueRangeException (a ValueError) for a dark light, a
    channel that never responds or a value that is not finite.

    >>> import numpy as np, quenzel
    >>> predicted = np.array([[100.0, 10.0], [50.0, 40.0]])
    >>> quenzel.calibrate_gains(predicted * [[1.1], [0.9]], predicted, axis=0).gains.round(6)
    array([1.1, 0.9])
    """
    sets = [SampleSet(measured, "measured", None, axis), SampleSet(predicted, "predicted", None, axis)]
    if sets[0].components != sets[1].components:
        raise ValueError(f"measured has shape {sets[0].array.shape} with {sets[0].components} "
                         f"channels on axis {axis}, predicted {sets[1].array.shape} with "
                         f"{sets[1].components}")
    _sameSampleSet(*sets)
    shape = sets[0].sample_shape
    gains, residuals = _reported(sets, lambda: _q.calibrate_gains(sets[0].rows(shape),
                                                                  sets[1].rows(shape)))
    return GainsFit(gains[:, 0], result_set(residuals, shape, axis))


def calibrate_matrix(counts: _Like, reference_xyz: _Like, *,
                     max_condition: float = CALIBRATION_MAX_CONDITION,
                     axis: int = DEFAULT_AXIS) -> MatrixFit:
    """The 3 x K matrix from counts to XYZ, by least squares over M >= K
    lights, each weighed by the inverse square of its reference Y (so the
    fit is that of XYZ / Y from counts / Y); solved by a singular value
    decomposition of the channel-equilibrated design.

    ``counts``: (K, M...) with ``axis=0``, (..., K) with ``axis=-1``;
    ``reference_xyz``: (3, M...) or (..., 3) likewise, on any scale (the
    matrix maps to it). Returns MatrixFit(matrix of shape (3, K), residuals
    in the layout of reference_xyz, condition number). Raises QZLError
    (code ErrorCode.ILL_CONDITIONED) when the condition number exceeds
    ``max_condition``; ValueError when the lights differ in number;
    MatrixDimensionException for fewer lights than channels;
    ValueRangeException for a dark light, a channel that never responds or
    a value that is not finite.
    """
    sets = [SampleSet(counts, "counts", None, axis),
            SampleSet(reference_xyz, "reference_xyz", 3, axis)]
    _sameSampleSet(*sets)
    shape = sets[0].sample_shape
    matrix, residuals, condition = _reported(
        sets, lambda: _q.calibrate_matrix(sets[0].rows(shape), sets[1].rows(shape),
                                          float(max_condition)))
    return MatrixFit(matrix, result_set(residuals, shape, axis), condition)


def apply_calibration(counts: _Like, *, gains: _Like | None = None, matrix: _Like | None = None,
                      axis: int = DEFAULT_AXIS) -> Array:
    """Applies a unit's calibration to its counts: with ``gains`` (K values)
    the counts divided channel by channel, as the nominal sensor's, in the
    layout and shape given; with ``matrix`` (3 x K) the XYZ of the counts,
    with 3 components in the counts' layout. Exactly one of the two.

    ``counts``: (K, N...) with ``axis=0``, (..., K) with ``axis=-1``. Raises
    ValueError for neither or both, a shape that does not fit, or gains
    that are not positive and finite.

    >>> import quenzel
    >>> quenzel.apply_calibration([[110.0, 11.0], [45.0, 36.0]], gains=[1.1, 0.9], axis=0).round(6)
    array([[100.,  10.],
           [ 50.,  40.]])
    """
    if (gains is None) == (matrix is None):
        raise ValueError("apply_calibration needs gains= or matrix=, exactly one of the two")
    if gains is not None:
        factors = np.asarray(gains, dtype=np.float64)
        if factors.ndim != 1:
            raise ValueError(f"gains has shape {factors.shape}; expected one gain per channel, "
                             "shape (K,)")
        set_ = SampleSet(counts, "counts", int(factors.size), axis)
        shape = set_.sample_shape
        result = _reported([set_], lambda: _q.apply_gains(set_.rows(shape), factors))
        return result_set(result, shape, axis)
    operator = np.asarray(matrix, dtype=np.float64)
    if operator.ndim != 2 or operator.shape[0] != 3:
        raise ValueError(f"matrix has shape {operator.shape}; expected (3, K), a row per X, Y "
                         "and Z")
    set_ = SampleSet(counts, "counts", int(operator.shape[1]), axis)
    shape = set_.sample_shape
    result = _reported([set_], lambda: _q.apply_calibration_matrix(operator, set_.rows(shape)))
    return result_set(result, shape, axis)
