"""quenzel.Matrix and quenzel.Spectra."""

import pickle

import numpy as np
import pytest

import quenzel
from quenzel import Matrix, Spectra

A = np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])


def test_matrix_is_a_view_for_numpy():
    matrix = Matrix(A)
    assert (matrix.num_rows, matrix.num_cols) == matrix.shape == (2, 3)
    view = np.asarray(matrix)
    np.testing.assert_array_equal(view, A)
    copy = matrix.copy()
    view[0, 0] = 9.0
    assert np.asarray(matrix)[0, 0] == 9.0
    assert np.asarray(copy)[0, 0] == 1.0
    # The view keeps the matrix alive.
    del matrix
    assert view[1, 2] == 6.0


def test_matrix_operations():
    matrix = Matrix(A)
    np.testing.assert_array_equal(np.asarray(matrix.transpose()), A.T)
    np.testing.assert_array_equal(np.asarray(matrix.sum_squared_col()), [[17.0, 29.0, 45.0]])
    np.testing.assert_array_equal(np.asarray(matrix.dot(A, right_transpose=True)), A @ A.T)
    np.testing.assert_array_equal(np.asarray(matrix.dot(Matrix(A), True, False)), A.T @ A)
    # Rows 0..1, column 1..2 of A times rows 1..2 of A.T: a 2 x 2 block.
    block = matrix.dot(A.T, (0, 2), (1, 2), False, (1, 2), (0, 2), False)
    np.testing.assert_array_equal(np.asarray(block), A[:, 1:3] @ A.T[1:3, :])
    assert matrix.dot(A.T, (0, 0), (0, 3), False, (0, 3), (0, 2), False) is None

    target = Matrix.init_with_rows(3, 3)
    np.asarray(target)[:] = -1.0
    matrix.dot_preallocated(A.T, target, False, False)
    np.testing.assert_array_equal(np.asarray(target)[:2, :2], A @ A.T)
    assert np.all(np.asarray(target)[2] == -1.0)
    with pytest.raises(quenzel.MatrixDimensionException,
                       match="Destination matrix must not be an operand of the product."):
        target.dot_preallocated(target, target)
    with pytest.raises(quenzel.MatrixAlignmentException,
                       match="Lefthand number of columns and righthand number of rows should "
                             "match, but are 3 and 2 respectively"):
        matrix.dot(A)

    square = Matrix([[2.0, 1.0], [1.0, 1.0]])
    square.inverse()
    np.testing.assert_allclose(np.asarray(square), [[1.0, -1.0], [-1.0, 2.0]])
    with pytest.raises(quenzel.MatrixDimensionException,
                       match=r"Matrix must be square to be invertible, but is \[2, 3\]."):
        matrix.inverse()
    assert Matrix.init_with_rows(0, 3) is None


def test_matrix_csv_round_trip(tmp_path):
    path = str(tmp_path / "m.csv")
    Matrix(A / 4).to_csv(path)
    with open(path) as file:
        assert file.read() == "0.250000,0.500000,0.750000\n1.000000,1.250000,1.500000\n"
    read = Matrix.matrix_with_csv(path, skip_cols=1, transpose=True)
    np.testing.assert_array_equal(np.asarray(read), (A / 4)[:, 1:].T)


def test_matrix_print(capfd):
    Matrix([[1.0, 2.5]]).print_shape()
    assert capfd.readouterr().out == "[1, 2]\n"


def test_matrix_pickles_with_its_values():
    copy = pickle.loads(pickle.dumps(Matrix(A)))
    assert isinstance(copy, Matrix)
    np.testing.assert_array_equal(np.asarray(copy), A)


