"""Quenzel: colour-science computations for the test of ambient-light sensors.

Sample sets come in either layout, chosen by the ``axis`` keyword of every
function over sample sets: ``axis=0`` (the default, the library's own) holds
the components (X, Y, Z; L*, a*, b*; the K sensor channels) along the first
axis and the samples along the others, as in a 3 x N array; ``axis=-1``
holds them along the last axis, as colour-science's ``(..., 3)`` arrays, with
any number of leading sample dimensions. Results come back in the layout
given; per-sample values (delta E) have the sample shape (N,) or (...).
The sample axes of the arguments broadcast as numpy broadcasts (a scalar
lux, one reference against many tests). A square (3, 3) set is read as
``axis`` says: the one case that its shape cannot tell.

>>> import numpy as np, quenzel
>>> reference = np.array([[95.05, 100.0, 108.9]])          # (N, 3) layout
>>> test = np.array([[100.0, 100.0, 100.0], [96.0, 100.0, 104.0]])
>>> quenzel.delta_e_plus(reference, test, 40.0, axis=-1).round(4)
array([10.6219,  3.6144])
>>> quenzel.delta_e_plus(reference.T, test.T, [40.0, 40.0]).shape   # (3, N) layout
(2,)

A shape that fits neither raises ValueError naming the argument, its shape
and, where the other layout would fit, the ``axis`` to pass. Inputs are
anything numpy converts to float64 (a Matrix too); results are new float64
arrays. Every computation releases the GIL, so Python threads run them in
parallel.

Every function over sample sets also takes ``threads=``: the number of
threads of the library's pool that split a large set into column blocks of
4096 samples, with the same bits as one thread. The default,
``DEFAULT_THREADS`` = 1, runs on the caller's thread alone, as the C++
library does, so that Dask workers, multiprocessing pools and threaded
callers never oversubscribe the cores; ``threads=None`` takes every processor
the process may run on (``allowed_thread_count()``, its CPU affinity).
``quenzel.dask`` runs the same functions over dask arrays.

Failures raise quenzel.QuenzelError subclasses: one per library exception
name for caller errors (MatrixDimensionException, ...; also ValueError or
IndexError), with ``name`` and ``reason``; QZLError, with ``domain``,
``code`` and ``description``, for a file that cannot be read or a spectrum
that cannot be added (QZLFileError, also the matching OSError, for a file
that cannot be opened). A documented "no result" (a singular estimate, a
failed clipping) returns None; the library's diagnostic lines arrive as
QuenzelWarning warnings.

``quenzel.plot`` (needs matplotlib) draws chromaticity diagrams and the
delta E plus weights; ``quenzel.example_data`` holds the command's built-in
example data; ``quenzel.lights`` the light models (Planckian, CIE daylight,
LEDs, mixtures).
"""

from ._errors import (
    ColBoundsException,
    MatrixAlignmentException,
    MatrixDimensionException,
    QuenzelError,
    QuenzelWarning,
    QZLError,
    QZLException,
    QZLFileError,
    RowBoundsException,
    StrengthRangeException,
    ValueRangeException,
    StorageExhaustedException,
    WavelengthRangeException,
)
from ._quenzel import (
    AGGRESSIVE_LUT,
    BB_X,
    BB_Y,
    BUNDLE_IDENTIFIER,
    CCT_MAX,
    CCT_MIN,
    CIE_C2,
    CIE_EPSILON,
    CIE_KAPPA,
    CIE_KM,
    D65_WHITE_POINT,
    DUV_MAX,
    POLY_OLD_COORDS,
    POLY_STRONG_COORDS,
    POLY_WEAK_COORDS,
    RELAXED_LUT,
    VERSION_NUMBER,
    VERSION_STRING,
    ErrorCode,
    Matrix,
    Spectra,
    allowed_thread_count,
    delta_e_2000_kernel,
    delta_e_plus_kernel,
    generate_adapted_lut,
    generate_adapted_polygon,
    generate_ksf_offset,
    generate_training_counts,
    generate_training_xyzs,
    linear_interpolation,
    segment_intersect,
    trimmed_extrapolation,
    vec_cross,
    version_info,
)
from . import _version, example_data, lights
from ._calibration import (
    CALIBRATION_MAX_CONDITION,
    GainsFit,
    MatrixFit,
    apply_calibration,
    calibrate_gains,
    calibrate_matrix,
)
from ._functions import (
    DEFAULT_THREADS,
    AdaptationNotConfiguredError,
    apply_adapting_lut,
    apply_adaptation,
    blackbody_clipping,
    compute_display_white,
    compute_tandril_adapted_xyz,
    compute_weights,
    configure_adaptation,
    delta_e_2000,
    delta_e_plus,
    delta_e_plus_lab,
    estimate_xyz_from_responses,
    lab_to_xyz,
    polygon_clipping,
    resp_to_xyz,
    spectra_to_xyz,
    util_xyz_to_lab,
    xyy_to_xyz,
    xyz_to_cct_duv,
    xyz_to_lab,
    xyz_to_xyy,
)

# PEP 440 (version_info() is the library's); public, though __all__ leaves
# dunders out.
__version__: str = _version.__version__

__all__ = [
    "AdaptationNotConfiguredError",
    "AGGRESSIVE_LUT",
    "allowed_thread_count",
    "apply_adaptation",
    "apply_calibration",
    "apply_adapting_lut",
    "BB_X",
    "BB_Y",
    "blackbody_clipping",
    "BUNDLE_IDENTIFIER",
    "CALIBRATION_MAX_CONDITION",
    "calibrate_gains",
    "calibrate_matrix",
    "CCT_MAX",
    "CCT_MIN",
    "CIE_C2",
    "CIE_EPSILON",
    "CIE_KAPPA",
    "CIE_KM",
    "ColBoundsException",
    "compute_display_white",
    "compute_tandril_adapted_xyz",
    "compute_weights",
    "configure_adaptation",
    "D65_WHITE_POINT",
    "DEFAULT_THREADS",
    "DUV_MAX",
    "delta_e_2000",
    "delta_e_2000_kernel",
    "delta_e_plus",
    "delta_e_plus_kernel",
    "delta_e_plus_lab",
    "ErrorCode",
    "estimate_xyz_from_responses",
    "example_data",
    "GainsFit",
    "lights",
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
    "MatrixFit",
    "POLY_OLD_COORDS",
    "POLY_STRONG_COORDS",
    "POLY_WEAK_COORDS",
    "polygon_clipping",
    "QuenzelError",
    "QuenzelWarning",
    "QZLError",
    "QZLException",
    "QZLFileError",
    "RELAXED_LUT",
    "resp_to_xyz",
    "RowBoundsException",
    "segment_intersect",
    "Spectra",
    "spectra_to_xyz",
    "StrengthRangeException",
    "trimmed_extrapolation",
    "util_xyz_to_lab",
    "ValueRangeException",
    "StorageExhaustedException",
    "vec_cross",
    "version_info",
    "VERSION_NUMBER",
    "VERSION_STRING",
    "WavelengthRangeException",
    "xyy_to_xyz",
    "xyz_to_cct_duv",
    "xyz_to_lab",
    "xyz_to_xyy",
]
