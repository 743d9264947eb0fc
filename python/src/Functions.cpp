// The library's entry points and computation functions with Pythonic names.
//
// Every function runs without the GIL. Matrix arguments are numpy arrays
// (or Matrix objects) with samples as columns; results are new numpy arrays
// over the library's result matrices. The library's steps that change a
// matrix in place (polygon clipping, the adapting LUT, the display white)
// change a copy here and return it, so no argument is ever modified.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Bindings.h"
#include "Conversions.h"

namespace quenzel::python {

namespace {

using namespace pybind11::literals;

// Measures through vectorLength first, so an array of another dimension is refused before its
// length is compared: a 1 x 3 array is no white point. The functions that hand raw pointers to the
// library call this for their inputs, because a pointer carries no length and a short array would
// be read past its end. It throws a C++ exception, which needs no GIL.
void requireLength(const DoubleArray& array, uint64_t expected, const char* what) {
    const uint64_t length = vectorLength(array, what);
    if (length != expected) {
        throw py::value_error(std::string(what) + " holds " + std::to_string(length) +
                              " values, but " + std::to_string(expected) + " are expected");
    }
}

// Copies the three values into a plain struct before any block runs, so the computation reads no
// Python object. Reading data()[0] to data()[2] in a row relies on DoubleArray being contiguous
// (C-ordered). The length is checked, the values are not.
WhitePoint whitePoint(const DoubleArray& values) {
    requireLength(values, 3, "white_point");
    return WhitePoint{values.data()[0], values.data()[1], values.data()[2]};
}

// The raw-array kernels check nothing; these checks keep them inside the
// blocks they are given.
void requireLabBlocks(const MatrixArg& test, const MatrixArg& reference) {
    // Reads the shapes without making a matrix, so refused arguments cost no copy. Sets of 3 x 5
    // and 3 x 4 fail here; otherwise a kernel running over 5 columns would leave the second block.
    if (test.rows() != 3 || reference.rows() != 3 || test.cols() != reference.cols()) {
        throw py::value_error("test_lab and reference_lab must both be 3 x N, but are " +
                              std::to_string(test.rows()) + " x " + std::to_string(test.cols()) +
                              " and " + std::to_string(reference.rows()) + " x " +
                              std::to_string(reference.cols()));
    }
}

// An estimate (of a whole set or of a block) whose "no result" is a
// singular system (None); storage that ran out is MemoryError, never None.
// Needs no GIL: the exceptions are C++ ones until the call returns.
MatrixRef estimate(MatrixRef matrix, const QZLError& error) {
    // Comes before the next test, which would turn this code into MemoryError. The record's own
    // description becomes the ValueError's text.
    if (!matrix && error.code == QZLErrorLapackSize) {
        throw py::value_error(error.description);
    }
    // For a null matrix, whatever code is left other than the singular system counts as exhausted
    // storage, including a record that the call did not fill. The record is not consulted when
    // there is a matrix.
    if (!matrix && error.code != QZLErrorSingularSystem) {
        throw std::bad_alloc();
    }
    // Either a result, or null for a singular system, which inBlocks passes on as None.
    return matrix;
}

// Each block of a delta E plus call checks its own lux, on the thread that
// computes it, when the caller asks: a pass over the whole lux before the
// call would be a serial part of a call on many threads. A lux below 0 or
// infinite is no illuminance (NaN, a missing measurement, is one).
class LuxCheck {
  public:
    // The wish is fixed at construction, so callers can call block() and raise() unconditionally:
    // without it block() returns at once and raise() finds the flag still false.
    explicit LuxCheck(bool wanted) : wanted_(wanted) {}
    // May run on several threads at once, one per block. It reads its own block and touches no
    // shared state but the atomic flag, and it records a bad value instead of throwing, so the
    // computation of the block goes on.
    void block(const Matrix& lux) {
        if (!wanted_) {
            return;
        }
        const double* values = lux.dataBuffer();
        const uint64_t count = lux.numRows() * lux.numCols();
        // Both comparisons are false for NaN, which therefore passes. Minus infinity is caught by
        // the first one, and a lux of 0 passes.
        if (std::any_of(values, values + count, [](double v) {
                return v < 0.0 || v == std::numeric_limits<double>::infinity();
            })) {
            // Relaxed order is enough: the flag goes from false to true and not back, publishes no
            // other data, and is read after the blocks have ended.
            outside_.store(true, std::memory_order_relaxed);
        }
    }
    /// Throws ValueError when a block held a lux outside [0, inf).
    void raise() const {
        // Meant to be called once inBlocks has returned. Called earlier, it could miss a block
        // that is still to be checked.
        if (outside_.load()) {
            throw py::value_error("lux holds a value below 0 or an infinite one; an illuminance "
                                  "is a finite number of 0 or more");
        }
    }

