// The typed client against the reference server's replies and against
// scripted faults, over loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FaultServer.h"
#include "tests/support/ReplyBytes.h"
#include "tests/support/TestFiles.h"
#include "update_client/ServerRequest.h"
#include "update_client/UpdateServerClient.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/ReplyBuilder.h"
#include "update_server/SampleRepository.h"
#include "wire/ByteOrder.h"
#include "wire/update/PartOneChunks.h"

namespace torvik::test {
namespace {

// Only the address, port and a 5000 ms receive limit are set; every other setting keeps its
// default.
ServerSettings Loopback(std::uint16_t port) {
    ServerSettings s;
    s.address = "127.0.0.1";
    s.port = port;
    s.receiveLimitMs = 5000;
    return s;
}

// Copies a span into Bytes so EXPECT_EQ can compare and print it.
Bytes Of(std::span<const std::uint8_t> bytes) { return Bytes(bytes.begin(), bytes.end()); }
std::string Text(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// The sample repository, answered as the reference server answers.
class UpdateServerClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Builds the sample repository in the temporary directory and loads it; either failure
        // stops the test before any fetch.
        ASSERT_TRUE(CreateSampleRepository(dir_.path()));
        std::string error;
        auto loaded = FirmwareRepository::Load(dir_.path(), &error);
        ASSERT_TRUE(loaded) << error;
        // Load's result is moved to the heap, so the server's script can reach it through repo_.
        repo_ = std::make_unique<FirmwareRepository>(std::move(*loaded));
    }

    CUpdateServerClient Client() { return CUpdateServerClient(Loopback(server_.Port())); }

    // The identity of an interface asking for `version`.
    UpdateIdentity Identity(const std::string& version) {
        UpdateIdentity identity;
        // Falls back to "0123456789" when the repository lists no serials.
        const std::string serial = repo_->serials.empty() ? "0123456789" : repo_->serials.front();
        // copy writes at most the array's size and adds no terminator, so longer text is cut and
        // the rest of the array stays as UpdateIdentity leaves it.
        serial.copy(reinterpret_cast<char*>(identity.serial.data()), identity.serial.size());
        version.copy(reinterpret_cast<char*>(identity.selectedVersion.data()), identity.selectedVersion.size());
        return identity;
    }