def test_spectra_fill_and_dot():
    spectra = Spectra.init_with_capacity(3, 400.0, 440.0, 10.0)
    assert (spectra.num_total_spectra, spectra.num_wavelengths) == (3, 5)
    assert (spectra.wavelength_min, spectra.wavelength_max, spectra.wavelength_step) == (
        400.0, 440.0, 10.0)
    spectra.add_spectrum_with_equal_spacing([1.0, 2.0, 3.0, 4.0, 5.0], 400.0, 440.0, 10.0)
    # On a grid twice as fine, every other sample lands on this grid.
    spectra.add_spectrum_with_equal_spacing(np.arange(9.0), 400.0, 440.0, 5.0)
    spectra.add_spectrum_with_arbitrary_spacing([10.0, 30.0], [410.0, 430.0])
    assert spectra.num_populated_spectra == 3
    rows = np.asarray(spectra.spectral_data)
    np.testing.assert_array_equal(rows, [[1, 2, 3, 4, 5], [0, 2, 4, 6, 8], [0, 10, 20, 30, 0]])
    np.testing.assert_array_equal(spectra.dot(spectra), rows @ rows.T)
    assert Spectra.init_with_capacity(1, 400.0, 440.0, 10.0).dot(spectra) is None


@pytest.mark.parametrize("call, message", [
    (lambda s: s.add_spectrum_with_equal_spacing([1.0, 2.0], 400.0, 440.0, 10.0),
     "spectrum holds 2 values, but 5 are expected"),
    (lambda s: s.add_spectrum_with_arbitrary_spacing([1.0, 2.0], [400.0]),
     "wavelengths holds 1 values, but 2 are expected"),
])
def test_spectra_adds_refuse_arrays_of_the_wrong_length(call, message):
    spectra = Spectra.init_with_capacity(1, 400.0, 440.0, 10.0)
    with pytest.raises(ValueError, match=message):
        call(spectra)
    assert spectra.num_populated_spectra == 0


def test_spectra_add_of_an_empty_grid_is_an_error_record():
    spectra = Spectra.init_with_capacity(1, 400.0, 440.0, 10.0)
    with pytest.raises(quenzel.QZLError) as caught:
        spectra.add_spectrum_with_equal_spacing([], 400.0, 300.0, 10.0)
    assert caught.value.code == quenzel.ErrorCode.SPECTRUM_EMPTY


def test_spectra_from_isd_and_csv(tmp_path):
    isd = tmp_path / "lamp.isd"
    isd.write_text("NumberOfDataX=3\nData\n400\t1.0\n420\t3.0\n440\t5.0\n")
    spectra = Spectra.init_with_capacity(1, 400.0, 440.0, 10.0)
    spectra.add_spectrum_from_isd(str(isd))
    np.testing.assert_array_equal(np.asarray(spectra.spectral_data), [[1, 2, 3, 4, 5]])

    short = tmp_path / "short.isd"
    short.write_text("NumberOfDataX=3\nData\n400\t1.0\n")
    with pytest.raises(quenzel.QZLError) as caught:
        spectra.add_spectrum_from_isd(str(short))
    assert caught.value.code == quenzel.ErrorCode.ISD_SHORT_DATA

    csv = tmp_path / "spectra.csv"
    csv.write_text("name,400,420\na,1,2\nb,3,4\n")
    read = Spectra.spectra_with_csv(str(csv), 1, 1, False, 400.0, 420.0, 20.0)
    assert read.num_populated_spectra == 2
    np.testing.assert_array_equal(np.asarray(read.spectral_data), [[1, 2], [3, 4]])


def test_spectra_from_a_matrix_shares_it():
    matrix = Matrix(np.ones((2, 3)))
    spectra = Spectra.init_with_matrix(matrix, 400.0, 420.0, 10.0)
    np.asarray(matrix)[0, 0] = 7.0
    assert np.asarray(spectra.spectral_data)[0, 0] == 7.0
    spectra.spectral_data = np.zeros((4, 3))
    assert spectra.num_total_spectra == 4
    spectra.num_populated_spectra = 1
    assert spectra.num_populated_spectra == 1


