"""Both layouts of sample sets: axis=0 (components first, the library's) and
axis=-1 (components last, colour-science's), with leading dimensions,
broadcasting, and the errors of shapes that fit neither."""

import re

import numpy as np
import pytest

import quenzel

RNG = np.random.default_rng(5)
XYZ = RNG.uniform(5.0, 100.0, (3, 12))
TEST_XYZ = XYZ * RNG.uniform(0.95, 1.05, XYZ.shape)
LAB = quenzel.util_xyz_to_lab(XYZ)
TEST_LAB = quenzel.util_xyz_to_lab(TEST_XYZ)
LUX = RNG.uniform(10.0, 50.0, 12)
POLYGON = quenzel.generate_adapted_polygon(0.9)
LUT = quenzel.generate_adapted_lut(0.5)




# (name, call taking the set and the axis, the set)
SET_FUNCTIONS = [
    ("util_xyz_to_lab", lambda v, axis: quenzel.util_xyz_to_lab(v, axis=axis), XYZ),
    ("xyz_to_lab", lambda v, axis: quenzel.xyz_to_lab(v, True, axis=axis), XYZ),
    ("lab_to_xyz", lambda v, axis: quenzel.lab_to_xyz(v, axis=axis), LAB),
    ("xyz_to_xyy", lambda v, axis: quenzel.xyz_to_xyy(v, axis=axis), XYZ),
    ("xyy_to_xyz", lambda v, axis: quenzel.xyy_to_xyz(v, axis=axis), quenzel.xyz_to_xyy(XYZ)),
    ("blackbody_clipping", lambda v, axis: quenzel.blackbody_clipping(v, axis=axis),
     quenzel.xyz_to_xyy(XYZ)),
    ("compute_display_white", lambda v, axis: quenzel.compute_display_white(v, axis=axis), XYZ),
    ("apply_adapting_lut", lambda v, axis: quenzel.apply_adapting_lut(LUT, v, 1.0, -1.0, axis=axis),
     LAB),
    ("polygon_clipping", lambda v, axis: quenzel.polygon_clipping(POLYGON, v, axis=axis), LAB),
    ("compute_tandril_adapted_xyz",
     lambda v, axis: quenzel.compute_tandril_adapted_xyz(v, POLYGON, LUT, axis=axis), XYZ),
]
SET_IDS = [case[0] for case in SET_FUNCTIONS]


@pytest.mark.parametrize("name, call, values", SET_FUNCTIONS, ids=SET_IDS)
def test_both_layouts_agree_after_transposing(name, call, values):
    rows = call(values, 0)
    assert rows.shape == values.shape
    np.testing.assert_array_equal(call(values.T, -1), rows.T)
    np.testing.assert_array_equal(call(np.ascontiguousarray(values.T), -1), rows.T)


@pytest.mark.parametrize("name, call, values", SET_FUNCTIONS, ids=SET_IDS)
def test_leading_dimensions_are_kept(name, call, values):
    rows = call(values, 0)
    stacked = values.T.reshape(2, 2, 3, 3)  # (..., 3) with leading (2, 2, 3)
    result = call(stacked, -1)
    assert result.shape == stacked.shape
    np.testing.assert_array_equal(result.reshape(12, 3), rows.T)
    # With axis=0 the other axes are samples too.
    np.testing.assert_array_equal(call(values.reshape(3, 4, 3), 0).reshape(3, 12), rows)


@pytest.mark.parametrize("name, call, values", SET_FUNCTIONS, ids=SET_IDS)
def test_a_set_of_another_shape_names_itself_and_the_fix(name, call, values):
    argument = {"xyy_to_xyz": "xyy", "blackbody_clipping": "xyy", "lab_to_xyz": "lab",
                "apply_adapting_lut": "lab", "polygon_clipping": "lab"}.get(name, "xyz")
    cases = [
        (np.ones((12, 3)), 0,
         f"{argument} has shape (12, 3), but axis=0 must hold its 3 components; its last "
         "axis has 3: pass axis=-1 for the (..., 3) layout (or .T)"),
        (np.ones((3, 12)), -1,
         f"{argument} has shape (3, 12), but axis=-1 must hold its 3 components; its first "
         "axis has 3: pass axis=0 for the (3, N) layout (or .T)"),
        (np.ones((5, 3)), 0, f"{argument} has shape (5, 3), but axis=0 must hold its 3 components"),
        (np.ones((2, 4)), -1, f"{argument} has shape (2, 4), but axis=-1 must hold its 3"),
        (np.ones(3), 1, f"{argument} has shape (3,), which has no axis 1"),
    ]
    for value, axis, message in cases:
        with pytest.raises(ValueError, match=re.escape(message)):
            call(value, axis)


