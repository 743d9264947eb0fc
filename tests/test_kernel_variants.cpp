// Every compiled variant of the block kernels (baseline, AVX2, AVX-512) gives
// the baseline's bits, with the row functions of every instruction set: the
// variants differ in width only, every operation rounded as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "InstructionSets.h"
#include "adaptation/AdaptationKernels.h"
#include "adaptation/AdaptingLUTShape.h"
#include "colour/ColourKernels.h"
#include "estimation/EstimationKernels.h"
#include "linalg/SmallSystems.h"
#include "vectormath/VectorPasses.h"

using quenzel::detail::KernelTables;
using quenzel::detail::KernelVariant;
using quenzel::detail::passBlockSize;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double quietNaN = std::numeric_limits<double>::quiet_NaN();

// A full block and a short one, whose tail the vector loops handle apart.
constexpr size_t blockSizes[] = {passBlockSize, 37};

// n values in [low, high), with zeros, signs, infinities, NaN and extremes
// scattered through them.
std::vector<double> values(size_t n, double low, double high, uint64_t seed) {
    // The top 53 bits of each draw, scaled by 2^-53, give a double in [0, 1) without rounding, so
    // the same seed gives the same inputs on every run.
    std::mt19937_64 generator(seed);
    std::vector<double> v(n);
    for (double& x : v) {
        x = low + (high - low) * static_cast<double>(generator() >> 11) * 0x1p-53;
    }
    const double specials[] = {0.0, -0.0, -1.0, inf, -inf, quietNaN, 1e-300, 1e300, low, high};
    // The first special sits at seed % 7 and the next ones 23 apart, so neighbouring seeds put
    // theirs at different samples. A block of 37 has room for two, 0.0 and -0.0; the whole list
    // needs more than 207 values. Note that `high` itself is among them, although the random
    // values stay below it.
    for (size_t i = seed % 7; i < n; i += 23) {
        v[i] = specials[(i / 23) % std::size(specials)];
    }
    return v;
}

const char* variantName(KernelVariant variant) {
    switch (variant) {
    case KernelVariant::baseline:
        return "baseline";
    case KernelVariant::avx2:
        return "avx2";
    case KernelVariant::avx512:
        return "avx512";
    }
    return "?";
}

// Runs `run` (which returns every value the kernel wrote) on the baseline's
// table and on every other variant this processor runs, and expects the same
// bits from each; a NaN matches any NaN (which operand's NaN an operation
// passes on is the compiler's choice of operand order).
template <class Table>
void expectVariantsAgree(const KernelTables<Table>& tables, const std::string& kernel,
                         const std::function<std::vector<double>(const Table&)>& run) {
    // A failed ASSERT only returns from this helper, so the calling test goes on with its next
    // kernel.
    ASSERT_NE(tables.baseline, nullptr);
    const std::vector<double> expected = run(*tables.baseline);
    for (KernelVariant variant : {KernelVariant::avx2, KernelVariant::avx512}) {
        // Calling a variant whose instructions the processor lacks would end the whole test
        // program, so it is passed over.
        if (!quenzel::detail::kernelVariantAvailable(variant)) {
            continue;
        }
        const Table* table = tables.of(variant);
        // A variant the processor can run but whose table is null is a failure, not a skip;
        // otherwise a build that lost a variant would still pass.
        ASSERT_NE(table, nullptr) << variantName(variant) << " runs here but is not compiled";
        const std::vector<double> actual = run(*table);
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i) {
            const bool bothNaN = std::isnan(actual[i]) && std::isnan(expected[i]);
            // Compared as bytes, since == would take 0.0 and -0.0 for equal and hide a changed
            // sign.
            if (!bothNaN && std::memcmp(&actual[i], &expected[i], sizeof(double)) != 0) {
                ADD_FAILURE() << kernel << " on the " << variantName(variant) << " variant: value "
                              << i << " is " << actual[i] << ", the baseline's " << expected[i];
                // One report per variant is enough: a single cause usually moves many values of a
                // block.
                break;
            }
        }
    }
}

