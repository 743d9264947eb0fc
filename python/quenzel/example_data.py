"""Built-in example data, the ``quenzel`` command's own: the CIE 1931 2 degree
colour-matching functions and the CIE illuminants (public tables that travel
with the package), a synthetic 5-channel sensor and Planckian radiators.

Every set is a :class:`quenzel.Spectra` resampled onto one wavelength grid
``(min, max, step)`` in nm by the command's own code, so every value is the
command's bit for bit. Spectra are the rows of ``spectral_data``
(spectra x wavelengths).

>>> from quenzel import example_data
>>> example_data.example_sensor().num_populated_spectra
5
>>> example_data.cie1931_cmfs((400.0, 700.0, 10.0)).num_wavelengths
31

Raises ValueError for a grid that is not three finite numbers with
``min < max`` and ``step > 0``.
"""

from __future__ import annotations

import math
import os

from . import _quenzel
from ._quenzel import Spectra
from ._spectral_grid import Grid, checked_grid

__all__ = [
    "GRID",
    "CMF_FILE",
    "ILLUMINANT_FILE",
    "TRAINING_FILE",
    "cie1931_cmfs",
    "cie_illuminant_names",
    "cie_illuminants",
    "example_sensor",
    "planckian_radiators",
    "training_database",
]

#: The default grid: 380 to 780 nm in steps of 5 nm (81 wavelengths).
GRID: Grid = (380.0, 780.0, 5.0)
_DATA = os.path.join(os.path.dirname(__file__), "data")
#: CSV of x-bar, y-bar, z-bar by wavelength (360 to 830 nm, 1 nm).
CMF_FILE = os.path.join(_DATA, "cie1931_2deg_cmf.csv")
#: CSV of the CIE illuminants by wavelength; empty cells outside a table's range.
ILLUMINANT_FILE = os.path.join(_DATA, "cie_illuminants.csv")
#: CSV of the built-in training set by wavelength (360 to 830 nm, 1 nm).
TRAINING_FILE = os.path.join(_DATA, "quenzel_training_set.csv")


def cie1931_cmfs(grid: Grid = GRID) -> Spectra:
    """x-bar, y-bar and z-bar of the CIE 1931 2 degree observer on ``grid``:
    3 spectra."""
    return _quenzel._builtin_cmfs(checked_grid(grid), _DATA)[0]


def cie_illuminants(grid: Grid = GRID) -> Spectra:
    """The CIE illuminants (A, D50, ..., LED-V2) on ``grid``, each over the
    range its table covers (0 elsewhere), in the order of
    cie_illuminant_names()."""
    return _quenzel._builtin_illuminants(checked_grid(grid), _DATA)[0]


def cie_illuminant_names() -> list[str]:
    """The names of the CIE illuminants ("A", "D50", ..., "LED-V2"), one per
    spectrum of cie_illuminants(), in its order: the header of
    ILLUMINANT_FILE."""
    return list(_quenzel._builtin_illuminants(GRID, _DATA)[1])


def example_sensor(grid: Grid = GRID) -> Spectra:
    """The example sensor: five Gaussian channels with peak 1, centred at 440,
    500, 560, 620 and 680 nm, standard deviations 22, 25, 25, 25 and 30 nm."""
    return _quenzel._example_sensor(checked_grid(grid))[0]


def planckian_radiators(grid: Grid = GRID, from_kelvin: float = 2000.0,
                        to_kelvin: float = 10000.0, step_kelvin: float = 250.0) -> Spectra:
    """Planckian radiators from ``from_kelvin`` to ``to_kelvin`` (K, inclusive)
    in steps of ``step_kelvin``, from Planck's law, each normalised to 1 at
    560 nm. Raises ValueError unless 0 < from_kelvin <= to_kelvin (finite) and
    step_kelvin > 0."""
    if not (math.isfinite(from_kelvin) and math.isfinite(to_kelvin) and math.isfinite(step_kelvin)
            and 0 < from_kelvin <= to_kelvin and step_kelvin > 0):
        raise ValueError("planckian_radiators needs finite temperatures with "
                         f"0 < from_kelvin <= to_kelvin and step_kelvin > 0, not "
                         f"({from_kelvin!r}, {to_kelvin!r}, {step_kelvin!r})")
    return _quenzel._planckian_radiators(checked_grid(grid), from_kelvin, to_kelvin, step_kelvin)[0]


def training_database(grid: Grid = GRID) -> Spectra:
    """The command's built-in training database (TRAINING_FILE): the CIE
    illuminants and the light models' families (Planckians, daylight,
    phosphor LEDs, RGB, RGBW and mixtures) of ``quenzel training
    --builtin``, each at 100 lx."""
    return _quenzel._builtin_training_database(checked_grid(grid), _DATA)[0]
