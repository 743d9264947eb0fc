// Training sets for the estimation, made from the library's light models
// (families of Planckians, daylight, phosphor-converted LEDs, RGB and RGBW
// mixtures and mixtures of two lights, over ranges of CCT and Duv) and from
// the user's own spectra; their coverage as text and as an xy diagram.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exampledata/BuiltinData.h"

namespace quenzel::cli {

/// The grid the light models are evaluated on before their spectra come onto
/// a job's grid: 360 to 830 nm in 1 nm steps, the observer's own.
inline constexpr Grid kModelGrid{360, 830, 1};

/// Appends `values` (one per kModelGrid wavelength) to `target` (a Spectra on
/// `grid` with a free slot) as a measured spectrum comes onto the grid
/// (addMeasuredSpectrum). Throws CommandError (bad input) naming `what` when
/// it cannot be added.
void addModelSpectrum(Spectra& target, const double* values, const Grid& grid,
                      const std::string& what);

/// COUNT temperatures from FROM to TO kelvin, evenly spaced in reciprocal
/// temperature (mired), as colour differences go; one count gives FROM.
struct KelvinRange {
    double from = 0, to = 0;
    uint64_t count = 0;
};

/// A grid of white targets: CCTs as KelvinRange, times DUV_COUNT Duv values
/// evenly from DUV_FROM to DUV_TO, with VARIANTS lights of different bands
/// at each.
struct WhiteRange {
    KelvinRange cct;
    double duvFrom = 0, duvTo = 0;
    uint64_t duvCount = 0;
    uint64_t variants = 1;
};

/// What a training set is made of; a family with a count of 0 is left out.
struct TrainingFamilies {
    bool cie = false;         ///< the CIE illuminant tables of data/
    KelvinRange planckian;    ///< Planckian radiators
    KelvinRange daylight;     ///< CIE daylight (4000 to 25000 K)
    WhiteRange led;           ///< phosphor-converted white LEDs (blue die, two phosphors)
    uint64_t onePhosphor = 0; ///< LEDs of a blue die and one yellow phosphor
    WhiteRange rgb;           ///< RGB mixtures of narrow primaries
    WhiteRange rgbw;          ///< RGB whites mixed with phosphor whites
    uint64_t mixtures = 0;    ///< shares per pair of the mixture pairs
    /// CSV spectra files, ISD files (by the .isd ending) and folders of them.
    std::vector<std::string> spectra;
};

/// The families of the built-in training set (data/quenzel_training_set.csv,
/// made by tools/generate_training_set): the CIE tables, 80 Planckians from
/// 1000 K to 25000 K, 40 daylights from 4000 K to 25000 K, phosphor LEDs at
/// 9 CCTs from 1800 K to 10000 K and 5 Duvs from -0.02 to +0.02 with 6
/// band shapes each, 80 one-phosphor LEDs, RGB mixtures at 9 CCTs and 7
/// Duvs with 4 sets of primaries each, RGBW at 4 CCTs, and 3 shares of each
/// mixture pair. Band shapes are drawn by a Halton sequence from the ranges
/// of today's LEDs: blue die 445-458 nm (width 17-24), green-yellow
/// phosphor 530-560 nm (95-120), red phosphor 610-645 nm (75-95); one
/// yellow phosphor 550-575 nm (100-125) at 1.5 to 4 times the die's power;
/// primaries 615-640 (14-22), 515-535 (25-36) and 445-470 nm (18-26).
TrainingFamilies builtinTrainingFamilies();

/// Light `j` of a set: its name and family ("CIE", "Planckian", "daylight",
/// "phosphor LED", "RGB", "RGBW", "mixture", or the file it came from).
struct TrainingLight {
    std::string name;
    std::string family;
};

/// A training set: its spectra on one grid and what each light is.
struct TrainingSet {
    SpectraRef spectra;
    std::vector<TrainingLight> lights;
};

/// The lights of `families` on `grid`, in the order of the members above.
/// Model lights are evaluated at 1 nm (360 to 830 nm) and come onto the grid
/// as a measured spectrum does; files are read as --training reads them.
/// A target a phosphor set or set of primaries cannot mix (outside the
/// triangle of its bands) is left to the other sets, and one none can mix
/// is left out and counted in `unreachable`. Throws CommandError (bad input)
/// naming the option and the value for a range the models refuse, and what
/// the readers throw.
TrainingSet makeTrainingSet(const TrainingFamilies& families, const Grid& grid,
                            uint64_t* unreachable = nullptr);

/// The family of a light named `name` in a training file: the family its
/// name begins with when it is a model's name, "CIE" for a CIE table's, else
/// `otherwise`.
std::string familyOfName(const std::string& name, const std::string& otherwise);

/// The coverage of `set` as lines of text: the count, the grid, and per
/// family and over all the count, the CCT and Duv ranges (from XYZ under
/// the built-in CMFs on the set's grid), and how many lie beyond |Duv| 0.05
/// where a CCT is not defined.
std::string coverageText(const TrainingSet& set, const Grid& grid);

/// Writes the xy diagram of `set` (each light a dot coloured by family, with
/// the spectral and Planckian loci) to `path` (checked as --plot paths are)
/// through a temporary file renamed into place.
void writeCoveragePlot(const std::string& path, const TrainingSet& set, const Grid& grid);

/// The set as a spectra file: a header "wavelength_nm,NAME,..." and one line
/// per grid wavelength, values in their shortest round-trip form or, with
/// `digits` above 0, rounded to that many significant digits.
std::string trainingCSV(const TrainingSet& set, const Grid& grid, int digits);

} // namespace quenzel::cli
