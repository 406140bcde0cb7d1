/*
 * Gives each test its own scratch directory and sends the process trace there. TempDir names the
 * directory from the process id, the test suite and the test name, clears anything left under that
 * name, and removes it when destroyed. TraceCapture owns a TempDir and, for as long as it lives,
 * points the program directory at it, so it must exist before the code under test writes its
 * trace. Its destructor resets the override before its TempDir member is destroyed, and Lines()
 * reads "log.bin" back as text.
 */
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ProgramDirectory.h"

namespace torvik::test {

// A fresh directory for one test, removed afterwards.
class TempDir {
public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("server-test-") + std::to_string(::getpid()) + "-" + info->test_suite_name() +
                           "-" + info->name();
        // Parameterized test names contain '/', which would otherwise create nested directories.
        for (char& c : name)
            if (c == '/') c = '_';
        path_ = std::filesystem::temp_directory_path() / name;
        // A directory left by an earlier run under the same name is emptied first, so each test
        // starts with nothing in it.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sends the process trace into a temporary directory and reads it back as
// lines without their stamp.
class TraceCapture {
public:
    // The trailing slash is part of the override, as a directory prefix.
    TraceCapture() { OverrideProgramDirectory(dir_.path().string() + "/"); }
    ~TraceCapture() { OverrideProgramDirectory(""); }

    std::vector<std::string> Lines() const {
        std::ifstream in(dir_.path() / "log.bin", std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(all, line)) {
            // Carriage returns are dropped, so CRLF and LF traces compare the same.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Everything up to and including the first ']' is the stamp. A line without one is
            // kept whole.
            const auto end = line.find(']');
            lines.push_back(end == std::string::npos ? line : line.substr(end + 1));
        }
        return lines;
    }

private:
    TempDir dir_;
};

}  // namespace torvik::test
