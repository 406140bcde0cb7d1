// The client against the reference server on loopback, and the server's
// connection handling seen from a plain socket.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RawClient.h"
#include "ServedRepository.h"
#include "ToolPackets.h"
#include "platform/RandomKey.h"
#include "tests/support/TraceCapture.h"
#include "update_client/ServerRequest.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/ReplyBuilder.h"
#include "update_server/SampleRepository.h"
#include "update_server/UpdateServer.h"
#include "wire/ByteOrder.h"
#include "wire/update/RequestPacket.h"

namespace torvik::test {
namespace {

// Serial and firmware fields of every identity; the empty-serial and short-serial cases replace
// the serial.
const Bytes kSerial = {'T', 'V', '0', '0', '0', '0', '0', '0', '4', '2'};
const Bytes kFirmware = {'V', '2', '.', '0', '1'};

// Pads or cuts `text` to exactly five bytes, zero-filled: "V2.0" gives 'V', '2', '.', '0', 0, and
// a longer text keeps its first five bytes.
Bytes Field5(const std::string& text) {
    Bytes b(5, 0);
    std::copy_n(text.begin(), std::min<std::size_t>(5, text.size()), b.begin());
    return b;
}

// Four bytes, least significant first, as the chunk offset and length fields carry them: 1048576
// gives 00 00 10 00.
Bytes Le32(std::uint32_t v) {
    const auto bytes = LittleEndian32(v);
    return Bytes(bytes.begin(), bytes.end());
}

// Copies the span into owned bytes so a record can be compared after the request is reset or
// reused.
Bytes ToBytes(std::span<const std::uint8_t> s) { return Bytes(s.begin(), s.end()); }

// Each test gets a new sample repository in its own temporary directory, loaded into repo_ and
// served with default options. Tests may edit the files, reload repo_ and call Start again with
// other options.
class ReferenceServer : public test::ServedRepository {
protected:
    // A failing ASSERT in SetUp ends the test before Start is reached.
    void SetUp() override {
        ASSERT_TRUE(CreateSampleRepository(dir_.path()));
        repo_ = test::LoadedRepository(dir_.path());
        Start({});
    }

    // Reads the port on each call, so the settings follow a server restarted by Start.
    ServerSettings Settings() const {
        ServerSettings s;
        s.address = "127.0.0.1";
        s.port = server_->Port();
        return s;
    }

    // A request as the workflows build it: code, "ch", then `more` fields.
    void Build(CServerRequest& r, std::uint8_t kind, const std::vector<Bytes>& more = {}) {
        // Clearing first lets one request object be reused across cases without keeping the
        // previous fields.
        r.ResetRequest();
        const std::uint8_t code[] = {0x0B, 0x01, kind};
        r.AddField(code, 3);
        r.AddField("ch", 2);
        for (const auto& f : more) r.AddField(f.data(), static_cast<std::int32_t>(f.size()));
    }

    // The serial, the firmware and the five-byte version, followed, when `chunk` is set, by offset
    // and length as 32-bit little-endian fields. Part-two requests pass false, and "fields
    // missing" sends kind 0x02 without them.
    std::vector<Bytes> Identity(const std::string& version, std::uint32_t offset = 0, std::uint32_t length = 0,
                                bool chunk = true) {
        std::vector<Bytes> f = {kSerial, kFirmware, Field5(version)};
        if (chunk) {
            f.push_back(Le32(offset));
            f.push_back(Le32(length));
        }
        return f;
    }

    // Starts from record 1 by default, leaving out record 0.
    std::vector<Bytes> Records(const CServerRequest& r, std::int32_t from = 1) {
        std::vector<Bytes> out;
        for (std::int32_t i = from; i < r.ReplyCount(); ++i) out.push_back(ToBytes(r.Reply(i)));
        return out;
    }

