/*
 * Offers one record to WriteBlock up to the policy's attempt count; a count of zero or less writes
 * nothing and returns false.
 */
#include "workflows/RecordWriter.h"

namespace torvik {

bool WriteRecordWithRetries(CDeviceLink& link, IClock& clock, std::span<const std::uint8_t> record,
                            const RetryPolicy& policy) {
    for (int attempt = 1; attempt <= policy.attempts; ++attempt) {
        if (link.WriteBlock(record) == DeviceOk) return true;
        // Part two's policy of 6 attempts therefore sleeps 5 times, while part one's sleeps after
        // each of its 5 refusals.
        if (attempt < policy.attempts || policy.pauseAfterLastRefusal) clock.Sleep(policy.pauseMs);
    }
    return false;
}

}  // namespace torvik
