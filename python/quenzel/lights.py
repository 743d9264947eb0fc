"""Models of light sources, the library's own: Planckian radiators, CIE
daylight, LEDs as sums of emission bands (phosphor-converted whites, RGB and
RGBW mixtures) and mixtures of two lights.

Every model returns a :class:`quenzel.Spectra` on the wavelength grid
``(min, max, step)`` in nm, one spectrum per light (the rows of
``spectral_data``), with the model's values at the grid wavelengths. The
references of each model (Planck's law with ``CIE_C2``, CIE 015:2018 for
daylight, Ohno 2005 for LED bands) are in ``quenzel/LightModels.h``.
Parameters outside a model's range raise the library's
``ValueRangeException``; a grid without wavelengths
``WavelengthRangeException``; both are also ``ValueError``.

>>> from quenzel import lights
>>> lights.planckian([2856.0, 6500.0]).num_populated_spectra
2
>>> led = lights.white_led(2700.0, 0.0)
>>> import quenzel
>>> cct, duv = quenzel.xyz_to_cct_duv(quenzel.spectra_to_xyz(
...     quenzel.example_data.cie1931_cmfs((360.0, 830.0, 1.0)),
...     lights.white_led(2700.0, 0.0, grid=(360.0, 830.0, 1.0))))
>>> print(f"{float(cct[0]):.0f} K")
2700 K
"""

from __future__ import annotations

from typing import Any

import numpy as np

from . import _quenzel as _q
from ._quenzel import Spectra
from ._spectral_grid import Grid

__all__ = [
    "GRID",
    "PHOSPHOR_WHITE",
    "RGB",
    "planckian",
    "daylight",
    "bands",
    "bands_for_chromaticity",
    "bands_for_cct_duv",
    "white_led",
    "mix",
    "cct_duv_to_xy",
]

#: The models' default grid: 360 to 830 nm in steps of 1 nm, the observer's.
GRID: Grid = (360.0, 830.0, 1.0)

#: A phosphor-converted white LED's bands, (peak, width) in nm: a blue die at
#: 450 nm and a green-yellow and a red phosphor.
PHOSPHOR_WHITE = ((450.0, 22.0), (545.0, 110.0), (625.0, 90.0))
#: Narrow red, green and blue LEDs, (peak, width) in nm.
RGB = ((630.0, 18.0), (530.0, 30.0), (460.0, 22.0))


def _row(values: Any) -> np.ndarray:
    return np.atleast_1d(np.asarray(values, dtype=float)).reshape(1, -1)


def _shapes(shapes: Any) -> np.ndarray:
    # (peak, width) per band in, the library's 2 x 3 (rows peak, width) out.
    array = np.asarray(shapes, dtype=float)
    if array.shape != (3, 2):
        raise ValueError(f"shapes must be three (peak, width) pairs in nm, not shape {array.shape}")
    return np.ascontiguousarray(array.T)


def planckian(kelvin: Any, grid: Grid = GRID) -> Spectra:
    """Planckian radiators at the temperatures ``kelvin`` (K, one or many, each
    above 0), by Planck's law with CIE_C2, each 100 at 560 nm."""
    return _q._light_planckian(_row(kelvin), *grid)


def daylight(kelvin: Any, grid: Grid = GRID) -> Spectra:
    """CIE daylight (the D series) at the temperatures ``kelvin`` (4000 to
    25000 K) from the basis S0, S1, S2 of CIE 015:2018, 100 at 560 nm. D65 is
    6500 K × 1.4388 / 1.438 = 6503.6 K (the D65 table). The grid must lie within 300 to 830 nm."""
    return _q._light_daylight(_row(kelvin), *grid)


def bands(peaks: Any, widths: Any, powers: Any, grid: Grid = GRID) -> Spectra:
    """One light, the sum of emission bands by Ohno's LED model: band i peaks
    at ``peaks[i]`` nm, is about ``widths[i]`` nm wide at half maximum and has
    the radiant power ``powers[i]``."""
    parameters = np.vstack([_row(peaks), _row(widths), _row(powers)])
    return _q._light_bands(parameters, *grid)


def bands_for_chromaticity(shapes: Any, x: Any, y: Any, grid: Grid = GRID) -> Spectra:
    """Lights of three bands (``shapes``: three (peak, width) pairs in nm, for
    example PHOSPHOR_WHITE or RGB) whose powers give each the CIE 1931
    chromaticity (x[i], y[i]), each of radiant power 1. Raises
    ValueRangeException for a chromaticity outside the bands' triangle."""
    return _q._light_bands_for_chromaticity(_shapes(shapes), np.vstack([_row(x), _row(y)]), *grid)


def bands_for_cct_duv(shapes: Any, cct: Any, duv: Any, grid: Grid = GRID) -> Spectra:
    """As bands_for_chromaticity, at the chromaticities of correlated colour
    temperatures ``cct`` (K) and distances ``duv`` from the Planckian locus."""
    return _q._light_bands_for_cct_duv(_shapes(shapes), np.vstack([_row(cct), _row(duv)]), *grid)


def white_led(cct: Any, duv: Any = 0.0, grid: Grid = GRID) -> Spectra:
    """Phosphor-converted white LEDs (PHOSPHOR_WHITE) at ``cct`` (K) and
    ``duv``: bands_for_cct_duv(PHOSPHOR_WHITE, cct, duv, grid)."""
    cct_row = _row(cct)
    duv_row = np.broadcast_to(_row(duv), cct_row.shape)
    return bands_for_cct_duv(PHOSPHOR_WHITE, cct_row, duv_row, grid)


def mix(first: Spectra, second: Spectra, share: Any) -> Spectra:
    """Mixtures of two lights on one grid, ``share[i]`` (0 to 1) of the
    illuminance from the second: each light N spectra, or 1 for every
    share."""
    return _q._light_mix(first, second, _row(share))


def cct_duv_to_xy(cct: Any, duv: Any) -> np.ndarray:
    """The CIE 1931 (x, y) of correlated colour temperatures (K) and Duv, the
    inverse of quenzel.xyz_to_cct_duv: an array of shape (2, N)."""
    cct_row = _row(cct)
    return np.asarray(_q._cct_duv_to_xy(np.vstack([cct_row,
                                                    np.broadcast_to(_row(duv), cct_row.shape)])))
