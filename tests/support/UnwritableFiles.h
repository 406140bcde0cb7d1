#pragma once
#include <filesystem>
#include <memory>

namespace torvik::test {

// Files the calling thread cannot write while the object lives. On Linux each
// is made read-only and the thread loses root's override of file modes; on
// Windows another handle holds each one open exclusively, as a program that
// keeps a file open does (Wine lets root write read-only files).
class CUnwritableFiles {
public:
    CUnwritableFiles();
    ~CUnwritableFiles();
    CUnwritableFiles(const CUnwritableFiles&) = delete;
    CUnwritableFiles& operator=(const CUnwritableFiles&) = delete;

    // Makes `file` (created when missing) unwritable.
    void Add(const std::filesystem::path& file);

    // The system's error number for writing one: EACCES, or
    // ERROR_SHARING_VIOLATION on Windows.
    static int WriteError();
};

// The system's error number for a file in a folder that does not exist:
// ENOENT, or ERROR_PATH_NOT_FOUND on Windows.
int MissingFolderError();

}  // namespace torvik::test
