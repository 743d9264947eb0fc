"""Wavelength grids of spectra: ``(min, max, step)`` in nm."""

from __future__ import annotations

import math

#: A wavelength grid, (min, max, step) in nm.
Grid = tuple[float, float, float]


def checked_grid(grid: Grid) -> Grid:
    """``grid`` as three floats; ValueError naming it for anything but three
    finite numbers with min < max and step > 0."""
    try:
        low, high, step = (float(value) for value in grid)
    except (TypeError, ValueError):
        raise ValueError(f"grid must be three numbers (min, max, step) in nm, not {grid!r}") from None
    if not (math.isfinite(low) and math.isfinite(high) and math.isfinite(step)
            and low < high and step > 0):
        raise ValueError(f"grid (min, max, step) must be finite with min < max and step > 0, "
                         f"not {grid!r}")
    return low, high, step
