// Golden outputs: a small fixed input set per public computation, whose
// outputs must keep their bits on every instruction set (each with its
// kernels' variant and its vector-math implementation). An upgrade of SLEEF,
// OpenBLAS or the compiler that moves a bit fails here, naming the sample
// that moved.
//
// fixtures/golden_outputs.txt holds one line per computation and instruction
// set: the computation, the set, the OpenBLAS core for the computations whose bits
// depend on BLAS's kernels ("-" for the others), then one hash per sample.
// When a change moves bits on purpose, record the new ones with
//
//   QUENZEL_GOLDEN_UPDATE=1 build/release/tests/test_golden_outputs
//
// (which rewrites the lines of this machine's paths and keeps the others) and
// say in the commit message why they moved.
#include <gtest/gtest.h>

#include <cblas.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "InstructionSets.h"
#include "TestHelpers.h"

using quenzel::detail::InstructionSet;

namespace {

const std::string goldenFile = std::string(QUENZEL_FIXTURES_DIR) + "/golden_outputs.txt";
constexpr uint64_t samples = 16;

// Deterministic inputs in [low, high): the raw output of mt19937_64 is fixed
// by the standard, unlike its distributions.
MatrixRef fixedMatrix(uint64_t rows, uint64_t cols, double low, double high, unsigned seed) {
    std::mt19937_64 generator(seed);
    MatrixRef m = Matrix::initWithRows(rows, cols);
    for (uint64_t i = 0; i < rows * cols; ++i) {
        const double unit = static_cast<double>(generator() >> 11) * 0x1p-53;
        m->dataBuffer()[i] = low + (high - low) * unit;
    }
    return m;
}

MatrixRef fixedXYZ(unsigned seed) {
    return fixedMatrix(3, samples, 1.0, 110.0, seed);
}

// Lab pairs with a hue gap of exactly π and an achromatic sample among them.
MatrixRef fixedLab(unsigned seed) {
    MatrixRef lab = fixedMatrix(3, samples, -90.0, 90.0, seed);
    for (uint64_t j = 0; j < samples; ++j) {
        lab->data()[0][j] = 50.0 + 0.5 * lab->data()[0][j];
    }
    lab->data()[1][0] = 0.0;
    lab->data()[2][0] = 0.0;
    lab->data()[1][1] = seed % 2 == 0 ? 10.0 : -10.0;
    lab->data()[2][1] = 0.0;
    return lab;
}

// One computation: its name, whether its bits depend on BLAS's kernels, and
// its outputs per sample.
struct Computation {
    std::string name;
    bool usesBlas;
    std::function<std::vector<std::vector<double>>()> outputs;
};

// The columns of a result, one per sample.
std::vector<std::vector<double>> columns(const MatrixRef& result) {
    std::vector<std::vector<double>> out;
    if (!result) {
        return out;
    }
    for (uint64_t j = 0; j < result->numCols(); ++j) {
        std::vector<double> column;
        for (uint64_t r = 0; r < result->numRows(); ++r) {
            column.push_back(result->data()[r][j]);
        }
        out.push_back(column);
    }
    return out;
}

std::vector<std::vector<double>> rows(const MatrixRef& result) {
    std::vector<std::vector<double>> out;
    if (result) {
        for (uint64_t i = 0; i < result->numRows(); ++i) {
            out.emplace_back(result->data()[i], result->data()[i] + result->numCols());
        }
    }
    return out;
}

std::vector<Computation> computations() {
    const MatrixRef xyz = fixedXYZ(1);
    const MatrixRef otherXYZ = fixedXYZ(2);
    const MatrixRef reference = fixedLab(3);
    const MatrixRef test = fixedLab(4);
    const MatrixRef lux = fixedMatrix(1, samples, 20.0, 45.0, 5);
    const MatrixRef xyY = XYZtoxyY(xyz);
    const MatrixRef counts = fixedMatrix(5, samples, 0.1, 1.0, 6);
    const MatrixRef trainingCounts = fixedMatrix(5, 40, 0.1, 1.0, 7);
    const MatrixRef trainingXYZ = fixedMatrix(3, 40, 0.1, 1.0, 8);
    return {
        {"XYZtoLab", false, [=] { return columns(XYZtoLab(xyz, true, D65_WhitePoint)); }},
        {"XYZtoLabRaw", false, [=] { return columns(XYZtoLab(xyz, false, D65_WhitePoint)); }},
        {"LabtoXYZ", false, [=] { return columns(LabtoXYZ(reference, D65_WhitePoint)); }},
        {"XYZtoxyY", false, [=] { return columns(XYZtoxyY(xyz)); }},
        {"xyYtoXYZ", false, [=] { return columns(xyYtoXYZ(xyY)); }},
        {"computeDeltaE2000", false, [=] { return columns(computeDeltaE2000(reference, test)); }},
        {"computeDeltaEPlus", false,
         [=] { return columns(computeDeltaEPlus(reference, test, lux)); }},
        {"QZL_deltaEPlus", false, [=] { return columns(QZL_deltaEPlus(xyz, otherXYZ, lux)); }},
        {"computeWeights", false, [=] { return rows(computeWeights(counts, trainingCounts)); }},
        {"estimateXYZFromResponses", false,
         [=] { return columns(estimateXYZFromResponses(counts, trainingCounts, trainingXYZ)); }},
        {"QZL_applyTandrilStrength", true,
         [=] {
             QZL_configureForTandrilStrength(0.5, true);
             return columns(QZL_applyTandrilStrength(xyz));
         }},
    };
}

// FNV-1a over the bits of one sample's outputs.
uint64_t hashOf(const std::vector<double>& values) {
    uint64_t hash = 0xcbf29ce484222325;
    for (double value : values) {
        unsigned char bytes[sizeof(double)];
        std::memcpy(bytes, &value, sizeof(double));
        for (unsigned char byte : bytes) {
            hash = (hash ^ byte) * 0x100000001b3;
        }
    }
    return hash;
}

// Key of a line: computation, path and BLAS core.
using Key = std::string;
using Golden = std::map<Key, std::vector<uint64_t>>;

Key keyOf(const Computation& computation, InstructionSet set) {
    return computation.name + " " + quenzel::detail::instructionSetName(set) + " " +
           (computation.usesBlas ? std::string(openblas_get_corename()) : std::string("-"));
}

Golden readGolden() {
    Golden golden;
    std::ifstream file(goldenFile);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string name, path, core;
        fields >> name >> path >> core;
        std::vector<uint64_t>& hashes = golden[name + " " + path + " " + core];
        std::string hash;
        while (fields >> hash) {
            hashes.push_back(std::stoull(hash, nullptr, 16));
        }
    }
    return golden;
}

