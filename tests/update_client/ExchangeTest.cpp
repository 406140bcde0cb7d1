// The client against a scripted server on loopback: the faults a real network
// and a broken server produce.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "FaultServer.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/NetErrors.h"
#include "tests/support/TraceCapture.h"
#include "update_client/HexText.h"
#include "update_client/ServerRequest.h"
#include "wire/ByteOrder.h"

namespace torvik::test {
namespace {

using test::CFaultServer;
using test::Ending;
using test::Response;

ServerSettings Loopback(std::uint16_t port, std::uint32_t receiveLimitMs = 5000) {
    ServerSettings s;
    s.address = "127.0.0.1";
    s.port = port;
    s.receiveLimitMs = receiveLimitMs;
    return s;
}

// Records of `count` x `size` bytes with recognisable contents.
std::vector<Bytes> SomeRecords(std::size_t count, std::size_t size) {
    std::vector<Bytes> records;
    for (std::size_t r = 0; r < count; ++r) {
        Bytes rec(size);
        // Byte i of record r is r*13 + i, truncated to 8 bits, so records differ and any shift or
        // mix-up fails the comparison.
        for (std::size_t i = 0; i < size; ++i) rec[i] = static_cast<std::uint8_t>(r * 13 + i);
        records.push_back(rec);
    }
    return records;
}

void ExpectRecords(const CServerRequest& r, const std::vector<Bytes>& records) {
    // Checking the count first keeps the loop from asking for records the reply does not hold.
    ASSERT_EQ(r.ReplyCount(), static_cast<std::int32_t>(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto got = r.Reply(static_cast<std::int32_t>(i));
        EXPECT_EQ(Bytes(got.begin(), got.end()), records[i]) << "record " << i;
    }
}

std::size_t CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
    // rfind from position 0 matches only at the start of a line, so this counts lines that begin
    // with prefix.
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

TEST(Exchange, EmptyRecordSendsThe29ByteRequestAndReadsTheReply) {
    const auto records = SomeRecords(2, 3);
    const Bytes reply = EncodeReply(records);
    CFaultServer server([&](int, const std::optional<ParsedRequest>& req) {
        // Request 0 gets the whole reply from offset 0, derived for the request just parsed.
        return Response{CFaultServer::MaskedFrom(reply, 0, *req)};
    });
    CServerRequest r(Loopback(server.Port()));
    ASSERT_EQ(r.Execute(), ServerOk);
    ExpectRecords(r, records);
    const auto sent = server.Requests();
    ASSERT_EQ(sent.size(), 1u);
    // With no fields added the request is 29 bytes; its first word is 0x1D, the same 29 in
    // little-endian, followed by zeros, and its last byte is 0.
    ASSERT_EQ(sent[0].size(), 29u);
    EXPECT_EQ(Bytes(sent[0].begin(), sent[0].begin() + 12), (Bytes{0x1D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sent[0].back(), 0);
}

TEST(Exchange, SendsFieldsInOrderAndSplitsAReplyOfManySegments) {
    const auto records = SomeRecords(5, 7);
    const Bytes reply = EncodeReply(records);
    CFaultServer server([&](int, const std::optional<ParsedRequest>& req) {
        Response resp{CFaultServer::MaskedFrom(reply, 0, *req)};
        // The server sends the reply one byte per send, so the client must gather it across many
        // receives.
        resp.byteByByte = true;
        return resp;
    });
    CServerRequest r(Loopback(server.Port()));
    r.AddField("\x0B\x01\x05", 3);
    r.AddField("ch", 2);
    r.SetField(8, "unsent", 6);  // beyond fieldCount: not part of the request
    ASSERT_EQ(r.Execute(), ServerOk);
    ExpectRecords(r, records);

    const auto parsed = ParseRequestPacket(server.Requests().at(0));
    ASSERT_TRUE(parsed);
    // The added fields land at 0 and 3; fields 1 and 2 come from the client itself.
    ASSERT_EQ(parsed->fields.size(), 4u);
    EXPECT_EQ(parsed->fields[0], (Bytes{0x0B, 0x01, 0x05}));
    EXPECT_EQ(parsed->fields[2], (Bytes{0x31, 0, 0x2E, 0, 0x31, 0, 0x2E, 0, 0x36, 0}));
    EXPECT_EQ(parsed->fields[3], (Bytes{'c', 'h'}));
    EXPECT_EQ(parsed->resumeOffset, 0u);
}

// The first attempt sends 1000 bytes and then resets. The second request resumes at 1000 (bytes 4
// to 7 are E8 03 00 00, which is 1000 little-endian), with a new key and the same fields.
TEST(Exchange, ResumesACutReplyWithANewKey) {
    test::CTraceCapture trace;
    const auto records = SomeRecords(20, 100);
    const Bytes reply = EncodeReply(records);
    CFaultServer server([&](int index, const std::optional<ParsedRequest>& req) {
        if (index == 0) {
            Bytes first = CFaultServer::MaskedFrom(reply, 0, *req);
            first.resize(1000);
            return Response{first, Ending::Reset};
        }
        return Response{CFaultServer::MaskedFrom(reply, req->resumeOffset, *req)};
    });
    CServerRequest r(Loopback(server.Port()));
    r.AddField("\x0B\x01\x04", 3);
    ASSERT_EQ(r.Execute(), ServerOk);
    ExpectRecords(r, records);

    const auto sent = server.Requests();
    ASSERT_EQ(sent.size(), 2u);
    const auto first = ParseRequestPacket(sent[0]);
    const auto second = ParseRequestPacket(sent[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->resumeOffset, 0u);
    EXPECT_EQ(Bytes(sent[1].begin() + 4, sent[1].begin() + 8), (Bytes{0xE8, 0x03, 0x00, 0x00}));
    EXPECT_NE(first->key, second->key);
    EXPECT_EQ(first->fields, second->fields);

    const auto lines = trace.Lines();
    // Three traces: the failed or early-closed receive, the retry count "re 1", and the new key in
    // hex.
    ASSERT_EQ(lines.size(), 3u);
    // Under Wine the reset after data may arrive as an orderly end, which
    // the reply's head shows to be early.
    const std::string reset = "Recv failed (-1) with error: " + std::to_string(test::NetErrors().reset);
    const std::string early = "Recv closed early at 1000 of " + std::to_string(reply.size()) + " bytes";
    if (test::ResetAfterDataFailsTheReceive()) {
        EXPECT_EQ(lines[0], reset);
    } else {
        EXPECT_TRUE(lines[0] == reset || lines[0] == early) << lines[0];
    }
    EXPECT_EQ(lines[1], "re 1");
    EXPECT_EQ(lines[2], "xor data : " + HexText(second->key));
}

TEST(Exchange, AnOrderlyCloseIsACutOnlyWhenTheHeadSaysMoreIsDue) {
    // 20 records of 100 bytes: 2088 bytes, the head the first 88.
    const auto records = SomeRecords(20, 100);
    const Bytes reply = EncodeReply(records);
    const std::string size = std::to_string(reply.size());
    const std::string early = "Recv closed early at 1000 of " + size + " bytes";
    const struct {
        const char* name;
        std::size_t firstCut;  // bytes of the first attempt before its orderly close
        bool laterCutsToo;     // every later attempt closes at once, bringing nothing
        ServerStatus status;
        std::size_t requests;
        std::size_t cutsTraced;
        std::vector<std::string> firstTraces;
    } cases[] = {
        {"after the head", 1000, false, ServerOk, 2, 1, {early, "re 1"}},
        {"before the head", 50, false, ServerBadReply, 1, 0, {"=SRE002=" + size + ",50"}},
        {"the rest never comes", 1000, true, ServerTransferFailed, 30, 30, {early, "re 1"}},
    };
    // In the first case the first 1000 bytes include the 88-byte head, so the close is a cut and
    // the client resumes at 1000. In the second, 50 bytes end before the head, so the reply is bad
    // and no retry follows. In the third, every later attempt brings nothing, and the cut stays at
    // 1000 through all 30.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::CTraceCapture trace;
        CFaultServer server([&](int index, const std::optional<ParsedRequest>& req) {
            Bytes part = CFaultServer::MaskedFrom(reply, req->resumeOffset, *req);
            if (index == 0) part.resize(c.firstCut);
            if (index > 0 && c.laterCutsToo) part.clear();
            return Response{part, Ending::Close};
        });
        CServerRequest r(Loopback(server.Port()));
        r.AddField("\x0B\x01\x04", 3);
        ASSERT_EQ(r.Execute(), c.status);
        if (c.status == ServerOk) ExpectRecords(r, records);
        const auto sent = server.Requests();
        ASSERT_EQ(sent.size(), c.requests);
        // Every retry resumes at 1000, since no attempt after the first brings any bytes.
        for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(ParseRequestPacket(sent[i])->resumeOffset, 1000u);
        const auto lines = trace.Lines();
        ASSERT_GE(lines.size(), c.firstTraces.size());
        EXPECT_EQ(
            std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(c.firstTraces.size())),
            c.firstTraces);
        // Each cut is traced once, never as a receive failure.
        EXPECT_EQ(CountLines(lines, early), c.cutsTraced);
        EXPECT_EQ(CountLines(lines, "Recv failed"), 0u);
    }
}

TEST(Exchange, RefusedConnectionsAreTried30Times) {
    test::CTraceCapture trace;
    CServerRequest r(Loopback(test::UnusedLoopbackPort()));
    r.AddField("\x0B\x01\x04", 3);
    EXPECT_EQ(r.Execute(), ServerTransferFailed);
    EXPECT_EQ(r.ReplyCount(), 0);

    const auto lines = trace.Lines();
    // Thirty attempts give 30 refusal lines, and each of the 29 retries adds a "re k" line and a
    // key line before its refusal: 30 + 29*2 = 88.
    ASSERT_EQ(lines.size(), 30u + 29u * 2u);
    const std::string refused = "Socket connect failed with error: " + std::to_string(test::NetErrors().refused);
    EXPECT_EQ(CountLines(lines, refused), 30u);
    EXPECT_EQ(lines[0], refused);
    for (int k = 1; k <= 29; ++k) {
        const std::size_t at = static_cast<std::size_t>(1 + (k - 1) * 3);
        EXPECT_EQ(lines[at], "re " + std::to_string(k));
        ASSERT_EQ(lines[at + 1].rfind("xor data : ", 0), 0u);
        // Eleven characters for the "xor data : " prefix plus 47 for the key's hex text.
        EXPECT_EQ(lines[at + 1].size(), 11u + 47u);
        EXPECT_EQ(lines[at + 2], refused);
    }
}

#if !defined(_WIN32)  // Windows refuses a connection to a full queue instead of letting it wait
// Every connect to the full queue waits its 60 ms limit and is traced with ETIMEDOUT; all 30
// attempts run in real time.
TEST(Exchange, AListenerWithAFullQueueMakesEveryAttemptWaitOutTheConnectLimit) {
    const test::CFullLoopbackListener listener;
    test::CTraceCapture trace;
    ServerSettings settings = Loopback(listener.Port());
    settings.connectLimitMs = 60;  // real time: the kernel's queue is real
    CServerRequest r(settings);
    r.AddField("\x0B\x01\x04", 3);
    EXPECT_EQ(r.Execute(), ServerTransferFailed);
    EXPECT_EQ(r.ReplyCount(), 0);

    const auto lines = trace.Lines();
    // A timeout, not a refusal, on every attempt: each one waited out its limit.
    EXPECT_EQ(CountLines(lines, "Socket connect failed with error: "), 30u);
    EXPECT_EQ(CountLines(lines, "Socket connect failed with error: " + std::to_string(ETIMEDOUT)), 30u);
}
#endif

// The first attempt sends 30 bytes and then holds the connection open without sending more. The
// client's 1000 ms receive limit expires and is traced as a timed-out receive, and the retry
// resumes at 30.
TEST(Exchange, SilentServerRunsIntoTheReceiveLimitThenResumes) {
    test::CTraceCapture trace;
    const auto records = SomeRecords(3, 50);
    const Bytes reply = EncodeReply(records);
    CFaultServer server([&](int index, const std::optional<ParsedRequest>& req) {
        if (index == 0) {
            Bytes part = CFaultServer::MaskedFrom(reply, 0, *req);
            part.resize(30);
            return Response{part, Ending::HoldUntilClosed};
        }
        return Response{CFaultServer::MaskedFrom(reply, req->resumeOffset, *req)};
    });
    // Long enough for the 30 bytes to arrive first on a busy machine (and
    // under Wine, whose socket calls go through its server).
    CServerRequest r(Loopback(server.Port(), 1000));
    ASSERT_EQ(r.Execute(), ServerOk) << ::testing::PrintToString(trace.Lines());
    ExpectRecords(r, records);
    EXPECT_EQ(ParseRequestPacket(server.Requests().at(1))->resumeOffset, 30u);
    const auto lines = trace.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Recv failed (-1) with error: " + std::to_string(test::NetErrors().timedOut));
}

// A well-formed reply kept in the record before each faulty exchange, to show
// that a refused reply leaves it as it was.
struct FaultCase {
    const char* name;
    std::function<Bytes()> reply;  // unmasked
    std::string trace;
};

// `b` with the four bytes at `at` replaced by `v`, little-endian.
Bytes Word(Bytes b, std::size_t at, std::uint32_t v) {
    // Checking at against the size first lets size - at < 4 find a short tail without computing at
    // + 4, which could wrap.
    if (at > b.size() || b.size() - at < 4) throw std::out_of_range("word past the end of the reply");
    WriteLittleEndian32(b, at, v);
    return b;
}

// Each case runs a good exchange and then a faulty one; the second must return ServerBadReply,
// keep the good records and trace only its reason.
TEST(Exchange, ShortLyingAndMalformedRepliesAreRefusedAndChangeNothing) {
    const std::vector<Bytes> good = SomeRecords(2, 4);
    // The offsets follow the reply layout these cases rely on: total length at 0, record count at
    // 4, one length per record from 8, then the data. Two 4-byte records make 8 + 8 + 8 = 24
    // bytes, with record 1's length at 12. So 3 records claimed among 16 bytes put the table past
    // the end, and 80 claimed against 90 sent (8 + 4 + 78) traces 80,90.
    const FaultCase cases[] = {
        {"closed without answer", [] { return Bytes{}; }, "=SRE001=0"},
        {"twelve bytes", [] { return EncodeReply(std::vector<Bytes>{Bytes{}}); }, "=SRE001=12"},
        {"length word says less", [] { return Word(EncodeReply(SomeRecords(1, 78)), 0, 80); }, "=SRE002=80,90"},
        {"too many records", [] { return Word(EncodeReply(SomeRecords(1, 4)), 4, 12001); },
         "Reply refused: 12001 records"},
        {"table past end", [] { return Word(EncodeReply(SomeRecords(1, 4)), 4, 3); },
         "Reply refused: record table past end"},
        {"negative length", [] { return Word(EncodeReply(SomeRecords(2, 4)), 12, 0xFFFFFFFB); },
         "Reply refused: record 1 length -5"},
        {"record too long", [] { return Word(EncodeReply(SomeRecords(1, 1200)), 8, 1101); },
         "Reply refused: record 0 length 1101"},
        {"record past end", [] { return Word(EncodeReply(SomeRecords(2, 4)), 12, 9); },
         "Reply refused: record 1 past end"},
        {"over 20000000 bytes",
         [] {
             Bytes b = EncodeReply(SomeRecords(1, 4));
             b.resize(20000001, 0x11);
             // The length word matches the padded size, so only the size limit is broken, by one
             // byte.
             return Word(b, 0, 20000001);
         },
         "Reply refused: more than 20000000 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::CTraceCapture trace;
        const Bytes faulty = c.reply();
        CFaultServer server([&](int index, const std::optional<ParsedRequest>& req) {
            // Request 0 is served the good reply and every later request the faulty one.
            return Response{CFaultServer::MaskedFrom(index == 0 ? EncodeReply(good) : faulty, 0, *req)};
        });
        CServerRequest r(Loopback(server.Port()));
        ASSERT_EQ(r.Execute(), ServerOk);
        ASSERT_EQ(r.Execute(), ServerBadReply);
        ExpectRecords(r, good);
        EXPECT_EQ(trace.Lines(), std::vector<std::string>{c.trace});
        EXPECT_EQ(server.Requests().size(), 2u);  // refused replies are not fetched again
    }
}

TEST(Exchange, ShortRecordReadsZeroPaddedAndCountsBelowOneAreAccepted) {
    std::vector<Bytes> records = {Bytes{9}, Bytes{0x34, 0x12}};
    Bytes negative = EncodeReply(std::vector<Bytes>{});
    negative.resize(13);  // the shortest reply taken at all
    // The length word 13 matches the size, and the count 0xFFFFFFFE reads as -2, which ReplyCount
    // returns as it stands with no records behind it.
    negative = Word(Word(negative, 0, 13), 4, 0xFFFFFFFE);
    CFaultServer server([&](int index, const std::optional<ParsedRequest>& req) {
        return Response{CFaultServer::MaskedFrom(index == 0 ? EncodeReply(records) : negative, 0, *req)};
    });
    CServerRequest r(Loopback(server.Port()));
    ASSERT_EQ(r.Execute(), ServerOk);
    // Record 1 is 0x34 0x12, so the word at byte 0 reads 0x1234. At byte 1 it reads 0x12, padded
    // with zeros, and from byte 2 on, even at 2^31, it reads 0.
    EXPECT_EQ(r.ReplyWord(1, 0), 0x1234u);
    EXPECT_EQ(r.ReplyWord(1, 1), 0x12u);
    EXPECT_EQ(r.ReplyWord(1, 2), 0u);
    EXPECT_EQ(r.ReplyWord(1, 1u << 31), 0u);
    // Lengths and records outside the reply, such as index 2, -1 or 12000, read as 0 or empty
    // rather than failing.
    EXPECT_EQ(r.ReplyLength(1), 2);
    EXPECT_EQ(r.ReplyLength(2), 0);
    EXPECT_EQ(r.ReplyLength(-1), 0);
    EXPECT_TRUE(r.Reply(12000).empty());

    // The replies are cleared before the second Execute, so the -2 count comes with no records and
    // ReplyLength(0) is 0.
    r.ClearReplies();
    ASSERT_EQ(r.Execute(), ServerOk);
    EXPECT_EQ(r.ReplyCount(), -2);
    EXPECT_EQ(r.ReplyLength(0), 0);
}

// A cleared request whose Execute cannot connect reports zero records, not an old count.
TEST(Exchange, FailedExecuteAfterClearRepliesLeavesCountZero) {
    CServerRequest r(Loopback(test::UnusedLoopbackPort()));
    test::CTraceCapture trace;
    r.ClearReplies();
    EXPECT_EQ(r.Execute(), ServerTransferFailed);
    EXPECT_EQ(r.ReplyCount(), 0);
}

}  // namespace
}  // namespace torvik::test
