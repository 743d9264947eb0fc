// Columns by the header's names: the order a header gives, the letter case
// that tells x, y and Y apart, names refused (unknown, repeated, missing),
// numbered and named channels, and the match of counts' channels against a
// responsivity's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileio/ColumnNames.h"

namespace {

using quenzel::cli::ChannelMatch;
using quenzel::cli::channelNumber;
using quenzel::cli::ComponentNames;
using quenzel::cli::HeaderMapping;
using quenzel::cli::mapChannels;
using quenzel::cli::mapComponents;
using quenzel::cli::matchChannels;

using Names = std::vector<std::string>;
using Columns = std::vector<uint64_t>;

// The inner lists are alternative spellings of one component, so "L" and "L*" in the same header
// are a repeat, not two components.
const ComponentNames kXYZ = {{"X"}, {"Y"}, {"Z"}};
const ComponentNames kLab = {{"L", "L*"}, {"a", "a*"}, {"b", "b*"}};
const ComponentNames kxyY = {{"x"}, {"y"}, {"Y"}};

TEST(ColumnNames, ComponentsAreTakenByNameInAnyOrderAndCase) {
    struct Case {
        Names header;
        const ComponentNames* components;
        // Indexed by component, holding the header's column counted from 0. For the header z, x,
        // y, X stands in column 1, Y in 2 and Z in 0, giving {1, 2, 0}; the inverse mapping would
        // be {2, 0, 1}, so this case catches a swapped direction.
        Columns columnOf;
    };
    const Case cases[] = {
        {{"X", "Y", "Z"}, &kXYZ, {0, 1, 2}},  {{"Y", "X", "Z"}, &kXYZ, {1, 0, 2}},
        {{"z", "x", "y"}, &kXYZ, {1, 2, 0}},  {{"b*", "L", "a*"}, &kLab, {1, 2, 0}},
        {{"l*", "A", "B"}, &kLab, {0, 1, 2}}, {{"Y", "x", "y"}, &kxyY, {1, 2, 0}},
        {{"X", "y", "Y"}, &kxyY, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        const HeaderMapping mapping = mapComponents(c.header, *c.components);
        // The message indexes three names, so a header in this table needs at least three entries.
        EXPECT_TRUE(mapping.ok()) << c.header[0] << c.header[1] << c.header[2];
        EXPECT_EQ(mapping.columnOf, c.columnOf) << c.header[0] << c.header[1] << c.header[2];
    }
}

TEST(ColumnNames, UnknownRepeatedAndMissingNamesAreRefusedAtTheirColumn) {
    struct Case {
        Names header;
        const ComponentNames* components;
        HeaderMapping::Fault fault;
        // column is where the scan stopped and other the earlier column it collides with, both
        // counted from 0. An unknown name has no partner, and other is then 0.
        uint64_t column, other;
    };
    // Against X, Y, Z letter case is ignored, so x, y, Y fills X and Y and then hits Y again:
    // column 2 repeats column 1. Against x, y, Y the header X, Y, Z passes X as x and Y as itself,
    // and fails at Z in column 2.
    const Case cases[] = {
        {{"X", "X", "Z"}, &kXYZ, HeaderMapping::kRepeated, 1, 0},
        {{"X", "Y", "Q"}, &kXYZ, HeaderMapping::kUnknown, 2, 0},
        {{"A", "B", "C"}, &kXYZ, HeaderMapping::kUnknown, 0, 0},
        {{"X", "Y", "Z", "X"}, &kXYZ, HeaderMapping::kRepeated, 3, 0},
        {{"L", "L*", "b"}, &kLab, HeaderMapping::kRepeated, 1, 0},
        // Letter case is all that tells y from Y: "y" twice is a repeat,
        // "X, Y, Z" is not x, y, Y.
        {{"x", "y", "y"}, &kxyY, HeaderMapping::kRepeated, 2, 1},
        {{"X", "Y", "Z"}, &kxyY, HeaderMapping::kUnknown, 2, 0},
        {{"x", "y", "Y"}, &kXYZ, HeaderMapping::kRepeated, 2, 1},
    };
    for (const Case& c : cases) {
        const HeaderMapping mapping = mapComponents(c.header, *c.components);
        EXPECT_EQ(mapping.fault, c.fault) << c.header[0] << c.header[1] << c.header[2];
        EXPECT_EQ(mapping.column, c.column) << c.header[0] << c.header[1] << c.header[2];
        EXPECT_EQ(mapping.other, c.other) << c.header[0] << c.header[1] << c.header[2];
        // A refused header leaves no partial mapping behind that a caller could use by mistake.
        EXPECT_TRUE(mapping.columnOf.empty());
    }
    // A missing component has no column to point at, so the fault carries its name instead. This
    // header has two names and cannot join the table above, whose messages read a third.
    const HeaderMapping missing = mapComponents({"Z", "X"}, kXYZ);
    EXPECT_EQ(missing.fault, HeaderMapping::kMissing);
    EXPECT_EQ(missing.missing, "Y");
}

TEST(ColumnNames, NumberedChannelsAreTakenByNumberAndNamedOnesInOrder) {
    uint64_t number = 0;
    for (const std::string name : {"ch3", "C3", "channel 3", "Channel_3", "ch03"}) {
        EXPECT_TRUE(channelNumber(name, number)) << name;
        EXPECT_EQ(number, 3u) << name;
    }
    // The last name is refused for its size although 99999999999 would fit in a uint64_t: the
    // accepted range is narrower than the type. "channel 3 nm" shows that text after the digits
    // disqualifies a name.
    for (const std::string name : {"ch", "chx", "channel 3 nm", "Clear", "c-3", "ch99999999999"}) {
        EXPECT_FALSE(channelNumber(name, number)) << name;
    }
    bool numbered = false;
    HeaderMapping mapping = mapChannels({"ch5", "ch4", "ch3", "ch2", "ch1"}, numbered);
    EXPECT_TRUE(numbered);
    // Slot 0 belongs to the lowest number, not to the first column: ch1 stands in column 4, so the
    // list starts with 4.
    EXPECT_EQ(mapping.columnOf, (Columns{4, 3, 2, 1, 0}));
    mapping = mapChannels({"c0", "ch2", "ch1"}, numbered);
    // Channels are ranked by number, so counting may start at 0: c0, ch1, ch2 stand in columns 0,
    // 2, 1.
    EXPECT_EQ(mapping.columnOf, (Columns{0, 2, 1}));
    // ch1 and c1 are one channel.
    mapping = mapChannels({"ch1", "ch2", "c1"}, numbered);
    EXPECT_EQ(mapping.fault, HeaderMapping::kRepeated);
    EXPECT_EQ(mapping.column, 2u);
    mapping = mapChannels({"Blue", "Green", "Red", "Clear"}, numbered);
    // The flag was true after the first call above, so this also shows that it is cleared for
    // named channels.
    EXPECT_FALSE(numbered);
    EXPECT_EQ(mapping.columnOf, (Columns{0, 1, 2, 3}));
    mapping = mapChannels({"Red", "Green", "red"}, numbered);
    EXPECT_EQ(mapping.fault, HeaderMapping::kRepeated);
    EXPECT_EQ(mapping.other, 0u);
}

TEST(ColumnNames, CountsMatchTheResponsivitysChannelsByNameWhereBothNameThem) {
    struct Case {
        Names counts;
        bool countsNumbered;
        Names responsivity;
        // Indexed by the responsivity's channel, holding the row of the counts. For counts ch1,
        // ch2, ch3 against c3, c1, c2, c3 takes row 2, c1 row 0 and c2 row 1: {2, 0, 1}.
        Columns rowOf; ///< empty: in order
        // An empty rowOf means "in order" when this is false and "no match" when it is true, so
        // callers have to look at mismatch first.
        bool mismatch;
    };
    const Case cases[] = {
        {{"Blue", "Green", "Red", "Clear"},
         false,
         {"Clear", "Red", "Green", "Blue"},
         {3, 2, 1, 0},
         false},
        {{"blue", "GREEN", "Red", "Clear"},
         false,
         {"Clear", "Red", "Green", "Blue"},
         {3, 2, 1, 0},
         false},
        {{"Yellow", "Green", "Red", "Clear"}, false, {"Clear", "Red", "Green", "Blue"}, {}, true},
        {{"Green", "Red", "Clear"}, false, {"Clear", "Red", "Green", "Blue"}, {}, true},
        {{"Red", "Green"}, false, {"Red", "red"}, {}, true},
        // Numbered counts are the responsivity's channels in order, unless
        // its channels are numbered too.
        {{"ch1", "ch2", "ch3", "ch4"}, true, {"Clear", "Red", "Green", "Blue"}, {}, false},
        {{"ch1", "ch2", "ch3"}, true, {"c3", "c1", "c2"}, {2, 0, 1}, false},
        {{"ch1", "ch2", "ch3"}, true, {"c1", "c2", "c4"}, {}, true},
        {{"Clear", "Red", "Green"}, false, {"ch1", "ch2", "ch3"}, {}, true},
        // Either side without names: in order.
        {{}, false, {"Clear", "Red"}, {}, false},
        {{"Clear", "Red"}, false, {}, {}, false},
    };
    for (const Case& c : cases) {
        const ChannelMatch match = matchChannels(c.counts, c.countsNumbered, c.responsivity);
        // The guards keep an empty list from being indexed; "-" stands for a side without names.
        const std::string what = (c.counts.empty() ? "-" : c.counts[0]) + " / " +
                                 (c.responsivity.empty() ? "-" : c.responsivity[0]) +
                                 std::to_string(c.counts.size());
        EXPECT_EQ(match.mismatch, c.mismatch) << what;
        EXPECT_EQ(match.rowOf, c.rowOf) << what;
    }
}

} // namespace
