#pragma once
#include <string>
#include <vector>

namespace torvik::cli {

// Whether `wanted` may be written over `installed` without being asked:
// the same version needs --reinstall, an older one --allow-older. The
// server's list is newest first, so two versions it holds are ordered by
// their places in it; a version it lacks is ordered by its numbers, read as
// numbers ("V3.10" after "V3.9"). Surrounding spaces of the interface's text
// do not count.
enum class VersionStep { Newer, Same, Older };
VersionStep StepBetween(const std::u16string& installed, const std::u16string& wanted,
                        const std::vector<std::u16string>& newestFirst);

}  // namespace torvik::cli
