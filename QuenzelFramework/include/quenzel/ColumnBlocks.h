/// \file
/// The library's optional thread pool: a large sample set split into column
/// blocks of kColumnBlockSize samples that run on several threads. Every
/// sample is computed independently by the library, so the result is the
/// same, bit for bit, whatever the thread count. Calls run on the caller's
/// thread alone unless a caller asks for more threads here (the library's
/// default is one thread); the quenzel command, the Python module's
/// `threads=` and C++ callers share this one pool.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "quenzel/Export.h"
#include "quenzel/Matrix.h"
#include "quenzel/Spectra.h"

QZL_BEGIN_C_DECLS

/// The number of processors this process may run on (its CPU affinity mask,
/// as taskset or a container's cpuset limit it), at least 1; the hardware's
/// thread count where the mask cannot be read. The command's default thread
/// count. Never throws; thread-safe.
QZL_EXPORT unsigned QZL_allowedThreadCount();

/// QZL_deltaEPlus(referenceXYZ, testXYZ, ambientLux) computed in column
/// blocks on up to `threads` threads (0 or 1: the caller's thread only):
/// the same 1 × N result, bit for bit, and the same exceptions (the shapes
/// are checked on the whole set first). Throws std::bad_alloc when the result
/// cannot be held. Thread-safe.
QZL_EXPORT MatrixRef QZL_deltaEPlusOnThreads(const MatrixRef& referenceXYZ,
                                             const MatrixRef& testXYZ, const MatrixRef& ambientLux,
                                             unsigned threads);

/// QZL_respToXYZ(cmfs, trainingDB, dutResponsivity, dutCounts) computed in
/// column blocks on up to `threads` threads (0 or 1: the caller's thread
/// only): the same 3 × N result, bit for bit, the same exceptions (the
/// shapes are checked on the whole set first), and no matrix when any
/// per-sample system is singular, as there. On more than one thread,
/// storage that runs out in a block throws std::bad_alloc. Thread-safe.
QZL_EXPORT MatrixRef QZL_respToXYZOnThreads(const SpectraRef& cmfs, const SpectraRef& trainingDB,
                                            const SpectraRef& dutResponsivity,
                                            const MatrixRef& dutCounts, unsigned threads);

/// QZL_applyTandrilStrength(XYZ) computed in column blocks on up to
/// `threads` threads (0 or 1: the caller's thread only): the same 3 × N
/// result, bit for bit, and the same exception; no result before any
/// configuration or when the clipping fails for any sample (the log line
/// "Failed to clip to polygon." then appears once per failing block).
/// Thread-safe; a configuration waits until the whole call is done.
QZL_EXPORT MatrixRef QZL_applyTandrilStrengthOnThreads(const MatrixRef& XYZ, unsigned threads);

QZL_END_C_DECLS

/// QZL_applyTandrilStrengthOnThreads that isolates the samples whose
/// clipping fails, as the command's adapt does: each gets NaN in every row
/// and its index (ascending) in *failedSamples (cleared first), and every
/// other sample its result, bit for bit as without them. Still no result
/// before any configuration; the log line "Failed to clip to polygon."
/// appears once per failing block and once per failing sample. Throws as
/// QZL_applyTandrilStrength, and std::bad_alloc when the result cannot be
/// held. Thread-safe; one configuration for the whole call. (C++ linkage:
/// an overload.)
QZL_EXPORT MatrixRef QZL_applyTandrilStrengthOnThreads(const MatrixRef& XYZ, unsigned threads,
                                                       std::vector<uint64_t>* failedSamples);