    test::CTempDir dir_;
};

// Kind 0x04 returns the info text in records of at most 1024 bytes, which joined equal the
// repository's text. Kinds 0x05 and 0x06 return one record for each version name and each internal
// version name, in order. The three requests give three log lines.
TEST_F(ReferenceServer, AnswersTheCatalogue) {
    CServerRequest r(Settings());
    Build(r, 0x04);
    ASSERT_EQ(r.Execute(), ServerOk);
    ASSERT_GE(r.ReplyCount(), 3);  // the sample text needs more than one record
    Bytes joined;
    for (const auto& rec : Records(r)) {
        EXPECT_LE(rec.size(), 1024u);
        joined.insert(joined.end(), rec.begin(), rec.end());
    }
    EXPECT_EQ(joined, repo_->info);

    const struct {
        std::uint8_t kind;
        // Refers to the repository's own vectors, which repo_ keeps alive through the loop.
        const std::vector<std::string>& names;
    } lists[] = {{0x05, repo_->versions}, {0x06, repo_->internalVersions}};
    for (const auto& l : lists) {
        Build(r, l.kind);
        ASSERT_EQ(r.Execute(), ServerOk);
        std::vector<Bytes> expected;
        for (const auto& n : l.names) expected.emplace_back(n.begin(), n.end());
        EXPECT_EQ(Records(r), expected) << int(l.kind);
    }
    EXPECT_EQ(Log().size(), 3u);
}

// For each version, kind 0x03 returns two records, and word 0 of record 1 is the size of part one.
// Kind 0x02 then fetches part one chunk by chunk, and the records joined must equal it.
TEST_F(ReferenceServer, ServesPartOneInChunksOfRecords) {
    CServerRequest r(Settings());
    for (const auto& version : repo_->firmware) {
        SCOPED_TRACE(version.name);
        Build(r, 0x03, Identity(version.name));
        ASSERT_EQ(r.Execute(), ServerOk);
        ASSERT_EQ(r.ReplyCount(), 2);
        const std::uint32_t size = r.ReplyWord(1, 0);
        ASSERT_EQ(size, version.partOne.size());

        // The chunk walk of the update: whole MiB chunks and the tail.
        Bytes image;
        // Runs size / 1048576 + 1 times: whole MiB chunks, then a tail of size % 1048576. For
        // example, 2621440 bytes give two chunks of 1048576 and a tail of 524288. An exact
        // multiple leaves a tail of 0, and the break stops before an empty chunk, which the server
        // answers with one record only.
        for (std::uint32_t c = 0; c <= size / 1048576; ++c) {
            const std::uint32_t length = c < size / 1048576 ? 1048576 : size % 1048576;
            if (length == 0) break;
            Build(r, 0x02, Identity(version.name, c * 1048576, length));
            ASSERT_EQ(r.Execute(), ServerOk);
            ASSERT_GE(r.ReplyCount(), 2);
            for (const auto& rec : Records(r)) {
                ASSERT_LE(rec.size(), 1024u);
                image.insert(image.end(), rec.begin(), rec.end());
            }
        }
        EXPECT_EQ(image, version.partOne);
    }
}

// Kind 0x07, sent without offset and length, returns record 0 at recordZero's length. Record 1
// holds words giving the index of the parameter block record, of the first part-two record, and
// the end of part two. Records from the first up to the end are part two, and those from the end
// to the last are parameter records.
TEST_F(ReferenceServer, ServesPartTwoWithItsLayout) {
    CServerRequest r(Settings());
    for (const auto& version : repo_->firmware) {
        SCOPED_TRACE(version.name);
        Build(r, 0x07, Identity(version.name, 0, 0, false));
        ASSERT_EQ(r.Execute(), ServerOk);
        EXPECT_EQ(r.ReplyLength(0), static_cast<std::int32_t>(version.recordZero.size()));
        ASSERT_GE(r.ReplyLength(1), 16);
        const std::uint32_t parameterRecord = r.ReplyWord(1, 0);
        const std::uint32_t firstRecord = r.ReplyWord(1, 4);
        const std::uint32_t endRecord = r.ReplyWord(1, 8);
        EXPECT_EQ(ToBytes(r.Reply(static_cast<std::int32_t>(parameterRecord))), version.parameterBlock);
        std::vector<Bytes> partTwo, parameters;
        for (std::uint32_t i = firstRecord; i < endRecord; ++i)
            partTwo.push_back(ToBytes(r.Reply(static_cast<std::int32_t>(i))));
        for (auto i = static_cast<std::int32_t>(endRecord); i < r.ReplyCount(); ++i)
            parameters.push_back(ToBytes(r.Reply(i)));
        EXPECT_EQ(partTwo, version.partTwoRecords);
        EXPECT_EQ(parameters, version.parameterRecords);
        // The sample's part two spans at least 100 records, so the layout is checked over many
        // records.
        EXPECT_GE(partTwo.size(), 100u);
        EXPECT_FALSE(parameters.empty());
    }
}

// Each request the server cannot serve still gets a reply, ServerOk with exactly one record, and
// is counted as answered. The chunk cases include size - 10 with length 11, which reaches one byte
// past the end.
TEST_F(ReferenceServer, AnswersUnservableRequestsWithOneRecord) {
    const std::string v = repo_->firmware.front().name;
    const auto size = static_cast<std::uint32_t>(repo_->firmware.front().partOne.size());
    const struct {
        const char* name;
        std::uint8_t kind;
        std::vector<Bytes> fields;
    } cases[] = {
        {"unknown kind", 0x08, {}},
        {"kind 0x01", 0x01, {}},
        {"unknown version", 0x03, Identity("V9.99")},
        {"unknown version, part two", 0x07, Identity("V9.99", 0, 0, false)},
        {"empty serial", 0x03, {Bytes(10, 0), kFirmware, Field5(v), Le32(0), Le32(0)}},
        {"chunk past the end", 0x02, Identity(v, size, 1)},
        {"chunk reaching past the end", 0x02, Identity(v, size - 10, 11)},
        {"empty chunk", 0x02, Identity(v, 0, 0)},
        {"chunk over 1 MiB", 0x02, Identity(v, 0, 1048577)},
        {"fields missing", 0x02, Identity(v, 0, 0, false)},
        {"short serial", 0x07, {Bytes(9, '1'), kFirmware, Field5(v)}},
    };
    CServerRequest r(Settings());
    for (const auto& c : cases) {
        Build(r, c.kind, c.fields);
        EXPECT_EQ(r.Execute(), ServerOk) << c.name;
        EXPECT_EQ(r.ReplyCount(), 1) << c.name;
    }
    // Without "ch" the request is no request of the tool either.
    r.ResetRequest();
    // Only the code field, with no "ch" after it.
    r.AddField("\x0B\x01\x05", 3);
    ASSERT_EQ(r.Execute(), ServerOk);
    EXPECT_EQ(r.ReplyCount(), 1);
    // Every case plus the request without "ch".
    EXPECT_EQ(server_->RequestsAnswered(), std::size(cases) + 1);
}

// The version-list request the tool would send, with a chosen resume offset and key.
Bytes Packet(std::uint32_t resume, std::uint8_t keySeed) { return test::ToolPacket(0x05, {}, resume, keySeed); }

// Sends raw version-list packets with various resume offsets. After unmasking, each reply must
// equal the whole encoded reply from that offset on. std::min clamps 100000 to the whole length,
// so the cases at or past the end expect no bytes.
TEST_F(ReferenceServer, ResumesFromTheOffsetMaskedFromItsFirstByte) {
    std::vector<Bytes> records = {Bytes{'O', 'K'}};
    for (const auto& n : repo_->versions) records.emplace_back(n.begin(), n.end());
    // The expected whole reply, built locally: a head record "OK", then the version names.
    const Bytes whole = EncodeReply(records);
    for (std::uint32_t resume : {0u, 1u, 5u, static_cast<std::uint32_t>(whole.size()) - 1,
                                 static_cast<std::uint32_t>(whole.size()), 100000u}) {
        // The key seed follows the offset, so each case uses a different key.
        const Bytes packet = Packet(resume, static_cast<std::uint8_t>(resume));
        test::CRawClient c(server_->Port());
        ASSERT_TRUE(c.Connected());
        ASSERT_TRUE(c.Send(packet));
        // Half-closing ends the request, and ReadToEnd reads until the server closes.
        c.HalfClose();
        auto got = c.ReadToEnd();
        ASSERT_TRUE(got);
        const auto key = ParseRequestPacket(packet)->key;
        // The mask is applied to `got` from its own first byte, yet the result must match `whole`
        // from `from`: the mask runs from the first byte sent, not from the resume offset.
        MaskReply(*got, key);
        const std::size_t from = std::min<std::size_t>(resume, whole.size());
        EXPECT_EQ(*got, Bytes(whole.begin() + static_cast<std::ptrdiff_t>(from), whole.end())) << resume;
    }
}

// Malformed framing gets no bytes back, is not counted as answered, and leaves one "refused" log
// line per case. The cases are a length word far beyond the bytes sent, a length word below the
// minimum, one extra byte after a valid packet, and a valid packet with byte 8 changed to 3.
TEST_F(ReferenceServer, RefusesBadRequestsWithoutAnswering) {
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"lying length word", Bytes{0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3}},
        {"length word below the minimum", Bytes{0x05, 0, 0, 0}},
        {"longer than its length word",
         [] {
             Bytes b = Packet(0, 1);
             b.push_back(0);
             return b;
         }()},
        {"field table wrong",
         [] {
             Bytes b = Packet(0, 1);
             b[8] = 3;
             return b;
         }()},
    };
    for (const auto& c : cases) {
        test::CRawClient client(server_->Port());
        ASSERT_TRUE(client.Connected());
        client.Send(c.bytes);
        client.HalfClose();
        auto got = client.ReadToEnd();
        ASSERT_TRUE(got) << c.name;
        EXPECT_TRUE(got->empty()) << c.name;
    }
    EXPECT_EQ(server_->RequestsAnswered(), 0u);
    const auto log = Log();
    ASSERT_EQ(log.size(), std::size(cases));
    for (const auto& line : log) EXPECT_NE(line.find("refused"), std::string::npos) << line;
}

