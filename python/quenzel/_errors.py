"""The exceptions that the module raises for the library's failure reports.

The library reports two kinds of failure. A caller error (wrong shapes,
ranges or values) raises a subclass of :class:`QZLException` named after the
library's exception and carrying its ``name`` and ``reason``. A run-time
failure (a file that cannot be read, a full spectra set, a failed
factorisation) raises :class:`QZLError`, carrying the error record's
``domain``, ``code`` and ``description``. Both derive from
:class:`QuenzelError`, so one ``except quenzel.QuenzelError`` catches every
report of the library.

The exceptions pickle, so that they travel from worker processes (for
example Dask workers) back to the caller unchanged.
"""

from __future__ import annotations

import errno as _errno
import os as _os

__all__ = [
    "QuenzelError",
    "QuenzelWarning",
    "QZLException",
    "QZLError",
    "QZLFileError",
    "MatrixDimensionException",
    "MatrixAlignmentException",
    "RowBoundsException",
    "ColBoundsException",
    "WavelengthRangeException",
    "ValueRangeException",
    "StrengthRangeException",
    "StorageExhaustedException",
]


class QuenzelError(Exception):
    """Base class of every failure the library reports."""


class QuenzelWarning(UserWarning):
    """A diagnostic line of the library (for example "quenzel: Failed to clip
    to polygon."), issued with :func:`warnings.warn`, so that
    :func:`warnings.catch_warnings` and ``-W error`` apply to it."""


class QZLException(QuenzelError):
    """A caller error: ``name`` is the kind of error, ``reason`` the text
    with the offending sizes or values filled in. ``str()`` gives the reason.

    The library's names each have their own subclass; this class itself is
    raised only for a name without one.
    """

    def __init__(self, name: str, reason: str) -> None:
        super().__init__(name, reason)

    @property
    def name(self) -> str:
        return self.args[0]

    @property
    def reason(self) -> str:
        return self.args[1]

    def __str__(self) -> str:
        return self.reason


class _NamedException(QZLException):
    # The class name is the exception name; only the reason is an argument,
    # so that the exception pickles as it was made.
    def __init__(self, reason: str) -> None:
        super().__init__(type(self).__name__, reason)

    def __reduce__(self):
        return (type(self), (self.reason,))


class MatrixDimensionException(_NamedException, ValueError):
    """A matrix or spectra argument has the wrong number of rows, channels,
    wavelengths or samples, or a matrix to be inverted is not square."""


class MatrixAlignmentException(_NamedException, ValueError):
    """Two arguments disagree in a count that must match."""


class RowBoundsException(_NamedException, IndexError):
    """A row range or row skip count lies outside a matrix or a CSV file."""


class ColBoundsException(_NamedException, IndexError):
    """A column range or column skip count lies outside a matrix or a CSV line."""


class WavelengthRangeException(_NamedException, ValueError):
    """A wavelength range does not match the number of wavelengths in a file."""


class ValueRangeException(_NamedException, ValueError):
    """A configured adaptation strength lies outside [0, 1), or a training
    spectrum would poison every estimate (no counts, or counts or XYZ that
    are not finite)."""


class StrengthRangeException(_NamedException, ValueError):
    """A strength given to the adaptation-table generators lies outside [0, 1]."""


class StorageExhaustedException(_NamedException, MemoryError):
    """Storage for the adaptation tables of a new strength could not be had;
    the earlier configuration stays in force."""


class QZLError(QuenzelError):
    """A run-time failure: the library's error record. ``domain`` is the
    library's bundle identifier, ``code`` one of :class:`quenzel.ErrorCode`
    (an ``int``), ``description`` the text naming the offending file or
    value. ``str()`` gives the description."""

    def __init__(self, domain: str, code: int, description: str) -> None:
        super().__init__(domain, code, description)

    @property
    def domain(self) -> str:
        return self.args[0]

    @property
    def code(self) -> int:
        return self.args[1]

    @property
    def description(self) -> str:
        return self.args[2]

    def __str__(self) -> str:
        return self.description



class QZLFileError(QZLError, OSError):
    """A :class:`QZLError` for a file that cannot be opened, read or written,
    that is also the matching :class:`OSError`: a
    :class:`FileNotFoundError`, :class:`PermissionError` or
    :class:`IsADirectoryError` subclass where ``errno`` says so, so that
    ``except OSError`` and ``except FileNotFoundError`` catch it. ``errno``,
    ``strerror`` and ``filename`` are set where known; ``domain``, ``code``
    and ``description`` are the record's."""

    def __init__(self, domain: str, code: int, description: str, errno: int | None = None,
                 filename: str | None = None) -> None:
        OSError.__init__(self, errno, _os.strerror(errno) if errno else description, filename)
        self.args = (domain, code, description, errno, filename)

    def __str__(self) -> str:
        return self.description

    def __reduce__(self):
        return (type(self), self.args)


class QZLFileNotFoundError(QZLFileError, FileNotFoundError):
    """A QZLFileError that is a FileNotFoundError."""


class QZLPermissionError(QZLFileError, PermissionError):
    """A QZLFileError that is a PermissionError."""


class QZLIsADirectoryError(QZLFileError, IsADirectoryError):
    """A QZLFileError that is an IsADirectoryError."""


_BY_ERRNO = {_errno.ENOENT: QZLFileNotFoundError, _errno.ENOTDIR: QZLFileNotFoundError,
             _errno.EACCES: QZLPermissionError, _errno.EPERM: QZLPermissionError,
             _errno.EISDIR: QZLIsADirectoryError}


def _file_error(domain: str, code: int, description: str, errno: int | None,
                filename: str | None) -> QZLFileError:
    # The class matching errno, as OSError itself picks its subclasses.
    cls = _BY_ERRNO.get(errno, QZLFileError) if errno is not None else QZLFileError
    return cls(domain, code, description, errno, filename)
