// Storage exhaustion: every function that allocates in proportion to its
// arguments is called with a large but representable request in a child
// process whose address space is limited to what it already uses plus a
// small headroom. Each must give its documented failure (no matrix, false
// with an error record, a Spectra without slots), read nothing it was not
// going to read, and give back whatever it had obtained before failing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../QuenzelFramework/core/Sanitizers.h"
#include "HeapDrain.h"
#include "TestHelpers.h"

namespace {

#ifdef QZL_SANITIZED
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

constexpr uint64_t MiB = uint64_t{1} << 20;
// What a failed call may keep allocated: one-time set-up such as a locale,
// never its large requests.
constexpr uint64_t keptAtMost = 1 * MiB;

uint64_t addressSpaceInUse() {
    unsigned long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1) {
            pages = 0;
        }
        std::fclose(statm);
    }
    return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Bytes allocated and not yet freed (the child has a single thread, so the
// main arena holds them all), whatever the allocator keeps for reuse.
uint64_t bytesAllocated() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Any failed check in the child: a message, then a non-zero exit.
bool report(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
    }
    return ok;
}

struct LimitedCase {
    const char* name;
    // Runs in the child before the limit is set; makes the arguments.
    std::function<void()> setup;
    // Runs under the limit; true when the documented failure came back.
    std::function<bool()> call;
    // Room left for the call's small allocations.
    uint64_t headroom = 64 * MiB;
};

// The exit status of running the case in a child process.
int runLimited(const LimitedCase& c) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        bool ok = false;
        // The watchdog: a hang ends the child with SIGALRM.
        ::alarm(60);
        try {
            // A cold process: nothing has used BLAS before the limit.
            c.setup();
            // Free heap at the top goes back, so that the limit bounds what
            // the call can obtain.
            ::malloc_trim(0);
            const uint64_t inUse = addressSpaceInUse();
            const rlimit limit{inUse + c.headroom, inUse + c.headroom};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) {
                ::_exit(3);
            }
            const uint64_t allocated = bytesAllocated();
            ok = report(c.call(), "documented failure");
            ok = ok && report(bytesAllocated() <= allocated + keptAtMost, "storage given back");
        } catch (...) {
            std::fprintf(stderr, "failed: an exception left the call\n");
            ::_exit(2);
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// Arguments shared between a case's setup and its call (one child each).
MatrixRef a, b, c;
SpectraRef spectra, otherSpectra;

bool noMatrix(const MatrixRef& m) {
    return m == nullptr;
}

bool failedWith(bool result, const QZLError& error, long code, const std::string& description) {
    if (!result && error.code == code && error.description == description) {
        return true;
    }
    std::fprintf(stderr, "got %s, record %ld \"%s\"\n", result ? "true" : "false", error.code,
                 error.description.c_str());
    return false;
}

// Writes `head`, then `piece` `count` times, in small chunks, so that the
// test process never holds the text: a heap left with megabytes free would
// let the children allocate them under their limit.
void writeRepeated(const std::string& path, const std::string& head, const std::string& piece,
                   uint64_t count) {
    std::ofstream file(path, std::ios::binary);
    file << head;
    std::string chunk;
    for (int i = 0; i < 4096; ++i) {
        chunk += piece;
    }
    for (uint64_t written = 0; written < count; written += 4096) {
        const uint64_t now = std::min<uint64_t>(4096, count - written);
        file.write(chunk.data(), static_cast<std::streamsize>(now * piece.size()));
    }
}

class ResourceLimits : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (sanitized) {
            return;
        }
        std::string pattern = testing::TempDir() + "quenzel-limits-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Text a few times smaller than what it asks for: 2 bytes per cell
        // of a 2-column CSV, 2 bytes per 16 bytes of ISD samples.
        writeRepeated(dir_ + "/wide.csv", "", ",\n", 12'500'000);
        writeRepeated(dir_ + "/long.isd", "NumberOfDataX=10000000\nData\n", "\t\n", 10'000'000);
        std::ofstream(dir_ + "/largest.isd") << "NumberOfDataX=2147483647\nData\n400\t1\n";
        // A 1 GiB file of zero bytes that takes no disk space.
        const int fd = ::open((dir_ + "/sparse.csv").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(1024 * MiB)), 0);
        ::close(fd);
    }
    static void TearDownTestSuite() {
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_);
        }
    }

    static std::string dir_;
};

std::string ResourceLimits::dir_;

