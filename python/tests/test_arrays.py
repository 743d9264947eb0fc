"""Arrays in and out: conversions of arguments, results that own their data,
and the library's constant tables."""

import gc
import importlib.metadata
import re

import numpy as np
import pytest

import quenzel

D65 = np.array([[95.05], [100.0], [108.9]])
SAMPLES = np.array([[95.05, 50.0, 20.0], [100.0, 60.0, 30.0], [108.9, 20.0, 70.0]])


def test_result_owns_the_library_matrix_without_copy():
    lab = quenzel.xyz_to_lab(SAMPLES, True, axis=0)
    assert lab.dtype == np.float64 and lab.shape == (3, 3)
    assert lab.flags.c_contiguous and lab.flags.writeable
    # The data belongs to the library's matrix, which the base object holds:
    # numpy did not copy it into storage of its own.
    assert not lab.flags.owndata
    assert type(lab.base).__name__ == "PyCapsule"
    expected = lab.copy()
    gc.collect()
    np.testing.assert_array_equal(lab, expected)
    # A view outlives the array it came from.
    view = lab[1:]
    del lab
    gc.collect()
    np.testing.assert_array_equal(view, expected[1:])


@pytest.mark.parametrize(
    "convert",
    [
        lambda a: a.tolist(),
        lambda a: a.astype(np.float32),  # the values are exact in float32
        lambda a: np.asfortranarray(a),
        lambda a: np.repeat(a, 2, axis=1)[:, ::2],  # strided view
        lambda a: quenzel.Matrix(a),
        lambda a: a.astype(np.int64),
    ],
    ids=["list", "float32", "fortran", "strided", "Matrix", "int"],
)
def test_arguments_accept_what_numpy_converts(convert):
    values = np.array([[95.0, 50.0, 20.0], [100.0, 60.0, 30.0], [108.0, 20.0, 70.0]])
    expected = quenzel.xyz_to_lab(values, axis=0)
    np.testing.assert_array_equal(quenzel.xyz_to_lab(convert(values), axis=0), expected)


def test_a_lux_row_broadcasts_as_numpy_broadcasts():
    reference, test = SAMPLES, SAMPLES * [[1.0], [1.02], [0.97]]
    one_row = quenzel.delta_e_plus(reference, test, [[30.0, 35.0, 40.0]], axis=0)
    assert one_row.shape == (1, 3)
    values = quenzel.delta_e_plus(reference, test, [30.0, 35.0, 40.0], axis=0)
    assert values.shape == (3,)
    np.testing.assert_array_equal(values, one_row[0])


@pytest.mark.parametrize(
    "values, message",
    [
        (np.zeros((3, 0)), "xyz has shape (3, 0): no samples"),
        (np.zeros((0,)), "xyz has shape (0,), but axis=0 must hold its 3 components"),
        (np.zeros((2, 3, 1)), "xyz has shape (2, 3, 1), but axis=0 must hold its 3 components"),
        (5.0, "xyz is a scalar, but is a set of samples with 3 components along axis 0"),
    ],
)
def test_arrays_without_a_matrix_are_refused(values, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        quenzel.xyz_to_lab(values)


def test_an_argument_numpy_cannot_convert_is_a_type_error():
    with pytest.raises(TypeError):
        quenzel.xyz_to_lab([["a", "b"], ["c", "d"], ["e", "f"]])
    with pytest.raises(TypeError):
        quenzel.xyz_to_lab(None)


def test_functions_that_change_a_set_in_place_leave_the_argument_alone():
    lab = quenzel.xyz_to_lab(SAMPLES * [[1.4], [1.0], [0.6]], True, axis=0)
    matrix = quenzel.Matrix(lab)
    before = np.array(matrix)
    lut = quenzel.generate_adapted_lut(0.5)
    for result in (
        quenzel.apply_adapting_lut(lut, matrix, 1.0, -1.0),
        quenzel.polygon_clipping(quenzel.generate_adapted_polygon(0.9), matrix),
        quenzel.compute_display_white(matrix),
    ):
        assert result is not None and result.shape == lab.shape
        assert not np.array_equal(result, before)
    np.testing.assert_array_equal(np.asarray(matrix), before)
    # An array argument is read block by block into copies, so it stays
    # unchanged too.
    np.testing.assert_array_equal(quenzel.apply_adapting_lut(lut, lab, axis=0),
                                  quenzel.apply_adapting_lut(lut, matrix))
    np.testing.assert_array_equal(lab, before)


def test_constant_tables():
    np.testing.assert_array_equal(quenzel.D65_WHITE_POINT, [95.05, 100.0, 108.9])
    assert quenzel.CIE_EPSILON == 0.008856 and quenzel.CIE_KAPPA == 903.3
    assert quenzel.BB_X.shape == quenzel.BB_Y.shape == (10,)
    assert quenzel.BB_X[0] == 0.0 and quenzel.BB_X[8] == 1.0
    assert quenzel.RELAXED_LUT.shape == quenzel.AGGRESSIVE_LUT.shape == (55, 29)
    assert np.all(quenzel.RELAXED_LUT >= quenzel.AGGRESSIVE_LUT)
    # The polygon tables have the layout of the generated polygons (2 x n).
    for strength, table in [(0.9, quenzel.POLY_STRONG_COORDS), (0.1, quenzel.POLY_OLD_COORDS),
                            (0.5, quenzel.POLY_WEAK_COORDS)]:
        np.testing.assert_array_equal(quenzel.generate_adapted_polygon(strength), table)


@pytest.mark.parametrize("name", ["D65_WHITE_POINT", "BB_X", "BB_Y", "RELAXED_LUT",
                                  "AGGRESSIVE_LUT", "POLY_STRONG_COORDS", "POLY_OLD_COORDS",
                                  "POLY_WEAK_COORDS"])
def test_constant_tables_cannot_be_changed(name):
    table = getattr(quenzel, name)
    with pytest.raises(ValueError):
        table.flat[0] = 1.0
    with pytest.raises(ValueError):
        table.flags.writeable = True


def test_version():
    assert re.fullmatch(r"1\.0-\d+", quenzel.version_info())
    # One version, in PEP 440 form for Python: "1.0.post263" of "1.0-263"
    # ("1.0" of build 0), and the same in the package's metadata (the build
    # tree has its .dist-info beside the package, as an installation does).
    short, build = quenzel.version_info().split("-")
    assert quenzel.__version__ == (short if build == "0" else f"{short}.post{build}")
    assert importlib.metadata.version("quenzel") == quenzel.__version__
    assert quenzel.VERSION_STRING == "@(#)PROGRAM:Quenzel  PROJECT:Quenzel-1\n"
    assert quenzel.VERSION_NUMBER == 1.0
    assert quenzel.BUNDLE_IDENTIFIER == "org.quenzel.Quenzel"
