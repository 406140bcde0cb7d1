#pragma once
#include <string>
#include <vector>

#include "platform/ProgramDirectory.h"
#include "tests/support/TestFiles.h"

namespace torvik::test {

// Sends the process trace into a temporary directory and reads it back as
// lines without their stamp.
class CTraceCapture {
public:
    CTraceCapture() { OverrideProgramDirectory(dir_.path().string() + "/"); }
    ~CTraceCapture() { OverrideProgramDirectory(""); }

    std::vector<std::string> Lines() const { return TraceTexts(dir_.path() / "log.bin"); }

private:
    CTempDir dir_;
};

}  // namespace torvik::test
