/*
 * Locates the directory of the data tables, reads spectra from them onto the caller's grid, and
 * computes other spectra from formulas. The functions that take only a grid look the directory up
 * on each call and pass it to the overload that takes one. A light given by name is either a
 * temperature, which is computed, or a row of the illuminant table. The white point builds on that
 * same lookup and weighs the light with the colour matching functions.
 */
#include "exampledata/BuiltinData.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <new>

#include "fileio/Inputs.h"
#include "fileio/MatrixIO.h"

namespace quenzel::cli {

namespace {

const char* kCMFFile = "cie1931_2deg_cmf.csv";
const char* kIlluminantFile = "cie_illuminants.csv";
const char* kTrainingFile = "quenzel_training_set.csv";

bool isReadable(const std::string& path) {
    return ::access(path.c_str(), R_OK) == 0;
}

SpectraRef emptySpectra(uint64_t capacity, const Grid& grid) {
    return Spectra::initWithCapacity(capacity, grid.min, grid.max, grid.step);
}

// Turns the library's error result into a CommandError that begins with `what`. Only the length of
// `wavelengths` is passed on, so `values` must hold at least as many elements.
void add(Spectra& spectra, const std::vector<double>& values,
         const std::vector<double>& wavelengths, const std::string& what) {
    QZLError error;
    if (!spectra.addSpectrumWithArbitrarySpacing(values.data(), wavelengths.data(),
                                                 wavelengths.size(), &error)) {
        throw CommandError(kBadInput, what + ": " + error.description);
    }
}

// The table's columns after the wavelength column, resampled onto `grid`,
// each over the range its table covers.
NamedSpectra readColumns(const std::string& path, const Grid& grid) {
    NamedSpectra result;
    result.spectra = readSpectraFile(path, grid, Layout::Unknown, {}, &result.names);
    return result;
}

// Takes the number of points from the spectra, so the result fits their rows. Each wavelength is
// computed from its index instead of by repeated addition, which would pile up rounding errors
// with a fractional step.
std::vector<double> gridWavelengths(const Grid& grid, const Spectra& spectra) {
    std::vector<double> wavelengths(spectra.numWavelengths());
    for (size_t k = 0; k < wavelengths.size(); ++k) {
        wavelengths[k] = grid.min + static_cast<double>(k) * grid.step;
    }
    return wavelengths;
}

} // namespace

// Gives "/usr/bin" for a program at /usr/bin/quenzel, and an empty string when the link cannot be
// read.
std::string executableDirectory() {
    char buffer[4096];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return {};
    }
    std::string path(buffer, static_cast<size_t>(length));
    return path.substr(0, path.find_last_of('/'));
}

// Tries the environment variable, the share directory beside the executable, then the source tree.
// A directory from the environment is returned without a check that it holds the tables.
std::string dataDirectory() {
    // An empty value is no directory (it would make "/cie1931_2deg_cmf.csv").
    const char* fromEnvironment = std::getenv("QUENZEL_DATA_DIR");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
    const std::string here = executableDirectory();
    std::string installed = here + "/../share/quenzel";
    // One table stands for the whole directory; the other two are not probed here.
    if (isReadable(installed + "/" + kCMFFile)) {
        return installed;
    }
    // Only a program of the build tree reads the source tree's tables: an
    // installed command without its share directory names that directory
    // in its error instead of reading whatever a build left behind.
    char* tree = ::realpath(QUENZEL_BUILD_TREE_DIR, nullptr);
    // realpath gives null when the build tree no longer exists; the empty string then rules out
    // the source tree. Resolving links matters because /proc/self/exe is a resolved path as well.
    const std::string buildTree = tree != nullptr ? std::string(tree) + "/" : "";
    std::free(tree);
    // The slash on both sides makes the prefix end at a directory boundary: "/a/build/" matches
    // "/a/build/bin/" and "/a/build/" itself, but not "/a/build2/".
    if (!buildTree.empty() && (here + "/").compare(0, buildTree.size(), buildTree) == 0) {
        return QUENZEL_SOURCE_DATA_DIR;
    }
    // Returned although its table was not readable, so that a later read error names this place.
    return installed;
}

std::string builtinCMFFile() {
    return dataDirectory() + "/" + kCMFFile;
}

SpectraRef builtinCMFs(const Grid& grid) {
    return builtinCMFs(grid, dataDirectory());
}

SpectraRef builtinCMFs(const Grid& grid, const std::string& directory) {
    return readColumns(directory + "/" + kCMFFile, grid).spectra;
}

