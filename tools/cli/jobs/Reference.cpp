/*
 * Turns whichever reference the user gave into one form, XYZ and lux with a column per light, so
 * that later steps need not ask where it came from. The options are declared first, then
 * requireOneReference settles that exactly one source is present, which readReference relies on
 * when it picks its branch. requireSameLights comes last, since the number of lights is known only
 * once the files are read. referenceInputs works from the typed options alone and needs none of
 * the data.
 */
#include "cli/jobs/Reference.h"

#include <algorithm>
#include <new>

#include "cli/jobs/Jobs.h"
#include "cli/options/OptionValues.h"

namespace quenzel::cli {

namespace {

// "set/a.isd" gives "a.isd"; a path without a slash is returned whole.
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void addReferenceOptions(CLI::App& command, ReferenceOptions& o) {
    CLI::Option* xyz = inputFile(command.add_option(
        "--reference-xyz", o.xyz, "the reference's XYZ of each light (any scale; with --lux)"));
    CLI::Option* lux =
        inputFile(command.add_option(
                      "--lux", o.lux,
                      "the reference's illuminance of each light: a file, or one number for all"),
                  "FILE|LUX");
    CLI::Option* spectra = inputFile(command.add_option(
        "--reference-spectra", o.spectra,
        "the reference's spectral irradiance of each light (W/m^2/nm): XYZ with Y in lux "
        "(683 lm/W x sum E*CMF*step over --grid)"));
    CLI::Option* isd = inputFile(command.add_option(
        "--reference-isd", o.isd,
        "one ISD file of spectral irradiance per light, in the order of the counts"));
    // CLI11 applies an exclusion in both directions, so each pair is named once. `lux` and `xyz`
    // are left compatible because they are used together.
    xyz->excludes(spectra)->excludes(isd);
    spectra->excludes(isd);
    lux->excludes(spectra)->excludes(isd);
}

void requireOneReference(const ReferenceOptions& o) {
    const std::string& job = runningJob().name;
    // Each bool adds 0 or 1. The exclusions above already refuse two sources at parsing, but not
    // the absence of any; --lux alone also counts 0 and ends here.
    const int sources = !o.xyz.empty() + !o.spectra.empty() + !o.isd.empty();
    if (sources != 1) {
        throw CommandError(kBadInput, job + ": give one reference: --reference-xyz FILE with "
                                            "--lux, --reference-spectra FILE or --reference-isd "
                                            "FILE...");
    }
    if (!o.xyz.empty() && o.lux.empty()) {
        throw CommandError(kBadInput, job + ": --reference-xyz needs --lux (a file of one lux "
                                            "per sample, or one number for all)");
    }
}

Reference readReference(const ReferenceOptions& o, const CommonOptions& common, const Grid& grid,
                        const SpectraRef& cmfs) {
    const LayoutRequest layout = common.layout();
    Reference reference;
    if (!o.xyz.empty()) {
        // A copy of kXYZ under another input name, so that the read options are looked up for
        // "reference-xyz" and not for the plain XYZ input.
        Quantity xyz = kXYZ;
        xyz.input = "reference-xyz";
        reference.xyz = readSamples(o.xyz, xyz, layout, common.read(xyz.input)).matrix;
        // Has to follow the XYZ: a single number is repeated for as many lights as were just read.
        // A lux file may still differ in length, which requireSameLights catches.
        reference.lux = readLux(o.lux, reference.xyz->numCols(), layout, common.read("lux"));
        reference.option = "--reference-xyz";
        reference.source = o.xyz;
        return reference;
    }
    SpectraRef spectra;
    if (!o.spectra.empty()) {
        spectra = readSpectraFile(o.spectra, grid, layout.forInput("reference-spectra"),
                                  common.read("reference-spectra"), &reference.names);
        // Names the reader made up say nothing the sample number does not.
        for (std::string& name : reference.names) {
            // Cleared, not erased, so that names[k] still belongs to light k.
            if (isMadeUpSpectrumName(name)) {
                name.clear();
            }
        }
        reference.option = "--reference-spectra";
        reference.source = o.spectra;
    } else {
        spectra = Spectra::initWithCapacity(o.isd.size(), grid.min, grid.max, grid.step);
        if (!spectra) {
            throw std::bad_alloc();
        }
        addISDSpectra(*spectra, o.isd, grid);
        // Same order as addISDSpectra was given the paths, which ties each name to its spectrum.
        for (const std::string& path : o.isd) {
            reference.names.push_back(baseName(path));
        }
        reference.option = "--reference-isd";
        reference.source = std::to_string(o.isd.size()) + " ISD files";
    }
    reference.spectra = spectra;
    reference.xyz = callLibrary("the reference spectra do not fit the CMFs",
                                [&] { return QZLUtil_spectraToXYZ(cmfs, spectra); });
    reference.lux = Matrix::initWithRows(1, reference.xyz->numCols());
    if (!reference.lux) {
        throw std::bad_alloc();
    }
    // Row 1 is Y, which is already in lux for spectra, so it serves as the illuminance of each
    // light. The copy gives both kinds of reference a 1 × N lux matrix.
    std::copy(reference.xyz->data()[1], reference.xyz->data()[1] + reference.xyz->numCols(),
              reference.lux->data()[0]);
    return reference;
}

void requireSameLights(const Reference& reference, const ReferenceOptions& o, uint64_t samples) {
    // The two counts can differ only with a lux file: a single number and spectra both take their
    // lux count from the XYZ. With 24 counts, 24 XYZ and 23 lux, the second test fails and the
    // message shows all three sizes.
    if (reference.xyz->numCols() == samples && reference.lux->numCols() == samples) {
        return;
    }
    std::string sizes = "--counts " + std::to_string(samples) + " samples, " + reference.option +
                        " " + std::to_string(reference.xyz->numCols());
    if (!o.lux.empty()) {
        sizes += ", --lux " + std::to_string(reference.lux->numCols());
    }
    throw CommandError(kBadInput, runningJob().name + ": the inputs do not fit (" + sizes +
                                      "): every input holds one sample per light");
}

std::vector<InputRecord> referenceInputs(const ReferenceOptions& o) {
    std::vector<InputRecord> inputs;
    if (!o.spectra.empty()) {
        inputs.push_back(inputRecord("--reference-spectra", o.spectra));
    }
    for (const std::string& path : o.isd) {
        inputs.push_back(inputRecord("--reference-isd", path));
    }
    if (!o.xyz.empty()) {
        inputs.push_back(inputRecord("--reference-xyz", o.xyz));
        double lux = 0.0;
        // Uses the same parseNumber test as readLux, so a value taken there as a number is not
        // looked for here as a file to hash.
        inputs.push_back(parseNumber(o.lux, lux) ? InputRecord{"--lux", o.lux, {}}
                                                 : inputRecord("--lux", o.lux));
    }
    return inputs;
}

} // namespace quenzel::cli
