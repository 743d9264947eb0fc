// quenzel: runs the library's jobs on CSV files or on built-in example data.
// A thin caller of the public API: it reads inputs with the library's own
// readers, calls one entry point and writes the result.
#include <CLI/CLI.hpp>
#include <cblas.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include "quenzel/Blocks.h"
#include "quenzel/BuiltinData.h"
#include "quenzel/Demo.h"
#include "quenzel/MatrixIO.h"
#include "quenzel/Quenzel.h"

using namespace quenzel::cli;

namespace {

// One instance backs every subcommand, and several of them bind the same field: xyz, plot, grid,
// responsivity and the CSV settings are shared. That works because exactly one subcommand is
// accepted per run. An empty string means the option was not given, and the run functions choose
// built-in data or skip a step on that basis.
struct Options {
    CSVOptions csv;
    std::string output;
    // hardware_concurrency() may return 0 when the count is unknown; the max turns that into one
    // thread.
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    // Kept as text in MIN,MAX,STEP form and only parsed by the jobs that need a grid. The default
    // spans 400 nm in steps of 5, so 80 intervals.
    std::string grid = "380,780,5";

    // delta-e
    std::string reference, test, lux;
    bool de2000 = false;
    // lab / adapt input
    std::string xyz;
    // estimate
    std::string counts, cmfs, training, responsivity;
    std::vector<std::string> isd;
    // simulate
    std::string illuminant, spectrum;
    // adapt
    double strength = 0.0;
    bool ksfOffset = false;
    std::string plot;
};

void runLab(const Options& o) {
    MatrixRef xyz = readMatrix(o.xyz, o.csv);
    // The path is passed along with the matrix, and the check comes before the work is split, so
    // it covers the whole input once.
    requireRows(xyz, 3, o.xyz);
    // The callback receives its inputs as a list in the order given here, so in[0] is the block of
    // xyz. The 3 stands for the result rows L*, a* and b*; delta-e passes 1 because it yields one
    // value per sample.
    MatrixRef lab = computeInBlocks({xyz}, 3, o.threads, [](const std::vector<MatrixRef>& in) {
        return QZLUtil_XYZToLab(in[0]);
    });
    if (!lab) {
        throw CommandError(kNoResult, "lab: no result (out of memory)");
    }
    writeMatrix(*lab, o.output);
}

void runDeltaE(const Options& o) {
    MatrixRef reference = readMatrix(o.reference, o.csv);
    MatrixRef test = readMatrix(o.test, o.csv);
    std::vector<MatrixRef> inputs = {reference, test};
    // The list has two entries with --de2000 and three without it. Code that reads index 2 must
    // test de2000 first.
    if (!o.de2000) {
        inputs.push_back(readMatrix(o.lux, o.csv));
    }
    // The library checks the shapes; its exception names the problem.
    const auto compute = [&](const std::vector<MatrixRef>& in) -> MatrixRef {
        if (o.de2000) {
            // Only the CIEDE2000 branch needs this check here, because it converts each set to Lab
            // itself before comparing them. The other branch hands the XYZ sets to the library as
            // they are.
            if (in[0]->numRows() != 3 || in[1]->numRows() != 3) {
                throw CommandError(kBadInput, "--reference and --test must have 3 rows (X, Y, Z)");
            }
            return computeDeltaE2000(QZLUtil_XYZToLab(in[0]), QZLUtil_XYZToLab(in[1]));
        }
        return QZL_deltaEPlus(in[0], in[1], in[2]);
    };
    // Samples are columns, so all inputs must agree in numCols before they are cut into blocks.
    // The short-circuit on de2000 keeps inputs[2] from being read when no lux matrix was loaded.
    if (reference->numCols() != test->numCols() ||
        (!o.de2000 && inputs[2]->numCols() != reference->numCols())) {
        // Let the library report mismatched sample counts in its own words.
        compute(inputs);
    }
    MatrixRef result = computeInBlocks(inputs, 1, o.threads, compute);
    if (!result) {
        throw CommandError(kNoResult, "delta-e: no result");
    }
    writeMatrix(*result, o.output);
}

// The built-in set is made only when the path is empty. The last parameter is a plain function
// pointer, so the lambdas passed by the callers must not capture anything; they take the grid as
// their argument instead.
SpectraRef spectraOption(const std::string& path, const Grid& grid, const CSVOptions& csv,
                         SpectraRef (*builtin)(const Grid&)) {
    return path.empty() ? builtin(grid)
                        : spectraFromCSV(path, grid, csv.skipRows, csv.skipCols, csv.transpose);
}

SpectraRef sensorOption(const Options& o, const Grid& grid) {
    return spectraOption(o.responsivity, grid, o.csv,
                         [](const Grid& g) { return exampleSensor(g).spectra; });
}

// Without ISD files the base set is returned as it is. Otherwise a new set is filled with the base
// spectra first and the ISD spectra after them, in command-line order; two files on top of a base
// of 100 spectra give a capacity of 102.
SpectraRef trainingOption(const Options& o, const Grid& grid) {
    SpectraRef base = spectraOption(
        o.training, grid, o.csv, [](const Grid& g) { return builtinTrainingDatabase(g).spectra; });
    if (o.isd.empty()) {
        return base;
    }
    // The base set, copied unchanged (same grid), with room for the ISD spectra.
    const uint64_t baseCount = base->numPopulatedSpectra();
    SpectraRef training =
        Spectra::initWithCapacity(baseCount + o.isd.size(), grid.min, grid.max, grid.step);
    for (uint64_t s = 0; s < baseCount; ++s) {
        training->addSpectrumWithEqualSpacing(base->spectralData()->data()[s], grid.min, grid.max,
                                              grid.step);
    }
    for (const std::string& path : o.isd) {
        QZLError error;
        // A failed read is signalled by a false return, with the reason in error. It is turned
        // into an exception so that one bad file stops the job instead of leaving a smaller
        // training set.
        if (!training->addSpectrumFromISD(path, &error)) {
            throw CommandError(kBadInput, path + ": " + error.description);
        }
    }
    return training;
}

void runEstimate(const Options& o) {
    const Grid grid = parseGrid(o.grid);
    MatrixRef counts = readMatrix(o.counts, o.csv);
    SpectraRef cmfs = spectraOption(o.cmfs, grid, o.csv, builtinCMFs);
    SpectraRef training = trainingOption(o, grid);
    SpectraRef sensor = sensorOption(o, grid);
    // The spectra sets are captured by reference and shared by all blocks, possibly from several
    // threads at once, so this callback must not modify them. Only the counts differ from block to
    // block.
    const auto compute = [&](const std::vector<MatrixRef>& in) {
        return QZL_respToXYZ(cmfs, training, sensor, in[0]);
    };
    // Checks first on the whole set, so a bad shape is reported once.
    if (counts->numRows() != sensor->numPopulatedSpectra()) {
        compute({counts});
    }
    MatrixRef estimate = computeInBlocks({counts}, 3, o.threads, compute);
    if (!estimate) {
        throw CommandError(kNoResult, "estimate: no result (a per-sample system is singular)");
    }
    writeMatrix(*estimate, o.output);
}

// The light comes from a file or from the built-in illuminants. main has already made sure that
// one of the two options is present, and the parser refuses both together.
void runSimulate(const Options& o) {
    const Grid grid = parseGrid(o.grid);
    SpectraRef light;
    if (!o.spectrum.empty()) {
        light = spectraFromCSV(o.spectrum, grid, o.csv.skipRows, o.csv.skipCols, o.csv.transpose);
    } else {
        const NamedSpectra illuminants = builtinIlluminants(grid);
        // The loop ends at the first match because light is then set. Names are compared exactly,
        // so "d65" does not match "D65".
        for (size_t s = 0; s < illuminants.names.size() && !light; ++s) {
            if (illuminants.names[s] == o.illuminant) {
                // The matching spectrum is copied into a set of its own, so that counts are
                // generated for that illuminant alone and not for the whole built-in list.
                light = Spectra::initWithCapacity(1, grid.min, grid.max, grid.step);
                light->addSpectrumWithEqualSpacing(illuminants.spectra->spectralData()->data()[s],
                                                   grid.min, grid.max, grid.step);
            }
        }
        if (!light) {
            std::string known;
            for (const std::string& name : illuminants.names) {
                // The separator goes before every name but the first: "A" and then "D65" give "A,
                // D65".
                known += (known.empty() ? "" : ", ") + name;
            }
            throw CommandError(kBadInput, "--illuminant: unknown name \"" + o.illuminant +
                                              "\"; known: " + known);
        }
    }
    MatrixRef counts = generateTrainingCounts(sensorOption(o, grid), light);
    if (!counts) {
        throw CommandError(kNoResult, "simulate: no result");
    }
    writeMatrix(*counts, o.output);
}

void runAdapt(const Options& o) {
    MatrixRef xyz = readMatrix(o.xyz, o.csv);
    requireRows(xyz, 3, o.xyz);
    try {
        // The strength is not an argument of QZL_applyTandrilStrength, so it has to be configured
        // before the blocks start. An exception from this call is reworded to name the option at
        // fault.
        QZL_configureForTandrilStrength(o.strength, o.ksfOffset);
    } catch (const QZLException& e) {
        throw CommandError(kBadInput, "--strength: " + e.reason());
    }
    MatrixRef adapted = computeInBlocks({xyz}, 3, o.threads, [](const std::vector<MatrixRef>& in) {
        return QZL_applyTandrilStrength(in[0]);
    });
    if (!adapted) {
        throw CommandError(kNoResult, "adapt: no result (a sample could not be clipped to the "
                                      "adaptation polygon)");
    }
    // The plot is written before the matrix, so an exception while plotting leaves the result file
    // unwritten.
    if (!o.plot.empty()) {
        writeAdaptationPlot(o.plot, xyz, adapted, o.strength, o.ksfOffset);
    }
    writeMatrix(*adapted, o.output);
}

// Used by the five subcommands that read files; version and demo do without it. The skip and
// transpose settings apply to all CSV inputs of a command alike: with --skip-rows 1, estimate
// skips a line in the counts and also in each spectra file given.
void addCSVOptions(CLI::App& command, Options& o) {
    command.add_option("--skip-rows", o.csv.skipRows, "CSV pieces (lines) to skip in every input");
    command.add_option("--skip-cols", o.csv.skipCols, "CSV columns to skip in every input");
    command.add_flag("--transpose", o.csv.transpose, "inputs hold samples as rows");
    command.add_option("-o,--output", o.output, "write the result to this file");
    // The range check rejects 0 at parse time, so a typed value reaches computeInBlocks as at
    // least 1.
    command.add_option("--threads", o.threads, "threads for large inputs (default: all cores)")
        ->check(CLI::Range(1u, 4096u));
}

} // namespace

