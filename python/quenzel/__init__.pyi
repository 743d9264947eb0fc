# Type stubs of the quenzel package. Shapes in both layouts (axis=0: components
# first; axis=-1: components last) are in each function's docstring; arrays
# are float64 unless noted.
import enum
import os
from typing import NamedTuple, overload

import numpy as np
import numpy.typing as npt

from . import example_data as example_data
from . import lights as lights
from ._functions import AdaptationNotConfiguredError as AdaptationNotConfiguredError
from ._errors import ColBoundsException as ColBoundsException
from ._errors import MatrixAlignmentException as MatrixAlignmentException
from ._errors import MatrixDimensionException as MatrixDimensionException
from ._errors import QuenzelError as QuenzelError
from ._errors import QuenzelWarning as QuenzelWarning
from ._errors import QZLError as QZLError
from ._errors import QZLException as QZLException
from ._errors import QZLFileError as QZLFileError
from ._errors import RowBoundsException as RowBoundsException
from ._errors import StrengthRangeException as StrengthRangeException
from ._errors import ValueRangeException as ValueRangeException
from ._errors import StorageExhaustedException as StorageExhaustedException
from ._errors import WavelengthRangeException as WavelengthRangeException

_Array = npt.NDArray[np.float64]
_Arg = Matrix | npt.ArrayLike
_Range = tuple[int, int]
_Path = str | os.PathLike[str]

__version__: str
VERSION_STRING: str
VERSION_NUMBER: float
BUNDLE_IDENTIFIER: str
D65_WHITE_POINT: _Array
CIE_EPSILON: float
CIE_KAPPA: float
CIE_C2: float
CIE_KM: float
CCT_MIN: float
CCT_MAX: float
DUV_MAX: float
BB_X: _Array
BB_Y: _Array
RELAXED_LUT: _Array
AGGRESSIVE_LUT: _Array
POLY_STRONG_COORDS: _Array
POLY_OLD_COORDS: _Array
POLY_WEAK_COORDS: _Array

class ErrorCode(enum.IntEnum):
    LU_FACTORIZATION = -10
    INVERSE_QUERY = -11
    INVERSE = -12
    LAPACK_SIZE = -13
    OUT_OF_MEMORY = -14
    SPECTRA_FULL = -20
    ISD_COUNT_TOKEN = -21
    ISD_ROW_COUNT = -22
    ISD_DATA_TOKEN = -23
    ISD_SHORT_DATA = -24
    ISD_MISSING_TAB = -25
    SPECTRUM_EMPTY = -26
    SPECTRUM_WAVELENGTH = -27
    SPECTRUM_VALUE = -28
    FILE_READ = -30
    FILE_NOT_ASCII = -31
    CSV_RAGGED = -32
    FILE_WRITE = -33
    SINGULAR_SYSTEM = -40
    ILL_CONDITIONED = -50

class Matrix:
    def __init__(self, values: _Arg) -> None: ...
    @staticmethod
    def init_with_rows(rows: int, cols: int) -> Matrix | None: ...
    @staticmethod
    def matrix_with_csv(
        path: _Path, skip_rows: int = 0, skip_cols: int = 0, transpose: bool = False
    ) -> Matrix | None: ...
    @property
    def num_rows(self) -> int: ...
    @property
    def num_cols(self) -> int: ...
    @property
    def shape(self) -> tuple[int, int]: ...
    def copy(self) -> Matrix: ...
    def transpose(self) -> Matrix: ...
    def sum_squared_col(self) -> Matrix: ...
    def print(self) -> None: ...
    def print_shape(self) -> None: ...
    @overload
    def dot(
        self, other: _Arg, left_transpose: bool = False, right_transpose: bool = False
    ) -> Matrix: ...
    @overload
    def dot(
        self,
        other: _Arg,
        left_rows: _Range,
        left_cols: _Range,
        left_transpose: bool,
        right_rows: _Range,
        right_cols: _Range,
        right_transpose: bool,
    ) -> Matrix | None: ...
    @overload
    def dot_preallocated(
        self,
        other: _Arg,
        to_matrix: Matrix,
        left_transpose: bool = False,
        right_transpose: bool = False,
    ) -> None: ...
    @overload
    def dot_preallocated(
        self,
        other: _Arg,
        to_matrix: Matrix,
        left_rows: _Range,
        left_cols: _Range,
        left_transpose: bool,
        right_rows: _Range,
        right_cols: _Range,
        right_transpose: bool,
    ) -> None: ...
    def inverse(self) -> None: ...
    def to_csv(self, path: _Path) -> None: ...

