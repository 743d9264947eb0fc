/*
 * Turns a Calibration into its JSON document and back, and applies one to counts. readCalibration
 * checks a document member by member and rebuilds the struct; calibrationOf reaches it from the
 * command's options through readCalibrationFor. A caller then has to run requireCalibrationFits on
 * the run's channels before applying gains or a matrix, because the values are matched to channels
 * by position alone. The method string decides which of gains and matrix is filled, and the code
 * that writes, reads or describes a calibration branches on it.
 */
#include "cli/jobs/CalibrationFile.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "cli/jobs/Jobs.h"
#include "cli/options/OptionValues.h"
#include "fileio/AtomicFile.h"
#include "fileio/CommandError.h"
#include "fileio/MatrixIO.h"
#include "fileio/NumberText.h"

namespace quenzel::cli {

namespace {

using Json = nlohmann::ordered_json;

constexpr char kFormat[] = "quenzel-calibration";

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// A JSON number that reads back to the same double; NaN cannot occur in a
// calibration (the fits refuse what would give one).
Json number(double value) {
    return Json(value);
}

// The checks of one document, each naming the file and the member.
class Reader {
  public:
    Reader(const std::string& path, const Json& document) : path_(path), document_(document) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw CommandError(kBadInput, path_ + ": " + what);
    }

    const Json& member(const char* name, Json::value_t kind, const char* kindName) const {
        const auto found = document_.find(name);
        if (found == document_.end()) {
            fail(std::string("no \"") + name + "\" member; a calibration file holds it");
        }
        // number_float stands for any number here, because JSON text such as 12 parses as an
        // integer and 12.5 as a float. The other kinds must match exactly.
        const bool fits =
            kind == Json::value_t::number_float ? found->is_number() : found->type() == kind;
        if (!fits) {
            fail(std::string("\"") + name + "\" is " + found->type_name() + "; expected " +
                 kindName);
        }
        return *found;
    }

    std::string text(const char* name) const {
        return member(name, Json::value_t::string, "a string").get<std::string>();
    }

    // An array of `count` finite numbers (any count when 0).
    std::vector<double> numbers(const Json& array, const std::string& what, size_t count) const {
        // Tests for an array itself, since callers pass nested values, such as a matrix row, that
        // member() has not checked. With count 3, an array of 4 fails as "is 4 values; expected 3
        // numbers".
        if (!array.is_array() || (count != 0 && array.size() != count)) {
            fail(what + " is " +
                 (array.is_array() ? std::to_string(array.size()) + " values"
                                   : std::string(array.type_name())) +
                 "; expected " + std::to_string(count) + " numbers, one per channel");
        }
        std::vector<double> values;
        for (const Json& value : array) {
            // The kind is tested first, as get<double> throws the JSON library's own exception on
            // a string or null, which would lack the file's name.
            if (!value.is_number() || !std::isfinite(value.get<double>())) {
                fail(what + " holds " + value.dump() + "; expected finite numbers");
            }
            values.push_back(value.get<double>());
        }
        return values;
    }

  private:
    std::string path_;
    // A reference, not a copy: the document must outlive the Reader and the elements taken from
    // it.
    const Json& document_;
};

} // namespace

// ordered_json keeps members in the order they are assigned, so the order of these statements is
// the order in the file. A new member that is to be read back needs a matching step in
// readCalibration.
std::string calibrationJSON(const Calibration& c) {
    Json document;
    document["format"] = kFormat;
    document["version"] = c.version;
    document["method"] = c.method;
    document["unit"] = c.unit;
    document["channels"] = c.channels;
    if (c.method == kGainsMethod) {
        Json gains = Json::array();
        for (const double g : c.gains) {
            gains.push_back(number(g));
        }
        document["gains"] = gains;
    } else {
        Json rows = Json::array();
        for (const std::vector<double>& row : c.matrix) {
            Json values = Json::array();
            for (const double v : row) {
                values.push_back(number(v));
            }
            rows.push_back(values);
        }
        document["matrix"] = rows;
        document["condition_number"] = number(c.conditionNumber);
    }
    document["weighting"] = c.weighting;
    Json lights = Json::array();
    for (const CalibrationLight& light : c.lights) {
        Json residuals = Json::array();
        for (const double r : light.residuals) {
            residuals.push_back(number(r));
        }
        lights.push_back(Json{{"name", light.name}, {"residuals", residuals}});
    }
    document["lights"] = lights;
    Json inputs = Json::array();
    for (const CalibrationInput& input : c.inputs) {
        // An input without a hash gets null for sha256, which readCalibration turns back into an
        // empty string.
        inputs.push_back(Json{{"option", input.option},
                              {"name", input.name},
                              {"sha256", input.sha256.empty() ? Json() : Json(input.sha256)}});
    }
    document["inputs"] = inputs;
    document["created"] = c.created;
    document["quenzel_version"] = c.quenzelVersion;
    return document.dump(2) + "\n";
}

