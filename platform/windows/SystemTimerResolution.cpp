/*
 * Serves ITimerResolution from one shared instance over the multimedia timer.
 */
#include "platform/windows/SystemTimerResolution.h"

#include <windows.h>
#include <mmsystem.h>

namespace torvik {
namespace {

constexpr UINT kFinePeriodMs = 1;

class CMultimediaTimerResolution final : public ITimerResolution {
public:
    // Each RequestFine needs a matching ReleaseFine with the same 1 ms period.
    void RequestFine() override { ::timeBeginPeriod(kFinePeriodMs); }
    void ReleaseFine() override { ::timeEndPeriod(kFinePeriodMs); }
};

}  // namespace

ITimerResolution& SystemTimerResolution() {
    static CMultimediaTimerResolution resolution;
    return resolution;
}

}  // namespace torvik
