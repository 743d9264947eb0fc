/*
 * Estimates each test sample's output by a least-squares fit of its own, in which training samples
 * with a similar direction of counts weigh most. computeWeights supplies one row of weights per
 * test sample; estimateXYZFromResponses uses that row to build and solve the normal equations,
 * then applies the resulting transform to the sample's counts. The scratch matrices are allocated
 * once and overwritten for each sample.
 */
#include "reference/XYZEstimation.h"

#include <cmath>

namespace quenzel::reference {

MatrixRef computeWeights(const MatrixRef& testCounts, const MatrixRef& trainingCounts) {
    MatrixRef ssTrain = trainingCounts->sumSquaredCol();
    MatrixRef ssTest = testCounts->sumSquaredCol();
    if (!ssTrain || !ssTest) {
        return nullptr;
    }
    // Both products are N × T with matching layout, so one flat index addresses the same test and
    // training pair in each.
    MatrixRef normProduct = ssTest->dot(*ssTrain, true, false);
    MatrixRef w = testCounts->dot(*trainingCounts, true, false);
    if (!normProduct || !w) {
        return nullptr;
    }
    const uint64_t count = w->numRows() * w->numCols();
    double* norm = normProduct->dataBuffer();
    double* v = w->dataBuffer();
    for (uint64_t i = 0; i < count; ++i) {
        norm[i] = std::sqrt(norm[i]);
    }
    // This is the cosine between the two count vectors, so overall brightness drops out. An
    // all-zero column gives 0 / 0 and thus NaN weights.
    for (uint64_t i = 0; i < count; ++i) {
        v[i] = v[i] / norm[i];
    }
    for (uint64_t i = 0; i < count; ++i) {
        v[i] = v[i] * -1.0;
    }
    for (uint64_t i = 0; i < count; ++i) {
        v[i] = v[i] + 1.0;
    }
    // Keeps the reciprocal finite for parallel vectors: a cosine of 1 ends as 1 / 0.00001², about
    // 1e10, whereas a cosine of 0 ends near 1.
    for (uint64_t i = 0; i < count; ++i) {
        v[i] = v[i] + 0.00001;
    }
    for (uint64_t i = 0; i < count; ++i) {
        v[i] = v[i] * v[i];
    }
    for (uint64_t i = 0; i < count; ++i) {
        v[i] = 1.0 / v[i];
    }
    return w;
}

MatrixRef estimateXYZFromResponses(const MatrixRef& testCounts, const MatrixRef& trainingCounts,
                                   const MatrixRef& trainingXYZs) {
    const uint64_t channels = trainingCounts->numRows();
    const uint64_t samples = testCounts->numCols();
    const uint64_t trainingSamples = trainingCounts->numCols();
    const uint64_t outputs = trainingXYZs->numRows();

    MatrixRef result = Matrix::initWithRows(outputs, samples);
    if (!result) {
        return nullptr;
    }
    MatrixRef weights = computeWeights(testCounts, trainingCounts);
    if (!weights) {
        return nullptr;
    }
    MatrixRef weightedCounts = Matrix::initWithRows(channels, trainingSamples);
    MatrixRef xyzCross = Matrix::initWithRows(outputs, channels);
    MatrixRef countCross = Matrix::initWithRows(channels, channels);
    MatrixRef sampleTransform = Matrix::initWithRows(outputs, channels);
    MatrixRef sampleCounts = Matrix::initWithRows(1, channels);
    MatrixRef sampleXYZ = Matrix::initWithRows(outputs, 1);
    if (!weightedCounts || !xyzCross || !countCross || !sampleTransform || !sampleCounts ||
        !sampleXYZ) {
        return nullptr;
    }
    for (uint64_t i = 0; i < samples; ++i) {
        const double* w = weights->data()[i];
        for (uint64_t k = 0; k < channels; ++k) {
            const double* c = trainingCounts->data()[k];
            double* out = weightedCounts->data()[k];
            for (uint64_t j = 0; j < trainingSamples; ++j) {
                out[j] = w[j] * c[j];
            }
        }
        // The transform is X·W·Cᵀ·(C·W·Cᵀ)⁻¹, so a common factor in the weights cancels. With one
        // channel, counts 1 and 2, outputs 3 and 6 and equal weights, it is 15 / 5 = 3.
        trainingXYZs->dotPreallocated(*weightedCounts, *xyzCross, false, true);
        trainingCounts->dotPreallocated(*weightedCounts, *countCross, false, true);
        // The inverse replaces countCross in place. With fewer training samples than channels the
        // matrix is singular; a reported failure discards the estimates already made for earlier
        // samples.
        if (!countCross->inverse()) {
            return nullptr;
        }
        xyzCross->dotPreallocated(*countCross, *sampleTransform, false, false);
        for (uint64_t k = 0; k < channels; ++k) {
            sampleCounts->data()[0][k] = testCounts->data()[k][i];
        }
        // sampleCounts is a row, so the last flag transposes it into the column that the product
        // needs.
        sampleTransform->dotPreallocated(*sampleCounts, *sampleXYZ, false, true);
        for (uint64_t r = 0; r < outputs; ++r) {
            result->data()[r][i] = sampleXYZ->data()[r][0];
        }
    }
    return result;
}

} // namespace quenzel::reference
