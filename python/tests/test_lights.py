"""quenzel.lights: the library's light models through Python, checked
against facts of their own (CIE D65, the targeted CCT)."""

import numpy as np
import pytest

import quenzel
from quenzel import example_data, lights

FINE = (360.0, 830.0, 1.0)


def xyz(spectra):
    return quenzel.spectra_to_xyz(example_data.cie1931_cmfs(FINE), spectra)


def test_daylight_at_6500_k_by_the_old_c2_is_d65():
    illuminants = example_data.cie_illuminants((380.0, 780.0, 5.0))
    names = example_data.cie_illuminant_names()
    d65 = np.asarray(illuminants.spectral_data)[names.index("D65")]
    model = np.asarray(lights.daylight(6500.0 * 1.4388 / 1.438, (380.0, 780.0, 5.0)).spectral_data)[0]
    np.testing.assert_allclose(model, d65, atol=0.011)


def test_white_leds_hit_their_cct_and_duv():
    cct, duv = quenzel.xyz_to_cct_duv(xyz(lights.white_led([2700.0, 6500.0], [0.01, -0.01], FINE)))
    np.testing.assert_allclose(cct, [2700.0, 6500.0], rtol=2e-4)
    np.testing.assert_allclose(duv, [0.01, -0.01], atol=1.2e-4)


def test_cct_duv_to_xy_inverts_xyz_to_cct_duv():
    xy = lights.cct_duv_to_xy([3000.0, 10000.0], 0.005)
    X, Y = xy[0] / xy[1], np.ones(2)
    back = quenzel.xyz_to_cct_duv(np.vstack([X, Y, (1 - xy[0] - xy[1]) / xy[1]]))
    np.testing.assert_allclose(back[0], [3000.0, 10000.0], rtol=2e-4)
    np.testing.assert_allclose(back[1], [0.005, 0.005], atol=1e-4)


def test_mix_gives_the_share_of_illuminance():
    a, b = lights.planckian(2700.0, FINE), lights.white_led(5000.0, 0.0, FINE)
    ya, yb = xyz(a)[1, 0], xyz(b)[1, 0]
    mixed = xyz(lights.mix(a, b, [0.0, 0.5, 1.0]))[1]
    np.testing.assert_allclose(mixed, [ya, (ya + yb) / 2, yb], rtol=1e-12)


def test_errors_are_the_librarys():
    with pytest.raises(quenzel.ValueRangeException, match="daylight temperature from 4000 K"):
        lights.daylight(3000.0)
    with pytest.raises(ValueError, match="the three bands can mix"):
        lights.bands_for_chromaticity(lights.RGB, 0.1, 0.8)
    with pytest.raises(ValueError, match=r"three \(peak, width\) pairs"):
        lights.bands_for_cct_duv([[450.0, 20.0]], 3000.0, 0.0)
    spectrum = np.asarray(lights.bands([450.0, 560.0], [20.0, 100.0], [1.0, 2.0]).spectral_data)[0]
    assert spectrum.argmax() + 360 == 450  # the narrow band has the higher peak
