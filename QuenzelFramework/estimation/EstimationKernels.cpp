// The estimation's kernels (EstimationKernels.h), compiled once per kernel
// variant: QZL_KERNEL_VARIANT names the namespace of this copy. Only the table
// has external linkage, and the code calls compiler built-ins rather than the
// standard library's inline functions, which a build without optimisation
// would emit as weak definitions shared with the other variants.
#include "estimation/EstimationKernels.h"

#include <cfloat>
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

// The per-sample systems, `laneWidth` samples at a time, one in each lane:
// every lane takes the scalar path's operations in its order (the pivot
// search, the row swaps from the pivot's column on, the reciprocal or the
// quotient for a subnormal pivot, the whole inverse for the condition), and
// where the samples' paths part (their pivots), selects rather than
// branches, so each lane's values are the scalar path's bits.
using Mask = decltype(Lanes{} > Lanes{});

inline Lanes splat(double value) {
    return Lanes{} + value;
}

inline Lanes magnitude(Lanes x) {
    return __builtin_bit_cast(Lanes, __builtin_bit_cast(Mask, x) & (Mask{} + INT64_MAX));
}

inline bool anyLane(Mask m) {
    for (uint64_t l = 0; l < laneWidth; ++l) {
        if (m[l] != 0) {
            return true;
        }
    }
    return false;
}

// The 1-norm of the N × N lanes `a`: the largest column sum of magnitudes, a
// NaN sum taking the place as oneNorm's does.
template <uint64_t N> inline Lanes laneOneNorm(const Lanes (&a)[N][N]) {
    Lanes norm = {};
    for (uint64_t c = 0; c < N; ++c) {
        Lanes sum = {};
        for (uint64_t r = 0; r < N; ++r) {
            sum = sum + magnitude(a[r][c]);
        }
        // The lanes' NaN test: vectors have no isnan.
        const Mask notANumber = sum != sum; // NOLINT(misc-redundant-expression)
        norm = (notANumber | (sum > norm)) ? sum : norm;
    }
    return norm;
}

// Swaps rows `row` and r ≥ `row` of the lanes where `pivot` is r, from
// column `from` on.
template <uint64_t N>
inline void swapToPivot(Lanes (&a)[N][N], uint64_t row, Lanes pivot, uint64_t from) {
    for (uint64_t r = row + 1; r < N; ++r) {
        const Mask m = pivot == splat(static_cast<double>(r));
        for (uint64_t c = from; c < N; ++c) {
            const Lanes upper = a[row][c];
            a[row][c] = m ? a[r][c] : upper;
            a[r][c] = m ? upper : a[r][c];
        }
    }
}

// factorInPlace's elimination of every lane's system; the lanes that meet an
// exact zero pivot come back set.
template <uint64_t N> inline Mask laneFactor(Lanes (&a)[N][N], Lanes (&pivots)[N]) {
    Mask zeroPivot = {};
    for (uint64_t col = 0; col < N; ++col) {
        Lanes pivot = splat(static_cast<double>(col));
        Lanes largest = magnitude(a[col][col]);
        for (uint64_t r = col + 1; r < N; ++r) {
            const Lanes candidate = magnitude(a[r][col]);
            const Mask larger = candidate > largest;
            largest = larger ? candidate : largest;
            pivot = larger ? splat(static_cast<double>(r)) : pivot;
        }
        pivots[col] = pivot;
        swapToPivot(a, col, pivot, col);
        const Lanes pivotValue = a[col][col];
        zeroPivot |= pivotValue == splat(0.0);
        const Mask useReciprocal = magnitude(pivotValue) >= splat(DBL_MIN);
        const bool anyQuotient = anyLane(~useReciprocal);
        const Lanes reciprocal = 1.0 / pivotValue;
        for (uint64_t r = col + 1; r < N; ++r) {
            Lanes multiplier = a[r][col] * reciprocal;
            if (anyQuotient) {
                multiplier = useReciprocal ? multiplier : a[r][col] / pivotValue;
            }
            a[r][col] = multiplier;
            for (uint64_t j = col + 1; j < N; ++j) {
                a[r][j] = a[r][j] - multiplier * a[col][j];
            }
        }
    }
    return zeroPivot;
}

