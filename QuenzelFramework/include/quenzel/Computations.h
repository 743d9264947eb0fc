/// \file
/// The library's public entry points.
#pragma once

#include <string>

#include "quenzel/ColorSpaces.h"
#include "quenzel/Errors.h"
#include "quenzel/Export.h"
#include "quenzel/Matrix.h"
#include "quenzel/Spectra.h"

QZL_BEGIN_C_DECLS

/// "@(#)PROGRAM:Quenzel  PROJECT:Quenzel-1\n", in the form what(1) finds.
QZL_EXPORT extern const char QuenzelVersionString[];
/// 1.0
QZL_EXPORT extern const double QuenzelVersionNumber;

/// The short version and the build version of the library's packaging
/// metadata, joined by a hyphen ("1.0-42"). Never throws; thread-safe.
QZL_EXPORT std::string QZL_getVersionInfo();

/// XYZtoLab(XYZ, normalize = true, D65_WhitePoint) of a 3 × N set: every
/// sample scaled to Y = 100, so L* = 100 and a*, b* describe chromaticity.
/// No checks of its own; no matrix for a null argument. Thread-safe.
QZL_EXPORT MatrixRef QZLUtil_XYZToLab(const MatrixRef& XYZ);

/// Delta E plus of reference and test XYZ sets (3 × N each) at the ambient
/// lux (1 × N): a new 1 × N matrix. Chromaticity only: both sets are scaled
/// to Y = 100 first. A null argument counts as 0 rows and 0 columns.
/// Throws MatrixDimensionException, checking in this order:
///  "Expect reference XYZ to be three-dimensional; instead saw %lu dimensions."
///  "Expect test XYZ to be three-dimensional; instead saw %lu dimensions."
///  "Expect ambient Lux to be one-dimensional; instead saw %lu dimensions."
///  "Expect reference XYZ, test XYZ, and ambient Lux to have the same number
///   of samples, instead saw %lu, %lu, and %lu samples, respectively"
/// Thread-safe.
QZL_EXPORT MatrixRef QZL_deltaEPlus(const MatrixRef& referenceXYZ, const MatrixRef& testXYZ,
                                    const MatrixRef& ambientLux);

/// Estimates the 3 × N XYZ of the K × N sensor counts (K = 4 or 5) by
/// per-sample weighted regression on training data synthesised from the
/// colour-matching functions, the training spectra and the sensor's
/// responsivity. Returns no matrix (no error record) when a per-sample system
/// is singular or storage is exhausted; the overload below with a QZLError*
/// tells the two apart. A null Spectra counts as 0 spectra
/// and 0 wavelengths.
/// Throws MatrixDimensionException, checking in this order:
///  "Expect CMFs to be three-dimensional; instead saw %lu dimensions."
///  "Expect CMFs, training DB, and DUT responsivity to have the same number of
///   wavelengths; instead saw %lu, %lu, and %lu wavelengths, respectively."
///  "Expect DUT responsivity and DUT counts to have the same number of
///   channels; instead saw %lu and %lu channels, respectively."
///  "Expect DUT responsivity to be either 4 or 5 channels; instead it was %lu
///   channels."
/// and passes on estimateXYZFromResponses's MatrixAlignmentException (an
/// empty training database) and ValueRangeException (a training spectrum
/// without counts or with non-finite counts or XYZ). Thread-safe.
QZL_EXPORT MatrixRef QZL_respToXYZ(const SpectraRef& cmfs, const SpectraRef& trainingDB,
                                   const SpectraRef& dutResponsivity, const MatrixRef& dutCounts);

/// Sets the process-wide adaptation strength: builds the clip polygon, the
/// adapting LUT and (with useKSFOffset) the offset pair, and replaces the
/// previous set together under the exclusive lock.
/// Throws ValueRangeException "Tandril strength should be on the interval
/// [0, 1); instead saw %f." for a strength < 0, ≥ 1 or not a number, and
/// StorageExhaustedException "Unable to obtain storage for the adaptation
/// tables of strength %f; the earlier configuration stays in force." when
/// the polygon, LUT or their prepared form cannot be held; the state is
/// then unchanged in both cases. Thread-safe.
QZL_EXPORT void QZL_configureForTandrilStrength(double strength, bool useKSFOffset);

/// The adapted display white (3 × N, with each sample's own Y) of the ambient
/// XYZ samples at the configured strength. Returns no result before any
/// configuration, and when the polygon clipping fails (with the log line
/// "Failed to clip to polygon."). Throws MatrixDimensionException "Expect XYZ
/// to be three-dimensional; instead saw %lu dimensions." (null counts as 0).
/// Thread-safe: applications run concurrently with each other, never with a
/// configuration.
QZL_EXPORT MatrixRef QZL_applyTandrilStrength(const MatrixRef& XYZ);

QZL_END_C_DECLS

/// QZL_respToXYZ as above, telling its failures apart: when no matrix comes
/// back and `error` is not null, *error holds why: QZLErrorSingularSystem
/// (a per-sample system is singular; the sample is named) or
/// QZLErrorOutOfMemory (storage for the training products or the
/// estimation ran out), as estimateXYZFromResponses with an error record
/// fills them. Same checks and exceptions as the form without `error`.
/// Thread-safe. (C++ linkage: an overload.)
QZL_EXPORT MatrixRef QZL_respToXYZ(const SpectraRef& cmfs, const SpectraRef& trainingDB,
                                   const SpectraRef& dutResponsivity, const MatrixRef& dutCounts,
                                   QZLError* error);
