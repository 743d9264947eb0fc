#include "quenzel/XYZEstimation.h"

#include <cblas.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "detail/BlasWorkspace.h"
#include "detail/Checked.h"
#include "detail/MatrixAccess.h"
#include "detail/Report.h"
#include "detail/VectorPasses.h"

using quenzel::detail::fitsInt32;
using quenzel::detail::throwException;
using quenzel::detail::ul;

namespace {

// The factor every training XYZ is scaled by.
constexpr double trainingXYZScale = 1366.004;

constexpr const char* alignmentReason =
    "Lefthand number of columns and righthand number of rows should match, but are %lu and %lu "
    "respectively";

// BLAS products round a row of their result differently when it falls in
// the short tile at the end of the rows (OpenBLAS computes those rows with
// other kernels). Every product over samples therefore has a whole number of
// these row groups, so that a sample's estimate never depends on where it
// lies in its set or how the set was split (with single-threaded BLAS; a
// BLAS thread pool splits products its own way).
constexpr uint64_t rowGroup = 16;

uint64_t wholeGroups(uint64_t rows) {
    return (rows + rowGroup - 1) / rowGroup * rowGroup;
}

// Test samples weighted at a time: enough rows for the product with the
// table to run at speed (the table is packed once per block), few enough
// that a block of weights (rows × T doubles, 1 MiB at most) stays in cache
// between the weight pass and the product; whole row groups.
uint64_t blockRows(uint64_t trainingSamples) {
    return std::clamp<uint64_t>(131072 / trainingSamples, rowGroup, 512) / rowGroup * rowGroup;
}

// w = 1 / ((1 − s) + 0.00001)², s the cosine similarity of a dot product
// and the sums of squares of its two columns, each operation rounded as
// written and in this order: the weights as computeWeights defines them.
struct ExactWeight {
    double ssSample;
    const double* ssTrain;

    double operator()(double dot, uint64_t j) const {
        // The root of the product of the sums of squares, not the product of
        // the two roots: the rounding is part of the weight.
        const double normProduct = std::sqrt(ssSample * ssTrain[j]);
        double v = dot / normProduct;
        v = v * -1.0;
        v = v + 1.0;
        v = v + 0.00001;
        v = v * v;
        return 1.0 / v;
    }
};

// The dot products of a sample's counts with every training column, summed
// over the channels in order, turned into weights; Channels > 0 fixes the
// channel count at compile time, so that the loop over the training samples
// vectorises, and 0 leaves it to `channels`.
template <uint64_t Channels, class Weight>
[[gnu::always_inline]] inline void weightsOf(const double* counts, uint64_t channels,
                                             const double* const* training, Weight weight,
                                             uint64_t trainingSamples, double* w) {
    const uint64_t k = Channels > 0 ? Channels : channels;
    if constexpr (Channels > 0) {
        for (uint64_t j = 0; j < trainingSamples; ++j) {
            double dot = counts[0] * training[0][j];
            for (uint64_t c = 1; c < Channels; ++c) {
                dot = dot + counts[c] * training[c][j];
            }
            w[j] = weight(dot, j);
        }
    } else {
        for (uint64_t j = 0; j < trainingSamples; ++j) {
            w[j] = counts[0] * training[0][j];
        }
        for (uint64_t c = 1; c < k; ++c) {
            for (uint64_t j = 0; j < trainingSamples; ++j) {
                w[j] = w[j] + counts[c] * training[c][j];
            }
        }
        for (uint64_t j = 0; j < trainingSamples; ++j) {
            w[j] = weight(w[j], j);
        }
    }
}

template <class Weight>
[[gnu::always_inline]] inline void weightsFor(const double* counts, uint64_t channels,
                                              const double* const* training, Weight weight,
                                              uint64_t trainingSamples, double* w) {
    switch (channels) {
    case 4:
        return weightsOf<4>(counts, channels, training, weight, trainingSamples, w);
    case 5:
        return weightsOf<5>(counts, channels, training, weight, trainingSamples, w);
    default:
        return weightsOf<0>(counts, channels, training, weight, trainingSamples, w);
    }
}

// One test sample's weights against every training sample, into w;
// `ssTrain` holds the training columns' sums of squares. The weight pass
// bounds the whole estimation, so it also comes in a 4-wide AVX2 version,
// picked at load time where the processor has it; both round every operation
// the same way. The sensors' 4 and 5 channels get a loop of their own.
QZL_VECTOR_CLONES void sampleWeights(const double* counts, uint64_t channels,
                                     const double* const* training, const double* ssTrain,
                                     uint64_t trainingSamples, double* w) {
    double ssSample = 0.0;
    for (uint64_t c = 0; c < channels; ++c) {
        ssSample += counts[c] * counts[c];
    }
    weightsFor(counts, channels, training, ExactWeight{ssSample, ssTrain}, trainingSamples, w);
}

// Weights of blocks of test samples against every training sample. Both the
// full weight matrix and the blocked estimation are made through compute(),
// so they hold the same values bit for bit.
class WeightBlocks {
  public:
    // testCounts and trainingCounts have the same rows; K and T fit BLAS.
    WeightBlocks(const Matrix& testCounts, const Matrix& trainingCounts)
        : test_(testCounts), training_(trainingCounts),
          blockSize_(blockRows(trainingCounts.numCols())), columns_(trainingCounts.sumSquaredCol()),
          counts_(Matrix::initWithRows(1, testCounts.numRows())) {}

