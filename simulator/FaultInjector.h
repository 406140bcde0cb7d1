#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/ForwardingDriver.h"
#include "platform/Clock.h"

namespace torvik {

// Wraps a driver and breaks what a real line breaks: the device unplugged
// (an open handle dies), a line that swallows everything, replies split into
// timed pieces, late, doubled or led by stray bytes, and bytes that arrive
// unasked. Everything else passes through unchanged.
//
// The received bytes the wrapped driver holds are taken over one answer at a
// time and handed to the host on the injected clock.
class CFaultInjector final : public CForwardingDriver {
public:
    CFaultInjector(IDeviceDriver& inner, IClock& clock);
    CFaultInjector(const CFaultInjector&) = delete;
    CFaultInjector& operator=(const CFaultInjector&) = delete;

    DriverResult CountDevices(std::uint32_t& count) override;
    DriverResult OpenByDescription(std::string_view description, DriverHandle& handle) override;
    DriverResult ListDevices(std::string_view description, std::vector<DriverDeviceEntry>& devices) override;
    DriverResult OpenBySerial(std::string_view serial, DriverHandle& handle) override;
    std::string DeviceLocation(DriverHandle handle) override;
    DriverResult OpenByDescriptionAt(std::string_view description, std::string_view location,
                                     DriverHandle& handle) override;
    DriverResult SetDataCharacteristics(DriverHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                        std::uint8_t parity) override;
    DriverResult SetBaudRate(DriverHandle handle, std::uint32_t baud) override;
    DriverResult SetLatencyTimer(DriverHandle handle, std::uint8_t milliseconds) override;
    DriverResult Purge(DriverHandle handle, std::uint32_t mask) override;
    DriverResult GetQueueStatus(DriverHandle handle, std::uint32_t& received) override;
    DriverResult Read(DriverHandle handle, std::span<std::uint8_t> area, std::uint32_t& read) override;
    DriverResult Write(DriverHandle handle, std::span<const std::uint8_t> bytes, std::uint32_t& written) override;
    DriverResult Close(DriverHandle handle) override;
    DriverResult WaitForReceived(DriverHandle handle, std::uint32_t limitMs, std::uint32_t& received) override;

    bool HandleDead() const;      // the open handle died with an unplug
    void Plug();                  // attached (the default)
    void Unplug();                // absent: no device counted; an open handle dies (DriverIoError, EIO)
    void SetSilent(bool silent);  // takes every byte, nothing reaches the interface
    // Replies split into pieces of these sizes, `gapMs` apart; the rest in the
    // last piece; empty: whole.
    void SetReplyPieces(std::vector<std::size_t> pieceSizes, std::uint32_t gapMs);
    void SendBackToBackNext(unsigned replies);  // next replies are followed at once by a copy of themselves
    // `bytes` sent just before each of the next replies.
    void SendStrayBytesNext(std::vector<std::uint8_t> bytes, unsigned replies);
    void SetReplyDelay(std::uint32_t delayMs);  // every reply arrives this long after its request
    void InjectReceived(std::vector<std::uint8_t> bytes, std::uint32_t delayMs);  // raw bytes to the host after delayMs

private:
    struct Pending {
        std::uint32_t dueTick = 0;
        std::vector<std::uint8_t> bytes;
    };

    template <typename OpenCall>
    DriverResult Open(DriverHandle& handle, OpenCall open);
    // A status for calls on `handle` that the wrapper answers itself.
    std::optional<DriverResult> InterceptLocked(DriverHandle handle) const;
    void TakeAnswersLocked(DriverHandle handle);
    void ShapeLocked(std::vector<std::uint8_t> answer);
    void SettleLocked();
    DriverResult RefreshLocked(DriverHandle handle);
    void DropLocked();

    IClock& clock_;
    mutable std::mutex mutex_;

    bool present_ = true;
    DriverHandle handle_ = kNoDriverHandle;  // the handle the host holds, dead or alive
    bool dead_ = false;
    std::deque<std::uint8_t> ready_;
    std::deque<Pending> pending_;

    bool silent_ = false;
    std::vector<std::size_t> replyPieces_;
    std::uint32_t replyPieceGapMs_ = 10;
    unsigned backToBack_ = 0;
    std::vector<std::uint8_t> strayBytes_;
    unsigned strayReplies_ = 0;
    std::uint32_t replyDelayMs_ = 0;
};

}  // namespace torvik