// Appends rows of n values to `out`.
void append(std::vector<double>& out, std::initializer_list<const double*> rows, size_t n) {
    // Each pointer must have at least n values behind it. The rows land one after the other, so
    // value i of a failure message is sample i % n of row i / n.
    for (const double* row : rows) {
        out.insert(out.end(), row, row + n);
    }
}

} // namespace

// Each test below runs once per instruction set, and inside one run the baseline and the other
// variants are called under the same set, so a difference comes from the kernels.
class KernelVariants : public OnEveryInstructionSet {};
QZL_ON_EVERY_INSTRUCTION_SET(KernelVariants);

TEST_P(KernelVariants, ColourConversionsGiveTheBaselinesBits) {
    for (size_t n : blockSizes) {
        // Ratios to the white on both sides of ε, and beyond the gamut.
        const std::vector<double> X = values(n, 0.0, 120.0, 1);
        const std::vector<double> Y = values(n, 0.0, 110.0, 2);
        const std::vector<double> Z = values(n, 0.0, 130.0, 3);
        for (bool normalize : {false, true}) {
            // The table type is spelled out because it cannot be deduced from a lambda through the
            // std::function parameter.
            expectVariantsAgree<quenzel::detail::ColourKernels>(
                quenzel::detail::colourKernelTables(), "XYZtoLab", [&](const auto& kernels) {
                    // The three input rows share one buffer of 3n values. With n = 37, X starts at
                    // 0, Y at 37 and Z at 74, and the output is laid out the same way.
                    std::vector<double> in = X;
                    in.insert(in.end(), Y.begin(), Y.end());
                    in.insert(in.end(), Z.begin(), Z.end());
                    std::vector<double> lab(3 * n);
                    // Scratch space the kernel needs from its caller. It is left out of the
                    // returned values, so the variants may leave different contents in it.
                    std::vector<double> work(quenzel::detail::conversionWorkPerSample * n);
                    kernels.XYZtoLab({{in.data(), in.data() + n, in.data() + 2 * n}},
                                     {{lab.data(), lab.data() + n, lab.data() + 2 * n}}, normalize,
                                     D65_WhitePoint, n, work.data());
                    return lab;
                });
        }
        expectVariantsAgree<quenzel::detail::ColourKernels>(
            quenzel::detail::colourKernelTables(), "XYZtoxyY and xyYtoXYZ",
            [&](const auto& kernels) {
                std::vector<double> xyz = X;
                xyz.insert(xyz.end(), Y.begin(), Y.end());
                xyz.insert(xyz.end(), Z.begin(), Z.end());
                std::vector<double> xyY(3 * n), back(3 * n);
                kernels.XYZtoxyY({{xyz.data(), xyz.data() + n, xyz.data() + 2 * n}},
                                 {{xyY.data(), xyY.data() + n, xyY.data() + 2 * n}}, n);
                // The conversion back starts from the xyY just computed. Values below 3n in a
                // failure message are therefore xyY and those from 3n on are XYZ, and an error in
                // the first conversion is reported before any it causes in the second.
                kernels.xyYtoXYZ({{xyY.data(), xyY.data() + n, xyY.data() + 2 * n}},
                                 {{back.data(), back.data() + n, back.data() + 2 * n}}, n);
                xyY.insert(xyY.end(), back.begin(), back.end());
                return xyY;
            });
        // L* on both sides of κε.
        const std::vector<double> L = values(n, -5.0, 105.0, 4);
        const std::vector<double> a = values(n, -150.0, 150.0, 5);
        const std::vector<double> b = values(n, -150.0, 150.0, 6);
        expectVariantsAgree<quenzel::detail::ColourKernels>(
            quenzel::detail::colourKernelTables(), "LabtoXYZ", [&](const auto& kernels) {
                std::vector<double> in = L;
                in.insert(in.end(), a.begin(), a.end());
                in.insert(in.end(), b.begin(), b.end());
                std::vector<double> xyz(3 * n);
                std::vector<double> work(quenzel::detail::conversionWorkPerSample * n);
                kernels.LabtoXYZ({{in.data(), in.data() + n, in.data() + 2 * n}},
                                 {{xyz.data(), xyz.data() + n, xyz.data() + 2 * n}}, D65_WhitePoint,
                                 n, work.data());
                return xyz;
            });
    }
}

