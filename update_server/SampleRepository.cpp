#include "update_server/SampleRepository.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace torvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fixed pseudo-random bytes, so a byte out of place shows.
Bytes Pattern(std::size_t size, std::uint32_t seed) {
    Bytes out(size);
    std::uint32_t x = seed * 2654435761u + 1u;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

bool WriteFile(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(out);
}

bool WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    return WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

struct SampleVersion {
    const char* name;
    std::uint32_t seed;
    std::size_t partOneBytes;    // over 1 MiB and not a multiple of it
    std::size_t partTwoBytes;    // a few hundred 1024-byte records, the last one short
    std::size_t parameterBytes;  // a few records
    const char* recordZero;      // 10 bytes or more: the tool leaves the version alone
};

constexpr SampleVersion kVersions[] = {
    {"V2.10", 10, 1048576 + 151553, 300 * 1024 - 100, 3 * 1024 + 500, ""},
    {"V2.11", 11, 1048576 + 262147, 320 * 1024 - 7, 4 * 1024 + 12, ""},
    {"V2.12", 12, 2 * 1048576 + 4099, 280 * 1024 + 33, 2 * 1024 + 1, "KEEP-VERSION"},
};

// Plain ASCII, as are the version names: the same bytes in every code page a
// tool may be built for.
std::string InfoText() {
    std::string text =
        "Torvik interface firmware V2.11\r\n"
        "Released for every Torvik interface.\r\n"
        "\r\n"
        "Changes:\r\n";
    // Enough lines that the text travels in more than one record.
    for (int i = 1; i <= 40; ++i)
        text +=
            "  " + std::to_string(i) + ". Improved protocol coverage for vehicle group " + std::to_string(i) + ".\r\n";
    text += "\r\nInternal test: V2.12\r\n";
    return text;
}

}  // namespace

bool CreateSampleRepository(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir / "versions", ec);
    if (ec) return false;
    bool ok = WriteFile(dir / "info.txt", InfoText()) && WriteFile(dir / "versions.txt", "V2.11\nV2.10\n") &&
              WriteFile(dir / "internal-versions.txt", "V2.12\nV2.11\nV2.10\n");
    for (const auto& v : kVersions) {
        const auto vdir = dir / "versions" / v.name;
        std::filesystem::create_directories(vdir, ec);
        if (ec) return false;
        Bytes block = Pattern(24, v.seed + 300);
        ok = ok && WriteFile(vdir / "part1.bin", Pattern(v.partOneBytes, v.seed)) &&
             WriteFile(vdir / "part2.bin", Pattern(v.partTwoBytes, v.seed + 100)) &&
             WriteFile(vdir / "parameter-block.bin", block) &&
             WriteFile(vdir / "parameters.bin", Pattern(v.parameterBytes, v.seed + 200)) &&
             WriteFile(vdir / "record0.bin", std::string_view(v.recordZero));
    }
    return ok;
}

}  // namespace torvik
