/// \file
/// The library's two kinds of failure report.
///
/// - QZLException: an error in the caller's arguments (wrong shapes, ranges,
///   values). Thrown before any result is made; never caught inside the
///   library. Its name() is one of the names listed below and its reason() the
///   formatted text that each function documents.
/// - QZLError: a run-time failure the caller is expected to handle (a file that
///   cannot be read, a full spectra set, a failed factorisation). Functions that
///   can fail this way return false or no object and fill the record only when
///   the caller passes a non-null pointer to one.
#pragma once

#include <exception>
#include <string>

#include "quenzel/Export.h"

/// Reverse-DNS identifier of the library: the domain of every error record
/// and the key of the packaging metadata behind QZL_getVersionInfo().
extern "C" QZL_EXPORT const char QZLBundleIdentifier[];

/// The names a QZLException carries: compare name() with these.
/// A matrix or set of the wrong number of rows or columns.
constexpr char QZLMatrixDimensionException[] = "MatrixDimensionException";
/// Two arguments whose sizes must agree and do not.
constexpr char QZLMatrixAlignmentException[] = "MatrixAlignmentException";
/// A row index or range beyond the rows there are.
constexpr char QZLRowBoundsException[] = "RowBoundsException";
/// A column index or range beyond the columns there are.
constexpr char QZLColBoundsException[] = "ColBoundsException";
/// A wavelength grid or wavelength outside what the call takes.
constexpr char QZLWavelengthRangeException[] = "WavelengthRangeException";
/// A value outside the range the call takes.
constexpr char QZLValueRangeException[] = "ValueRangeException";
/// An adaptation strength outside its range.
constexpr char QZLStrengthRangeException[] = "StrengthRangeException";
/// Storage for a result that cannot be dropped, such as the adaptation
/// configuration, ran out.
constexpr char QZLStorageExhaustedException[] = "StorageExhaustedException";

/// A caller error, named by one of the constants above.
/// Thread safety: an exception object belongs to the thread that caught it.
class QZL_EXPORT QZLException : public std::exception {
  public:
    /// An exception of the kind `name` with the formatted `reason`.
    QZLException(std::string name, std::string reason);
    ~QZLException() override;

    /// The kind of error, for example "MatrixDimensionException".
    const std::string& name() const noexcept { return name_; }
    /// The formatted reason, with the offending sizes or values filled in.
    const std::string& reason() const noexcept { return reason_; }
    /// Same text as reason().
    const char* what() const noexcept override;

  private:
    std::string name_;
    std::string reason_;
};

/// A run-time failure record. domain is always QZLBundleIdentifier; code is
/// one of the negative codes below; description names the offending value
/// (file name, line, operating-system reason) where there is one.
struct QZLError {
    std::string domain;      ///< QZLBundleIdentifier.
    long code = 0;           ///< The error code.
    std::string description; ///< What failed, with the offending value.
};

/// Every error code of the records the library fills, once, as
/// X(name after "QZLError", value): the enum below, the Python module's
/// ErrorCode and the tests are made from this list, so a code added here
/// reaches them all.
#define QZL_ERROR_CODES(X)                                                                         \
    /* Matrix inverse. */                                                                          \
    X(LUFactorization, -10) /* "lapack failed dgetrf_ with error code %d" */                       \
    X(InverseQuery, -11)    /* "lapack failed dgetri_ (call 1) with error code %d" */              \
    X(Inverse, -12)         /* "lapack failed dgetri_ (call 2) with error code %d" */              \
    X(LapackSize, -13)      /* the matrix or its workspace exceeds LAPACK's 32-bit sizes */        \
    X(OutOfMemory, -14)     /* scratch storage could not be obtained */                            \
    /* Spectra. */                                                                                 \
    X(SpectraFull, -20)        /* "Insufficient empty space for additional spectral data." */      \
    X(ISDCountToken, -21)      /* "Unable to find wavelength count token in ISD file." */          \
    X(ISDRowCount, -22)        /* "Unable to retrieve a valid row count from ISD file." */         \
    X(ISDDataToken, -23)       /* "Unable to find data begin token in ISD file." */                \
    X(ISDShortData, -24)       /* fewer data lines than the count line announces */                \
    X(ISDMissingTab, -25)      /* a data line without a tab between wavelength and value */        \
    X(SpectrumEmpty, -26)      /* an add with no input sample */                                   \
    X(SpectrumWavelength, -27) /* a wavelength that is not finite or out of order */               \
    X(SpectrumValue, -28)      /* an ISD value that is not finite */                               \
    /* Files. */                                                                                   \
    X(FileRead, -30)     /* the file cannot be opened or read (OS reason included) */              \
    X(FileNotASCII, -31) /* the file holds a byte above 127 */                                     \
    X(CSVRagged, -32)    /* a CSV line is narrower than an earlier one */                          \
    X(FileWrite, -33)    /* the file cannot be opened, written or closed */                        \
    /* Estimation. */                                                                              \
    X(SingularSystem, -40) /* a per-sample system of the estimation is singular (sample named) */  \
    /* Calibration. */                                                                             \
    X(IllConditioned, -50) /* lights too alike to fit a calibration matrix (condition number) */

/// Error codes of the records the library fills (listed in QZL_ERROR_CODES).
enum QZLErrorCode : long {
/// One enumerator of QZLErrorCode from an entry of QZL_ERROR_CODES.
// NOLINTNEXTLINE(bugprone-macro-parentheses): `name` is pasted into an identifier.
#define QZL_ERROR_CODE_ENUMERATOR(name, value) QZLError##name = value,
    QZL_ERROR_CODES(QZL_ERROR_CODE_ENUMERATOR)
#undef QZL_ERROR_CODE_ENUMERATOR
};