TEST_P(KernelVariants, ColourDifferencesGiveTheBaselinesBits) {
    for (size_t n : blockSizes) {
        std::vector<std::vector<double>> rows;
        for (uint64_t seed = 10; seed < 16; ++seed) {
            rows.push_back(seed % 3 == 0 ? values(n, 0.0, 100.0, seed)
                                         : values(n, -120.0, 120.0, seed));
        }
        // Achromatic samples, and a hue gap of π.
        rows[1][3] = rows[2][3] = 0.0;
        // Sample 4 becomes (10, 0) against (-10, 0) in the last two coordinates, so the hue angles
        // are 0 and π. This is set after the rows are filled because seed 11 puts one of its
        // specials at this index of row 1.
        rows[1][4] = 10.0, rows[2][4] = 0.0, rows[4][4] = -10.0, rows[5][4] = 0.0;
        const std::vector<double> lux = values(n, 15.0, 50.0, 17);
        expectVariantsAgree<quenzel::detail::ColourKernels>(
            quenzel::detail::colourKernelTables(), "deltaE2000 and deltaEPlus",
            [&](const auto& kernels) {
                // Each run works on its own copy, so nothing one variant might write into its
                // inputs can reach the next.
                std::vector<std::vector<double>> in = rows;
                std::vector<double> deltaE(n), plus(n), aPrimeT(n), aPrimeR(n);
                std::vector<double> work(quenzel::detail::deltaE2000WorkRows * n);
                // Rows 0 to 2 are one colour of each pair and rows 3 to 5 the other. Besides the
                // difference itself the kernel fills aPrimeT and aPrimeR, which are compared too.
                kernels.deltaE2000({{in[0].data(), in[1].data(), in[2].data()}},
                                   {{in[3].data(), in[4].data(), in[5].data()}}, deltaE.data(), n,
                                   work.data(), aPrimeT.data(), aPrimeR.data());
                // Reads the deltaE written by the call above, so the order of the two matters, and
                // a wrong bit there can carry over into `plus`.
                kernels.deltaEPlus(deltaE.data(), in[1].data(), in[2].data(), in[4].data(),
                                   in[5].data(), lux.data(), plus.data(), n);
                std::vector<double> out;
                append(out, {deltaE.data(), plus.data(), aPrimeT.data(), aPrimeR.data()}, n);
                return out;
            });
    }
}

TEST_P(KernelVariants, EstimationKernelsGiveTheBaselinesBits) {
    // Training sets with a short tail for the vector loops, and the channel
    // counts with their own loops (4, 5) and the general one (3, 6).
    for (uint64_t trainingSamples : {uint64_t{37}, uint64_t{100}}) {
        for (uint64_t channels : {uint64_t{3}, uint64_t{4}, uint64_t{5}, uint64_t{6}}) {
            std::vector<std::vector<double>> training;
            std::vector<const double*> trainingRows;
            for (uint64_t c = 0; c < channels; ++c) {
                training.push_back(values(trainingSamples, 0.05, 1.0, 20 + c));
                trainingRows.push_back(training.back().data());
            }
            // The sum of squares of each training sample over its channels, which sampleWeights
            // takes as an input. It is computed once out here, so all variants start from the same
            // bits.
            std::vector<double> ssTrain(trainingSamples, 0.0);
            for (uint64_t c = 0; c < channels; ++c) {
                for (uint64_t j = 0; j < trainingSamples; ++j) {
                    ssTrain[j] += training[c][j] * training[c][j];
                }
            }
            // With so few values the specials depend on the seed: for 3 and 4 channels none fits,
            // for 5 the first count is 0.0 and for 6 the second.
            const std::vector<double> counts = values(channels, 0.1, 2.0, 30 + channels);
            expectVariantsAgree<quenzel::detail::EstimationKernels>(
                quenzel::detail::estimationKernelTables(), "sampleWeights",
                [&](const auto& kernels) {
                    std::vector<double> w(trainingSamples);
                    kernels.sampleWeights(counts.data(), channels, trainingRows.data(),
                                          ssTrain.data(), trainingSamples, w.data());
                    return w;
                });
        }
        // Every count of test samples up to two passes of the kernel and a
        // partial third, over three panels.
        constexpr uint64_t panelCount = 3;
        // Each panel holds panelWidth values for every training sample, so three panels over 37
        // samples take 3 * 37 * panelWidth values.
        const uint64_t panelValues = panelCount * trainingSamples * quenzel::detail::panelWidth;
        const std::vector<double> panels = values(panelValues, -2.0, 2.0, 40);
        for (uint64_t count = 1; count <= 13; ++count) {
            const std::vector<double> weights = values(count * trainingSamples, 0.0, 1e5, 41);
            expectVariantsAgree<quenzel::detail::EstimationKernels>(
                quenzel::detail::estimationKernelTables(), "tableSums", [&](const auto& kernels) {
                    // The stride is exactly one test sample's sums, so the rows of `normals` touch
                    // and the comparison has no unwritten gaps in it.
                    const uint64_t stride = panelCount * quenzel::detail::panelWidth;
                    std::vector<double> normals(count * stride);
                    kernels.tableSums(weights.data(), count, trainingSamples, panels.data(),
                                      panelCount, normals.data(), stride);
                    return normals;
                });
        }
    }
}