    // Members are destroyed in reverse order, so server_ goes first and joins its threads while
    // the repo_ they read still exists.
    CTempDir dir_;
    std::unique_ptr<FirmwareRepository> repo_;
    CFaultServer server_{[this](int, const std::optional<ParsedRequest>& request) {
        // Each connection is answered with the reply the reference server builds for the request,
        // masked from key byte 0.
        return Response{CFaultServer::MaskedFrom(EncodeReply(AnswerRequest(*repo_, *request).records), 0, *request)};
    }};
};

TEST_F(UpdateServerClientTest, CatalogueComesBackAsTheRepositoryListsIt) {
    CUpdateServerClient client = Client();
    VersionListReply list;
    // false asks for the public list and true for the internal one, each compared in repository
    // order.
    ASSERT_EQ(client.Fetch(VersionListRequest{false}, list), ServerOk);
    std::vector<std::string> names;
    for (const auto v : list.versions) names.push_back(Text(v));
    EXPECT_EQ(names, repo_->versions);

    ASSERT_EQ(client.Fetch(VersionListRequest{true}, list), ServerOk);
    names.clear();
    for (const auto v : list.versions) names.push_back(Text(v));
    EXPECT_EQ(names, repo_->internalVersions);

    VersionInfoReply info;
    ASSERT_EQ(client.Fetch(VersionInfoRequest{}, info), ServerOk);
    std::string text;
    // The info text arrives in pieces whose concatenation must equal the repository's.
    for (const auto piece : info.pieces) text += Text(piece);
    EXPECT_EQ(text, std::string(repo_->info.begin(), repo_->info.end()));
}

TEST_F(UpdateServerClientTest, FirmwareComesBackWholeAndInItsParts) {
    const FirmwareVersion& version = repo_->firmware.front();
    const UpdateIdentity identity = Identity(version.name);
    CUpdateServerClient client = Client();

    PartOneSizeReply size;
    ASSERT_EQ(client.Fetch(PartOneSizeRequest{identity}, size), ServerOk);
    ASSERT_EQ(size.size, version.partOne.size());
    Bytes partOne;
    // Part one is fetched chunk by chunk over the offsets and lengths PartOneChunkAt gives, and
    // the records are appended in order.
    for (std::uint32_t index = 0; index < PartOneChunkCount(size.size); ++index) {
        const PartOneChunk at = *PartOneChunkAt(size.size, index);
        PartOneChunkReply chunk;
        ASSERT_EQ(client.Fetch(PartOneChunkRequest{identity, at.offset, at.length}, chunk), ServerOk);
        for (const auto record : chunk.records) partOne.insert(partOne.end(), record.begin(), record.end());
    }
    EXPECT_EQ(partOne, version.partOne);

    PartTwoReply partTwo;
    ASSERT_EQ(client.Fetch(PartTwoRequest{identity}, partTwo), ServerOk);
    EXPECT_EQ(Of(partTwo.parameterBlock), version.parameterBlock);
    // Only counts and one end record of each list are compared, plus whether the version gets
    // written.
    ASSERT_EQ(partTwo.partTwo.size(), version.partTwoRecords.size());
    EXPECT_EQ(Of(partTwo.partTwo.back()), version.partTwoRecords.back());
    ASSERT_EQ(partTwo.parameterPart.size(), version.parameterRecords.size());
    EXPECT_EQ(Of(partTwo.parameterPart.front()), version.parameterRecords.front());
    EXPECT_EQ(partTwo.WritesVersion(), version.ToolWritesVersion());
}

TEST_F(UpdateServerClientTest, RefusalsAndUnsignedVersionsAreRefused) {
    CUpdateServerClient client = Client();
    // Starts at 77 to show that a refused fetch leaves the reply as it was.
    PartOneSizeReply size{77};
    EXPECT_EQ(client.Fetch(PartOneSizeRequest{Identity("V9.99")}, size), ServerRefused);
    EXPECT_EQ(size.size, 77u);  // untouched
    ManifestReply manifest;
    EXPECT_EQ(client.Fetch(ManifestRequest{Identity(repo_->firmware.front().name)}, manifest), ServerRefused);
    // Past the end of part one.
    PartOneChunkReply chunk;
    // An offset equal to part one's size and a length of 1 asks for a byte past its end.
    const auto partOneSize = static_cast<std::uint32_t>(repo_->firmware.front().partOne.size());
    EXPECT_EQ(client.Fetch(PartOneChunkRequest{Identity(repo_->firmware.front().name), partOneSize, 1}, chunk),
              ServerRefused);
}

TEST(UpdateServerClient, SendsWhatARequestFilledByHandSends) {
    std::vector<std::vector<Bytes>> asked;
    // Both exchanges get the same two-record reply, which the typed fetch reads as one chunk
    // record.
    CFaultServer server([&](int, const std::optional<ParsedRequest>& request) {
        return Response{
            CFaultServer::MaskedFrom(EncodeReply(std::vector<Bytes>{{'O', 'K'}, {1, 0, 0, 0}}), 0, *request)};
    });
    UpdateIdentity identity;
    identity.serial.fill('7');
    identity.firmware = {'1', '.', '2', 0, 0};
    identity.selectedVersion = {'V', '2', '.', '1', '1'};

    CUpdateServerClient client(Loopback(server.Port()));
    PartOneChunkReply chunk;
    ASSERT_EQ(client.Fetch(PartOneChunkRequest{identity, 1048576, 5}, chunk), ServerOk);
    ASSERT_EQ(chunk.records.size(), 1u);

    CServerRequest byHand(Loopback(server.Port()));
    // Fields in the order the typed chunk request is expected to send: code, "ch", 10-byte serial,
    // 5-byte firmware, 5-byte selected version, then offset and length as little-endian 32-bit
    // words; 1048576 becomes 00 00 10 00.
    byHand.AddField("\x0B\x01\x02", 3);
    byHand.AddField("ch", 2);
    byHand.AddField(identity.serial.data(), 10);
    byHand.AddField(identity.firmware.data(), 5);
    byHand.AddField(identity.selectedVersion.data(), 5);
    const auto offset = LittleEndian32(1048576);
    const auto length = LittleEndian32(5);
    byHand.AddField(offset.data(), 4);
    byHand.AddField(length.data(), 4);
    ASSERT_EQ(byHand.Execute(), ServerOk);

    const auto sent = server.Requests();
    ASSERT_EQ(sent.size(), 2u);
    // The same packet but for the key of its attempt.
    const auto withoutKey = [](Bytes packet) {
        // Zeroes the 16 bytes before the last byte, where the attempt's key sits; a packet under
        // 17 bytes is left as it is.
        if (packet.size() >= 17) std::fill(packet.end() - 17, packet.end() - 1, 0);
        return packet;
    };
    EXPECT_EQ(withoutKey(sent[0]), withoutKey(sent[1]));
}

TEST(UpdateServerClient, ExchangeFailuresAndEmptyRepliesKeepTheirOwnStatus) {
    const struct {
        const char* name;
        Bytes reply;
        ServerStatus status;
    } cases[] = {
        {"no records", Reply(0, {}, 5), ServerNoRecords},
        {"negative count", Reply(-1, {}, 5), ServerNoRecords},
        {"one record", Reply(1, {2}, 2), ServerRefused},
        {"short reply", Reply(1, {1}, 0), ServerBadReply},
    };
    for (const auto& c : cases) {
        // A fresh server per case; it is destroyed at the end of each pass, which joins its
        // threads.
        CFaultServer server([&](int, const std::optional<ParsedRequest>& request) {
            return Response{CFaultServer::MaskedFrom(c.reply, 0, *request)};
        });
        CUpdateServerClient client(Loopback(server.Port()));
        VersionInfoReply info;
        EXPECT_EQ(client.Fetch(VersionInfoRequest{}, info), c.status) << c.name;
        // Whatever the status, a failed fetch fills no pieces.
        EXPECT_TRUE(info.pieces.empty()) << c.name;
    }
}

}  // namespace
}  // namespace torvik::test
