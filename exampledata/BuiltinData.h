// The built-in example data of the command and the Python module: the CIE
// 1931 colour-matching functions and CIE illuminants from the data directory,
// a synthetic 5-channel sensor and Planckian radiators, all resampled onto
// one grid with the library's own add functions.
#pragma once

#include <string>
#include <vector>

#include "fileio/SpectralGrid.h"
#include "quenzel/Quenzel.h"

namespace quenzel::cli {

/// Spectra with a name per populated spectrum.
struct NamedSpectra {
    SpectraRef spectra;
    std::vector<std::string> names;
};

/// The directory holding the running command, or "" when the system does
/// not say.
std::string executableDirectory();

/// The directory of the built-in tables: $QUENZEL_DATA_DIR when set and not
/// empty, else the share directory beside an installed command, else (for a
/// program of the build tree only) the source tree's data/.
std::string dataDirectory();

/// The path of the built-in CIE 1931 2° table (in dataDirectory()).
std::string builtinCMFFile();

/// x̄, ȳ, z̄ of the CIE 1931 2° observer on `grid`, from the tables in
/// `directory` (dataDirectory() when not given).
SpectraRef builtinCMFs(const Grid& grid);
SpectraRef builtinCMFs(const Grid& grid, const std::string& directory);

/// The CIE illuminants (A, D50 … LED-V2) on `grid`, each over the range its
/// table covers, from the tables in `directory` (dataDirectory() when not
/// given).
NamedSpectra builtinIlluminants(const Grid& grid);
NamedSpectra builtinIlluminants(const Grid& grid, const std::string& directory);

/// The example sensor: five Gaussian channels (centres 440, 500, 560, 620 and
/// 680 nm; standard deviations 22, 25, 25, 25 and 30 nm; peak 1).
NamedSpectra exampleSensor(const Grid& grid);

/// Planckian radiators from `fromKelvin` to `toKelvin` in steps of
/// `stepKelvin`, from Planck's law, each normalised to 1 at 560 nm.
NamedSpectra planckianRadiators(const Grid& grid, double fromKelvin, double toKelvin,
                                double stepKelvin);

/// One Spectra holding the populated spectra of every part in order, leaving
/// out spectrum `skip` of the combined order (none when skip is npos).
NamedSpectra combine(const std::vector<const NamedSpectra*>& parts, const Grid& grid,
                     size_t skip = std::string::npos);

/// The built-in training database: data/quenzel_training_set.csv (the CIE
/// illuminants and the light models' families of `quenzel training
/// --builtin`, made by tools/generate_training_set), from `directory`
/// (dataDirectory() when not given), read onto `grid` as any spectra file.
NamedSpectra builtinTrainingDatabase(const Grid& grid);
NamedSpectra builtinTrainingDatabase(const Grid& grid, const std::string& directory);

/// The built-in light `name` on `grid`: a CIE illuminant of the table (any
/// letter case) or a Planckian radiator by temperature ("3000K", "6500 k",
/// 100 K to 100000 K). Throws CommandError (bad input) naming `option` (as
/// the user gave the light), the light and the known names.
NamedSpectra builtinLight(const std::string& name, const Grid& grid,
                          const std::string& option = "--illuminant");

/// The names of the CIE illuminants of the table, in its order.
std::vector<std::string> builtinLightNames();

/// Every built-in light's name with its source, in the order of the table.
std::vector<std::pair<std::string, std::string>> builtinLightList();

/// The white point (Y = 100) of the built-in light `name` under the CIE 1931
/// observer on 360–830 nm in 1 nm steps; "D65" is the library's own
/// D65_WhitePoint. Throws as builtinLight, naming `option`.
WhitePoint builtinWhitePoint(const std::string& name, const std::string& option);

} // namespace quenzel::cli