TEST_P(KernelVariants, AdaptationKernelsGiveTheBaselinesBits) {
    for (size_t n : blockSizes) {
        const std::vector<double> x = values(n, 0.2, 0.7, 50);
        // Seeds 50 and 57 both leave 1 when divided by 7, so the specials of x and y fall on the
        // same samples: both zero, both infinite, both NaN.
        const std::vector<double> y = values(n, 0.2, 0.5, 57);
        expectVariantsAgree<quenzel::detail::AdaptationKernels>(
            quenzel::detail::adaptationKernelTables(), "clipToLocus", [&](const auto& kernels) {
                std::vector<double> xOut(n), yOut(n);
                kernels.clipToLocus(x.data(), y.data(), xOut.data(), yOut.data(), n);
                std::vector<double> out;
                append(out, {xOut.data(), yOut.data()}, n);
                return out;
            });

        // The edges of a polygon of 18 vertices around the origin (radius
        // 20 to 35), with their terms as the clipping prepares them.
        constexpr size_t edgeCount = 18;
        std::vector<double> terms(7 * edgeCount);
        const double pi = 3.141592653589793;
        // Vertices are 20° apart and their radii cycle through 20, 27.5 and 35. A vertex at radius
        // 20 lies inside the chord between its neighbours, which passes at about 28.9, so the
        // polygon is not convex and a line can cross it more than twice. Since 18 is a multiple of
        // 3, vertex(18) has the angle and the radius of vertex(0) and the outline closes.
        const auto vertex = [&](size_t j) {
            const double angle = 2.0 * pi * static_cast<double>(j % edgeCount) / edgeCount;
            const double radius = 20.0 + 15.0 * static_cast<double>(j % 3) / 2.0;
            return std::pair{radius * std::cos(angle), radius * std::sin(angle)};
        };
        for (size_t j = 0; j < edgeCount; ++j) {
            const auto [x1, y1] = vertex(j);
            const auto [x2, y2] = vertex(j + 1);
            const double tolerance = quenzel::detail::intersectionTolerance;
            // The first three terms are the line through both vertices: A x + B y + C is zero on
            // it. From (20, 0) to (0, 20) they are -20, 20 and 400, and (20, 0) gives -400 + 0 +
            // 400 = 0. The other four are the edge's bounding box, widened by the tolerance
            // because an edge parallel to an axis has a box of no width, which rounding could push
            // a crossing out of.
            const double edge[7] = {y1 - y2,
                                    x2 - x1,
                                    x1 * y2 - x2 * y1,
                                    std::fmin(x1, x2) - tolerance,
                                    std::fmax(x1, x2) + tolerance,
                                    std::fmin(y1, y2) - tolerance,
                                    std::fmax(y1, y2) + tolerance};
            for (size_t k = 0; k < 7; ++k) {
                // Stored term by term, not edge by edge: the 18 values of one term lie side by
                // side, and edges[k] below points to the row of term k.
                terms[k * edgeCount + j] = edge[k];
            }
        }
        const double* edges[7];
        for (size_t k = 0; k < 7; ++k) {
            edges[k] = terms.data() + k * edgeCount;
        }
        // The range of ±45 goes beyond the largest radius of 35, so there are samples on both
        // sides of the outline.
        const std::vector<double> a = values(n, -45.0, 45.0, 51);
        const std::vector<double> b = values(n, -45.0, 45.0, 52);
        for (bool ordinaryEdges : {true, false}) {
            expectVariantsAgree<quenzel::detail::AdaptationKernels>(
                quenzel::detail::adaptationKernelTables(), "clipToPolygon",
                [&](const auto& kernels) {
                    // Resumed after each sample crossed more than once, so
                    // that every sample is clipped or stops a call.
                    std::vector<double> clippedA = a, clippedB = b;
                    std::vector<double> out;
                    // The kernel's return value counts from `begin`. With n = 37, a stop at 5
                    // records 5 and resumes at 6; if the next call then returns 31, the number
                    // left, 37 is recorded and `begin` becomes 38, which ends the loop. The one
                    // added each time also guarantees progress when a call stops at its first
                    // sample.
                    for (size_t begin = 0; begin < n;) {
                        const size_t stop = kernels.clipToPolygon(
                            edges, edgeCount, ordinaryEdges, clippedA.data() + begin,
                            clippedB.data() + begin, n - begin);
                        // The stops are part of the compared values, so a variant that stops at
                        // another sample fails even if its coordinates agree; one that stops more
                        // or less often fails on the size.
                        out.push_back(static_cast<double>(begin + stop));
                        begin += stop + 1;
                    }
                    append(out, {clippedA.data(), clippedB.data()}, n);
                    return out;
                });
        }

        const std::vector<double> lut = values(quenzel::detail::adaptingLUTSize, 0.0, 0.9, 53);
        expectVariantsAgree<quenzel::detail::AdaptationKernels>(
            quenzel::detail::adaptationKernelTables(), "adaptingLUT", [&](const auto& kernels) {
                // The kernel replaces the coordinates in place, so it gets copies and `a` and `b`
                // stay the same for the next variant.
                std::vector<double> lutA = a, lutB = b;
                kernels.adaptingLUT(lut.data(), lutA.data(), lutB.data(), n, -0.9, 0.42);
                std::vector<double> out;
                append(out, {lutA.data(), lutB.data()}, n);
                return out;
            });

        const std::vector<double> X = values(n, 1.0, 120.0, 54);
        const std::vector<double> Y = values(n, 1.0, 110.0, 55);
        const std::vector<double> Z = values(n, 1.0, 130.0, 56);
        expectVariantsAgree<quenzel::detail::AdaptationKernels>(
            quenzel::detail::adaptationKernelTables(), "displayWhite", [&](const auto& kernels) {
                // Also overwritten in place, hence the copies; the results are read back from the
                // same three rows.
                std::vector<double> wX = X, wY = Y, wZ = Z;
                kernels.displayWhite(wX.data(), wY.data(), wZ.data(), n);
                std::vector<double> out;
                append(out, {wX.data(), wY.data(), wZ.data()}, n);
                return out;
            });
    }
}

