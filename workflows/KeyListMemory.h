#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "wire/update/FirmwareManifest.h"

namespace torvik {

// Per root key id, the highest sequence number of a release-key list the
// tool has verified: an older list, which may still name a key revoked
// since, is never taken again.
using KeyListSequences = std::map<KeyId, std::uint32_t>;

class IKeyListMemory {
public:
    virtual ~IKeyListMemory() = default;
    // What was remembered (empty when nothing was); nothing, with `why`
    // naming where it is kept, when that cannot be read or makes no sense.
    virtual std::optional<KeyListSequences> Recall(std::string& why) = 0;
    // Keeps `sequences` in place of what was remembered; false, with `why`,
    // when they could not be kept.
    virtual bool Remember(const KeyListSequences& sequences, std::string& why) = 0;
};

// The sequences in the file kKeyListSequenceFile of the folder `folder()`
// gives at each call (with or without its trailing separator), one line per
// root key id: its 16 hexadecimal digits, a space, the sequence in decimal.
// No file: nothing remembered; a file with any other line cannot be
// trusted. Written whole and durably (ReplaceFileDurably).
class CKeyListSequenceFile final : public IKeyListMemory {
public:
    explicit CKeyListSequenceFile(std::function<std::filesystem::path()> folder) : folder_(std::move(folder)) {}

    std::optional<KeyListSequences> Recall(std::string& why) override;
    bool Remember(const KeyListSequences& sequences, std::string& why) override;

private:
    std::filesystem::path Path() const;

    std::function<std::filesystem::path()> folder_;
};

inline constexpr char kKeyListSequenceFile[] = "key-list-sequence.txt";

// The programs' memory: the file in the folder the trace goes to
// (ProgramDirectory(), as chosen at each call).
IKeyListMemory& ProgramKeyListMemory();

}  // namespace torvik