  private:
    bool wanted_;
    // Shared by the blocks of one call. A LuxCheck is made anew inside each bound call, so a bad
    // lux does not carry over to the next one.
    std::atomic<bool> outside_{false};
};

// The values start at 0 and the shape stays empty, which the caster turns into one dimension of
// `count` values: doubles(4) reaches Python with shape (4,).
VectorArray<double> doubles(uint64_t count) {
    return VectorArray<double>{std::vector<double>(count), {}};
}

// `call` over the sets' samples in column blocks on up to `threads` threads:
// each block is copied out of the sets' own storage (numpy's, in either
// layout) and its result written into a new resultRows × N array by the
// thread that computes it, so nothing of the whole set's size is copied and
// the bits are those of one call. Sets whose sample counts differ go whole
// to `call`, as matrices, which reports what is wrong in its own words; so
// do Matrix objects on one thread, which need no copy. No array when `call`
// gives no result.
std::optional<Array> inBlocks(unsigned threads, const std::vector<MatrixArg*>& sets,
                              uint64_t resultRows, const ColumnBlockCompute& call) {
    // Needs at least one set. The first set's sample count is the one that the others are compared
    // with, and it gives the result's column count.
    const uint64_t columns = sets.front()->cols();
    const bool matrices =
        std::all_of(sets.begin(), sets.end(), [](const MatrixArg* set) { return set->isMatrix(); });
    // Two cases go whole: Matrix objects alone with `threads` 0 or 1, and sets of unequal sample
    // counts whatever the thread count. With 4 threads, a reference of 5 columns and a test of 4
    // take this route, so that `call` sees the mismatch; cut into blocks, the shorter set would
    // run out of columns.
    if ((threads <= 1 && matrices) ||
        !std::all_of(sets.begin(), sets.end(),
                     [&](const MatrixArg* set) { return set->cols() == columns; })) {
        std::vector<MatrixRef> whole;
        for (MatrixArg* set : sets) {
            // The order of `sets` is kept, since `call` finds its inputs by index. For a Matrix
            // object this is the caller's own matrix and no copy, so a `call` that writes to its
            // input must copy it first, as changedInBlocks does.
            whole.push_back(set->matrix());
        }
        // On this route the row count is whatever `call` returns and resultRows is not used. The
        // two must agree, or the shape of a result would depend on the thread count.
        return optional(call(whole));
    }
    std::vector<ColumnSetView> views;
    for (const MatrixArg* set : sets) {
        // The views point into the arguments' storage. The argument casters keep the arrays
        // referenced until the bound call returns, so the views stay valid while the blocks run.
        views.push_back(set->view());
    }
    // Allocated uninitialised: a column has a meaning once its block has been written. That is why
    // the failure below drops the whole array instead of returning the part that is done.
    Array result(resultRows, columns);
    if (!computeInColumnBlocks(views, result.target(), {threads, {}}, call)) {
        return std::nullopt;
    }
    return result;
}

// `set` changed in place by `change`, which reports success, in column
// blocks on up to `threads` threads: each block is its own copy, the
// argument is never changed. No array when `change` fails.
template <typename Change>
std::optional<Array> changedInBlocks(unsigned threads, MatrixArg& set, const Change& change) {
    // The result has as many rows as the input, since `change` works in place. A 5 x N set stays 5
    // x N.
    return inBlocks(threads, {&set}, set.rows(), [&](const std::vector<MatrixRef>& in) {
        // The block is refilled for the next one: the result is a copy.
        MatrixRef block = in[0]->copy();
        // Thrown rather than returned as null, because a null matrix from here means that `change`
        // failed, and some callers report that as None.
        if (!block) {
            throw std::bad_alloc();
        }
        // A false from `change` becomes the null matrix that inBlocks takes for "no result", so a
        // failure in one block leaves the whole call without an array.
        return change(block) ? block : nullptr;
    });
}

// A result whose "no result" cannot happen but for exhausted storage.
Array requiredArray(std::optional<Array> result) {
    if (!result) {
        throw std::bad_alloc();
    }
    // Moves the handle to the storage out of the optional; the numbers themselves stay where the
    // blocks wrote them.
    return std::move(*result);
}

void bindEntryPoints(py::module_& module) {
    module.def("allowed_thread_count", &QZL_allowedThreadCount, WithoutGIL(),
               R"(The number of processors this process may run on (its CPU affinity, as
taskset or a container's cpuset limit it), at least 1: what threads=None
uses.)");

    module.def("version_info", &QZL_getVersionInfo, WithoutGIL(),
               R"(The library's version, "<short version>-<build version>" (for example
"1.0-42").)");

    // The result is declared with 3 rows whatever the input has. A set of two rows gives no matrix
    // from the library, and the array prepared for it is dropped in favour of None.
    module.def(
        "util_xyz_to_lab",
        [](MatrixArg& xyz, unsigned threads) {
            return inBlocks(threads, {&xyz}, 3,
                            [](const auto& in) { return QZLUtil_XYZToLab(in[0]); });
        },
        "xyz"_a, "threads"_a = 1u, WithoutGIL(),
        R"(CIELAB of a 3 x N XYZ set against D65, every sample first scaled to Y = 100:
L* = 100 and a*, b* describe chromaticity. Returns a 3 x N array, or None
for fewer than three rows.)");

