/*
 * Makes files read-only for everyone. A per-thread CNoAccessOverride, held from construction to
 * destruction, takes away the calling thread's override of file modes.
 */
#include "tests/support/UnwritableFiles.h"

#include <cerrno>
#include <fstream>
#include <optional>

#include "tests/support/posix/NoAccessOverride.h"

namespace torvik::test {
namespace {

// One per thread: the capabilities dropped are the calling thread's.
thread_local std::optional<CNoAccessOverride> asAUser;

}  // namespace

CUnwritableFiles::CUnwritableFiles() { asAUser.emplace(); }

CUnwritableFiles::~CUnwritableFiles() { asAUser.reset(); }

void CUnwritableFiles::Add(const std::filesystem::path& file) {
    // Opening for append creates a missing file without truncating an existing one.
    std::ofstream{file, std::ios::app};
    namespace fs = std::filesystem;
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

int CUnwritableFiles::WriteError() { return EACCES; }

int MissingFolderError() { return ENOENT; }

}  // namespace torvik::test