    // False when scratch storage could not be had.
    bool ready() const { return columns_ && counts_; }
    uint64_t blockSize() const { return blockSize_; }

    // Writes the weights of test samples first … first + count − 1 (count at
    // most blockSize()) as `count` rows of T values to `out`.
    void compute(uint64_t first, uint64_t count, double* out) const {
        const uint64_t channels = test_.numRows();
        const uint64_t trainingSamples = training_.numCols();
        double* counts = counts_->dataBuffer();
        for (uint64_t i = 0; i < count; ++i) {
            for (uint64_t k = 0; k < channels; ++k) {
                counts[k] = test_.data()[k][first + i];
            }
            sampleWeights(counts, channels, training_.data(), columns_->dataBuffer(),
                          trainingSamples, out + i * trainingSamples);
        }
    }

  private:
    const Matrix& test_;
    const Matrix& training_;
    uint64_t blockSize_;
    MatrixRef columns_;
    MatrixRef counts_;
};

// Solves a·z = c for z in place of c (a is n × n, row-major, and is
// destroyed) by Gaussian elimination with partial pivoting. Returns false on
// an exact zero pivot, the case LU factorisation reports as singular; a NaN
// pivot is not zero and propagates into z.
bool solveInPlace(double* a, double* c, uint64_t n) {
    for (uint64_t col = 0; col < n; ++col) {
        uint64_t pivot = col;
        double largest = std::fabs(a[col * n + col]);
        for (uint64_t r = col + 1; r < n; ++r) {
            if (std::fabs(a[r * n + col]) > largest) {
                largest = std::fabs(a[r * n + col]);
                pivot = r;
            }
        }
        if (a[pivot * n + col] == 0.0) {
            return false;
        }
        if (pivot != col) {
            std::swap_ranges(a + col * n + col, a + col * n + n, a + pivot * n + col);
            std::swap(c[col], c[pivot]);
        }
        // Multipliers by the reciprocal of the pivot unless it is subnormal,
        // as dgetf2 forms them, so that the two meet the same exact zeros.
        const double* pivotRow = a + col * n;
        const double pivotValue = pivotRow[col];
        const bool useReciprocal = std::fabs(pivotValue) >= DBL_MIN;
        const double reciprocal = 1.0 / pivotValue;
        for (uint64_t r = col + 1; r < n; ++r) {
            double* row = a + r * n;
            const double factor = useReciprocal ? row[col] * reciprocal : row[col] / pivotValue;
            for (uint64_t j = col + 1; j < n; ++j) {
                row[j] -= factor * pivotRow[j];
            }
            c[r] -= factor * c[col];
        }
    }
    for (uint64_t col = n; col-- > 0;) {
        double sum = c[col];
        for (uint64_t j = col + 1; j < n; ++j) {
            sum -= a[col * n + j] * c[j];
        }
        c[col] = sum / a[col * n + col];
    }
    return true;
}

// The reciprocal condition number 1 / (‖a‖₁ · ‖a⁻¹‖₁) of the n × n row-major
// matrix a, with a⁻¹ formed column by column from its own LU factorisation
// with partial pivoting in `lu` (n × n) and `column` (n); 0 for an exact
// zero pivot, NaN when a holds a NaN. Exact rather than estimated: the
// systems are at most a few channels wide, so this costs little next to the
// weights of one sample.
double reciprocalCondition(const double* a, uint64_t n, double* lu, uint64_t* pivots,
                           double* column) {
    double normA = 0.0;
    for (uint64_t c = 0; c < n; ++c) {
        double sum = 0.0;
        for (uint64_t r = 0; r < n; ++r) {
            sum += std::fabs(a[r * n + c]);
        }
        normA = std::isnan(sum) || sum > normA ? sum : normA;
    }
    std::copy(a, a + n * n, lu);
    for (uint64_t col = 0; col < n; ++col) {
        uint64_t pivot = col;
        for (uint64_t r = col + 1; r < n; ++r) {
            if (std::fabs(lu[r * n + col]) > std::fabs(lu[pivot * n + col])) {
                pivot = r;
            }
        }
        pivots[col] = pivot;
        if (lu[pivot * n + col] == 0.0) {
            return 0.0;
        }
        std::swap_ranges(lu + col * n, lu + col * n + n, lu + pivot * n);
        for (uint64_t r = col + 1; r < n; ++r) {
            const double factor = lu[r * n + col] / lu[col * n + col];
            lu[r * n + col] = factor;
            for (uint64_t j = col + 1; j < n; ++j) {
                lu[r * n + j] -= factor * lu[col * n + j];
            }
        }
    }
    double normInverse = 0.0;
    for (uint64_t e = 0; e < n; ++e) {
        std::fill(column, column + n, 0.0);
        column[e] = 1.0;
        for (uint64_t col = 0; col < n; ++col) {
            std::swap(column[col], column[pivots[col]]);
            for (uint64_t r = col + 1; r < n; ++r) {
                column[r] -= lu[r * n + col] * column[col];
            }
        }
        double sum = 0.0;
        for (uint64_t col = n; col-- > 0;) {
            double value = column[col];
            for (uint64_t j = col + 1; j < n; ++j) {
                value -= lu[col * n + j] * column[j];
            }
            column[col] = value / lu[col * n + col];
            sum += std::fabs(column[col]);
        }
        normInverse = std::isnan(sum) || sum > normInverse ? sum : normInverse;
    }
    return 1.0 / (normA * normInverse);
}

// The per-sample weighted least-squares estimate, batched: the normal
// matrices C·Wᵢ·Cᵀ (upper triangle) and Y·Wᵢ·Cᵀ of a whole block of samples
// come from one product of the block's weights with a table whose row p
// holds, for every training sample j, C_kj·C_lj (k ≤ l) or Y_rj·C_kj.
class BlockedEstimator {
  public:
    BlockedEstimator(const Matrix& testCounts, const Matrix& trainingCounts,
                     const Matrix& trainingXYZs, uint64_t products)
        : test_(testCounts), training_(trainingCounts), xyz_(trainingXYZs),
          channels_(trainingCounts.numRows()), products_(products),
          weights_(testCounts, trainingCounts),
          table_(Matrix::initWithRows(products, trainingCounts.numCols())),
          weightBlock_(Matrix::initWithRows(weights_.blockSize(), trainingCounts.numCols())),
          normals_(Matrix::initWithRows(weights_.blockSize(), products)) {}