NamedSpectra builtinIlluminants(const Grid& grid) {
    return builtinIlluminants(grid, dataDirectory());
}

NamedSpectra builtinIlluminants(const Grid& grid, const std::string& directory) {
    return readColumns(directory + "/" + kIlluminantFile, grid);
}

// Five Gaussian channels, each with a peak of 1 at its centre. At 585 nm the 560 nm channel has z
// = 25 / 25 = 1 and the value exp(-0.5), about 0.607.
NamedSpectra exampleSensor(const Grid& grid) {
    const double centres[] = {440, 500, 560, 620, 680};
    const double deviations[] = {22, 25, 25, 25, 30};
    NamedSpectra sensor{emptySpectra(5, grid), {}};
    const std::vector<double> wavelengths = gridWavelengths(grid, *sensor.spectra);
    std::vector<double> values(wavelengths.size());
    for (int c = 0; c < 5; ++c) {
        for (size_t k = 0; k < wavelengths.size(); ++k) {
            const double z = (wavelengths[k] - centres[c]) / deviations[c];
            values[k] = std::exp(-0.5 * z * z);
        }
        add(*sensor.spectra, values, wavelengths, "example sensor");
        sensor.names.push_back("channel " + std::to_string(static_cast<int>(centres[c])) + " nm");
    }
    return sensor;
}

NamedSpectra planckianRadiators(const Grid& grid, double fromKelvin, double toKelvin,
                                double stepKelvin) {
    // Second radiation constant c2 = h·c/k in nm·K; c1 cancels in the
    // normalisation.
    const double c2 = CIE_C2 * 1e9;
    const auto radiance = [c2](double nm, double kelvin) {
        // expm1 keeps its precision where the exponent is small, at long wavelengths and high
        // temperatures, while exp(x) - 1 would lose digits there.
        return std::pow(nm, -5.0) / std::expm1(c2 / (nm * kelvin));
    };
    // Both ends count: 2000 to 3000 in steps of 500 gives floor(2) + 1 = 3 radiators, and equal
    // ends give one. The step must be positive and the end not below the start.
    const auto count = static_cast<uint64_t>(std::floor((toKelvin - fromKelvin) / stepKelvin)) + 1;
    NamedSpectra result{emptySpectra(count, grid), {}};
    const std::vector<double> wavelengths = gridWavelengths(grid, *result.spectra);
    std::vector<double> values(wavelengths.size());
    for (uint64_t t = 0; t < count; ++t) {
        const double kelvin = fromKelvin + static_cast<double>(t) * stepKelvin;
        // Dividing by the value at 560 nm makes each radiator 1 there, even when the grid has no
        // point at 560.
        const double reference = radiance(560.0, kelvin);
        for (size_t k = 0; k < wavelengths.size(); ++k) {
            values[k] = radiance(wavelengths[k], kelvin) / reference;
        }
        add(*result.spectra, values, wavelengths, "Planckian radiator");
        // The cast drops any fraction, so 2856.5 is named "Planck 2856 K".
        result.names.push_back("Planck " + std::to_string(static_cast<int>(kelvin)) + " K");
    }
    return result;
}

// `skip` counts through all parts as one sequence: with parts of 3 and 4 spectra, skip = 4 leaves
// out the second spectrum of the second part. An index at or beyond the total leaves out nothing.
// The parts must already be on `grid`.
NamedSpectra combine(const std::vector<const NamedSpectra*>& parts, const Grid& grid, size_t skip) {
    uint64_t total = 0;
    for (const NamedSpectra* part : parts) {
        total += part->spectra->numPopulatedSpectra();
    }
    NamedSpectra result{emptySpectra(total - (skip < total ? 1 : 0), grid), {}};
    size_t index = 0;
    for (const NamedSpectra* part : parts) {
        MatrixRef data = part->spectra->spectralData();
        // `index` advances in the loop header, so it also moves past the skipped spectrum and
        // carries over into the next part.
        for (uint64_t s = 0; s < part->spectra->numPopulatedSpectra(); ++s, ++index) {
            if (index == skip) {
                continue;
            }
            // Same grid on both sides, so the add copies the row unchanged.
            result.spectra->addSpectrumWithEqualSpacing(data->data()[s], grid.min, grid.max,
                                                        grid.step);
            result.names.push_back(part->names[s]);
        }
    }
    return result;
}

NamedSpectra builtinTrainingDatabase(const Grid& grid) {
    return builtinTrainingDatabase(grid, dataDirectory());
}

