#pragma once
#include <string>
#include <vector>

#include "platform/ProgramDirectory.h"
#include "tests/support/TestFiles.h"

namespace torvik::test {

// Sends the process trace into a temporary directory and reads it back as
// lines without their stamp.
class TraceCapture {
public:
    TraceCapture() { OverrideProgramDirectory(dir_.path().string() + "/"); }
    ~TraceCapture() { OverrideProgramDirectory(""); }

    std::vector<std::string> Lines() const { return TraceTexts(dir_.path() / "log.bin"); }

private:
    TempDir dir_;
};

}  // namespace torvik::test
