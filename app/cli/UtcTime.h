#pragma once
#include <chrono>
#include <string>

namespace torvik::cli {

// `at` as RFC 3339 in UTC to the millisecond ("2024-02-29T23:59:59.999Z");
// milliseconds are cut, not rounded, so a stamp never lies in the future.
std::string Rfc3339Utc(std::chrono::system_clock::time_point at);

}  // namespace torvik::cli