    // False when scratch storage could not be had.
    bool prepare() {
        if (!weights_.ready() || !table_ || !weightBlock_ || !normals_ ||
            !quenzel::detail::blasWorkspaceReady()) {
            return false;
        }
        try {
            system_.resize(channels_ * channels_);
            solution_.resize(channels_);
            factors_.resize(channels_ * channels_);
            pivots_.resize(channels_);
            column_.resize(channels_);
        } catch (const std::bad_alloc&) {
            return false;
        }
        fillTable();
        return true;
    }

    // Writes every estimate into `result` (R × N); false when a sample's
    // system is singular.
    bool run(Matrix& result) {
        const uint64_t samples = test_.numCols();
        const uint64_t blockSize = weights_.blockSize();
        for (uint64_t first = 0; first < samples; first += blockSize) {
            const uint64_t count = std::min(blockSize, samples - first);
            normalsOfBlock(first, count);
            for (uint64_t i = 0; i < count; ++i) {
                if (!estimateSample(first + i, normals_->data()[i], result)) {
                    return false;
                }
            }
        }
        return true;
    }

  private:
    uint64_t pairs() const { return channels_ * (channels_ + 1) / 2; }

    void fillTable() {
        const uint64_t trainingSamples = training_.numCols();
        double** c = training_.data();
        uint64_t p = 0;
        for (uint64_t k = 0; k < channels_; ++k) {
            for (uint64_t l = k; l < channels_; ++l) {
                multiplyRows(c[k], c[l], table_->data()[p++], trainingSamples);
            }
        }
        for (uint64_t r = 0; r < xyz_.numRows(); ++r) {
            for (uint64_t k = 0; k < channels_; ++k) {
                multiplyRows(xyz_.data()[r], c[k], table_->data()[p++], trainingSamples);
            }
        }
    }

