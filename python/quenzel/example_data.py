"""Built-in example data, the same as the ``quenzel`` command's: the CIE 1931
2 degree colour-matching functions and the CIE illuminants (public tables
that travel with the package), a synthetic 5-channel sensor and Planckian
radiators. Every set is a :class:`quenzel.Spectra` resampled onto one
wavelength grid (min, max, step) in nm by the library's own resampling.
"""

from __future__ import annotations

import os

import numpy as np

from ._quenzel import Matrix, Spectra

__all__ = [
    "GRID",
    "CMF_FILE",
    "ILLUMINANT_FILE",
    "cie1931_cmfs",
    "cie_illuminants",
    "example_sensor",
    "planckian_radiators",
    "training_database",
]

#: The default grid: 380 to 780 nm in steps of 5 nm (81 wavelengths).
GRID = (380.0, 780.0, 5.0)
_DATA = os.path.join(os.path.dirname(__file__), "data")
#: CSV of x-bar, y-bar, z-bar by wavelength (360 to 830 nm, 1 nm).
CMF_FILE = os.path.join(_DATA, "cie1931_2deg_cmf.csv")
#: CSV of the CIE illuminants by wavelength; empty cells outside a table's range.
ILLUMINANT_FILE = os.path.join(_DATA, "cie_illuminants.csv")


def _columns(path: str, grid) -> tuple[Spectra, list[str]]:
    # A table with a header line and the wavelength in its first column; each
    # further column is one spectrum, resampled over the range it covers.
    table = np.asarray(Matrix.matrix_with_csv(path, 1, 0, True))
    with open(path, encoding="ascii") as file:
        names = file.readline().strip().split(",")[1:]
    spectra = Spectra.init_with_capacity(len(table) - 1, *grid)
    for row in table[1:]:
        covered = np.isfinite(row)
        spectra.add_spectrum_with_arbitrary_spacing(row[covered], table[0][covered])
    return spectra, names


def _on_grid(grid, functions) -> Spectra:
    spectra = Spectra.init_with_capacity(len(functions), *grid)
    wavelengths = grid[0] + np.arange(spectra.num_wavelengths) * grid[2]
    for function in functions:
        spectra.add_spectrum_with_arbitrary_spacing(function(wavelengths), wavelengths)
    return spectra


def cie1931_cmfs(grid=GRID) -> Spectra:
    """x-bar, y-bar and z-bar of the CIE 1931 2 degree observer on ``grid``."""
    return _columns(CMF_FILE, grid)[0]


def cie_illuminants(grid=GRID) -> tuple[Spectra, list[str]]:
    """The CIE illuminants (A, D50, ..., LED-V2) on ``grid`` and their names."""
    return _columns(ILLUMINANT_FILE, grid)


def example_sensor(grid=GRID) -> Spectra:
    """The example sensor: five Gaussian channels with peak 1, centred at 440,
    500, 560, 620 and 680 nm, standard deviations 22, 25, 25, 25 and 30 nm."""
    channels = zip((440.0, 500.0, 560.0, 620.0, 680.0), (22.0, 25.0, 25.0, 25.0, 30.0))
    return _on_grid(grid, [lambda nm, c=c, s=s: np.exp(-0.5 * ((nm - c) / s) ** 2)
                           for c, s in channels])


def planckian_radiators(grid=GRID, kelvins=range(2000, 10001, 250)) -> Spectra:
    """Planckian radiators at the given temperatures (K), from Planck's law,
    each normalised to 1 at 560 nm."""
    c2 = 1.438776877e7  # second radiation constant h c / k in nm K

    def radiance(nm, kelvin):
        return nm ** -5.0 / np.expm1(c2 / (nm * kelvin))

    return _on_grid(grid, [lambda nm, t=float(t): radiance(nm, t) / radiance(560.0, t)
                           for t in kelvins])


def training_database(grid=GRID) -> Spectra:
    """The command's built-in training database: the CIE illuminants, then
    the Planckian radiators from 2000 K to 10000 K in steps of 250 K."""
    parts = [cie_illuminants(grid)[0], planckian_radiators(grid)]
    rows = [np.asarray(p.spectral_data)[: p.num_populated_spectra] for p in parts]
    return Spectra.init_with_matrix(np.vstack(rows), *grid)