// Goes from the general to the particular: the file is readable, is JSON, is a calibration, has
// this version, and only then are the other members read. Channels precede the gains, matrix and
// residuals because their number fixes the lengths expected there.
Calibration readCalibration(const std::string& path) {
    requireReadableFile(path);
    noteInput(path);
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    // A file that could not be opened leaves the stream failed without the end-of-file flag, and
    // is refused here.
    if (!stream && !stream.eof()) {
        throw CommandError(kBadInput, path + ": cannot be read");
    }
    Json document;
    try {
        document = Json::parse(content.str());
    } catch (const Json::parse_error& e) {
        throw CommandError(kBadInput, path + ": not a calibration file: not JSON (at byte " +
                                          std::to_string(e.byte) + ")");
    }
    Calibration c;
    c.path = path;
    // The order of the tests matters: contains comes before the lookup because operator[] on this
    // non-const document would add a missing member as null, and is_object comes before both
    // because looking up a name in an array throws.
    if (!document.is_object() || !document.contains("format") || document["format"] != kFormat) {
        throw CommandError(kBadInput, path + ": not a calibration file (no \"format\": \"" +
                                          kFormat + "\"); quenzel calibrate writes them");
    }
    const Reader reader(path, document);
    // Nonnegative JSON integers parse as number_unsigned, so -1, 1.0 and "1" are refused for their
    // kind before the value is compared.
    const Json& version = reader.member("version", Json::value_t::number_unsigned, "an integer");
    if (version.get<int64_t>() != kCalibrationVersion) {
        reader.fail("calibration file version " + version.dump() + "; this Quenzel reads version " +
                    std::to_string(kCalibrationVersion));
    }
    c.version = kCalibrationVersion;
    c.method = reader.text("method");
    if (c.method != kGainsMethod && c.method != kMatrixMethod) {
        reader.fail("\"method\" is \"" + c.method + "\"; expected \"gains\" or \"matrix\"");
    }
    c.unit = reader.text("unit");
    const Json& channels = reader.member("channels", Json::value_t::array, "an array of names");
    // The set only finds repeats; the vector keeps the file's order, which ties gains[i] and
    // matrix column i to channels[i].
    std::set<std::string> seen;
    for (const Json& name : channels) {
        if (!name.is_string() || name.get<std::string>().empty()) {
            reader.fail("\"channels\" holds " + name.dump() + "; expected channel names");
        }
        if (!seen.insert(name.get<std::string>()).second) {
            reader.fail("\"channels\" names " + name.dump() + " twice");
        }
        c.channels.push_back(name.get<std::string>());
    }
    // Needed before k is used as a length: numbers() takes a count of 0 as any length, so without
    // this test a file with no channels could carry gains of arbitrary number.
    if (c.channels.empty()) {
        reader.fail("\"channels\" is empty; expected a name per channel");
    }
    const size_t k = c.channels.size();
    if (c.method == kGainsMethod) {
        c.gains = reader.numbers(reader.member("gains", Json::value_t::array, "an array"),
                                 "\"gains\"", k);
        for (size_t i = 0; i < k; ++i) {
            // numbers() has already refused values that are not finite, so this catches zero and
            // negative gains. Applying a gain divides by it, which 0 would not allow.
            if (!(c.gains[i] > 0.0)) {
                reader.fail("the gain of channel " + c.channels[i] + " is " + shortest(c.gains[i]) +
                            "; gains are positive");
            }
        }
    } else {
        const Json& rows = reader.member("matrix", Json::value_t::array, "3 rows");
        // Must come before rows[r], as operator[] on a const JSON array does not check the index.
        if (rows.size() != 3) {
            reader.fail("\"matrix\" has " + std::to_string(rows.size()) +
                        " rows; expected 3 (X, Y, Z)");
        }
        for (size_t r = 0; r < 3; ++r) {
            c.matrix.push_back(
                reader.numbers(rows[r], "row " + std::to_string(r + 1) + " of \"matrix\"", k));
        }
        c.conditionNumber =
            reader.member("condition_number", Json::value_t::number_float, "a number")
                .get<double>();
    }
    c.weighting = reader.text("weighting");
    for (const Json& light : reader.member("lights", Json::value_t::array, "an array")) {
        // Each test guards the next: light is const, and operator[] on a const object needs the
        // key to be there. The residuals' own kind is left to numbers().
        if (!light.is_object() || !light.contains("name") || !light["name"].is_string() ||
            !light.contains("residuals")) {
            reader.fail("\"lights\" holds " + light.dump() +
                        "; expected {\"name\", \"residuals\"}");
        }
        c.lights.push_back(
            {light["name"].get<std::string>(),
             reader.numbers(light["residuals"], "the residuals of light " + light["name"].dump(),
                            c.method == kGainsMethod ? k : 3)});
    }
    for (const Json& input : reader.member("inputs", Json::value_t::array, "an array")) {
        if (!input.is_object() || !input.contains("option") || !input["option"].is_string() ||
            !input.contains("name") || !input["name"].is_string()) {
            reader.fail("\"inputs\" holds " + input.dump() +
                        "; expected {\"option\", \"name\", "
                        "\"sha256\"}");
        }
        // The hash is optional: a missing member, null or a value that is not a string gives an
        // empty sha256.
        const Json sha = input.value("sha256", Json());
        c.inputs.push_back({input["option"].get<std::string>(), input["name"].get<std::string>(),
                            sha.is_string() ? sha.get<std::string>() : std::string()});
    }
    c.created = reader.text("created");
    c.quenzelVersion = reader.text("quenzel_version");
    return c;
}

