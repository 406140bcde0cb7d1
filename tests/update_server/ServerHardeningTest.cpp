// The server against clients that do not play along, and what an operator
// needs from it: a connection cap, transfer deadlines, contained faults,
// figures to watch and repository swaps under load.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FailingAllocation.h"
#include "RawClient.h"
#include "ServedRepository.h"
#include "ToolPackets.h"
#include "tests/support/TraceCapture.h"
#include "update_client/ServerRequest.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/ReplyBuilder.h"
#include "update_server/SampleRepository.h"
#include "update_server/UpdateServer.h"

namespace torvik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class HardenedServer : public test::ServedRepository {
protected:
    // A repository whose part-two reply (about 11 MB) is far larger than
    // what the sockets between server and client hold.
    static void SetUpTestSuite() {
        dir_ = new test::CTempDir;
        ASSERT_TRUE(CreateSampleRepository(dir_->path()));
        std::ofstream big(dir_->path() / "versions" / "V2.10" / "part2.bin", std::ios::binary | std::ios::trunc);
        const std::string block(1024, 'x');
        for (int i = 0; i < 11000; ++i) big << block;
    }
    static void TearDownTestSuite() { delete dir_; }

    void SetUp() override { repo_ = test::LoadedRepository(dir_->path()); }

    // The version list through the tool's own client: served or not.
    bool ToolGetsTheVersionList() {
        ServerSettings settings;
        settings.address = "127.0.0.1";
        settings.port = server_->Port();
        CServerRequest r(settings);
        const std::uint8_t code[] = {0x0B, 0x01, 0x05};
        r.AddField(code, 3);
        r.AddField("ch", 2);
        return r.Execute() == ServerOk && r.ReplyCount() == static_cast<std::int32_t>(repo_->versions.size() + 1);
    }

    Bytes PartTwoPacket() const { return test::ToolPacket(0x07, test::IdentityFields("V2.10")); }

    // The unmasked reply to `packet` as the server lays it out.
    Bytes Expected(const FirmwareRepository& repo, const Bytes& packet) const {
        return EncodeReply(AnswerRequest(repo, *ParseRequestPacket(packet)).records);
    }

    static test::CTempDir* dir_;
};

test::CTempDir* HardenedServer::dir_ = nullptr;

// Reads up to `limit` bytes, `chunk` bytes per `pause`, until the end of the
// connection; returns what arrived.
Bytes Trickle(test::CRawClient& client, std::size_t chunk, std::chrono::milliseconds pause,
              std::size_t limit = SIZE_MAX) {
    Bytes got;
    Bytes buffer(chunk);
    while (got.size() < limit) {
        const std::size_t n = client.ReadSome(std::span(buffer).first(std::min(chunk, limit - got.size())));
        if (n == 0) break;
        got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        std::this_thread::sleep_for(pause);
    }
    return got;
}

// A small receive window keeps the bytes in flight few.
constexpr int kSmallWindow = 64 * 1024;

TEST_F(HardenedServer, AtTheCapIdleConnectionsMakeRoomForClientsThatAsk) {
    UpdateServerOptions options;
    options.maxConnections = 8;
    Start(options);
    std::vector<std::unique_ptr<test::CRawClient>> idle;
    for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<test::CRawClient>(server_->Port()));
    EXPECT_TRUE(ToolGetsTheVersionList());
    // Each connection past the cap evicted the oldest idle one.
    EXPECT_GE(LogLinesWith("(connection cap)"), 32u);
    for (int i = 0; i < 200 && server_->Metrics().openConnections > 8; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_LE(server_->Metrics().openConnections, 8u);
}

