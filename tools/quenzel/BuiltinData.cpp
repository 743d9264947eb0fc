/*
 * Supplies spectra sampled on a caller's wavelength grid, from CSV tables in a data directory or
 * from formulas for Gaussian sensor channels and blackbody curves. Table columns and computed
 * curves alike go through add(), which hands values with their wavelengths to the library and
 * turns a refusal into CommandError. The training set joins the table illuminants with 33
 * blackbody curves through combine(), which copies rows and so needs parts built on the same grid.
 * Overloads without a directory ask dataDirectory() for one.
 */
#include "quenzel/BuiltinData.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "quenzel/MatrixIO.h"

namespace quenzel::cli {

namespace {

const char* kCMFFile = "cie1931_2deg_cmf.csv";
const char* kIlluminantFile = "cie_illuminants.csv";

bool isReadable(const std::string& path) {
    return ::access(path.c_str(), R_OK) == 0;
}

// Directory of the running program, taken from the /proc/self/exe link: /usr/bin/quenzel gives
// /usr/bin. Empty where the link cannot be read.
std::string executableDirectory() {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return {};
    }
    // readlink adds no terminating zero, so the length it returns has to bound the string.
    std::string path(buffer, static_cast<size_t>(length));
    return path.substr(0, path.find_last_of('/'));
}

SpectraRef emptySpectra(uint64_t capacity, const Grid& grid) {
    return Spectra::initWithCapacity(capacity, grid.min, grid.max, grid.step);
}

void add(Spectra& spectra, const std::vector<double>& values,
         const std::vector<double>& wavelengths, const std::string& what) {
    QZLError error;
    if (!spectra.addSpectrumWithArbitrarySpacing(values.data(), wavelengths.data(),
                                                 wavelengths.size(), &error)) {
        throw CommandError(kBadInput, what + ": " + error.description);
    }
}

// The first line of a CSV file split at commas: the column names.
std::vector<std::string> headerNames(const std::string& path) {
    // A file that is empty or cannot be opened gives no names, and readColumns then falls back to
    // "column 1" and so on.
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    std::vector<std::string> names;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) {
        names.push_back(field);
    }
    return names;
}

// The table's columns after the wavelength column, resampled onto `grid`.
// Empty fields read as NaN and are left out, so each column keeps the range
// its table covers.
NamedSpectra readColumns(const std::string& path, const Grid& grid) {
    // Skips the header row and transposes, so row 0 holds the wavelengths and row s the table's
    // column s. names[0] likewise belongs to the wavelength column, which lets s index both.
    MatrixRef table = readMatrix(path, {1, 0, true});
    const uint64_t count = table->numRows() - 1;
    NamedSpectra result{emptySpectra(count, grid), {}};
    const std::vector<std::string> names = headerNames(path);
    std::vector<double> wavelengths;
    std::vector<double> values;
    for (uint64_t s = 1; s <= count; ++s) {
        wavelengths.clear();
        values.clear();
        for (uint64_t k = 0; k < table->numCols(); ++k) {
            if (std::isfinite(table->data()[s][k])) {
                wavelengths.push_back(table->data()[0][k]);
                values.push_back(table->data()[s][k]);
            }
        }
        const std::string name = s < names.size() ? names[s] : "column " + std::to_string(s);
        add(*result.spectra, values, wavelengths, path + " (" + name + ")");
        result.names.push_back(name);
    }
    return result;
}

// The length comes from the spectra themselves, so it matches the library's own count for the
// grid. Multiplying k by the step, rather than summing steps, keeps rounding errors from piling
// up: 380 with step 5 gives 395 at k = 3.
std::vector<double> gridWavelengths(const Grid& grid, const Spectra& spectra) {
    std::vector<double> wavelengths(spectra.numWavelengths());
    for (size_t k = 0; k < wavelengths.size(); ++k) {
        wavelengths[k] = grid.min + static_cast<double>(k) * grid.step;
    }
    return wavelengths;
}

} // namespace

Grid parseGrid(const std::string& text) {
    Grid grid;
    char trailing = 0;
    // Exactly three conversions must succeed: "380,780,5" gives 3, while "380,780,5nm" also fills
    // `trailing`, gives 4 and is refused. The negated comparisons refuse NaN as well, since a
    // comparison with NaN is false.
    if (std::sscanf(text.c_str(), "%lf,%lf,%lf%c", &grid.min, &grid.max, &grid.step, &trailing) !=
            3 ||
        !(grid.step > 0) || !(grid.max > grid.min) || !std::isfinite(grid.max)) {
        throw CommandError(kBadInput, "--grid: expected MIN,MAX,STEP with MIN < MAX and STEP > 0, "
                                      "got \"" +
                                          text + "\"");
    }
    return grid;
}

