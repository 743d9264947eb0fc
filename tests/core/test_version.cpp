/*
 * Pins the version constants, the form of the version text and the fields an exception hands back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "TestHelpers.h"

TEST(Version, ConstantsAreExact) {
    EXPECT_STREQ(QuenzelVersionString, "@(#)PROGRAM:Quenzel  PROJECT:Quenzel-1\n");
    EXPECT_EQ(QuenzelVersionNumber, 1.0);
}

TEST(Version, InfoIsShortVersionDashBuildVersion) {
    const std::string info = QZL_getVersionInfo();
    const std::string prefix = "1.0-";
    // The strict comparison guarantees at least one build character; all_of returns true for an
    // empty range and would otherwise accept "1.0-".
    ASSERT_GT(info.size(), prefix.size()) << info;
    EXPECT_EQ(info.substr(0, prefix.size()), prefix);
    const std::string build = info.substr(prefix.size());
    // std::isdigit is undefined for negative values, hence unsigned char.
    EXPECT_TRUE(std::all_of(build.begin(), build.end(), [](unsigned char c) {
        return std::isdigit(c) != 0;
    })) << info;
}

TEST(Errors, RecordAndExceptionCarryTheirFields) {
    QZLException exception("MatrixDimensionException", "reason text");
    EXPECT_EQ(exception.name(), "MatrixDimensionException");
    EXPECT_EQ(exception.reason(), "reason text");
    EXPECT_STREQ(exception.what(), "reason text");
    EXPECT_GT(std::strlen(QZLBundleIdentifier), 0u);
}