void writeGolden(const Golden& golden) {
    std::ofstream file(goldenFile);
    file << "# Hashes of the golden outputs of tests/test_golden_outputs.cpp; see there how\n"
            "# to update them, and say in the commit why they moved.\n";
    for (const auto& [key, hashes] : golden) {
        file << key;
        for (uint64_t hash : hashes) {
            char text[17];
            std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
            file << ' ' << text;
        }
        file << '\n';
    }
}

std::string describe(const std::vector<double>& values) {
    std::ostringstream text;
    text.precision(17);
    for (double value : values) {
        text << ' ' << value;
    }
    return text.str();
}

} // namespace

class GoldenOutputs : public OnEveryInstructionSet {};
QZL_ON_EVERY_INSTRUCTION_SET(GoldenOutputs);

TEST_P(GoldenOutputs, EveryComputationKeepsItsBits) {
    // BLAS's own threads may split its products differently from run to run.
    openblas_set_num_threads(1);
    const bool update = std::getenv("QUENZEL_GOLDEN_UPDATE") != nullptr;
    Golden golden = readGolden();
    int checked = 0;
    for (const Computation& computation : computations()) {
        const std::vector<std::vector<double>> outputs = computation.outputs();
        ASSERT_EQ(outputs.size(), samples) << computation.name;
        const Key key = keyOf(computation, GetParam());
        std::vector<uint64_t> hashes;
        for (const std::vector<double>& sample : outputs) {
            hashes.push_back(hashOf(sample));
        }
        if (update) {
            golden[key] = hashes;
            continue;
        }
        const auto found = golden.find(key);
        if (found == golden.end()) {
            // OpenBLAS picks its kernels by processor; a processor whose
            // kernels have no line yet is reported, not failed.
            EXPECT_TRUE(computation.usesBlas) << "no golden outputs for " << key;
            std::cout << "no golden outputs for " << key << " on this processor\n";
            continue;
        }
        ASSERT_EQ(found->second.size(), samples) << key;
        for (uint64_t j = 0; j < samples; ++j) {
            EXPECT_EQ(hashes[j], found->second[j])
                << computation.name << " on " << quenzel::detail::instructionSetName(GetParam())
                << ": sample " << j << " moved; its outputs are now" << describe(outputs[j]);
        }
        ++checked;
    }
    if (update) {
        writeGolden(golden);
        std::cout << "recorded " << goldenFile << "\n";
    } else {
        EXPECT_GT(checked, 0);
    }
}
