// Arbitrary bytes from the interface into the frame receiver and the command
// reply checks. Input: one byte choosing the operation and an area size, then
// pieces as [length(2)][bytes...], each piece becoming readable on its own.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "device/DeviceLink.h"
#include "fuzz/RepeatedBytes.h"
#include "platform/Clock.h"
#include "platform/ProgramDirectory.h"
#include "wire/ByteOrder.h"
#include "wire/device/CommandPayloads.h"
#include "wire/device/DeviceFrame.h"

namespace torvik {
namespace {

// Serves the fuzz pieces as received bytes; time passes only when it waits.
class CFuzzDriver final : public IDeviceDriver {
public:
    CFuzzDriver(CVirtualClock& clock, std::deque<std::vector<std::uint8_t>> pieces)
        : clock_(clock), pieces_(std::move(pieces)) {}

    DriverResult CountDevices(std::uint32_t& count) override {
        count = 1;
        return DriverOk;
    }
    DriverResult OpenByDescription(std::string_view, DriverHandle& handle) override {
        handle = ++last_;
        return DriverOk;
    }
    DriverResult SetDataCharacteristics(DriverHandle, std::uint8_t, std::uint8_t, std::uint8_t) override {
        return DriverOk;
    }
    DriverResult SetBaudRate(DriverHandle, std::uint32_t) override { return DriverOk; }
    DriverResult SetLatencyTimer(DriverHandle, std::uint8_t) override { return DriverOk; }
    DriverResult Purge(DriverHandle, std::uint32_t) override {
        queue_.clear();
        return DriverOk;
    }
    DriverResult GetQueueStatus(DriverHandle, std::uint32_t& received) override {
        received = static_cast<std::uint32_t>(queue_.size());
        return DriverOk;
    }
    DriverResult Read(DriverHandle, std::span<std::uint8_t> area, std::uint32_t& read) override {
        const std::size_t n = std::min(area.size(), queue_.size());
        std::copy_n(queue_.begin(), n, area.begin());
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
        read = static_cast<std::uint32_t>(n);
        return DriverOk;
    }
    DriverResult Write(DriverHandle, std::span<const std::uint8_t> bytes, std::uint32_t& written) override {
        written = static_cast<std::uint32_t>(bytes.size());
        return DriverOk;
    }
    DriverResult Close(DriverHandle) override { return DriverOk; }
    DriverResult WaitForReceived(DriverHandle, std::uint32_t limitMs, std::uint32_t& received) override {
        if (queue_.empty() && !pieces_.empty()) {
            queue_.insert(queue_.end(), pieces_.front().begin(), pieces_.front().end());
            pieces_.pop_front();
            clock_.Advance(1);
        }
        if (queue_.empty()) clock_.Advance(limitMs);
        received = static_cast<std::uint32_t>(queue_.size());
        return DriverOk;
    }

private:
    CVirtualClock& clock_;
    std::deque<std::vector<std::uint8_t>> pieces_;
    std::deque<std::uint8_t> queue_;
    DriverHandle last_ = 0;
};

// A fresh length header in front of `pattern` repeated to `wanted` bytes in
// all; byte p of the piece is pattern[p % n], as the seeds were written for.
std::vector<std::uint8_t> Repeated(std::size_t wanted, std::span<const std::uint8_t> pattern) {
    const auto header = LittleEndian16(static_cast<std::uint32_t>(wanted));
    std::vector<std::uint8_t> piece(header.begin(), header.end());
    if (pattern.empty() || wanted <= piece.size()) return piece;
    piece.resize(wanted);
    fuzz::FillRepeated(std::span(piece).subspan(header.size()), pattern, header.size());
    return piece;
}

std::deque<std::vector<std::uint8_t>> Pieces(const std::uint8_t* data, std::size_t size) {
    std::deque<std::vector<std::uint8_t>> pieces;
    std::size_t at = 0;
    while (at + 2 <= size) {
        // Two length bytes; with the top bit set the next (up to) 8 bytes are
        // repeated to that length, so short inputs still reach past 5000 bytes.
        const std::size_t field = ReadLittleEndian16({data + at, 2});
        at += 2;
        const std::size_t wanted = field & 0x7FFF;
        if (field & 0x8000) {
            const std::size_t n = std::min<std::size_t>(8, size - at);
            pieces.push_back(Repeated(wanted, {data + at, n}));
            at += n;
            continue;
        }
        const std::size_t n = std::min(wanted, size - at);
        pieces.emplace_back(data + at, data + at + n);
        at += n;
    }
    return pieces;
}

void CheckPure(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    CFrameCollector collector;
    collector.Append(bytes);
    std::array<std::uint8_t, kFrameArea> out;
    std::size_t count = 0;
    if (collector.Extract(out, count) == DeviceOk && count > kFrameArea) __builtin_trap();
    for (std::uint8_t code : {kCmdWriteInfo, kCmdWriteBlock, kCmdEndProgram, kCmdPrepareProgram, kCmdShowProgress})
        (void)CheckExactReply(bytes, code);
    (void)CheckLongReply(bytes, kCmdBeginProgram, 2);
    (void)CheckLongReply(bytes, kCmdReadLog, 3);
    std::array<char, 7> text;
    std::uint8_t refusal = 0;
    const DeviceStatus query = CheckQueryReply(bytes, refusal);
    if (query == DeviceOk && refusal != 0) __builtin_trap();  // a refusal is never a success
    if (query == DeviceOk) CopyQueryText(bytes, text);
}

}  // namespace
}  // namespace torvik

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace torvik;
    static const bool once = [] {
        OverrideProgramDirectory("/nonexistent-torvik-fuzz/");  // log chunks are dropped silently
        return true;
    }();
    (void)once;
    if (size == 0) return 0;
    CheckPure(data + 1, size - 1);

    CVirtualClock clock;
    CFuzzDriver driver(clock, Pieces(data + 1, size - 1));
    CDeviceLink link(driver, clock);
    link.DisableTracing();
    if (link.Open() != DeviceOk) __builtin_trap();

    const std::uint8_t choice = data[0];
    // Caller areas from empty up to the full frame area.
    const std::size_t areaSize = static_cast<std::size_t>(choice >> 4) * 333;
    std::vector<std::uint8_t> area(areaSize);
    std::vector<char> text(areaSize);
    std::size_t count = 0;
    switch (choice & 0x0F) {
        case 0: {
            if (link.ReceiveFrame(area, count) == DeviceOk && count > area.size()) __builtin_trap();
            break;
        }
        case 1: {
            const DeviceStatus result = link.QueryInfo(kInfoSerialNumber, text);
            if (result == DeviceOk && !text.empty() && std::find(text.begin(), text.end(), '\0') == text.end())
                __builtin_trap();  // the text must be zero-terminated inside its area
            break;
        }
        case 2:
            link.WriteInfo(kInfoParameterBlock, kTagParameterBlock, area);
            break;
        case 3:
            link.BeginProgram(2);
            break;
        case 4:
            link.PrepareProgram();
            break;
        case 5:
            link.WriteBlock(std::span<const std::uint8_t>(area).first(std::min<std::size_t>(area.size(), 1024)));
            break;
        case 6:
            link.EndProgram();
            break;
        case 7:
            link.ShowProgress(choice);
            break;
        case 8:
            link.ReadLog("fuzz");
            break;
        case 9:
            link.EnterBiosMode();
            break;
        case 10:
            link.ResetWithCode2B();
            break;
        case 11:
            link.SendCode03();
            break;
        default: {
            // Several receives in a row read what the earlier ones left queued.
            for (int i = 0; i < 3; ++i) link.ReceiveFrame(area, count);
            break;
        }
    }
    link.Close();
    return 0;
}
