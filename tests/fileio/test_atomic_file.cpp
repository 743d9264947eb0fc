// The one writer of the command's files: a file appears whole or not at all
// (its mode kept), a link is written through to its file, and a dangling
// link or an input of the same run is never replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CommandTestHelpers.h"
#include "fileio/AtomicFile.h"

namespace {

using namespace quenzel::cli;
using quenzel::cli::testing::commandError;
using quenzel::cli::testing::contentOf;
using quenzel::cli::testing::Scratch;

mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(AtomicFile, AFileIsReplacedWholeWithItsModeOrNotAtAll) {
    const Scratch scratch;
    const std::string path = scratch.write("result.csv", "earlier\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    writeFileAtomically(path, "X,Y,Z\n1,2,3\n");
    EXPECT_EQ(contentOf(path), "X,Y,Z\n1,2,3\n");
    EXPECT_EQ(modeOf(path), 0640u);

    {
        AtomicFile file(path);
        file.write("half of a res");
        // Until commit the target keeps what it held.
        EXPECT_EQ(contentOf(path), "X,Y,Z\n1,2,3\n");
    }
    // Never committed: the earlier file stays, and no temporary file is left.
    EXPECT_EQ(contentOf(path), "X,Y,Z\n1,2,3\n");
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"result.csv"});

    writeFileAtomically(scratch / "new.svg", "<svg/>");
    EXPECT_EQ(contentOf(scratch / "new.svg"), "<svg/>");
}

TEST(AtomicFile, ALinkIsWrittenThroughAndADanglingOneIsRefused) {
    const Scratch scratch;
    const std::string target = scratch.write("target.csv", "old\n");
    ASSERT_EQ(::symlink(target.c_str(), (scratch / "link.csv").c_str()), 0);
    writeFileAtomically(scratch / "link.csv", "new\n");
    EXPECT_EQ(contentOf(target), "new\n");
    char buffer[4096] = {};
    // The link is still a link, to the same file.
    ASSERT_GT(::readlink((scratch / "link.csv").c_str(), buffer, sizeof buffer - 1), 0);
    EXPECT_EQ(std::string(buffer), target);

    ASSERT_EQ(::symlink((scratch / "nothing.csv").c_str(), (scratch / "dangling.csv").c_str()), 0);
    EXPECT_EQ(commandError([&] { writeFileAtomically(scratch / "dangling.csv", "x"); }),
              scratch / "dangling.csv" + ": not writing through a dangling symbolic link (to " +
                  scratch / "nothing.csv" + ")");
    EXPECT_EQ(contentOf(scratch / "nothing.csv"), "(missing)");
}

TEST(AtomicFile, AnInputOfTheRunIsNeverReplaced) {
    const Scratch scratch;
    const std::string input = scratch.write("counts.csv", "1,2,3,4\n");
    noteInput(input);
    EXPECT_EQ(commandError([&] { writeFileAtomically(input, "X,Y,Z\n"); }),
              input + ": is also an input of this run; writing the result there would replace it "
                      "(name another file)");
    EXPECT_EQ(contentOf(input), "1,2,3,4\n");
}

} // namespace
