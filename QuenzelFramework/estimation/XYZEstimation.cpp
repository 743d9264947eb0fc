// XYZ estimated from sensor counts by a weighted fit over a training
// database: the training products, the weights, the estimate.
#include "quenzel/XYZEstimation.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/Checked.h"
#include "core/MatrixAccess.h"
#include "core/OrderedProduct.h"
#include "core/Report.h"
#include "estimation/EstimationKernels.h"
#include "linalg/SmallSystems.h"

using quenzel::detail::estimationKernels;
using quenzel::detail::fitsInt32;
using quenzel::detail::panelWidth;
using quenzel::detail::throwException;
using quenzel::detail::ul;

namespace {

// The factor every training XYZ is scaled by.
constexpr double trainingXYZScale = 1366.004;

constexpr const char* alignmentReason =
    "Lefthand number of columns and righthand number of rows should match, but are %lu and %lu "
    "respectively";

// Test samples weighted at a time: few enough that a block of weights
// (rows × T doubles, 1 MiB at most) stays in cache between the weight pass
// and the product with the table.
uint64_t blockRows(uint64_t trainingSamples) {
    return std::clamp<uint64_t>(131072 / trainingSamples, 16, 512);
}

// A sample's counts so large that their squares overflow, or so small that
// they vanish, have no weights as the formula rounds them (a silently wrong
// estimate, or a singular one). The weights depend on the counts' direction
// only, and a power-of-two scale keeps every rounding, so such counts are
// brought near 1 first; counts within 2^±200 keep their bits as they are.
void bringToUnitScale(double* counts, uint64_t channels) {
    double largest = 0.0;
    for (uint64_t k = 0; k < channels; ++k) {
        largest = std::max(largest, std::fabs(counts[k]));
    }
    constexpr double high = 0x1p200;
    constexpr double low = 0x1p-200;
    if (!std::isfinite(largest) || largest == 0.0 || (largest <= high && largest >= low)) {
        return;
    }
    const int exponent = std::ilogb(largest);
    for (uint64_t k = 0; k < channels; ++k) {
        counts[k] = std::ldexp(counts[k], -exponent);
    }
}

// Weights of blocks of test samples against every training sample. Both the
// full weight matrix and the blocked estimation are made through compute(),
// so they hold the same values bit for bit.
class WeightBlocks {
  public:
    // testCounts and trainingCounts have the same rows; K and T fit 32 bits.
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
            bringToUnitScale(counts, channels);
            estimationKernels().sampleWeights(counts, channels, training_.data(),
                                              columns_->dataBuffer(), trainingSamples,
                                              out + i * trainingSamples);
        }
    }

  private:
    const Matrix& test_;
    const Matrix& training_;
    uint64_t blockSize_;
    MatrixRef columns_;
    MatrixRef counts_;
};

// A thread's scratch for the blocked estimation, kept from one call to the
// next: the column blocks of a call on the pool each make one call, so
// without it every block on every thread would allocate, zero and fault in
// a block of weights (up to 1 MiB) and the table's panels anew, all threads
// at once in one address space. Scratch beyond keptScratchBytes is given
// back when the call ends.
struct EstimationScratch {
    std::vector<double> weights;
    std::vector<double> normals;
    std::vector<double> panels;
};

constexpr uint64_t keptScratchBytes = uint64_t(4) << 20;

