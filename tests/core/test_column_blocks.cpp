// The library's column blocks on threads: the same bits as one call, on any
// number of threads and from one call to the next (the worker threads are
// kept between calls), and failing samples isolated as on one thread.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TestHelpers.h"
#include "quenzel/ColumnBlocks.h"
#include "reference/Samples.h"

namespace {

// 3 × n values, distinct per column.
MatrixRef ramp(uint64_t n) {
    MatrixRef m = Matrix::initWithRows(3, n);
    for (uint64_t j = 0; j < n; ++j) {
        for (uint64_t i = 0; i < 3; ++i) {
            // Column j holds 1, 2 and 3, each plus 0.001 j, so a result column that lands in the
            // wrong place has the wrong value.
            m->data()[i][j] = 1.0 + static_cast<double>(j) * 0.001 + static_cast<double>(i);
        }
    }
    return m;
}

// Each column's sum of squares, into one row; a column whose first value is
// negative has no result, and neither has a block holding one.
MatrixRef sumsOrNothing(const std::vector<MatrixRef>& in) {
    const Matrix& m = *in[0];
    MatrixRef out = Matrix::initWithRows(1, m.numCols());
    for (uint64_t j = 0; j < m.numCols(); ++j) {
        if (m.data()[0][j] < 0.0) {
            // Null tells the block code that this block failed; the columns filled so far are
            // dropped with the matrix.
            return nullptr;
        }
        out->data()[0][j] = m.data()[0][j] * m.data()[0][j] + m.data()[1][j] * m.data()[2][j];
    }
    return out;
}

} // namespace

TEST(ColumnBlocks, AnyThreadCountAndCallAfterCallGiveOneCallsBits) {
    const uint64_t n = 50000; // thirteen blocks, the last one short
    const MatrixRef input = ramp(n);
    const MatrixRef whole = sumsOrNothing({input});
    // 8 comes twice and 3 follows it, so calls also meet worker threads left over from an equal
    // and from a larger request.
    for (unsigned threads : {1u, 2u, 8u, 8u, 3u}) {
        const MatrixRef split =
            quenzel::computeInColumnBlocks({input}, 1, {threads, {}}, sumsOrNothing);
        ASSERT_NE(split, nullptr) << threads;
        EXPECT_EQ(valuesOf(*split), valuesOf(*whole)) << threads << " threads";
    }
}

// The blocks a call hands out cover the set once, none wider than
// kColumnBlockSize, and the progress reports every sample once; on several
// threads the last blocks are shorter, so that the threads end together.
TEST(ColumnBlocks, BlocksCoverTheSetOnceAndShortenAtItsEnd) {
    // Forty full blocks and five columns, which one thread must hand out as 41 blocks.
    const uint64_t n = 40 * quenzel::kColumnBlockSize + 5;
    const MatrixRef input = ramp(n);
    for (unsigned threads : {1u, 4u, 15u}) {
        std::mutex mutex;
        std::vector<int> seen(n, 0);
        std::vector<uint64_t> widths;
        // Atomic because the progress callback may run on several threads at once.
        std::atomic<uint64_t> reported{0};
        const quenzel::ColumnBlockCompute compute = [&](const std::vector<MatrixRef>& in) {
            const Matrix& m = *in[0];
            // Several threads call this function at the same time, and both the widths and the
            // column counts are shared among them.
            std::lock_guard lock(mutex);
            widths.push_back(m.numCols());
            for (uint64_t j = 0; j < m.numCols(); ++j) {
                // Column j of the ramp holds 1 + 0.001 j in its first row.
                const auto column =
                    static_cast<uint64_t>(std::llround((m.data()[0][j] - 1.0) * 1000.0));
                // Rounding to the nearest integer recovers the column exactly: a first value of
                // 1.012 gives column 12 even if the subtraction is off in its last bits.
                ++seen[column];
            }
            return sumsOrNothing(in);
        };
        const MatrixRef split = quenzel::computeInColumnBlocks(
            {input}, 1, {threads, [&](uint64_t samples) { reported += samples; }}, compute);
        ASSERT_NE(split, nullptr) << threads;
        // Counts the columns seen exactly once. A missed column (0) and a repeated one (2) both
        // lower the count below n.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(n)) << threads;
        EXPECT_EQ(reported.load(), n) << threads;
        EXPECT_LE(*std::max_element(widths.begin(), widths.end()), quenzel::kColumnBlockSize);
        const uint64_t shortest = *std::min_element(widths.begin(), widths.end());
        // One thread has nobody to wait for, so it takes full blocks and then the remainder of
        // five.
        if (threads == 1) {
            EXPECT_EQ(widths.size(), 41u);
            EXPECT_EQ(shortest, 5u);
        } else {
            // Shortened blocks mean more of them for the same columns. The remainder of five alone
            // would meet the width check below, so the count is what proves the shortening.
            EXPECT_GT(widths.size(), 41u) << threads;
            EXPECT_LT(shortest, quenzel::kColumnBlockSize / 2) << threads;
        }
    }
}