    module.def(
        "delta_e_plus",
        [](MatrixArg& reference, MatrixArg& test, MatrixArg& lux, unsigned threads, bool checkLux) {
            // Made before the blocks and captured by reference, so the threads of this call report
            // to one object.
            LuxCheck check(checkLux);
            // A lux given as N values is one row of N columns and is cut along with the two sets.
            // A single lux value for 5 samples has 1 column against 5, so the sets go whole to
            // QZL_deltaEPlus, which raises for it. A missing result is left to mean exhausted
            // storage.
            Array result =
                requiredArray(inBlocks(threads, {&reference, &test, &lux}, 1, [&](const auto& in) {
                    // Index 2 is the lux because it stands third in the list of sets. Checking it
                    // here reads a block that this thread is about to use anyway.
                    check.block(*in[2]);
                    return QZL_deltaEPlus(in[0], in[1], in[2]);
                }));
            // Has to follow inBlocks, when the blocks have been checked. An exception of the
            // computation itself leaves before this line and so takes precedence over the lux
            // error. When this throws, the finished result is discarded.
            check.raise();
            return result;
        },
        "reference"_a, "test"_a, "lux"_a, "threads"_a = 1u, "check_lux"_a = false, WithoutGIL(),
        R"(Delta E plus of corresponding samples: reference and test are 3 x N XYZ
sets, lux is 1 x N (or N values), the ambient illuminance of each sample.
Returns a 1 x N array. Chromaticity only: both sets are scaled to Y = 100,
so a test that differs from its reference only in level gives 0.

Raises MatrixDimensionException for a reference or test without three rows,
a lux without one row, or unequal sample counts.)");

    module.def(
        "resp_to_xyz",
        [](const SpectraRef& cmfs, const SpectraRef& trainingDB, const SpectraRef& dutResponsivity,
           MatrixArg& dutCounts, unsigned threads) {
            // Only the counts are cut into blocks. The three Spectra go whole into each call,
            // because the estimate of a sample draws on the complete training data.
            return inBlocks(threads, {&dutCounts}, 3, [&](const auto& in) {
                // One record per block, on the stack of the thread that computes it, so blocks
                // running at the same time cannot overwrite each other's error.
                QZLError error;
                // estimate takes the record by reference and reads it in its body, when the
                // library call has already filled it. Taken by value, it could be copied before
                // that call, since C++ does not fix the order in which arguments are evaluated.
                return estimate(QZL_respToXYZ(cmfs, trainingDB, dutResponsivity, in[0], &error),
                                error);
            });
        },
        "cmfs"_a, "training_db"_a, "dut_responsivity"_a, "dut_counts"_a, "threads"_a = 1u,
        WithoutGIL(),
        R"(Estimates the XYZ of sensor counts by per-sample weighted regression on
training data synthesised from the colour-matching functions (a Spectra of
3 spectra), the training spectra (a Spectra of T spectra) and the sensor's
responsivity (a Spectra of K = 4 or 5 channels), all on grids of one
wavelength count. dut_counts is K x N, one column per sample. Returns the
3 x N XYZ array, or None when a per-sample system is singular.

Raises MemoryError when storage runs out, MatrixDimensionException when the CMFs are not three spectra, the
wavelength counts differ, the channel counts of responsivity and counts
differ, or the sensor has neither 4 nor 5 channels;
MatrixAlignmentException for an empty training database.)");

    module.def(
        "xyz_to_cct_duv",
        [](MatrixArg& xyz, unsigned threads) {
            // Samples without an answer are marked by NaN inside the array and a wrong row count
            // raises, so a missing matrix is left to mean exhausted storage and becomes
            // MemoryError.
            return requiredArray(inBlocks(
                threads, {&xyz}, 2, [](const auto& in) { return QZLUtil_XYZToCCTDuv(in[0]); }));
        },
        "xyz"_a, "threads"_a = 1u, WithoutGIL(),
        R"(Correlated colour temperature (K) and Duv of a 3 x N XYZ set by Ohno's
combined method: a 2 x N array, row 0 CCT, row 1 Duv. NaN, NaN for a sample
without a chromaticity or beyond CCT_MIN to CCT_MAX; NaN, Duv where |Duv|
exceeds DUV_MAX. Raises MatrixDimensionException for a set without three
rows.)");

    // Takes Spectra objects on both sides, which are no MatrixArg, so there are no column blocks
    // and no `threads` argument here.
    module.def(
        "spectra_to_xyz",
        [](const SpectraRef& cmfs, const SpectraRef& spectra) {
            return optional(QZLUtil_spectraToXYZ(cmfs, spectra));
        },
        "cmfs"_a, "spectra"_a, WithoutGIL(),
        R"(XYZ with Y in lux of N spectral irradiances (W m^-2 nm^-1) on the CMFs' grid:
CIE_KM times the rectangle sums of each colour-matching function times the
spectrum times the grid step. A 3 x N array, or None for a Spectra without
populated spectra. Raises MatrixDimensionException for CMFs that are not
three spectra, WavelengthRangeException for another grid.)");

    // Bound directly, without a lambda. It leaves its result in the library's process-wide state,
    // which apply_adaptation then uses, so it has to be called first, and a call on one thread
    // changes what the other threads get.
    module.def("configure_adaptation", &QZL_configureForTandrilStrength, "strength"_a,
               "use_ksf_offset"_a = false, WithoutGIL(),
               R"(Sets the process-wide adaptation strength in [0, 1): builds the clip
polygon, the adapting LUT and, with use_ksf_offset, the (a*, b*) offset, and
replaces the previous configuration. Raises ValueRangeException for a
strength outside [0, 1) or NaN; the configuration is then unchanged.)");

