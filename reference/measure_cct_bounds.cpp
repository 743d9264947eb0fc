// Measures the error of the library's CCT and Duv (QZLUtil_XYZToCCTDuv)
// against points built from the exact Planckian locus: temperatures from
// 1000 K to 99500 K in steps of 0.02 % and Duv from -0.05 to 0.05 in steps of
// 0.0005, with steps of 0.00001 where |Duv| is 0.0015 to 0.002 (just below
// the switch from the triangular to the parabolic solution, where the
// triangular one is worst), each point the locus's (u, v) at that
// temperature moved Duv along its normal (reference/OhnoCCT.h). Prints the largest CCT and Duv
// errors per temperature range, the figures ColourTemperature.h states:
//   quenzel-cct-bounds data/cie1931_2deg_cmf.csv
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "quenzel/Quenzel.h"
#include "reference/OhnoCCT.h"

namespace {

struct Band {
    const char* name;
    double from, to;
    double cct = 0, cctRelative = 0, duv = 0;
    double cctAt = 0, duvAt = 0, duvDuvAt = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quenzel-cct-bounds CMF_CSV\n");
        return 2;
    }
    const quenzel::reference::OhnoCCT locus(argv[1], CIE_C2);
    std::vector<double> kelvins;
    for (double t = 1000; t <= 99500; t *= 1.0002) {
        kelvins.push_back(t);
    }
    std::vector<double> duvs;
    for (int k = -100; k <= 100; ++k) {
        duvs.push_back(k / 2000.0);
    }
    for (int k = 150; k < 200; ++k) {
        duvs.push_back(k / 100000.0);
        duvs.push_back(-k / 100000.0);
    }
    const size_t n = kelvins.size() * duvs.size();
    MatrixRef xyz = Matrix::initWithRows(3, n);
    // The points, on a few threads: each is hundreds of exponentials.
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < threads; ++w) {
        workers.emplace_back([&, w] {
            for (size_t i = w; i < kelvins.size(); i += threads) {
                for (size_t j = 0; j < duvs.size(); ++j) {
                    const std::vector<double> p = locus.offLocusXYZ(kelvins[i], duvs[j]);
                    for (int r = 0; r < 3; ++r) {
                        xyz->data()[r][i * duvs.size() + j] = p[static_cast<size_t>(r)];
                    }
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    MatrixRef result = QZLUtil_XYZToCCTDuv(xyz);
    Band bands[] = {{"1000-2000 K", 1000, 2000},
                    {"2000-4000 K", 2000, 4000},
                    {"4000-10000 K", 4000, 10000},
                    {"10000-20000 K", 10000, 20000},
                    {"20000-99500 K", 20000, 1e9}};
    size_t missing = 0, missingAtEdge = 0;
    for (size_t i = 0; i < kelvins.size(); ++i) {
        for (size_t j = 0; j < duvs.size(); ++j) {
            const double cct = result->data()[0][i * duvs.size() + j];
            const double duv = result->data()[1][i * duvs.size() + j];
            if (!std::isfinite(cct) || !std::isfinite(duv)) {
                ++missing;
                missingAtEdge += std::fabs(duvs[j]) == 0.05;
                continue;
            }
            for (Band& b : bands) {
                if (kelvins[i] >= b.from && kelvins[i] < b.to) {
                    const double e = std::fabs(cct - kelvins[i]);
                    if (e > b.cct) {
                        b.cct = e;
                        b.cctAt = kelvins[i];
                    }
                    b.cctRelative = std::max(b.cctRelative, e / kelvins[i]);
                    const double d = std::fabs(duv - duvs[j]);
                    if (d > b.duv) {
                        b.duv = d;
                        b.duvAt = kelvins[i];
                        b.duvDuvAt = duvs[j];
                    }
                }
            }
        }
    }
    std::printf("%zu points (%zu temperatures x %zu Duv), %zu without a result (%zu of them at "
                "|Duv| = 0.05, whose Duv comes out a rounding above the limit)\n",
                n, kelvins.size(), duvs.size(), missing, missingAtEdge);
    std::printf("%-14s %12s %10s %12s %s\n", "range", "max |dCCT| K", "relative", "max |dDuv|",
                "(worst Duv at)");
    for (const Band& b : bands) {
        std::printf("%-14s %12.4f %9.5f%% %12.3e (%.0f K, Duv %+.4f; CCT worst at %.0f K)\n",
                    b.name, b.cct, 100 * b.cctRelative, b.duv, b.duvAt, b.duvDuvAt, b.cctAt);
    }
    return 0;
}
