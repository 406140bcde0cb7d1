/*
 * Loads a firmware repository directory into memory: info.txt, the version name lists, an optional
 * serial list and code page, an optional signed catalogue snapshot and release key list, and each
 * version's files under versions/<name>. LoadChecked notes each problem it finds and keeps going
 * where it can, and it returns a repository only when no problem was noted. Load and Check wrap
 * it, either joining the problems into one text or returning them as a list. Find and ServesSerial
 * compare names with their trailing zero bytes dropped, and InfoPieces cuts the info text into
 * record-sized pieces in the declared code page.
 */
#include "update_server/FirmwareRepository.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>

#include "wire/update/CatalogueSnapshot.h"
#include "wire/update/FirmwareManifest.h"
#include "wire/update/ReleaseKeyList.h"
#include "wire/update/ServerLimits.h"

namespace torvik {
namespace {

constexpr std::size_t kMaxRecordZeroBytes = kMaxReplyRecordBytes;
constexpr std::size_t kMaxListFileBytes = 64 * 1024;
constexpr std::size_t kMaxInfoBytes = 1024 * 1024;
// A part-two reply must fit the tool's record slots and its reply limit.
constexpr std::size_t kMaxPartTwoReplyRecords = kMaxReplyRecords;
constexpr std::size_t kMaxReplyBytes = kMaxReplyTotal;

// Returns false so callers can write return Fail(...) in one line; with a null error the text is
// dropped.
bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// Reads a whole file of at most `limit` bytes. A missing optional file reads
// as empty.
bool ReadFile(const std::filesystem::path& path, std::size_t limit, bool optional, Bytes& out, std::string* error) {
    // This exists overload does not throw, and an error while checking reads as not existing, so
    // an optional file that cannot be checked is treated as absent.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        if (optional) {
            out.clear();
            return true;
        }
        return Fail(error, "missing " + path.string());
    }
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return Fail(error, "cannot read " + path.string());
    // The size is checked before reading, so a file that is too large is refused before anything
    // is allocated for it.
    if (size > limit) return Fail(error, path.string() + " is larger than " + std::to_string(limit) + " bytes");
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(error, "cannot open " + path.string());
    out.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // A short read fails instead of leaving zero bytes from resize at the end of out.
    if (static_cast<std::size_t>(in.gcount()) != out.size()) return Fail(error, "cannot read " + path.string());
    return true;
}