namespace quenzel {

/// A rows × cols set of doubles in storage that the caller keeps (a numpy
/// array in either layout, say): element (i, j) at
/// data[i * rowStride + j * columnStride], the strides counted in doubles, of
/// any sign, 0 along a broadcast axis. Nothing is copied to make one.
struct ColumnSetView {
    const double* data = nullptr; ///< Element (0, 0).
    uint64_t rows = 0;            ///< Components per sample.
    uint64_t cols = 0;            ///< Samples.
    int64_t rowStride = 0;        ///< Doubles from a row to the next.
    int64_t columnStride = 0;     ///< Doubles from a sample to the next.
};

/// A rows × cols result in storage that the caller keeps, addressed as a
/// ColumnSetView; no two elements may share storage (no stride 0).
struct ColumnSetTarget {
    double* data = nullptr;   ///< Element (0, 0).
    uint64_t rows = 0;        ///< Components per sample.
    uint64_t cols = 0;        ///< Samples.
    int64_t rowStride = 0;    ///< Doubles from a row to the next.
    int64_t columnStride = 0; ///< Doubles from a sample to the next.
};

/// The view of a matrix's own storage (row-major: rowStride = numCols,
/// columnStride = 1). The view does not keep the matrix alive.
QZL_EXPORT ColumnSetView columnSetView(const Matrix& matrix) noexcept;
/// The target of a matrix's own storage, for results written into it.
QZL_EXPORT ColumnSetTarget columnSetTarget(Matrix& matrix) noexcept;

/// Samples per column block at most. On one thread a set is cut into blocks
/// of this many columns from its first, the last one shorter; on several,
/// the blocks towards the end of the set are shorter (an eighth of this at
/// least), so that the threads finish together.
inline constexpr uint64_t kColumnBlockSize = 4096;

/// How a computation runs in column blocks.
struct ColumnBlockJob {
    /// Threads at most, the caller's own among them (0 counts as 1); fewer
    /// when the set has fewer blocks or the system starts fewer threads.
    unsigned threads = 1;
    /// Called with the sample count of each finished block, from the thread
    /// that computed it (several at once: it must be thread-safe). Empty: none.
    std::function<void(uint64_t samples)> progress;
};

/// The computation of one block: the blocks of every input, in order, to a
/// matrix with the same column count, or no matrix for "no result".
using ColumnBlockCompute = std::function<MatrixRef(const std::vector<MatrixRef>& blockInputs)>;

/// Columns [begin, begin + count) of `matrix` as a new matrix; no matrix
/// when storage is exhausted. The range must lie within the matrix.
QZL_EXPORT MatrixRef columnBlock(const Matrix& matrix, uint64_t begin, uint64_t count);

/// Columns [begin, begin + count) of `set` as a new row-major matrix; no
/// matrix when storage is exhausted. The range must lie within the set.
QZL_EXPORT MatrixRef columnBlock(const ColumnSetView& set, uint64_t begin, uint64_t count);

/// Copies every column of `block` into `target` from column `begin` on. The
/// rows must agree and the columns fit.
QZL_EXPORT void placeColumnBlock(const Matrix& block, Matrix& target, uint64_t begin);

/// Computes `compute` over the columns of `inputs` (non-null, all with the
/// same column count, at least one) in blocks of kColumnBlockSize on up to
/// job.threads threads, and assembles the blocks' results (each with
/// `resultRows` rows) into one resultRows × N matrix. When a block gives no
/// matrix: with `failedSamples`, the block is computed again sample by
/// sample, each sample without a result gets NaN in every row, and its index
/// is added to `failedSamples` (sorted ascending on return); without it, the
/// call returns no matrix. On one thread without `failedSamples` and without
/// progress, `compute` gets the whole inputs in one call.
/// Throws what the first failing block threw (the other blocks stop), and
/// std::bad_alloc when the result cannot be held. The pool's threads are kept
/// from one call to the next and stopped at exit; calls from several threads
/// at once take turns for the pool's threads (each still computes its own
/// blocks), so `compute` must not itself call computeInColumnBlocks with
/// several threads. Fills no error record.
QZL_EXPORT MatrixRef computeInColumnBlocks(const std::vector<MatrixRef>& inputs,
                                           uint64_t resultRows, const ColumnBlockJob& job,
                                           const ColumnBlockCompute& compute,
                                           std::vector<uint64_t>* failedSamples = nullptr);

/// computeInColumnBlocks over sets in the caller's storage: each block's
/// inputs are copied out of `inputs` (at least one, all with result.cols
/// samples) on the thread that computes the block, and each block's result
/// (result.rows × its samples) is written into `result` there, so nothing
/// of the size of the whole set is copied or allocated, on any thread count
/// (one thread computes the blocks one after the other). A sample isolated
/// with `failedSamples` gets NaN in every row of `result`. Returns false for
/// "no result" (a block gave no matrix, without `failedSamples`); `result`
/// then holds the blocks written so far. Throws std::invalid_argument for no
/// input, a null data pointer or sample counts that differ, std::logic_error
/// when a block's result is not result.rows × its samples, what the first
/// failing block threw (the other blocks stop; `result` partly written), and
/// std::bad_alloc when a block's storage cannot be held. Turns with other
/// calls as computeInColumnBlocks. Fills no error record.
QZL_EXPORT bool computeInColumnBlocks(const std::vector<ColumnSetView>& inputs,
                                      const ColumnSetTarget& result, const ColumnBlockJob& job,
                                      const ColumnBlockCompute& compute,
                                      std::vector<uint64_t>* failedSamples = nullptr);

/// Runs `task` on up to `helpers` of the pool's threads (fewer when the
/// system starts fewer, none at all then) while the calling thread runs
/// `own`, and returns when `own` and every run of `task` have returned (a
/// pool thread that has not yet started `task` when `own` returns does not
/// start it): for
/// a caller with its own schedule of work (the command's streams read on the
/// calling thread and compute on the pool's). `own` must not throw and must
/// make every run of `task` return (a task that waits for work must be told
/// there is none left); an exception leaving `task` is dropped. Takes turns
/// with computeInColumnBlocks on several threads as those calls do among
/// themselves, so neither `task` nor `own` may call that with several
/// threads. Fills no error record.
QZL_EXPORT void runOnPoolThreads(unsigned helpers, const std::function<void()>& task,
                                 const std::function<void()>& own);

} // namespace quenzel

/// QZL_applyTandrilStrengthOnThreads with failing samples isolated, over a
/// 3 × N set in the caller's storage into a 3 × N result there (written block
/// by block on the threads that compute them, as the view form of
/// quenzel::computeInColumnBlocks writes). Returns false, with nothing
/// written, before any configuration. Throws QZLMatrixDimensionException
/// "Expect XYZ to be three-dimensional; instead saw <rows> dimensions." for
/// a set without three rows, std::invalid_argument for a result that is not
/// 3 × N, std::bad_alloc when a block's storage cannot be held. Thread-safe;
/// one configuration for the whole call. (C++ linkage: an overload.)
QZL_EXPORT bool QZL_applyTandrilStrengthOnThreads(const quenzel::ColumnSetView& XYZ,
                                                  const quenzel::ColumnSetTarget& result,
                                                  unsigned threads,
                                                  std::vector<uint64_t>* failedSamples);
