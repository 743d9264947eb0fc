// The estimation's kernels (EstimationKernels.h), compiled once per kernel
// variant: QZL_KERNEL_VARIANT names the namespace of this copy. Only the table
// has external linkage, and the code calls compiler built-ins rather than the
// standard library's inline functions, which a build without optimisation
// would emit as weak definitions shared with the other variants.
#include "estimation/EstimationKernels.h"

#include <cmath>
#include <cstring>

#include "vectormath/VectorPasses.h"

namespace quenzel::detail::QZL_KERNEL_VARIANT {

namespace {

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
// `ssTrain` holds the training columns' sums of squares. The sensors' 4 and 5
// channels get a loop of their own.
void sampleWeights(const double* counts, uint64_t channels, const double* const* training,
                   const double* ssTrain, uint64_t trainingSamples, double* w) {
    double ssSample = 0.0;
    for (uint64_t c = 0; c < channels; ++c) {
        ssSample += counts[c] * counts[c];
    }
    weightsFor(counts, channels, training, ExactWeight{ssSample, ssTrain}, trainingSamples, w);
}

// The sums of a panel row in vectors as wide as the variant's registers: one
// with AVX-512, two with AVX2, four with SSE2.
constexpr uint64_t laneWidth = registerDoubles;
using Lanes = double __attribute__((vector_size(laneWidth * sizeof(double))));
constexpr uint64_t vectorsPerRow = panelWidth / laneWidth;
static_assert(panelWidth % laneWidth == 0);

// Test samples per pass over a panel: their sums stay in registers beside the
// table's row, a weight and a product (16 registers in SSE2 and AVX2, 32
// with AVX-512), and each row the pass loads serves that many samples.
constexpr uint64_t vectorRegisters = laneWidth == 8 ? 32 : 16;
constexpr uint64_t samplesPerPass = (vectorRegisters - vectorsPerRow - 2) / vectorsPerRow < 12
                                        ? (vectorRegisters - vectorsPerRow - 2) / vectorsPerRow
                                        : 12;

// out[s][l] = Σ_j w[s][j] · panel[j][l] for S test samples (rows of w,
// `stride` apart) and the panel's table rows, the sum running over j in
// order from 0. Each sum is formed alone, so a sample's sums do not depend on
// which samples share its pass or where the set was split.
template <uint64_t S>
[[gnu::always_inline]] inline void panelSums(const double* w, uint64_t stride, const double* panel,
                                             uint64_t trainingSamples, double* out,
                                             uint64_t outStride) {
    Lanes sums[S][vectorsPerRow] = {};
    for (uint64_t j = 0; j < trainingSamples; ++j) {
        // Unrolled whole, and each vector loaded and stored on its own, so
        // that the sums stay in registers.
        Lanes table[vectorsPerRow];
#pragma GCC unroll 4
        for (uint64_t v = 0; v < vectorsPerRow; ++v) {
            std::memcpy(&table[v], panel + j * panelWidth + v * laneWidth, sizeof table[v]);
        }
#pragma GCC unroll 16
        for (uint64_t s = 0; s < S; ++s) {
            const double weight = w[s * stride + j];
#pragma GCC unroll 4
            for (uint64_t v = 0; v < vectorsPerRow; ++v) {
                sums[s][v] = sums[s][v] + weight * table[v];
            }
        }
    }
#pragma GCC unroll 16
    for (uint64_t s = 0; s < S; ++s) {
#pragma GCC unroll 4
        for (uint64_t v = 0; v < vectorsPerRow; ++v) {
            std::memcpy(out + s * outStride + v * laneWidth, &sums[s][v], sizeof sums[s][v]);
        }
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

// The last `left` (fewer than samplesPerPass) test samples, in one group.
template <uint64_t S>
void tailSums(uint64_t left, const double* w, uint64_t trainingSamples, const double* panels,
              uint64_t panelCount, double* normals, uint64_t normalsStride) {
    if constexpr (S > 0) {
        if (left == S) {
            return groupSums<S>(w, trainingSamples, panels, panelCount, normals, normalsStride);
        }
        return tailSums<S - 1>(left, w, trainingSamples, panels, panelCount, normals,
                               normalsStride);
    }
}

// The table sums of `count` test samples: `weights` holds their rows of T
// weights, `panels` the table in panels (T × 8 each), and row i of `normals`
// (`normalsStride` apart) receives sample i's sums, panel after panel. The
// samples go in passes whose weights stay in cache across the panels.
void tableSums(const double* weights, uint64_t count, uint64_t trainingSamples,
               const double* panels, uint64_t panelCount, double* normals, uint64_t normalsStride) {
    uint64_t i = 0;
    for (; i + samplesPerPass <= count; i += samplesPerPass) {
        groupSums<samplesPerPass>(weights + i * trainingSamples, trainingSamples, panels,
                                  panelCount, normals + i * normalsStride, normalsStride);
    }
    tailSums<samplesPerPass - 1>(count - i, weights + i * trainingSamples, trainingSamples, panels,
                                 panelCount, normals + i * normalsStride, normalsStride);
}

} // namespace

extern const EstimationKernels estimationKernelTable = {
    sampleWeights,
    tableSums,
};

} // namespace quenzel::detail::QZL_KERNEL_VARIANT
