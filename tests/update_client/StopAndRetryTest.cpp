// What an exchange's caller can ask of it and hear from it: a stop that ends
// the exchange whatever it waits for, and each transfer tried again.
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "FaultServer.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/NetErrors.h"
#include "tests/support/TraceCapture.h"
#include "update_client/ServerRequest.h"
#include "update_client/UpdateServerClient.h"

namespace torvik::test {
namespace {

// Limits far beyond the test's own: an exchange that ends before them was
// stopped, not timed out.
ServerSettings Patient(std::uint16_t port) {
    ServerSettings s;
    s.address = "127.0.0.1";
    s.port = port;
    s.receiveLimitMs = 120000;
    s.connectLimitMs = 120000;
    return s;
}

ServerSettings Loopback(std::uint16_t port) {
    ServerSettings s = Patient(port);
    s.receiveLimitMs = 5000;
    return s;
}

// Records of `count` x `size` bytes.
std::vector<Bytes> SomeRecords(std::size_t count, std::size_t size) {
    std::vector<Bytes> records;
    for (std::size_t r = 0; r < count; ++r) records.emplace_back(size, static_cast<std::uint8_t>(r + 1));
    return records;
}

bool Begins(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

std::size_t CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& line : lines) n += Begins(line, prefix) ? 1u : 0u;
    return n;
}

using Clock = std::chrono::steady_clock;

// Well under the limits above, and far above the ~100 ms a stop may take.
constexpr auto kStoppedWithin = std::chrono::seconds(20);

TEST(ExchangeStop, AStopBeforeTheExchangeSendsNothing) {
    CFaultServer server([](int, const std::optional<ParsedRequest>&) { return Response{}; });
    std::stop_source stop;
    stop.request_stop();
    CTraceCapture trace;
    ServerSettings settings = Loopback(server.Port());
    settings.stop = stop.get_token();
    CServerRequest r(settings);
    r.AddField("\x0B\x01\x04", 3);
    EXPECT_EQ(r.Execute(), ServerInterrupted);
    EXPECT_EQ(r.ReplyCount(), 0);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(trace.Lines().empty());
}

// A server that takes the request and never answers: the stop comes while
// the client waits for the reply, through the typed client as through the
// request record.
TEST(ExchangeStop, AStopEndsTheWaitForAReplyAndNothingIsTriedAgain) {
    std::stop_source stop;
    CFaultServer server([&](int, const std::optional<ParsedRequest>&) {
        stop.request_stop();
        return Response{{}, Ending::HoldUntilClosed};
    });
    CTraceCapture trace;
    ServerSettings settings = Patient(server.Port());
    settings.stop = stop.get_token();
    int retries = 0;
    settings.onRetry = [&](const ServerRetry&) { ++retries; };

    const auto start = Clock::now();
    CUpdateServerClient client(settings);
    VersionInfoReply reply;
    EXPECT_EQ(client.Fetch(VersionInfoRequest{}, reply), ServerInterrupted);
    EXPECT_LT(Clock::now() - start, kStoppedWithin);
    EXPECT_TRUE(reply.pieces.empty());
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(retries, 0);
    EXPECT_TRUE(trace.Lines().empty()) << ::testing::PrintToString(trace.Lines());
}

#if !defined(_WIN32)  // Windows refuses a connection to a full queue instead of letting it wait
TEST(ExchangeStop, AStopEndsTheWaitForAConnection) {
    const CFullLoopbackListener listener;
    std::stop_source stop;
    CTraceCapture trace;
    ServerSettings settings = Patient(listener.Port());
    settings.stop = stop.get_token();
    CServerRequest r(settings);
    r.AddField("\x0B\x01\x04", 3);

    const auto start = Clock::now();
    // The connect is under way well before this; it waits for a queue that
    // stays full.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    EXPECT_EQ(r.Execute(), ServerInterrupted);
    EXPECT_LT(Clock::now() - start, kStoppedWithin);
    EXPECT_TRUE(trace.Lines().empty()) << ::testing::PrintToString(trace.Lines());
}
#endif

// The caller hears of each repeat before it is made, and a stop asked for
// then makes it the last: no repeat is traced or sent after it.
TEST(ExchangeStop, AStopAskedForOnARetryEndsTheRepeats) {
    CTraceCapture trace;
    std::stop_source stop;
    ServerSettings settings = Loopback(UnusedLoopbackPort());
    settings.stop = stop.get_token();
    std::vector<int> told;
    settings.onRetry = [&](const ServerRetry& retry) {
        told.push_back(retry.retry);
        if (retry.retry == 3) stop.request_stop();
    };
    CServerRequest r(settings);
    r.AddField("\x0B\x01\x04", 3);
    EXPECT_EQ(r.Execute(), ServerInterrupted);
    EXPECT_EQ(told, (std::vector<int>{1, 2, 3}));

    const auto lines = trace.Lines();
    EXPECT_EQ(CountLines(lines, "Socket connect failed with error: "), 3u);
    EXPECT_EQ(CountLines(lines, "re "), 2u);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(Begins(lines.back(), "Socket connect failed with error: ")) << lines.back();
}

TEST(ExchangeRetry, EachRetryIsToldWithWhereAndWhyTheTransferBroke) {
    // 20 records of 100 bytes: 2088 bytes, the head the first 88.
    const Bytes reply = EncodeReply(SomeRecords(20, 100));
    const int refused = NetErrors().refused;
    const int reset = NetErrors().reset;
    const struct {
        const char* name;
        bool listening;
        Ending firstEnding;  // after the first 1000 bytes of the reply
        std::vector<ServerRetry> told;
        ServerStatus status;
    } cases[] = {
        {"nothing listens", false, Ending::Close, {}, ServerTransferFailed},
        {"reset after 1000 bytes", true, Ending::Reset, {{1, TransferStep::Receive, reset, 1000}}, ServerOk},
        {"closed after 1000 bytes", true, Ending::Close, {{1, TransferStep::ClosedEarly, 0, 1000}}, ServerOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTraceCapture trace;
        CFaultServer server([&](int index, const std::optional<ParsedRequest>& req) {
            Bytes part = CFaultServer::MaskedFrom(reply, req->resumeOffset, *req);
            if (index == 0) part.resize(1000);
            return Response{part, index == 0 ? c.firstEnding : Ending::Close};
        });
        std::vector<ServerRetry> told;
        ServerSettings settings = Loopback(c.listening ? server.Port() : UnusedLoopbackPort());
        settings.onRetry = [&](const ServerRetry& retry) { told.push_back(retry); };
        CServerRequest r(settings);
        r.AddField("\x0B\x01\x04", 3);
        EXPECT_EQ(r.Execute(), c.status);

        std::vector<ServerRetry> expected = c.told;
        if (!c.listening) {
            for (int k = 1; k <= 29; ++k) expected.push_back({k, TransferStep::Connect, refused, 0});
        }
        // Under Wine a reset after data may arrive as an orderly end, which the
        // reply's head shows to be early.
        if (!ResetAfterDataFailsTheReceive() && c.firstEnding == Ending::Reset && told.size() == 1 &&
            told[0].step == TransferStep::ClosedEarly) {
            expected[0].step = TransferStep::ClosedEarly;
            expected[0].osError = 0;
        }
        ASSERT_EQ(told.size(), expected.size());
        for (std::size_t i = 0; i < told.size(); ++i) {
            EXPECT_EQ(told[i].retry, expected[i].retry) << i;
            EXPECT_EQ(told[i].step, expected[i].step) << i;
            EXPECT_EQ(told[i].osError, expected[i].osError) << i;
            EXPECT_EQ(told[i].bytesHeld, expected[i].bytesHeld) << i;
        }
        // Each one told is the one traced.
        EXPECT_EQ(CountLines(trace.Lines(), "re "), told.size());
    }
}

}  // namespace
}  // namespace torvik::test