// With a 100 ms read deadline, a client that sends 10 bytes of a request and then nothing is
// closed without a reply well within ReadToEnd's 5000 ms. A proper request is served afterwards:
// one head record plus one record per version name.
TEST_F(ReferenceServer, DropsAnIdleClientAtTheReadDeadline) {
    UpdateServerOptions options;
    options.readDeadline = std::chrono::milliseconds(100);
    // Replaces the fixture's server with one running these options.
    Start(options);
    test::CRawClient idle(server_->Port());
    ASSERT_TRUE(idle.Connected());
    const Bytes packet = Packet(0, 9);
    idle.Send(Bytes(packet.begin(), packet.begin() + 10));  // part of a request, then nothing
    auto got = idle.ReadToEnd(5000);
    ASSERT_TRUE(got);  // closed by the server well before 5 s
    EXPECT_TRUE(got->empty());
    // Others are served meanwhile and after.
    CServerRequest r(Settings());
    Build(r, 0x05);
    ASSERT_EQ(r.Execute(), ServerOk);
    EXPECT_EQ(r.ReplyCount(), static_cast<std::int32_t>(repo_->versions.size() + 1));
}

// A part two of 11000 blocks of 1024 bytes makes a reply far larger than the socket buffers hold.
// The client sends its request, half-closes and never reads, and the server, with a 200 ms write
// deadline, must drop it while still serving others. The log line for kind 0x07 must say "dropped
// after" and "(deadline)", and the stalled client must see a reset.
TEST_F(ReferenceServer, DropsAClientThatStopsReadingAtTheWriteDeadlineWithAReset) {
    // A reply far larger than what the socket buffers hold.
    const std::string name = repo_->firmware.front().name;
    {
        // Truncation replaces the version's sample part two with the large file.
        std::ofstream big(dir_.path() / "versions" / name / "part2.bin", std::ios::binary | std::ios::trunc);
        const std::string block(1024, 'x');
        for (int i = 0; i < 11000; ++i) big << block;
    }
    // Reloads repo_ from the edited directory before the server is started again.
    repo_ = test::LoadedRepository(dir_.path());
    UpdateServerOptions options;
    options.writeDeadline = std::chrono::milliseconds(200);
    Start(options);

    const Bytes packet = test::ToolPacket(0x07, test::IdentityFields(name));
    test::CRawClient stalled(server_->Port());
    ASSERT_TRUE(stalled.Connected());
    ASSERT_TRUE(stalled.Send(packet));
    stalled.HalfClose();  // and never reads

    // Others are served while it stalls.
    CServerRequest r(Settings());
    Build(r, 0x05);
    ASSERT_EQ(r.Execute(), ServerOk);
    EXPECT_EQ(r.ReplyCount(), static_cast<std::int32_t>(repo_->versions.size() + 1));

    std::string dropped;
    // Polls up to 500 times, 10 ms apart (about 5 s), because the line appears only once the
    // server gives up on the stalled connection.
    for (int i = 0; i < 500 && dropped.empty(); ++i) {
        for (const auto& line : Log())
            if (line.find("kind 0x07") != std::string::npos) dropped = line;
        if (dropped.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(dropped.find("dropped after"), std::string::npos) << dropped;
    EXPECT_NE(dropped.find("(deadline)"), std::string::npos) << dropped;
    // A reset, not an orderly close: the tool must not take the bytes so far
    // for the whole reply, whatever their head says.
    EXPECT_EQ(stalled.Ending(), ECONNRESET);
}

// Sixteen threads each request a whole MiB chunk of the last version, at offset 0 for even threads
// and 1048576 for odd ones. A success needs 1025 records and record 1 equal to the 1024 bytes at
// that offset. The last version's part one must therefore hold at least 2 MiB.
TEST_F(ReferenceServer, ServesManyClientsAtOnce) {
    const FirmwareVersion& version = repo_->firmware.back();
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 16; ++t) {
        // `good` is atomic because the threads increment it concurrently; each thread builds its
        // own request.
        clients.emplace_back([&, t] {
            CServerRequest r(Settings());
            const std::uint32_t offset = static_cast<std::uint32_t>(t % 2) * 1048576;
            Build(r, 0x02, Identity(version.name, offset, 1048576));
            // 1025 is record 0 plus 1048576 / 1024 records of data.
            if (r.Execute() != ServerOk || r.ReplyCount() != 1025) return;
            if (ToBytes(r.Reply(1)) != Bytes(version.partOne.begin() + offset, version.partOne.begin() + offset + 1024))
                return;
            ++good;
        });
    }
    for (auto& c : clients) c.join();
    EXPECT_EQ(good.load(), 16);
    EXPECT_EQ(server_->RequestsAnswered(), 16u);
}

// A second Stop must not fail, and after Stop the port takes no connections.
TEST_F(ReferenceServer, StopsListening) {
    const std::uint16_t port = server_->Port();
    server_->Stop();
    server_->Stop();
    EXPECT_FALSE(server_->Listening());
    test::CRawClient c(port);
    EXPECT_FALSE(c.Connected());
}

// A second server on a port the first still holds must fail to listen, with "cannot listen" in its
// error, and an address that does not parse fails too. The repository is empty because no request
// is ever sent.
TEST(UpdateServerStart, ReportsWhyItCannotListen) {
    auto repo = std::make_shared<const FirmwareRepository>();
    UpdateServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    CUpdateServer first(repo, options);
    ASSERT_TRUE(first.Listening());
    // Reuses the port the first server got while that server still listens.
    options.port = first.Port();
    CUpdateServer second(repo, options);
    EXPECT_FALSE(second.Listening());
    EXPECT_NE(second.Error().find("cannot listen"), std::string::npos);
    options.address = "not-an-address";
    CUpdateServer third(repo, options);
    EXPECT_FALSE(third.Listening());
}

}  // namespace
}  // namespace torvik::test
