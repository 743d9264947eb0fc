// What the unit suites of the command share: a scratch directory, files
// written into it, and the CommandError a call ends with.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fileio/CommandError.h"

namespace quenzel::cli::testing {

// A fresh directory under the system's temporary one, removed afterwards.
class Scratch {
  public:
    Scratch() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quenzel-cli-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "";
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    // The names in the directory, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            result.push_back(entry.path().filename().string());
        }
        std::sort(result.begin(), result.end());
        return result;
    }

    // Writes `content` to NAME in the directory; returns its path.
    std::string write(const std::string& name, const std::string& content) const {
        const std::string path = *this / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

  private:
    std::filesystem::path path_;
};

// The whole content of `path`, or "(missing)".
inline std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "(missing)";
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The message of the CommandError that `call` ends with, its status checked
// against `status`; "(no error)" when it returns.
inline std::string commandError(const std::function<void()>& call, int status = kBadInput) {
    try {
        call();
    } catch (const CommandError& e) {
        EXPECT_EQ(e.status(), status) << e.what();
        return e.what();
    }
    return "(no error)";
}

} // namespace quenzel::cli::testing
