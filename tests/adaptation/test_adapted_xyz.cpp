/*
 * Checks the whole path from ambient XYZ samples to adapted display whites, and the diagnostic
 * line written when a sample cannot be clipped. A strength is first turned into a polygon, a LUT
 * and an offset, and these go with the ambient set into computeTandrilAdaptedXYZ, whose columns
 * are then compared as chromaticities and luminances. The later tests install diagnostic handlers,
 * which are state of the whole process, so each of them puts the default back before it ends.
 * Every test in the fixture repeats on each available instruction set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "InstructionSets.h"
#include "TestHelpers.h"

namespace {

struct Chromaticity {
    double x, y;
};

// A 3 × N XYZ set from chromaticities and luminances.
MatrixRef ambientOf(const std::vector<Chromaticity>& xy, const std::vector<double>& luminance) {
    // Both vectors are walked by one index, so luminance needs at least as many entries as xy. A y
    // of zero would divide by zero. For example, (0.3127, 0.329) at luminance 100 gives about X =
    // 95.05, Y = 100, Z = 108.91.
    MatrixRef m = Matrix::initWithRows(3, xy.size());
    for (size_t i = 0; i < xy.size(); ++i) {
        m->data()[0][i] = xy[i].x / xy[i].y * luminance[i];
        m->data()[1][i] = luminance[i];
        m->data()[2][i] = (1.0 - xy[i].x - xy[i].y) / xy[i].y * luminance[i];
    }
    return m;
}

// Normalises column i by X + Y + Z, which drops the luminance. A column of zeros gives NaN, so
// callers check the result pointer first and read Y separately.
Chromaticity chromaticityOf(const Matrix& xyz, uint64_t i) {
    const double sum = xyz.data()[0][i] + xyz.data()[1][i] + xyz.data()[2][i];
    return {xyz.data()[0][i] / sum, xyz.data()[1][i] / sum};
}

struct Adaptation {
    MatrixRef polygon, lut;
    OffsetPair offset;
};

// Builds the three strength-dependent inputs together, so a test cannot mix a polygon of one
// strength with a LUT of another. Without useOffset the offset is zero, which leaves clipping and
// removal as the effects under test.
Adaptation at(double strength, bool useOffset) {
    return {generateAdaptedPolygon(strength), generateAdaptedLUT(strength),
            useOffset ? generateKSFOffset(strength) : OffsetPair{0.0, 0.0}};
}

MatrixRef adapt(const MatrixRef& ambient, const Adaptation& a) {
    return computeTandrilAdaptedXYZ(ambient, a.polygon, a.lut, a.offset.offsetA, a.offset.offsetB);
}

// The display's own white, rgb2xyz · (1, 1, 1) = (0.9505, 1, 1.089).
const Chromaticity displayWhite = {0.9505 / 3.0395, 1.0 / 3.0395};

// Ambients above the locus and inside every clip polygon.
const std::vector<Chromaticity> mildAmbients = {
    {0.3127, 0.329}, {0.30, 0.33}, {0.35, 0.37}, {0.33, 0.36}, {0.29, 0.31}};
// Paired by index with mildAmbients, so the two lists must keep the same length. The values
// differ, so a luminance taken from the wrong column shows up.
const std::vector<double> mildLuminances = {100.0, 3.5, 250.0, 1.0, 42.0};

} // namespace

class AdaptedXYZ : public OnEveryInstructionSet {};
QZL_ON_EVERY_INSTRUCTION_SET(AdaptedXYZ);

TEST_P(AdaptedXYZ, D65AmbientGivesTheDisplayWhiteAtEveryStrength) {
    // This ambient is the display white times 100, so its chromaticity already equals displayWhite
    // and no strength may move it.
    const MatrixRef ambient = makeMatrix(3, 1, {95.05, 100.0, 108.9});
    for (double strength : {0.0, 0.2, 0.35, 0.5, 0.7, 0.8, 0.9, 1.0}) {
        MatrixRef out = adapt(ambient, at(strength, false));
        ASSERT_NE(out, nullptr) << strength;
        ASSERT_EQ(out->numRows(), 3u);
        ASSERT_EQ(out->numCols(), 1u);
        const Chromaticity c = chromaticityOf(*out, 0);
        EXPECT_NEAR(c.x, displayWhite.x, 1e-9) << strength;
        EXPECT_NEAR(c.y, displayWhite.y, 1e-9) << strength;
        EXPECT_NEAR(out->data()[1][0], 100.0, 1e-12) << strength;
    }
}

TEST_P(AdaptedXYZ, StrengthZeroKeepsTheDisplayWhiteWithEachOwnLuminance) {
    // The offset is switched on here on purpose: at strength zero it must not shift the white
    // either.
    MatrixRef out = adapt(ambientOf(mildAmbients, mildLuminances), at(0.0, true));
    ASSERT_NE(out, nullptr);
    for (size_t i = 0; i < mildAmbients.size(); ++i) {
        const Chromaticity c = chromaticityOf(*out, i);
        EXPECT_NEAR(c.x, displayWhite.x, 1e-9) << i;
        EXPECT_NEAR(c.y, displayWhite.y, 1e-9) << i;
        // Luminance is compared exactly, since it has to pass through unchanged and not merely
        // come back close.
        EXPECT_EQ(out->data()[1][i], mildLuminances[i]) << i;
    }
}

TEST_P(AdaptedXYZ, FullAdaptationFollowsTheClippedAmbient) {
    // With nothing removed and no offset, the Bradford white of an ambient
    // has the ambient's chromaticity; below the locus, that of its clipped point.
    const std::vector<Chromaticity> ambients = {{0.35, 0.37}, {0.30, 0.33}, {0.45, 0.38}};
    MatrixRef ambient = ambientOf(ambients, {10.0, 20.0, 30.0});
    MatrixRef expected = blackbodyClipping(XYZtoxyY(ambient));
    MatrixRef out = adapt(ambient, at(1.0, false));
    ASSERT_NE(out, nullptr);
    for (size_t i = 0; i < ambients.size(); ++i) {
        const Chromaticity c = chromaticityOf(*out, i);
        EXPECT_NEAR(c.x, expected->data()[0][i], 1e-9) << i;
        EXPECT_NEAR(c.y, expected->data()[1][i], 1e-9) << i;
    }
    // The third ambient starts at y = 0.38. A larger expected y proves that clipping moved it, so
    // the loop above has really covered a clipped sample.
    EXPECT_GT(expected->data()[1][2], 0.38) << "the last ambient lies below the locus";
}

TEST_P(AdaptedXYZ, OutputLuminanceIsTheAmbientsAndSamplesAreIndependent) {
    MatrixRef ambient = ambientOf(mildAmbients, mildLuminances);
    const std::vector<double> before = valuesOf(*ambient);
    for (double strength : {0.25, 0.5, 0.75}) {
        const Adaptation a = at(strength, true);
        MatrixRef all = adapt(ambient, a);
        ASSERT_NE(all, nullptr);
        for (size_t i = 0; i < mildAmbients.size(); ++i) {
            EXPECT_EQ(all->data()[1][i], mildLuminances[i]);
            // Adapts the same sample as a set of one. Exact equality with its column in the set of
            // five means that neither its position nor its neighbours may influence a single bit.
            MatrixRef one = adapt(ambientOf({mildAmbients[i]}, {mildLuminances[i]}), a);
            for (int r = 0; r < 3; ++r) {
                EXPECT_EQ(all->data()[r][i], one->data()[r][0]) << strength << ", " << i;
            }
        }
    }
    EXPECT_EQ(valuesOf(*ambient), before);
}

// The row-major values form the columns (95.05, 100, 108.9), (0, 0, 0) and (30, 32, 35). One bad
// sample between two good ones is enough to drop the whole result, and the input must still come
// back untouched.
TEST_P(AdaptedXYZ, AFailedPolygonClippingGivesNoResultAndOneLogLine) {
    // An all-zero sample has no chromaticity: its a*, b* are not numbers.
    MatrixRef ambient = makeMatrix(3, 3, {95.05, 0.0, 30.0, 100.0, 0.0, 32.0, 108.9, 0.0, 35.0});
    const std::vector<double> before = valuesOf(*ambient);
    testing::internal::CaptureStderr();
    MatrixRef out = adapt(ambient, at(0.5, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quenzel: Failed to clip to polygon.\n");
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(valuesOf(*ambient), before);
}

// Collects the lines handed to a diagnostic handler.
void collectLine(const char* line, void* context) {
    // The context must point to a vector of strings, as nothing checks the cast. The text is
    // copied, so the entry does not depend on how long the line's buffer lives.
    static_cast<std::vector<std::string>*>(context)->emplace_back(line);
}

TEST_P(AdaptedXYZ, AnInstalledDiagnosticHandlerReceivesTheLineInsteadOfStandardError) {
    MatrixRef ambient = makeMatrix(3, 2, {95.05, 0.0, 100.0, 0.0, 108.9, 0.0});
    std::vector<std::string> lines;
    QZL_setDiagnosticHandler(&collectLine, &lines);
    testing::internal::CaptureStderr();
    EXPECT_EQ(adapt(ambient, at(0.5, true)), nullptr);
    EXPECT_EQ(adapt(ambient, at(0.25, false)), nullptr);
    // The handler holds a pointer to the local vector, so it has to be removed before the vector
    // goes out of scope.
    QZL_setDiagnosticHandler(nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A handler gets the text without the newline that ends the line on standard error.
    EXPECT_EQ(lines, (std::vector<std::string>{"quenzel: Failed to clip to polygon.",
                                               "quenzel: Failed to clip to polygon."}));
    // The default is back: the line goes to standard error again.
    testing::internal::CaptureStderr();
    EXPECT_EQ(adapt(ambient, at(0.5, true)), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quenzel: Failed to clip to polygon.\n");
    EXPECT_EQ(lines.size(), 2U);
}

// A handler that calls back into the library on a sample that fails to
// clip again, once, then replaces itself.
struct Reentrant {
    std::vector<std::string> lines;
    // Counts the calls of reenter, and so tells the outer call from the nested one.
    int depth = 0;
};
void reenter(const char* line, void* context) {
    auto* state = static_cast<Reentrant*>(context);
    state->lines.emplace_back(line);
    // The count goes up before the nested failure is raised. The outer call sees 0 and enters the
    // block, the nested call sees 1 and skips it; otherwise the recursion would not end.
    if (state->depth++ == 0) {
        QZL_configureForTandrilStrength(0.5, false);
        EXPECT_EQ(QZL_applyTandrilStrength(makeMatrix(3, 1, {0.0, 0.0, 0.0})), nullptr);
        // The context changes along with the handler, because collectLine expects the vector and
        // not the Reentrant object.
        QZL_setDiagnosticHandler(&collectLine, &state->lines);
    }
}

TEST_P(AdaptedXYZ, AHandlerMayCallTheLibraryAndReplaceItself) {
    Reentrant state;
    QZL_setDiagnosticHandler(&reenter, &state);
    MatrixRef ambient = makeMatrix(3, 1, {0.0, 0.0, 0.0});
    EXPECT_EQ(adapt(ambient, at(0.5, true)), nullptr);
    // By now collectLine is installed, so this failure adds the third line while depth stays at 2.
    EXPECT_EQ(adapt(ambient, at(0.5, true)), nullptr);
    QZL_setDiagnosticHandler(nullptr, nullptr);
    // The first line, the nested one, then the replacement's.
    EXPECT_EQ(state.lines, std::vector<std::string>(3, "quenzel: Failed to clip to polygon."));
    EXPECT_EQ(state.depth, 2);
}

TEST_P(AdaptedXYZ, DiagnosticHandlersReplacedWhileThreadsWriteLinesLoseNoLine) {
    MatrixRef ambient = makeMatrix(3, 1, {0.0, 0.0, 0.0});
    const Adaptation a = at(0.5, true);
    std::vector<std::string> first, second;
    QZL_setDiagnosticHandler(&collectLine, &first);
    constexpr int perThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The lambda captures by reference, so the ambient, the adaptation and both vectors have
        // to outlive the threads. The joins below ensure that.
        threads.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                EXPECT_EQ(adapt(ambient, a), nullptr);
            }
        });
    }
    // Swaps the handler while the threads may still be failing. How the 4 · 200 = 800 lines split
    // between the vectors depends on timing, so the test fixes just their sum.
    QZL_setDiagnosticHandler(&collectLine, &second);
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Comes after the joins, as an earlier reset would send remaining lines to standard error and
    // break the count.
    QZL_setDiagnosticHandler(nullptr, nullptr);
    // Each line went wholly to one handler: the vectors are filled under the
    // library's lock only.
    EXPECT_EQ(first.size() + second.size(), 4U * perThread);
    for (const auto* lines : {&first, &second}) {
        for (const std::string& line : *lines) {
            EXPECT_EQ(line, "quenzel: Failed to clip to polygon.");
        }
    }
}

TEST_P(AdaptedXYZ, WrongLUTIsRefusedAndNullInputGivesNoResult) {
    const Adaptation a = at(0.5, false);
    MatrixRef ambient = ambientOf(mildAmbients, mildLuminances);
    EXPECT_QZL_THROW(
        computeTandrilAdaptedXYZ(ambient, a.polygon, Matrix::initWithRows(55, 28), 0.0, 0.0),
        "MatrixDimensionException", "adaptLUT.numCols == 29");
    // Unlike a misshapen LUT, which throws, a missing ambient or one with fewer than three rows
    // yields a null result.
    EXPECT_EQ(computeTandrilAdaptedXYZ(nullptr, a.polygon, a.lut, 0.0, 0.0), nullptr);
    EXPECT_EQ(computeTandrilAdaptedXYZ(Matrix::initWithRows(2, 4), a.polygon, a.lut, 0.0, 0.0),
              nullptr);
}
