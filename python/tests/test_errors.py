"""The library's failure reports as Python exceptions."""

import os
import pickle

import numpy as np
import pytest

import quenzel


@pytest.fixture
def csv(tmp_path):
    path = tmp_path / "two_by_two.csv"
    path.write_text("1,2\n3,4\n")
    return str(path)


# (exception class, extra base, call, whole reason)
CALLER_ERRORS = [
    (quenzel.MatrixDimensionException, ValueError,
     lambda csv: quenzel.delta_e_plus(np.ones((2, 4)), np.ones((3, 4)), np.ones(4)),
     "Expect reference XYZ to be three-dimensional; instead saw 2 dimensions."),
    (quenzel.MatrixAlignmentException, ValueError,
     lambda csv: quenzel.delta_e_2000(np.ones((3, 4)), np.ones((3, 5))),
     "Test and Training data must both have the same number of samples, but are 5 and 4 "
     "respectively"),
    (quenzel.RowBoundsException, IndexError,
     lambda csv: quenzel.Matrix.matrix_with_csv(csv, 3),
     "Number of rows to skip greater than or equal to the number of rows in CSV."),
    (quenzel.ColBoundsException, IndexError,
     lambda csv: quenzel.Matrix.matrix_with_csv(csv, 0, 2),
     "Number of columns to skip greater than or equal to the number of columns in CSV line."),
    (quenzel.WavelengthRangeException, ValueError,
     lambda csv: quenzel.Spectra.spectra_with_csv(csv, 0, 0, False, 380.0, 780.0, 5.0),
     "Wavelength range must match the number of wavelengths in the CSV file, but these are 81 "
     "and 2, respectively."),
    (quenzel.ValueRangeException, ValueError,
     lambda csv: quenzel.configure_adaptation(float("nan")),
     "Tandril strength should be on the interval [0, 1); instead saw nan."),
    (quenzel.StrengthRangeException, ValueError,
     lambda csv: quenzel.generate_adapted_lut(1.5),
     "Tandril strength must be on the interval [0,1]"),
]


@pytest.mark.parametrize("cls, base, call, reason", CALLER_ERRORS,
                         ids=[case[0].__name__ for case in CALLER_ERRORS])
def test_caller_errors_raise_their_named_class(csv, cls, base, call, reason):
    with pytest.raises(cls) as caught:
        call(csv)
    error = caught.value
    assert type(error) is cls
    assert isinstance(error, quenzel.QZLException) and isinstance(error, quenzel.QuenzelError)
    assert isinstance(error, base)
    assert error.name == cls.__name__
    assert error.reason == reason
    assert str(error) == reason
    # Worker processes send exceptions back pickled.
    copy = pickle.loads(pickle.dumps(error))
    assert type(copy) is cls and copy.name == error.name and copy.reason == reason


def test_failed_read_raises_the_error_record(tmp_path):
    missing = str(tmp_path / "missing.csv")
    with pytest.raises(quenzel.QZLError) as caught:
        quenzel.Matrix.matrix_with_csv(missing)
    error = caught.value
    assert isinstance(error, quenzel.QuenzelError)
    assert error.domain == quenzel.BUNDLE_IDENTIFIER
    assert error.code == quenzel.ErrorCode.FILE_READ == -30
    assert error.description == f'Unable to read "{missing}": No such file or directory'
    assert str(error) == error.description
    copy = pickle.loads(pickle.dumps(error))
    assert (copy.domain, copy.code, copy.description) == (error.domain, -30, error.description)


def test_failed_add_raises_the_error_record():
    spectra = quenzel.Spectra.init_with_capacity(1, 400.0, 420.0, 10.0)
    spectra.add_spectrum_with_equal_spacing([1.0, 2.0, 3.0], 400.0, 420.0, 10.0)
    with pytest.raises(quenzel.QZLError) as caught:
        spectra.add_spectrum_with_equal_spacing([1.0, 2.0, 3.0], 400.0, 420.0, 10.0)
    assert caught.value.code == quenzel.ErrorCode.SPECTRA_FULL
    assert caught.value.description == "Insufficient empty space for additional spectral data."
    assert spectra.num_populated_spectra == 1


def test_failed_write_raises_the_error_record():
    with pytest.raises(quenzel.QZLError) as caught:
        quenzel.Matrix([[1.0]]).to_csv("/dev/full")
    assert caught.value.code == quenzel.ErrorCode.FILE_WRITE
    assert caught.value.description.startswith('Unable to write "/dev/full": ')


def test_singular_inverse_raises_the_error_record():
    matrix = quenzel.Matrix([[1.0, 2.0], [2.0, 4.0]])
    with pytest.raises(quenzel.QZLError) as caught:
        matrix.inverse()
    assert caught.value.code == quenzel.ErrorCode.LU_FACTORIZATION
    assert caught.value.description == "lapack failed dgetrf_ with error code 2"


def test_file_without_data_rows_is_no_result(tmp_path):
    path = tmp_path / "header_only.csv"
    path.write_text("a,b\n")
    assert quenzel.Matrix.matrix_with_csv(str(path), 1) is None


def test_singular_estimate_is_no_result(cmfs, sensor, training):
    # A channel that sees nothing in any training spectrum makes every
    # per-sample system singular.
    blind = np.asarray(sensor.spectral_data).copy()
    blind[4] = 0.0
    blind_sensor = quenzel.Spectra.init_with_matrix(blind, *quenzel.example_data.GRID)
    assert quenzel.resp_to_xyz(cmfs, training, blind_sensor, np.ones((5, 3))) is None


def test_failed_clipping_is_no_result():
    # A sample with a non-number a* cannot be clipped.
    lab = np.array([[100.0, 100.0], [10.0, np.nan], [5.0, 5.0]])
    assert quenzel.polygon_clipping(quenzel.generate_adapted_polygon(0.5), lab) is None


