#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace torvik::test {

// A fresh directory of its own for one test, removed afterwards.
class CTempDir {
public:
    CTempDir() {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto candidate = std::filesystem::temp_directory_path() / ("torvik-test-" + std::to_string(random()));
            std::error_code ec;
            if (std::filesystem::create_directory(candidate, ec)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("no fresh temporary directory");
    }
    ~CTempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The whole of a file; empty when missing. Read in blocks: GCC's optimiser
// raises false null-pointer warnings on istreambuf_iterator.
inline std::string ReadFileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text;
    char buffer[4096];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    return text;
}

// Raw bytes of a file; empty when missing.
inline std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& file) {
    const std::string text = ReadFileText(file);
    return {text.begin(), text.end()};
}

// Texts of the lines of a trace file, stamp columns cut off.
inline std::vector<std::string> TraceTexts(const std::filesystem::path& logFile) {
    std::ifstream in(logFile, std::ios::binary);
    std::vector<std::string> texts;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto close = line.find(']');
        texts.push_back(close == std::string::npos ? line : line.substr(close + 1));
    }
    return texts;
}

}  // namespace torvik::test