    static void multiplyRows(const double* a, const double* b, double* out, uint64_t count) {
        for (uint64_t j = 0; j < count; ++j) {
            out[j] = a[j] * b[j];
        }
    }

    // The normals of the block's `count` samples. The product covers whole
    // row groups; the rows past `count` are made from stale weights and
    // never read.
    void normalsOfBlock(uint64_t first, uint64_t count) {
        const auto trainingSamples = static_cast<int>(training_.numCols());
        weights_.compute(first, count, weightBlock_->dataBuffer());
        // prepare() has seen the buffer ready; it is kept for the process.
        const quenzel::detail::BlasSection section;
        cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(wholeGroups(count)),
                    static_cast<int>(products_), trainingSamples, 1.0, weightBlock_->dataBuffer(),
                    trainingSamples, table_->dataBuffer(), trainingSamples, 0.0,
                    normals_->dataBuffer(), static_cast<int>(products_));
    }

    // xyz = (Y·W·Cᵀ)·((C·W·Cᵀ)⁻¹·c) for test sample `sample`, from its row of
    // normal-matrix entries.
    bool estimateSample(uint64_t sample, const double* normals, Matrix& result) {
        const uint64_t n = channels_;
        double* a = system_.data();
        for (uint64_t k = 0, p = 0; k < n; ++k) {
            for (uint64_t l = k; l < n; ++l, ++p) {
                a[k * n + l] = normals[p];
                a[l * n + k] = normals[p];
            }
        }
        double* z = solution_.data();
        for (uint64_t k = 0; k < n; ++k) {
            z[k] = test_.data()[k][sample];
        }
        // A system whose condition is beyond what doubles resolve (rank-
        // deficient training, for example one spectrum) has no meaningful
        // solution even when no pivot is exactly zero. NaN is not singular.
        if (reciprocalCondition(a, n, factors_.data(), pivots_.data(), column_.data()) <
            DBL_EPSILON) {
            return false;
        }
        if (!solveInPlace(a, z, n)) {
            return false;
        }
        const double* crossXYZ = normals + pairs();
        for (uint64_t r = 0; r < result.numRows(); ++r) {
            double sum = 0.0;
            for (uint64_t k = 0; k < n; ++k) {
                sum += crossXYZ[r * n + k] * z[k];
            }
            result.data()[r][sample] = sum;
        }
        return true;
    }

    const Matrix& test_;
    const Matrix& training_;
    const Matrix& xyz_;
    uint64_t channels_;
    uint64_t products_;
    WeightBlocks weights_;
    MatrixRef table_;
    MatrixRef weightBlock_;
    MatrixRef normals_;
    std::vector<double> system_;
    std::vector<double> solution_;
    std::vector<double> factors_;
    std::vector<uint64_t> pivots_;
    std::vector<double> column_;
};

// Every training sample must take part in every weight: counts of all zeros
// give 0 / 0 and a non-finite sum of squares or XYZ gives NaN, each in the
// weights of every test sample alike.
void checkTraining(const Matrix& trainingCounts, const Matrix& trainingXYZs) {
    const MatrixRef sums = trainingCounts.sumSquaredCol();
    for (uint64_t j = 0; sums && j < trainingCounts.numCols(); ++j) {
        const double ss = sums->dataBuffer()[j];
        if (!(ss > 0.0 && std::isfinite(ss))) {
            throwException(QZLValueRangeException,
                           "Training sample %lu has counts whose sum of squares is %g; each "
                           "training sample needs finite counts, not all zero.",
                           ul(j), ss);
        }
    }
    for (uint64_t r = 0; r < trainingXYZs.numRows(); ++r) {
        for (uint64_t j = 0; j < trainingXYZs.numCols(); ++j) {
            if (!std::isfinite(trainingXYZs.data()[r][j])) {
                throwException(QZLValueRangeException,
                               "Training sample %lu has XYZ %g in row %lu, which is not finite.",
                               ul(j), trainingXYZs.data()[r][j], ul(r));
            }
        }
    }
}

