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
#include "core/Report.h"
#include "linalg/SmallSystems.h"
#include "vectormath/VectorPasses.h"

using quenzel::detail::fitsInt32;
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

// The product with the table runs over panels of this many table rows,
// stored training sample by training sample, and over this many test samples
// at a time: 6 × 8 sums stay in registers.
constexpr uint64_t panelWidth = 8;
constexpr uint64_t samplesPerPass = 6;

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

// Four sums in one vector; both kernel variants do each lane's multiply and
// add exactly rounded, as the scalar expression would. Lanes are loaded and
// stored in place: a function taking or returning them would change the
// calling convention between the instruction-set variants.
using Lanes = double __attribute__((vector_size(32)));

// out[s][l] = Σ_j w[s][j] · panel[j][l] for S test samples (rows of w,
// `stride` apart) and the panel's table rows, the sum running over j in
// order from 0. Each sum is formed alone, so a sample's sums do not depend on
// which samples share its pass or where the set was split.
template <uint64_t S>
[[gnu::always_inline]] inline void panelSums(const double* w, uint64_t stride, const double* panel,
                                             uint64_t trainingSamples, double* out,
                                             uint64_t outStride) {
    static_assert(panelWidth == 8);
    Lanes low[S] = {};
    Lanes high[S] = {};
    for (uint64_t j = 0; j < trainingSamples; ++j) {
        Lanes tableLow;
        Lanes tableHigh;
        std::memcpy(&tableLow, panel + j * panelWidth, sizeof tableLow);
        std::memcpy(&tableHigh, panel + j * panelWidth + 4, sizeof tableHigh);
        for (uint64_t s = 0; s < S; ++s) {
            const double weight = w[s * stride + j];
            low[s] = low[s] + weight * tableLow;
            high[s] = high[s] + weight * tableHigh;
        }
    }
    for (uint64_t s = 0; s < S; ++s) {
        std::memcpy(out + s * outStride, &low[s], sizeof low[s]);
        std::memcpy(out + s * outStride + 4, &high[s], sizeof high[s]);
    }
}

template <uint64_t S>
[[gnu::always_inline]] inline void groupSums(const double* w, uint64_t trainingSamples,
                                             const double* panels, uint64_t panelCount,
                                             double* normals, uint64_t normalsStride) {
    for (uint64_t q = 0; q < panelCount; ++q) {
        // w's rows are one sample count apart.
        // NOLINTNEXTLINE(readability-suspicious-call-argument)
        panelSums<S>(w, trainingSamples, panels + q * trainingSamples * panelWidth, trainingSamples,
                     normals + q * panelWidth, normalsStride);
    }
}

// The table sums of `count` test samples: `weights` holds their rows of T
// weights, `panels` the table in panels (T × 8 each), and row i of `normals`
// (`normalsStride` apart) receives sample i's sums, panel after panel. The
// samples go in passes of six whose weights stay in cache across the panels.
QZL_VECTOR_CLONES void tableSums(const double* weights, uint64_t count, uint64_t trainingSamples,
                                 const double* panels, uint64_t panelCount, double* normals,
                                 uint64_t normalsStride) {
    uint64_t i = 0;
    for (; i + samplesPerPass <= count; i += samplesPerPass) {
        groupSums<samplesPerPass>(weights + i * trainingSamples, trainingSamples, panels,
                                  panelCount, normals + i * normalsStride, normalsStride);
    }
    const double* w = weights + i * trainingSamples;
    double* out = normals + i * normalsStride;
    switch (count - i) {
    case 5:
        return groupSums<5>(w, trainingSamples, panels, panelCount, out, normalsStride);
    case 4:
        return groupSums<4>(w, trainingSamples, panels, panelCount, out, normalsStride);
    case 3:
        return groupSums<3>(w, trainingSamples, panels, panelCount, out, normalsStride);
    case 2:
        return groupSums<2>(w, trainingSamples, panels, panelCount, out, normalsStride);
    case 1:
        return groupSums<1>(w, trainingSamples, panels, panelCount, out, normalsStride);
    default:
        return;
    }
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
          weights_(testCounts, trainingCounts),
          weightBlock_(Matrix::initWithRows(weights_.blockSize(), trainingCounts.numCols())),
          normals_(Matrix::initWithRows(weights_.blockSize(), panelCount_ * panelWidth)) {}

    // False when scratch storage could not be had.
    bool prepare() {
        if (!weights_.ready() || !weightBlock_ || !normals_) {
            return false;
        }
        try {
            panels_.assign(panelCount_ * panelWidth * training_.numCols(), 0.0);
            system_.resize(channels_ * channels_);
            solution_.resize(channels_);
            pivots_.resize(channels_);
            inverse_.resize(channels_ * channels_);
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
            for (uint64_t i = 0; i < count; ++i) {
                if (!estimateSample(first + i, normals_->data()[i], result)) {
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
        double* lane = panels_.data() + p / panelWidth * count * panelWidth + p % panelWidth;
        for (uint64_t j = 0; j < count; ++j) {
            lane[j * panelWidth] = a[j] * b[j];
        }
    }

    // The normals of the block's `count` samples, one row each.
    void normalsOfBlock(uint64_t first, uint64_t count) {
        weights_.compute(first, count, weightBlock_->dataBuffer());
        tableSums(weightBlock_->dataBuffer(), count, training_.numCols(), panels_.data(),
                  panelCount_, normals_->dataBuffer(), panelCount_ * panelWidth);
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
    std::vector<double> panels_;
    MatrixRef weightBlock_;
    MatrixRef normals_;
    std::vector<double> system_;
    std::vector<double> solution_;
    std::vector<uint64_t> pivots_;
    std::vector<double> inverse_;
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
