"""Sample sets in both layouts, for the module's functions.

The library takes sets with the components (X, Y, Z; L*, a*, b*; sensor
channels) as rows and the samples as columns. The module's functions take
an ``axis`` naming the array axis that holds the components: ``axis=0`` is
the library's layout, ``axis=-1`` colour-science's ``(..., 3)`` layout. Every
other axis holds samples, and the sample axes of the arguments broadcast
against each other as numpy broadcasts.
"""

from __future__ import annotations

import math
import operator
from collections.abc import Sequence
from typing import Any

import numpy as np
import numpy.typing as npt

from ._quenzel import Matrix

Array = npt.NDArray[np.float64]


class _DefaultAxis(int):
    """The ``axis`` of a call that names none: 0, the library's layout. A
    square set (3 x 3, K x K) is then refused, since either axis could hold
    its components; an ``axis`` given explicitly, even 0, settles it."""

    def __repr__(self) -> str:
        return "0"


#: The default of every ``axis`` parameter (see _DefaultAxis).
DEFAULT_AXIS: int = _DefaultAxis(0)


def check_axis(axis: Any) -> int:
    """``axis`` as an int; TypeError naming it for None, a bool or anything
    that is not an integer."""
    if axis is None or isinstance(axis, (bool, np.bool_)):
        raise TypeError(f"axis must be an integer naming the axis of the components (0 or -1), "
                        f"not {axis!r}")
    try:
        return axis if isinstance(axis, _DefaultAxis) else operator.index(axis)
    except TypeError:
        raise TypeError("axis must be an integer naming the axis of the components (0 or -1), "
                        f"not {type(axis).__name__}") from None


def as_float_array(value: Any, name: str) -> Array:
    """``value`` as a float64 array; TypeError naming ``name`` when numpy
    cannot convert it. A masked array's masked elements read as NaN (a
    missing measurement), never as the values under the mask. MemoryError
    stays MemoryError."""
    if value is None:
        raise TypeError(f"{name} must be an array of numbers, not None")
    try:
        if isinstance(value, np.ma.MaskedArray):
            return np.ma.filled(value.astype(np.float64), np.nan)
        return np.asarray(value, dtype=np.float64)
    except (TypeError, ValueError) as error:
        raise TypeError(f"{name} must be an array of numbers: {error}") from None


class SampleSet:
    """One argument: its array, and the axis of its components."""

    def __init__(self, value: Any, name: str, components: int | Sequence[int] | None,
                 axis: int, library_checks: bool = False) -> None:
        axis = check_axis(axis)
        self.value = value
        self.name = name
        array = as_float_array(value, name)
        mismatch = layout_mismatch(array.shape, name, components, axis,
                                   isinstance(value, Matrix))
        #: What is wrong with the component count, when the library checks
        #: it itself and reports it under its own name (see note()).
        self.mismatch = ""
        if mismatch:
            if not library_checks:
                raise ValueError(mismatch)
            self.mismatch = mismatch
        count = array.shape[axis]
        if array.size == 0:
            raise ValueError(f"{name} has shape {array.shape}: no samples")
        self.array = array
        self.axis = axis % array.ndim
        self.components = count
        self.sample_shape: tuple[int, ...] = array.shape[:self.axis] + array.shape[self.axis + 1:]

    def rows(self, sample_shape: tuple[int, ...] | None) -> Any:
        """The set as the library's components x samples matrix over
        ``sample_shape`` (broadcast to it). A Matrix or a 2-D array already
        in that layout is passed as it is. Otherwise a view where numpy can
        make one: the compiled functions read any strides in place (a
        (N, 3) set, a broadcast reference), so only sample axes that cannot
        be merged into one are copied."""
        # Broadcasting that adds no sample leaves the samples in their order.
        if self.axis == 0 and self.array.ndim == 2 and (
                sample_shape is None or math.prod(self.sample_shape) == math.prod(sample_shape)):
            return self.value if isinstance(self.value, Matrix) else self.array
        assert sample_shape is not None
        moved = np.moveaxis(self.array, self.axis, 0)
        # Sample axes broadcast from the right, behind the component axis.
        missing = len(sample_shape) - len(self.sample_shape)
        moved = moved.reshape(self.components, *(1,) * missing, *self.sample_shape)
        moved = np.broadcast_to(moved, (self.components, *sample_shape))
        return moved.reshape(self.components, -1)