std::vector<LimitedCase> limitedCases(const std::string& dir) {
    constexpr uint64_t big = uint64_t{1} << 25; // 32 Mi samples: 768 MiB for a 3-row set
    auto nothing = [] {};
    auto threeRowSets = [] {
        a = Matrix::initWithRows(3, big);
        b = Matrix::initWithRows(3, big);
        c = Matrix::initWithRows(1, big);
    };
    const double one[1] = {1.0};
    return {
        {"initWithRows", nothing, [] { return noMatrix(Matrix::initWithRows(16384, 16384)); }},
        {"matrixWithPointer reads nothing it cannot hold", nothing,
         [one] { return noMatrix(Matrix::matrixWithPointer(one, 16384, 16384)); }},
        {"copy", [] { a = Matrix::initWithRows(8192, 8192); }, [] { return noMatrix(a->copy()); }},
        {"transpose", [] { a = Matrix::initWithRows(8192, 8192); },
         [] { return noMatrix(a->transpose()); }},
        {"sumSquaredCol", [] { a = Matrix::initWithRows(1, 4 * big); },
         [] { return noMatrix(a->sumSquaredCol()); }},
        {"dot",
         [] {
             a = Matrix::initWithRows(20000, 1);
             b = Matrix::initWithRows(1, 20000);
         },
         [] {
             return noMatrix(a->dot(*b, false, false)) &&
                    noMatrix(a->dot(*b, {0, 20000}, {0, 1}, false, {0, 1}, {0, 20000}, false));
         }},
        {"inverse takes its scratch before it touches the matrix",
         [] {
             a = Matrix::initWithRows(16384, 16384);
             for (uint64_t i = 0; i < 16384; ++i) {
                 a->data()[i][i] = 2.0;
             }
         },
         [] {
             // LAPACK's workspace is the order times its block size in
             // doubles, 8 MiB, beyond the headroom of this case.
             QZLError error;
             bool unchanged = true;
             const bool inverted = a->inverse(&error);
             for (uint64_t i = 0; i < 4096; ++i) {
                 unchanged =
                     unchanged && a->data()[i][i] == 2.0 && a->data()[i][(i + 1) % 4096] == 0;
             }
             return !inverted && error.code == QZLErrorOutOfMemory && unchanged;
         },
         4 * MiB},
        {"Spectra::initWithCapacity", nothing,
         [] {
             SpectraRef s = Spectra::initWithCapacity(uint64_t{1} << 20, 0, 4095, 1);
             return s && !s->spectralData() && s->numTotalSpectra() == 0;
         }},
        {"Spectra::dot and the training synthesis",
         [] {
             spectra = Spectra::initWithCapacity(20000, 0, 0, 1);
             spectra->setNumPopulatedSpectra(20000);
             otherSpectra = Spectra::initWithCapacity(20000, 0, 0, 1);
             otherSpectra->setNumPopulatedSpectra(20000);
         },
         [] {
             return noMatrix(spectra->dot(*otherSpectra)) &&
                    noMatrix(generateTrainingCounts(spectra, otherSpectra)) &&
                    noMatrix(generateTrainingXYZs(spectra, otherSpectra));
         }},
        {"addSpectrumWithEqualSpacing", [] { spectra = Spectra::initWithCapacity(1, 0, 10, 1); },
         [one] {
             QZLError error;
             const bool added = spectra->addSpectrumWithEqualSpacing(one, 0, 1e9, 1, &error);
             return failedWith(added, error, QZLErrorOutOfMemory,
                               "Unable to obtain 1000000001 positions to resample a spectrum.") &&
                    spectra->numPopulatedSpectra() == 0;
         }},
        {"addSpectrumWithArbitrarySpacing",
         [] { spectra = Spectra::initWithCapacity(1, 0, 10, 1); },
         [one] {
             QZLError error;
             const bool added =
                 spectra->addSpectrumWithArbitrarySpacing(one, one, uint64_t{1} << 28, &error);
             return failedWith(added, error, QZLErrorOutOfMemory,
                               "Unable to obtain 268435456 positions to resample a spectrum.") &&
                    spectra->numPopulatedSpectra() == 0;
         }},
        {"addSpectrumFromISD", [] { spectra = Spectra::initWithCapacity(1, 0, 10, 1); },
         [dir] {
             QZLError error;
             const std::string path = dir + "/long.isd";
             const bool added = spectra->addSpectrumFromISD(path, &error);
             return failedWith(added, error, QZLErrorOutOfMemory,
                               "Unable to obtain room for the 10000000 samples of \"" + path +
                                   "\".") &&
                    spectra->numPopulatedSpectra() == 0;
         }},
        {"an ISD count of 2^31 - 1 is checked against the file before anything is allocated",
         [] { spectra = Spectra::initWithCapacity(1, 0, 10, 1); },
         [dir] {
             QZLError error;
             const std::string path = dir + "/largest.isd";
             return failedWith(spectra->addSpectrumFromISD(path, &error), error,
                               QZLErrorISDShortData,
                               "ISD file \"" + path +
                                   "\" announces 2147483647 data lines, but only 1 follow its "
                                   "data begin line 2.");
         }},
        {"matrixWithCSV and spectraWithCSV", nothing,
         [dir] {
             const std::string path = dir + "/wide.csv";
             const std::string description =
                 "Unable to read \"" + path + "\": no storage for a 12500000 x 2 matrix.";
             QZLError matrixError, spectraError;
             return failedWith(Matrix::matrixWithCSV(path, 0, 0, false, &matrixError) != nullptr,
                               matrixError, QZLErrorOutOfMemory, description) &&
                    failedWith(Spectra::spectraWithCSV(path, 0, 0, false, 0, 1, 1, &spectraError) !=
                                   nullptr,
                               spectraError, QZLErrorOutOfMemory, description);
         }},
        {"a file larger than the address space", nothing,
         [dir] {
             const std::string path = dir + "/sparse.csv";
             QZLError error;
             return failedWith(Matrix::matrixWithCSV(path, 0, 0, false, &error) != nullptr, error,
                               QZLErrorFileRead, "Unable to read \"" + path + "\": out of memory");
         }},
        {"colour conversions and the blackbody clipping", threeRowSets,
         [] {
             return noMatrix(XYZtoLab(a, true, D65_WhitePoint)) &&
                    noMatrix(LabtoXYZ(a, D65_WhitePoint)) && noMatrix(XYZtoxyY(a)) &&
                    noMatrix(xyYtoXYZ(a)) && noMatrix(QZLUtil_XYZToLab(a)) &&
                    noMatrix(blackbodyClipping(a));
         }},
        {"colour differences", threeRowSets,
         [] {
             return noMatrix(computeDeltaE2000(a, b)) && noMatrix(computeDeltaEPlus(a, b, c)) &&
                    noMatrix(QZL_deltaEPlus(a, b, c));
         }},
        {"adapted display white",
         [threeRowSets] {
             threeRowSets();
             QZL_configureForTandrilStrength(0.5, true);
         },
         [] {
             return noMatrix(computeTandrilAdaptedXYZ(a, generateAdaptedPolygon(0.5),
                                                      generateAdaptedLUT(0.5), 0, 0)) &&
                    noMatrix(QZL_applyTandrilStrength(a));
         }},
        {"polygonClipping leaves the samples alone",
         [] {
             a = Matrix::initWithRows(2, uint64_t{1} << 24);
             b = Matrix::matrixWithPointer(std::vector<double>{100, 50, 40, 100, 50, 40}.data(), 3,
                                           2);
         },
         [] {
             return !polygonClipping(a, b) &&
                    valuesOf(*b) == std::vector<double>{100, 50, 40, 100, 50, 40};
         }},
        {"computeWeights",
         [] {
             a = Matrix::initWithRows(4, 4096);
             b = Matrix::initWithRows(4, 16384);
         },
         [] { return noMatrix(computeWeights(a, b)); }},
        // OpenBLAS maps a 128 MiB work buffer at its first use in a process
        // and retries for ever when it cannot: that first use must fail
        // where it can be reported, and what needs no BLAS must work.
        {"a cold 2 x 2 inverse reports the BLAS buffer it cannot have",
         [] {
             a = makeMatrix(2, 2, {2, 0, 0, 4});
         },
         [] {
             QZLError error;
             return failedWith(a->inverse(&error), error, QZLErrorOutOfMemory,
                               "Unable to obtain the 130 MiB work buffer of BLAS for the "
                               "inverse.") &&
                    valuesOf(*a) == std::vector<double>{2, 0, 0, 4};
         }},
        {"a cold 2 x 2 product gives no matrix",
         [] {
             a = makeMatrix(2, 2, {2, 0, 0, 4});
         },
         [] {
             b = Matrix::initWithRows(2, 2);
             a->dotPreallocated(*a, *b, false, false);
             return noMatrix(a->dot(*a, false, false)) && std::isnan(b->data()[1][1]);
         }},
        {"a cold estimation needs no BLAS",
         [] {
             a = makeMatrix(4, 1, {1, 2, 3, 4});
             b = Matrix::initWithRows(4, 8);
             c = Matrix::initWithRows(3, 8);
             for (uint64_t j = 0; j < 8; ++j) {
                 for (uint64_t k = 0; k < 4; ++k) {
                     b->data()[k][j] = 1.0 + static_cast<double>((k * 3 + j * j) % 7);
                 }
                 // XYZ linear in the counts: every estimate is that map.
                 c->data()[0][j] = b->data()[0][j] + b->data()[1][j];
                 c->data()[1][j] = b->data()[2][j];
                 c->data()[2][j] = 2.0 * b->data()[3][j];
             }
         },
         [] {
             const MatrixRef xyz = estimateXYZFromResponses(a, b, c);
             return xyz && xyz->numRows() == 3 && xyz->numCols() == 1 &&
                    std::fabs(xyz->data()[0][0] - 3.0) < 1e-9 &&
                    std::fabs(xyz->data()[1][0] - 3.0) < 1e-9 &&
                    std::fabs(xyz->data()[2][0] - 8.0) < 1e-9;
         }},
        {"the adapted display white needs no BLAS",
         [] {
             QZL_configureForTandrilStrength(0.5, true);
             a = makeMatrix(3, 2, {95.05, 50, 100, 40, 108.9, 30});
         },
         [] {
             const MatrixRef white = QZL_applyTandrilStrength(a);
             return white && std::isfinite(white->data()[0][0]) &&
                    std::isfinite(white->data()[2][1]);
         }},
        {"a configuration without storage throws and keeps the earlier one",
         [] {
             QZL_configureForTandrilStrength(0.1, false);
             a = makeMatrix(3, 1, {95.05, 100, 108.9});
             b = QZL_applyTandrilStrength(a);
         },
         [] {
             bool threw = false;
             {
                 // Blocks of 4 KiB and more: the 12 KiB LUT cannot be had.
                 quenzel::testing::HeapDrain drain(4096);
                 try {
                     QZL_configureForTandrilStrength(0.9, false);
                 } catch (const QZLException& e) {
                     threw = e.name() == "StorageExhaustedException" &&
                             e.reason() == "Unable to obtain storage for the adaptation tables of "
                                           "strength 0.900000; the earlier configuration stays "
                                           "in force.";
                 }
             }
             const MatrixRef after = QZL_applyTandrilStrength(a);
             return report(threw, "StorageExhaustedException") && after &&
                    valuesOf(*after) == valuesOf(*b);
         }},
        {"estimateXYZFromResponses and QZL_respToXYZ",
         [] {
             // Training with counts: refused training would not reach the
             // storage request.
             auto ones = [](uint64_t rows, uint64_t cols) {
                 MatrixRef m = Matrix::initWithRows(rows, cols);
                 std::fill_n(m->dataBuffer(), rows * cols, 1.0);
                 return m;
             };
             a = Matrix::initWithRows(4, big);
             b = ones(4, 8);
             c = Matrix::initWithRows(3, 8);
             spectra = Spectra::initWithMatrix(ones(4, 3), 0, 2, 1);
             otherSpectra = Spectra::initWithMatrix(ones(3, 3), 0, 2, 1);
         },
         [] {
             // With a record, exhausted storage is told apart from a
             // singular system.
             QZLError estimation;
             QZLError entry;
             return noMatrix(estimateXYZFromResponses(a, b, c)) &&
                    noMatrix(QZL_respToXYZ(otherSpectra, otherSpectra, spectra, a)) &&
                    noMatrix(estimateXYZFromResponses(a, b, c, &estimation)) &&
                    report(estimation.code == QZLErrorOutOfMemory, "estimation record") &&
                    noMatrix(QZL_respToXYZ(otherSpectra, otherSpectra, spectra, a, &entry)) &&
                    report(entry.code == QZLErrorOutOfMemory, "entry point record");
         }},
    };
}

} // namespace

// Loading the library starts no thread (the threaded OpenBLAS would have
// started one per core, and failed or hung under thread or address-space
// limits): the test process holds its main thread only.
TEST(ResourceLimitsAtLoad, NoThreadIsStarted) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line) && line.rfind("Threads:", 0) != 0) {
    }
    EXPECT_EQ(line, "Threads:\t1");
}

TEST_F(ResourceLimits, LargeRequestsGiveTheirDocumentedFailure) {
    if (sanitized) {
        GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
    }
    for (const LimitedCase& c : limitedCases(dir_)) {
        const int status = runLimited(c);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << c.name << ": "
            << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                    : "exit status " + std::to_string(WEXITSTATUS(status)));
    }
}