    module.def(
        "apply_adaptation",
        [](MatrixArg& xyz,
           unsigned threads) -> std::optional<std::tuple<Array, VectorArray<uint64_t>>> {
            // With no failed sample this stays empty and reaches Python as an array of shape (0,),
            // not as None.
            VectorArray<uint64_t> failed{{}, {}};
            Array white(3, xyz.cols());
            // Does not go through inBlocks, which carries a single matrix and has no place for a
            // second result. A block's computation also does not know at which column of the set
            // it starts, while the indices returned here count over the whole set. The library
            // spreads the work itself and writes straight into the array's storage.
            if (!QZL_applyTandrilStrengthOnThreads(xyz.view(), white.target(), threads,
                                                   &failed.values)) {
                return std::nullopt;
            }
            // Both results are moved into the tuple, so neither the array nor the list of indices
            // is copied.
            return std::make_tuple(std::move(white), std::move(failed));
        },
        "xyz"_a, "threads"_a = 1u, WithoutGIL(),
        R"(The adapted display white of each ambient sample of the 3 x N XYZ set at the
configured strength, with the ambient's own Y, and the indices of the samples
whose polygon clipping failed (their columns are NaN; the others are as
without them): (3 x N array, failed indices). None before any
configure_adaptation. Raises MatrixDimensionException for a set without
three rows.)");
}

// `d65` becomes the default of the white_point arguments. The third argument of py::arg_v is the
// text shown for it in the signature, in place of the printed array.
void bindColorSpaces(py::module_& module, const py::object& d65) {
    module.def(
        "xyz_to_lab",
        [](MatrixArg& xyz, bool normalize, const DoubleArray& white, unsigned threads) {
            // Converted once, ahead of the blocks, which then share the plain struct by reference.
            // A wrong length raises before any work is done.
            const WhitePoint point = whitePoint(white);
            return inBlocks(threads, {&xyz}, 3,
                            [&](const auto& in) { return XYZtoLab(in[0], normalize, point); });
        },
        "xyz"_a, "normalize"_a = false, py::arg_v("white_point", d65, "D65_WHITE_POINT"),
        "threads"_a = 1u, WithoutGIL(),
        R"(CIELAB of a 3 x N XYZ set (rows X, Y, Z on the scale of white_point, three
values). With normalize, every sample is scaled to Y = 100 first. Uses the
rounded CIE_EPSILON and CIE_KAPPA. Returns a 3 x N array (rows L*, a*, b*),
or None for fewer than three rows.)");

    module.def(
        "lab_to_xyz",
        [](MatrixArg& lab, const DoubleArray& white, unsigned threads) {
            // The same white point has to be given as for xyz_to_lab if a set is to come back on
            // its original scale.
            const WhitePoint point = whitePoint(white);
            return inBlocks(threads, {&lab}, 3,
                            [&](const auto& in) { return LabtoXYZ(in[0], point); });
        },
        "lab"_a, py::arg_v("white_point", d65, "D65_WHITE_POINT"), "threads"_a = 1u, WithoutGIL(),
        R"(XYZ of a 3 x N Lab set on the scale of white_point. Returns a 3 x N array, or
None for fewer than three rows.)");

    module.def(
        "xyz_to_xyy",
        [](MatrixArg& xyz, unsigned threads) {
            // The row count follows the input, because further rows are part of the result: a 4 x
            // N set gives 4 x N.
            return inBlocks(threads, {&xyz}, xyz.rows(),
                            [](const auto& in) { return XYZtoxyY(in[0]); });
        },
        "xyz"_a, "threads"_a = 1u, WithoutGIL(),
        R"(xyY of an XYZ set (3 or more rows x N): rows 0 to 2 become x, y and Y,
further rows are kept. Returns an array of the input's shape, or None for
fewer than three rows.)");

