"""Plots of the library's data and results, drawn with matplotlib.

Needs matplotlib (Debian: python3-matplotlib); ``import quenzel`` works
without it, only this module needs it. Each function draws into the axes it
is given (a new figure's axes when none) and returns them.
"""

from __future__ import annotations

from typing import Optional

import numpy as np

try:
    import matplotlib.pyplot as plt
    from matplotlib.axes import Axes
except ImportError as error:  # pragma: no cover - depends on the installation
    raise ImportError(
        "quenzel.plot needs matplotlib (Debian: apt-get install python3-matplotlib)"
    ) from error

from . import _quenzel as q
from ._layout import DEFAULT_AXIS, SampleSet
from .example_data import CMF_FILE

__all__ = ["chromaticity_diagram", "delta_e_plus_weights", "spectral_locus", "weight_grid"]

# Wavelengths labelled on the spectral locus, in nm.
_LOCUS_LABELS = (460, 480, 490, 500, 510, 520, 540, 560, 580, 600, 620)


def _axes(ax: Optional[Axes]) -> Axes:
    if ax is None:
        _, ax = plt.subplots()
    return ax


def spectral_locus() -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """The CIE 1931 2 degree spectral locus: (wavelengths in nm, x, y), one
    point per wavelength of the colour-matching functions (360 to 830 nm)."""
    table = np.asarray(q.Matrix.matrix_with_csv(CMF_FILE, 1, 0, True))
    xyy = q.xyz_to_xyy(table[1:4])
    return table[0], xyy[0], xyy[1]


def chromaticity_diagram(
    xyz=None,
    strength: Optional[float] = None,
    *,
    use_ksf_offset: bool = False,
    axis: int = DEFAULT_AXIS,
    ax: Optional[Axes] = None,
) -> Axes:
    """Draws the CIE 1931 xy diagram: the spectral locus, the blackbody locus
    that the adaptation clips to (BB_X, BB_Y), D65, and the samples of the
    XYZ set ``xyz`` when given: shape (3, N...) with ``axis=0``, (..., 3)
    with ``axis=-1``; ValueError for another shape.

    With ``strength`` (in [0, 1]), each sample's adapted display white at
    that strength is drawn too, joined to its sample by a line: the result
    of apply_adaptation after configure_adaptation(strength, use_ksf_offset),
    computed without touching the process-wide configuration. Raises
    ValueError when the polygon clipping fails for a sample.
    """
    ax = _axes(ax)
    wavelengths, x, y = spectral_locus()
    ax.plot(np.append(x, x[0]), np.append(y, y[0]), color="black", linewidth=1,
            label="spectral locus")
    for nm in _LOCUS_LABELS:
        k = int(np.argmin(np.abs(wavelengths - nm)))
        ax.annotate(f"{nm}", (x[k], y[k]), textcoords="offset points", xytext=(4, 2),
                    fontsize=7)
    # Points 1 to 7 lie on the locus; 0, 8 and 9 only close the outline.
    ax.plot(q.BB_X[1:8], q.BB_Y[1:8], color="darkorange", linewidth=1.5,
            label="blackbody locus")
    d65 = q.xyz_to_xyy(q.D65_WHITE_POINT.reshape(3, 1))
    ax.plot(d65[0], d65[1], marker="+", color="gray", markersize=10, linestyle="none",
            label="D65")

    if xyz is not None:
        samples = SampleSet(xyz, "xyz", 3, axis)
        samples = samples.rows(samples.sample_shape)
        xyy = q.xyz_to_xyy(samples)
        ax.plot(xyy[0], xyy[1], marker="o", markersize=4, linestyle="none", color="tab:blue",
                label="samples")
        if strength is not None:
            offset = q.generate_ksf_offset(strength) if use_ksf_offset else (0.0, 0.0)
            white = q.compute_tandril_adapted_xyz(
                samples, q.generate_adapted_polygon(strength), q.generate_adapted_lut(strength),
                *offset)
            if white is None:
                raise ValueError("the polygon clipping failed for a sample")
            white_xyy = q.xyz_to_xyy(white)
            ax.plot(np.vstack([xyy[0], white_xyy[0]]), np.vstack([xyy[1], white_xyy[1]]),
                    color="tab:gray", linewidth=0.6)
            ax.plot(white_xyy[0], white_xyy[1], marker="s", markersize=4, linestyle="none",
                    color="tab:red", label=f"adapted display white ({strength:g})")

    ax.set_xlabel("x")
    ax.set_ylabel("y")
    ax.set_xlim(0.0, 0.8)
    ax.set_ylim(0.0, 0.9)
    ax.set_aspect("equal")
    ax.legend(loc="upper right", fontsize=8)
    return ax


def weight_grid(hues, lux) -> np.ndarray:
    """The delta E plus weight at every (hue in degrees, lux) pair of the two
    one-dimensional grids, as a len(lux) x len(hues) array, computed by the
    library's weighting kernel on unit differences."""
    hue_grid, lux_grid = np.meshgrid(np.asarray(hues, float), np.asarray(lux, float))
    radians = np.deg2rad(hue_grid.ravel())
    zeros = np.zeros_like(radians)
    weights = q.delta_e_plus_kernel(np.ones_like(radians), np.cos(radians), np.sin(radians),
                                    zeros, zeros, lux_grid.ravel())
    return weights.reshape(hue_grid.shape)


def delta_e_plus_weights(
    *, lux_range: tuple[float, float] = (15.0, 50.0), ax: Optional[Axes] = None
) -> Axes:
    """Draws the delta E plus weight over the hue of the (a*, b*) difference
    (0 to 360 degrees) and the lux (``lux_range``), with the table's nodes
    (hues 0, 90, 180, 270, 360; 25, 30, 35, 40 lx) marked with their weights.
    Outside 25 to 40 lx the weights are those of the nearest table column."""
    ax = _axes(ax)
    hues = np.linspace(0.0, 359.5, 720)
    lux = np.linspace(lux_range[0], lux_range[1], 141)
    image = ax.pcolormesh(hues, lux, weight_grid(hues, lux), shading="auto", cmap="viridis")
    ax.figure.colorbar(image, ax=ax, label="weight")

    node_hues = np.array([0.0, 90.0, 180.0, 270.0])
    node_lux = np.array([25.0, 30.0, 35.0, 40.0])
    nodes = weight_grid(node_hues, node_lux)
    for i, lx in enumerate(node_lux):
        for j, hue in enumerate(node_hues):
            ax.annotate(f"{nodes[i, j]:.3f}", (hue, lx), ha="left" if hue == 0 else "center",
                        va="center", fontsize=7, color="white")
    ax.set_xlabel("hue of the (a*, b*) difference (degrees)")
    ax.set_ylabel("ambient illuminance (lx)")
    ax.set_xticks([0, 90, 180, 270, 360])
    ax.set_title("delta E plus weight")
    return ax