Calibration readCalibrationFor(const std::string& path, const std::string& unit) {
    Calibration c = readCalibration(path);
    if (!unit.empty() && unit != c.unit) {
        throw CommandError(kBadInput, runningJob().name + ": --calibration " + c.path +
                                          " is for unit '" + c.unit + "', not --unit '" + unit +
                                          "'");
    }
    return c;
}

void requireCalibrationFits(const Calibration& c, const std::vector<std::string>& channels,
                            const std::string& channelSource) {
    const std::string& job = runningJob().name;
    // Vector equality compares names, number and order, so A, B against B, A is refused: the gains
    // and the matrix columns carry no names and would otherwise go to the wrong channels.
    if (channels != c.channels) {
        throw CommandError(kBadInput, job + ": --calibration " + c.path + " calibrates channels " +
                                          joined(c.channels) + "; the counts' channels are " +
                                          joined(channels) + " (" + channelSource + ")");
    }
}

std::string calibrationSummary(const Calibration& c) {
    std::string text;
    if (c.method == kGainsMethod) {
        text = "gains";
        for (size_t i = 0; i < c.gains.size(); ++i) {
            text += (i == 0 ? " " : ", ") + fixed(c.gains[i], 4);
        }
    } else {
        text = "matrix (3 x " + std::to_string(c.channels.size()) + ")";
    }
    return text + " of unit " + c.unit + " (" + c.path + ")";
}

// Leaves out the weighting, condition number, lights and inputs. The path is set by
// readCalibration, so a calibration fresh from a fit would show it empty. dump() without an indent
// gives one line.
std::string calibrationMemberJSON(const Calibration& c) {
    Json member;
    member["path"] = c.path;
    member["method"] = c.method;
    member["unit"] = c.unit;
    member["channels"] = c.channels;
    if (c.method == kGainsMethod) {
        member["gains"] = c.gains;
    } else {
        member["matrix"] = c.matrix;
    }
    member["created"] = c.created;
    member["quenzel_version"] = c.quenzelVersion;
    return member.dump();
}

MatrixRef applyCalibrationGains(const Calibration& c, const MatrixRef& counts) {
    MatrixRef gains = Matrix::matrixWithPointer(c.gains.data(), c.gains.size(), 1);
    if (!gains) {
        throw std::bad_alloc();
    }
    return callLibrary("--calibration " + c.path, [&] { return QZL_applyGains(counts, gains); });
}

MatrixRef applyCalibrationMatrix(const Calibration& c, const MatrixRef& counts) {
    MatrixRef matrix = Matrix::initWithRows(3, c.channels.size());
    if (!matrix) {
        throw std::bad_alloc();
    }
    // Each row is a vector of its own, so the rows are copied one at a time. A gains calibration
    // has no rows in c.matrix, so callers must choose by method before they call.
    for (size_t r = 0; r < 3; ++r) {
        std::copy(c.matrix[r].begin(), c.matrix[r].end(), matrix->data()[r]);
    }
    return callLibrary("--calibration " + c.path,
                       [&] { return QZL_applyCalibrationMatrix(matrix, counts); });
}

// The parser keeps references to options.path and options.unit and fills them later, so options
// must outlive the parsing.
void addCalibrationOptions(CLI::App& command, CalibrationOptions& options) {
    inputFile(command.add_option("--calibration", options.path,
                                 "the unit's calibration file (quenzel calibrate): gains divide "
                                 "the counts before the estimate, a matrix replaces it"));
    textValue(command.add_option("--unit", options.unit,
                                 "the unit's identifier, which the calibration file must name"),
              "ID");
}

// Neither option gives none, --unit alone is an error because there is nothing to check it
// against, and --calibration is read with or without a unit.
std::optional<Calibration> calibrationOf(const CalibrationOptions& options) {
    if (options.path.empty()) {
        if (!options.unit.empty()) {
            throw CommandError(kBadInput, runningJob().name + ": --unit needs --calibration FILE "
                                                              "(the unit's calibration)");
        }
        return std::nullopt;
    }
    return readCalibrationFor(options.path, options.unit);
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    // With a four-digit year the text takes 20 characters and a terminator, within the 32 here.
    // strftime needs room for both.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

} // namespace quenzel::cli