    module.def(
        "xyy_to_xyz",
        [](MatrixArg& xyy, unsigned threads) {
            return inBlocks(threads, {&xyy}, xyy.rows(),
                            [](const auto& in) { return xyYtoXYZ(in[0]); });
        },
        "xyy"_a, "threads"_a = 1u, WithoutGIL(),
        R"(XYZ of an xyY set (3 or more rows x N); further rows become 0. Returns an
array of the input's shape, or None for fewer than three rows.)");
}

void bindDeltaE(py::module_& module) {
    module.def(
        "delta_e_2000",
        [](MatrixArg& referenceLab, MatrixArg& testLab, unsigned threads) {
            // Unequal sample counts reach computeDeltaE2000 through the whole-matrix route of
            // inBlocks and raise there. The single result row holds one difference per sample.
            return requiredArray(
                inBlocks(threads, {&referenceLab, &testLab}, 1,
                         [](const auto& in) { return computeDeltaE2000(in[0], in[1]); }));
        },
        "reference_lab"_a, "test_lab"_a, "threads"_a = 1u, WithoutGIL(),
        R"(CIEDE2000 (kL = kC = kH = 1) of corresponding samples of two 3 x N Lab sets,
as a 1 x N array. Raises MatrixAlignmentException for unequal sample counts,
MatrixDimensionException for a set without three rows.)");

    module.def(
        "delta_e_2000_kernel",
        [](MatrixArg& testLab, MatrixArg& referenceLab) {
            // Must come before the copies and the kernel call: the kernel receives bare pointers
            // and one count, which has to fit both sets.
            requireLabBlocks(testLab, referenceLab);
            // The kernel overwrites the a* rows, so it works on copies.
            MatrixRef test = testLab.ownedMatrix();
            // A second copy of its own, so the kernel's writes stay apart even when the same
            // Matrix object is passed for both arguments.
            MatrixRef reference = referenceLab.ownedMatrix();
            VectorArray<double> out = doubles(test->numCols());
            // The test set comes first here, the reverse of delta_e_2000. The one count serves
            // both blocks and the output, which requireLabBlocks and doubles() have made equal in
            // length.
            _deltaE2000(test->dataBuffer(), reference->dataBuffer(), out.values.data(),
                        test->numCols());
            return out;
        },
        "test_lab"_a, "reference_lab"_a, WithoutGIL(),
        R"(The CIEDE2000 kernel over two 3 x N Lab sets (test first): N values, one
dimension. Raises ValueError unless both are 3 x N.)");

    module.def(
        "delta_e_plus_lab",
        [](MatrixArg& referenceLab, MatrixArg& testLab, MatrixArg& lux, unsigned threads,
           bool checkLux) {
            LuxCheck check(checkLux);
            Array result = requiredArray(
                inBlocks(threads, {&referenceLab, &testLab, &lux}, 1, [&](const auto& in) {
                    // Looks at the whole lux block, not just at the values that enter the formula.
                    // With check_lux, a negative number in a second row or beyond the first N
                    // values therefore raises too.
                    check.block(*in[2]);
                    return computeDeltaEPlus(in[0], in[1], in[2]);
                }));
            check.raise();
            return result;
        },
        "reference_lab"_a, "test_lab"_a, "lux"_a, "threads"_a = 1u, "check_lux"_a = false,
        WithoutGIL(),
        R"(Delta E plus of two 3 x N Lab sets at the lux of the first N values of lux's
first row: CIEDE2000 weighted by the hue of the (a*, b*) difference and the
lux (weights 0.543 to 1.0). Returns a 1 x N array. Raises as delta_e_2000,
and MatrixAlignmentException when lux has fewer than N values; with
check_lux, ValueError as delta_e_plus.)");

    module.def(
        "delta_e_plus_kernel",
        [](const DoubleArray& deltaE, const DoubleArray& testA, const DoubleArray& testB,
           const DoubleArray& referenceA, const DoubleArray& referenceB, const DoubleArray& lux) {
            // The length of delta_e is taken as N and the other five arrays are held to it. With 5
            // values in delta_e and 4 in test_a, the error reads "test_a holds 4 values, but 5 are
            // expected".
            const uint64_t count = vectorLength(deltaE, "delta_e");
            requireLength(testA, count, "test_a");
            requireLength(testB, count, "test_b");
            requireLength(referenceA, count, "reference_a");
            requireLength(referenceB, count, "reference_b");
            requireLength(lux, count, "lux");
            VectorArray<double> out = doubles(count);
            // The kernel gets six inputs and one output as bare pointers with a common count, so
            // the length checks above are what bounds its reads. The output is a separate vector,
            // and the arguments stay unchanged.
            _deltaEPlus(deltaE.data(), testA.data(), testB.data(), referenceA.data(),
                        referenceB.data(), lux.data(), out.values.data(), count);
            return out;
        },
        "delta_e"_a, "test_a"_a, "test_b"_a, "reference_a"_a, "reference_b"_a, "lux"_a,
        WithoutGIL(), R"(The delta E plus weighting kernel: delta_e[i] times the weight of the hue
of (test_a - reference_a, test_b - reference_b)[i] at lux[i]; NaN for a
non-finite difference or lux. Six arrays of N values, one dimension; returns
N values. With delta_e all ones it gives the weights themselves. Raises
ValueError for unequal lengths.)");
}

void bindEstimation(py::module_& module) {
    // The result has one column per training spectrum. It fits the training_counts argument of
    // compute_weights and estimate_xyz_from_responses.
    module.def(
        "generate_training_counts",
        [](const SpectraRef& responsivity, const SpectraRef& trainingDB) {
            return optional(generateTrainingCounts(responsivity, trainingDB));
        },
        "responsivity"_a, "training_db"_a, WithoutGIL(),
        R"(The K x T counts the sensor (K channels) reports for each of the T training
spectra. None when either side has no filled spectrum. Raises
MatrixAlignmentException for differing wavelength counts.)");

    module.def(
        "generate_training_xyzs",
        [](const SpectraRef& cmfs, const SpectraRef& trainingDB) {
            // Uses the same training spectra in the same order as generate_training_counts must be
            // given, so that column j of both results belongs to the same spectrum when they are
            // passed to estimate_xyz_from_responses.
            return optional(generateTrainingXYZs(cmfs, trainingDB));
        },
        "cmfs"_a, "training_db"_a, WithoutGIL(),
        R"(The 3 x T XYZ of each training spectrum (sums over the grid times 1366.004).
None and exceptions as generate_training_counts.)");

    module.def(
        "compute_weights",
        [](MatrixArg& testCounts, MatrixArg& trainingCounts) {
            // Computed in one piece: the test samples are the rows of this result, whereas
            // inBlocks joins results by columns. The size grows with the product of the counts:
            // 1000 test and 2000 training columns make 2,000,000 doubles, 16 MB.
            return required(computeWeights(testCounts.matrix(), trainingCounts.matrix()));
        },
        "test_counts"_a, "training_counts"_a, WithoutGIL(),
        R"(The N x T weights 1 / ((1 - s) + 0.00001)^2, s the cosine similarity of test
column i (K x N) and training column j (K x T). Raises
MatrixAlignmentException for differing channel counts, MemoryError when the
N x T result cannot be held.)");

    module.def(
        "estimate_xyz_from_responses",
        [](MatrixArg& testCounts, MatrixArg& trainingCounts, MatrixArg& trainingXYZs,
           unsigned threads) {
            // Made before the blocks start and shared by them. matrix() builds and stores its copy
            // on the first call, so calling it from inside the blocks would let several threads do
            // that at the same time.
            const MatrixRef& counts = trainingCounts.matrix();
            const MatrixRef& xyzs = trainingXYZs.matrix();
            // The result takes its rows from the training XYZ, so R is not tied to 3. Only the
            // test counts are cut; each sample is fitted against the full training set.
            return inBlocks(threads, {&testCounts}, xyzs->numRows(), [&](const auto& in) {
                QZLError error;
                return estimate(estimateXYZFromResponses(in[0], counts, xyzs, &error), error);
            });
        },
        "test_counts"_a, "training_counts"_a, "training_xyzs"_a, "threads"_a = 1u, WithoutGIL(),
        R"(The R x N weighted least-squares estimate for the K x N test counts from
the K x T training counts and R x T training XYZ. None when a per-sample
system is singular; MemoryError when storage runs out. Raises
MatrixAlignmentException for differing channel counts or a training_xyzs
column count other than T.)");
}

void bindAdaptation(py::module_& module) {
    // The LUT returned here has the shape that apply_adapting_lut and compute_tandril_adapted_xyz
    // expect, so it can be passed on as it is. A missing matrix becomes MemoryError.
    module.def(
        "generate_adapted_lut",
        [](double strength) { return required(generateAdaptedLUT(strength)); }, "strength"_a,
        WithoutGIL(), R"(The 55 x 29 adapting LUT for a strength in [0, 1] (rows b* = -50 + 2.5 r,
columns a* = -30 + 2.5 c). Raises StrengthRangeException outside [0, 1].)");

