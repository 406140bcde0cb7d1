// The shaped relay between the tool's server client and the reference server
// on loopback: bytes passed unchanged, cuts that the client resumes, pacing
// in virtual time, holds, and failures seen as failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "link_model/ManualLinkScheduler.h"
#include "link_model/ShapedRelay.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TraceCapture.h"
#include "tests/update_server/RawClient.h"
#include "tests/update_server/ServedRepository.h"
#include "tests/update_server/ToolPackets.h"
#include "update_client/ServerRequest.h"
#include "update_server/SampleRepository.h"
#include "wire/ByteOrder.h"
#include "wire/update/RequestPacket.h"

namespace torvik::test {
namespace {

using std::chrono::milliseconds;
using Connections = std::vector<LinkConnection>;

constexpr std::uint32_t kChunk = 1048576;
constexpr auto kGuard = milliseconds(10000);  // only so that a broken relay cannot hang the test

Bytes Le32(std::uint32_t value) {
    const auto bytes = LittleEndian32(value);
    return Bytes(bytes.begin(), bytes.end());
}

// The fields of a request for part one's chunk of V2.10 at `offset`.
std::vector<Bytes> ChunkFields(std::uint32_t offset, std::uint32_t length) {
    std::vector<Bytes> fields = IdentityFields("V2.10");
    fields.push_back(Le32(offset));
    fields.push_back(Le32(length));
    return fields;
}

ParsedRequest Parsed(const LinkConnection& connection) {
    std::string error;
    const auto parsed = ParseRequestPacket(connection.request, &error);
    EXPECT_TRUE(parsed) << "connection " << connection.number << ": " << error;
    return parsed.value_or(ParsedRequest{});
}

class ShapedRelayTest : public ServedRepository {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateSampleRepository(dir_.path()));
        repo_ = LoadedRepository(dir_.path());
        Start({});
        const FirmwareVersion* version = repo_->Find("V2.10");
        ASSERT_NE(version, nullptr);
        partOne_ = version->partOne;
    }

    static ServerSettings Through(const CShapedRelay& relay) {
        ServerSettings settings;
        settings.address = "127.0.0.1";
        settings.port = relay.Port();
        return settings;
    }

    // Asks for a chunk of part one as the update does.
    static void AskChunk(CServerRequest& request, std::uint32_t offset, std::uint32_t length) {
        request.ResetRequest();
        const std::uint8_t code[] = {0x0B, 0x01, 0x02};
        request.AddField(code, 3);
        request.AddField("ch", 2);
        for (const Bytes& field : ChunkFields(offset, length)) {
            request.AddField(field.data(), static_cast<std::int32_t>(field.size()));
        }
    }

    // The records of the reply joined, and the reply's size on the wire.
    static std::pair<Bytes, std::uint64_t> Joined(const CServerRequest& request) {
        Bytes joined;
        std::uint64_t size = 8 + 4 * static_cast<std::uint64_t>(request.ReplyCount());
        for (std::int32_t i = 0; i < request.ReplyCount(); ++i) {
            const auto record = request.Reply(i);
            size += record.size();
            if (i > 0) joined.insert(joined.end(), record.begin(), record.end());
        }
        return {joined, size};
    }

    // What the server sends for `packet`, straight from it.
    Bytes Direct(const Bytes& packet) {
        CRawClient client(server_->Port());
        EXPECT_TRUE(client.Send(packet));
        client.HalfClose();
        return client.ReadToEnd().value_or(Bytes{});
    }

    // The next `count` bytes from `client`.
    static Bytes ReadExactly(CRawClient& client, std::size_t count) {
        Bytes got(count);
        for (std::size_t at = 0; at < count;) {
            if (!client.WaitReadable(10000)) break;
            const std::size_t n = client.ReadSome(std::span(got).subspan(at));
            if (n == 0) break;
            at += n;
        }
        return got;
    }

    CTempDir dir_;
    CTraceCapture trace_;
    Bytes partOne_;
};

