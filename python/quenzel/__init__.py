"""Quenzel: colour-science computations for the test of ambient-light sensors.

Matrix arguments are anything numpy converts to a float64 array, with
samples as columns: an XYZ or Lab set is 3 x N, a lux set 1 x N (a
one-dimensional array is one row), sensor counts are K x N. Results are new
float64 arrays that own their data. A Matrix object is accepted wherever an
array is, without a copy.

Every computation releases the GIL, so Python threads run them in parallel.

Failures raise quenzel.QuenzelError subclasses: one per library exception
name for caller errors (MatrixDimensionException, ...), with ``name`` and
``reason``; QZLError, with ``domain``, ``code`` and ``description``, for a
file that cannot be read or a spectrum that cannot be added. A documented
"no result" (a singular estimate, an unconfigured adaptation, a failed
clipping) returns None.

``quenzel.plot`` (needs matplotlib) draws chromaticity diagrams and the
delta E plus weights.
"""

from ._errors import (
    ColBoundsException,
    MatrixAlignmentException,
    MatrixDimensionException,
    QuenzelError,
    QZLError,
    QZLException,
    RowBoundsException,
    StrengthRangeException,
    ValueRangeException,
    WavelengthRangeException,
)
from ._quenzel import (
    AGGRESSIVE_LUT,
    BB_X,
    BB_Y,
    BUNDLE_IDENTIFIER,
    CIE_EPSILON,
    CIE_KAPPA,
    D65_WHITE_POINT,
    POLY_OLD_COORDS,
    POLY_STRONG_COORDS,
    POLY_WEAK_COORDS,
    RELAXED_LUT,
    VERSION_NUMBER,
    VERSION_STRING,
    ErrorCode,
    Matrix,
    Spectra,
    apply_adapting_lut,
    apply_adaptation,
    blackbody_clipping,
    compute_display_white,
    compute_tandril_adapted_xyz,
    compute_weights,
    configure_adaptation,
    delta_e_2000,
    delta_e_2000_kernel,
    delta_e_plus,
    delta_e_plus_kernel,
    delta_e_plus_lab,
    estimate_xyz_from_responses,
    generate_adapted_lut,
    generate_adapted_polygon,
    generate_ksf_offset,
    generate_training_counts,
    generate_training_xyzs,
    lab_to_xyz,
    linear_interpolation,
    polygon_clipping,
    resp_to_xyz,
    segment_intersect,
    trimmed_extrapolation,
    util_xyz_to_lab,
    vec_cross,
    version_info,
    xyy_to_xyz,
    xyz_to_lab,
    xyz_to_xyy,
)
from . import example_data

__version__ = version_info()

__all__ = [
    "AGGRESSIVE_LUT",
    "apply_adaptation",
    "apply_adapting_lut",
    "BB_X",
    "BB_Y",
    "blackbody_clipping",
    "BUNDLE_IDENTIFIER",
    "CIE_EPSILON",
    "CIE_KAPPA",
    "ColBoundsException",
    "compute_display_white",
    "compute_tandril_adapted_xyz",
    "compute_weights",
    "configure_adaptation",
    "D65_WHITE_POINT",
    "delta_e_2000",
    "delta_e_2000_kernel",
    "delta_e_plus",
    "delta_e_plus_kernel",
    "delta_e_plus_lab",
    "ErrorCode",
    "estimate_xyz_from_responses",
    "example_data",
    "generate_adapted_lut",
    "generate_adapted_polygon",
    "generate_ksf_offset",
    "generate_training_counts",
    "generate_training_xyzs",
    "lab_to_xyz",
    "linear_interpolation",
    "Matrix",
    "MatrixAlignmentException",
    "MatrixDimensionException",
    "POLY_OLD_COORDS",
    "POLY_STRONG_COORDS",
    "POLY_WEAK_COORDS",
    "polygon_clipping",
    "QuenzelError",
    "QZLError",
    "QZLException",
    "RELAXED_LUT",
    "resp_to_xyz",
    "RowBoundsException",
    "segment_intersect",
    "Spectra",
    "StrengthRangeException",
    "trimmed_extrapolation",
    "util_xyz_to_lab",
    "ValueRangeException",
    "vec_cross",
    "version_info",
    "VERSION_NUMBER",
    "VERSION_STRING",
    "WavelengthRangeException",
    "xyy_to_xyz",
    "xyz_to_lab",
    "xyz_to_xyy",
]