// The environment variable wins and is taken as it is. Next comes share/quenzel next to the
// program's directory, if the colour-matching table in it is readable, and last the directory
// fixed at build time. The illuminant table plays no part in the choice.
std::string dataDirectory() {
    if (const char* fromEnvironment = std::getenv("QUENZEL_DATA_DIR")) {
        return fromEnvironment;
    }
    const std::string installed = executableDirectory() + "/../share/quenzel";
    if (isReadable(installed + "/" + kCMFFile)) {
        return installed;
    }
    return QUENZEL_SOURCE_DATA_DIR;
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

NamedSpectra exampleSensor(const Grid& grid) {
    const double centres[] = {440, 500, 560, 620, 680};
    const double deviations[] = {22, 25, 25, 25, 30};
    NamedSpectra sensor{emptySpectra(5, grid), {}};
    const std::vector<double> wavelengths = gridWavelengths(grid, *sensor.spectra);
    std::vector<double> values(wavelengths.size());
    for (int c = 0; c < 5; ++c) {
        for (size_t k = 0; k < wavelengths.size(); ++k) {
            // A Gaussian with peak 1 at the centre: the 500 nm channel, deviation 25, has z = 1 at
            // 525 nm and so the value exp(-0.5), about 0.607.
            const double z = (wavelengths[k] - centres[c]) / deviations[c];
            values[k] = std::exp(-0.5 * z * z);
        }
        add(*sensor.spectra, values, wavelengths, "example sensor");
        sensor.names.push_back("channel " + std::to_string(static_cast<int>(centres[c])) + " nm");
    }
    return sensor;
}

// Gives one blackbody curve per temperature, each divided by its own radiance at 560 nm, so that
// it is 1 there.
NamedSpectra planckianRadiators(const Grid& grid, double fromKelvin, double toKelvin,
                                double stepKelvin) {
    // Second radiation constant c2 = h·c/k in nm·K; c1 cancels in the
    // normalisation.
    const double c2 = 1.438776877e7;
    const auto radiance = [c2](double nm, double kelvin) {
        // expm1 keeps its precision where the exponent is small, at long wavelengths and high
        // temperatures; at 560 nm and 2000 K the exponent is about 12.85.
        return std::pow(nm, -5.0) / std::expm1(c2 / (nm * kelvin));
    };
    // Both ends count: 2000 to 10000 in steps of 250 gives 32 + 1 = 33 curves, and a partial last
    // step is dropped. The quotient must not be negative, because it is cast to an unsigned type.
    const auto count = static_cast<uint64_t>(std::floor((toKelvin - fromKelvin) / stepKelvin)) + 1;
    NamedSpectra result{emptySpectra(count, grid), {}};
    const std::vector<double> wavelengths = gridWavelengths(grid, *result.spectra);
    std::vector<double> values(wavelengths.size());
    for (uint64_t t = 0; t < count; ++t) {
        const double kelvin = fromKelvin + static_cast<double>(t) * stepKelvin;
        const double reference = radiance(560.0, kelvin);
        for (size_t k = 0; k < wavelengths.size(); ++k) {
            values[k] = radiance(wavelengths[k], kelvin) / reference;
        }
        add(*result.spectra, values, wavelengths, "Planckian radiator");
        result.names.push_back("Planck " + std::to_string(static_cast<int>(kelvin)) + " K");
    }
    return result;
}

// `skip` counts through the parts in order: with parts of 3 and 4 spectra, 4 leaves out the second
// spectrum of the second part. A value at or beyond the total leaves nothing out, and the capacity
// is then not reduced.
NamedSpectra combine(const std::vector<const NamedSpectra*>& parts, const Grid& grid, size_t skip) {
    uint64_t total = 0;
    for (const NamedSpectra* part : parts) {
        total += part->spectra->numPopulatedSpectra();
    }
    NamedSpectra result{emptySpectra(total - (skip < total ? 1 : 0), grid), {}};
    size_t index = 0;
    for (const NamedSpectra* part : parts) {
        MatrixRef data = part->spectra->spectralData();
        // index advances in the loop header, so `continue` still counts the spectrum it skips.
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
    const NamedSpectra illuminants = builtinIlluminants(grid, directory);
    const NamedSpectra planckians = planckianRadiators(grid, 2000, 10000, 250);
    return combine({&illuminants, &planckians}, grid);
}

SpectraRef spectraFromCSV(const std::string& path, const Grid& grid, uint64_t skipRows,
                          uint64_t skipCols, bool transpose) {
    QZLError error;
    SpectraRef spectra;
    // The library can refuse a file by throwing or by returning no spectra with a description in
    // `error`; both end as a CommandError that names the file.
    try {
        spectra = Spectra::spectraWithCSV(path, skipRows, skipCols, transpose, grid.min, grid.max,
                                          grid.step, &error);
    } catch (const QZLException& e) {
        throw CommandError(kBadInput, path + ": " + e.name() + ": " + e.reason());
    }
    if (!spectra) {
        throw CommandError(kBadInput,
                           path + ": " +
                               (error.description.empty() ? "no data rows" : error.description));
    }
    return spectra;
}

} // namespace quenzel::cli