def layout_mismatch(shape: tuple[int, ...], name: str, components: int | Sequence[int] | None,
                    axis: int, matrix: bool = False) -> str:
    """What is wrong with the component count of a set of ``shape`` whose
    components lie along ``axis`` ("" when nothing); ValueError for a scalar,
    a shape without that axis, and a square set (not a ``matrix``, a
    quenzel.Matrix, whose rows are its components) under the default axis."""
    if len(shape) == 0:
        raise ValueError(f"{name} is a scalar, but is a set of samples with "
                         f"{_counts(components)} components along axis {axis}")
    if not -len(shape) <= axis < len(shape):
        raise ValueError(f"{name} has shape {shape}, which has no axis {axis} to hold the "
                         "components")
    count = shape[axis]
    if (isinstance(axis, _DefaultAxis) and not matrix and len(shape) == 2
            and shape[0] == shape[1] and (components is None or count in _allowed(components))):
        raise ValueError(f"{name} has shape {shape}: either axis could hold its "
                         f"{count} components; pass axis=0 (components as rows, a sample per "
                         "column) or axis=-1 (a sample per row)")
    if components is not None and shape[axis] not in _allowed(components):
        return (f"{name} has shape {shape}, but axis={axis} must hold its "
                f"{_counts(components)} components" + _hint(shape, axis, components))
    return ""


def _allowed(components: int | Sequence[int]) -> Sequence[int]:
    return (components,) if isinstance(components, int) else components


def _counts(components: int | Sequence[int] | None) -> str:
    if components is None:
        return "its"
    return " or ".join(str(c) for c in _allowed(components))


def _hint(shape: tuple[int, ...], axis: int, components: int | Sequence[int]) -> str:
    allowed = _allowed(components)
    first, last = 0, len(shape) - 1
    if axis % len(shape) == first and shape[-1] in allowed and len(shape) > 1:
        return (f"; its last axis has {shape[-1]}: pass axis=-1 for the (..., "
                f"{shape[-1]}) layout" + (" (or .T)" if len(shape) == 2 else ""))
    if axis % len(shape) == last and shape[0] in allowed and len(shape) > 1:
        return (f"; its first axis has {shape[0]}: pass axis=0 for the ({shape[0]}, N) "
                "layout" + (" (or .T)" if len(shape) == 2 else ""))
    return ""


def sample_shape(sets: Sequence[SampleSet], scalars: Sequence[tuple[str, Array]] = (),
                 library_checks: bool = False) -> tuple[int, ...] | None:
    """The broadcast shape of the sets' samples and the per-sample arrays;
    ValueError naming every argument's shape when they do not broadcast.
    None when they do not but the library checks the sample counts itself
    and every set is in its layout: the call then passes them as they are."""
    shapes = [s.sample_shape for s in sets] + [a.shape for _, a in scalars]
    try:
        return tuple(np.broadcast_shapes(*shapes))
    except ValueError:
        if library_checks and all(s.axis == 0 and s.array.ndim == 2 for s in sets):
            return None
        described = ", ".join([f"{s.name} {s.array.shape} (samples {s.sample_shape})"
                               for s in sets] + [f"{n} {a.shape}" for n, a in scalars])
        raise ValueError(f"the samples do not broadcast together: {described}") from None


def per_sample(value: Any, name: str, shape: tuple[int, ...]) -> Any:
    """A per-sample array (lux) broadcast to ``shape`` as one row; a 1 x N
    Matrix over N samples is passed as it is."""
    if isinstance(value, Matrix) and value.shape == (1, math.prod(shape)):
        return value
    array = as_float_array(value, name)
    return np.broadcast_to(array, shape).reshape(1, -1)


def result_set(result: Array, shape: tuple[int, ...], axis: int) -> Array:
    """A components x samples result in the layout asked for: the component
    axis at ``axis`` of an array of 1 + len(shape) dimensions."""
    ndim = 1 + len(shape)
    target_axis = axis % ndim if -ndim <= axis < ndim else (0 if axis >= 0 else ndim - 1)
    if target_axis == 0 and ndim == 2 and result.shape[1:] == shape:
        return result
    return np.moveaxis(result.reshape(result.shape[0], *shape), 0, target_axis)


def result_samples(result: Array, shape: tuple[int, ...]) -> Array:
    """A 1 x samples result as an array of the sample shape."""
    return result[0] if len(shape) == 1 else result.reshape(shape)


def note(error: BaseException, sets: Sequence[SampleSet]) -> None:
    """Adds the arguments' numpy shapes, and how to fix a component count, to
    a report of the library (its name and reason stay as they are)."""
    error.add_note("arguments: " + ", ".join(
        f"{s.name} of shape {s.array.shape} with components on axis {s.axis}" for s in sets))
    for s in sets:
        if s.mismatch:
            error.add_note(s.mismatch)