TEST_F(HardenedServer, AtTheCapWithEveryConnectionBusyANewOneIsClosedAtOnce) {
    UpdateServerOptions options;
    options.maxConnections = 2;
    Start(options);
    // Two clients whose replies are under way and never read.
    std::vector<std::unique_ptr<test::CRawClient>> busy;
    for (int i = 0; i < 2; ++i) {
        busy.push_back(std::make_unique<test::CRawClient>(server_->Port()));
        ASSERT_TRUE(busy.back()->Send(PartTwoPacket()));
        busy.back()->HalfClose();
        ASSERT_TRUE(busy.back()->WaitReadable(5000));
    }
    test::CRawClient turnedAway(server_->Port());
    ASSERT_TRUE(turnedAway.Connected());
    const auto got = turnedAway.ReadToEnd(5000);
    ASSERT_TRUE(got) << "not closed";
    EXPECT_TRUE(got->empty());
    EXPECT_EQ(LogLinesWith("refused: connection cap of 2 reached"), 1u) << testing::PrintToString(Log());
    EXPECT_EQ(server_->Metrics().connectionsRefused, 1u);
}

TEST_F(HardenedServer, AClientThatTricklesIsDroppedAtTheTransferDeadline) {
    UpdateServerOptions options;
    options.transferGrace = 200ms;
    options.minTransferRate = 8 * 1024 * 1024;  // the reply has about 1.6 s in all
    Start(options);
    test::CRawClient client(server_->Port(), kSmallWindow);
    const Bytes packet = PartTwoPacket();
    ASSERT_TRUE(client.Send(packet));
    client.HalfClose();
    // About 800 kB/s: always progressing, never fast enough.
    const Bytes got = Trickle(client, 16 * 1024, 20ms);
    const std::size_t whole = Expected(*repo_, packet).size();
    EXPECT_LT(got.size(), whole);
    EXPECT_EQ(LogLinesWith("(deadline)"), 1u);
    EXPECT_EQ(server_->Metrics().connectionsDropped, 1u);
}

// The bytes the server has handed to the kernel for a client that asked for
// the large reply and reads nothing, once the kernel takes no more.
std::uint64_t BytesHeldForAStalledClient(CUpdateServer& server, const Bytes& packet) {
    test::CRawClient stalled(server.Port(), kSmallWindow);
    EXPECT_TRUE(stalled.Send(packet));
    stalled.HalfClose();
    EXPECT_TRUE(stalled.WaitReadable(5000));
    std::uint64_t sent = 0;
    for (int still = 0, i = 0; still < 5 && i < 200; ++i) {
        std::this_thread::sleep_for(50ms);
        const std::uint64_t now = server.Metrics().bytesSent;
        still = now == sent ? still + 1 : 0;
        sent = now;
    }
    return sent;
}

TEST_F(HardenedServer, AClientThatStopsReadingLeavesNoMoreThanTheUnsentCapInTheKernel) {
    // Beside the unsent bytes, the client's receive queue holds the rest; the
    // kernel may overshoot the cap by one 64 KiB segment.
    constexpr std::uint64_t kClientHolds = 4 * kSmallWindow;
    constexpr std::uint64_t kSegment = 64 * 1024;
    constexpr std::uint64_t kUnsent = 128 * 1024;
    UpdateServerOptions options;
    options.unsentBytes = kUnsent;
    options.sendBufferBytes = 0;  // the kernel grows the buffer as it likes
    Start(options);
    EXPECT_LE(BytesHeldForAStalledClient(*server_, PartTwoPacket()), kUnsent + kSegment + kClientHolds);

    // Without the cap the kernel grows the buffer far beyond that.
    options.unsentBytes = 0;
    Start(options);
    EXPECT_GT(BytesHeldForAStalledClient(*server_, PartTwoPacket()), 2 * (kUnsent + kSegment + kClientHolds));
}

TEST_F(HardenedServer, AnAllocationFailureEndsOnlyItsOwnConnection) {
    Start({});
    test::CRawClient victim(server_->Port());
    ASSERT_TRUE(victim.Send(PartTwoPacket()));
    test::FailNextAllocationFrom(200 * 1024);  // a reply buffer, not the small things around it
    victim.HalfClose();
    const auto got = victim.ReadToEnd(5000);
    ASSERT_TRUE(got);
    EXPECT_FALSE(test::CancelAllocationFailure()) << "no allocation failed: nothing was tested";
    EXPECT_LT(got->size(), Expected(*repo_, PartTwoPacket()).size());
    EXPECT_TRUE(ToolGetsTheVersionList());
    EXPECT_EQ(LogLinesWith("dropped (out of memory)"), 1u);
}

