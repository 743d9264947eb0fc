"""The bound functions: each reaches its library function with its arguments
in the right places, and its results and "no result" come back as
documented. The colour science itself is tested with the library."""

import numpy as np
import pytest

import quenzel
from conftest import mixtures

D65 = quenzel.D65_WHITE_POINT.reshape(3, 1)


def test_colour_space_round_trips():
    xyz = np.array([[20.0, 60.0, 95.05], [30.0, 50.0, 100.0], [40.0, 10.0, 108.9]])
    np.testing.assert_allclose(quenzel.util_xyz_to_lab(D65 * 3), [[100.0], [0.0], [0.0]],
                               atol=1e-12)
    np.testing.assert_array_equal(quenzel.util_xyz_to_lab(xyz, axis=0),
                                  quenzel.xyz_to_lab(xyz, True, quenzel.D65_WHITE_POINT, axis=0))
    lab = quenzel.xyz_to_lab(xyz, axis=0)
    np.testing.assert_allclose(quenzel.lab_to_xyz(lab, axis=0), xyz, rtol=1e-13)
    # Against another white, D65 itself is no longer neutral.
    assert abs(quenzel.xyz_to_lab(D65, white_point=[96.42, 100.0, 82.51])[2, 0]) > 10
    xyy = quenzel.xyz_to_xyy(xyz, axis=0)
    np.testing.assert_allclose(xyy[:2], xyz[:2] / xyz.sum(axis=0), rtol=1e-15)
    np.testing.assert_allclose(quenzel.xyy_to_xyz(xyy, axis=0), xyz, rtol=1e-13)


@pytest.mark.parametrize("function", [quenzel.util_xyz_to_lab, quenzel.xyz_to_lab,
                                      quenzel.lab_to_xyz, quenzel.xyz_to_xyy,
                                      quenzel.xyy_to_xyz, quenzel.blackbody_clipping])
def test_sets_without_three_rows_are_refused(function):
    for rows in (2, 4):
        with pytest.raises(ValueError, match=rf"shape \({rows}, 4\), but axis=0 must hold its 3"):
            function(np.ones((rows, 4)))


def test_white_point_needs_three_values():
    with pytest.raises(ValueError, match="white_point holds 2 values, but 3 are expected"):
        quenzel.xyz_to_lab(D65, white_point=[1.0, 2.0])


def test_delta_e_plus_of_the_readme_example():
    reference = [[95.05, 100.0], [100.0, 100.0], [108.9, 100.0]]
    test = [[100.0, 98.0], [100.0, 100.0], [100.0, 104.0]]
    result = quenzel.delta_e_plus(reference, test, [40.0, 20.0])
    assert result.shape == (2,)
    assert result[0] == pytest.approx(10.6219, abs=1e-4)


def test_delta_e_functions_agree_in_argument_order(xyz_pairs):
    reference, test, lux = xyz_pairs
    reference_lab = quenzel.util_xyz_to_lab(reference)
    test_lab = quenzel.util_xyz_to_lab(test)
    plus = quenzel.delta_e_plus(reference, test, lux)
    np.testing.assert_array_equal(plus, quenzel.delta_e_plus_lab(reference_lab, test_lab, lux))
    # The weight depends on the hue of test minus reference: swapping the
    # sets changes it.
    assert not np.array_equal(plus, quenzel.delta_e_plus(test, reference, lux))

    de2000 = quenzel.delta_e_2000(reference_lab, test_lab)
    assert de2000.shape == (reference.shape[1],)
    np.testing.assert_array_equal(quenzel.delta_e_2000_kernel(test_lab, reference_lab), de2000)
    kernel = quenzel.delta_e_plus_kernel(de2000, test_lab[1], test_lab[2], reference_lab[1],
                                         reference_lab[2], lux)
    np.testing.assert_array_equal(kernel, plus)