    module.def(
        "generate_adapted_polygon",
        [](double strength) { return required(generateAdaptedPolygon(strength)); }, "strength"_a,
        WithoutGIL(),
        R"(The closed clip polygon for a strength in [0, 1] as a 2 x n array (row 0 a*,
row 1 b*). Raises StrengthRangeException outside [0, 1].)");

    module.def(
        "generate_ksf_offset",
        [](double strength) {
            // The pair is unpacked into a plain tuple, a* first, in the order of the offset_a and
            // offset_b arguments of apply_adapting_lut.
            const OffsetPair offset = generateKSFOffset(strength);
            return std::make_tuple(offset.offsetA, offset.offsetB);
        },
        "strength"_a, WithoutGIL(),
        R"(The (offset_a, offset_b) shift of a* and b* for a strength in [0, 1].
Raises StrengthRangeException outside [0, 1].)");

    module.def(
        "linear_interpolation",
        [](const DoubleArray& x, const DoubleArray& y, const DoubleArray& xq)
            -> std::optional<std::tuple<VectorArray<double>, VectorArray<uint64_t>>> {
            // The table length n and the number of queries nq are independent; only y has to match
            // x.
            const uint64_t n = vectorLength(x, "x");
            requireLength(y, n, "y");
            const uint64_t nq = vectorLength(xq, "xq");
            VectorArray<double> yq = doubles(nq);
            VectorArray<uint64_t> idx{std::vector<uint64_t>(nq), {}};
            // One query without a segment makes the whole result None, not just its own entry. For
            // x = (0, 1, 2) and y = (0, 10, 20), the query 1.5 gives index 1 and 10 + 0.5 * 10 =
            // 15, while adding a query of 2.5 loses both.
            if (!linear_interpolation(x.data(), y.data(), n, xq.data(), yq.values.data(),
                                      idx.values.data(), nq)) {
                return std::nullopt;
            }
            return std::make_tuple(std::move(yq), std::move(idx));
        },
        "x"_a, "y"_a, "xq"_a, WithoutGIL(),
        R"(Piecewise-linear lookup in the table (x[i], y[i]) (x strictly increasing):
returns (yq, idx), the value at each query xq[k] and the index j of its
segment x[j] <= xq[k] < x[j + 1]; None when x is not strictly increasing or
a query has no segment. Raises ValueError when x and y differ in length.)");

    module.def(
        "blackbody_clipping",
        [](MatrixArg& xyy, unsigned threads) {
            // Returns a new matrix instead of changing its input, so it goes to inBlocks directly
            // and needs no copy of the block.
            return inBlocks(threads, {&xyy}, xyy.rows(),
                            [](const auto& in) { return blackbodyClipping(in[0]); });
        },
        "xyy"_a, "threads"_a = 1u, WithoutGIL(),
        R"(Moves every sample of a 3 x N xyY set that lies below the blackbody locus
(BB_X, BB_Y) onto it; returns a new array of the input's shape (Y kept), or
None for fewer than three rows.)");

    module.def(
        "vec_cross",
        [](const DoubleArray& a, const DoubleArray& b) {
            // Exactly three values are needed on both sides, because vec_cross receives pointers
            // without a length.
            requireLength(a, 3, "a");
            requireLength(b, 3, "b");
            VectorArray<double> out = doubles(3);
            vec_cross(a.data(), b.data(), out.values.data());
            return out;
        },
        "a"_a, "b"_a, WithoutGIL(), "The cross product of two 3-vectors.");

    module.def(
        "segment_intersect",
        [](const DoubleArray& p1, const DoubleArray& p2, const DoubleArray& q1,
           const DoubleArray& q2) {
            requireLength(p1, 2, "p1");
            requireLength(p2, 2, "p2");
            requireLength(q1, 2, "q1");
            requireLength(q2, 2, "q2");
            VectorArray<double> out = doubles(2);
            // The point is returned in either case. The segment (0, 0)-(2, 2) meets (0, 2)-(2, 0)
            // at (1, 1) and `inside` is true; shortened to (0, 0)-(0.5, 0.5) it gives the same
            // point with `inside` false.
            const bool inside =
                segment_intersect(p1.data(), p2.data(), q1.data(), q2.data(), out.values.data());
            return std::make_tuple(inside, std::move(out));
        },
        "p1"_a, "p2"_a, "q1"_a, "q2"_a, WithoutGIL(),
        R"(Intersection of the segments p1-p2 and q1-q2 (points of two values):
returns (inside, point), point the lines' intersection ((NaN, NaN) for
parallel lines) and inside whether it lies on both segments (within
1e-11).)");

    module.def(
        "polygon_clipping",
        [](MatrixArg& polygon, MatrixArg& lab, unsigned threads) {
            // Made once for the blocks, since making a matrix on first use is not meant for
            // several threads at a time. The polygon goes whole to each block, as a sample may
            // cross any of its edges.
            const MatrixRef& edges = polygon.matrix();
            // The success flag of polygonClipping is passed through, so a single sample that
            // cannot be clipped makes the whole result None. apply_adaptation instead reports such
            // samples by index and keeps the others.
            return changedInBlocks(threads, lab,
                                   [&](MatrixRef& set) { return polygonClipping(edges, set); });
        },
        "polygon"_a, "lab"_a, "threads"_a = 1u, WithoutGIL(),
        R"(A copy of the 3 x N Lab set in which every sample whose segment to the
origin crosses one edge of the closed 2 x n polygon is moved onto that
crossing. None when a sample crosses two or more edges (or passes through a
vertex, or has a non-number a* or b*).)");

    module.def(
        "apply_adapting_lut",
        [](MatrixArg& adaptLUT, MatrixArg& lab, double offsetA, double offsetB, unsigned threads) {
            const MatrixRef& lut = adaptLUT.matrix();
            // With a LUT value of 0.2 and an offset_a of 1.5, an a* of 10 becomes 10 * 0.8 + 1.5 =
            // 9.5. With the default offsets of 0 the samples are scaled and not shifted.
            return requiredArray(changedInBlocks(threads, lab, [&](MatrixRef& set) {
                applyAdaptingLUT(lut, set, offsetA, offsetB);
                // The step has no failure flag, so it reports success. What remains as a cause of
                // a missing array is storage, hence requiredArray around it.
                return true;
            }));
        },
        "adapt_lut"_a, "lab"_a, "offset_a"_a = 0.0, "offset_b"_a = 0.0, "threads"_a = 1u,
        WithoutGIL(),
        R"(A copy of the 3 x N Lab set with a*, b* of each sample scaled by 1 - the
55 x 29 LUT interpolated at (a*, b*), then shifted by the offsets. Raises
MatrixDimensionException for a LUT of another shape.)");

    module.def(
        "compute_display_white",
        [](MatrixArg& xyz, unsigned threads) {
            // The library function overwrites XYZ with the display white in place. changedInBlocks
            // gives it a copy of each block, so the caller's ambient samples survive.
            return requiredArray(changedInBlocks(threads, xyz, [](MatrixRef& set) {
                computeDisplayWhite(set);
                return true;
            }));
        },
        "xyz"_a, "threads"_a = 1u, WithoutGIL(),
        R"(The white of a display with sRGB primaries adapted to each colour's
chromaticity, strongest channel at full drive (Y at most 1; D65 gives
(0.9505, 1.0, 1.089)): a new array of the 3 x N input's shape.)");

    module.def(
        "compute_tandril_adapted_xyz",
        [](MatrixArg& xyz, MatrixArg& polygon, MatrixArg& adaptLUT, double offsetA, double offsetB,
           unsigned threads) {
            const MatrixRef& edges = polygon.matrix();
            const MatrixRef& lut = adaptLUT.matrix();
            // The computation hands back a matrix rather than a success flag, so inBlocks is used
            // without changedInBlocks. As with polygon_clipping, one sample that fails to clip
            // costs the whole result.
            return inBlocks(threads, {&xyz}, 3, [&](const auto& in) {
                return computeTandrilAdaptedXYZ(in[0], edges, lut, offsetA, offsetB);
            });
        },
        "xyz"_a, "polygon"_a, "adapt_lut"_a, "offset_a"_a = 0.0, "offset_b"_a = 0.0,
        "threads"_a = 1u, WithoutGIL(),
        R"(The display white of each ambient sample of the 3 x N XYZ set for the given
polygon (2 x n), LUT (55 x 29) and offsets, with the ambient's own Y: the
stateless form of apply_adaptation. Returns a 3 x N array, or None when the
polygon clipping fails or the set has fewer than three rows. Raises
MatrixDimensionException for a LUT of another shape.)");
}