// Names become directory names and go into 5-byte fields: keep them short
// and harmless.
bool ValidName(std::string_view name, std::size_t maxBytes) {
    // Rejecting "." and ".." and every character outside the allowed set, slashes included, keeps
    // a name to one directory level under versions/.
    if (name.empty() || name.size() > maxBytes || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

// One name per line; blank lines skipped; "\r\n" accepted.
bool ReadNameList(const std::filesystem::path& path, std::size_t maxBytes, bool optional, std::vector<std::string>& out,
                  std::string* error) {
    Bytes bytes;
    if (!ReadFile(path, kMaxListFileBytes, optional, bytes, error)) return false;
    out.clear();
    std::string line;
    auto finish = [&]() {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (line.empty()) return true;
        if (!ValidName(line, maxBytes))
            return Fail(error, path.string() + ": bad name \"" + line + "\" (1 to " + std::to_string(maxBytes) +
                                   " of A-Z a-z 0-9 . _ -)");
        // A duplicate fails the load instead of being skipped.
        if (std::find(out.begin(), out.end(), line) != out.end())
            return Fail(error, path.string() + ": \"" + line + "\" is listed twice");
        out.push_back(line);
        line.clear();
        return true;
    };
    for (std::uint8_t b : bytes) {
        if (b == '\n') {
            if (!finish()) return false;
        } else {
            line.push_back(static_cast<char>(b));
        }
    }
    // The last line needs no newline, because finish runs once more for it. After a trailing
    // newline that run sees an empty line and skips it.
    return finish();
}

std::string_view WithoutTrailingZeros(std::string_view text) {
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return text;
}

bool LoadVersion(const std::filesystem::path& dir, const std::string& name, FirmwareVersion& out, std::string* error) {
    out.name = name;
    Bytes partTwo;
    Bytes parameters;
    // The first failing read ends the chain, so error names only that file. record0.bin and the
    // signed manifest are optional and read as empty when missing.
    if (!ReadFile(dir / "part1.bin", kMaxPartOneBytes, false, out.partOne, error) ||
        !ReadFile(dir / "part2.bin", kMaxReplyBytes, false, partTwo, error) ||
        !ReadFile(dir / "parameter-block.bin", kMaxParameterBlockBytes, false, out.parameterBlock, error) ||
        !ReadFile(dir / "parameters.bin", kMaxReplyBytes, false, parameters, error) ||
        !ReadFile(dir / "record0.bin", kMaxRecordZeroBytes, true, out.recordZero, error) ||
        !ReadFile(dir / kSignedManifestFile, kMaxSignedManifestBytes, true, out.signedManifest, error))
        return false;
    if (out.partOne.empty()) return Fail(error, (dir / "part1.bin").string() + " is empty");
    out.partTwoRecords = SplitIntoRecords(partTwo);
    out.parameterRecords = SplitIntoRecords(parameters);

    // The reply holds the fixed head records plus one record per part-two chunk and one per
    // parameter chunk, and each record costs 4 bytes besides its own bytes. A version that would
    // need more records or bytes than one reply carries is refused at load instead of when it is
    // served.
    const std::size_t records = kPartTwoReplyHeadRecords + out.partTwoRecords.size() + out.parameterRecords.size();
    const std::size_t replyBytes = kReplyFixedHeadBytes + 4 * records + out.recordZero.size() + kLayoutRecordBytes +
                                   out.parameterBlock.size() + partTwo.size() + parameters.size();
    if (records > kMaxPartTwoReplyRecords || replyBytes > kMaxReplyBytes)
        return Fail(error, "version " + name + ": part two and parameter part do not fit one reply (" +
                               std::to_string(records) + " records, " + std::to_string(replyBytes) + " bytes)");
    return true;
}

// One line naming the code page of the texts; UTF-8 when the file is missing.
bool ReadCodepage(const std::filesystem::path& path, TextCodepage& out, std::string* error) {
    Bytes bytes;
    // The file may hold at most 64 bytes. A missing file, or one holding only whitespace, means
    // UTF-8.
    if (!ReadFile(path, 64, true, bytes, error)) return false;
    std::string name(bytes.begin(), bytes.end());
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    if (name.empty()) {
        out = TextCodepage::Utf8;
        return true;
    }
    const auto codepage = ParseCodepage(name);
    if (!codepage) return Fail(error, path.string() + ": unknown code page \"" + name + "\" (UTF-8 or GBK)");
    out = *codepage;
    return true;
}

}  // namespace

std::vector<Bytes> SplitIntoRecords(const Bytes& image, std::size_t recordBytes) {
    std::vector<Bytes> records;
    // A record size of zero gives no records instead of looping forever.
    if (recordBytes == 0) return records;
    // Ceiling division: a 10-byte image with 4-byte records reserves 3 and gives records of 4, 4
    // and 2 bytes. An empty image gives none.
    records.reserve((image.size() + recordBytes - 1) / recordBytes);
    for (std::size_t at = 0; at < image.size(); at += recordBytes) {
        const std::size_t n = std::min(recordBytes, image.size() - at);
        records.emplace_back(image.begin() + static_cast<std::ptrdiff_t>(at),
                             image.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    return records;
}

std::optional<FirmwareRepository> FirmwareRepository::Load(const std::filesystem::path& dir, std::string* error) {
    std::vector<std::string> problems;
    auto repo = LoadChecked(dir, problems);
    // Problems are joined with "; " in the order they were found. On success error is left
    // untouched.
    if (!repo && error) {
        error->clear();
        for (const auto& p : problems) *error += (error->empty() ? "" : "; ") + p;
    }
    return repo;
}

std::optional<FirmwareRepository> FirmwareRepository::Load(const std::filesystem::path& dir,
                                                           std::vector<std::string>& problems) {
    return LoadChecked(dir, problems);
}

std::vector<std::string> FirmwareRepository::Check(const std::filesystem::path& dir) {
    std::vector<std::string> problems;
    LoadChecked(dir, problems);
    return problems;
}

// Goes on past a problem wherever the rest can still be checked, so that one
// run names every problem.
std::optional<FirmwareRepository> FirmwareRepository::LoadChecked(const std::filesystem::path& dir,
                                                                  std::vector<std::string>& problems) {
    FirmwareRepository repo;
    // note clears why whether or not the step failed, so each step starts with an empty message.
    // The snapshot and key list steps below depend on why being empty before them.
    auto note = [&](bool ok, std::string& why) {
        if (!ok) problems.push_back(std::move(why));
        why.clear();
    };
    std::string why;
    note(ReadFile(dir / "info.txt", kMaxInfoBytes, false, repo.info, &why), why);
    note(ReadNameList(dir / "versions.txt", kMaxVersionNameBytes, false, repo.versions, &why), why);
    note(ReadNameList(dir / "internal-versions.txt", kMaxVersionNameBytes, false, repo.internalVersions, &why), why);
    note(ReadNameList(dir / "serials.txt", kMaxSerialBytes, true, repo.serials, &why), why);
    const bool codepageKnown = ReadCodepage(dir / "codepage.txt", repo.codepage, &why);
    note(codepageKnown, why);
    // The cut is tested only with a code page that was read. A loaded repository's info text
    // therefore always cuts into record-sized pieces, and InfoPieces never needs its fallback for
    // it.
    if (codepageKnown && !CutText(repo.info, repo.codepage, kFirmwareRecordBytes, &why)) {
        problems.push_back((dir / "info.txt").string() + " is " + why + " (codepage.txt declares the code page)");
        why.clear();
    }
    // A missing or empty snapshot file is allowed. When ReadFile fails, its message stays in why
    // for the note below; when a present file fails to parse, why is set instead; otherwise its
    // notAfter is kept.
    if (ReadFile(dir / kCatalogueSnapshotFile, kMaxSignedCatalogueBytes, true, repo.catalogueSnapshot, &why) &&
        !repo.catalogueSnapshot.empty()) {
        CatalogueError error = CatalogueError::None;
        const auto parsed = ParseSignedCatalogueSnapshot(repo.catalogueSnapshot, &error);
        if (parsed)
            repo.snapshotNotAfter = parsed->snapshot.notAfter;
        else
            why = (dir / kCatalogueSnapshotFile).string() + " is damaged (" + CatalogueErrorText(error) + ")";
    }
    note(why.empty(), why);
    if (ReadFile(dir / kReleaseKeyListFile, kMaxSignedKeyListBytes, true, repo.releaseKeyList, &why) &&
        !repo.releaseKeyList.empty()) {
        KeyListError error = KeyListError::None;
        if (!ParseSignedReleaseKeyList(repo.releaseKeyList, &error))
            why = (dir / kReleaseKeyListFile).string() + " is damaged (" + KeyListErrorText(error) + ")";
    }
    note(why.empty(), why);
    // For each version list, one record more than the list holds must fit the part-two reply's
    // record slots.
    if (repo.versions.size() + 1 > kMaxPartTwoReplyRecords ||
        repo.internalVersions.size() + 1 > kMaxPartTwoReplyRecords)
        problems.push_back("too many versions for one reply");
    // A version named in both lists is loaded once. The loop goes on after a bad version so that
    // each version's problem is noted.
    std::vector<std::string> all = repo.versions;
    for (const auto& name : repo.internalVersions)
        if (std::find(all.begin(), all.end(), name) == all.end()) all.push_back(name);
    for (const auto& name : all) {
        FirmwareVersion version;
        if (!LoadVersion(dir / "versions" / name, name, version, &why)) {
            note(false, why);
            continue;
        }
        repo.firmware.push_back(std::move(version));
    }
    // Any noted problem, even one from a single version, refuses the whole repository.
    if (!problems.empty()) return std::nullopt;
    return repo;
}

const FirmwareVersion* FirmwareRepository::Find(std::string_view name) const {
    // Trailing zero bytes are dropped, so a name padded with zeros to its field still matches.
    name = WithoutTrailingZeros(name);
    for (const auto& version : firmware)
        if (version.name == name) return &version;
    return nullptr;
}

bool FirmwareRepository::ServesSerial(std::string_view serial) const {
    serial = WithoutTrailingZeros(serial);
    // An empty or all-zero serial is never served. An empty serial list serves any other serial.
    if (serial.empty()) return false;
    if (serials.empty()) return true;
    return std::find(serials.begin(), serials.end(), serial) != serials.end();
}

std::vector<std::span<const std::uint8_t>> FirmwareRepository::InfoPieces() const {
    auto pieces = CutText(info, codepage, kFirmwareRecordBytes);
    if (!pieces) {
        // Only a repository that was not loaded gets here (Load refuses such
        // a text): cut by bytes rather than not at all.
        pieces.emplace();
        for (std::size_t at = 0; at < info.size(); at += kFirmwareRecordBytes)
            pieces->push_back(std::span(info).subspan(at, std::min(kFirmwareRecordBytes, info.size() - at)));
    }
    return std::move(*pieces);
}

std::vector<Bytes> FirmwareRepository::InfoRecords() const {
    std::vector<Bytes> records;
    // Each piece is copied into its own Bytes, so the records do not depend on the repository's
    // info text staying alive.
    for (const auto piece : InfoPieces()) records.emplace_back(piece.begin(), piece.end());
    return records;
}

}  // namespace torvik
