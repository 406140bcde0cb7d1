/*
 * Counts answered requests and connection events in relaxed atomics, copies them into a plain
 * ServerMetrics value, and renders that value as Prometheus text. I/O threads call CountRequest
 * and bump the other counters; a reader calls Snapshot and then PrometheusText. Snapshot loads
 * each counter on its own, so the figures can come from slightly different moments. It fills
 * neither logLinesDropped nor snapshotExpiryDays, so whoever builds the text sets those on the
 * copy first.
 */
#include "update_server/ServerMetrics.h"

#include <cstdio>

namespace torvik {
namespace {

// Writes the HELP and TYPE lines that head one metric family, ahead of its samples; the help text
// goes in unescaped, so it must hold no newline.
void Metric(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += " ";
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += " ";
    out += type;
    out += "\n";
}

// One sample line: the series name with any labels, a space, the value and a newline.
void Value(std::string& out, const std::string& series, std::uint64_t value) {
    out += series + " " + std::to_string(value) + "\n";
}

}  // namespace

// Kinds 0x00 to 0x07 index their own slot (kind 0x05 goes to requestsByKind[5]); any higher kind,
// such as 0x20, lands in requestsOtherKind.
void MetricCounters::CountRequest(std::uint8_t kind, bool refused) {
    if (kind < requestsByKind.size())
        requestsByKind[kind].fetch_add(1, std::memory_order_relaxed);
    else
        requestsOtherKind.fetch_add(1, std::memory_order_relaxed);
    // A refused request is counted here as well as under its kind, so refusals are a subset of the
    // per-kind totals and not an extra kind.
    if (refused) requestsRefused.fetch_add(1, std::memory_order_relaxed);
}

ServerMetrics MetricCounters::Snapshot() const {
    ServerMetrics m;
    // Each load is separate, so the snapshot as a whole is not atomic.
    for (std::size_t i = 0; i < requestsByKind.size(); ++i) m.requestsByKind[i] = requestsByKind[i].load();
    m.requestsOtherKind = requestsOtherKind.load();
    m.requestsRefused = requestsRefused.load();
    m.connectionsRefused = connectionsRefused.load();
    m.connectionsDropped = connectionsDropped.load();
    m.bytesSent = bytesSent.load();
    m.openConnections = openConnections.load();
    m.reloads = reloads.load();
    m.reloadsRefused = reloadsRefused.load();
    return m;
}

std::string PrometheusText(const ServerMetrics& m) {
    std::string out;
    Metric(out, "torvik_requests_total", "counter", "Requests answered, by request kind.");
    for (std::size_t kind = 0; kind < m.requestsByKind.size(); ++kind) {
        char label[64];
        // Kind 3 becomes the label value "0x03". The 64-byte buffer holds the longest such name,
        // and snprintf would cut anything longer instead of overrunning.
        std::snprintf(label, sizeof label, "torvik_requests_total{kind=\"0x%02X\"}", static_cast<unsigned>(kind));
        Value(out, label, m.requestsByKind[kind]);
    }
    // Shares the family header written above, so all kinds, "other" included, form one counter
    // family.
    Value(out, "torvik_requests_total{kind=\"other\"}", m.requestsOtherKind);
    Metric(out, "torvik_requests_refused_total", "counter", "Requests answered with a refusal record.");
    Value(out, "torvik_requests_refused_total", m.requestsRefused);
    Metric(out, "torvik_connections_refused_total", "counter",
           "Connections closed without a reply: malformed requests and the connection cap.");
    Value(out, "torvik_connections_refused_total", m.connectionsRefused);
    Metric(out, "torvik_connections_dropped_total", "counter",
           "Connections cut off by a deadline, an eviction or an error.");
    Value(out, "torvik_connections_dropped_total", m.connectionsDropped);
    Metric(out, "torvik_sent_bytes_total", "counter", "Reply bytes handed to the network.");
    Value(out, "torvik_sent_bytes_total", m.bytesSent);
    Metric(out, "torvik_open_connections", "gauge", "Client connections open now.");
    Value(out, "torvik_open_connections", m.openConnections);
    Metric(out, "torvik_log_lines_dropped_total", "counter", "Log lines dropped because the log output was too slow.");
    Value(out, "torvik_log_lines_dropped_total", m.logLinesDropped);
    Metric(out, "torvik_reloads_total", "counter", "Repository reloads, by outcome.");
    Value(out, "torvik_reloads_total{outcome=\"done\"}", m.reloads);
    Value(out, "torvik_reloads_total{outcome=\"refused\"}", m.reloadsRefused);
    // The expiry family is written only when a snapshot is served. The value is signed, so it
    // turns negative once the snapshot has ended.
    if (m.snapshotExpiryDays) {
        Metric(out, "torvik_catalogue_snapshot_expiry_days", "gauge",
               "Whole days until the served catalogue snapshot ends; negative once it has.");
        out += "torvik_catalogue_snapshot_expiry_days " + std::to_string(*m.snapshotExpiryDays) + "\n";
    }
    return out;
}

}  // namespace torvik
