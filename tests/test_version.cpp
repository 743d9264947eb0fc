/*
 * Pins the library's version constants and info string, and checks that an exception gives back
 * the name and reason it was built with.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "TestHelpers.h"

TEST(Version, ConstantsAreExact) {
    EXPECT_STREQ(QuenzelVersionString, "@(#)PROGRAM:Quenzel  PROJECT:Quenzel-1\n");
    EXPECT_EQ(QuenzelVersionNumber, 1.0);
}

TEST(Version, InfoIsShortVersionDashBuildVersion) {
    const std::string info = QZL_getVersionInfo();
    // The build part may be any run of digits, so a new build passes.
    EXPECT_TRUE(std::regex_match(info, std::regex(R"(1\.0-[0-9]+)"))) << info;
}

TEST(Errors, RecordAndExceptionCarryTheirFields) {
    QZLException exception("MatrixDimensionException", "reason text");
    EXPECT_EQ(exception.name(), "MatrixDimensionException");
    EXPECT_EQ(exception.reason(), "reason text");
    EXPECT_STREQ(exception.what(), "reason text");
    EXPECT_GT(std::strlen(QZLBundleIdentifier), 0u);
}
