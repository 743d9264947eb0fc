/*
 * Builds a set of named light spectra on one wavelength grid and reports on it as a table, a plot
 * or CSV. makeTrainingSet checks the ranges, collects the model lights in Collected, reads the
 * tables and files, then puts both into one Spectra and scales the lights to Y = 100. The
 * reporting functions take that finished set with the grid it was made on. They share one rule:
 * row s of the spectra belongs to set.lights[s], so code that adds a spectrum must add its name
 * and family in the same order.
 */
#include "cli/jobs/TrainingSet.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "cli/jobs/Jobs.h"
#include "cli/report/Chromaticity.h"
#include "cli/report/Plot.h"
#include "cli/report/Svg.h"
#include "fileio/AtomicFile.h"
#include "fileio/CommandError.h"
#include "fileio/Inputs.h"
#include "fileio/MatrixIO.h"
#include "fileio/NumberText.h"

namespace quenzel::cli {

namespace {

// The model calls take the grid as three numbers. Lights made on this one grid can be mixed with
// each other, and addModelSpectrum relies on it when it pairs their values with wavelengths.
constexpr double kModelMin = kModelGrid.min, kModelMax = kModelGrid.max,
                 kModelStep = kModelGrid.step;

// The bands of a family: a range of peaks and of widths (nm) per band, from
// which each light's shapes are drawn by a Halton sequence (deterministic,
// and evenly spread over the ranges for any count).
struct BandRanges {
    // The index is the band, and its meaning belongs to the table: the phosphor whites run blue,
    // green-yellow, red, the primaries red, green, blue. The one-phosphor table has two bands, so
    // its third entries are fillers that the code does not read.
    double peakLow[3], peakHigh[3], widthLow[3], widthHigh[3];
};

// Phosphor-converted whites: a blue die and a green-yellow and a red
// phosphor, as today's LEDs are made.
const BandRanges kPhosphorRanges = {{445, 530, 610}, {458, 560, 645}, {17, 95, 75}, {24, 120, 95}};
// Narrow red, green and blue LEDs.
const BandRanges kPrimaryRanges = {{615, 515, 445}, {640, 535, 470}, {14, 25, 18}, {22, 36, 26}};
// A blue die and one yellow phosphor; the power ratio of phosphor to die
// from 1.5 to 4 places them along the cool whites.
const BandRanges kOnePhosphorRanges = {{445, 550, 0}, {460, 575, 0}, {18, 100, 0}, {24, 125, 0}};
constexpr double kOnePhosphorRatioLow = 1.5, kOnePhosphorRatioHigh = 4.0;

// Element `index` (from 1) of the Halton sequence of base `prime`.
double halton(uint64_t index, uint64_t prime) {
    double fraction = 1.0, result = 0.0;
    // Mirrors the digits of `index` behind the point: 6 in base 2 is 110, which gives 0.011, that
    // is 0.25 + 0.125 = 0.375. The result stays below 1. Index 0 would give 0, the low end of a
    // range, which is why the callers pass their counter plus 1.
    for (uint64_t i = index; i > 0; i /= prime) {
        fraction /= static_cast<double>(prime);
        result += fraction * static_cast<double>(i % prime);
    }
    return result;
}

// Quantities drawn together take different bases, so that they do not rise and fall together. Band
// b takes entry 2b for its peak and 2b + 1 for its width; the one-phosphor ratio takes the entry
// after its two bands.
constexpr uint64_t kPrimes[] = {2, 3, 5, 7, 11, 13, 17};

// The 2 × 3 shapes (peaks, widths) of draw `index` of `ranges`.
MatrixRef drawnShapes(const BandRanges& ranges, uint64_t index) {
    MatrixRef shapes = Matrix::initWithRows(2, 3);
    if (!shapes) {
        throw std::bad_alloc();
    }
    for (size_t b = 0; b < 3; ++b) {
        // Draw 0 of the phosphor ranges has p = 1/2 and w = 1/3 for the blue die: a peak of 445 +
        // 0.5 × 13 = 451.5 nm and a width of 17 + 7/3, about 19.3 nm. The same index thus gives
        // the same shapes on a rerun.
        const double p = halton(index + 1, kPrimes[2 * b]);
        const double w = halton(index + 1, kPrimes[2 * b + 1]);
        shapes->data()[0][b] = ranges.peakLow[b] + p * (ranges.peakHigh[b] - ranges.peakLow[b]);
        shapes->data()[1][b] = ranges.widthLow[b] + w * (ranges.widthHigh[b] - ranges.widthLow[b]);
    }
    return shapes;
}

// How many draws a target may pass over before it counts as unreachable.
constexpr uint64_t kDrawsPerTarget = 50;

// Pairs of the mixture family, by temperature: incandescent with LED
// whites, daylight with LED whites, and daylight with incandescent.
struct MixturePair {
    // The kinds are matched by text in pairLight, where a word other than "Planckian" or
    // "daylight" means an LED white. They also go into the names of the lights, so a changed
    // spelling changes the names.
    const char* first;
    double firstKelvin;
    const char* second;
    double secondKelvin;
};
const MixturePair kMixturePairs[] = {
    {"Planckian", 2700, "LED", 4000}, {"Planckian", 2856, "LED", 6500},
    {"Planckian", 3000, "LED", 5000}, {"daylight", 6504, "LED", 3000},
    {"daylight", 5003, "LED", 2700},  {"daylight", 6504, "Planckian", 2856},
};

// Steps evenly in mired (1e6 / K), which places more temperatures at the warm end. 2700 to 6500 K
// in 5 steps runs from 370.4 to 153.8 mired and gives 2700, 3162, 3815, 4808 and 6500 K. A count
// of 1 gives `from` alone, which avoids dividing by zero; a count of 0 gives an empty list.
std::vector<double> mireds(const KelvinRange& range) {
    std::vector<double> kelvin;
    for (uint64_t i = 0; i < range.count; ++i) {
        const double t =
            range.count == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(range.count - 1);
        const double mired = 1e6 / range.from + t * (1e6 / range.to - 1e6 / range.from);
        // Whole kelvin, so that names and reruns agree.
        kelvin.push_back(std::round(1e6 / mired));
    }
    return kelvin;
}

// Both ends are included: -0.01 to 0.01 in 3 steps gives -0.01, 0 and 0.01. A count of 1 gives
// `from` alone, without dividing by zero.
std::vector<double> evenly(double from, double to, uint64_t count) {
    std::vector<double> values;
    for (uint64_t i = 0; i < count; ++i) {
        const double t = count == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(count - 1);
        values.push_back(from + t * (to - from));
    }
    return values;
}

// The library calls take their temperatures and shares as a matrix of one row, with a column per
// value.
MatrixRef rowOf(const std::vector<double>& values) {
    MatrixRef row = Matrix::initWithRows(1, values.size());
    if (!row) {
        throw std::bad_alloc();
    }
    std::copy(values.begin(), values.end(), row->data()[0]);
    return row;
}

std::string kelvinText(double kelvin) {
    return std::to_string(static_cast<long>(std::lround(kelvin))) + " K";
}

std::string duvText(double duv) {
    char text[32];
    // A negative zero equals 0.0, so the conditional replaces it with a positive one; otherwise
    // the name would read "-0.000" instead of "+0.000".
    std::snprintf(text, sizeof text, "%+.3f", duv == 0.0 ? 0.0 : duv);
    return text;
}

// The lights being collected: spectra at 1 nm with their names.
struct Collected {
    // The two vectors run in parallel: spectra[i] is the light named in lights[i]. Use add() to
    // keep them so.
    std::vector<std::vector<double>> spectra;
    std::vector<TrainingLight> lights;