TEST(ColumnBlocks, FailingSamplesAreIsolatedOnEveryThreadCount) {
    const uint64_t n = 30000;
    MatrixRef input = ramp(n);
    // The first and last column of the set and one inside it, so isolation is tried at both ends
    // of the range.
    for (uint64_t j : {0u, 12345u, 29999u}) {
        input->data()[0][j] = -1.0;
    }
    for (unsigned threads : {1u, 4u, 8u}) {
        std::vector<uint64_t> failed;
        // Passing the vector asks for isolation: a failing sample becomes a NaN column and its
        // index is listed, while the rest of its block keeps its results.
        const MatrixRef out =
            quenzel::computeInColumnBlocks({input}, 1, {threads, {}}, sumsOrNothing, &failed);
        ASSERT_NE(out, nullptr);
        // The indices must come in ascending order whichever thread finished first.
        EXPECT_EQ(failed, (std::vector<uint64_t>{0, 12345, 29999})) << threads;
        for (uint64_t j = 0; j < n; ++j) {
            const bool bad = j == 0 || j == 12345 || j == 29999;
            ASSERT_EQ(std::isnan(out->data()[0][j]), bad) << j;
        }
        // Without isolation a failing block fails the whole call.
        EXPECT_EQ(quenzel::computeInColumnBlocks({input}, 1, {threads, {}}, sumsOrNothing),
                  nullptr);
    }
}