@pytest.mark.parametrize("call, message", [
    (lambda: quenzel.delta_e_2000_kernel(np.ones((3, 4)), np.ones((3, 5))),
     "test_lab and reference_lab must both be 3 x N, but are 3 x 4 and 3 x 5"),
    (lambda: quenzel.delta_e_2000_kernel(np.ones((2, 4)), np.ones((2, 4))),
     "must both be 3 x N, but are 2 x 4 and 2 x 4"),
    (lambda: quenzel.delta_e_plus_kernel(*[np.ones(4)] * 5, np.ones(3)),
     "lux holds 3 values, but 4 are expected"),
    (lambda: quenzel.delta_e_plus_kernel(np.ones((2, 2)), *[np.ones(4)] * 5),
     "delta_e must be an array of one dimension, not 2"),
    (lambda: quenzel.linear_interpolation([0.0, 1.0], [0.0], [0.5]),
     "y holds 1 values, but 2 are expected"),
    (lambda: quenzel.vec_cross([1.0, 0.0], [0.0, 1.0, 0.0]), "a holds 2 values, but 3"),
    (lambda: quenzel.segment_intersect([0.0, 0.0], [1.0, 1.0], [0.0], [1.0, 0.0]),
     "q1 holds 1 values, but 2"),
    (lambda: quenzel.trimmed_extrapolation([], [], 4), "values must hold at least one value"),
    (lambda: quenzel.trimmed_extrapolation([1.0, 2.0], [0.0], 4),
     "positions holds 1 values, but 2"),
])
def test_raw_array_kernels_refuse_arrays_they_would_overrun(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_estimate_is_the_estimation_of_the_training_synthesis(cmfs, sensor, training, counts):
    xyz = quenzel.resp_to_xyz(cmfs, training, sensor, counts)
    assert xyz.shape == (3, counts.shape[1])
    training_counts = quenzel.generate_training_counts(sensor, training)
    training_xyzs = quenzel.generate_training_xyzs(cmfs, training)
    assert training_counts.shape == (5, training.num_populated_spectra)
    assert training_xyzs.shape == (3, training.num_populated_spectra)
    np.testing.assert_array_equal(
        quenzel.estimate_xyz_from_responses(counts, training_counts, training_xyzs), xyz)
    weights = quenzel.compute_weights(counts[:, :10], training_counts)
    assert weights.shape == (10, training.num_populated_spectra)
    assert np.all(weights > 0)
    # Mixtures of training spectra are estimated closely, row by row.
    true_xyz = mixtures(training_xyzs, counts.shape[1], seed=7)
    assert np.all(np.median(np.abs(xyz / true_xyz - 1), axis=1) < 0.01)


def test_estimate_refuses_a_sensor_of_three_channels(cmfs, training):
    three = quenzel.Spectra.init_with_matrix(np.ones((3, 81)), *quenzel.example_data.GRID)
    with pytest.raises(quenzel.MatrixDimensionException,
                       match="Expect DUT responsivity to be either 4 or 5 channels; instead it "
                             "was 3 channels."):
        quenzel.resp_to_xyz(cmfs, training, three, np.ones((3, 2)))


@pytest.mark.parametrize("zero_rows, message", [
    ([0, 1, 2], r"colour-matching function 1 \(x-bar\) is zero"),
    ([1], r"colour-matching function 2 \(y-bar\) is zero"),
])
def test_estimate_refuses_cmfs_without_a_response(training, sensor, counts, zero_rows, message):
    data = np.ones((3, 81))
    data[zero_rows] = 0.0
    cmfs = quenzel.Spectra.init_with_matrix(data, *quenzel.example_data.GRID)
    with pytest.raises(ValueError, match=message):
        quenzel.resp_to_xyz(cmfs, training, sensor, counts)


def test_configured_adaptation_is_the_stateless_computation():
    xyz = np.array([[95.05, 60.0, 30.0, 50.0], [100.0, 50.0, 40.0, 50.0],
                    [108.9, 20.0, 80.0, 50.0]])
    for strength, offset in [(0.3, False), (0.6, True)]:
        quenzel.configure_adaptation(strength, use_ksf_offset=offset)
        shift = quenzel.generate_ksf_offset(strength) if offset else (0.0, 0.0)
        expected = quenzel.compute_tandril_adapted_xyz(
            xyz, quenzel.generate_adapted_polygon(strength),
            quenzel.generate_adapted_lut(strength), *shift)
        np.testing.assert_array_equal(quenzel.apply_adaptation(xyz), expected)
    # Each sample keeps its own Y.
    np.testing.assert_array_equal(expected[1], xyz[1])


def test_adaptation_isolates_a_sample_that_cannot_be_clipped(capfd):
    quenzel.configure_adaptation(0.5)
    good = np.array([[95.05, 60.0], [100.0, 50.0], [108.9, 20.0]])
    with_dark = np.insert(good, 1, 0.0, axis=1)
    with pytest.warns(quenzel.QuenzelWarning) as caught:
        white = quenzel.apply_adaptation(with_dark, axis=0)
    # The dark sample is NaN, the others as without it, as the command's
    # adapt gives them.
    assert np.isnan(white[:, 1]).all()
    np.testing.assert_array_equal(white[:, [0, 2]], quenzel.apply_adaptation(good, axis=0))
    assert [str(w.message) for w in caught] == [
        "apply_adaptation: 1 of 3 samples cannot be clipped to the adaptation polygon (the "
        "first at sample index (1,)); their results are NaN"]
    # The warning points at the caller, and the line no longer reaches
    # standard error.
    assert caught[0].filename == __file__
    assert capfd.readouterr().err == ""


def test_adaptation_steps():
    assert quenzel.generate_adapted_lut(0.5).shape == (55, 29)
    assert quenzel.generate_ksf_offset(0.2) == (-0.9, 0.42000000000000004)
    np.testing.assert_allclose(quenzel.compute_display_white(D65), [[0.9505], [1.0], [1.089]],
                               rtol=1e-12)
    # Outside the polygon the sample moves onto it; inside it stays.
    rectangle = quenzel.POLY_STRONG_COORDS
    clipped = quenzel.polygon_clipping(rectangle, [[100.0, 100.0], [90.0, 10.0], [0.0, 5.0]])
    np.testing.assert_allclose(clipped, [[100.0, 100.0], [45.0, 10.0], [0.0, 5.0]])
    # An all-zero LUT keeps a* and b*, then the offsets apply.
    shifted = quenzel.apply_adapting_lut(np.zeros((55, 29)), [[50.0], [3.0], [4.0]], 1.0, -2.0)
    np.testing.assert_array_equal(shifted, [[50.0], [4.0], [2.0]])
    with pytest.raises(quenzel.MatrixDimensionException, match="adaptLUT.numRows == 55"):
        quenzel.apply_adapting_lut(np.zeros((54, 29)), [[50.0], [3.0], [4.0]])


def test_blackbody_clipping_moves_samples_below_the_locus_only():
    above_and_below = np.array([[0.3127, 0.40], [0.40, 0.30], [1.0, 2.0]])
    clipped = quenzel.blackbody_clipping(above_and_below)
    np.testing.assert_array_equal(clipped[:, 0], above_and_below[:, 0])
    assert clipped[1, 1] > 0.30 and clipped[2, 1] == 2.0


def test_geometry_helpers():
    np.testing.assert_array_equal(quenzel.vec_cross([1, 0, 0], [0, 1, 0]), [0.0, 0.0, 1.0])
    inside, point = quenzel.segment_intersect([0, 0], [1, 1], [0, 1], [1, 0])
    assert inside and point.tolist() == [0.5, 0.5]
    inside, point = quenzel.segment_intersect([0, 0], [1, 1], [0, 1], [1, 2])
    assert not inside and np.all(np.isnan(point))


def test_linear_interpolation_gives_values_and_segments():
    values, segments = quenzel.linear_interpolation([0.0, 1.0, 3.0], [0.0, 10.0, 30.0],
                                                    [0.5, 2.0, 0.0])
    np.testing.assert_array_equal(values, [5.0, 20.0, 0.0])
    assert segments.dtype == np.uint64 and segments.tolist() == [0, 1, 0]
    assert quenzel.linear_interpolation([0.0, 1.0, 3.0], [0.0, 1.0, 3.0], [3.0]) is None
    assert quenzel.linear_interpolation([0.0, 0.0, 3.0], [0.0, 1.0, 3.0], [1.0]) is None


def test_trimmed_extrapolation_resamples_onto_the_output():
    out = quenzel.trimmed_extrapolation([1.0, 3.0], [1.0, 2.0], 4)
    np.testing.assert_array_equal(out, [0.0, 1.0, 3.0, 0.0])


def test_cct_duv_in_both_layouts_with_published_values():
    # D65 (CIE 15: 6504 K, Duv 0.0032) and illuminant A (2856 K, on the
    # locus), their XYZ from the CIE tables.
    xyz = np.array([[95.047, 100.0, 108.883], [109.850, 100.0, 35.585]])
    rows = quenzel.xyz_to_cct_duv(xyz.T)
    assert rows.shape == (2, 2)
    np.testing.assert_allclose(rows[0], [6504, 2856], atol=1.5)
    np.testing.assert_allclose(rows[1], [0.0032, 0.0], atol=1e-4)
    np.testing.assert_array_equal(quenzel.xyz_to_cct_duv(xyz, axis=-1), rows.T)
    stacked = quenzel.xyz_to_cct_duv(np.stack([xyz, xyz]), axis=-1)
    assert stacked.shape == (2, 2, 2)
    np.testing.assert_array_equal(stacked[1], rows.T)


@pytest.mark.parametrize("xyz, cct_nan, duv_nan", [
    ([0.0, 0.0, 0.0], True, True),          # no chromaticity
    ([np.nan, 1.0, 1.0], True, True),       # not finite
    ([0.6, 0.3, 0.001], True, True),        # deep red: beyond the locus' low end
    ([0.3, 0.5, 0.2], True, False),         # |Duv| above DUV_MAX: the distance only
])
def test_cct_duv_outside_its_range(xyz, cct_nan, duv_nan):
    cct, duv = quenzel.xyz_to_cct_duv(xyz)
    assert np.isnan(cct) == cct_nan and np.isnan(duv) == duv_nan
    if not duv_nan:
        assert abs(duv) > quenzel.DUV_MAX


def test_cct_duv_refuses_other_shapes():
    with pytest.raises(ValueError, match=r"shape \(2, 4\), but axis=0 must hold its 3"):
        quenzel.xyz_to_cct_duv(np.ones((2, 4)))
    assert (quenzel.CCT_MIN, quenzel.CCT_MAX, quenzel.DUV_MAX) == (1000.0, 100000.0, 0.05)
    assert quenzel.CIE_C2 == 1.4388e-2 and quenzel.CIE_KM == 683.0


def test_spectra_to_xyz_gives_lux():
    # A flat irradiance of 0.01 W m^-2 nm^-1 on 380-780 nm in 5 nm steps:
    # Y = 683 * 0.01 * 5 * sum(ybar), summed here from the same CMFs.
    cmfs = quenzel.example_data.cie1931_cmfs()
    flat = quenzel.Spectra.init_with_capacity(2, 380, 780, 5)
    flat.add_spectrum_with_equal_spacing(np.full(81, 0.01), 380, 780, 5)
    flat.add_spectrum_with_equal_spacing(np.full(81, 0.02), 380, 780, 5)
    xyz = quenzel.spectra_to_xyz(cmfs, flat)
    assert xyz.shape == (3, 2)
    bars = np.asarray(cmfs.spectral_data)[:3]
    np.testing.assert_allclose(xyz[:, 0], 683 * 0.01 * 5 * bars.sum(axis=1), rtol=1e-13)
    np.testing.assert_allclose(xyz[:, 1], 2 * xyz[:, 0], rtol=1e-15)
    np.testing.assert_array_equal(quenzel.spectra_to_xyz(cmfs, flat, axis=-1), xyz.T)
    coarse = quenzel.Spectra.init_with_capacity(1, 380, 780, 10)
    coarse.add_spectrum_with_equal_spacing(np.full(41, 0.01), 380, 780, 10)
    with pytest.raises(quenzel.WavelengthRangeException, match="same wavelength grid"):
        quenzel.spectra_to_xyz(cmfs, coarse)
    assert quenzel.spectra_to_xyz(cmfs, quenzel.Spectra.init_with_capacity(1, 380, 780, 5)) is None
    with pytest.raises(ValueError, match="axis=2"):
        quenzel.spectra_to_xyz(cmfs, flat, axis=2)


@pytest.mark.parametrize("function, sets", [
    (quenzel.delta_e_plus, ([[95.05], [100.0], [108.9]], [[100.0], [100.0], [100.0]])),
    (quenzel.delta_e_plus_lab, ([[100.0], [0.0], [0.0]], [[100.0], [8.5], [5.6]])),
])
def test_a_negative_lux_is_refused_and_zero_is_a_light_that_is_off(function, sets):
    with pytest.raises(ValueError, match=r"lux holds -40\.0 at flat index 0"):
        function(*sets, -40.0)
    with pytest.raises(ValueError, match=r"lux holds -1e-300 at flat index 1"):
        function(*sets, [40.0, -1e-300])
    # Infinity is refused too, where 1e9 has a result; NaN is a missing lux.
    for infinite in (np.inf, -np.inf):
        with pytest.raises(ValueError, match=r"lux holds -?inf at flat index 1; an illuminance "
                                             r"is a finite number of 0 or more"):
            function(*sets, [40.0, infinite])
    assert np.isfinite(function(*sets, 1e9)).all()
    assert np.isnan(function(*sets, np.nan)).all()
    assert np.isfinite(function(*sets, 0.0)).all()


@pytest.mark.parametrize("function", [quenzel.delta_e_plus, quenzel.delta_e_plus_lab])
@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("bad", [-2.5, np.inf])
def test_a_lux_outside_is_named_from_any_block_of_a_large_set(function, threads, bad):
    # Several column blocks, the first bad lux in a late one and another after
    # it: the first is named, however the blocks run.
    n = 3 * 4096 + 5
    rng = np.random.default_rng(3)
    reference, test = rng.uniform(5.0, 100.0, (2, 3, n))
    lux = rng.uniform(10.0, 50.0, n)
    lux[[9000, 12000]] = bad, -1.0
    with pytest.raises(ValueError, match=rf"lux holds {bad!r} at flat index 9000; "):
        function(reference, test, lux, threads=threads)
    # Also when the sets are wrong as well (the lux is named first, as for a
    # small set), and in the (N, 3) layout.
    with pytest.raises(ValueError, match=r"lux holds .* at flat index 9000; "):
        function(reference[:2], test[:2], lux, threads=threads)
    with pytest.raises(ValueError, match=r"lux holds .* at flat index 9000; "):
        function(reference.T, test.T, lux, axis=-1, threads=threads)
    lux[[9000, 12000]] = 0.0, np.nan
    values = function(reference, test, lux, threads=threads)
    assert np.isfinite(values[9000]) and np.isnan(values[12000])
