#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "update_server/TextCutter.h"
#include "wire/device/CommandPayloads.h"
#include "wire/update/PartTwoLayoutRecord.h"
#include "wire/update/RequestFields.h"
#include "wire/update/UpdateReplies.h"

namespace torvik {

using Bytes = std::vector<std::uint8_t>;

// Size of the records that part one, part two and the parameter part are
// split into (the interface writes at most this much per block).
inline constexpr std::size_t kFirmwareRecordBytes = kMaxBlock;
// Longest version name: the tool sends the chosen version in its field.
inline constexpr std::size_t kMaxVersionNameBytes = kVersionFieldBytes;
// Longest serial number the tool sends.
inline constexpr std::size_t kMaxSerialBytes = kSerialFieldBytes;
// Largest part-one image the repository accepts (its size travels as 32 bits).
inline constexpr std::size_t kMaxPartOneBytes = 256u * 1024u * 1024u;
// The file of a version that holds its signed manifest (written by "sign").
inline constexpr const char* kSignedManifestFile = "signed-manifest.bin";
// The repository's signed catalogue snapshot (kind 0x09), written by "sign".
inline constexpr const char* kCatalogueSnapshotFile = "catalogue-snapshot.bin";
// The root-signed release-key list (kind 0x0A), written by "keys".
inline constexpr const char* kReleaseKeyListFile = "release-keys.bin";

// One firmware version as the server sends it.
struct FirmwareVersion {
    std::string name;                     // 1 to 5 bytes, as listed and as sent back by the tool
    Bytes partOne;                        // whole image; served in chunks (kinds 0x02, 0x03)
    std::vector<Bytes> partTwoRecords;    // part two split into records of at most 1024 bytes
    Bytes parameterBlock;                 // at most kMaxParameterBlockBytes
    std::vector<Bytes> parameterRecords;  // parameter part split into records of at most 1024 bytes
    Bytes recordZero;                     // record 0 of the kind 0x07 reply, sent as is
    Bytes signedManifest;                 // kind 0x08, signed-manifest.bin; empty: not signed

    bool ToolWritesVersion() const { return recordZero.size() < kVersionWritingRecordZeroBytes; }
};

// A firmware repository directory, loaded and checked as a whole. See
// docs/update-server.md for the directory format.
struct FirmwareRepository {
    Bytes info;                                  // latest-version information text, as stored
    std::vector<std::string> versions;           // kind 0x05, in list order
    std::vector<std::string> internalVersions;   // kind 0x06, in list order
    std::vector<std::string> serials;            // empty: every serial is served
    std::vector<FirmwareVersion> firmware;       // every version named by either list
    TextCodepage codepage = TextCodepage::Utf8;  // of info.txt (codepage.txt)
    // Served as written; empty: none. Load refuses files that do not parse
    // (their signatures are checked only against keys, see RepositorySigning.h).
    Bytes catalogueSnapshot;
    Bytes releaseKeyList;
    // The snapshot's "not after" (UTC seconds), when there is one.
    std::optional<std::uint64_t> snapshotNotAfter;

    // Loads `dir`; on failure returns nothing and, when `error` is given,
    // says what is wrong.
    static std::optional<FirmwareRepository> Load(const std::filesystem::path& dir, std::string* error = nullptr);
    // Loads `dir`; on failure returns nothing with every problem that keeps
    // it from loading in `problems`, one text each.
    static std::optional<FirmwareRepository> Load(const std::filesystem::path& dir, std::vector<std::string>& problems);
    // Every problem that keeps `dir` from loading, one text each; empty
    // when it loads.
    static std::vector<std::string> Check(const std::filesystem::path& dir);

    // The version whose name is `name` (trailing zero bytes ignored), or null.
    const FirmwareVersion* Find(std::string_view name) const;

    // Whether an interface with this serial field (trailing zero bytes
    // ignored) is served. An all-zero serial never is.
    bool ServesSerial(std::string_view serial) const;

    // The information text as the records the server sends: pieces of at most
    // 1024 bytes, cut after a line break where possible and never inside a
    // character of `codepage`. Joined in order they give `info` back; an
    // empty text is one empty piece. InfoPieces borrows from `info`.
    std::vector<std::span<const std::uint8_t>> InfoPieces() const;
    std::vector<Bytes> InfoRecords() const;

private:
    static std::optional<FirmwareRepository> LoadChecked(const std::filesystem::path& dir,
                                                         std::vector<std::string>& problems);
};

// Splits `image` into records of `recordBytes` (the last one shorter).
std::vector<Bytes> SplitIntoRecords(const Bytes& image, std::size_t recordBytes = kFirmwareRecordBytes);

}  // namespace torvik