// reciprocalCondition's 1 / (‖a‖₁ · ‖a⁻¹‖₁), a⁻¹ formed whole from the
// factors as inverseNorm forms it.
template <uint64_t N>
inline Lanes laneReciprocalCondition(Lanes normA, const Lanes (&lu)[N][N],
                                     const Lanes (&pivots)[N]) {
    Lanes inverse[N][N];
    for (uint64_t r = 0; r < N; ++r) {
        for (uint64_t e = 0; e < N; ++e) {
            inverse[r][e] = splat(r == e ? 1.0 : 0.0);
        }
    }
    for (uint64_t col = 0; col < N; ++col) {
        swapToPivot(inverse, col, pivots[col], 0);
        for (uint64_t r = col + 1; r < N; ++r) {
            const Lanes multiplier = lu[r][col];
            for (uint64_t e = 0; e < N; ++e) {
                inverse[r][e] = inverse[r][e] - multiplier * inverse[col][e];
            }
        }
    }
    for (uint64_t col = N; col-- > 0;) {
        const Lanes reciprocal = 1.0 / lu[col][col];
        for (uint64_t j = col + 1; j < N; ++j) {
            const Lanes u = lu[col][j];
            for (uint64_t e = 0; e < N; ++e) {
                inverse[col][e] = inverse[col][e] - u * inverse[j][e];
            }
        }
        for (uint64_t e = 0; e < N; ++e) {
            inverse[col][e] = inverse[col][e] * reciprocal;
        }
    }
    return 1.0 / (normA * laneOneNorm(inverse));
}

// solveFactored's forward and back substitution of every lane's counts.
template <uint64_t N>
inline void laneSolve(const Lanes (&lu)[N][N], const Lanes (&pivots)[N], Lanes (&z)[N]) {
    for (uint64_t col = 0; col < N; ++col) {
        for (uint64_t r = col + 1; r < N; ++r) {
            const Mask m = pivots[col] == splat(static_cast<double>(r));
            const Lanes upper = z[col];
            z[col] = m ? z[r] : upper;
            z[r] = m ? upper : z[r];
        }
        for (uint64_t r = col + 1; r < N; ++r) {
            z[r] = z[r] - lu[r][col] * z[col];
        }
    }
    for (uint64_t col = N; col-- > 0;) {
        Lanes sum = z[col];
        for (uint64_t j = col + 1; j < N; ++j) {
            sum = sum - lu[col][j] * z[j];
        }
        z[col] = sum / lu[col][col];
    }
}

// The samples first … first + valid − 1 in the lanes (a short group repeats
// its last sample in the lanes past it); returns the lanes whose system is
// singular or beyond what doubles resolve.
template <uint64_t N>
inline Mask solveGroup(const double* normals, uint64_t normalsStride, uint64_t first,
                       uint64_t valid, const double* const* counts, uint64_t outputs,
                       double* const* result) {
    const auto lane = [&](uint64_t p) {
        Lanes v;
        for (uint64_t l = 0; l < laneWidth; ++l) {
            const uint64_t sample = first + (l < valid ? l : valid - 1);
            v[l] = normals[sample * normalsStride + p];
        }
        return v;
    };
    Lanes a[N][N];
    uint64_t p = 0;
    for (uint64_t k = 0; k < N; ++k) {
        for (uint64_t l = k; l < N; ++l, ++p) {
            a[k][l] = lane(p);
            a[l][k] = a[k][l];
        }
    }
    Lanes z[N];
    for (uint64_t k = 0; k < N; ++k) {
        for (uint64_t l = 0; l < laneWidth; ++l) {
            z[k][l] = counts[k][first + (l < valid ? l : valid - 1)];
        }
    }
    const Lanes normA = laneOneNorm(a);
    Lanes pivots[N];
    const Mask zeroPivot = laneFactor(a, pivots);
    const Lanes condition = laneReciprocalCondition(normA, a, pivots);
    laneSolve(a, pivots, z);
    for (uint64_t r = 0; r < outputs; ++r) {
        Lanes sum = {};
        for (uint64_t k = 0; k < N; ++k) {
            sum = sum + lane(p + r * N + k) * z[k];
        }
        for (uint64_t l = 0; l < valid; ++l) {
            result[r][first + l] = sum[l];
        }
    }
    return zeroPivot | (condition < splat(DBL_EPSILON));
}

template <uint64_t N>
uint64_t solveAll(const double* normals, uint64_t normalsStride, uint64_t count,
                  const double* const* counts, uint64_t outputs, double* const* result) {
    uint64_t failed = count;
    for (uint64_t first = 0; first < count; first += laneWidth) {
        const uint64_t valid = count - first < laneWidth ? count - first : laneWidth;
        const Mask singular =
            solveGroup<N>(normals, normalsStride, first, valid, counts, outputs, result);
        for (uint64_t l = 0; l < valid && failed == count; ++l) {
            if (singular[l] != 0) {
                failed = first + l;
            }
        }
    }
    return failed;
}

uint64_t solveSamples(const double* normals, uint64_t normalsStride, uint64_t count,
                      const double* const* counts, uint64_t channels, uint64_t outputs,
                      double* const* result) {
    return channels == 4 ? solveAll<4>(normals, normalsStride, count, counts, outputs, result)
                         : solveAll<5>(normals, normalsStride, count, counts, outputs, result);
}

} // namespace

extern const EstimationKernels estimationKernelTable = {
    sampleWeights,
    tableSums,
    solveSamples,
};

} // namespace quenzel::detail::QZL_KERNEL_VARIANT
