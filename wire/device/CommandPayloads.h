#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "wire/device/DeviceFrame.h"
#include "wire/device/DeviceStatus.h"

namespace torvik {

// Command codes of the interface; the reply echoes the code, then a status byte.
inline constexpr std::uint8_t kCmdWriteInfo = 0xA0;
inline constexpr std::uint8_t kCmdQueryInfo = 0xA1;
inline constexpr std::uint8_t kCmdWriteBlock = 0xA4;
inline constexpr std::uint8_t kCmdBeginProgram = 0xA5;
inline constexpr std::uint8_t kCmdEndProgram = 0xA6;
inline constexpr std::uint8_t kCmdPrepareProgram = 0xAB;
inline constexpr std::uint8_t kCmdReadLog = 0xDD;
inline constexpr std::uint8_t kCmdShowProgress = 0xE1;
// A good reply's status byte, after the echoed code; what a reply carries
// follows these two bytes.
inline constexpr std::uint8_t kReplyOk = 0x00;
inline constexpr std::size_t kReplyHeaderSize = 2;

// The wake frame's one payload byte, sent in bursts of this many frames; the
// interface takes control frames only after a whole burst.
inline constexpr std::uint8_t kWakeByte = 0xF1;
inline constexpr unsigned kWakeBurstFrames = 5;

// Control codes (03 00 code).
inline constexpr std::uint8_t kControlBios = 0x1A;
inline constexpr std::uint8_t kControl2B = 0x2B;
inline constexpr std::uint8_t kControl00 = 0x00;
inline constexpr std::uint8_t kControl03 = 0x03;

// What QueryInfo reads and WriteInfo writes: the selectors, and the tags
// WriteInfo sends with them.
inline constexpr std::uint8_t kInfoSerialNumber = 1;
inline constexpr std::uint8_t kInfoHardwareVersion = 2;
inline constexpr std::uint8_t kInfoParameterBlock = 129;
inline constexpr std::uint8_t kInfoFirmwareVersion = 133;
inline constexpr std::uint8_t kTagParameterBlock = 2;
inline constexpr std::uint8_t kTagFirmwareVersion = 3;

// Request sizes before any data: A1 selector; A0 selector tag; A5 and the
// 4-byte area; A4 and E1 their code.
inline constexpr std::size_t kQueryInfoRequestSize = 2;
inline constexpr std::size_t kWriteInfoHeaderSize = 3;
inline constexpr std::size_t kBeginProgramRequestSize = 5;
inline constexpr std::size_t kCommandCodeSize = 1;

inline constexpr std::size_t kMaxBlock = 1024;
inline constexpr std::size_t kMaxInfoData = kMaxFramePayload - kWriteInfoHeaderSize;  // one frame
inline constexpr std::uint8_t kMaxProgressPercent = 100;

// Shortest good replies: BeginProgram's code and status (more is accepted);
// ReadLog's code, status and at least one byte of log.
inline constexpr std::size_t kMinBeginProgramReply = 2;
inline constexpr std::size_t kMinReadLogReply = 3;

// Request payloads.
std::vector<std::uint8_t> QueryInfoRequest(std::uint8_t selector);
std::vector<std::uint8_t> WriteInfoRequest(std::uint8_t selector, std::uint8_t tag, std::span<const std::uint8_t> data);
std::vector<std::uint8_t> BeginProgramRequest(std::uint32_t area);
std::vector<std::uint8_t> WriteBlockRequest(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> ShowProgressRequest(std::uint8_t percent);  // above 100 sent as 100

// Reply checks, in the order length, echoed code, status; first failure decides.
// Exactly `code 00`.
DeviceStatus CheckExactReply(std::span<const std::uint8_t> reply, std::uint8_t code);
// At least `minimum` bytes, `code 00 ...`.
DeviceStatus CheckLongReply(std::span<const std::uint8_t> reply, std::uint8_t code, std::size_t minimum);
// QueryInfo: at least 3 bytes and A1, else DeviceBadReply. A non-zero status
// byte is the interface's refusal: DeviceBadReply, and the byte in `refusal`,
// which is 0 in every other case.
DeviceStatus CheckQueryReply(std::span<const std::uint8_t> reply, std::uint8_t& refusal);

// Copies reply bytes 2.. into `text` with a zero byte after them, cut to fit
// `text`. Writes nothing into an empty area.
void CopyQueryText(std::span<const std::uint8_t> reply, std::span<char> text);

}  // namespace torvik
