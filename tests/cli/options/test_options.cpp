// The strict parsing of option values: numbers wholly numbers, counts in
// their range said in one wording, and --grid refused naming the grid as
// typed and what is wrong with it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CommandTestHelpers.h"
#include "cli/options/Options.h"

namespace {

using namespace quenzel::cli;
using quenzel::cli::testing::commandError;

TEST(Options, NumbersAreWholeNumbersAndAnEmptyValueIsSaidToBeOne) {
    EXPECT_EQ(parseNumberOption("--lux", "250"), 250);
    // Blanks around a number are accepted here, while a count refuses them, as ' 2' in the cases
    // of the next test shows.
    EXPECT_EQ(parseNumberOption("--lux", " 1e3 "), 1000);
    EXPECT_EQ(commandError([] { parseNumberOption("--lux", ""); }),
              "--lux: an empty value; expected a number");
    EXPECT_EQ(commandError([] { parseNumberOption("--lux", "250lx"); }),
              "--lux: '250lx' is not a number");
    // Well-formed text that overflows a double gets its own message, apart from the one for text
    // that is no number.
    EXPECT_EQ(commandError([] { parseNumberOption("--lux", "1e999"); }),
              "--lux: '1e999' is beyond the range of doubles (magnitude at most "
              "1.7976931348623157e308)");
}

TEST(Options, CountsAreWholeNumbersInTheirRange) {
    EXPECT_EQ(parseCountOption("--skip-rows", "0"), 0u);
    // Both bounds are inclusive: the cases below accept 64 and refuse 65 and 0 for the range 1 to
    // 64.
    EXPECT_EQ(parseCountOption("--threads", "16", 1, 64), 16u);
    struct Case {
        const char* text;
        uint64_t min, max;
        const char* problem;
    };
    // An empty problem means the text is accepted. The wording follows the range: without a limit
    // the message shows sample counts, with one it names both bounds. The 19-digit value would fit
    // in 64 bits, yet it is refused even under kNoCountLimit.
    const Case cases[] = {
        {"", 0, kNoCountLimit, "an empty value; expected a count (0, 1, 2, ...)"},
        {"-1", 0, kNoCountLimit, "'-1' is not a count (0, 1, 2, ...)"},
        {"2.0", 0, kNoCountLimit, "'2.0' is not a count (0, 1, 2, ...)"},
        {" 2", 0, kNoCountLimit, "' 2' is not a count (0, 1, 2, ...)"},
        {"1234567890123456789", 0, kNoCountLimit,
         "'1234567890123456789' is not a count (0, 1, 2, ...)"},
        {"0", 1, 64, "'0' is not a whole number from 1 to 64"},
        {"65", 1, 64, "'65' is not a whole number from 1 to 64"},
        {"64", 1, 64, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(countProblem(c.text, c.min, c.max), c.problem) << c.text;
    }
    // parseCountOption throws the text countProblem returns, with the option's name and a colon in
    // front.
    EXPECT_EQ(commandError([] { parseCountOption("--threads", "0", 1, 64); }),
              "--threads: '0' is not a whole number from 1 to 64");
}

TEST(Options, AGridIsThreeFiniteNumbersWithAtLeastTwoWavelengths) {
    const Grid grid = parseGrid("380,780,5");
    EXPECT_EQ(grid.min, 380);
    EXPECT_EQ(grid.max, 780);
    EXPECT_EQ(grid.step, 5);
    // A step that does not divide the range ends the grid below MAX.
    EXPECT_EQ(parseGrid("400,401,0.3").step, 0.3);

    struct Case {
        const char* text;
        const char* reason;
    };
    // Each text trips one check and pins which message wins. NaN and infinity are reported as not
    // finite rather than as a wrong order, and a MIN of 0 is refused although it lies below MAX.
    // From 380 to 381 a step of 5 reaches only 380, one wavelength. From 380 to 780 a step of
    // 0.001 makes 400 / 0.001 + 1 = 400001.
    const Case cases[] = {
        {"380,780", "expected MIN,MAX,STEP in nm (three numbers)"},
        {"380,780,5,1", "expected MIN,MAX,STEP in nm (three numbers)"},
        {"380;780;5", "expected MIN,MAX,STEP in nm (three numbers)"},
        {"380,inf,5", "MIN, MAX and STEP must be finite"},
        {"nan,780,5", "MIN, MAX and STEP must be finite"},
        {"0,780,5", "MIN must be a wavelength above 0 nm"},
        {"780,380,5", "expected MIN < MAX and STEP > 0"},
        {"380,780,0", "expected MIN < MAX and STEP > 0"},
        {"380,780,-5", "expected MIN < MAX and STEP > 0"},
        {"380,381,5", "fewer than two wavelengths"},
        {"380,780,0.001", "400001 wavelengths; at most 100000"},
    };
    for (const Case& c : cases) {
        // The whole message is compared, so the grid must be echoed exactly as typed, between the
        // option's name and the reason.
        EXPECT_EQ(commandError([&] { parseGrid(c.text); }),
                  std::string("--grid ") + c.text + ": " + c.reason)
            << c.text;
    }
}

} // namespace