NamedSpectra builtinTrainingDatabase(const Grid& grid, const std::string& directory) {
    return readColumns(directory + "/" + kTrainingFile, grid);
}

namespace {

// The temperature of "3000K" / "3000 k", or 0 when `name` is not one.
double kelvinOf(const std::string& name) {
    std::string text = lowerCase(name);
    // A lone "k" is too short to be a temperature. "0K" parses to 0, which callers cannot tell
    // from a name, so it goes on to the table lookup.
    if (text.size() < 2 || text.back() != 'k') {
        return 0;
    }
    text.pop_back();
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    double kelvin = 0;
    return parseNumber(text, kelvin) ? kelvin : 0;
}

constexpr double kMinKelvin = 100;
constexpr double kMaxKelvin = 100000;

} // namespace

// Tries the temperature form first, then the table without regard to case, where the first match
// wins. `option` only serves to begin the error messages.
NamedSpectra builtinLight(const std::string& name, const Grid& grid, const std::string& option) {
    const double kelvin = kelvinOf(name);
    if (kelvin != 0) {
        // Both limits are allowed. The negated form also refuses NaN, which would slip through a
        // test for below or above the limits.
        if (!(kelvin >= kMinKelvin && kelvin <= kMaxKelvin)) {
            throw CommandError(kBadInput,
                               option + " " + name + ": a Planckian radiator from 100K to 100000K");
        }
        // Equal ends give exactly one radiator. Its generated name is then replaced by the text
        // the caller gave.
        NamedSpectra radiator = planckianRadiators(grid, kelvin, kelvin, 1);
        radiator.names = {name};
        return radiator;
    }
    const NamedSpectra illuminants = builtinIlluminants(grid);
    for (size_t s = 0; s < illuminants.names.size(); ++s) {
        if (lowerCase(illuminants.names[s]) == lowerCase(name)) {
            // Keeps the table's spelling of the name, not the caller's.
            NamedSpectra light{emptySpectra(1, grid), {illuminants.names[s]}};
            if (!light.spectra) {
                throw std::bad_alloc();
            }
            light.spectra->addSpectrumWithEqualSpacing(
                illuminants.spectra->spectralData()->data()[s], grid.min, grid.max, grid.step);
            return light;
        }
    }
    std::string known;
    for (const std::string& known_name : illuminants.names) {
        known += (known.empty() ? "" : ", ") + known_name;
    }
    throw CommandError(kBadInput, option + ": unknown light '" + name + "'; known: " + known +
                                      ", or a temperature such as 3000K (quenzel simulate --list)");
}

// Reads the table on the default grid just for its names, so the list follows the file's columns.
// The closing "NNNNK" entry is a pattern, not a name that builtinLight accepts.
std::vector<std::pair<std::string, std::string>> builtinLightList() {
    const std::string path = dataDirectory() + "/" + kIlluminantFile;
    const NamedSpectra illuminants = builtinIlluminants(Grid{});
    std::vector<std::pair<std::string, std::string>> list;
    for (const std::string& name : illuminants.names) {
        // The CIE tabulates no D60: the table's column is computed (data/README.md).
        list.emplace_back(name, name == "D60" ? "computed from the CIE daylight components S0, "
                                                "S1, S2 for 6003 K (CIE 015:2018 4.1.2), " +
                                                    path
                                              : "CIE 015:2018 table, " + path);
    }
    list.emplace_back("NNNNK", "Planckian radiator at NNNN kelvin (100K to 100000K), "
                               "Planck's law normalised to 1 at 560 nm");
    return list;
}

std::vector<std::string> builtinLightNames() {
    return builtinIlluminants(Grid{}).names;
}

// D65 returns a constant without reading a table. Other lights are summed on a 1 nm grid, which
// the light and the colour matching functions must share.
WhitePoint builtinWhitePoint(const std::string& name, const std::string& option) {
    if (lowerCase(name) == "d65") {
        return D65_WhitePoint;
    }
    const Grid fine{360, 830, 1};
    const NamedSpectra light = builtinLight(name, fine, option);
    MatrixRef xyz = generateTrainingXYZs(builtinCMFs(fine), light.spectra);
    if (!xyz) {
        throw std::bad_alloc();
    }
    // The rows are X, Y and Z, with one column for the single light. Dividing by Y cancels the
    // light's own scale: 0.5, 0.4, 0.3 becomes 125, 100, 75.
    const double Y = xyz->data()[1][0];
    return {100 * xyz->data()[0][0] / Y, 100.0, 100 * xyz->data()[2][0] / Y};
}

} // namespace quenzel::cli