TEST(ColumnBlocks, CallersOnSeveralThreadsEachGetTheirOwnResult) {
    const MatrixRef input = ramp(20000);
    const MatrixRef whole = sumsOrNothing({input});
    std::atomic<int> mismatches{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c) {
        // Each caller asks for four threads itself, so several calls compete for the workers at
        // once. Mismatches are counted in an atomic and checked after the join, on the test's own
        // thread.
        callers.emplace_back([&] {
            for (int k = 0; k < 5; ++k) {
                const MatrixRef split =
                    quenzel::computeInColumnBlocks({input}, 1, {4, {}}, sumsOrNothing);
                if (!split || valuesOf(*split) != valuesOf(*whole)) {
                    ++mismatches;
                }
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(mismatches, 0);
}

namespace {

using quenzel::reference::randomMatrix;

// Three whole blocks and a short one.
constexpr uint64_t kEntrySamples = 3 * quenzel::kColumnBlockSize + 77;

// False when either matrix is null, so a failed call cannot pass as equal. The shapes are compared
// before the buffers, which keeps memcmp within both of them.
bool sameBits(const MatrixRef& a, const MatrixRef& b) {
    return a && b && a->numRows() == b->numRows() && a->numCols() == b->numCols() &&
           std::memcmp(a->dataBuffer(), b->dataBuffer(),
                       a->numRows() * a->numCols() * sizeof(double)) == 0;
}

// 0 must give the same bits as the other counts, and 16 asks for far more threads than the set has
// full blocks.
const std::vector<unsigned> kThreadCounts = {0, 1, 2, 3, 4, 7, 16};

// Reference and test XYZ and lux of kEntrySamples samples.
struct DeltaESets {
    MatrixRef reference = randomMatrix(3, kEntrySamples, 2.0, 110.0, 1);
    MatrixRef test = randomMatrix(3, kEntrySamples, 2.0, 110.0, 2);
    MatrixRef lux = randomMatrix(1, kEntrySamples, 0.0, 60.0, 3);
};

} // namespace

TEST(ColumnBlocks, EntryPointsOnThreadsGiveOneCallsBits) {
    const auto [reference, test, lux] = DeltaESets();
    const MatrixRef deltaE = QZL_deltaEPlus(reference, test, lux);

    // 380 to 780 in steps of 5 is 81 wavelengths, which is the number of columns each spectral
    // matrix needs.
    const SpectraRef cmfs = Spectra::initWithMatrix(randomMatrix(3, 81, 0.0, 1.8, 4), 380, 780, 5);
    const SpectraRef training =
        Spectra::initWithMatrix(randomMatrix(40, 81, 0.0, 2.0, 5), 380, 780, 5);
    const SpectraRef sensor =
        Spectra::initWithMatrix(randomMatrix(4, 81, 0.0, 1.0, 6), 380, 780, 5);
    const MatrixRef counts = randomMatrix(4, kEntrySamples, 10.0, 900.0, 7);
    const MatrixRef estimate = QZL_respToXYZ(cmfs, training, sensor, counts);

    const MatrixRef ambient = quenzel::reference::ambientSamples(kEntrySamples);
    // The configuration outlives this call and applies to the threaded calls below as well;
    // changing it in between would change the adapted values.
    QZL_configureForTandrilStrength(0.4, true);
    const MatrixRef adapted = QZL_applyTandrilStrength(ambient);
    ASSERT_TRUE(deltaE && estimate && adapted);

    // The unsplit results above are computed once and serve as the yardstick for each thread
    // count.
    for (const unsigned threads : kThreadCounts) {
        EXPECT_TRUE(sameBits(QZL_deltaEPlusOnThreads(reference, test, lux, threads), deltaE))
            << threads;
        EXPECT_TRUE(
            sameBits(QZL_respToXYZOnThreads(cmfs, training, sensor, counts, threads), estimate))
            << threads;
        EXPECT_TRUE(sameBits(QZL_applyTandrilStrengthOnThreads(ambient, threads), adapted))
            << threads;
    }
}

TEST(ColumnBlocks, ConversionsInBlocksGiveOneCallsBits) {
    const MatrixRef xyz = randomMatrix(3, kEntrySamples, 0.0, 150.0, 8);
    const MatrixRef lab = XYZtoLab(xyz, false, D65_WhitePoint);
    const std::vector<std::function<MatrixRef(const MatrixRef&)>> conversions = {
        [](const MatrixRef& m) { return XYZtoLab(m, true, D65_WhitePoint); },
        [](const MatrixRef& m) { return LabtoXYZ(m, D65_WhitePoint); },
        [](const MatrixRef& m) { return XYZtoxyY(m); },
        [](const MatrixRef& m) { return xyYtoXYZ(XYZtoxyY(m)); },
        [](const MatrixRef& m) { return QZLUtil_XYZToCCTDuv(m); },
    };
    for (size_t c = 0; c < conversions.size(); ++c) {
        // Index 1 is LabtoXYZ, the one conversion here that starts from Lab. Reordering the list
        // means changing this index too.
        const MatrixRef& input = c == 1 ? lab : xyz;
        const MatrixRef whole = conversions[c](input);
        ASSERT_TRUE(whole);
        for (const unsigned threads : kThreadCounts) {
            // The block code needs the height of the result in advance; taking it from the unsplit
            // result suits conversions with different numbers of output rows.
            const MatrixRef split = quenzel::computeInColumnBlocks(
                {input}, whole->numRows(), {threads, {}},
                [&](const std::vector<MatrixRef>& in) { return conversions[c](in[0]); });
            EXPECT_TRUE(sameBits(split, whole)) << "conversion " << c << ", " << threads;
        }
    }
}

TEST(ColumnBlocks, EntryPointsOnThreadsReportBadShapesAsOneCallDoes) {
    const MatrixRef xyz = randomMatrix(3, kEntrySamples, 1.0, 100.0, 9);
    const MatrixRef shortLux = randomMatrix(1, kEntrySamples - 1, 1.0, 100.0, 10);
    const MatrixRef twoRows = randomMatrix(2, kEntrySamples, 1.0, 100.0, 11);
    // The message spells out the sample counts: 3 × 4096 + 77 = 12365, and one less for the lux. A
    // new block size or remainder would change this text.
    EXPECT_QZL_THROW(QZL_deltaEPlusOnThreads(xyz, xyz, shortLux, 8), "MatrixDimensionException",
                     "Expect reference XYZ, test XYZ, and ambient Lux to have the same number of "
                     "samples, instead saw 12365, 12365, and 12364 samples, respectively");
    // The three-row set passed as lux has the right number of samples, so the two-row test set is
    // what gets reported.
    EXPECT_QZL_THROW(QZL_deltaEPlusOnThreads(xyz, twoRows, xyz, 8), "MatrixDimensionException",
                     "Expect test XYZ to be three-dimensional; instead saw 2 dimensions.");
    EXPECT_QZL_THROW(QZL_applyTandrilStrengthOnThreads(twoRows, 8), "MatrixDimensionException",
                     "Expect XYZ to be three-dimensional; instead saw 2 dimensions.");
    // The computation reads its first set alone and would not notice the short second one, so the
    // exception has to come from the block code.
    EXPECT_THROW(quenzel::computeInColumnBlocks({xyz, shortLux}, 1, {8, {}}, sumsOrNothing),
                 std::invalid_argument);
}

// A configuration that arrives while an application runs on threads never
// mixes into it: every block of one call sees one configuration.
TEST(ColumnBlocks, AnApplicationOnThreadsSeesOneConfiguration) {
    const MatrixRef ambient = quenzel::reference::ambientSamples(kEntrySamples);
    QZL_configureForTandrilStrength(0.2, false);
    const MatrixRef weak = QZL_applyTandrilStrength(ambient);
    QZL_configureForTandrilStrength(0.7, false);
    const MatrixRef strong = QZL_applyTandrilStrength(ambient);
    // The two strengths must give different results, or a mixture of them could not be recognised
    // below.
    ASSERT_TRUE(weak && strong && !sameBits(weak, strong));
    std::atomic<bool> done{false};
    std::thread configurer([&] {
        // Switches between the two strengths until told to stop, so a change can arrive at any
        // point of an application.
        for (int k = 0; !done; ++k) {
            QZL_configureForTandrilStrength(k % 2 == 0 ? 0.2 : 0.7, false);
        }
    });
    int mixed = 0;
    for (int k = 0; k < 20; ++k) {
        const MatrixRef result = QZL_applyTandrilStrengthOnThreads(ambient, 4);
        // A result counts as mixed when it matches neither strength as a whole; which of the two
        // it saw is left to timing.
        mixed += sameBits(result, weak) || sameBits(result, strong) ? 0 : 1;
    }
    // The thread reads this flag by reference, so it is stopped and joined before the function's
    // variables go away.
    done = true;
    configurer.join();
    EXPECT_EQ(mixed, 0);
}

// The thread count follows the affinity mask (taskset, a container's cpuset),
// not the machine's processor count.
TEST(ColumnBlocks, AllowedThreadCountFollowsTheAffinityMask) {
    cpu_set_t all;
    // Process id 0 means the calling thread, whose mask the library is expected to follow.
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(QZL_allowedThreadCount(), static_cast<unsigned>(CPU_COUNT(&all)));
    unsigned pinned = 0;
    // The mask belongs to the thread, so narrowing it on a thread of its own leaves the test
    // runner and the later tests with theirs.
    std::thread([&] {
        // This thread alone, on the first processor it may use.
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        // If the mask cannot be set, the count stays 0 and the final check fails.
        if (sched_setaffinity(0, sizeof one, &one) == 0) {
            pinned = QZL_allowedThreadCount();
        }
    }).join();
    EXPECT_EQ(pinned, 1u);
}

namespace {

// Records which thread each diagnostic line arrived on. The handler takes the mutex because, if
// the library got this wrong, lines could come from several threads at once.
struct LineThreads {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
};

void keepLineThread(const char*, void* context) {
    // The context is the pointer given to QZL_setDiagnosticHandler, passed back as void*; it must
    // point to a LineThreads.
    auto* lines = static_cast<LineThreads*>(context);
    const std::lock_guard lock(lines->mutex);
    lines->threads.push_back(std::this_thread::get_id());
}

} // namespace

// A block that fails on a pool thread writes its diagnostic line for the
// calling thread: a handler that keeps lines per thread (Python's warnings)
// gets every line of the call on the thread of the call.
TEST(ColumnBlocks, DiagnosticLinesOfPoolThreadsArriveOnTheCallingThread) {
    MatrixRef ambient = quenzel::reference::ambientSamples(kEntrySamples);
    const std::vector<uint64_t> dark = {10, 5000, 9000, 12300}; // in all four blocks
    // With blocks of 4096 columns these samples fall into blocks 0, 1, 2 and 3, so each block
    // fails once. An all-zero XYZ makes the adaptation refuse a sample.
    for (const uint64_t s : dark) {
        for (uint64_t i = 0; i < 3; ++i) {
            ambient->data()[i][s] = 0.0;
        }
    }
    QZL_configureForTandrilStrength(0.5, false);
    LineThreads lines;
    // The library keeps the address of a local here, so the handler has to be removed before this
    // function returns.
    QZL_setDiagnosticHandler(&keepLineThread, &lines);
    std::vector<uint64_t> failed;
    // Each failing block is tried as a whole first and then sample by sample, which is why the
    // adaptation reports twice for each dark sample: eight lines for four of them.
    const MatrixRef isolated = quenzel::computeInColumnBlocks(
        {ambient}, 3, {4, {}},
        [](const std::vector<MatrixRef>& in) { return QZL_applyTandrilStrength(in[0]); }, &failed);
    // Comes before the assertions, since a failing ASSERT returns at once and would leave the
    // handler pointing at a dead object.
    QZL_setDiagnosticHandler(nullptr, nullptr);
    ASSERT_TRUE(isolated);
    EXPECT_EQ(failed, dark);
    // One line for each failing block and one for each failing sample.
    ASSERT_EQ(lines.threads.size(), 2 * dark.size());
    for (const std::thread::id& thread : lines.threads) {
        EXPECT_EQ(thread, std::this_thread::get_id());
    }
}

namespace {

// The 3 × n `matrix` stored with a sample per row (n × 3, as numpy's (N, 3)
// layout), and its view as a 3 × n set.
struct SamplesAsRows {
    explicit SamplesAsRows(const Matrix& matrix) : values(matrix.numRows() * matrix.numCols()) {
        for (uint64_t i = 0; i < matrix.numRows(); ++i) {
            for (uint64_t j = 0; j < matrix.numCols(); ++j) {
                // For three rows, row 2 of sample 5 goes to 5 × 3 + 2 = 17.
                values[j * matrix.numRows() + i] = matrix.data()[i][j];
            }
        }
        // The fields are data, rows, columns, step to the next row and step to the next column.
        // Here the next row is 1 double away and the next sample a whole row count.
        view = {values.data(), matrix.numRows(), matrix.numCols(), 1,
                static_cast<int64_t>(matrix.numRows())};
    }
    std::vector<double> values;
    // Points into the vector above. A copy of this struct would have a view that still addresses
    // the original's storage.
    quenzel::ColumnSetView view;
};

} // namespace

// Sets in the caller's storage, in any layout, give the bits of one call, and
// the blocks write the caller's result in its own layout.
TEST(ColumnBlocks, SetsInTheCallersStorageGiveOneCallsBits) {
    const auto [reference, test, lux] = DeltaESets();
    const MatrixRef whole = QZL_deltaEPlus(reference, test, lux);
    ASSERT_TRUE(whole);
    const SamplesAsRows referenceRows(*reference);
    // The test set with its samples last to first (negative stride).
    const quenzel::ColumnSetView testReversed = {test->dataBuffer() + kEntrySamples - 1, 3,
                                                 kEntrySamples, static_cast<int64_t>(kEntrySamples),
                                                 -1};
    // The same reversed samples written out in ordinary order, to get the expected result without
    // relying on negative strides.
    std::vector<double> reversedTest(3 * kEntrySamples);
    for (uint64_t i = 0; i < 3; ++i) {
        for (uint64_t j = 0; j < kEntrySamples; ++j) {
            reversedTest[i * kEntrySamples + j] = test->data()[i][kEntrySamples - 1 - j];
        }
    }
    const MatrixRef reversedWhole = QZL_deltaEPlus(
        reference, Matrix::matrixWithPointer(reversedTest.data(), 3, kEntrySamples), lux);
    ASSERT_TRUE(reversedWhole);
    const auto compute = [](const std::vector<MatrixRef>& in) {
        return QZL_deltaEPlus(in[0], in[1], in[2]);
    };
    for (const unsigned threads : kThreadCounts) {
        // Results every other double, the gaps left as they were.
        std::vector<double> out(2 * kEntrySamples, -7.0);
        // The target's column step of 2 leaves a gap after each result. Its row step may be 0
        // because it has a single row. The three inputs mix a sample-per-row layout with ordinary
        // ones.
        ASSERT_TRUE(quenzel::computeInColumnBlocks(
            {referenceRows.view, quenzel::columnSetView(*test), quenzel::columnSetView(*lux)},
            {out.data(), 1, kEntrySamples, 0, 2}, {threads, {}}, compute));
        for (uint64_t j = 0; j < kEntrySamples; ++j) {
            ASSERT_EQ(std::memcmp(&out[2 * j], &whole->data()[0][j], sizeof(double)), 0) << j;
            // The marker must survive: a block that wrote its results side by side, ignoring the
            // step, would overwrite it.
            ASSERT_EQ(out[2 * j + 1], -7.0) << j;
        }
        std::vector<double> reversedOut(kEntrySamples);
        // Only the test set runs backwards, so each block has to pair reference column j with test
        // sample n − 1 − j.
        ASSERT_TRUE(quenzel::computeInColumnBlocks(
            {quenzel::columnSetView(*reference), testReversed, quenzel::columnSetView(*lux)},
            {reversedOut.data(), 1, kEntrySamples, static_cast<int64_t>(kEntrySamples), 1},
            {threads, {}}, compute));
        EXPECT_EQ(std::memcmp(reversedOut.data(), reversedWhole->dataBuffer(),
                              kEntrySamples * sizeof(double)),
                  0)
            << threads;
    }
}

TEST(ColumnBlocks, TheAdaptationInTheCallersStorageIsolatesFailingSamples) {
    MatrixRef ambient = quenzel::reference::ambientSamples(kEntrySamples);
    for (uint64_t i = 0; i < 3; ++i) {
        // An all-zero XYZ in the second block is the sample that has to fail by itself.
        ambient->data()[i][5000] = 0.0;
    }
    QZL_configureForTandrilStrength(0.5, true);
    std::vector<uint64_t> expectedFailed;
    // The run on one thread sets the standard, both for the values and for the list of failed
    // samples.
    const MatrixRef expected = QZL_applyTandrilStrengthOnThreads(ambient, 1, &expectedFailed);
    ASSERT_TRUE(expected);
    ASSERT_EQ(expectedFailed, std::vector<uint64_t>{5000});
    const SamplesAsRows rows(*ambient);
    for (const unsigned threads : kThreadCounts) {
        // The result with a sample per row, as numpy's (N, 3) layout.
        std::vector<double> out(3 * kEntrySamples);
        std::vector<uint64_t> failed;
        // Row step 1 and column step 3 put the three results of a sample side by side, in the
        // layout of the input.
        ASSERT_TRUE(QZL_applyTandrilStrengthOnThreads(
            rows.view, {out.data(), 3, kEntrySamples, 1, 3}, threads, &failed));
        EXPECT_EQ(failed, expectedFailed) << threads;
        for (uint64_t j = 0; j < kEntrySamples; ++j) {
            for (uint64_t i = 0; i < 3; ++i) {
                // Bytes are compared because sample 5000 holds NaN, which would never equal itself
                // under ==.
                ASSERT_EQ(std::memcmp(&out[3 * j + i], &expected->data()[i][j], sizeof(double)), 0)
                    << i << ", " << j;
            }
        }
    }
}

TEST(ColumnBlocks, SetsInTheCallersStorageAreCheckedBeforeAnyBlock) {
    const MatrixRef xyz = randomMatrix(3, kEntrySamples, 1.0, 100.0, 9);
    std::vector<double> out(kEntrySamples);
    const quenzel::ColumnSetTarget target = {out.data(), 1, kEntrySamples,
                                             static_cast<int64_t>(kEntrySamples), 1};
    const quenzel::ColumnSetTarget shortTarget = {out.data(), 1, kEntrySamples - 1,
                                                  static_cast<int64_t>(kEntrySamples), 1};
    const quenzel::ColumnSetView view = quenzel::columnSetView(*xyz);
    // With no input set there is no number of samples to divide into blocks.
    EXPECT_THROW(quenzel::computeInColumnBlocks({}, target, {4, {}}, sumsOrNothing),
                 std::invalid_argument);
    // The target has one column fewer than the input, so the last result would have no place.
    EXPECT_THROW(quenzel::computeInColumnBlocks({view}, shortTarget, {4, {}}, sumsOrNothing),
                 std::invalid_argument);
    // The shape is valid and the pointer is null, so this case shows that the data pointer is
    // checked too.
    EXPECT_THROW(quenzel::computeInColumnBlocks({{nullptr, 3, kEntrySamples, 1, 3}}, target,
                                                {4, {}}, sumsOrNothing),
                 std::invalid_argument);
    // A block whose result does not fit its place in the target is refused
    // before anything is written out of place.
    const uint64_t third = kEntrySamples / 3;
    const quenzel::ColumnSetTarget threeRows = {out.data(), 3, third, static_cast<int64_t>(third),
                                                1};
    // A third of 12365 is 4121 whole columns, so three rows take 12363 doubles and fit the buffer.
    // Input and target agree in columns, and the mismatch shows up once a block returns one row
    // where three are expected.
    const MatrixRef thirdSet = randomMatrix(3, third, 1.0, 2.0, 12);
    // std::invalid_argument derives from std::logic_error, so this expectation would accept either
    // of them.
    EXPECT_THROW(quenzel::computeInColumnBlocks({quenzel::columnSetView(*thirdSet)}, threeRows,
                                                {4, {}}, sumsOrNothing),
                 std::logic_error);
    QZL_configureForTandrilStrength(0.5, false);
    std::vector<uint64_t> failed;
    // The view has two rows, and the target is also wrong for an adaptation. The shape of the
    // input is reported first, with the same message as for a matrix.
    EXPECT_QZL_THROW(QZL_applyTandrilStrengthOnThreads({xyz->dataBuffer(), 2, kEntrySamples,
                                                        static_cast<int64_t>(kEntrySamples), 1},
                                                       target, 4, &failed),
                     "MatrixDimensionException",
                     "Expect XYZ to be three-dimensional; instead saw 2 dimensions.");
    // The input is right this time, but the target has one row while the adaptation gives three
    // per sample.
    EXPECT_THROW(QZL_applyTandrilStrengthOnThreads(view, target, 4, &failed),
                 std::invalid_argument);
}
