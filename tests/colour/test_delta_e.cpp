/*
 * Holds the CIEDE2000 difference and its lux-weighted form to tabulated values, to plain reference
 * formulas and to their own results in other arrangements. Lab sets come from a fixture table, a
 * seeded generator or literals, pass through the matrix functions or straight into the kernels,
 * and are compared within a tolerance or bit for bit. A set holds one sample per column, with L*,
 * a* and b* as its rows. The _deltaE2000 kernel writes into its inputs, so tests hand it copies.
 * Sizes of a few pass blocks plus a remainder carry the results across block boundaries.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "InstructionSets.h"
#include "TestHelpers.h"
#include "reference/ColourDifference.h"
#include "reference/Samples.h"
#include "vectormath/VectorPasses.h"

namespace {

constexpr double quietNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// The published differences carry four decimals.
constexpr double fourDecimals = 0.5e-4;
// Weights built from table values by a few roundings.
constexpr double weightTolerance = 1e-12;

// Compares representations, not values: a NaN equals a NaN with the same bits, which == would
// deny, and −0.0 differs from 0.0, which == would miss.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

// One pair per column. The matrices are held through handles, so a const LabPairs still lets a
// test write into its samples. The expected differences stay empty for random pairs.
struct LabPairs {
    MatrixRef reference;
    MatrixRef test;
    std::vector<double> expected;
};

// The Sharma, Wu and Dalal (2005) CIEDE2000 test data: sample 1 as the
// reference, sample 2 as the test.
LabPairs sharmaPairs() {
    std::ifstream file(std::string(QUENZEL_FIXTURES_DIR) + "/colour/sharma_ciede2000.csv");
    // EXPECT, since ASSERT returns without a value and cannot stand in a function that returns
    // one. A file that does not open gives no lines, and the columns below stay empty.
    EXPECT_TRUE(file.is_open());
    std::string line;
    std::getline(file, line); // header
    // One vector per CSV column: 0 to 2 are L*, a*, b* of sample 1, 3 to 5 those of sample 2, and
    // 6 the published difference.
    std::vector<double> fields[7];
    while (std::getline(file, line)) {
        std::istringstream stream(line);
        std::string field;
        for (auto& values : fields) {
            std::getline(stream, field, ',');
            // Each line must hold seven numbers. A blank line leaves the field empty and std::stod
            // throws, which fails the test.
            values.push_back(std::stod(field));
        }
    }
    const uint64_t n = fields[0].size();
    LabPairs pairs{Matrix::initWithRows(3, n), Matrix::initWithRows(3, n), fields[6]};
    for (int r = 0; r < 3; ++r) {
        std::copy(fields[r].begin(), fields[r].end(), pairs.reference->data()[r]);
        std::copy(fields[3 + r].begin(), fields[3 + r].end(), pairs.test->data()[r]);
    }
    return pairs;
}

// n random pairs, the test near its reference or anywhere, some achromatic.
LabPairs randomPairs(uint64_t n, unsigned seed) {
    const quenzel::reference::LabPairs pairs = quenzel::reference::labPairs(n, seed);
    return {pairs.reference, pairs.test, {}};
}

// Copies sample j into a set of its own, so that a test can compute it with no neighbours and
// compare it with its result inside the large set.
MatrixRef columnOf(const Matrix& set, uint64_t j) {
    MatrixRef single = Matrix::initWithRows(set.numRows(), 1);
    for (uint64_t r = 0; r < set.numRows(); ++r) {
        single->data()[r][0] = set.data()[r][j];
    }
    return single;
}

// Weight of a (Δa*, Δb*) difference at `lux`, through the kernel with ΔE = 1.
double weightAt(double deltaA, double deltaB, double lux) {
    const double one = 1.0;
    const double zero = 0.0;
    double out = 0.0;
    // The order is ΔE, test a* and b*, reference a* and b*, lux, output, count. With the reference
    // at zero the test values are the differences themselves, and the product weight × 1 is the
    // bare weight.
    _deltaEPlus(&one, &deltaA, &deltaB, &zero, &zero, &lux, &out, 1);
    return out;
}

} // namespace

class DeltaE2000 : public OnEveryInstructionSet {};
QZL_ON_EVERY_INSTRUCTION_SET(DeltaE2000);
class DeltaEPlus : public OnEveryInstructionSet {};
QZL_ON_EVERY_INSTRUCTION_SET(DeltaEPlus);

TEST_P(DeltaE2000, ReproducesTheSharmaTestData) {
    const LabPairs pairs = sharmaPairs();
    // ASSERT stops here if the table was not read in full; the loop below indexes 34 expected
    // values.
    ASSERT_EQ(pairs.expected.size(), 34u);
    MatrixRef deltaE = computeDeltaE2000(pairs.reference, pairs.test);
    ASSERT_EQ(deltaE->numRows(), 1u);
    ASSERT_EQ(deltaE->numCols(), 34u);
    for (uint64_t j = 0; j < 34; ++j) {
        // The tolerance is half a unit of the last printed decimal: a published 2.0425 stands for
        // values from 2.04245 to 2.04255.
        EXPECT_NEAR(deltaE->data()[0][j], pairs.expected[j], fourDecimals) << "pair " << j + 1;
    }
}

TEST_P(DeltaE2000, MatchesThePlainFormulasBitForBit) {
    // On the plain path the kernels call the C library as the formulas do;
    // test_vector_math bounds the vector paths against it.
    const ScopedInstructionSet plain(quenzel::detail::InstructionSet::plain);
    // Random pairs over several blocks, then edge pairs: signed zeros, hues
    // exactly π apart, one side achromatic.
    const uint64_t random = 3 * quenzel::detail::passBlockSize + 7;
    // Each row is L*, a*, b* of the reference, then of the test. On the negative a* axis atan2
    // tells the zeros apart: (−1, −0.0) gives −π and (−1, 0) gives π, though both are the same
    // hue. A chroma of 1e50 has a seventh power of 1e350, beyond the range of a double.
    const std::vector<std::vector<double>> edges = {
        {50, -0.0, 0, 50, 0, 0}, {50, -0.0, -0.0, 50, 0, 0},     {50, 10, 0, 50, -10, 0},
        {50, 0, 10, 50, 0, -10}, {50, 0, 0, 50, -1, 2},          {50, -1, -0.0, 50, -1, 0},
        {0, 0, 0, 100, 0, 0},    {50, 1e-300, 0, 50, 0, 1e-300}, {100, 1e50, 0, 100, 1e50, 1},
    };
    // Makes room for the edge pairs by drawing that many extra random columns, which the loop
    // below then overwrites at the end of the set.
    LabPairs pairs = randomPairs(random + edges.size(), 6);
    for (size_t e = 0; e < edges.size(); ++e) {
        for (int r = 0; r < 3; ++r) {
            pairs.reference->data()[r][random + e] = edges[e][r];
            pairs.test->data()[r][random + e] = edges[e][3 + r];
        }
    }
    std::mt19937_64 generator(3);
    std::uniform_real_distribution<double> luxValue(0.0, 60.0);
    MatrixRef lux = Matrix::initWithRows(1, pairs.test->numCols());
    for (uint64_t j = 0; j < lux->numCols(); ++j) {
        // Every fifth sample falls exactly on a lux column of the weight table, where
        // interpolation changes interval: j = 0, 5, 10, 15 give 25, 30, 35, 40, and j = 20 starts
        // again at 25. The others are spread over both sides of the table.
        lux->data()[0][j] =
            j % 5 == 0 ? 25.0 + 5.0 * static_cast<double>(j % 4) : luxValue(generator);
    }
    MatrixRef deltaE = computeDeltaE2000(pairs.reference, pairs.test);
    MatrixRef plus = computeDeltaEPlus(pairs.reference, pairs.test, lux);
    for (uint64_t j = 0; j < deltaE->numCols(); ++j) {
        const auto lab = [j](const MatrixRef& set) {
            return quenzel::reference::Lab{set->data()[0][j], set->data()[1][j], set->data()[2][j]};
        };
        const quenzel::reference::Lab test = lab(pairs.test);
        const quenzel::reference::Lab reference = lab(pairs.reference);
        const double expected = quenzel::reference::deltaE2000(test, reference);
        ASSERT_TRUE(sameBits(deltaE->data()[0][j], expected))
            << j << ": " << deltaE->data()[0][j] << " vs " << expected;
        // The differences are test minus reference. The sign matters here, unlike in ΔE itself:
        // swapping the samples turns the hue of the difference by 180° and so picks other rows of
        // the weight table.
        const double weighted = quenzel::reference::weight(
                                    test.a - reference.a, test.b - reference.b, lux->data()[0][j]) *
                                expected;
        ASSERT_TRUE(sameBits(plus->data()[0][j], weighted))
            << j << ": " << plus->data()[0][j] << " vs " << weighted;
    }
}

TEST_P(DeltaE2000, HugeChromasGiveTheirFiniteLimit) {
    // Beyond a chroma of about 1.6e44 the seventh power overflows. From 1e40
    // on the chroma ratio is 1 in double precision and every other term
    // scales with the chroma, so a pair scaled by 1e40 and the same pair
    // scaled further give the same difference.
    const std::vector<double> reference = {50, 3, -4};
    const std::vector<double> test = {55, -2, 7};
    // Scales a* and b* and leaves L* alone, as k starts at 1. Both samples take the same factor,
    // so their chroma ratio and hues do not change.
    auto scaled = [&](double factor) {
        std::vector<double> r = reference, t = test;
        for (int k = 1; k < 3; ++k) {
            r[k] *= factor;
            t[k] *= factor;
        }
        return computeDeltaE2000(makeMatrix(3, 1, r), makeMatrix(3, 1, t))->data()[0][0];
    };
    // The reference chroma of 5 becomes 5e40, whose seventh power, about 7.8e284, still fits a
    // double. At the factors below it no longer does: 5e45 would give about 7.8e319.
    const double limit = scaled(1e40);
    ASSERT_TRUE(std::isfinite(limit));
    for (double factor : {1e45, 1e50, 1e100}) {
        // The tolerance is relative, because the last term of the limit need not be near 1.
        EXPECT_NEAR(scaled(factor), limit, 1e-12 * limit) << factor;
    }
}

TEST_P(DeltaE2000, SwappingTheSetsGivesTheSameValues) {
    // Exact equality is asked for on purpose: a term that rounds differently when the two sides
    // trade places would fail here. The weighted difference is left out, as its weight depends on
    // the direction of the difference.
    for (const LabPairs& pairs : {sharmaPairs(), randomPairs(300, 5)}) {
        MatrixRef forward = computeDeltaE2000(pairs.reference, pairs.test);
        MatrixRef backward = computeDeltaE2000(pairs.test, pairs.reference);
        EXPECT_EQ(valuesOf(*forward), valuesOf(*backward));
    }
}

TEST_P(DeltaE2000, IdenticalAndAchromaticSamples) {
    const LabPairs pairs = randomPairs(40, 9);
    for (double v : valuesOf(*computeDeltaE2000(pairs.reference, pairs.reference))) {
        EXPECT_EQ(v, 0.0);
    }
    // a* = b* = 0 on both sides leaves |ΔL'| / S_L.
    MatrixRef deltaE =
        computeDeltaE2000(makeMatrix(3, 1, {50, 0, 0}), makeMatrix(3, 1, {70, 0, 0}));
    // The mean lightness is (50 + 70) / 2 = 60, which is 10 from the formula's centre of 50; its
    // square is the 100 here. S_L comes to about 1.137 and the difference to about 17.59.
    const double sL = 1.0 + 0.015 * 100.0 / std::sqrt(20.0 + 100.0);
    EXPECT_NEAR(deltaE->data()[0][0], 20.0 / sL, 1e-13);
}

TEST_P(DeltaE2000, LeavesTheCallersSetsUnchanged) {
    const LabPairs pairs = randomPairs(2 * quenzel::detail::passBlockSize + 3, 2);
    const std::vector<double> reference = valuesOf(*pairs.reference);
    const std::vector<double> test = valuesOf(*pairs.test);
    // The results are dropped, since just the effect on the inputs counts. The kernel overwrites
    // the a* rows it is given, so the matrix functions have to keep it away from the caller's
    // storage.
    computeDeltaE2000(pairs.reference, pairs.test);
    computeDeltaEPlus(pairs.reference, pairs.test, Matrix::initWithRows(1, pairs.test->numCols()));
    EXPECT_EQ(valuesOf(*pairs.reference), reference);
    EXPECT_EQ(valuesOf(*pairs.test), test);
}

TEST_P(DeltaE2000, KernelReplacesAStarByAPrime) {
    // Test (73, 25, −18) against reference (50, 2.5, 0), and an achromatic
    // pair, whose G is 0.5.
    std::vector<double> test = {73, 50, 25, 0, -18, 0};
    std::vector<double> reference = {50, 60, 2.5, 0, 0, 0};
    double out[2];
    // Both arrays are laid out row after row for two samples: elements 0 and 1 are L*, 2 and 3 are
    // a*, 4 and 5 are b*. The kernel reads them and leaves a' in the place of a*.
    _deltaE2000(test.data(), reference.data(), out, 2);

    const double cBar = (std::sqrt(25.0 * 25.0 + 18.0 * 18.0) + 2.5) * 0.5;
    const double cBar7 = std::pow(cBar, 7.0);
    // The chromas 30.81 and 2.5 have a mean of about 16.65, which makes G about 0.383: a* of 25
    // becomes about 34.57 and a* of 2.5 about 3.46. The constant is 25 to the seventh power. Both
    // samples share this one factor.
    const double onePlusG = 1.0 + 0.5 * (1.0 - std::sqrt(cBar7 / (cBar7 + 6103515625.0)));
    EXPECT_EQ(test[2], 25.0 * onePlusG);
    EXPECT_EQ(reference[2], 2.5 * onePlusG);
    // The achromatic pair has the largest G, but zero times 1.5 is still zero.
    EXPECT_EQ(test[3], 0.0);
    EXPECT_NEAR(out[0], 27.1492, fourDecimals);
    EXPECT_EQ(test[0], 73.0); // L* and b* rows untouched
    EXPECT_EQ(test[4], -18.0);
}

TEST_P(DeltaE2000, KernelMatchesTheMatrixFunctionBitForBit) {
    // Three full blocks and seven samples more, so whole blocks and a short last one are both
    // compared.
    const uint64_t n = 3 * quenzel::detail::passBlockSize + 7;
    const LabPairs pairs = randomPairs(n, 4);
    std::vector<double> test = valuesOf(*pairs.test);
    std::vector<double> reference = valuesOf(*pairs.reference);
    std::vector<double> out(n);
    // Changes the a* rows of both vectors. They must not be used as inputs afterwards, so the
    // matrix function below gets the original sets.
    _deltaE2000(test.data(), reference.data(), out.data(), n);
    EXPECT_EQ(out, valuesOf(*computeDeltaE2000(pairs.reference, pairs.test)));
}

TEST_P(DeltaE2000, SamplesAreIndependentAcrossBlocks) {
    const uint64_t n = 3 * quenzel::detail::passBlockSize + 7;
    const LabPairs pairs = randomPairs(n, 8);
    // A few non-finite samples among them, whose hues send their blocks'
    // trigonometric rows down the path that sorts arguments by class.
    for (uint64_t j = 5; j < n; j += 97) {
        pairs.test->data()[1][j] = inf;
        // Puts the NaN 40 columns after the infinity, so the two mostly spoil different samples: j
        // = 5 marks test sample 5 and reference sample 45. Near the end of the set, where j + 40
        // would run past it, both fall on sample j.
        pairs.reference->data()[2][j + 40 < n ? j + 40 : j] = quietNaN;
    }
    std::mt19937_64 generator(1);
    std::uniform_real_distribution<double> lux(0.0, 60.0);
    MatrixRef luxSet = Matrix::initWithRows(1, n);
    for (uint64_t j = 0; j < n; ++j) {
        luxSet->data()[0][j] = lux(generator);
    }
    MatrixRef deltaE = computeDeltaE2000(pairs.reference, pairs.test);
    MatrixRef plus = computeDeltaEPlus(pairs.reference, pairs.test, luxSet);
    for (uint64_t j = 0; j < n; ++j) {
        MatrixRef reference = columnOf(*pairs.reference, j);
        MatrixRef test = columnOf(*pairs.test, j);
        // Bits are compared because the spoiled samples give NaN, which == would report as a
        // mismatch. A sample that picked up anything from its neighbours, or from its place in a
        // block, would differ from its result alone.
        ASSERT_TRUE(
            sameBits(deltaE->data()[0][j], computeDeltaE2000(reference, test)->data()[0][0]))
            << j;
        ASSERT_TRUE(
            sameBits(plus->data()[0][j],
                     computeDeltaEPlus(reference, test, columnOf(*luxSet, j))->data()[0][0]))
            << j;
    }
}

TEST_P(DeltaE2000, OneSampleTiledGivesEqualAnswers) {
    const uint64_t n = 3 * quenzel::detail::passBlockSize + 7;
    MatrixRef reference = Matrix::initWithRows(3, n);
    MatrixRef test = Matrix::initWithRows(3, n);
    MatrixRef lux = Matrix::initWithRows(1, n);
    // The two hues are almost 180° apart, close to where the mean hue switches sides. Rounding
    // that depended on the position in a block could show up here as a large jump.
    const double r[3] = {50.0, 2.49, -0.001};
    const double t[3] = {50.0, -2.49, 0.0009};
    for (uint64_t j = 0; j < n; ++j) {
        for (int k = 0; k < 3; ++k) {
            reference->data()[k][j] = r[k];
            test->data()[k][j] = t[k];
        }
        lux->data()[0][j] = 27.5;
    }
    const std::vector<double> deltaE = valuesOf(*computeDeltaE2000(reference, test));
    const std::vector<double> plus = valuesOf(*computeDeltaEPlus(reference, test, lux));
    EXPECT_NEAR(deltaE[0], 7.1792, fourDecimals);
    for (uint64_t j = 0; j < n; ++j) {
        // Sample 0 stands for the value that the line above ties to 7.1792; the other positions,
        // including those in the short last block, have to repeat it exactly.
        ASSERT_EQ(deltaE[j], deltaE[0]) << j;
        ASSERT_EQ(plus[j], plus[0]) << j;
    }
}

TEST_P(DeltaE2000, ChecksColumnsBeforeRows) {
    const MatrixRef none;
    const MatrixRef lab3x5 = Matrix::initWithRows(3, 5);
    const MatrixRef lab3x4 = Matrix::initWithRows(3, 4);
    const MatrixRef lab4x4 = Matrix::initWithRows(4, 4);
    const MatrixRef lab4x5 = Matrix::initWithRows(4, 5);
    const MatrixRef lab2x5 = Matrix::initWithRows(2, 5);
    const char* alignment = "MatrixAlignmentException";
    const char* dimension = "MatrixDimensionException";
    const std::string samples =
        "Test and Training data must both have the same number of samples, but are ";
    const std::string rows = "Test and Training data must both have three rows, but are ";
    struct Case {
        MatrixRef reference, test;
        const char* name;
        std::string reason;
    };
    // The messages name the test count first and the reference count second, so a reference of 5
    // and a test of 4 read "4 and 5". A null set counts as 0 × 0. Two null sets therefore agree in
    // columns and fail on rows, and the second case, wrong in both, reports its columns.
    const Case cases[] = {
        {lab3x5, lab3x4, alignment, samples + "4 and 5 respectively"},
        {lab3x5, lab4x4, alignment, samples + "4 and 5 respectively"},
        {lab3x5, none, alignment, samples + "0 and 5 respectively"},
        {none, lab3x4, alignment, samples + "4 and 0 respectively"},
        {lab3x5, lab4x5, dimension, rows + "4 and 3 respectively"},
        {lab2x5, lab3x5, dimension, rows + "3 and 2 respectively"},
        {lab4x5, lab2x5, dimension, rows + "2 and 4 respectively"},
        {none, none, dimension, rows + "0 and 0 respectively"},
    };
    // Five values suffice for each set of this test, so the weighted function has no reason to
    // refuse the lux before the Lab sets.
    const MatrixRef lux = Matrix::initWithRows(1, 5);
    for (const Case& c : cases) {
        EXPECT_QZL_THROW(computeDeltaE2000(c.reference, c.test), c.name, c.reason);
        EXPECT_QZL_THROW(computeDeltaEPlus(c.reference, c.test, lux), c.name, c.reason);
    }
}

TEST_P(DeltaEPlus, RefusesTooFewLuxValues) {
    const MatrixRef lab = Matrix::initWithRows(3, 5);
    EXPECT_QZL_THROW(computeDeltaEPlus(lab, lab, nullptr), "MatrixAlignmentException",
                     "Lux data must have at least 5 samples, but has 0");
    // Twenty values in all, but four columns: samples are counted by column, so extra rows do not
    // make up for them.
    EXPECT_QZL_THROW(computeDeltaEPlus(lab, lab, Matrix::initWithRows(5, 4)),
                     "MatrixAlignmentException",
                     "Lux data must have at least 5 samples, but has 4");
    // Only the first row is read, and it may be longer than needed.
    EXPECT_NE(computeDeltaEPlus(lab, lab, Matrix::initWithRows(2, 6)), nullptr);
}

TEST_P(DeltaEPlus, WeightsInterpolateTheTable) {
    struct Case {
        double deltaA, deltaB, lux, weight;
    };
    // (1, 1) has a hue of 45°, midway between the 0° and 90° rows, and 27.5 is midway between 25
    // and 30 lx, so its weight is the mean of four table values. Lux outside the table takes the
    // nearest end: −1e300 reads the 25 lx column and 1e300 the 40 lx column. A zero difference has
    // hue 0°.
    const Case cases[] = {
        {1, 0, 25, 0.543},       {0, 1, 30, 0.8},     {1, 1, 27.5, 0.69125}, {-1, 0, 100, 0.769},
        {0, -1, 10, 0.667},      {1, -1, 40, 0.8335}, {1, -1, 42, 0.8335},   {0, 0, 40, 1.0},
        {0, 0, 25, 0.543},       {0, 1, 1e300, 1.0},  {0, 1, -1e300, 0.755}, {-1, 0, 32.5, 0.561},
        {1, -1e-300, 25, 0.543}, // rounds to 360°, the wrap row
        {1, -1e-13, 25, 0.543},  // just below 360°
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(weightAt(c.deltaA, c.deltaB, c.lux), c.weight, weightTolerance)
            << c.deltaA << ", " << c.deltaB << " at " << c.lux;
    }
}

TEST_P(DeltaEPlus, WeightsStayWithinTheTable) {
    for (int degrees = 0; degrees < 360; degrees += 3) {
        const double angle = degrees * 0.017453292519943295;
        // Runs past both ends of the table, which spans 25 to 40 lx. An extrapolated weight would
        // leave the bounds of 0.543 and 1.0.
        for (double lux = -5.0; lux <= 50.0; lux += 0.75) {
            const double w = weightAt(std::cos(angle), std::sin(angle), lux);
            ASSERT_GE(w, 0.543 - weightTolerance) << degrees << " at " << lux;
            ASSERT_LE(w, 1.0 + weightTolerance) << degrees << " at " << lux;
        }
    }
    const double zero = 0.0;
    const double one = 1.0;
    const double lux = 33.0;
    // Starts at a value the kernel cannot rightly give, so an output it never wrote would fail.
    // The difference passed is 0 while a* and b* differ by 1 and −1: the weight is not zero, but
    // the product must be.
    double out = -1.0;
    _deltaEPlus(&zero, &one, &zero, &zero, &one, &lux, &out, 1);
    EXPECT_EQ(out, 0.0);
}

TEST_P(DeltaEPlus, WhiteAgainstEqualEnergyDependsOnLux) {
    MatrixRef reference =
        XYZtoLab(makeMatrix(3, 2, {95.05, 95.05, 100, 100, 108.9, 108.9}), true, D65_WhitePoint);
    MatrixRef test =
        XYZtoLab(makeMatrix(3, 2, {100, 100, 100, 100, 100, 100}), true, D65_WhitePoint);
    EXPECT_NEAR(test->data()[1][0], 8.5332, fourDecimals);
    EXPECT_NEAR(test->data()[2][0], 5.6040, fourDecimals);
    EXPECT_NEAR(computeDeltaE2000(reference, test)->data()[0][0], 10.6219, fourDecimals);
    MatrixRef plus = computeDeltaEPlus(reference, test, makeMatrix(1, 2, {40, 20}));
    EXPECT_NEAR(plus->data()[0][0], 10.6219, fourDecimals);
    // The difference (8.5332, 5.6040) has a hue of about 33.3°. 20 lx counts as 25, where the
    // weight runs from 0.543 at 0° to 0.755 at 90°: 0.543 + 0.212 × 33.3 / 90 is about 0.621, and
    // 10.6219 times that gives 6.6008. At 40 lx the weight is 1.
    EXPECT_NEAR(plus->data()[0][1], 6.6008, fourDecimals);
}

TEST_P(DeltaEPlus, NonFiniteInputSpoilsItsOwnSampleOnly) {
    // Three samples; sample 1 takes each special value in each input in turn.
    const std::vector<double> reference = {50, 60, 40, 2, -10, 30, -3, 20, 5};
    const std::vector<double> test = {52, 58, 41, 3, -8, 28, -1, 22, 6};
    const std::vector<double> lux = {28, 33, 45};
    auto run = [](std::vector<double> ref, std::vector<double> tst, std::vector<double> lx) {
        MatrixRef r = makeMatrix(3, 3, ref);
        MatrixRef t = makeMatrix(3, 3, tst);
        return std::make_pair(valuesOf(*computeDeltaE2000(r, t)),
                              valuesOf(*computeDeltaEPlus(r, t, makeMatrix(1, 3, lx))));
    };
    const auto baseline = run(reference, test, lux);
    for (int input = 0; input < 7; ++input) {
        for (double special : {quietNaN, inf, -inf, -1.0, 0.0, 1.0}) {
            std::vector<double> ref = reference;
            std::vector<double> tst = test;
            std::vector<double> lx = lux;
            std::vector<double>& target = input < 3 ? ref : input < 6 ? tst : lx;
            // The sets are stored row after row with three samples per row, so row × 3 + 1 is
            // sample 1. Input 4, for example, goes to the test set at index 4, its a*. The lux has
            // one row, hence plain index 1.
            target[input == 6 ? 1 : (input % 3) * 3 + 1] = special;
            const auto [deltaE, plus] = run(ref, tst, lx);
            const bool finite = std::isfinite(special);
            const bool luxOnly = input == 6;
            // Lux does not enter CIEDE2000, so a special lux must leave this value finite while it
            // spoils the weighted one.
            EXPECT_EQ(std::isnan(deltaE[1]), !finite && !luxOnly) << input << " " << special;
            EXPECT_EQ(std::isfinite(deltaE[1]), finite || luxOnly) << input << " " << special;
            // An infinite lux has to give NaN, unlike a huge finite one such as 1e300, which is
            // held to the end of the table.
            EXPECT_EQ(std::isnan(plus[1]), !finite) << input << " " << special;
            EXPECT_EQ(std::isfinite(plus[1]), finite) << input << " " << special;
            for (int j : {0, 2}) {
                // Exact equality with the untouched run: the neighbours share a block with the
                // spoiled sample and must not change in the last bit.
                EXPECT_EQ(deltaE[j], baseline.first[j]);
                EXPECT_EQ(plus[j], baseline.second[j]);
            }
        }
    }
}

// The weight table in computeDeltaEPlus's header documentation is the
// kernel's: each documented weight is what a unit difference of that hue
// at that lux gets.
TEST_P(DeltaEPlus, TheDocumentedWeightTableIsTheLibrarys) {
    std::ifstream header(QUENZEL_PUBLIC_HEADER_DIR "/DeltaECalculation.h");
    ASSERT_TRUE(header) << QUENZEL_PUBLIC_HEADER_DIR;
    const double luxes[] = {25, 30, 35, 40};
    const double hues[] = {0, 90, 180, 270, 360};
    std::string line;
    int rows = 0;
    while (std::getline(header, line)) {
        // "/// | 90° (+b*) | 0.755 | 0.8 | 0.8 | 1.0 |"
        if (line.rfind("/// | ", 0) != 0 || line.find("°") == std::string::npos) {
            continue;
        }
        std::vector<std::string> cells;
        // Drops the comment sign and keeps the leading bar, so the first cell is empty, the second
        // holds the hue and the next four the weights. The closing bar adds no cell, which makes
        // six.
        std::stringstream fields(line.substr(4));
        for (std::string cell; std::getline(fields, cell, '|');) {
            cells.push_back(cell);
        }
        ASSERT_EQ(cells.size(), 6u) << line;
        // std::stod skips the leading space and stops at the degree sign, so " 90° (+b*) " reads
        // as 90.
        const double hue = std::stod(cells[1]);
        EXPECT_EQ(hue, hues[rows]) << line;
        const double radians = hue * 3.141592653589793 / 180;
        for (int c = 0; c < 4; ++c) {
            const double deltaE = 1, referenceA = 0, referenceB = 0, lux = luxes[c];
            // At 360° the rounded sine is about −2.4e-16, which puts the difference just below a
            // full turn and so checks the last row of the table and not the first.
            const double testA = std::cos(radians), testB = std::sin(radians);
            double weight = 0;
            _deltaEPlus(&deltaE, &testA, &testB, &referenceA, &referenceB, &lux, &weight, 1);
            EXPECT_NEAR(weight, std::stod(cells[2 + c]), 1e-12) << line << " at " << lux << " lx";
        }
        ++rows;
    }
    // Without this count the test would pass on a header whose table is missing or written in
    // another form, since no line would match.
    EXPECT_EQ(rows, 5);
}
