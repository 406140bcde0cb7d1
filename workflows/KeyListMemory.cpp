/*
 * Keeps per-root-key sequence numbers in a text file whose folder is asked for at each call.
 * Recall reads the file whole, up to kMaxFileBytes, and rejects it on any malformed or repeated
 * line; a missing file or an empty folder means nothing remembered. Remember rebuilds the whole
 * text from the map and hands it to ReplaceFileDurably.
 */
#include "workflows/KeyListMemory.h"

#include <charconv>
#include <fstream>
#include <system_error>

#include "platform/DurableFile.h"
#include "platform/ProgramDirectory.h"
#include "trust/FirmwareTrust.h"

namespace torvik {
namespace {

// Far more than a line for every root key a build can hold.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

std::optional<std::uint8_t> HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    return std::nullopt;
}

// "<16 hex digits> <decimal>", nothing else.
bool ParseLine(const std::string& line, KeyListSequences& sequences) {
    constexpr std::size_t kHexDigits = 2 * kKeyIdBytes;
    // A line needs the digits, the space and at least one character after it.
    if (line.size() < kHexDigits + 2 || line[kHexDigits] != ' ') return false;
    KeyId id{};
    for (std::size_t i = 0; i < kKeyIdBytes; ++i) {
        const auto high = HexDigit(line[2 * i]);
        const auto low = HexDigit(line[2 * i + 1]);
        if (!high || !low) return false;
        id[i] = static_cast<std::uint8_t>(*high << 4 | *low);
    }
    const char* first = line.data() + kHexDigits + 1;
    const char* last = line.data() + line.size();
    if (*first < '0' || *first > '9') return false;
    std::uint32_t sequence = 0;
    const auto [end, error] = std::from_chars(first, last, sequence);
    // end must reach the line's end, so a trailing space or a '\r' makes the line garbled, and a
    // value too large for 32 bits fails too.
    if (error != std::errc{} || end != last) return false;
    // emplace fails on a repeated key id, so a file naming one id twice counts as garbled.
    return sequences.emplace(id, sequence).second;
}

std::filesystem::path Utf8Folder(const std::string& folder) {
    return std::filesystem::path(std::u8string(folder.begin(), folder.end()));
}

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::filesystem::path CKeyListSequenceFile::Path() const {
    const std::filesystem::path folder = folder_();
    // An empty folder gives an empty path, which Recall and Remember take to mean there is no
    // folder.
    return folder.empty() ? folder : folder / kKeyListSequenceFile;
}

std::optional<KeyListSequences> CKeyListSequenceFile::Recall(std::string& why) {
    const std::filesystem::path path = Path();
    // With no folder to keep it in, nothing can have been remembered.
    if (path.empty()) return KeyListSequences{};
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return KeyListSequences{};
    std::ifstream file;
    // Any type other than regular, or a status error, leaves the stream closed and reports the
    // file unreadable.
    if (!ec && status.type() == std::filesystem::file_type::regular) file.open(path, std::ios::binary);
    if (!file.is_open()) {
        why = "key-list sequence file " + PathText(path) + " unreadable";
        return std::nullopt;
    }
    std::string text;
    char block[512];
    // Reading stops once text passes kMaxFileBytes, at most one block beyond it; gcount keeps the
    // last partial block.
    while ((file.read(block, sizeof block) || file.gcount() > 0) && text.size() <= kMaxFileBytes) {
        text.append(block, static_cast<std::size_t>(file.gcount()));
    }
    if (text.size() > kMaxFileBytes) {
        why = "key-list sequence file " + PathText(path) + " garbled (too long)";
        return std::nullopt;
    }
    if (file.bad()) {
        why = "key-list sequence file " + PathText(path) + " unreadable";
        return std::nullopt;
    }
    KeyListSequences sequences;
    std::size_t lineNumber = 0;
    // Every line, the last one included, must end in '\n', so an unterminated tail or an empty
    // line fails; an empty file gives an empty map.
    for (std::size_t at = 0; at < text.size();) {
        ++lineNumber;
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos || !ParseLine(text.substr(at, end - at), sequences)) {
            why = "key-list sequence file " + PathText(path) + " garbled at line " + std::to_string(lineNumber);
            return std::nullopt;
        }
        at = end + 1;
    }
    return sequences;
}

bool CKeyListSequenceFile::Remember(const KeyListSequences& sequences, std::string& why) {
    std::string text;
    // Map order writes the ids in ascending order, one newline-ended line each, the form Recall
    // reads back.
    for (const auto& [id, sequence] : sequences) text += KeyIdText(id) + " " + std::to_string(sequence) + "\n";
    const std::filesystem::path path = Path();
    if (path.empty()) {
        why = "no folder for the key-list sequence file";
        return false;
    }
    const int error =
        ReplaceFileDurably(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (error != 0) {
        why = PathText(path) + " (error " + std::to_string(error) + ")";
        return false;
    }
    return true;
}

IKeyListMemory& ProgramKeyListMemory() {
    // Created on the first call; the lambda asks ProgramDirectory again at every Path().
    static CKeyListSequenceFile memory([] { return Utf8Folder(ProgramDirectory()); });
    return memory;
}

}  // namespace torvik