class Spectra:
    @staticmethod
    def from_file(
        path: _Path, from_min: float = 380.0, to_max: float = 780.0, step: float = 1.0
    ) -> Spectra: ...
    @staticmethod
    def init_with_capacity(
        capacity: int, from_min: float, to_max: float, step: float
    ) -> Spectra: ...
    @staticmethod
    def init_with_matrix(matrix: _Arg, from_min: float, to_max: float, step: float) -> Spectra: ...
    @staticmethod
    def spectra_with_csv(
        path: _Path,
        skip_rows: int,
        skip_cols: int,
        transpose: bool,
        from_min: float,
        to_max: float,
        step: float,
    ) -> Spectra | None: ...
    @property
    def num_total_spectra(self) -> int: ...
    @property
    def num_wavelengths(self) -> int: ...
    @property
    def wavelength_min(self) -> float: ...
    @property
    def wavelength_max(self) -> float: ...
    @property
    def wavelength_step(self) -> float: ...
    num_populated_spectra: int
    @property
    def spectral_data(self) -> Matrix | None: ...
    @spectral_data.setter
    def spectral_data(self, matrix: _Arg) -> None: ...
    def dot(self, other: Spectra) -> _Array | None: ...
    def add_spectrum_with_equal_spacing(
        self, spectrum: npt.ArrayLike, from_min: float, to_max: float, step: float
    ) -> None: ...
    def add_spectrum_with_arbitrary_spacing(
        self, spectrum: npt.ArrayLike, wavelengths: npt.ArrayLike
    ) -> None: ...
    def add_spectrum_from_isd(self, path: _Path) -> None: ...

# Entry points.
def version_info() -> str: ...
def allowed_thread_count() -> int: ...

DEFAULT_THREADS: int
def util_xyz_to_lab(xyz: _Arg, *, axis: int = 0, threads: int | None = 1) -> _Array: ...
def delta_e_plus(reference: _Arg, test: _Arg, lux: _Arg, *, axis: int = 0, threads: int | None = 1) -> _Array: ...
def resp_to_xyz(
    cmfs: Spectra,
    training_db: Spectra,
    dut_responsivity: Spectra,
    dut_counts: _Arg,
    *,
    axis: int = 0, threads: int | None = 1,
) -> _Array | None: ...
def configure_adaptation(strength: float, use_ksf_offset: bool = False) -> None: ...
def apply_adaptation(xyz: _Arg, *, axis: int = 0, threads: int | None = 1) -> _Array | None: ...

# Colour spaces.
def xyz_to_lab(
    xyz: _Arg, normalize: bool = False, white_point: npt.ArrayLike = ..., *, axis: int = 0, threads: int | None = 1
) -> _Array: ...
def lab_to_xyz(lab: _Arg, white_point: npt.ArrayLike = ..., *, axis: int = 0, threads: int | None = 1) -> _Array: ...
def xyz_to_xyy(xyz: _Arg, *, axis: int = 0, threads: int | None = 1) -> _Array: ...
def xyy_to_xyz(xyy: _Arg, *, axis: int = 0, threads: int | None = 1) -> _Array: ...

# Colour temperature and tristimulus values of spectra.
def xyz_to_cct_duv(xyz: _Arg, *, axis: int = 0, threads: int | None = 1) -> _Array: ...
def spectra_to_xyz(cmfs: Spectra, spectra: Spectra, *, axis: int = 0) -> _Array | None: ...

