/*
 * Gives each test its own temporary directory as the program directory, so the trace file log.bin
 * and the device-log files land there and are read back by name. TearDown undoes the override
 * after each test.
 */
#include "tests/device/LinkFixture.h"

#include <filesystem>

#include "platform/ProgramDirectory.h"

namespace torvik::test {

void LinkFixture::SetUp() {
    // The trailing slash lets file names be appended directly.
    directory = tempDir.path().string() + "/";
    OverrideProgramDirectory(directory);
}

void LinkFixture::TearDown() { OverrideProgramDirectory({}); }

std::vector<std::string> LinkFixture::TraceLines() const { return TraceTexts(directory + "log.bin"); }

std::vector<std::uint8_t> LinkFixture::FileBytes(const std::string& name) const {
    return ReadFileBytes(directory + name);
}

bool LinkFixture::FileExists(const std::string& name) const { return std::filesystem::exists(directory + name); }

void LinkFixture::OpenFresh() {
    // Tracing is off before the open so that it leaves no trace line, and the record is cleared so
    // that only later traffic shows. A failing ASSERT here ends only this helper.
    link.DisableTracing();
    ASSERT_EQ(link.Open(), DeviceOk);
    device.ClearRecord();
}

// Each int keeps only its low 8 bits, so byte lists can be written as plain numbers.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

}  // namespace torvik::test
