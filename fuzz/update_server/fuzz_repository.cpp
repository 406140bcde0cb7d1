// The repository loader on arbitrary files: it loads exactly when its check
// finds no problem, and what it loads is what the files hold, in the shapes
// the replies rely on. Input: pieces [file(1)][length(2)][bytes...]; the
// low bits of the file byte choose the file, its top bit repeats the (up to
// 8) bytes to the length, so short inputs reach large files. Each input is
// written into a directory of its own for the run.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "fuzz/RepeatedBytes.h"
#include "fuzz/Require.h"
#include "update_server/FirmwareRepository.h"
#include "wire/ByteOrder.h"

using torvik::fuzz::Require;

namespace {

namespace fs = std::filesystem;
using torvik::Bytes;

constexpr std::array<const char*, 15> kFiles = {
    "info.txt",
    "versions.txt",
    "internal-versions.txt",
    "serials.txt",
    "codepage.txt",
    "versions/A/part1.bin",
    "versions/A/part2.bin",
    "versions/A/parameter-block.bin",
    "versions/A/parameters.bin",
    "versions/A/record0.bin",
    "versions/B/part1.bin",
    "versions/B/part2.bin",
    "versions/B/parameter-block.bin",
    "versions/B/parameters.bin",
    "versions/B/record0.bin",
};

// In memory where the system has it: the files are written afresh for every input.
fs::path Base() {
    std::error_code ec;
    return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

// A name of its own, so that parallel fuzzing jobs do not share the directory.
struct Scratch {
    fs::path dir = Base() / ("torvik-fuzz-repository-" + std::to_string(std::random_device()()));
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

std::map<std::string, Bytes> Files(const std::uint8_t* data, std::size_t size) {
    std::map<std::string, Bytes> files;
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::uint8_t choice = data[at];
        const std::size_t length = torvik::ReadLittleEndian16({data + at + 1, 2});
        at += 3;
        Bytes bytes;
        if (choice & 0x80) {
            const std::size_t n = std::min<std::size_t>(8, size - at);
            if (n != 0) bytes.resize(length);
            torvik::fuzz::FillRepeated(bytes, {data + at, n});
            at += n;
        } else {
            const std::size_t n = std::min(length, size - at);
            bytes.assign(data + at, data + at + n);
            at += n;
        }
        files[kFiles[(choice & 0x7F) % kFiles.size()]] = std::move(bytes);
    }
    return files;
}

Bytes Joined(const std::vector<Bytes>& records) {
    Bytes all;
    for (std::size_t i = 0; i < records.size(); ++i) {
        Require(records[i].size() <= torvik::kFirmwareRecordBytes);
        Require(i + 1 == records.size() || records[i].size() == torvik::kFirmwareRecordBytes);
        all.insert(all.end(), records[i].begin(), records[i].end());
    }
    return all;
}

bool ValidName(const std::string& name) {
    return !name.empty() && name.size() <= torvik::kMaxVersionNameBytes && name != "." && name != ".." &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
           });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace torvik;
    static Scratch scratch;
    std::error_code ec;
    fs::remove_all(scratch.dir, ec);
    fs::create_directories(scratch.dir / "versions" / "A", ec);
    fs::create_directories(scratch.dir / "versions" / "B", ec);
    const auto files = Files(data, size);
    for (const auto& [name, bytes] : files)
        std::ofstream(scratch.dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    std::string error;
    const auto repo = FirmwareRepository::Load(scratch.dir, &error);
    const auto problems = FirmwareRepository::Check(scratch.dir);
    Require(repo.has_value() == problems.empty());
    Require(repo.has_value() == error.empty());
    if (!repo) return 0;

    Require(repo->info == files.at("info.txt"));
    Bytes joined;
    for (const auto piece : repo->InfoPieces()) {
        Require(piece.size() <= kFirmwareRecordBytes);
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    Require(joined == repo->info);
    for (const auto* list : {&repo->versions, &repo->internalVersions}) {
        for (const auto& name : *list) {
            Require(ValidName(name));
            const FirmwareVersion* version = repo->Find(name);
            Require(version != nullptr && version->name == name);
        }
    }
    for (const auto& serial : repo->serials) Require(!serial.empty() && serial.size() <= kMaxSerialBytes);
    for (const auto& version : repo->firmware) {
        const std::string dir = "versions/" + version.name + "/";
        auto file = [&](const char* name) {
            const auto found = files.find(dir + name);
            return found == files.end() ? Bytes{} : found->second;
        };
        Require(!version.partOne.empty() && version.partOne == file("part1.bin"));
        Require(Joined(version.partTwoRecords) == file("part2.bin"));
        Require(Joined(version.parameterRecords) == file("parameters.bin"));
        Require(version.parameterBlock.size() <= kMaxParameterBlockBytes &&
                version.parameterBlock == file("parameter-block.bin"));
        Require(version.recordZero == file("record0.bin"));
    }
    return 0;
}
