#pragma once
#include <filesystem>

namespace torvik {

// Writes the deterministic sample repository into `dir` (created when
// missing; files of the same names are replaced), as a vendor's would look:
// versions "V2.11", "V2.10", "V2.05" and "V2.01" public, newest first, and
// "V2.12" internal-test only. Each has a part one a little over 1 MiB and not
// a multiple of it, a part two of a few hundred records, a 24-byte parameter
// block and a parameter part of a few records; "V2.12" has a record 0 of 10
// bytes or more (the tool does not write the version after part two), the
// others an empty one. The information text is Chinese release notes in the
// code page of this build's tools (CurrentWireCodepage): UTF-8, or GBK with a
// codepage.txt saying so; where that code page has no Chinese, English notes
// in plain ASCII. For the signer, each version has a security version
// (V2.01 1, V2.05 2, V2.10 3, V2.11 4, V2.12 5) and lists the simulated
// interfaces' hardware versions, HW-A3 and HW1.0. Returns false when a file
// cannot be written.
bool CreateSampleRepository(const std::filesystem::path& dir);

}  // namespace torvik