// K(K+1)/2 + R·K, or false when it does not fit BLAS.
bool tableRows(uint64_t channels, uint64_t outputs, uint64_t& rows) {
    uint64_t cross = 0;
    if (!fitsInt32(channels) || !quenzel::detail::checkedMultiply(outputs, channels, cross)) {
        return false;
    }
    rows = channels * (channels + 1) / 2 + cross;
    return rows >= cross && fitsInt32(rows);
}

} // namespace

MatrixRef generateTrainingCounts(const SpectraRef& responsivity, const SpectraRef& trainingDB) {
    if (!responsivity || !trainingDB) {
        return nullptr;
    }
    return responsivity->dot(*trainingDB);
}

MatrixRef generateTrainingXYZs(const SpectraRef& cmfs, const SpectraRef& trainingDB) {
    if (!cmfs || !trainingDB) {
        return nullptr;
    }
    MatrixRef xyz = cmfs->dot(*trainingDB);
    if (xyz) {
        double* values = xyz->dataBuffer();
        const uint64_t count = xyz->numRows() * xyz->numCols();
        for (uint64_t i = 0; i < count; ++i) {
            values[i] = values[i] * trainingXYZScale;
        }
    }
    return xyz;
}

MatrixRef computeWeights(const MatrixRef& testCounts, const MatrixRef& trainingCounts) {
    if (!testCounts || !trainingCounts) {
        return nullptr;
    }
    if (testCounts->numRows() != trainingCounts->numRows()) {
        throwException(QZLMatrixAlignmentException, alignmentReason, ul(testCounts->numRows()),
                       ul(trainingCounts->numRows()));
    }
    const uint64_t samples = testCounts->numCols();
    const uint64_t trainingSamples = trainingCounts->numCols();
    if (!fitsInt32(testCounts->numRows()) || !fitsInt32(trainingSamples)) {
        return nullptr;
    }
    MatrixRef weights = Matrix::initWithRows(samples, trainingSamples);
    const WeightBlocks blocks(*testCounts, *trainingCounts);
    if (!weights || !blocks.ready()) {
        return nullptr;
    }
    for (uint64_t first = 0; first < samples; first += blocks.blockSize()) {
        blocks.compute(first, std::min(blocks.blockSize(), samples - first),
                       weights->data()[first]);
    }
    return weights;
}

MatrixRef estimateXYZFromResponses(const MatrixRef& testCounts, const MatrixRef& trainingCounts,
                                   const MatrixRef& trainingXYZs) {
    const uint64_t testChannels = quenzel::detail::rowsOf(testCounts);
    const uint64_t trainingChannels = quenzel::detail::rowsOf(trainingCounts);
    if (testChannels != trainingChannels) {
        throwException(QZLMatrixAlignmentException,
                       "Test and Training data must have the same number of channels, but are %lu "
                       "and %lu respectively",
                       ul(testChannels), ul(trainingChannels));
    }
    if (!testCounts || !trainingCounts || !trainingXYZs) {
        return nullptr;
    }
    if (trainingXYZs->numCols() != trainingCounts->numCols()) {
        throwException(QZLMatrixAlignmentException, alignmentReason, ul(trainingXYZs->numCols()),
                       ul(trainingCounts->numCols()));
    }
    checkTraining(*trainingCounts, *trainingXYZs);
    uint64_t products = 0;
    if (!tableRows(trainingChannels, trainingXYZs->numRows(), products) ||
        !fitsInt32(trainingCounts->numCols())) {
        return nullptr;
    }
    MatrixRef result = Matrix::initWithRows(trainingXYZs->numRows(), testCounts->numCols());
    if (!result) {
        return nullptr;
    }
    BlockedEstimator estimator(*testCounts, *trainingCounts, *trainingXYZs, products);
    if (!estimator.prepare() || !estimator.run(*result)) {
        return nullptr;
    }
    return result;
}
