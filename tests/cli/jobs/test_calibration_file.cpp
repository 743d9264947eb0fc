// A unit's calibration file: what calibrationJSON writes reads back whole,
// and every document that is not a sound calibration is refused naming the
// file and the member at fault; a file for another unit or other channels
// is refused where it is applied.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandTestHelpers.h"
#include "cli/jobs/CalibrationFile.h"

namespace {

using namespace quenzel::cli;
using quenzel::cli::testing::commandError;
using quenzel::cli::testing::Scratch;

// A sound gains calibration that the tests copy or edit. The gains include 0.1 + 0.2 and 1 / 3,
// which a short decimal would not restore, and the second input has an empty hash. The refusal
// cases search the written JSON for texts such as 1.04, "Green" and "DUT-7", so changing a value
// here means changing those edits too.
Calibration gainsCalibration() {
    Calibration c;
    c.method = kGainsMethod;
    c.unit = "DUT-7";
    c.channels = {"Clear", "Red", "Green", "Blue"};
    c.gains = {1.04, 0.1 + 0.2, 1.0 / 3, 2.5e-3};
    c.weighting = "equal";
    c.lights = {{"A", {0.01, -0.02, 0.0, 1e-9}}, {"D65", {0, 0, 0, 0}}};
    c.inputs = {{"--counts", "counts.csv", "ab12"}, {"--reference-xyz", "-", ""}};
    c.created = "2026-12-26T10:00:00Z";
    c.quenzelVersion = "1.0";
    return c;
}

// Replaces the first `from` of `text` by `to` (the case's edit of a sound
// document).
std::string edited(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    // A text that is not found is reported and the document comes back unedited. EXPECT is used
    // since ASSERT cannot return from a function with a return value.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Runs both methods through write and read. Doubles are compared with plain equality, so the JSON
// must carry enough digits to restore each one exactly.
TEST(CalibrationFile, WhatIsWrittenReadsBackWholeBitForBit) {
    const Scratch scratch;
    const Calibration gains = gainsCalibration();
    const Calibration read = readCalibration(scratch.write("g.json", calibrationJSON(gains)));
    EXPECT_EQ(read.method, gains.method);
    EXPECT_EQ(read.unit, gains.unit);
    EXPECT_EQ(read.channels, gains.channels);
    EXPECT_EQ(read.gains, gains.gains); // 0.1 + 0.2 and 1/3 exactly
    ASSERT_EQ(read.lights.size(), 2u);
    EXPECT_EQ(read.lights[0].residuals, gains.lights[0].residuals);
    ASSERT_EQ(read.inputs.size(), 2u);
    EXPECT_EQ(read.inputs[0].sha256, "ab12");
    EXPECT_EQ(read.inputs[1].sha256, ""); // standard input: null in the file
    EXPECT_EQ(read.created, gains.created);
    EXPECT_EQ(read.path, scratch / "g.json");

    // The matrix variant swaps the gains for three rows of four numbers, one column per channel,
    // and each light then has three residuals instead of four. The entry 1e-300 checks that a very
    // small exponent survives the trip.
    Calibration matrix = gainsCalibration();
    matrix.method = kMatrixMethod;
    matrix.gains.clear();
    matrix.matrix = {{1, 2, 3, 4}, {0.5, 0.25, 0.125, 1e-300}, {-1, 0, 1, 2}};
    matrix.conditionNumber = 12.5;
    matrix.lights = {{"A", {0.1, 0.2, 0.3}}};
    const Calibration back = readCalibration(scratch.write("m.json", calibrationJSON(matrix)));
    EXPECT_EQ(back.matrix, matrix.matrix);
    EXPECT_EQ(back.conditionNumber, 12.5);
}

// Apart from the first two documents, each case makes one edit to the same sound document, so the
// refusal can only come from that edit. The whole message is compared, which makes its wording
// part of what is tested.
TEST(CalibrationFile, DocumentsThatAreNoSoundCalibrationAreRefusedByMember) {
    const Scratch scratch;
    const std::string sound = calibrationJSON(gainsCalibration());
    struct Case {
        std::string document;
        std::string message; // after "PATH: "
    };
    // The first document is 11 bytes long and stops where a value is due, so the error is placed
    // at byte 12, just past its end. Zero and -1.04 are both tried as a gain because zero is
    // refused too. Removing "1.04," leaves three gains for four channels, which must be reported
    // as a wrong count.
    const Case cases[] = {
        {"{\"format\": ", "not a calibration file: not JSON (at byte 12)"},
        {"[1, 2]", "not a calibration file (no \"format\": \"quenzel-calibration\"); quenzel "
                   "calibrate writes them"},
        {edited(sound, "\"version\": 1", "\"version\": 2"),
         "calibration file version 2; this Quenzel reads version 1"},
        {edited(sound, "\"version\": 1", "\"version\": \"1\""),
         "\"version\" is string; expected an integer"},
        {edited(sound, "\"method\": \"gains\"", "\"method\": \"offsets\""),
         "\"method\" is \"offsets\"; expected \"gains\" or \"matrix\""},
        {edited(sound, "\"unit\": \"DUT-7\",", ""),
         "no \"unit\" member; a calibration file holds it"},
        {edited(sound, "\"Green\"", "\"Red\""), "\"channels\" names \"Red\" twice"},
        {edited(sound, "\"Green\"", "\"\""), "\"channels\" holds \"\"; expected channel names"},
        {edited(sound, "1.04", "-1.04"), "the gain of channel Clear is -1.04; gains are positive"},
        {edited(sound, "1.04", "0"), "the gain of channel Clear is 0; gains are positive"},
        {edited(sound, "1.04,", ""), "\"gains\" is 3 values; expected 4 numbers, one per channel"},
        {edited(sound, "1.04", "null"), "\"gains\" holds null; expected finite numbers"},
        {edited(sound, "\"weighting\": \"equal\"", "\"weighting\": 1"),
         "\"weighting\" is number; expected a string"},
        {edited(sound, "\"name\": \"A\",", ""),
         "\"lights\" holds {\"residuals\":[0.01,-0.02,0.0,1e-09]}; expected {\"name\", "
         "\"residuals\"}"},
    };
    for (const Case& c : cases) {
        const std::string path = scratch.write("c.json", c.document);
        EXPECT_EQ(commandError([&] { readCalibration(path); }), path + ": " + c.message)
            << c.document;
    }
}

TEST(CalibrationFile, AFileForAnotherUnitOrOtherChannelsIsRefusedWhereItIsApplied) {
    const Scratch scratch;
    // Refusals made where the file is applied start with the running job's name, so it has to be
    // set before the messages below are compared.
    runningJob().name = "estimate";
    const std::string path = scratch.write("g.json", calibrationJSON(gainsCalibration()));
    // An empty unit means that none was asked for, and the file is accepted whatever unit it
    // names.
    EXPECT_EQ(readCalibrationFor(path, "").unit, "DUT-7");
    EXPECT_EQ(readCalibrationFor(path, "DUT-7").unit, "DUT-7");
    EXPECT_EQ(commandError([&] { readCalibrationFor(path, "DUT-8"); }),
              "estimate: --calibration " + path + " is for unit 'DUT-7', not --unit 'DUT-8'");

    const Calibration c = readCalibration(path);
    // The same channels in the same order must pass; an exception here would fail the test. The
    // call below leaves out Blue, so a file with more channels than the data is refused.
    requireCalibrationFits(c, {"Clear", "Red", "Green", "Blue"}, "the responsivity");
    const std::string refusal = commandError([&] {
        requireCalibrationFits(c, {"Clear", "Red", "Green"}, "the responsivity");
    });
    // Looks only for parts of the message, the file's own channels and the name of the other side,
    // so the wording between them is left open.
    EXPECT_NE(refusal.find("estimate: --calibration " + path +
                           " calibrates channels Clear, "
                           "Red, Green, Blue"),
              std::string::npos)
        << refusal;
    EXPECT_NE(refusal.find("the responsivity"), std::string::npos) << refusal;
}

} // namespace
