#pragma once
#include <filesystem>

namespace torvik {

// Writes the deterministic sample repository into `dir` (created when
// missing; files of the same names are replaced). Versions "V2.10" and
// "V2.11" are public, "V2.12" is internal-test only. Each has a part one a
// little over 1 MiB and not a multiple of it, a part two of a few hundred
// records, a 24-byte parameter block and a parameter part of a few records;
// "V2.11" has a record 0 of 10 bytes or more (the tool does not write the
// version after part two), the others an empty one. Returns false when a
// file cannot be written.
bool CreateSampleRepository(const std::filesystem::path& dir);

}  // namespace torvik