namespace {

// The scalar path's estimate of one sample from its row of normals (the
// upper triangle of its n × n system, then `outputs` rows of n), as the
// estimation takes it for other channel counts; false where it calls the
// system singular. `estimated` says whether the factors were there to solve
// with (a zero pivot stops them).
bool scalarEstimate(const double* normals, uint64_t n, uint64_t outputs, std::vector<double> z,
                    std::vector<double>& out, bool& estimated) {
    std::vector<double> a(n * n), inverse(n * n);
    std::vector<uint64_t> pivots(n);
    // `p` walks the packed triangle row by row while both halves of the full matrix are filled.
    // For n = 4, entries 0 to 3 are row 0, 4 to 6 row 1, 7 and 8 row 2, and 9 is the last diagonal
    // element.
    for (uint64_t k = 0, p = 0; k < n; ++k) {
        for (uint64_t l = k; l < n; ++l, ++p) {
            a[k * n + l] = a[l * n + k] = normals[p];
        }
    }
    // The norm has to be taken first, because the factors overwrite `a` in the next step.
    const double normA = quenzel::detail::oneNorm(a.data(), n);
    estimated = quenzel::detail::factorInPlace(a.data(), pivots.data(), n);
    // `out` is left as it was here, so the caller must look at `estimated` before using it.
    if (!estimated) {
        return false;
    }
    // Written as "not below", since every comparison with NaN is false: a NaN condition counts as
    // resolved, where >= would call the system singular.
    const bool resolved = !(quenzel::detail::reciprocalCondition(normA, a.data(), pivots.data(),
                                                                 inverse.data(), n) < DBL_EPSILON);
    // Solved even when the condition is too poor, so there are still values to compare for such a
    // sample. `z` is the function's own copy and goes from right-hand side to solution.
    quenzel::detail::solveFactored(a.data(), pivots.data(), z.data(), n);
    for (uint64_t r = 0; r < outputs; ++r) {
        double sum = 0.0;
        for (uint64_t k = 0; k < n; ++k) {
            // The output rows follow the n(n + 1) / 2 entries of the triangle: for n = 4, row r
            // starts at 10 + 4r, for n = 5 at 15 + 5r. With three outputs the last index used is
            // 29, within the stride of 40.
            sum += normals[n * (n + 1) / 2 + r * n + k] * z[k];
        }
        out[r] = sum;
    }
    return resolved;
}

} // namespace

