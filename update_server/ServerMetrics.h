#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace torvik {

// Figures an operator watches, as one consistent-enough snapshot.
struct ServerMetrics {
    std::array<std::uint64_t, 8> requestsByKind{};  // answered requests by kind byte 0x00-0x07
    std::uint64_t requestsOtherKind = 0;            // kind bytes above 0x07
    std::uint64_t requestsRefused = 0;              // answered with a one-record refusal
    std::uint64_t connectionsRefused = 0;           // closed without a reply (bad packet, connection cap)
    std::uint64_t connectionsDropped = 0;           // cut off: deadlines, evictions, errors
    std::uint64_t bytesSent = 0;
    std::uint64_t openConnections = 0;
    std::uint64_t logLinesDropped = 0;
    std::uint64_t reloads = 0;
    std::uint64_t reloadsRefused = 0;
    // Whole days until the served catalogue snapshot ends; none without one.
    std::optional<std::int64_t> snapshotExpiryDays;
};

// The snapshot in the Prometheus text exposition format.
std::string PrometheusText(const ServerMetrics& metrics);

// The live counters behind a snapshot; every member is updated with relaxed
// atomics from the I/O threads.
struct MetricCounters {
    std::array<std::atomic<std::uint64_t>, 8> requestsByKind{};
    std::atomic<std::uint64_t> requestsOtherKind{0};
    std::atomic<std::uint64_t> requestsRefused{0};
    std::atomic<std::uint64_t> connectionsRefused{0};
    std::atomic<std::uint64_t> connectionsDropped{0};
    std::atomic<std::uint64_t> bytesSent{0};
    std::atomic<std::uint64_t> openConnections{0};
    std::atomic<std::uint64_t> reloads{0};
    std::atomic<std::uint64_t> reloadsRefused{0};

    void CountRequest(std::uint8_t kind, bool refused);
    ServerMetrics Snapshot() const;
};

}  // namespace torvik
