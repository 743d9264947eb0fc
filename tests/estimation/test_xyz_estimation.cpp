/*
 * Checks the path from spectra to estimated XYZ values: training counts and XYZs are synthesized
 * from spectra, each test sample is weighted against the training samples by the similarity of
 * their counts, and a weighted least-squares fit then gives that sample's XYZ. Count matrices hold
 * a channel per row and a sample per column, while a weight matrix holds a test sample per row and
 * a training sample per column. Expected values come from hand-worked numbers, from the formula in
 * referenceWeight, from a second implementation in quenzel::reference, or from the code under test
 * run on other splits or scalings of the same data. Comparisons are exact where the arithmetic
 * allows it and relative elsewhere. The tests share no state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "InstructionSets.h"
#include "TestHelpers.h"
#include "reference/Samples.h"
#include "reference/XYZEstimation.h"

namespace {

using quenzel::reference::randomMatrix;

// The weight formula element by element, each operation as the library
// rounds it.
double referenceWeight(const Matrix& test, uint64_t i, const Matrix& training, uint64_t j) {
    // Columns i and j are compared as vectors over the channels. A zero column makes the quotient
    // 0/0, so the weight is NaN.
    double d = 0.0, ssTest = 0.0, ssTrain = 0.0;
    for (uint64_t k = 0; k < test.numRows(); ++k) {
        d += test.data()[k][i] * training.data()[k][j];
        ssTest += test.data()[k][i] * test.data()[k][i];
        ssTrain += training.data()[k][j] * training.data()[k][j];
    }
    // One root of the product, not a product of two roots: for sums of 2 and 2 this is √4 = 2
    // exactly, whereas √2 · √2 would not round to 2.
    const double s = d / std::sqrt(ssTest * ssTrain);
    // The added 0.00001 keeps x above zero when s = 1, which limits the weight to about 1e10. With
    // s = 0.5, x = 0.50001 and the weight is about 3.99984.
    const double x = (s * -1.0 + 1.0) + 0.00001;
    return 1.0 / (x * x);
}

// One spectrum per row, one wavelength per column. The grid runs from 0 to cols − 1 in steps of 1,
// so 3 columns get wavelengths 0, 1 and 2 and the grid matches the matrix. cols must be at least
// 1, since the subtraction is unsigned and would wrap at 0.
SpectraRef spectraOf(uint64_t rows, uint64_t cols, const std::vector<double>& values) {
    return Spectra::initWithMatrix(makeMatrix(rows, cols, values), 0, double(cols - 1), 1);
}

} // namespace

// The fixtures add nothing to their base. They are separate classes because TEST_P takes the suite
// name from the class, which lets a test filter pick out one stage.
class Estimation : public OnEveryInstructionSet {};
QZL_ON_EVERY_INSTRUCTION_SET(Estimation);
class TrainingSynthesis : public OnEveryInstructionSet {};
QZL_ON_EVERY_INSTRUCTION_SET(TrainingSynthesis);
class Weights : public OnEveryInstructionSet {};
QZL_ON_EVERY_INSTRUCTION_SET(Weights);

TEST_P(TrainingSynthesis, CountsAreTheSpectraProductAndXYZsAreScaled) {
    // Rows of the result follow the responsivity and columns the training spectra: (1, 2, 3)·(1,
    // 1, 1) = 6, (1, 2, 3)·(2, 0, −1) = −1, (0, 1, 0)·(1, 1, 1) = 1 and (0, 1, 0)·(2, 0, −1) = 0.
    SpectraRef responsivity = spectraOf(2, 3, {1, 2, 3, 0, 1, 0});
    SpectraRef training = spectraOf(2, 3, {1, 1, 1, 2, 0, -1});
    MatrixRef counts = generateTrainingCounts(responsivity, training);
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(valuesOf(*counts), (std::vector<double>{6, -1, 1, 0}));

    // The only nonzero product is 1 · 1, so the result is the scale factor itself.
    SpectraRef cmf = spectraOf(1, 3, {0, 1, 0});
    SpectraRef one = spectraOf(1, 3, {0, 1, 0});
    MatrixRef xyz = generateTrainingXYZs(cmf, one);
    ASSERT_NE(xyz, nullptr);
    EXPECT_EQ(valuesOf(*xyz), (std::vector<double>{1366.004}));
    MatrixRef scaled = generateTrainingXYZs(responsivity, training);
    // Written as products so that each expected value is rounded once, like a finished sum times
    // the factor. Scaling the terms before adding them could round differently and fail the exact
    // comparison.
    EXPECT_EQ(valuesOf(*scaled),
              (std::vector<double>{6 * 1366.004, -1 * 1366.004, 1 * 1366.004, 0 * 1366.004}));
}

TEST_P(TrainingSynthesis, ASpectrumGetsTheSameCountsInAnySet) {
    // Each count is the sum in wavelength order, so a set streamed in blocks
    // of any size gives the whole set's counts bit for bit.
    const uint64_t wavelengths = 401;
    // 101 is prime, so each block size below except 1 leaves a shorter last block: 3 spectra after
    // blocks of 7, 5 after blocks of 32, 1 after a block of 100.
    const uint64_t count = 101;
    const MatrixRef sensor = randomMatrix(5, wavelengths, -0.1, 1.0, 3);
    const MatrixRef lights = randomMatrix(count, wavelengths, 0.0, 2.0, 4);
    // 380 to 780 in steps of 1 is 401 wavelengths, the column count of both matrices.
    SpectraRef responsivity = Spectra::initWithMatrix(sensor, 380, 780, 1);
    MatrixRef whole =
        generateTrainingCounts(responsivity, Spectra::initWithMatrix(lights, 380, 780, 1));
    ASSERT_NE(whole, nullptr);
    for (uint64_t k = 0; k < 5; ++k) {
        for (uint64_t s = 0; s < count; ++s) {
            // The plain loop fixes the order of the additions and rounds each product before
            // adding it. A kernel that adds in another order, or fuses the multiply and the add,
            // would differ in the last bits.
            double sum = 0.0;
            for (uint64_t w = 0; w < wavelengths; ++w) {
                sum += sensor->data()[k][w] * lights->data()[s][w];
            }
            // memcmp compares the bits, so unlike == it also tells −0 from 0.
            ASSERT_EQ(std::memcmp(&sum, &whole->data()[k][s], sizeof sum), 0) << k << ", " << s;
        }
    }
    for (const uint64_t block : {1, 7, 32, 33, 100}) {
        for (uint64_t begin = 0; begin < count; begin += block) {
            const uint64_t n = std::min(block, count - begin);
            MatrixRef part = Matrix::initWithRows(n, wavelengths);
            // One copy covers n whole rows, which relies on the rows of a matrix lying one after
            // another in memory.
            std::copy_n(lights->data()[begin], n * wavelengths, part->dataBuffer());
            MatrixRef counts =
                generateTrainingCounts(responsivity, Spectra::initWithMatrix(part, 380, 780, 1));
            for (uint64_t k = 0; k < 5; ++k) {
                // Spectrum 0 of the part is spectrum begin of the whole set, hence the offset into
                // each channel's row.
                ASSERT_EQ(
                    std::memcmp(counts->data()[k], whole->data()[k] + begin, n * sizeof(double)), 0)
                    << "block " << block << " from " << begin;
            }
        }
    }
}

TEST_P(TrainingSynthesis, CountsRefuseSpectraTheirMatricesDoNotHold) {
    SpectraRef three = spectraOf(1, 3, {1, 2, 3});
    // A grid of 4 wavelengths over a matrix of 2 columns.
    SpectraRef narrow = Spectra::initWithMatrix(makeMatrix(1, 2, {1, 2}), 0, 3, 1);
    EXPECT_QZL_THROW(generateTrainingCounts(three, spectraOf(1, 4, {1, 2, 3, 4})),
                     QZLMatrixAlignmentException,
                     "Lefthand number of columns and righthand number of rows should match, but "
                     "are 3 and 4 respectively");
    // The grids differ here too, 3 wavelengths against 4, yet the bounds error is the one
    // expected: a grid wider than its matrix has to be found before the two sizes are compared.
    // The message names the side by argument position, as the swapped call below shows.
    EXPECT_QZL_THROW(generateTrainingCounts(three, narrow), QZLColBoundsException,
                     "Righthand column range exceeds Matrix dimensions.");
    EXPECT_QZL_THROW(generateTrainingCounts(narrow, three), QZLColBoundsException,
                     "Lefthand column range exceeds Matrix dimensions.");
}

TEST_P(TrainingSynthesis, NullOrEmptyArgumentsGiveNoMatrix) {
    SpectraRef full = spectraOf(1, 3, {1, 2, 3});
    // Room for two spectra but none added. Its grid of 0 to 2 matches the full one, so emptiness
    // is the only reason left for returning no matrix.
    SpectraRef empty = Spectra::initWithCapacity(2, 0, 2, 1);
    for (const auto& [a, b] : {std::pair{full, SpectraRef()}, std::pair{SpectraRef(), full},
                               std::pair{full, empty}, std::pair{empty, full}}) {
        EXPECT_EQ(generateTrainingCounts(a, b), nullptr);
        EXPECT_EQ(generateTrainingXYZs(a, b), nullptr);
    }
}

TEST_P(Weights, ExampleSimilaritiesGiveTheirExactWeights) {
    // One test sample against training samples with s = 1, 0, −1 and 0.5,
    // each similarity exact in floating point.
    MatrixRef test = makeMatrix(3, 1, {1, 1, 0});
    // Stored by rows, so the training samples are the columns (2, 2, 0), (0, 0, 5), (−1, −1, 0)
    // and (1, 0, 1). Against (1, 1, 0) the first gives 4 / √(2 · 8) = 1 and the last 1 / √(2 · 2)
    // = 0.5.
    MatrixRef training = makeMatrix(3, 4, {2, 0, -1, 1, 2, 0, -1, 0, 0, 5, 0, 1});
    MatrixRef weights = computeWeights(test, training);
    ASSERT_NE(weights, nullptr);
    ASSERT_EQ(weights->numRows(), 1u);
    ASSERT_EQ(weights->numCols(), 4u);
    // The weights are 1/x² for x = 0.00001, 1.00001, 2.00001 and 0.50001. The first is not exactly
    // 1e10 because x carries the rounding of 0.00001.
    EXPECT_EQ(valuesOf(*weights), (std::vector<double>{9999999999.999998, 0.9999800002999959,
                                                       0.24999750001874985, 3.999840004799873}));

    // With one channel only the sign matters: −6 / √(9 · 4) = −1, the same weight as for the
    // opposite direction above.
    MatrixRef single = computeWeights(makeMatrix(1, 1, {3}), makeMatrix(1, 1, {-2}));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(valuesOf(*single), (std::vector<double>{0.24999750001874985}));
}

TEST_P(Weights, DependOnDirectionOnly) {
    MatrixRef training = randomMatrix(4, 50, 0.1, 1.0, 1);
    MatrixRef test = randomMatrix(4, 3, 0.1, 1.0, 2);
    MatrixRef scaled = test->copy();
    for (uint64_t k = 0; k < 4; ++k) {
        // Tripling a sample triples the dot product and the root alike, so s is unchanged in
        // theory. 3 is not a power of two, so rounding may differ, and the comparison has a
        // tolerance. Samples 0 and 2 stay as they were.
        scaled->data()[k][1] *= 3.0;
    }
    MatrixRef a = computeWeights(test, training);
    MatrixRef b = computeWeights(scaled, training);
    expectRelativelyNear(*b, *a, 1e-12);
}

TEST_P(Weights, EveryBlockMatchesTheFormula) {
    // Small integers keep every sum exact in any order, so each weight must
    // equal the formula bit for bit; 1000 and 700 test samples are not whole
    // numbers of blocks, and 4 and 5 channels have loops of their own.
    std::mt19937 engine(3);
    std::uniform_int_distribution<int> digit(0, 9);
    struct Shape {
        uint64_t samples, channels;
    };
    // Each shape uses 100 training samples; the sample and channel counts vary to reach the
    // different loops.
    for (const Shape shape : {Shape{1000, 5}, Shape{700, 5}, Shape{700, 4}, Shape{300, 3}}) {
        const uint64_t samples = shape.samples;
        MatrixRef training = Matrix::initWithRows(shape.channels, 100);
        MatrixRef test = Matrix::initWithRows(shape.channels, samples);
        for (const MatrixRef& m : {training, test}) {
            for (uint64_t i = 0; i < m->numRows() * m->numCols(); ++i) {
                // Values run from 1 to 10. Leaving out 0 rules out zero columns, whose NaN weights
                // would fail the equality even when both sides agree. With 5 channels a sum is at
                // most 500, and the product of two such sums is still an exact integer.
                m->dataBuffer()[i] = digit(engine) + 1;
            }
        }
        MatrixRef weights = computeWeights(test, training);
        ASSERT_NE(weights, nullptr);
        ASSERT_EQ(weights->numRows(), samples);
        ASSERT_EQ(weights->numCols(), 100u);
        for (uint64_t i = 0; i < samples; ++i) {
            for (uint64_t j = 0; j < 100; ++j) {
                ASSERT_EQ(weights->data()[i][j], referenceWeight(*test, i, *training, j))
                    << i << ", " << j;
            }
        }
    }
}

TEST_P(Weights, ZeroTestColumnGivesNaNRow) {
    MatrixRef weights =
        computeWeights(makeMatrix(2, 2, {0, 1, 0, 1}), makeMatrix(2, 2, {1, 2, 3, 4}));
    ASSERT_NE(weights, nullptr);
    EXPECT_TRUE(std::isnan(weights->data()[0][0]));
    EXPECT_TRUE(std::isnan(weights->data()[0][1]));
    EXPECT_FALSE(std::isnan(weights->data()[1][0]));
}

TEST_P(Weights, ChecksArguments) {
    MatrixRef m = makeMatrix(3, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(computeWeights(nullptr, m), nullptr);
    EXPECT_EQ(computeWeights(m, nullptr), nullptr);
    // The numbers in the message are the channel counts, the rows of the two matrices: 3 for m and
    // 2 for the other.
    EXPECT_QZL_THROW(computeWeights(m, makeMatrix(2, 2, {1, 2, 3, 4})), "MatrixAlignmentException",
                     "Lefthand number of columns and righthand number of rows should match, but "
                     "are 3 and 2 respectively");
}

TEST_P(Estimation, ExactLinearDataGivesTheLinearMapForEverySample) {
    for (const uint64_t channels : {4u, 5u}) {
        const uint64_t samples = 77;
        MatrixRef training = randomMatrix(channels, 200, 0.0, 1.0, 4);
        MatrixRef map = randomMatrix(3, channels, -1.0, 2.0, 5);
        // The training XYZs are an exact linear function of the counts (3 × channels times
        // channels × 200). The map then fits with no residual whatever the weights are, so each
        // sample's own fit must recover the same map and the estimate must equal map · test.
        MatrixRef xyz = map->dot(*training, false, false);
        MatrixRef test = randomMatrix(channels, samples, 0.0, 1.0, 6);
        MatrixRef estimate = estimateXYZFromResponses(test, training, xyz);
        ASSERT_NE(estimate, nullptr);
        expectRelativelyNear(*estimate, *map->dot(*test, false, false), 1e-9);
    }
}

// The estimate is linear in the sample's counts, at any magnitude: counts
// whose squares overflow or vanish get the estimate of counts near 1, scaled
// (exactly for a power of two), not a silently wrong or a singular one.
TEST_P(Estimation, CountsOfAnyMagnitudeGetTheirScaledEstimate) {
    MatrixRef training = randomMatrix(5, 300, 0.05, 1.0, 21);
    MatrixRef xyz = randomMatrix(3, 300, 0.0, 1.0, 22);
    MatrixRef test = randomMatrix(5, 9, 0.05, 1.0, 23);
    MatrixRef plain = estimateXYZFromResponses(test, training, xyz);
    ASSERT_NE(plain, nullptr);
    // Counts lie between 0.05 and 1. At 2^700 and 2^520 even the smallest count squares to more
    // than the largest double. At 2^−520 the squares fall into the subnormal range and lose
    // digits, and at 2^−900 they become 0.
    for (const int exponent : {700, 520, -520, -900}) {
        MatrixRef scaled = test->copy();
        for (uint64_t k = 0; k < 5; ++k) {
            for (uint64_t j = 0; j < 9; ++j) {
                scaled->data()[k][j] = std::ldexp(scaled->data()[k][j], exponent);
            }
        }
        MatrixRef estimate = estimateXYZFromResponses(scaled, training, xyz);
        ASSERT_NE(estimate, nullptr) << exponent;
        for (uint64_t r = 0; r < 3; ++r) {
            for (uint64_t j = 0; j < 9; ++j) {
                // A power of two changes only the exponent of the counts, so equality is exact
                // here. A tolerance would hide digits lost in subnormal squares.
                EXPECT_EQ(estimate->data()[r][j], std::ldexp(plain->data()[r][j], exponent))
                    << exponent << " row " << r << " sample " << j;
            }
        }
    }
    // At 1e154 a single square is at most about 1e308 and still finite, but a sum of five can pass
    // the largest double, about 1.8e308. The factor is not a power of two, so the result is
    // compared with a tolerance.
    MatrixRef large = test->copy();
    for (uint64_t k = 0; k < 5; ++k) {
        for (uint64_t j = 0; j < 9; ++j) {
            large->data()[k][j] *= 1e154;
        }
    }
    MatrixRef estimate = estimateXYZFromResponses(large, training, xyz);
    ASSERT_NE(estimate, nullptr);
    MatrixRef expected = plain->copy();
    for (uint64_t r = 0; r < 3; ++r) {
        for (uint64_t j = 0; j < 9; ++j) {
            expected->data()[r][j] *= 1e154;
        }
    }
    expectRelativelyNear(*estimate, *expected, 1e-9);
}

TEST_P(Estimation, AgreesWithTheReference) {
    // Sample counts below, at and across block boundaries, and two training
    // set sizes (the block size follows T).
    struct Case {
        uint64_t channels, trainingSamples, samples;
    };
    for (const Case c : {Case{5, 1000, 1}, Case{5, 1000, 33}, Case{4, 100, 327}, Case{4, 100, 700},
                         Case{5, 300, 250}}) {
        MatrixRef training = randomMatrix(c.channels, c.trainingSamples, 0.0, 1.0, 7);
        MatrixRef xyz = randomMatrix(3, c.trainingSamples, 0.0, 1.0, 8);
        MatrixRef test = randomMatrix(c.channels, c.samples, 0.0, 1.0, 9);
        // The two implementations may round their sums in different orders, so agreement is
        // relative, not bit for bit.
        MatrixRef batched = estimateXYZFromResponses(test, training, xyz);
        MatrixRef literal = quenzel::reference::estimateXYZFromResponses(test, training, xyz);
        ASSERT_NE(batched, nullptr);
        ASSERT_NE(literal, nullptr);
        ASSERT_EQ(batched->numRows(), 3u);
        ASSERT_EQ(batched->numCols(), c.samples);
        expectRelativelyNear(*batched, *literal, 1e-9);
    }
}

TEST_P(Estimation, ASampleGetsTheSameEstimateWhereverTheSetIsSplit) {
    // Callers split large sets (over threads, over the processes of a
    // cluster), so no estimate may depend on where its sample lies in its
    // set.
    for (const uint64_t trainingSamples : {80u, 100u}) {
        const uint64_t samples = 1500;
        MatrixRef training = randomMatrix(5, trainingSamples, 0.0, 1.0, 30);
        MatrixRef xyz = randomMatrix(3, trainingSamples, 0.0, 1.0, 31);
        MatrixRef test = randomMatrix(5, samples, 0.0, 1.0, 32);
        MatrixRef whole = estimateXYZFromResponses(test, training, xyz);
        MatrixRef weights = computeWeights(test, training);
        ASSERT_NE(whole, nullptr);
        ASSERT_NE(weights, nullptr);
        // Parts of 1 estimate each sample alone. The other sizes leave a shorter last part: 2
        // samples for 7, 168 for 333 and 500 for 1000.
        for (const uint64_t part : {1u, 7u, 333u, 1000u}) {
            for (uint64_t first = 0; first < samples; first += part) {
                const uint64_t count = std::min(part, samples - first);
                MatrixRef slice = Matrix::initWithRows(5, count);
                for (uint64_t k = 0; k < 5; ++k) {
                    // A range of samples is a run of columns, so it has to be copied channel by
                    // channel.
                    std::copy_n(test->data()[k] + first, count, slice->data()[k]);
                }
                MatrixRef estimate = estimateXYZFromResponses(slice, training, xyz);
                MatrixRef sliceWeights = computeWeights(slice, training);
                ASSERT_NE(estimate, nullptr);
                for (uint64_t i = 0; i < count; ++i) {
                    for (uint64_t r = 0; r < 3; ++r) {
                        ASSERT_EQ(estimate->data()[r][i], whole->data()[r][first + i])
                            << "T " << trainingSamples << ", parts of " << part << ", sample "
                            << first + i;
                    }
                    // Weights are checked as well as estimates, since a difference in a weight
                    // could round away in the fit. Here the sample is the row, so row i of the
                    // slice matches row first + i of the whole.
                    for (uint64_t j = 0; j < trainingSamples; ++j) {
                        ASSERT_EQ(sliceWeights->data()[i][j], weights->data()[first + i][j])
                            << "T " << trainingSamples << ", parts of " << part << ", sample "
                            << first + i;
                    }
                }
            }
        }
    }
}

TEST_P(Estimation, SingularSystemsGiveNoMatrixLikeTheReference) {
    MatrixRef test = randomMatrix(4, 20, 0.0, 1.0, 10);
    MatrixRef xyz = randomMatrix(3, 60, 0.0, 1.0, 11);

    // A channel that is zero throughout gives a zero row and column in the normal matrix, whatever
    // the weights.
    MatrixRef zeroChannel = randomMatrix(4, 60, 0.0, 1.0, 12);
    std::fill_n(zeroChannel->data()[2], 60, 0.0);
    // Channels 0 and 3 are identical, so two rows of the normal matrix are equal for any weights
    // and the system has no unique solution.
    MatrixRef twinChannels = randomMatrix(4, 60, 0.0, 1.0, 13);
    std::copy_n(twinChannels->data()[0], 60, twinChannels->data()[3]);

    for (const MatrixRef& training : {zeroChannel, twinChannels}) {
        EXPECT_EQ(quenzel::reference::estimateXYZFromResponses(test, training, xyz), nullptr);
        EXPECT_EQ(estimateXYZFromResponses(test, training, xyz), nullptr);
    }
}

TEST_P(Estimation, LaterSingularSampleDiscardsEarlierEstimates) {
    // Training samples (1, 0) and (0, c). A test sample along (0, 1) weights
    // the second by about 1e10; one along (1, 0) weights the first so, and
    // the normal matrix diag(w₁, w₂c²) then has a reciprocal condition
    // number of about c² / 1e10.
    struct Case {
        const char* name;
        double c;
        double lastX, lastY;
    };
    // In the first case c is 2^−537 and c² is 2^−1074. Against (1, −1), s = −c / √(2c²) ≈ −0.707,
    // so the weight is about 1 / 1.707² ≈ 0.343. That times c² is less than half the smallest
    // subnormal and rounds to 0.
    const Case cases[] = {
        // c² the smallest subnormal: along (1, −1) the weight 0.34 makes
        // c²·w an exact zero pivot.
        {"zero pivot", std::sqrt(std::numeric_limits<double>::denorm_min()), 1, -1},
        // No zero pivot, but 1e-8 / 1e10 is below the precision of doubles.
        {"ill-conditioned", 1e-4, 1, 0},
    };
    for (const Case& k : cases) {
        MatrixRef training = makeMatrix(2, 2, {1, 0, 0, k.c});
        // A single XYZ row: the number of rows to estimate comes from this matrix and need not be
        // 3.
        MatrixRef xyz = makeMatrix(1, 2, {1, 1});
        const uint64_t samples = 601; // the last one in a later block
        MatrixRef test = Matrix::initWithRows(2, samples);
        std::fill_n(test->data()[1], samples, 1.0);
        test->data()[0][0] = 1e-3; // condition well within what doubles resolve
        EXPECT_NE(estimateXYZFromResponses(test, training, xyz), nullptr) << k.name;

        // Only the last sample changes between the calls, so one singular system at the end is
        // enough to withhold the whole matrix, not just its own column.
        test->data()[0][samples - 1] = k.lastX;
        test->data()[1][samples - 1] = k.lastY;
        EXPECT_EQ(estimateXYZFromResponses(test, training, xyz), nullptr) << k.name;
        // With a record: singular, not storage, and the sample named.
        QZLError error;
        // Passing a record changes what is reported, not the result: the return value is still
        // null. The sample index counts from 0, so the last of 601 is 600.
        EXPECT_EQ(estimateXYZFromResponses(test, training, xyz, &error), nullptr) << k.name;
        EXPECT_EQ(error.code, QZLErrorSingularSystem) << k.name;
        EXPECT_EQ(error.description, "The weighted system of sample 600 is singular.") << k.name;
    }
}

TEST_P(Estimation, RankDeficientTrainingIsSingular) {
    // Fewer independent training samples than channels: the normal matrices
    // have no exact zero pivot (rounding fills them in), but their condition
    // is beyond doubles, and the estimates would be rounding noise.
    MatrixRef test = randomMatrix(4, 10, 0.0, 1.0, 40);
    MatrixRef two = randomMatrix(4, 2, 0.1, 1.0, 41);
    // Eight samples outnumber the four channels, yet each is a combination of the same two
    // columns, so the rank is 2. Comparing the number of samples with the number of channels would
    // not catch this case. Both factors stay positive (a from 0.3 to 1.0, b from 1.7 to 0.3), so
    // the counts do too.
    MatrixRef spanned = Matrix::initWithRows(4, 8);
    for (uint64_t j = 0; j < 8; ++j) {
        const double a = 0.3 + 0.1 * static_cast<double>(j);
        const double b = 1.7 - 0.2 * static_cast<double>(j);
        for (uint64_t k = 0; k < 4; ++k) {
            spanned->data()[k][j] = a * two->data()[k][0] + b * two->data()[k][1];
        }
    }
    struct Case {
        const char* name;
        MatrixRef training;
    };
    const Case cases[] = {
        {"one sample", randomMatrix(4, 1, 0.1, 1.0, 42)},
        {"three samples", randomMatrix(4, 3, 0.1, 1.0, 43)},
        {"eight samples in a plane", spanned},
    };
    for (const Case& c : cases) {
        // The XYZ columns follow the training set's size; a fixed width would raise the alignment
        // error instead of reaching the solver.
        MatrixRef xyz = randomMatrix(3, c.training->numCols(), 0.0, 1.0, 44);
        EXPECT_EQ(estimateXYZFromResponses(test, c.training, xyz), nullptr) << c.name;
    }
}

TEST_P(Estimation, NearlyCollinearChannelsStillEstimate) {
    // Two channels that differ by 1e-5 of their counts, as overlapping
    // sensor channels do: normal matrices with condition numbers near 1e10,
    // well within the precision of doubles.
    MatrixRef training = randomMatrix(4, 200, 0.1, 1.0, 45);
    MatrixRef noise = randomMatrix(1, 200, -1.0, 1.0, 46);
    for (uint64_t j = 0; j < 200; ++j) {
        // Noise between −1 and 1 makes channel 3 differ from channel 2 by at most one part in
        // 100000, different for each sample, so the two are close but independent.
        training->data()[3][j] = training->data()[2][j] * (1.0 + 1e-5 * noise->data()[0][j]);
    }
    MatrixRef xyz = randomMatrix(3, 200, 0.0, 1.0, 47);
    MatrixRef test = randomMatrix(4, 20, 0.1, 1.0, 48);
    MatrixRef estimate = estimateXYZFromResponses(test, training, xyz);
    MatrixRef literal = quenzel::reference::estimateXYZFromResponses(test, training, xyz);
    ASSERT_NE(estimate, nullptr);
    ASSERT_NE(literal, nullptr);
    // A condition number near 1e10 can magnify the rounding of doubles, about 1e-16, to around
    // 1e-6. The 1e-9 used elsewhere would be too tight here.
    expectRelativelyNear(*estimate, *literal, 1e-3);
}

// Unlike test counts, which are accepted at extreme magnitudes, a training sample enters the fit
// of every test sample, so one without a usable sum of squares is refused by an exception that
// names it.
TEST_P(Estimation, TrainingThatWouldPoisonEveryWeightIsRefused) {
    struct Case {
        const char* name;
        uint64_t row;
        double value; // written into training sample 2 (every channel for counts)
        bool inXYZ;
        const char* reason;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The small and large counts are finite themselves; their squares are not usable: 1e-170
    // squared is 1e-340, which becomes 0, and 1e200 squared is 1e400, which becomes inf. The row
    // field matters only for the XYZ cases.
    const Case cases[] = {
        {"counts all zero", 0, 0.0, false,
         "Training sample 2 has counts whose sum of squares is 0; each training sample needs "
         "finite counts, not all zero."},
        {"counts too small to square", 0, 1e-170, false,
         "Training sample 2 has counts whose sum of squares is 0; each training sample needs "
         "finite counts, not all zero."},
        {"counts whose squares overflow", 0, 1e200, false,
         "Training sample 2 has counts whose sum of squares is inf; each training sample needs "
         "finite counts, not all zero."},
        {"NaN counts", 0, std::nan(""), false,
         "Training sample 2 has counts whose sum of squares is nan; each training sample needs "
         "finite counts, not all zero."},
        {"infinite XYZ", 1, inf, true,
         "Training sample 2 has XYZ inf in row 1, which is not finite."},
        {"NaN XYZ", 2, std::nan(""), true,
         "Training sample 2 has XYZ nan in row 2, which is not finite."},
    };
    MatrixRef test = randomMatrix(4, 5, 0.1, 1.0, 49);
    for (const Case& c : cases) {
        // Fresh matrices for each case, so a value written for one does not carry over into the
        // next.
        MatrixRef training = randomMatrix(4, 30, 0.1, 1.0, 50);
        MatrixRef xyz = randomMatrix(3, 30, 0.1, 1.0, 51);
        if (c.inXYZ) {
            xyz->data()[c.row][2] = c.value;
        } else {
            for (uint64_t k = 0; k < 4; ++k) {
                training->data()[k][2] = c.value;
            }
        }
        EXPECT_QZL_THROW(estimateXYZFromResponses(test, training, xyz), "ValueRangeException",
                         c.reason);
    }
}

TEST_P(Estimation, ZeroTestColumnGivesWhatTheReferenceGives) {
    // Its weights are NaN; no pivot is an exact zero, so the sample's
    // estimate is NaN and the others are unaffected.
    MatrixRef training = randomMatrix(5, 80, 0.0, 1.0, 14);
    MatrixRef xyz = randomMatrix(3, 80, 0.0, 1.0, 15);
    MatrixRef test = randomMatrix(5, 6, 0.0, 1.0, 16);
    for (uint64_t k = 0; k < 5; ++k) {
        // Zero in each of the five channels, for sample 2 alone.
        test->data()[k][2] = 0.0;
    }
    MatrixRef literal = quenzel::reference::estimateXYZFromResponses(test, training, xyz);
    MatrixRef batched = estimateXYZFromResponses(test, training, xyz);
    ASSERT_NE(literal, nullptr);
    ASSERT_NE(batched, nullptr);
    for (uint64_t r = 0; r < 3; ++r) {
        for (uint64_t i = 0; i < 6; ++i) {
            const double b = batched->data()[r][i];
            const double l = literal->data()[r][i];
            // Both implementations must give NaN for sample 2 and for no other. The tolerance is
            // applied by hand to the rest, because a comparison with NaN is false and would fail
            // for sample 2.
            EXPECT_EQ(std::isnan(b), i == 2);
            EXPECT_EQ(std::isnan(l), i == 2);
            if (i != 2) {
                EXPECT_LE(std::fabs(b - l), 1e-9 * std::fabs(l));
            }
        }
    }
}

TEST_P(Estimation, SingleSampleGivesOneColumn) {
    MatrixRef training = randomMatrix(4, 30, 0.0, 1.0, 17);
    MatrixRef xyz = randomMatrix(3, 30, 0.0, 1.0, 18);
    MatrixRef test = randomMatrix(4, 1, 0.0, 1.0, 19);
    MatrixRef estimate = estimateXYZFromResponses(test, training, xyz);
    ASSERT_NE(estimate, nullptr);
    // The smallest set keeps the usual layout, XYZ in rows and samples in columns: 3 × 1, not 1 ×
    // 3.
    EXPECT_EQ(estimate->numRows(), 3u);
    EXPECT_EQ(estimate->numCols(), 1u);
    expectRelativelyNear(*estimate,
                         *quenzel::reference::estimateXYZFromResponses(test, training, xyz), 1e-9);
}

TEST_P(Estimation, ChecksChannelsThenTrainingColumns) {
    MatrixRef test4 = randomMatrix(4, 3, 0.0, 1.0, 20);
    MatrixRef training5 = randomMatrix(5, 8, 0.0, 1.0, 21);
    MatrixRef training4 = randomMatrix(4, 8, 0.0, 1.0, 22);
    MatrixRef xyz = randomMatrix(3, 8, 0.0, 1.0, 23);
    const char* channels = "Test and Training data must have the same number of channels, but are "
                           "%lu and %lu respectively";
    // The parameters are unsigned long because %lu reads exactly that type from the variable
    // arguments.
    auto reason = [&](unsigned long a, unsigned long b) {
        char text[200];
        std::snprintf(text, sizeof text, channels, a, b);
        return std::string(text);
    };
    EXPECT_QZL_THROW(estimateXYZFromResponses(test4, training5, xyz), "MatrixAlignmentException",
                     reason(4, 5));
    // A null matrix counts as having 0 channels, so it is reported as a mismatch when the other
    // one is present.
    EXPECT_QZL_THROW(estimateXYZFromResponses(test4, nullptr, xyz), "MatrixAlignmentException",
                     reason(4, 0));
    // The XYZs are null as well, but the channel check comes first and throws.
    EXPECT_QZL_THROW(estimateXYZFromResponses(nullptr, training5, nullptr),
                     "MatrixAlignmentException", reason(0, 5));
    // The channels agree, so the next check is reached. Its numbers are the columns of the XYZs
    // and of the training counts, 7 and 8.
    EXPECT_QZL_THROW(estimateXYZFromResponses(test4, training4, randomMatrix(3, 7, 0, 1, 24)),
                     "MatrixAlignmentException",
                     "Lefthand number of columns and righthand number of rows should match, but "
                     "are 7 and 8 respectively");
    EXPECT_EQ(estimateXYZFromResponses(test4, training4, nullptr), nullptr);
    // Two null matrices have 0 channels each and so pass the channel check; the result is then
    // null, not an exception.
    EXPECT_EQ(estimateXYZFromResponses(nullptr, nullptr, xyz), nullptr);
}