    // Copies row `index` of `models`, so that the caller may let the library's object go
    // afterwards. The row must exist.
    void add(const Spectra& models, uint64_t index, std::string name, std::string family) {
        const double* row = models.spectralData()->data()[index];
        spectra.emplace_back(row, row + models.numWavelengths());
        lights.push_back({std::move(name), std::move(family)});
    }
};

// A model call; the library's refusal names the option and its value.
template <typename Call> SpectraRef model(const std::string& option, Call&& call) {
    try {
        // Without this translation the user would see the library's refusal without the option
        // that caused it. CommandError carries kBadInput, as for the range checks in this code.
        return call();
    } catch (const QZLException& e) {
        throw CommandError(kBadInput, option + ": " + e.name() + ": " + e.reason());
    }
}

// A white of `ranges` at (cct, duv): the first draw from `*index` on whose
// bands can mix it (advancing `*index` past it), or null after
// kDrawsPerTarget draws.
SpectraRef mixableWhite(const BandRanges& ranges, double cct, double duv, uint64_t* index) {
    // One column is one target: CCT in row 0, Duv in row 1.
    MatrixRef target = Matrix::initWithRows(2, 1);
    if (!target) {
        throw std::bad_alloc();
    }
    target->data()[0][0] = cct;
    target->data()[1][0] = duv;
    for (uint64_t tries = 0; tries < kDrawsPerTarget; ++tries) {
        // The index moves on before the bands are tried, so a refused draw is used up too. If
        // draws 0 and 1 are refused and draw 2 fits, *index ends at 3 and the next call starts
        // with new shapes.
        MatrixRef shapes = drawnShapes(ranges, (*index)++);
        try {
            return QZLLight_bandsForCCTDuv(shapes, target, kModelMin, kModelMax, kModelStep);
        } catch (const QZLException& e) {
            // Only a target outside the bands' triangle is passed over.
            if (e.name() != QZLValueRangeException) {
                // Other refusals would repeat for the remaining draws and then pass for an
                // unreachable target, so they go on to the caller unchanged.
                throw;
            }
        }
    }
    return nullptr;
}

void checkWhiteRange(const std::string& option, const WhiteRange& range) {
    // A count of 0 switches the family off, so its limits are not looked at.
    if (range.cct.count == 0 || range.variants == 0) {
        return;
    }
    // Written as the negation of what must hold, so that a NaN, which fails each comparison, is
    // refused as well. FROM may equal TO. The message spells the limits out as numbers and has to
    // follow the QZL constants if they change.
    if (!(range.cct.from >= QZL_CCT_MIN && range.cct.to <= QZL_CCT_MAX &&
          range.cct.from <= range.cct.to && std::fabs(range.duvFrom) <= QZL_DUV_MAX &&
          std::fabs(range.duvTo) <= QZL_DUV_MAX && range.duvFrom <= range.duvTo &&
          range.duvCount > 0)) {
        throw CommandError(kBadInput, option + ": CCTs from 1000 to 100000 K (FROM <= TO) and Duv "
                                               "from -0.05 to 0.05 (FROM <= TO), counts above 0");
    }
}

void checkKelvinRange(const std::string& option, const KelvinRange& range, double low,
                      double high) {
    // The caller passes the limits of the model, as Planckian and daylight differ. The negated
    // form refuses NaN here too.
    if (range.count > 0 && !(range.from >= low && range.to <= high && range.from <= range.to)) {
        throw CommandError(kBadInput, option + ": temperatures from " + shortest(low) + " to " +
                                          shortest(high) + " K, FROM <= TO");
    }
}

// `range.variants` whites of a band family at every target, each of its own
// drawn bands; a target no draw can mix is counted in `unreachable`.
void addWhites(Collected& out, const std::string& family, const BandRanges& ranges,
               const WhiteRange& range, uint64_t& unreachable) {
    // One counter runs through the whole family, so that no two of its lights share a draw. It
    // follows that a changed count or range shifts the draws, and with them the bands, of the
    // targets that come after.
    uint64_t index = 0;
    for (const double cct : mireds(range.cct)) {
        for (const double duv : evenly(range.duvFrom, range.duvTo, range.duvCount)) {
            for (uint64_t v = 0; v < range.variants; ++v) {
                SpectraRef light = mixableWhite(ranges, cct, duv, &index);
                // After a failed search the remaining variants of this target are given up, so it
                // counts once however many lights are lost. Variants already added stay in the
                // set.
                if (!light) {
                    ++unreachable;
                    break;
                }
                // The number in the name is the draw that succeeded, counted from 1. It tells the
                // variants of a target apart; two lights of one target may be numbered #3 and #5
                // if a draw between them was refused.
                out.add(*light, 0,
                        family + " " + kelvinText(cct) + " Duv " + duvText(duv) + " #" +
                            std::to_string(index),
                        family);
            }
        }
    }
}

// A light of the mixture pairs: a Planckian, daylight or (set a) LED white.
SpectraRef pairLight(const char* kind, double kelvin) {
    // As a std::string the kind is compared by its characters; two const char* would be compared
    // by address.
    const std::string name = kind;
    if (name == "Planckian") {
        return QZLLight_planckian(rowOf({kelvin}), kModelMin, kModelMax, kModelStep);
    }
    if (name == "daylight") {
        return QZLLight_daylight(rowOf({kelvin}), kModelMin, kModelMax, kModelStep);
    }
    // The search starts at draw 0 on each call, so an LED white of a given temperature has the
    // same bands in each pair, whatever the --led range is. It lies on Duv 0.
    uint64_t index = 0;
    return mixableWhite(kPhosphorRanges, kelvin, 0.0, &index);
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // Just the tail of `text` is lowered, so `suffix` must be given in lower case: ".csv" then
    // matches "LAMP.CSV" too.
    if (text.size() < suffix.size()) {
        return false;
    }
    std::string tail = text.substr(text.size() - suffix.size());
    // The parameter is unsigned char because std::tolower is undefined for the negative values
    // that a plain char may hold outside ASCII.
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == suffix;
}

// The files of --spectra: each file as given, each folder's .csv and .isd
// files in name order.
std::vector<std::string> spectraFiles(const std::vector<std::string>& paths) {
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        struct stat status {};
        // A path that stat cannot find is not refused here but falls to the branch for files,
        // where requireReadableFile deals with it.
        if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            DIR* directory = ::opendir(path.c_str());
            if (!directory) {
                throw CommandError(kBadInput, "--spectra " + path + ": cannot read the folder");
            }
            std::vector<std::string> inside;
            while (const dirent* entry = ::readdir(directory)) {
                const std::string name = entry->d_name;
                if (endsWith(name, ".csv") || endsWith(name, ".isd")) {
                    inside.push_back(path + "/" + name);
                }
            }
            ::closedir(directory);
            // readdir returns entries in no fixed order; sorting makes the order of the lights,
            // and so the CSV, repeatable. The order in which the paths were given is kept, since
            // each folder is sorted by itself.
            std::sort(inside.begin(), inside.end());
            // An empty folder is refused, since otherwise a mistyped path would quietly add no
            // light.
            if (inside.empty()) {
                throw CommandError(kBadInput,
                                   "--spectra " + path + ": the folder holds no .csv or .isd file");
            }
            files.insert(files.end(), inside.begin(), inside.end());
        } else {
            requireReadableFile(path);
            files.push_back(path);
        }
    }
    return files;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Takes model values through the same routine as measured spectra, so that both are brought onto
// the grid alike. `values` must point to as many numbers as the model grid has wavelengths.
void addModelSpectrum(Spectra& target, const double* values, const Grid& grid,
                      const std::string& what) {
    // Built on the first call and then reused, since the model grid is constant and this runs once
    // per model light.
    static const std::vector<double> wavelengths = [] {
        std::vector<double> nm;
        for (uint64_t k = 0; k < gridCount(kModelGrid); ++k) {
            nm.push_back(gridWavelength(kModelGrid, k));
        }
        return nm;
    }();
    addMeasuredSpectrum(target, wavelengths,
                        std::vector<double>(values, values + wavelengths.size()), grid, what);
}

// The counts multiply: the LED whites are 9 CCTs × 5 Duvs × 6 variants = 270 lights at most, the
// RGB ones 9 × 7 × 4 = 252, the RGBW ones 4 targets × 3 shares = 12, and the mixtures 6 pairs × 3
// shares = 18.
TrainingFamilies builtinTrainingFamilies() {
    TrainingFamilies families;
    families.cie = true;
    families.planckian = {1000, 25000, 80};
    families.daylight = {4000, 25000, 40};
    families.led = {{1800, 10000, 9}, -0.02, 0.02, 5, 6};
    families.onePhosphor = 80;
    families.rgb = {{1800, 10000, 9}, -0.02, 0.02, 7, 4};
    families.rgbw = {{2700, 6500, 4}, 0.0, 0.0, 1, 1};
    families.mixtures = 3;
    return families;
}

// Finds the family again from a light's name, so that a training set read back through --spectra
// is grouped as it was when written. The prefixes must match the names that makeTrainingSet gives;
// `otherwise` is the answer for names it does not know.
std::string familyOfName(const std::string& name, const std::string& otherwise) {
    static const char* const kFamilies[] = {"Planckian", "daylight", "phosphor LED",
                                            "RGBW",      "RGB",      "mixture"};
    for (const char* family : kFamilies) {
        // The space ends the word: without it "RGB" would also match "RGBW 2700 K", and the order
        // of the list would matter.
        const std::string prefix = std::string(family) + " ";
        if (name.compare(0, prefix.size(), prefix) == 0) {
            return family;
        }
    }
    static const char* const kCIE[] = {"A", "D50", "D55", "D60", "D65", "D75"};
    // These names must match in full, or a lamp whose name merely begins with A would count as a
    // CIE table.
    for (const char* table : kCIE) {
        if (name == table) {
            return "CIE";
        }
    }
    for (const char* prefix : {"FL", "HP", "LED-"}) {
        if (name.compare(0, std::string(prefix).size(), prefix) == 0) {
            return "CIE";
        }
    }
    return otherwise;
}

// Adds the lights in a fixed order: tables and files first, then the models by family. familyOrder
// later takes the order of the coverage table, the legend and the colours from it.
TrainingSet makeTrainingSet(const TrainingFamilies& f, const Grid& grid, uint64_t* unreachable) {
    // Ranges are checked and files listed before a light is computed, so that a wrong option or
    // path is reported at once.
    checkKelvinRange("--planckian", f.planckian, 100, 100000);
    checkKelvinRange("--daylight", f.daylight, 4000, 25000);
    checkWhiteRange("--led", f.led);
    checkWhiteRange("--rgb", f.rgb);
    checkWhiteRange("--rgbw", f.rgbw);
    const std::vector<std::string> files = spectraFiles(f.spectra);

    Collected out;
    uint64_t missed = 0;
    if (f.planckian.count > 0) {
        const std::vector<double> kelvin = mireds(f.planckian);
        // One call computes the whole family; row i of the result is the light of kelvin[i].
        SpectraRef lights = model("--planckian", [&] {
            return QZLLight_planckian(rowOf(kelvin), kModelMin, kModelMax, kModelStep);
        });
        for (size_t i = 0; i < kelvin.size(); ++i) {
            out.add(*lights, i, "Planckian " + kelvinText(kelvin[i]), "Planckian");
        }
    }
    if (f.daylight.count > 0) {
        const std::vector<double> kelvin = mireds(f.daylight);
        SpectraRef lights = model("--daylight", [&] {
            return QZLLight_daylight(rowOf(kelvin), kModelMin, kModelMax, kModelStep);
        });
        for (size_t i = 0; i < kelvin.size(); ++i) {
            out.add(*lights, i, "daylight " + kelvinText(kelvin[i]), "daylight");
        }
    }
    addWhites(out, "phosphor LED", kPhosphorRanges, f.led, missed);
    for (uint64_t i = 0; i < f.onePhosphor; ++i) {
        // Draws a peak or a width of band b with a base of its own. For i = 0 the die gets 445 +
        // 15/2 = 452.5 nm and a width of 18 + 6/3 = 20 nm, the phosphor 550 + 25/5 = 555 nm and
        // 100 + 25/7, about 103.6 nm.
        const auto drawn = [i](int b, bool width) {
            const double t = halton(i + 1, kPrimes[2 * b + (width ? 1 : 0)]);
            return width ? kOnePhosphorRanges.widthLow[b] + t * (kOnePhosphorRanges.widthHigh[b] -
                                                                 kOnePhosphorRanges.widthLow[b])
                         : kOnePhosphorRanges.peakLow[b] +
                               t * (kOnePhosphorRanges.peakHigh[b] - kOnePhosphorRanges.peakLow[b]);
        };
        // The fifth base, 11, is the first one not taken by the two bands. For i = 0 the ratio is
        // 1.5 + 2.5/11, about 1.73.
        const double ratio =
            kOnePhosphorRatioLow +
            halton(i + 1, kPrimes[4]) * (kOnePhosphorRatioHigh - kOnePhosphorRatioLow);
        // A column per band, die first: peaks in row 0, widths in row 1, powers in row 2. With the
        // die at 1 the phosphor's power is the ratio itself. No target is set here, so no draw can
        // miss one.
        MatrixRef bands = Matrix::initWithRows(3, 2);
        if (!bands) {
            throw std::bad_alloc();
        }
        for (int b = 0; b < 2; ++b) {
            bands->data()[0][b] = drawn(b, false);
            bands->data()[1][b] = drawn(b, true);
        }
        bands->data()[2][0] = 1.0;
        bands->data()[2][1] = ratio;
        SpectraRef light = QZLLight_bands(bands, kModelMin, kModelMax, kModelStep);
        out.add(*light, 0, "phosphor LED one phosphor #" + std::to_string(i + 1), "phosphor LED");
    }
    addWhites(out, "RGB", kPrimaryRanges, f.rgb, missed);
    if (f.rgbw.cct.count > 0) {
        // The RGB white of the first drawn primaries with a phosphor white of the
        // same target, at
        // a quarter, half and three quarters of the illuminance.
        for (const double cct : mireds(f.rgbw.cct)) {
            for (const double duv : evenly(f.rgbw.duvFrom, f.rgbw.duvTo, f.rgbw.duvCount)) {
                // Both searches restart at draw 0 for each target, so the RGBW lights do not
                // depend on the draws used up by the LED and RGB families.
                uint64_t rgbIndex = 0, whiteIndex = 0;
                SpectraRef rgb = mixableWhite(kPrimaryRanges, cct, duv, &rgbIndex);
                SpectraRef white = mixableWhite(kPhosphorRanges, cct, duv, &whiteIndex);
                // Both whites are needed for a mix. The target counts once as missed, though three
                // lights are lost with it.
                if (!rgb || !white) {
                    ++missed;
                    continue;
                }
                const std::vector<double> shares = {0.25, 0.5, 0.75};
                SpectraRef mixed = QZLLight_mix(rgb, white, rowOf(shares));
                // Row i of the mix belongs to shares[i], which the name gives after "W" as the
                // part of the phosphor white.
                for (size_t i = 0; i < shares.size(); ++i) {
                    out.add(*mixed, i,
                            "RGBW " + kelvinText(cct) + " Duv " + duvText(duv) + " W " +
                                shortest(shares[i]),
                            "RGBW");
                }
            }
        }
    }
    if (f.mixtures > 0) {
        std::vector<double> shares;
        // Dividing by one more than the count keeps the pure lights out: 3 mixtures give the
        // shares 0.25, 0.5 and 0.75, not 0 or 1.
        for (uint64_t i = 1; i <= f.mixtures; ++i) {
            shares.push_back(static_cast<double>(i) / (static_cast<double>(f.mixtures) + 1.0));
        }
        for (const MixturePair& pair : kMixturePairs) {
            SpectraRef mixed =
                QZLLight_mix(pairLight(pair.first, pair.firstKelvin),
                             pairLight(pair.second, pair.secondKelvin), rowOf(shares));
            for (size_t i = 0; i < shares.size(); ++i) {
                char share[16];
                std::snprintf(share, sizeof share, "%.2f", shares[i]);
                out.add(*mixed, i,
                        std::string("mixture ") + pair.first + " " + kelvinText(pair.firstKelvin) +
                            " + " + share + " " + pair.second + " " + kelvinText(pair.secondKelvin),
                        "mixture");
            }
        }
    }

    // Everything onto the grid: the CIE tables and files as --training reads
    // them, the models as measured spectra.
    std::vector<NamedSpectra> read;
    // Runs in parallel to `read`: "CIE" for the tables, or the file's base name, under which its
    // lights are grouped when their own names tell no family.
    std::vector<std::string> readFamilies;
    if (f.cie) {
        read.push_back(builtinIlluminants(grid));
        readFamilies.push_back("CIE");
    }
    for (const std::string& file : files) {
        NamedSpectra spectra;
        if (endsWith(file, ".isd")) {
            // An ISD file goes in as one spectrum: there is room for one, and the file's base name
            // is the one name it gets.
            spectra.spectra = Spectra::initWithCapacity(1, grid.min, grid.max, grid.step);
            if (!spectra.spectra) {
                throw std::bad_alloc();
            }
            addISDSpectra(*spectra.spectra, {file}, grid);
            spectra.names = {baseName(file)};
        } else {
            spectra.spectra = readSpectraFile(file, grid, Layout::Unknown, {}, &spectra.names);
        }
        read.push_back(std::move(spectra));
        readFamilies.push_back(baseName(file));
    }
    // Rows are counted before the set is allocated, as its capacity is fixed there. An empty set
    // is refused first.
    uint64_t total = out.spectra.size();
    for (const NamedSpectra& part : read) {
        total += part.spectra->numPopulatedSpectra();
    }
    if (total == 0) {
        throw CommandError(kBadInput, "training: no lights; give a family (--builtin, "
                                      "--planckian, ...) or --spectra");
    }
    TrainingSet set{Spectra::initWithCapacity(total, grid.min, grid.max, grid.step), {}};
    if (!set.spectra || !set.spectra->spectralData()) {
        throw CommandError(kNoResult,
                           "training: out of memory for " + std::to_string(total) + " spectra");
    }
    // Spectra that were read are on the grid already and go in as they are. Both this loop and the
    // next add one light per spectrum, which keeps the rows and set.lights in step.
    for (size_t p = 0; p < read.size(); ++p) {
        MatrixRef data = read[p].spectra->spectralData();
        for (uint64_t s = 0; s < read[p].spectra->numPopulatedSpectra(); ++s) {
            set.spectra->addSpectrumWithEqualSpacing(data->data()[s], grid.min, grid.max,
                                                     grid.step);
            const std::string& name = read[p].names[s];
            // Names from the tables need no lookup. A column "RGB 4000 K ..." in a user's file
            // joins the RGB family, while "desk lamp" is grouped under the file's name.
            set.lights.push_back(
                {name, readFamilies[p] == "CIE" ? "CIE" : familyOfName(name, readFamilies[p])});
        }
    }
    for (size_t i = 0; i < out.spectra.size(); ++i) {
        addModelSpectrum(*set.spectra, out.spectra[i].data(), grid, out.lights[i].name);
        set.lights.push_back(out.lights[i]);
    }
    // Every light at 100 lx (Y = 100 under the built-in CMFs on the grid),
    // so that the fit weighs each by its direction, not by its table's scale.
    MatrixRef xyz = QZLUtil_spectraToXYZ(builtinCMFs(grid), set.spectra);
    if (!xyz) {
        throw CommandError(kNoResult, "training: out of memory for the lights' XYZ");
    }
    for (uint64_t s = 0; s < set.lights.size(); ++s) {
        const double Y = xyz->data()[1][s];
        // Y becomes a divisor below, so zero, negative, infinite and NaN values are refused. A
        // file whose spectrum is zero over the whole visible range ends here, with its name in the
        // message.
        if (!(Y > 0.0 && std::isfinite(Y))) {
            throw CommandError(kBadInput, "training: " + set.lights[s].name +
                                              ": no illuminance on the grid (Y = " + shortest(Y) +
                                              "); a training light must be visible");
        }
        double* row = set.spectra->spectralData()->data()[s];
        // Y was taken before scaling, so the factor is the same along the row: a light with Y =
        // 250 is multiplied by 0.4 throughout, which leaves its chromaticity as it was.
        for (uint64_t k = 0; k < set.spectra->numWavelengths(); ++k) {
            row[k] *= 100.0 / Y;
        }
    }
    // A caller that does not want the count may pass null.
    if (unreachable) {
        *unreachable = missed;
    }
    return set;
}

namespace {

// Entry j of each vector belongs to set.lights[j]. A CCT that is not finite marks a light for
// which none was found, so test it before using the pair.
struct Chromaticities {
    std::vector<double> x, y, cct, duv;
};

Chromaticities chromaticitiesOf(const TrainingSet& set, const Grid& grid) {
    MatrixRef xyz = QZLUtil_spectraToXYZ(builtinCMFs(grid), set.spectra);
    // The second call depends on the first; if either returns null, the single test below reports
    // it. In the result row 0 holds the CCTs and row 1 the Duvs, with a column per light.
    MatrixRef cctDuv = xyz ? QZLUtil_XYZToCCTDuv(xyz) : nullptr;
    if (!cctDuv) {
        throw CommandError(kNoResult, "training: out of memory for the coverage");
    }
    Chromaticities c;
    const Locus xy = chromaticities(xyz);
    c.x = xy.x;
    c.y = xy.y;
    c.cct.assign(cctDuv->data()[0], cctDuv->data()[0] + cctDuv->numCols());
    c.duv.assign(cctDuv->data()[1], cctDuv->data()[1] + cctDuv->numCols());
    return c;
}

// Families in their order of first appearance.
std::vector<std::string> familyOrder(const TrainingSet& set) {
    std::vector<std::string> order;
    for (const TrainingLight& light : set.lights) {
        if (std::find(order.begin(), order.end(), light.family) == order.end()) {
            order.push_back(light.family);
        }
    }
    return order;
}

std::string rangeText(double low, double high, int decimals, bool sign) {
    // A family without a finite CCT still has its starting values, +inf and -inf, and shows "-". A
    // single light has equal ends and is printed as a range from its value to itself.
    if (!(low <= high)) {
        return "-";
    }
    char text[64];
    if (sign) {
        std::snprintf(text, sizeof text, "%+.*f to %+.*f", decimals, low, decimals, high);
    } else {
        std::snprintf(text, sizeof text, "%.*f to %.*f", decimals, low, decimals, high);
    }
    return text;
}

} // namespace

std::string coverageText(const TrainingSet& set, const Grid& grid) {
    const Chromaticities c = chromaticitiesOf(set, grid);
    std::vector<std::string> families = familyOrder(set);
    // "all" is handled as one more family that skips no light, so the last row of the table holds
    // the totals.
    families.push_back("all");
    std::string text = "quenzel: training: " + std::to_string(set.lights.size()) + " lights on " +
                       shortest(grid.min) + "-" + shortest(grid.max) + " nm in steps of " +
                       shortest(grid.step) + " nm\n";
    char line[256];
    std::snprintf(line, sizeof line, "  %-22s %6s  %-18s %-18s %s\n", "family", "count", "CCT (K)",
                  "Duv", "beyond |Duv| 0.05");
    text += line;
    const double inf = std::numeric_limits<double>::infinity();
    for (const std::string& family : families) {
        uint64_t count = 0, beyond = 0;
        // Starting from the wrong ends lets the first finite value set both low and high.
        double cctLow = inf, cctHigh = -inf, duvLow = inf, duvHigh = -inf;
        for (size_t j = 0; j < set.lights.size(); ++j) {
            if (family != "all" && set.lights[j].family != family) {
                continue;
            }
            ++count;
            // Lights without a finite CCT are counted as beyond the limit and kept out of the
            // ranges, where they would spoil the minimum and maximum. They are still part of the
            // family's count.
            if (std::isfinite(c.cct[j])) {
                cctLow = std::min(cctLow, c.cct[j]);
                cctHigh = std::max(cctHigh, c.cct[j]);
                duvLow = std::min(duvLow, c.duv[j]);
                duvHigh = std::max(duvHigh, c.duv[j]);
            } else {
                ++beyond;
            }
        }
        std::snprintf(
            line, sizeof line, "  %-22s %6lu  %-18s %-18s %lu\n", family.c_str(),
            static_cast<unsigned long>(count), rangeText(cctLow, cctHigh, 0, false).c_str(),
            rangeText(duvLow, duvHigh, 4, true).c_str(), static_cast<unsigned long>(beyond));
        text += line;
    }
    return text;
}

// Works out the chromaticities anew from the set, so it does not need coverageText to have run.
void writeCoveragePlot(const std::string& path, const TrainingSet& set, const Grid& grid) {
    checkPlotPath(path);
    const Chromaticities c = chromaticitiesOf(set, grid);
    const ChromaticityLoci loci = chromaticityLoci();
    // The region the lights cover, with a margin, at least the white region
    // so that the loci give the eye a scale.
    const auto span = [](const std::vector<double>& values, double low, double high) {
        // `low` and `high` are the limits of the diagram. If no value is finite, lo stays above hi
        // and the view centres between the limits.
        double lo = high, hi = low;
        for (const double v : values) {
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        const double centre = lo <= hi ? 0.5 * (lo + hi) : 0.5 * (low + high);
        // Half the spread plus 15 percent, but at least 0.08. Values from 0.25 to 0.45 give 0.35 ±
        // 0.115; values from 0.31 to 0.33 would give ± 0.0115 and are widened to 0.24 to 0.40.
        const double half = std::max(0.5 * (hi - lo) * 1.15, 0.08);
        return svg::Range{std::max(low, centre - half), std::min(high, centre + half)};
    };
    const svg::Axes axes =
        svg::Axes::fitEqualScale(62, 34, 600, 600, span(c.x, 0.0, 0.8), span(c.y, 0.0, 0.9));
    static const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                           "#8c564b", "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"};
    const std::vector<std::string> families = familyOrder(set);
    std::vector<svg::LegendEntry> legend;
    for (size_t f = 0; f < families.size(); ++f) {
        size_t count = 0;
        for (const TrainingLight& light : set.lights) {
            count += light.family == families[f] ? 1 : 0;
        }
        // The colour comes from the family's position and starts over after the tenth. The dots
        // below use the same expression; change both together, or the legend will name the wrong
        // families.
        legend.push_back({svg::LegendEntry::Kind::Dot,
                          {"", 6, kColours[f % std::size(kColours)]},
                          families[f] + " (" + std::to_string(count) + ")"});
    }
    for (const svg::LegendEntry& entry : chromaticityLegend(axes, loci, false)) {
        legend.push_back(entry);
    }
    const double legendTop = axes.top + axes.height + 46;
    // Rounded up, so that 7 entries take 4 rows. The canvas height is computed from this, which is
    // why the legend must be complete before the canvas is made.
    const size_t legendRows = (legend.size() + 1) / 2; // two entries a row
    svg::Canvas canvas(axes.left + axes.width + 20,
                       legendTop + static_cast<double>(legendRows) * 16 + 24, "cov-");
    drawChromaticityDiagram(canvas, axes, loci,
                            "CIE 1931 xy: the " + std::to_string(set.lights.size()) +
                                " lights of the training set",
                            false, false);
    // Families are drawn one after another in legend order. `members` picks their dots by index,
    // so the coordinate vectors are passed whole and need not be split.
    for (size_t f = 0; f < families.size(); ++f) {
        std::vector<size_t> members;
        for (size_t j = 0; j < set.lights.size(); ++j) {
            if (set.lights[j].family == families[f]) {
                members.push_back(j);
            }
        }
        canvas.dots(axes, c.x, c.y, kColours[f % std::size(kColours)], 5, &members);
    }
    labelTemperatures(canvas, axes, loci);
    canvas.legend(axes.left, legendTop, legend, 2);
    writeFileAtomically(path, canvas.document());
}

// Turns the set on its side: the spectra hold a light per row, the CSV a light per column and a
// wavelength per line. `grid` must be the one the set was made on, since the wavelength column is
// computed from it.
std::string trainingCSV(const TrainingSet& set, const Grid& grid, int digits) {
    const auto quoted = [](const std::string& name) {
        if (name.find_first_of(",\"") == std::string::npos) {
            return name;
        }
        // A comma in a name would start a new column. Such names are put in quotes and their own
        // quotes doubled: 5" tube, cold becomes "5"" tube, cold".
        std::string text = "\"";
        for (const char c : name) {
            text += c == '"' ? std::string("\"\"") : std::string(1, c);
        }
        return text + "\"";
    };
    const auto number = [digits](double value) {
        if (digits <= 0) {
            return shortest(value);
        }
        char text[64];
        // Rounds by printing and reading back, then lets shortest() write the result, so that
        // rounded and full values share one notation. With 3 digits 1234.5 prints as 1.23e+03 and
        // is read back as 1230.
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        return shortest(std::strtod(text, nullptr));
    };
    std::string text = "wavelength_nm";
    for (const TrainingLight& light : set.lights) {
        text += ',';
        text += quoted(light.name);
    }
    text += "\n";
    MatrixRef data = set.spectra->spectralData();
    for (uint64_t k = 0; k < set.spectra->numWavelengths(); ++k) {
        // Multiplying by k instead of adding the step again and again keeps rounding errors from
        // piling up along the column.
        text += shortest(grid.min + static_cast<double>(k) * grid.step);
        for (uint64_t s = 0; s < set.lights.size(); ++s) {
            text += ',';
            text += number(data->data()[s][k]);
        }
        text += "\n";
    }
    return text;
}

} // namespace quenzel::cli
