// The reference instrument's measurement of a set of lights, as `evaluate`
// and `calibrate` take it: spectral irradiance (a spectra file, or one ISD
// file per light), or XYZ on any scale with each light's illuminance.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cli/io/Provenance.h"
#include "cli/options/Options.h"
#include "quenzel/Quenzel.h"

namespace quenzel::cli {

/// The reference options as typed.
struct ReferenceOptions {
    std::string xyz, lux, spectra;
    std::vector<std::string> isd;
};

/// The reference's inputs with their hashes (a --lux number with none), in
/// the order of the options.
std::vector<InputRecord> referenceInputs(const ReferenceOptions& o);

/// The reference read: XYZ (Y in lux from spectra), lux, the spectra (none
/// for XYZ), the names of its lights where its files give them, the option
/// it came from and a description of its source.
struct Reference {
    MatrixRef xyz, lux;
    SpectraRef spectra;
    std::vector<std::string> names;
    std::string option, source;
};

/// Adds --reference-xyz, --lux, --reference-spectra and --reference-isd to
/// `command`, each excluding the others (--lux goes with --reference-xyz).
void addReferenceOptions(CLI::App& command, ReferenceOptions& options);

/// Throws CommandError (bad input) "JOB: give one reference: ..." unless
/// exactly one reference is given, and "JOB: --reference-xyz needs --lux
/// ..." for XYZ without lux.
void requireOneReference(const ReferenceOptions& options);

/// Reads the reference on `grid`, its spectra's XYZ by `cmfs`. Throws what
/// the readers throw, and CommandError (bad input) when the spectra do not
/// fit the CMFs.
Reference readReference(const ReferenceOptions& options, const CommonOptions& common,
                        const Grid& grid, const SpectraRef& cmfs);

/// Throws CommandError (bad input) "JOB: the inputs do not fit (--counts N
/// samples, OPTION M[, --lux L]): every input holds one sample per light"
/// unless the reference holds `samples` lights.
void requireSameLights(const Reference& reference, const ReferenceOptions& options,
                       uint64_t samples);

} // namespace quenzel::cli