# (name, call taking reference, test and the axis)
PAIR_FUNCTIONS = [
    ("delta_e_plus", lambda r, t, lux, axis: quenzel.delta_e_plus(r, t, lux, axis=axis), XYZ,
     TEST_XYZ),
    ("delta_e_plus_lab", lambda r, t, lux, axis: quenzel.delta_e_plus_lab(r, t, lux, axis=axis),
     LAB, TEST_LAB),
    ("delta_e_2000", lambda r, t, lux, axis: quenzel.delta_e_2000(r, t, axis=axis), LAB,
     TEST_LAB),
]
PAIR_IDS = [case[0] for case in PAIR_FUNCTIONS]


@pytest.mark.parametrize("name, call, reference, test", PAIR_FUNCTIONS, ids=PAIR_IDS)
def test_per_sample_results_have_the_sample_shape(name, call, reference, test):
    values = call(reference, test, LUX, 0)
    assert values.shape == (12,)
    np.testing.assert_array_equal(call(reference.T, test.T, LUX, -1), values)
    leading = call(reference.T.reshape(3, 4, 3), test.T.reshape(3, 4, 3), LUX.reshape(3, 4), -1)
    assert leading.shape == (3, 4)
    np.testing.assert_array_equal(leading.ravel(), values)


@pytest.mark.parametrize("name, call, reference, test", PAIR_FUNCTIONS, ids=PAIR_IDS)
def test_samples_broadcast(name, call, reference, test):
    # A scalar lux, and one reference against every test.
    lux = 30.0
    expected = call(np.repeat(reference[:, :1], 12, axis=1), test, np.full(12, lux), 0)
    np.testing.assert_array_equal(call(reference[:, 0], test, lux, 0), expected)
    np.testing.assert_array_equal(call(reference[:, 0], test.T, lux, -1), expected)
    if name != "delta_e_2000":
        # A (2, 1) lux against 12 samples: 2 x 12 results.
        two = call(reference, test, [[20.0], [40.0]], 0)
        assert two.shape == (2, 12)
        np.testing.assert_array_equal(two[1], call(reference, test, np.full(12, 40.0), 0))
    with pytest.raises(ValueError, match=re.escape("do not broadcast")):
        call(reference.T, test.T[:5], lux, -1)


def test_the_readme_example_in_the_other_layout():
    reference = np.array([[95.05, 100.0, 108.9], [100.0, 100.0, 100.0], [20.0, 30.0, 40.0]])
    test = np.array([[100.0, 100.0, 100.0], [98.0, 100.0, 104.0], [22.0, 30.0, 38.0]])
    np.testing.assert_array_equal(quenzel.delta_e_plus(reference, test, 30.0, axis=-1),
                                  quenzel.delta_e_plus(reference.T, test.T, 30.0, axis=0))
    assert quenzel.delta_e_plus(reference, test, 30.0, axis=-1)[0] > 3.0


def test_reports_of_the_library_keep_name_and_reason_and_gain_the_shapes():
    with pytest.raises(quenzel.MatrixDimensionException) as caught:
        quenzel.delta_e_plus(np.ones((4, 3)), np.ones((4, 3)), 1.0)
    error = caught.value
    assert error.reason == "Expect reference XYZ to be three-dimensional; instead saw 4 dimensions."
    assert str(error) == error.reason
    assert "reference of shape (4, 3) with components on axis 0" in error.__notes__[0]
    assert any("pass axis=-1" in line for line in error.__notes__)