def unreadable(tmp_path):
    path = tmp_path / "unreadable.csv"
    path.write_text("1\n")
    path.chmod(0)
    return path


# (OSError class, code, the file, the call on it)
FILE_ERRORS = [
    (FileNotFoundError, quenzel.ErrorCode.FILE_READ, lambda tmp: tmp / "missing.csv",
     lambda path: quenzel.Matrix.matrix_with_csv(path)),
    (IsADirectoryError, quenzel.ErrorCode.FILE_READ, lambda tmp: tmp,
     lambda path: quenzel.Matrix.matrix_with_csv(path)),
    (FileNotFoundError, quenzel.ErrorCode.FILE_READ, lambda tmp: tmp / "missing.csv",
     lambda path: quenzel.Spectra.spectra_with_csv(path, 0, 0, False, 380.0, 780.0, 5.0)),
    (FileNotFoundError, quenzel.ErrorCode.ISD_COUNT_TOKEN, lambda tmp: tmp / "missing.isd",
     lambda path: quenzel.Spectra.init_with_capacity(1, 380.0, 780.0, 5.0).add_spectrum_from_isd(
         path)),
    (IsADirectoryError, quenzel.ErrorCode.ISD_COUNT_TOKEN, lambda tmp: tmp,
     lambda path: quenzel.Spectra.init_with_capacity(1, 380.0, 780.0, 5.0).add_spectrum_from_isd(
         path)),
    (FileNotFoundError, quenzel.ErrorCode.FILE_WRITE, lambda tmp: tmp / "no" / "out.csv",
     lambda path: quenzel.Matrix([[1.0]]).to_csv(path)),
    (IsADirectoryError, quenzel.ErrorCode.FILE_WRITE, lambda tmp: tmp,
     lambda path: quenzel.Matrix([[1.0]]).to_csv(path)),
    pytest.param(PermissionError, quenzel.ErrorCode.FILE_READ, unreadable,
                 lambda path: quenzel.Matrix.matrix_with_csv(path),
                 marks=pytest.mark.skipif(os.geteuid() == 0, reason="root reads every file")),
]


@pytest.mark.parametrize("os_error, code, make_path, call", FILE_ERRORS)
@pytest.mark.parametrize("as_path", [False, True], ids=["str", "pathlib"])
def test_file_errors_are_the_matching_os_error(tmp_path, os_error, code, make_path, call,
                                               as_path):
    path = make_path(tmp_path)
    with pytest.raises(os_error) as caught:
        call(path if as_path else str(path))
    error = caught.value
    assert isinstance(error, quenzel.QZLFileError) and isinstance(error, quenzel.QZLError)
    assert error.code == code and error.domain == quenzel.BUNDLE_IDENTIFIER
    assert error.filename == str(path) and error.errno is not None
    assert str(path) in str(error)
    copy = pickle.loads(pickle.dumps(error))
    assert type(copy) is type(error) and copy.args == error.args


@pytest.mark.parametrize("call", [
    lambda: quenzel.Matrix.matrix_with_csv("good.csv\0x"),
    lambda: quenzel.Spectra.spectra_with_csv("good.csv\0x", 0, 0, False, 380.0, 780.0, 5.0),
    lambda: quenzel.Spectra.init_with_capacity(1, 380.0, 780.0, 5.0).add_spectrum_from_isd("a\0"),
    lambda: quenzel.Matrix([[1.0]]).to_csv("out.csv\0x"),
])
def test_a_file_name_with_a_nul_is_refused_as_open_refuses_it(call):
    with pytest.raises(ValueError, match="embedded null byte"):
        call()


class ExhaustsStorage:
    def __array__(self, dtype=None, copy=None):
        raise MemoryError("no storage for the array")


@pytest.mark.parametrize("call", [
    lambda: quenzel.xyz_to_lab(ExhaustsStorage()),
    lambda: quenzel.Matrix(ExhaustsStorage()),
    lambda: quenzel.compute_weights(ExhaustsStorage(), np.ones((3, 3))),
])
def test_exhausted_storage_while_converting_stays_memory_error(call):
    with pytest.raises(MemoryError, match="no storage for the array"):
        call()


# Storage that runs out during an estimation is MemoryError, never the None
# of a singular system: run under an address-space limit in a fresh
# interpreter, with the training tables made before the limit.
ESTIMATE_UNDER_LIMIT = r"""
import resource
import numpy as np
import quenzel

rng = np.random.default_rng(1)
training = quenzel.Matrix(rng.uniform(1.0, 2.0, (5, 1 << 20)))
xyzs = quenzel.Matrix(rng.uniform(1.0, 2.0, (3, 1 << 20)))
counts = quenzel.Matrix(rng.uniform(1.0, 2.0, (5, 4)))
with open("/proc/self/statm") as statm:
    used = int(statm.read().split()[0]) * resource.getpagesize()
limit = used + (32 << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    result = quenzel.estimate_xyz_from_responses(counts, training, xyzs)
except MemoryError:
    print("MemoryError")
else:
    print("returned", None if result is None else result.shape)
"""


def test_exhausted_storage_in_an_estimation_is_memory_error():
    import subprocess
    import sys
    run = subprocess.run([sys.executable, "-c", ESTIMATE_UNDER_LIMIT], capture_output=True,
                         text=True, timeout=120)
    assert run.stdout.strip() == "MemoryError", run.stdout + run.stderr


def test_a_singular_estimate_is_still_none():
    # One training spectrum for five channels: rank-deficient.
    training = np.ones((5, 1))
    assert quenzel.estimate_xyz_from_responses(np.ones((5, 2)), training, np.ones((3, 1))) is None