TEST_F(HardenedServer, ATransferUnderWayFinishesFromTheRepositoryItStartedWith) {
    Start({});
    const Bytes packet = PartTwoPacket();
    const Bytes before = Expected(*repo_, packet);
    test::CRawClient early(server_->Port(), kSmallWindow);
    ASSERT_TRUE(early.Send(packet));
    early.HalfClose();
    Bytes got = Trickle(early, 64 * 1024, 0ms, 100 * 1024);

    // Publish a different part two while the early client is mid-reply.
    test::CTempDir other;
    fs::copy(dir_->path(), other.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::ofstream(other.path() / "versions" / "V2.10" / "part2.bin", std::ios::binary | std::ios::trunc)
        << std::string(5000, 'y');
    ASSERT_TRUE(server_->Reload(other.path()));
    const std::shared_ptr<const FirmwareRepository> next = server_->Repository();
    ASSERT_NE(next, repo_);
    repo_.reset();  // only the early transfer keeps the old images now

    test::CRawClient late(server_->Port());
    ASSERT_TRUE(late.Send(packet));
    late.HalfClose();
    auto lateReply = late.ReadToEnd();
    ASSERT_TRUE(lateReply);
    MaskReply(*lateReply, ParseRequestPacket(packet)->key);
    EXPECT_EQ(*lateReply, Expected(*next, packet));

    const Bytes rest = Trickle(early, 1 << 20, 0ms);
    got.insert(got.end(), rest.begin(), rest.end());
    MaskReply(got, ParseRequestPacket(packet)->key);
    EXPECT_TRUE(got == before) << "the early transfer changed under way (" << got.size() << " of " << before.size()
                               << " bytes)";
    EXPECT_EQ(LogLinesWith("reloaded"), 1u);
}

TEST_F(HardenedServer, FiguresForOperatorsOnTheMetricsPort) {
    UpdateServerOptions options;
    options.metricsPort = 0;
    Start(options);
    ASSERT_NE(server_->MetricsPort(), 0);
    std::uint64_t sent = 0;
    for (const std::uint8_t kind : std::vector<std::uint8_t>{0x05, 0x05, 0x04, 0x09}) {
        test::CRawClient c(server_->Port());
        ASSERT_TRUE(c.Send(test::ToolPacket(kind)));
        c.HalfClose();
        const auto reply = c.ReadToEnd();
        ASSERT_TRUE(reply);
        sent += reply->size();
    }
    test::CRawClient scrape(server_->MetricsPort());
    const std::string get = "GET /metrics HTTP/1.1\r\nHost: localhost\r\n\r\n";
    ASSERT_TRUE(scrape.Send(Bytes(get.begin(), get.end())));
    const auto response = scrape.ReadToEnd();
    ASSERT_TRUE(response);
    const std::string text(response->begin(), response->end());
    EXPECT_EQ(text.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << text;
    const std::size_t bodyAt = text.find("\r\n\r\n") + 4;
    EXPECT_NE(text.find("Content-Length: " + std::to_string(text.size() - bodyAt) + "\r\n"), std::string::npos);
    const std::vector<std::string> expected = {
        "torvik_requests_total{kind=\"0x05\"} 2\n", "torvik_requests_total{kind=\"0x04\"} 1\n",
        "torvik_requests_total{kind=\"other\"} 1\n", "torvik_requests_refused_total 1\n",
        "torvik_sent_bytes_total " + std::to_string(sent) + "\n"};
    for (const auto& series : expected) EXPECT_NE(text.find(series), std::string::npos) << series << "in\n" << text;
}

}  // namespace
}  // namespace torvik::test