int main(int argc, char** argv) {
    // The command runs the library on threads of its own (--threads). The
    // library's products are small, and OpenBLAS's threads would only contend
    // with the command's for the cores (and serialise its calls): one
    // OpenBLAS thread per calling thread.
    openblas_set_num_threads(1);
    // The options registered below hold references to these fields and app.parse writes through
    // them, so o has to stay alive and in place until parsing is done.
    Options o;
    CLI::App app{"quenzel: colour-science computations for ambient-light sensor tests"};
    app.require_subcommand(1);

    CLI::App* version = app.add_subcommand("version", "print the library version");
    CLI::App* lab =
        app.add_subcommand("lab", "CIELAB (normalised to Y = 100, D65) of a 3 x N XYZ set");
    lab->add_option("XYZ", o.xyz, "CSV file, 3 x N (rows X, Y, Z)")->required();
    addCSVOptions(*lab, o);

    CLI::App* deltaE = app.add_subcommand("delta-e", "delta E plus of test against reference XYZ");
    deltaE->add_option("--reference", o.reference, "reference XYZ, 3 x N")->required();
    deltaE->add_option("--test", o.test, "test XYZ, 3 x N")->required();
    CLI::Option* luxOption = deltaE->add_option("--lux", o.lux, "ambient lux, 1 x N");
    CLI::Option* de2000Option =
        deltaE->add_flag("--de2000", o.de2000, "plain CIEDE2000 of the normalised Lab sets");
    // Giving both options is a parse error. That one of them is present is checked after parsing,
    // since neither can be marked as required on its own.
    luxOption->excludes(de2000Option);
    addCSVOptions(*deltaE, o);

    CLI::App* estimate = app.add_subcommand("estimate", "estimate XYZ from sensor counts");
    estimate->add_option("--counts", o.counts, "sensor counts, K x N (K = 4 or 5)")->required();
    estimate->add_option("--cmfs", o.cmfs, "colour-matching functions, 3 spectra on the grid");
    estimate->add_option("--training", o.training, "training spectra, one per row on the grid");
    estimate->add_option("--responsivity", o.responsivity, "sensor channels, one per row");
    estimate->add_option("--isd", o.isd, "ISD spectrometer files added to the training set");
    estimate->add_option("--grid", o.grid, "wavelength grid MIN,MAX,STEP in nm")
        ->capture_default_str();
    addCSVOptions(*estimate, o);

    CLI::App* simulate = app.add_subcommand("simulate", "counts the sensor reports for a light");
    CLI::Option* illuminantOption =
        simulate->add_option("--illuminant", o.illuminant, "a built-in CIE illuminant (e.g. D65)");
    CLI::Option* spectrumOption =
        simulate->add_option("--spectrum", o.spectrum, "spectra file, one per row on the grid");
    illuminantOption->excludes(spectrumOption);
    simulate->add_option("--responsivity", o.responsivity, "sensor channels, one per row");
    simulate->add_option("--grid", o.grid, "wavelength grid MIN,MAX,STEP in nm")
        ->capture_default_str();
    addCSVOptions(*simulate, o);

    CLI::App* adapt = app.add_subcommand("adapt", "display white of the white-point adaptation");
    // The parser checks only that a number is given. The range is left to the library, whose
    // exception runAdapt reports as bad input.
    adapt->add_option("--strength", o.strength, "adaptation strength in [0, 1)")->required();
    adapt->add_flag("--ksf-offset", o.ksfOffset, "add the strength's (a*, b*) offset");
    adapt->add_option("--plot", o.plot, "also draw the chromaticity diagrams to this SVG file");
    adapt->add_option("XYZ", o.xyz, "ambient XYZ, 3 x N")->required();
    addCSVOptions(*adapt, o);

    CLI::App* demo = app.add_subcommand("demo", "run every job on built-in example data");
    // Shares its field with adapt, where empty means no plot. The default name is therefore filled
    // in only when demo runs, not stored in the field.
    demo->add_option("--plot", o.plot,
                     "where to write the adaptation plot (default quenzel-demo-adaptation.svg)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "quenzel: %s (see quenzel --help)\n", e.what());
        // Usage errors return the command's own status instead of the codes CLI11 would choose
        // through app.exit.
        return kBadInput;
    }

    try {
        // A subcommand converts to true when it was parsed, so at most one branch runs.
        if (*version) {
            std::printf("Quenzel %s (version number %g)\n", QZL_getVersionInfo().c_str(),
                        QuenzelVersionNumber);
        } else if (*lab) {
            runLab(o);
        } else if (*deltaE) {
            if (!o.de2000 && o.lux.empty()) {
                throw CommandError(kBadInput, "delta-e: --lux is required (or --de2000)");
            }
            runDeltaE(o);
        } else if (*estimate) {
            runEstimate(o);
        } else if (*simulate) {
            if (o.illuminant.empty() && o.spectrum.empty()) {
                throw CommandError(kBadInput,
                                   "simulate: give --illuminant NAME or --spectrum FILE");
            }
            runSimulate(o);
        } else if (*adapt) {
            runAdapt(o);
        } else if (*demo) {
            runDemo(o.plot.empty() ? "quenzel-demo-adaptation.svg" : o.plot);
        }
    } catch (const CommandError& e) {
        std::fprintf(stderr, "quenzel: %s\n", e.what());
        return e.status();
    } catch (const QZLException& e) {
        std::fprintf(stderr, "quenzel: %s: %s\n", e.name().c_str(), e.reason().c_str());
        return kBadInput;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quenzel: %s\n", e.what());
        return kNoResult;
    }
    return kSuccess;
}
