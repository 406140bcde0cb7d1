#pragma once
#include <cstdint>

#include "device/DeviceFrames.h"
#include "device/DevicePort.h"
#include "platform/Clock.h"
#include "wire/device/DeviceStatus.h"

namespace torvik {

// The reset and control-frame sequences on the port and the frame layer.
// "Prologue": close, Open, latency pulse, 1 ms, close, Open. "Wake burst":
// 5 wake frames, 500 ms, receive purge. "Reply": one ReceiveFrame, its
// payload ignored. A control frame written on a closed port is left out and
// counts as refused. Only ResetLink traces (its eight step lines and "open
// failed.", always), besides the "HW Open" lines of the port's Open.
class CControlSequences {
public:
    CControlSequences(CDevicePort& port, CDeviceFrames& frames, IClock& clock);
    CControlSequences(const CControlSequences&) = delete;
    CControlSequences& operator=(const CControlSequences&) = delete;

    // The wake burst, also on a closed port (frames and purge left out, the
    // 500 ms kept). Always DeviceOk.
    DeviceStatus SendWake();
    // Pulse, 100 ms, close, Open, wake burst. DeviceOk, or the status of Open
    // (then no wake burst). Up to 20.6 s.
    DeviceStatus ResetLink();
    // Prologue, wake burst, control 1A, reply. The second Open's status when
    // it failed; DeviceBadReply when the write was refused or no reply came;
    // else DeviceOk. Up to about 40 s of opening, the 0.5 s burst and 60.5 s
    // for the reply.
    DeviceStatus EnterBiosMode();
    // Prologue (results ignored), wake burst, control 2B, reply, 1000 ms,
    // receive purge. DeviceBadReply (write refused or no reply: no pause, no
    // purge) or DeviceOk.
    DeviceStatus ResetWithCode2B();
    // Prologue, wake burst, control 00, reply, close. DeviceBadReply (write
    // refused or no reply: the port stays open) or DeviceOk (the port is
    // closed).
    DeviceStatus ResetWithCode00();
    // Control 00 alone, no reply awaited. DeviceBadReply when refused or not
    // open, else DeviceOk.
    DeviceStatus SendCode00();
    // Control 03 (result ignored), one ReadAvailable of up to 5500 ms whose
    // bytes are dropped, 100 ms. DeviceNotOpen when not open, else DeviceOk.
    DeviceStatus SendCode03();

private:
    bool WriteControl(std::uint8_t code);
    DeviceStatus ReceiveControlReply();
    DeviceStatus ResetPrologue();

    CDevicePort& port_;
    CDeviceFrames& frames_;
    IClock& clock_;
};

}  // namespace torvik
