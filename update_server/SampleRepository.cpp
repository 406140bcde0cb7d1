#include "update_server/SampleRepository.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/Codepage.h"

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
    const char* securityVersion;
};

constexpr SampleVersion kVersions[] = {
    {"V2.01", 1, 1048576 + 65539, 256 * 1024 - 40, 2 * 1024 + 77, "", "1\n"},
    {"V2.05", 5, 1048576 + 98307, 270 * 1024 - 3, 3 * 1024 + 9, "", "2\n"},
    {"V2.10", 10, 1048576 + 151553, 300 * 1024 - 100, 3 * 1024 + 500, "", "3\n"},
    {"V2.11", 11, 1048576 + 262147, 320 * 1024 - 7, 4 * 1024 + 12, "", "4\n"},
    {"V2.12", 12, 2 * 1048576 + 4099, 280 * 1024 + 33, 2 * 1024 + 1, "KEEP-VERSION", "5\n"},
};

// The hardware every version fits: the demo's simulated unit and a bare
// simulated interface.
constexpr std::string_view kHardwareVersions = "HW-A3\nHW1.0\n";

// Newest first, as a vendor lists them; V2.12 is for internal testing only.
constexpr std::string_view kPublicVersions = "V2.11\nV2.10\nV2.05\nV2.01\n";
constexpr std::string_view kInternalVersions = "V2.12\nV2.11\nV2.10\nV2.05\nV2.01\n";

// The release notes as a vendor writes them for its users.
constexpr std::u16string_view kReleaseNotes =
    u"最新版本：V2.11\r\n"
    u"发布日期：2026-11-30\r\n"
    u"适用设备：Torvik 诊断接口（全部硬件版本）\r\n"
    u"\r\n"
    u"V2.11 更新内容：\r\n"
    u"1. 新增 2025 款车型的诊断支持\r\n"
    u"2. 加快故障码读取速度\r\n"
    u"3. 修正部分车型数据流显示问题\r\n"
    u"4. 改进 CAN 总线通讯的稳定性\r\n"
    u"5. 升级中途断开后可以重新升级\r\n"
    u"\r\n"
    u"V2.10 更新内容（2026-09-15）：\r\n"
    u"1. 新增 40 个车系的保养灯归零功能\r\n"
    u"2. 支持读取控制单元的软件版本号\r\n"
    u"3. 修正部分车型里程数据读取错误\r\n"
    u"4. 缩短设备开机时间\r\n"
    u"\r\n"
    u"V2.05 更新内容（2026-06-02）：\r\n"
    u"1. 新增国六排放车型的诊断支持\r\n"
    u"2. 优化 K 线通讯的超时处理\r\n"
    u"3. 修正中文菜单个别文字显示不全的问题\r\n"
    u"\r\n"
    u"V2.01 更新内容（2026-03-20）：\r\n"
    u"1. 首个正式版本\r\n"
    u"2. 支持主流车型的读码、清码和数据流显示\r\n"
    u"\r\n"
    u"升级须知：\r\n"
    u"1. 升级前请关闭其他使用该设备的软件。\r\n"
    u"2. 升级过程中请保持设备与电脑的连接，不要拔出 USB 线，也不要关闭本软件。\r\n"
    u"3. 升级大约需要三分钟，进度条走完并显示“更新成功”后才算完成。\r\n"
    u"4. 升级完成后设备会自动重启，请重新读取设备信息，确认固件版本已经更新。\r\n"
    u"5. 如果升级失败，请重新插拔设备后再次升级；多次失败请保存日志并联系经销商。\r\n"
    u"6. 选择“内部测试版”可以看到尚未正式发布的版本，仅供售后技术人员使用。\r\n";

// For a tool whose code page has no Chinese: plain ASCII, the same bytes in
// every code page.
std::string AsciiReleaseNotes() {
    std::string text =
        "Latest version: V2.11\r\n"
        "Released: 2026-11-30\r\n"
        "\r\n"
        "Changes:\r\n";
    // Enough lines that the text travels in more than one record.
    for (int i = 1; i <= 40; ++i)
        text +=
            "  " + std::to_string(i) + ". Improved protocol coverage for vehicle group " + std::to_string(i) + ".\r\n";
    text += "\r\nInternal test: V2.12\r\n";
    return text;
}

struct InfoText {
    std::string bytes;
    const char* codepage;  // for codepage.txt; null: none (UTF-8 or ASCII)
};

// The release notes in the code page the tools of this build read: UTF-8, or
// GBK (and its superset GB18030) with codepage.txt naming it, so that the
// server cuts it between characters; English otherwise.
InfoText ReleaseNotes() {
    const auto probe = WideToAnsiExactly(u"版本");
    const auto notes = WideToAnsiExactly(kReleaseNotes);
    if (probe && notes) {
        if (*probe == "\xE7\x89\x88\xE6\x9C\xAC") return {*notes, nullptr};
        if (*probe == "\xB0\xE6\xB1\xBE") return {*notes, "GBK\r\n"};
    }
    return {AsciiReleaseNotes(), nullptr};
}

}  // namespace

bool CreateSampleRepository(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir / "versions", ec);
    if (ec) return false;
    const InfoText info = ReleaseNotes();
    bool ok = WriteFile(dir / "info.txt", info.bytes) && WriteFile(dir / "versions.txt", kPublicVersions) &&
              WriteFile(dir / "internal-versions.txt", kInternalVersions);
    std::filesystem::remove(dir / "codepage.txt", ec);
    if (info.codepage) ok = ok && WriteFile(dir / "codepage.txt", std::string_view(info.codepage));
    for (const auto& v : kVersions) {
        const auto vdir = dir / "versions" / v.name;
        std::filesystem::create_directories(vdir, ec);
        if (ec) return false;
        Bytes block = Pattern(24, v.seed + 300);
        ok = ok && WriteFile(vdir / "part1.bin", Pattern(v.partOneBytes, v.seed)) &&
             WriteFile(vdir / "part2.bin", Pattern(v.partTwoBytes, v.seed + 100)) &&
             WriteFile(vdir / "parameter-block.bin", block) &&
             WriteFile(vdir / "parameters.bin", Pattern(v.parameterBytes, v.seed + 200)) &&
             WriteFile(vdir / "record0.bin", std::string_view(v.recordZero)) &&
             WriteFile(vdir / "security-version", std::string_view(v.securityVersion)) &&
             WriteFile(vdir / "hardware-versions", kHardwareVersions);
    }
    return ok;
}

}  // namespace torvik