def test_spectra_pickle_with_grid_and_fill():
    spectra = Spectra.init_with_capacity(3, 400.0, 440.0, 10.0)
    spectra.add_spectrum_with_equal_spacing([1.0, 2.0, 3.0, 4.0, 5.0], 400.0, 440.0, 10.0)
    copy = pickle.loads(pickle.dumps(spectra))
    assert (copy.num_total_spectra, copy.num_populated_spectra, copy.num_wavelengths) == (3, 1, 5)
    assert (copy.wavelength_min, copy.wavelength_max, copy.wavelength_step) == (400.0, 440.0,
                                                                                10.0)
    np.testing.assert_array_equal(np.asarray(copy.spectral_data),
                                  np.asarray(spectra.spectral_data))
    empty = pickle.loads(pickle.dumps(Spectra.init_with_capacity(0, 400.0, 440.0, 10.0)))
    assert empty.spectral_data is None and empty.num_wavelengths == 5


# Objects made without __init__: by __new__, or by a crafted pickle that
# never sets the state.
UNINITIALISED = [
    ("Matrix", lambda m: m.shape), ("Matrix", lambda m: m.num_rows),
    ("Matrix", lambda m: m.copy()), ("Matrix", lambda m: np.asarray(m)),
    ("Matrix", lambda m: quenzel.xyz_to_lab(m)), ("Matrix", lambda m: m.__getstate__()),
    ("Matrix", lambda m: Matrix([[1.0]]).dot(m)),
    ("Spectra", lambda s: s.spectral_data), ("Spectra", lambda s: s.num_wavelengths),
    ("Spectra", lambda s: s.dot(s)), ("Spectra", lambda s: repr(s)),
    ("Spectra", lambda s: s.add_spectrum_with_arbitrary_spacing([1.0], [400.0])),
]


def crafted_pickle(cls):
    """A pickle that makes `cls.__new__(cls)` and sets no state: protocol 2,
    GLOBAL cls, EMPTY_TUPLE, NEWOBJ, STOP."""
    return f"\x80\x02c{cls.__module__}\n{cls.__name__}\n)\x81.".encode("latin-1")


@pytest.mark.parametrize("name, call", UNINITIALISED)
@pytest.mark.parametrize("make", [lambda cls: cls.__new__(cls),
                                  lambda cls: pickle.loads(crafted_pickle(cls))],
                         ids=["new", "crafted-pickle"])
def test_every_method_of_an_object_made_without_init_raises(name, call, make):
    obj = make(getattr(quenzel, name))
    with pytest.raises((ValueError, TypeError, RuntimeError)):
        call(obj)


def test_a_ranged_product_outside_the_matrix_raises_even_when_empty():
    matrix = Matrix(np.ones((2, 3)))
    with pytest.raises(quenzel.RowBoundsException):
        matrix.dot(np.ones((3, 2)), (5, 0), (0, 3), False, (0, 3), (0, 2), False)
    with pytest.raises(quenzel.ColBoundsException):
        matrix.dot(np.ones((3, 2)), (0, 2), (0, 3), False, (0, 3), (9, 0), False)
    # Inside the matrices, an empty block is no product.
    assert matrix.dot(np.ones((3, 2)), (2, 0), (0, 3), False, (0, 3), (0, 2), False) is None


def test_a_pickled_state_no_object_could_have_is_refused():
    # As pickle restores an object: a new one, then its state.
    with pytest.raises(ValueError, match=r"at least one row and one column, not 0 x 0"):
        Matrix.__new__(Matrix).__setstate__(np.zeros((0, 0)))
    spectra = Spectra.init_with_capacity(2, 400.0, 440.0, 10.0)
    matrix = spectra.__getstate__()[0]
    for bad, message in [
        ((matrix, 400.0, 450.0, 10.0, 0), r"grid \(6 wavelengths\) does not fit its matrix \(5"),
        ((matrix, 400.0, 440.0, -1.0, 0), r"grid \(0 wavelengths\)"),
        ((matrix, 400.0, 440.0, 10.0, 3), r"num_populated_spectra 3 exceeds the 2 slots"),
    ]:
        with pytest.raises(ValueError, match=message):
            Spectra.__new__(Spectra).__setstate__(bad)
    with pytest.raises(ValueError, match=r"num_populated_spectra 3 exceeds the 2 slots"):
        spectra.num_populated_spectra = 3
    assert spectra.num_populated_spectra == 0