TEST_P(KernelVariants, EstimationSolvesGiveTheScalarPathsBits) {
    constexpr uint64_t samples = 19, outputs = 3, stride = 40;
    for (uint64_t n : {uint64_t{4}, uint64_t{5}}) {
        // Indefinite systems, so that the rows swap at most steps, and among
        // them the cases whose paths part from the others' in a group.
        std::vector<double> normals = values(samples * stride, -1.0, 1.0, 60 + n);
        // Takes out the NaN, infinite and huge values, so that apart from the cases planted below
        // the systems are ordinary. It has to come before them, as it would replace the NaN set
        // for sample 9.
        for (double& v : normals) {
            v = std::isfinite(v) && std::fabs(v) < 1e10 ? v : 0.25;
        }
        // Position of an element in the packed triangle, the same for (k, l) and (l, k). For n =
        // 4, row 1 starts at 4, so (1, 2) is entry 5; row 2 starts at 8 - 1 = 7, so (2, 3) is
        // entry 8.
        const auto entry = [&](uint64_t sample, uint64_t k, uint64_t l) -> double& {
            const uint64_t row = std::min(k, l), column = std::max(k, l);
            return normals[sample * stride + row * n - row * (row - 1) / 2 + column - row];
        };
        for (uint64_t k = 0; k < n; ++k) {
            entry(3, 0, k) = 0.0;                                 // a zero pivot at the first step
            // The whole first column is subnormal, so even its largest element has a reciprocal
            // beyond the range of a double. Dividing by the pivot stays finite, for example 2e-310
            // / 4e-310 = 0.5, while multiplying by its reciprocal would give infinity.
            entry(6, 0, k) = 1e-310 * static_cast<double>(k + 1); // subnormal pivots: quotients
            // Needs k to ascend. At k = 0 element (0, 1) takes the value of (0, 0), and at k = 1
            // element (1, 1) copies that new value; the other way round the two rows would differ
            // and the system would not be singular.
            entry(11, 1, k) = entry(11, 0, k);                    // rank one short: beyond doubles
        }
        // Entry 2 is element (0, 2) of sample 9's system.
        normals[9 * stride + 2] = quietNaN; // NaN propagates, not singular
        std::vector<std::vector<double>> counts;
        for (uint64_t k = 0; k < n; ++k) {
            counts.push_back(values(samples, 0.1, 2.0, 70 + k));
            for (double& c : counts.back()) {
                c = std::isfinite(c) && std::fabs(c) < 1e10 ? c : 0.5;
            }
        }
        // The scalar path, sample by sample.
        std::vector<std::vector<double>> expected(samples, std::vector<double>(outputs));
        // Two separate facts: `solved` is the verdict the kernel must repeat, `estimated` whether
        // expected[i] holds anything to compare. A system can be estimated and still count as
        // singular.
        std::vector<bool> solved(samples), estimated(samples);
        for (uint64_t i = 0; i < samples; ++i) {
            std::vector<double> z(n);
            for (uint64_t k = 0; k < n; ++k) {
                z[k] = counts[k][i];
            }
            // A plain bool, since an element of std::vector<bool> cannot bind to the bool&
            // parameter.
            bool factored = false;
            solved[i] = scalarEstimate(&normals[i * stride], n, outputs, z, expected[i], factored);
            estimated[i] = factored;
        }
        // Makes sure the planted cases do on the scalar path what they were planted for; without
        // this the comparison below could pass without ever meeting them.
        ASSERT_FALSE(solved[3] || solved[11]);
        ASSERT_TRUE(estimated[6] && estimated[9] && solved[9]);
        // The baseline is tested as well, because the reference here is the scalar path and not
        // the baseline's table.
        for (KernelVariant variant :
             {KernelVariant::baseline, KernelVariant::avx2, KernelVariant::avx512}) {
            if (!quenzel::detail::kernelVariantAvailable(variant)) {
                continue;
            }
            const auto& kernels = *quenzel::detail::estimationKernelTables().of(variant);
            // Every group length, from each first sample: the lanes a
            // sample shares do not change its bits or its verdict.
            for (uint64_t first = 0; first < samples; ++first) {
                // 19 samples give 19 * 20 / 2 = 190 groups for each n and variant, so every sample
                // is met at different positions and with different neighbours.
                for (uint64_t count = 1; first + count <= samples; ++count) {
                    std::vector<const double*> countRows;
                    for (uint64_t k = 0; k < n; ++k) {
                        countRows.push_back(counts[k].data() + first);
                    }
                    // Filled with -7.0, so an estimate the kernel fails to write shows up as a
                    // mismatch.
                    std::vector<std::vector<double>> result(outputs,
                                                            std::vector<double>(count, -7.0));
                    std::vector<double*> resultRows;
                    for (auto& row : result) {
                        resultRows.push_back(row.data());
                    }
                    const uint64_t failed =
                        kernels.solveSamples(&normals[first * stride], stride, count,
                                             countRows.data(), n, outputs, resultRows.data());
                    // The kernel must return the index, within the group, of the first sample
                    // called singular, or `count` if there is none. For a group starting at sample
                    // 3 that is 0, whatever follows it.
                    uint64_t firstUnsolved = count;
                    for (uint64_t i = 0; i < count && firstUnsolved == count; ++i) {
                        firstUnsolved = solved[first + i] ? count : i;
                    }
                    ASSERT_EQ(failed, firstUnsolved) << variantName(variant) << ", n " << n
                                                     << ", samples " << first << " + " << count;
                    // The whole group is checked, also past the first singular sample: one bad
                    // system must not keep the samples after it from being estimated. Only those
                    // without factors are left out.
                    for (uint64_t i = 0; i < count; ++i) {
                        for (uint64_t r = 0; r < outputs && estimated[first + i]; ++r) {
                            const double want = expected[first + i][r], got = result[r][i];
                            // Bits are compared, so 0.0 and -0.0 differ, while a NaN matches any
                            // other NaN, as in expectVariantsAgree.
                            ASSERT_TRUE((std::isnan(want) && std::isnan(got)) ||
                                        __builtin_bit_cast(uint64_t, want) ==
                                            __builtin_bit_cast(uint64_t, got))
                                << variantName(variant) << ", n " << n << ", sample " << first + i
                                << " of " << first << " + " << count << ", row " << r << ": " << got
                                << " against the scalar path's " << want;
                        }
                    }
                }
            }
        }
    }
}