def test_estimates_in_both_layouts(cmfs, training, sensor, counts):
    few = counts[:, :40]
    rows = quenzel.resp_to_xyz(cmfs, training, sensor, few)
    np.testing.assert_array_equal(quenzel.resp_to_xyz(cmfs, training, sensor, few.T, axis=-1),
                                  rows.T)
    stacked = quenzel.resp_to_xyz(cmfs, training, sensor, few.T.reshape(4, 10, 5), axis=-1)
    assert stacked.shape == (4, 10, 3)
    training_counts = quenzel.generate_training_counts(sensor, training)
    training_xyzs = quenzel.generate_training_xyzs(cmfs, training)
    weights = quenzel.compute_weights(few, training_counts)
    assert weights.shape == (40, training.num_populated_spectra)
    np.testing.assert_array_equal(quenzel.compute_weights(few.T, training_counts, axis=-1),
                                  weights)
    np.testing.assert_array_equal(
        quenzel.compute_weights(few.T.reshape(4, 10, 5), training_counts, axis=-1),
        weights.reshape(4, 10, -1))
    np.testing.assert_array_equal(
        quenzel.estimate_xyz_from_responses(few.T, training_counts, training_xyzs, axis=-1),
        quenzel.estimate_xyz_from_responses(few, training_counts, training_xyzs).T)


def test_adaptation_in_both_layouts_and_its_warning_under_error_filters():
    quenzel.configure_adaptation(0.5)
    rows = quenzel.apply_adaptation(XYZ, axis=0)
    np.testing.assert_array_equal(quenzel.apply_adaptation(XYZ.T, axis=-1), rows.T)
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error", quenzel.QuenzelWarning)
        with pytest.raises(quenzel.QuenzelWarning, match="cannot be clipped"):
            quenzel.apply_adaptation([[0.0, 0.0, 0.0]], axis=-1)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", quenzel.QuenzelWarning)
        assert np.isnan(quenzel.apply_adaptation([[0.0, 0.0, 0.0]], axis=-1)).all()


@pytest.mark.parametrize("value, kind", [(None, TypeError), ([["a", "b", "c"]], TypeError)])
def test_what_numpy_cannot_convert_is_a_type_error_naming_the_argument(value, kind):
    with pytest.raises(kind, match="^xyz must be an array of numbers"):
        quenzel.xyz_to_lab(value, axis=-1)


@pytest.mark.parametrize("axis, message", [
    (True, "axis must be an integer naming the axis of the components (0 or -1), not True"),
    (None, "axis must be an integer naming the axis of the components (0 or -1), not None"),
    ("0", "axis must be an integer naming the axis of the components (0 or -1), not str"),
    (0.0, "axis must be an integer naming the axis of the components (0 or -1), not float"),
])
def test_an_axis_that_is_no_integer_is_a_type_error_naming_it(axis, message):
    with pytest.raises(TypeError, match=re.escape(message)):
        quenzel.xyz_to_lab(XYZ, axis=axis)


def test_a_numpy_integer_axis_is_an_axis():
    np.testing.assert_array_equal(quenzel.xyz_to_lab(XYZ.T, axis=np.int64(-1)),
                                  quenzel.xyz_to_lab(XYZ.T, axis=-1))


@pytest.mark.parametrize("call", [
    lambda a: quenzel.xyz_to_lab(a),
    lambda a: quenzel.delta_e_plus(a, a, 30.0),
    lambda a: quenzel.compute_weights(np.ones((5, 5)), np.ones((5, 3))),
])
def test_a_square_set_needs_an_explicit_axis(call):
    square = np.array([[95.05, 50.0, 20.0], [100.0, 60.0, 30.0], [108.9, 20.0, 70.0]])
    with pytest.raises(ValueError, match=r"has shape \((3, 3|5, 5)\): either axis could hold"):
        call(square)


def test_a_square_set_with_an_axis_or_as_a_matrix_is_read_as_told():
    square = np.array([[95.05, 50.0, 20.0], [100.0, 60.0, 30.0], [108.9, 20.0, 70.0]])
    rows = quenzel.xyz_to_lab(square, axis=0)
    np.testing.assert_array_equal(quenzel.xyz_to_lab(square.T, axis=-1), rows.T)
    # A Matrix is in the library's layout by what it is.
    np.testing.assert_array_equal(quenzel.xyz_to_lab(quenzel.Matrix(square)), rows)


def test_masked_values_read_as_missing_measurements():
    values = np.ma.masked_array(XYZ.copy(), mask=np.zeros(XYZ.shape, bool))
    values.mask[1, 2] = True
    values.data[1, 2] = 1e6  # what lies under the mask is never read
    lab = quenzel.xyz_to_lab(values, axis=0)
    assert np.isnan(lab[:, 2]).all()
    np.testing.assert_array_equal(np.delete(lab, 2, axis=1),
                                  quenzel.xyz_to_lab(np.delete(XYZ, 2, axis=1), axis=0))
