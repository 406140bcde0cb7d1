#include "tests/device/LinkFixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ProgramDirectory.h"

namespace torvik::test {

void LinkFixture::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvik-device-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory = pattern + "/";
    OverrideProgramDirectory(directory);
}

void LinkFixture::TearDown() {
    OverrideProgramDirectory({});
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

std::vector<std::string> LinkFixture::TraceLines() const {
    std::ifstream in(directory + "log.bin", std::ios::binary);
    std::vector<std::string> texts;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto close = line.find(']');
        texts.push_back(close == std::string::npos ? line : line.substr(close + 1));
    }
    return texts;
}

std::vector<std::uint8_t> LinkFixture::FileBytes(const std::string& name) const {
    std::ifstream in(directory + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool LinkFixture::FileExists(const std::string& name) const { return std::filesystem::exists(directory + name); }

void LinkFixture::OpenFresh() {
    link.DisableTracing();
    ASSERT_EQ(link.Open(), kDeviceOk);
    device.ClearRecord();
}

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

}  // namespace torvik::test