EstimationScratch& threadScratch() {
    thread_local EstimationScratch scratch;
    return scratch;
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
          channels_(trainingCounts.numRows()),
          panelCount_((products + panelWidth - 1) / panelWidth),
          weights_(testCounts, trainingCounts), scratch_(threadScratch()) {}

    BlockedEstimator(const BlockedEstimator&) = delete;
    BlockedEstimator& operator=(const BlockedEstimator&) = delete;
    ~BlockedEstimator() {
        const uint64_t bytes = (scratch_.weights.capacity() + scratch_.normals.capacity() +
                                scratch_.panels.capacity()) *
                               sizeof(double);
        if (bytes > keptScratchBytes) {
            scratch_ = EstimationScratch{};
        }
    }

    // False when scratch storage could not be had.
    bool prepare() {
        if (!weights_.ready()) {
            return false;
        }
        try {
            scratch_.weights.resize(weights_.blockSize() * training_.numCols());
            scratch_.normals.resize(weights_.blockSize() * panelCount_ * panelWidth);
            scratch_.panels.assign(panelCount_ * panelWidth * training_.numCols(), 0.0);
            system_.resize(channels_ * channels_);
            solution_.resize(channels_);
            pivots_.resize(channels_);
            inverse_.resize(channels_ * channels_);
            countRows_.resize(channels_);
            resultRows_.resize(xyz_.numRows());
        } catch (const std::bad_alloc&) {
            return false;
        }
        fillPanels();
        return true;
    }

    // Writes every estimate into `result` (R × N); false when a sample's
    // system is singular, with that sample in `singular`.
    bool run(Matrix& result, uint64_t& singular) {
        const uint64_t samples = test_.numCols();
        const uint64_t blockSize = weights_.blockSize();
        for (uint64_t first = 0; first < samples; first += blockSize) {
            const uint64_t count = std::min(blockSize, samples - first);
            normalsOfBlock(first, count);
            if (channels_ == 4 || channels_ == 5) {
                // The sensors' systems, several samples at a time.
                for (uint64_t k = 0; k < channels_; ++k) {
                    countRows_[k] = test_.data()[k] + first;
                }
                for (uint64_t r = 0; r < result.numRows(); ++r) {
                    resultRows_[r] = result.data()[r] + first;
                }
                const uint64_t failed = estimationKernels().solveSamples(
                    scratch_.normals.data(), panelCount_ * panelWidth, count, countRows_.data(),
                    channels_, result.numRows(), resultRows_.data());
                if (failed < count) {
                    singular = first + failed;
                    return false;
                }
                continue;
            }
            for (uint64_t i = 0; i < count; ++i) {
                if (!estimateSample(first + i,
                                    scratch_.normals.data() + i * panelCount_ * panelWidth,
                                    result)) {
                    singular = first + i;
                    return false;
                }
            }
        }
        return true;
    }

  private:
    uint64_t pairs() const { return channels_ * (channels_ + 1) / 2; }

    // Table row p (C_k·C_l for k ≤ l, then Y_r·C_k) goes to lane p % 8 of
    // panel p / 8; the panels' rows past the table stay zero.
    void fillPanels() {
        const uint64_t trainingSamples = training_.numCols();
        double** c = training_.data();
        uint64_t p = 0;
        for (uint64_t k = 0; k < channels_; ++k) {
            for (uint64_t l = k; l < channels_; ++l) {
                fillPanelRow(p++, c[k], c[l], trainingSamples);
            }
        }
        for (uint64_t r = 0; r < xyz_.numRows(); ++r) {
            for (uint64_t k = 0; k < channels_; ++k) {
                fillPanelRow(p++, xyz_.data()[r], c[k], trainingSamples);
            }
        }
    }

    void fillPanelRow(uint64_t p, const double* a, const double* b, uint64_t count) {
        double* lane =
            scratch_.panels.data() + p / panelWidth * count * panelWidth + p % panelWidth;
        for (uint64_t j = 0; j < count; ++j) {
            lane[j * panelWidth] = a[j] * b[j];
        }
    }

    // The normals of the block's `count` samples, one row each.
    void normalsOfBlock(uint64_t first, uint64_t count) {
        weights_.compute(first, count, scratch_.weights.data());
        estimationKernels().tableSums(scratch_.weights.data(), count, training_.numCols(),
                                      scratch_.panels.data(), panelCount_, scratch_.normals.data(),
                                      panelCount_ * panelWidth);
    }

    // xyz = (Y·W·Cᵀ)·((C·W·Cᵀ)⁻¹·c) for test sample `sample`, from its row of
    // normal-matrix entries: the channel counts other than the sensors' 4
    // and 5, which solveSamples takes in the same operations.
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
        const double normA = quenzel::detail::oneNorm(a, n);
        if (!quenzel::detail::factorInPlace(a, pivots_.data(), n) ||
            quenzel::detail::reciprocalCondition(normA, a, pivots_.data(), inverse_.data(), n) <
                DBL_EPSILON) {
            return false;
        }
        quenzel::detail::solveFactored(a, pivots_.data(), z, n);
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
    uint64_t panelCount_;
    WeightBlocks weights_;
    EstimationScratch& scratch_;
    std::vector<double> system_;
    std::vector<double> solution_;
    std::vector<uint64_t> pivots_;
    std::vector<double> inverse_;
    std::vector<const double*> countRows_;
    std::vector<double*> resultRows_;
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

// K(K+1)/2 + R·K, or false when it exceeds 32-bit counts.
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
    // Each spectrum's counts summed in wavelength order, not by one BLAS
    // product: the same bits in any set, so a stream of lights cut into
    // blocks gives the counts of the whole set.
    return quenzel::detail::orderedSpectraDot(*responsivity, *trainingDB);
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
                                   const MatrixRef& trainingXYZs, QZLError* error) {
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
        quenzel::detail::fillError(error, QZLErrorLapackSize,
                                   "%lu channels and %lu training samples exceed the 32-bit "
                                   "sizes of BLAS.",
                                   ul(trainingChannels), ul(trainingCounts->numCols()));
        return nullptr;
    }
    const uint64_t samples = testCounts->numCols();
    MatrixRef result = Matrix::initWithRows(trainingXYZs->numRows(), samples);
    BlockedEstimator estimator(*testCounts, *trainingCounts, *trainingXYZs, products);
    if (!result || !estimator.prepare()) {
        quenzel::detail::fillError(error, QZLErrorOutOfMemory,
                                   "Unable to obtain storage for the estimation of %lu samples "
                                   "from %lu training samples.",
                                   ul(samples), ul(trainingCounts->numCols()));
        return nullptr;
    }
    uint64_t singular = 0;
    if (!estimator.run(*result, singular)) {
        quenzel::detail::fillError(error, QZLErrorSingularSystem,
                                   "The weighted system of sample %lu is singular.", ul(singular));
        return nullptr;
    }
    return result;
}

MatrixRef estimateXYZFromResponses(const MatrixRef& testCounts, const MatrixRef& trainingCounts,
                                   const MatrixRef& trainingXYZs) {
    return estimateXYZFromResponses(testCounts, trainingCounts, trainingXYZs, nullptr);
}