void bindResampling(py::module_& module) {
    module.def(
        "trimmed_extrapolation",
        [](const DoubleArray& values, const DoubleArray& positions, uint64_t outputCount) {
            const uint64_t count = vectorLength(values, "values");
            // Unlike a MatrixArg, a DoubleArray may arrive empty, so this is tested here: with no
            // value there is nothing to interpolate between.
            if (count == 0) {
                throw py::value_error("values must hold at least one value");
            }
            requireLength(positions, count, "positions");
            // Sized by the caller's request and independent of the number of values. A count of 0
            // gives an empty array.
            VectorArray<double> output = doubles(outputCount);
            // Values (10, 20) at positions (1, 3) with an output_count of 5 give 15 at index 2,
            // halfway between them, and 0 at the indices 0 and 4, which lie outside the positions.
            trimmedExtrapolation(values.data(), positions.data(), count, output.values.data(),
                                 outputCount);
            return output;
        },
        "values"_a, "positions"_a, "output_count"_a, WithoutGIL(),
        R"(Resamples values at the non-decreasing fractional grid positions onto the
output indices 0 ... output_count - 1 by linear interpolation, 0 outside the
positions' range. Returns output_count values. Raises ValueError for empty
values or unequal lengths.)");
}

} // namespace

// bindConstants has to run on the module before this: D65_WHITE_POINT is read below as the default
// of the white_point arguments, and a missing attribute would make the import fail.
void bindFunctions(py::module_& module) {
    bindEntryPoints(module);
    bindColorSpaces(module, module.attr("D65_WHITE_POINT"));
    bindDeltaE(module);
    bindEstimation(module);
    bindAdaptation(module);
    bindResampling(module);
}