# Colour differences.
def delta_e_2000(reference_lab: _Arg, test_lab: _Arg, *, axis: int = 0, threads: int | None = 1) -> _Array: ...
def delta_e_2000_kernel(test_lab: _Arg, reference_lab: _Arg) -> _Array: ...
def delta_e_plus_lab(
    reference_lab: _Arg, test_lab: _Arg, lux: _Arg, *, axis: int = 0, threads: int | None = 1
) -> _Array: ...
def delta_e_plus_kernel(
    delta_e: npt.ArrayLike,
    test_a: npt.ArrayLike,
    test_b: npt.ArrayLike,
    reference_a: npt.ArrayLike,
    reference_b: npt.ArrayLike,
    lux: npt.ArrayLike,
) -> _Array: ...

# XYZ estimation.
def generate_training_counts(responsivity: Spectra, training_db: Spectra) -> _Array | None: ...
def generate_training_xyzs(cmfs: Spectra, training_db: Spectra) -> _Array | None: ...
def compute_weights(test_counts: _Arg, training_counts: _Arg, *, axis: int = 0) -> _Array: ...
def estimate_xyz_from_responses(
    test_counts: _Arg, training_counts: _Arg, training_xyzs: _Arg, *, axis: int = 0, threads: int | None = 1
) -> _Array | None: ...

# White-point adaptation.
def generate_adapted_lut(strength: float) -> _Array: ...
def generate_adapted_polygon(strength: float) -> _Array: ...
def generate_ksf_offset(strength: float) -> tuple[float, float]: ...
def linear_interpolation(
    x: npt.ArrayLike, y: npt.ArrayLike, xq: npt.ArrayLike
) -> tuple[_Array, npt.NDArray[np.uint64]] | None: ...
def blackbody_clipping(xyy: _Arg, *, axis: int = 0, threads: int | None = 1) -> _Array: ...
def vec_cross(a: npt.ArrayLike, b: npt.ArrayLike) -> _Array: ...
def segment_intersect(
    p1: npt.ArrayLike, p2: npt.ArrayLike, q1: npt.ArrayLike, q2: npt.ArrayLike
) -> tuple[bool, _Array]: ...
def polygon_clipping(polygon: _Arg, lab: _Arg, *, axis: int = 0, threads: int | None = 1) -> _Array | None: ...
def apply_adapting_lut(
    adapt_lut: _Arg, lab: _Arg, offset_a: float = 0.0, offset_b: float = 0.0, *, axis: int = 0, threads: int | None = 1
) -> _Array: ...
def compute_display_white(xyz: _Arg, *, axis: int = 0, threads: int | None = 1) -> _Array: ...
def compute_tandril_adapted_xyz(
    xyz: _Arg,
    polygon: _Arg,
    adapt_lut: _Arg,
    offset_a: float = 0.0,
    offset_b: float = 0.0,
    *,
    axis: int = 0, threads: int | None = 1,
) -> _Array | None: ...

# Calibration.
CALIBRATION_MAX_CONDITION: float

class GainsFit(NamedTuple):
    gains: _Array
    residuals: _Array

class MatrixFit(NamedTuple):
    matrix: _Array
    residuals: _Array
    condition: float

def calibrate_gains(measured: _Arg, predicted: _Arg, *, axis: int = 0) -> GainsFit: ...
def calibrate_matrix(
    counts: _Arg, reference_xyz: _Arg, *, max_condition: float = ..., axis: int = 0
) -> MatrixFit: ...
def apply_calibration(
    counts: _Arg, *, gains: _Arg | None = None, matrix: _Arg | None = None, axis: int = 0
) -> _Array: ...

# Resampling.
def trimmed_extrapolation(
    values: npt.ArrayLike, positions: npt.ArrayLike, output_count: int
) -> _Array: ...
