"""quenzel.plot draws the library's own data and results."""

import numpy as np
import pytest

pytest.importorskip("matplotlib")
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt

import quenzel
from quenzel import plot

XYZ = np.array([[95.05, 60.0, 30.0, 50.0], [100.0, 50.0, 40.0, 50.0], [108.9, 20.0, 80.0, 50.0]])


def line(ax, label):
    (found,) = [l for l in ax.get_lines() if l.get_label() == label]
    return np.asarray(found.get_xdata()), np.asarray(found.get_ydata())


def test_chromaticity_diagram_draws_loci_samples_and_adapted_whites():
    ax = plot.chromaticity_diagram(XYZ, 0.6, use_ksf_offset=True)
    x, y = line(ax, "spectral locus")
    assert len(x) == 472  # 360 to 830 nm, closed by the line of purples
    assert x[0] == x[-1] and y[0] == y[-1]
    np.testing.assert_array_equal(line(ax, "blackbody locus")[0], quenzel.BB_X[1:8])

    xyy = quenzel.xyz_to_xyy(XYZ)
    np.testing.assert_array_equal(line(ax, "samples")[0], xyy[0])
    # The whites are those of the configured adaptation at that strength.
    quenzel.configure_adaptation(0.6, use_ksf_offset=True)
    white = quenzel.xyz_to_xyy(quenzel.apply_adaptation(XYZ))
    wx, wy = line(ax, "adapted display white (0.6)")
    np.testing.assert_array_equal(wx, white[0])
    np.testing.assert_array_equal(wy, white[1])
    plt.close(ax.figure)


def test_chromaticity_diagram_without_samples_draws_the_loci_only():
    ax = plot.chromaticity_diagram()
    labels = {l.get_label() for l in ax.get_lines()}
    assert labels == {"spectral locus", "blackbody locus", "D65"}
    plt.close(ax.figure)


def test_chromaticity_diagram_reports_a_failed_clipping():
    with pytest.raises(ValueError, match="polygon clipping failed"):
        plot.chromaticity_diagram([[95.0], [100.0], [np.nan]], 0.5)
    plt.close("all")


def test_spectral_locus_is_the_chromaticity_of_the_colour_matching_functions():
    wavelengths, x, y = plot.spectral_locus()
    assert wavelengths[0] == 360.0 and wavelengths[-1] == 830.0
    # 520 nm lies at the top of the locus; 700 nm at its red end.
    assert wavelengths[np.argmax(y)] == pytest.approx(520.0, abs=5.0)
    assert (x[wavelengths == 700.0][0], y[wavelengths == 700.0][0]) == pytest.approx(
        (0.7347, 0.2653), abs=1e-4)


def test_weight_plot_shows_the_delta_e_plus_table():
    # Rows: hue 0, 90, 180, 270 degrees of (test - reference); columns 25,
    # 30, 35 and 40 lx, the table the weights interpolate.
    table = np.array([[0.543, 0.667, 0.667, 1.0], [0.755, 0.8, 0.8, 1.0],
                      [0.561, 0.561, 0.561, 0.769], [0.667, 0.667, 0.667, 0.667]])
    np.testing.assert_allclose(plot.weight_grid([0, 90, 180, 270], [25, 30, 35, 40]), table.T,
                               atol=1e-12)
    ax = plot.delta_e_plus_weights()
    mesh = ax.collections[0].get_array()
    assert mesh.min() == pytest.approx(0.543) and mesh.max() == pytest.approx(1.0)
    assert {t.get_text() for t in ax.texts} == {f"{w:.3f}" for w in table.ravel()}
    plt.close(ax.figure)


def test_chromaticity_diagram_takes_both_layouts_and_refuses_a_set_of_neither():
    rows = line(plot.chromaticity_diagram(XYZ), "samples")
    columns = line(plot.chromaticity_diagram(XYZ.T, axis=-1), "samples")
    np.testing.assert_array_equal(rows, columns)
    with pytest.raises(ValueError, match=r"pass axis=-1"):
        plot.chromaticity_diagram(np.repeat(XYZ.T, 2, axis=0))
    plt.close("all")