void bindConstants(py::module_& module) {
    // The cast below reads the struct as an array of three doubles. Padding or a further member
    // would break that, and the build then stops here.
    static_assert(sizeof(WhitePoint) == 3 * sizeof(double), "WhitePoint is three doubles");
    module.attr("D65_WHITE_POINT") =
        constantArray(reinterpret_cast<const double*>(&D65_WhitePoint), {3});
    // Plain numbers become Python objects of their own at import, so assigning to the module
    // attribute does not change the value the library computes with.
    module.attr("CIE_EPSILON") = CIE_EPSILON;
    module.attr("CIE_KAPPA") = CIE_KAPPA;
    module.attr("CIE_C2") = CIE_C2;
    module.attr("CIE_KM") = CIE_KM;
    module.attr("CCT_MIN") = QZL_CCT_MIN;
    module.attr("CCT_MAX") = QZL_CCT_MAX;
    module.attr("DUV_MAX") = QZL_DUV_MAX;
    // The shapes in this function are written by hand and nothing here compares them with the
    // tables. A changed table length needs the same change here, or the array would end early or
    // run past the data.
    module.attr("BB_X") = constantArray(bb_x, {10});
    module.attr("BB_Y") = constantArray(bb_y, {10});
    // 55 x 29 is the shape that generate_adapted_lut returns, so these tables can be used as the
    // adapt_lut argument.
    module.attr("RELAXED_LUT") = constantArray(relaxedLUT_data, {55, 29});
    module.attr("AGGRESSIVE_LUT") = constantArray(aggressiveLUT_data, {55, 29});
    // The tables hold (a*, b*) pairs; as 2 x n (row 0 a*, row 1 b*) they have
    // the layout of generate_adapted_polygon's result.
    module.attr("POLY_STRONG_COORDS") = constantArray(poly_strong_coords, {5, 2}).attr("T");
    // Stored as 18 pairs, 36 doubles in a row. numpy's T swaps the axes without copying, so row 0
    // steps over every second double of the library's own table. A polygon argument accepts such
    // strides.
    module.attr("POLY_OLD_COORDS") = constantArray(poly_old_coords, {18, 2}).attr("T");
    module.attr("POLY_WEAK_COORDS") = constantArray(poly_weak_coords, {18, 2}).attr("T");
    module.attr("VERSION_STRING") = py::str(QuenzelVersionString);
    module.attr("VERSION_NUMBER") = QuenzelVersionNumber;
    module.attr("BUNDLE_IDENTIFIER") = py::str(QZLBundleIdentifier);
}

} // namespace quenzel::python