TEST_F(ShapedRelayTest, PassesEveryByteOnUnchanged) {
    CShapedRelay relay("127.0.0.1", server_->Port(), {});
    ASSERT_TRUE(relay.Listening()) << relay.Error();

    // The tool's own client: the first MiB of part one, and the tail.
    CServerRequest request(Through(relay));
    Bytes image;
    std::vector<std::uint64_t> sizes;
    for (const std::uint32_t offset : {0u, kChunk}) {
        AskChunk(request, offset, offset == 0 ? kChunk : static_cast<std::uint32_t>(partOne_.size()) - kChunk);
        ASSERT_EQ(request.Execute(), ServerOk);
        const auto [joined, size] = Joined(request);
        image.insert(image.end(), joined.begin(), joined.end());
        sizes.push_back(size);
    }
    EXPECT_EQ(image, partOne_);

    // Byte for byte both ways: a packet's masked reply is the one the server
    // gives for it directly.
    const Bytes packet = ToolPacket(0x04);
    CRawClient raw(relay.Port());
    ASSERT_TRUE(raw.Send(packet));
    raw.HalfClose();
    const auto relayed = raw.ReadToEnd();
    ASSERT_TRUE(relayed);
    EXPECT_EQ(*relayed, Direct(packet));

    ASSERT_TRUE(relay.WaitUntil([](const Connections& c) { return c.size() == 3 && c[2].endedAt; }, kGuard));
    const Connections seen = relay.Connections();
    sizes.push_back(relayed->size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].number, i + 1);
        EXPECT_EQ(seen[i].state, RelayState::Closed);
        EXPECT_TRUE(seen[i].requestAt);
        EXPECT_EQ(seen[i].replyBytesReceived, sizes[i]);
        EXPECT_EQ(seen[i].replyBytesPassed, sizes[i]);
    }
    EXPECT_EQ(seen[2].request, packet);
    EXPECT_EQ(Parsed(seen[1]).fields.at(request_field::kOffset), Le32(kChunk));
}

