// Many threads call the stateless functions at once on the same read-only
// inputs: every call must give exactly what it gives on one thread, and the
// shared inputs must come out unchanged. Under ThreadSanitizer this also
// shows that no call writes anything that another reads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TestHelpers.h"

namespace {

using Values = std::vector<double>;

std::string fixture(const std::string& name) {
    return std::string(QUENZEL_FIXTURES_DIR) + "/spectra/" + name;
}

// A deterministic rows × cols matrix of smooth, varied values in (low, high).
MatrixRef patterned(uint64_t rows, uint64_t cols, double low, double high, double seed) {
    MatrixRef m = Matrix::initWithRows(rows, cols);
    for (uint64_t r = 0; r < rows; ++r) {
        for (uint64_t c = 0; c < cols; ++c) {
            // The row step is much larger than the column step, so neighbouring rows differ
            // clearly while each row changes gently from column to column. The seed shifts the
            // whole pattern, which keeps sets of the same shape, such as the two XYZ sets, from
            // being equal.
            const double phase =
                seed + 0.37 * static_cast<double>(r) + 0.011 * static_cast<double>(c);
            // The sine lies in [-1, 1], so the bracket lies in [0, 1] and the value between low
            // and high. With 5 and 120, a sine of 0 gives 62.5.
            m->data()[r][c] =
                low + (high - low) * (0.5 + 0.5 * std::sin(phase * 7.3 + std::cos(phase)));
        }
    }
    return m;
}

// A null result becomes an empty list. The single-thread pass refuses empty lists, so a null that
// turns up later in a thread differs in size and counts as a mismatch.
Values valuesOrEmpty(const MatrixRef& m) {
    return m ? valuesOf(*m) : Values{};
}

// Compares the bytes rather than using ==, so a NaN matches the same NaN and 0.0 differs from
// -0.0. The size test comes first to keep memcmp within both lists. Two empty lists count as
// equal.
bool sameBits(const Values& a, const Values& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The shared inputs. Nothing below writes them.
struct SharedInputs {
    static constexpr uint64_t samples = 300; // more than one block of 256
    MatrixRef referenceXYZ = patterned(3, samples, 5.0, 120.0, 0.1);
    MatrixRef testXYZ = patterned(3, samples, 5.0, 120.0, 0.9);
    MatrixRef lux = patterned(1, samples, 10.0, 50.0, 2.0);
    // Members are initialised in the order they are declared, so a set computed from others has to
    // stand below them: the Lab and xyY sets after the XYZ sets, and trainingCounts after
    // responsivity and training.
    MatrixRef referenceLab = QZLUtil_XYZToLab(referenceXYZ);
    MatrixRef testLab = QZLUtil_XYZToLab(testXYZ);
    MatrixRef xyY = XYZtoxyY(testXYZ);
    // The 81 columns fit the grid: (780 - 380) / 5 + 1 = 81. The three spectra sets need the same
    // number of wavelengths to be used together.
    SpectraRef cmfs = Spectra::initWithMatrix(patterned(3, 81, 0.0, 1.8, 3.0), 380, 780, 5);
    SpectraRef training = Spectra::initWithMatrix(patterned(40, 81, 0.0, 2.0, 4.0), 380, 780, 5);
    SpectraRef responsivity = Spectra::initWithMatrix(patterned(4, 81, 0.0, 1.0, 5.0), 380, 780, 5);
    // One row for each of the four responsivity channels; QZL_respToXYZ refuses counts with a
    // different number of rows.
    MatrixRef counts = patterned(4, 64, 10.0, 900.0, 6.0);
    MatrixRef trainingCounts = generateTrainingCounts(responsivity, training);
    MatrixRef polygon = generateAdaptedPolygon(0.3);
    MatrixRef lut = generateAdaptedLUT(0.5);
    MatrixRef square = patterned(5, 5, -2.0, 2.0, 7.0);
    // Reaches below 0 and above 80, the index range of the 81 output values used later, and
    // repeats 7.0. The call passes one length for this list and spectrum, so keep the two equally
    // long.
    std::vector<double> positions = {-3.5, 0.25, 7.0, 7.0, 30.5, 79.75, 95.0};
    std::vector<double> spectrum = {1.0, 2.0, -1.0, 4.0, 0.5, 3.0, 2.5};

    // Copies the values out, so a snapshot taken before the threads run is unaffected by later
    // writes. The position in this list is the number in the final failure message: 0 is
    // referenceXYZ, 14 is positions. An input left out here could change unnoticed.
    std::vector<Values> snapshot() const {
        std::vector<Values> all;
        for (const MatrixRef& m :
             {referenceXYZ, testXYZ, lux, referenceLab, testLab, xyY, cmfs->spectralData(),
              training->spectralData(), responsivity->spectralData(), counts, trainingCounts,
              polygon, lut, square}) {
            all.push_back(valuesOf(*m));
        }
        all.push_back(positions);
        all.push_back(spectrum);
        return all;
    }
};

// One call under test, with its result flattened to doubles so that matrices, flags and strings
// are all compared the same way. Several threads call run at the same time, so it may only read
// the shared inputs and must give the same bits each time.
struct Computation {
    const char* name;
    std::function<Values()> run;
};

std::vector<Computation> computations(const SharedInputs& in) {
    // Functions that work in place get a private copy of the shared set.
    auto copyOf = [](const MatrixRef& m) { return m->copy(); };
    return {
        {"QZL_deltaEPlus",
         [&] { return valuesOrEmpty(QZL_deltaEPlus(in.referenceXYZ, in.testXYZ, in.lux)); }},
        {"QZLUtil_XYZToLab", [&] { return valuesOrEmpty(QZLUtil_XYZToLab(in.testXYZ)); }},
        {"XYZtoLab", [&] { return valuesOrEmpty(XYZtoLab(in.testXYZ, false, D65_WhitePoint)); }},
        {"LabtoXYZ", [&] { return valuesOrEmpty(LabtoXYZ(in.testLab, D65_WhitePoint)); }},
        {"XYZtoxyY", [&] { return valuesOrEmpty(XYZtoxyY(in.referenceXYZ)); }},
        {"xyYtoXYZ", [&] { return valuesOrEmpty(xyYtoXYZ(in.xyY)); }},
        {"computeDeltaE2000",
         [&] { return valuesOrEmpty(computeDeltaE2000(in.referenceLab, in.testLab)); }},
        {"computeDeltaEPlus",
         [&] { return valuesOrEmpty(computeDeltaEPlus(in.referenceLab, in.testLab, in.lux)); }},
        {"QZL_respToXYZ",
         [&] {
             return valuesOrEmpty(QZL_respToXYZ(in.cmfs, in.training, in.responsivity, in.counts));
         }},
        {"computeWeights",
         [&] { return valuesOrEmpty(computeWeights(in.counts, in.trainingCounts)); }},
        {"generateTrainingXYZs",
         [&] { return valuesOrEmpty(generateTrainingXYZs(in.cmfs, in.training)); }},
        {"Spectra::dot", [&] { return valuesOrEmpty(in.responsivity->dot(*in.training)); }},
        {"blackbodyClipping", [&] { return valuesOrEmpty(blackbodyClipping(in.xyY)); }},
        {"computeTandrilAdaptedXYZ",
         [&] {
             // The polygon is for strength 0.3 and the LUT for 0.5. They need not belong together,
             // because the result is compared only with the same call on one thread.
             return valuesOrEmpty(
                 computeTandrilAdaptedXYZ(in.testXYZ, in.polygon, in.lut, -1.575, 0.735));
         }},
        {"polygonClipping",
         [&] {
             MatrixRef lab = copyOf(in.testLab);
             const bool clipped = polygonClipping(in.polygon, lab);
             Values v = valuesOf(*lab);
             // The returned flag goes in as one more value, so a different return value counts as
             // a mismatch just as a different coordinate does.
             v.push_back(clipped ? 1.0 : 0.0);
             return v;
         }},
        {"applyAdaptingLUT",
         [&] {
             MatrixRef lab = copyOf(in.testLab);
             applyAdaptingLUT(in.lut, lab, 0.5, -0.25);
             return valuesOf(*lab);
         }},
        {"computeDisplayWhite",
         [&] {
             MatrixRef xyz = copyOf(in.referenceXYZ);
             computeDisplayWhite(xyz);
             return valuesOf(*xyz);
         }},
        {"generateAdaptedLUT", [] { return valuesOrEmpty(generateAdaptedLUT(0.6)); }},
        {"generateAdaptedPolygon", [] { return valuesOrEmpty(generateAdaptedPolygon(0.25)); }},
        {"generateKSFOffset",
         [] {
             const OffsetPair offset = generateKSFOffset(0.45);
             return Values{offset.offsetA, offset.offsetB};
         }},
        {"Matrix products and inverse",
         [&] {
             Values v = valuesOrEmpty(in.square->dot(*in.square, true, false));
             MatrixRef inverse = copyOf(in.square);
             v.push_back(inverse->inverse() ? 1.0 : 0.0);
             // Results of several operations are joined into one list, so a mismatch names this
             // entry but not the operation. The matrix called inverse is read here after the call
             // that inverts it.
             for (const MatrixRef& m :
                  {inverse, in.square->transpose(), in.square->sumSquaredCol()}) {
                 const Values part = valuesOf(*m);
                 v.insert(v.end(), part.begin(), part.end());
             }
             return v;
         }},
        {"trimmedExtrapolation",
         [&] {
             // The list starts as zeros, so any element the function did not write would still
             // have a defined value to compare.
             Values out(81);
             trimmedExtrapolation(in.spectrum.data(), in.positions.data(), in.positions.size(),
                                  out.data(), out.size());
             return out;
         }},
        {"linear_interpolation and segment_intersect",
         [&] {
             const double* x = in.xyY->data()[0];
             Values yq(in.xyY->numCols());
             // Room for one index per query. The indices themselves are not part of the compared
             // result.
             std::vector<uint64_t> idx(yq.size());
             Values v = {linear_interpolation(bb_x, bb_y, 9, x, yq.data(), idx.data(), yq.size())
                             ? 1.0
                             : 0.0};
             v.insert(v.end(), yq.begin(), yq.end());
             // The first segment follows y = 4x/3 and the second is vertical at x = 45, so they
             // cross at (45, 60), inside both. Keep a crossing if the points change: out has no
             // initial value, and both its elements are copied into the result.
             const double p1[2] = {0, 0}, p2[2] = {60, 80}, q1[2] = {45, -60}, q2[2] = {45, 100};
             double out[2];
             v.push_back(segment_intersect(p1, p2, q1, q2, out) ? 1.0 : 0.0);
             v.insert(v.end(), {out[0], out[1]});
             return v;
         }},
        {"Matrix::matrixWithCSV",
         [] { return valuesOrEmpty(Matrix::matrixWithCSV(fixture("rows81.csv"), 1, 1, true)); }},
        {"Spectra::spectraWithCSV",
         [] {
             // Parses the fixture afresh on every run, so several threads can be reading the same
             // file at once.
             SpectraRef s =
                 Spectra::spectraWithCSV(fixture("columns81.csv"), 1, 1, true, 380, 780, 5);
             return s ? valuesOf(*s->spectralData()) : Values{};
         }},
        {"Spectra::addSpectrumFromISD",
         [] {
             // Adding a spectrum changes the object, so each run fills one of its own with room
             // for a single spectrum.
             SpectraRef s = Spectra::initWithCapacity(1, 380, 780, 5);
             return s->addSpectrumFromISD(fixture("lf.isd")) ? valuesOf(*s->spectralData())
                                                             : Values{};
         }},
        {"QZL_getVersionInfo",
         [] {
             const std::string version = QZL_getVersionInfo();
             // Each character becomes one double, so the string fits the common result type.
             return Values(version.begin(), version.end());
         }},
    };
}

} // namespace

TEST(ConcurrentStatelessCalls, GiveTheSingleThreadResultsAndLeaveSharedInputsAlone) {
    const SharedInputs inputs;
    const std::vector<Values> before = inputs.snapshot();
    // The computations refer to inputs instead of copying them, so inputs has to outlive this list
    // and the threads.
    const std::vector<Computation> work = computations(inputs);
    std::vector<Values> expected;
    for (const Computation& c : work) {
        expected.push_back(c.run());
        // Two empty lists compare as equal, so a call that failed everywhere would otherwise pass.
        // Stopping here is possible because no thread has started yet; returning with unjoined
        // threads would end the process.
        ASSERT_FALSE(expected.back().empty()) << c.name << " gave no result";
    }

    const int threads = 8;
    const int rounds = 20;
    std::atomic<int> ready{0};
    // One counter per computation, sized once, because a growing vector would have to move its
    // elements and atomics cannot be moved.
    std::vector<std::atomic<int>> mismatches(work.size());
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value, since the loop goes on changing t while earlier
        // threads are already running.
        pool.emplace_back([&, t] {
            // Start together, each thread at a different computation, so
            // that different functions overlap as well as equal ones.
            ++ready;
            while (ready.load() < threads) {
                // Gives up the processor while waiting, so the remaining threads can start even
                // when there are fewer cores than threads.
                std::this_thread::yield();
            }
            for (int round = 0; round < rounds; ++round) {
                for (size_t k = 0; k < work.size(); ++k) {
                    // Thread t begins at entry t and wraps at the end. With 27 entries, thread 3
                    // runs 3 to 26 and then 0 to 2, so each round still covers the whole list.
                    const size_t i = (k + static_cast<size_t>(t)) % work.size();
                    if (!sameBits(work[i].run(), expected[i])) {
                        // Threads only count. A computation that goes wrong is then reported once,
                        // with its total, rather than up to 160 times (8 threads, 20 rounds).
                        ++mismatches[i];
                    }
                }
            }
        });
    }
    // Joining comes before the counters and the second snapshot are read, so no thread is still
    // working on the inputs by then.
    for (std::thread& thread : pool) {
        thread.join();
    }
    for (size_t i = 0; i < work.size(); ++i) {
        EXPECT_EQ(mismatches[i].load(), 0) << work[i].name;
    }
    const std::vector<Values> after = inputs.snapshot();
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_TRUE(sameBits(after[i], before[i])) << "shared input " << i << " was changed";
    }
}