TEST_F(ShapedRelayTest, CutsAreResumedWhereTheReplyBrokeOff) {
    // The whole chunk's reply on the wire, from a direct exchange.
    ServerSettings directly;
    directly.address = "127.0.0.1";
    directly.port = server_->Port();
    CServerRequest direct(directly);
    AskChunk(direct, 0, kChunk);
    ASSERT_EQ(direct.Execute(), ServerOk);
    const auto [chunk, replySize] = Joined(direct);
    ASSERT_EQ(chunk, Bytes(partOne_.begin(), partOne_.begin() + kChunk));

    const struct {
        const char* name;
        std::vector<LinkCut> cuts;
        std::vector<std::uint64_t> resumedAt;  // per connection
    } cases[] = {
        {"twice mid-chunk", {{1, 5000}, {2, 70000}}, {0, 5000, 75000}},
        {"before the first byte", {{1, 0}}, {0, 0}},
        {"inside the record table", {{1, 6}}, {0, 6}},
        {"half a MiB at full speed", {{1, 500000}}, {0, 500000}},
        {"a later connection only", {{2, 1000}}, {0}},
        // The end itself is cut: the client asks for nothing more and gets it.
        {"at the reply's last byte", {{1, replySize}}, {0, replySize}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkSettings settings;
        settings.cuts = c.cuts;
        CShapedRelay relay("127.0.0.1", server_->Port(), settings);
        CServerRequest request(Through(relay));
        AskChunk(request, 0, kChunk);
        ASSERT_EQ(request.Execute(), ServerOk);
        EXPECT_EQ(Joined(request).first, chunk);

        const std::size_t count = c.resumedAt.size();
        ASSERT_TRUE(relay.WaitUntil(
            [&](const Connections& seen) { return seen.size() == count && seen.back().endedAt; }, kGuard));
        const Connections seen = relay.Connections();
        for (std::size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(Parsed(seen[i]).resumeOffset, c.resumedAt[i]);
            const bool last = i + 1 == count;
            EXPECT_EQ(seen[i].state, last ? RelayState::Closed : RelayState::Cut);
            // A cut connection passed exactly the bytes before its cut.
            const std::uint64_t upTo = last ? replySize : c.resumedAt[i + 1];
            EXPECT_EQ(seen[i].replyBytesPassed, upTo - c.resumedAt[i]);
        }
    }
}

TEST_F(ShapedRelayTest, PacesInTheSchedulersTime) {
    // 8000 bit/s: a byte a millisecond, in slices of 10 bytes.
    LinkSettings settings;
    settings.bitsPerSecond = 8000;
    settings.connectDelay = milliseconds(100);
    settings.replyDelay = milliseconds(200);
    CManualLinkScheduler time;
    CShapedRelay relay("127.0.0.1", server_->Port(), settings, &time);

    const Bytes packet = ToolPacket(0x04);
    const Bytes expected = Direct(packet);
    ASSERT_GT(expected.size(), 500u);
    CRawClient client(relay.Port());
    ASSERT_TRUE(client.Send(packet));
    client.HalfClose();
    ASSERT_TRUE(relay.WaitUntil([](const Connections& c) { return c.size() == 1 && c[0].requestAt; }, kGuard));

    // The request goes on after the set-up delay, a byte a millisecond.
    const auto requestOn = milliseconds(100 + packet.size());
    time.Advance(requestOn);
    ASSERT_TRUE(
        relay.WaitUntil([&](const Connections& c) { return c[0].replyBytesReceived == expected.size(); }, kGuard));
    // The reply's first 10 bytes come out 10 ms after its delay.
    time.Advance(milliseconds(200));
    EXPECT_EQ(relay.Connections()[0].replyBytesPassed, 0u);
    time.Advance(milliseconds(500));
    LinkConnection seen = relay.Connections()[0];
    EXPECT_EQ(seen.replyBytesPassed, 500u);
    EXPECT_EQ(seen.firstReplyAt, requestOn + milliseconds(210));
    EXPECT_EQ(seen.state, RelayState::Open);

    time.Advance(milliseconds(expected.size() - 500));
    EXPECT_EQ(client.ReadToEnd(), expected);
    ASSERT_TRUE(relay.WaitUntil([](const Connections& c) { return c[0].state == RelayState::Closed; }, kGuard));
    seen = relay.Connections()[0];
    EXPECT_EQ(seen.acceptedAt, milliseconds(0));
    EXPECT_EQ(seen.requestAt, milliseconds(0));
    EXPECT_EQ(seen.request, packet);
    EXPECT_EQ(seen.endedAt, requestOn + milliseconds(200 + expected.size()));
}

TEST_F(ShapedRelayTest, HoldsAReplyWhereAsked) {
    const Bytes packet = ToolPacket(0x02, ChunkFields(0, kChunk));
    const Bytes expected = Direct(packet);
    ASSERT_GT(expected.size(), kChunk);

    CShapedRelay relay("127.0.0.1", server_->Port(), {});
    relay.HoldReply(1, 1000);  // before the connection exists
    CRawClient client(relay.Port());
    ASSERT_TRUE(client.Send(packet));
    client.HalfClose();
    // The relay has read ahead of the hold, and passes on no more.
    ASSERT_TRUE(relay.WaitUntil(
        [](const Connections& c) {
            return c.size() == 1 && c[0].replyBytesPassed == 1000 && c[0].replyBytesReceived >= 64 * 1024;
        },
        kGuard));
    Bytes got = ReadExactly(client, 1000);
    EXPECT_EQ(got, Bytes(expected.begin(), expected.begin() + 1000));

    // Moved on: the client reads up to it, and the relay again holds what it
    // has read ahead.
    relay.HoldReply(1, 300000);
    const Bytes more = ReadExactly(client, 299000);
    got.insert(got.end(), more.begin(), more.end());
    ASSERT_TRUE(
        relay.WaitUntil([](const Connections& c) { return c[0].replyBytesReceived >= 300000 + 64 * 1024; }, kGuard));
    EXPECT_EQ(relay.Connections()[0].replyBytesPassed, 300000u);
    EXPECT_EQ(relay.Connections()[0].state, RelayState::Open);
    // Let go.
    relay.ReleaseReply(1);
    const auto rest = client.ReadToEnd();
    ASSERT_TRUE(rest);
    got.insert(got.end(), rest->begin(), rest->end());
    EXPECT_EQ(got, expected);
    ASSERT_TRUE(relay.WaitUntil([](const Connections& c) { return c[0].state == RelayState::Closed; }, kGuard));
}

TEST_F(ShapedRelayTest, AnUnreachableServerIsAFailedConnection) {
    std::uint16_t nobody = 0;
    {
        CLoopbackListener gone;
        nobody = gone.Port();
    }
    CShapedRelay relay("127.0.0.1", nobody, {});
    CServerRequest request(Through(relay));
    AskChunk(request, 0, kChunk);
    // The client sees each connection fail, as with a server that is not
    // there, and tries all 30.
    EXPECT_EQ(request.Execute(), ServerTransferFailed);
    ASSERT_TRUE(relay.WaitUntil([](const Connections& c) { return c.size() == 30 && c.back().endedAt; }, kGuard));
    for (const LinkConnection& seen : relay.Connections()) EXPECT_EQ(seen.state, RelayState::Failed) << seen.number;
}

}  // namespace
}  // namespace torvik::test
