// The server program as an operator runs it: its own process, its output on
// a pipe or in a file, signals, descriptor limits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TraceCapture.h"
#include "tests/update_server/RawClient.h"
#include "tests/update_server/ServerProcess.h"
#include "tests/update_server/ToolPackets.h"
#include "update_server/SampleRepository.h"

namespace torvik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One request over its own connection; the reply bytes, or nothing when the
// server did not finish it within `limitMs`.
std::optional<Bytes> Ask(std::uint16_t port, const Bytes& packet, int limitMs = 5000) {
    test::CRawClient client(port);
    if (!client.Connected() || !client.Send(packet)) return std::nullopt;
    // Half-closing the sending side tells the server the request is complete while the socket
    // stays open to read the reply. A failed connect or send gives nullopt, the same as a timeout.
    client.HalfClose();
    return client.ReadToEnd(limitMs);
}

// Each test gets its own temporary directory holding a fresh sample repository at repo() and the
// file at output() that captures what the program prints.
class ServerProgram : public ::testing::Test {
protected:
    // ASSERT in SetUp stops the test before its body runs, so no test ever runs against a
    // repository that was not written.
    void SetUp() override { ASSERT_TRUE(CreateSampleRepository(repo())); }
    fs::path repo() const { return dir_.path() / "repo"; }
    fs::path output() const { return dir_.path() / "server.out"; }
    // Runs the program to its end: its exit status and what it wrote to
    // standard output and standard error.
    std::pair<int, std::string> Run(const std::string& arguments) const {
        // The whole command goes through the shell as one string, so paths in `arguments` must not
        // contain spaces or shell characters. Both streams go to the one file, so the text
        // interleaves them in the order they were written.
        const std::string command =
            test::CServerProcess::Program() + " " + arguments + " > " + output().string() + " 2>&1";
        // WEXITSTATUS takes the program's own exit code out of the wait status that std::system
        // returns. The code is meaningful only when the program exited normally rather than by a
        // signal.
        const int status = std::system(command.c_str());
        return std::make_pair(WEXITSTATUS(status), test::ReadFileText(output()));
    }

    test::CTempDir dir_;
};

// The pipe's write end is handed to the server process. In the first case the test holds the read
// end but never reads, so the pipe fills. In the second case nothing reads at all, so the server's
// writes to the pipe fail with a broken pipe.
TEST_F(ServerProgram, ALogReaderThatStallsOrLeavesHoldsUpNoRequest) {
    const struct {
        const char* name;
        bool readerLeaves;
    } cases[] = {{"reader stops reading", false}, {"reader gone", true}};
    // Far more lines than a pipe holds.
    constexpr int kRequests = 1500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int pipeFds[2];
        // O_CLOEXEC keeps both ends from being inherited across exec unless they are passed on
        // deliberately.
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        // The read end is closed before the server starts, so the server never has a reader.
        if (c.readerLeaves) ::close(pipeFds[0]);
        // The test's own write end is closed right after, so the server's copy is the only open
        // writer.
        test::CServerProcess server(output(), {"--repository", repo().string()}, pipeFds[1]);
        ::close(pipeFds[1]);
        ASSERT_TRUE(server.WaitListening());
        const Bytes packet = test::ToolPacket(0x05);
        for (int i = 0; i < kRequests; ++i) {
            const auto reply = Ask(server.Port(), packet);
            // Each of the 1500 requests must still be answered after the pipe can take no more,
            // with no request skipped.
            ASSERT_TRUE(reply && !reply->empty()) << "request " << i << " not answered";
        }
        // In the no-reader case this also shows that the broken pipe did not end the process.
        EXPECT_TRUE(server.Alive());
        // The read end is only closed here, so the pipe stays full for every request above.
        if (!c.readerLeaves) ::close(pipeFds[0]);
    }
}

// 300 idle connections are far more than a 64-descriptor limit. This holds in both cases, whether
// or not the limit can be raised.
TEST_F(ServerProgram, AFloodOfIdleConnectionsLeavesANormalClientServedPromptly) {
    const struct {
        const char* name;
        test::OpenFilesLimit openFiles;
    } cases[] = {
        {"limit that can be raised", {64, 4096}},
        {"limit that cannot", {64, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::CServerProcess server(output(), {"--repository", repo().string()}, -1, c.openFiles);
        ASSERT_TRUE(server.WaitListening());
        std::vector<std::unique_ptr<test::CRawClient>> idle;
        // These clients connect and send nothing. They stay open until the vector goes out of
        // scope at the end of each case.
        for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<test::CRawClient>(server.Port()));
        // Well inside the 10 s the idle ones may wait for their request.
        const auto reply = Ask(server.Port(), test::ToolPacket(0x05), 3000);
        // The two checks tell a timeout (nullopt) apart from an empty reply.
        ASSERT_TRUE(reply) << "not answered within 3 s";
        EXPECT_FALSE(reply->empty());
        EXPECT_TRUE(server.Alive());
    }
}

TEST_F(ServerProgram, SigHupServesAChangedRepositoryAndKeepsTheOldOneWhenItIsBroken) {
    test::CServerProcess server(output(), {"--repository", repo().string()});
    ASSERT_TRUE(server.WaitListening());
    const Bytes packet = test::ToolPacket(0x05);
    const auto before = Ask(server.Port(), packet);
    ASSERT_TRUE(before);

    // A new version published.
    fs::copy(repo() / "versions" / "V2.11", repo() / "versions" / "V3.00");
    std::ofstream(repo() / "versions.txt", std::ios::app) << "V3.00\n";
    server.Signal(SIGHUP);
    // The test waits for the log line before asking, so the request cannot reach the server before
    // the reload does.
    ASSERT_TRUE(server.WaitForOutput("reloaded"));
    const auto after = Ask(server.Port(), packet);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size(), before->size() + 4 + 5);  // one more record of five bytes

    // A broken one is refused, with the reason, and the last good one served.
    fs::remove(repo() / "versions" / "V3.00" / "part1.bin");
    server.Signal(SIGHUP);
    ASSERT_TRUE(server.WaitForOutput("reload refused"));
    EXPECT_NE(server.Output().find("part1.bin"), std::string::npos) << server.Output();
    const auto kept = Ask(server.Port(), packet);
    ASSERT_TRUE(kept);
    // The reply matches `after`, not `before`: the version kept is the one from the last good
    // reload, which still includes V3.00.
    EXPECT_EQ(kept->size(), after->size());
    EXPECT_TRUE(server.Alive());
}

// One answered request is sent before the signal, so the exit line must report a count of 1.
TEST_F(ServerProgram, SigTermAndSigIntEndItWithACount) {
    const struct {
        int signal;
        const char* line;
    } cases[] = {{SIGTERM, "stopped (SIGTERM), 1 requests answered"},
                 {SIGINT, "stopped (SIGINT), 1 requests answered"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        test::CServerProcess server(output(), {"--repository", repo().string()});
        ASSERT_TRUE(server.WaitListening());
        ASSERT_TRUE(Ask(server.Port(), test::ToolPacket(0x05)));
        server.Signal(c.signal);
        EXPECT_TRUE(server.WaitForOutput(c.line)) << server.Output();
        // Exit may come after the log line, so the test polls every 20 ms for up to 10 s before
        // checking that the process is gone.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (server.Alive() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(server.Alive());
    }
}

TEST_F(ServerProgram, ClientsThatNeverReadKeepItsMemoryBounded) {
    // A part two of about 12 MB: each such reply is that large.
    {
        std::ofstream big(repo() / "versions" / "V2.10" / "part2.bin", std::ios::binary | std::ios::trunc);
        const std::string block(1024, 'x');
        // 11700 blocks of 1024 bytes make 11,980,800 bytes. The reply checked below must be larger
        // still, above 12,000,000.
        for (int i = 0; i < 11700; ++i) big << block;
    }
    test::CServerProcess server(output(), {"--repository", repo().string()});
    ASSERT_TRUE(server.WaitListening());
    const Bytes packet = test::ToolPacket(0x07, test::IdentityFields("V2.10"));
    const auto whole = Ask(server.Port(), packet, 20000);
    ASSERT_TRUE(whole);
    ASSERT_GT(whole->size(), 12000000u);
    // The baseline is taken after one full reply, so memory used by serving a large reply once is
    // already part of it.
    const long baseline = server.ResidentKb();

    constexpr int kClients = 100;
    std::vector<std::unique_ptr<test::CRawClient>> stalled;
    // Each client sends its request and half-closes but never reads. If each reply were held
    // whole, 100 of them would take about 1.2 GB, against the 64 MiB allowed below.
    for (int i = 0; i < kClients; ++i) {
        stalled.push_back(std::make_unique<test::CRawClient>(server.Port()));
        ASSERT_TRUE(stalled.back()->Send(packet));
        stalled.back()->HalfClose();
    }
    // Every reply has begun once every client has bytes waiting.
    for (auto& client : stalled) ASSERT_TRUE(client->WaitReadable(10000));
    const long grown = server.ResidentKb() - baseline;
    EXPECT_LT(grown, 64 * 1024) << "resident memory grew by " << grown << " KiB for " << kClients
                                << " clients that do not read";
    // And a normal request is still answered.
    EXPECT_TRUE(Ask(server.Port(), test::ToolPacket(0x05), 3000));
}

// A good repository gives status 0. Then three separate faults are introduced: a missing part, a
// 33-byte parameter block, and a code page named KOI8-R. All three must be named, so the check
// goes on past the first problem.
TEST_F(ServerProgram, CheckNamesEveryProblemOfARepository) {
    const auto run = [&](const fs::path& dir) { return Run("--check " + dir.string()); };
    const auto [goodStatus, goodText] = run(repo());
    EXPECT_EQ(goodStatus, 0) << goodText;
    EXPECT_NE(goodText.find("ready to serve"), std::string::npos) << goodText;

    fs::remove(repo() / "versions" / "V2.10" / "part1.bin");
    std::ofstream(repo() / "versions" / "V2.11" / "parameter-block.bin", std::ios::trunc) << std::string(33, 'p');
    std::ofstream(repo() / "codepage.txt") << "KOI8-R\n";
    const auto [badStatus, badText] = run(repo());
    EXPECT_NE(badStatus, 0);
    for (const char* problem : {"V2.10/part1.bin", "V2.11/parameter-block.bin", "KOI8-R", "3 problems"})
        EXPECT_NE(badText.find(problem), std::string::npos) << problem << " in\n" << badText;
}

// The exit status is 0 when the program did what was asked, 2 for a malformed command line, and 1
// when a well-formed request failed.
TEST_F(ServerProgram, ItsExitStatusSaysDoneFailedOrWronglyAsked) {
    const std::string keys = TORVIK_TEST_KEYS;
    // This listener holds a loopback port so the server's attempt to listen on it must fail.
    const test::CLoopbackListener taken;
    const struct {
        std::string arguments;
        int status;
        const char* said;
    } cases[] = {
        {"--help", 0, "--max-connections"},
        {"--create-sample " + (dir_.path() / "sample").string(), 0, "sample repository written to"},
        {"", 2, "--repository"},
        {"--repository " + repo().string() + " --port 65536", 2, "bad port: 65536"},
        {"--check " + repo().string() + " --public-key " + keys + "/vendor-private.pem", 2, "public key"},
        {"sign " + repo().string(), 2, "--key"},
        {"--repository " + (dir_.path() / "missing").string(), 1, "cannot load repository"},
        {"--repository " + repo().string() + " --address 127.0.0.1 --port " + std::to_string(taken.Port()), 1,
         "cannot listen on 127.0.0.1:"},
        {"sign --key " + keys + "/vendor-public.pem " + repo().string(), 1, "no private key"},
    };
    // Passing a private key where a public key is expected counts as wrongly asked (2). The
    // reverse, a public key given to sign, counts as failed (1).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto [status, text] = Run(c.arguments);
        EXPECT_EQ(status, c.status) << text;
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
    }
}

// The same public key governs --check, serving and SIGHUP reloads.
TEST_F(ServerProgram, WithAPublicKeyOnlyASignedRepositoryIsServedOrReloaded) {
    const std::string keys = TORVIK_TEST_KEYS;
    const auto run = [&](const std::string& arguments) { return Run(arguments); };
    const std::string vendor = " --public-key " + keys + "/vendor-public.pem";
    // Status 1 here comes before any signing, so an unsigned repository counts as a failure, not a
    // usage error.
    EXPECT_EQ(run("--check " + repo().string() + vendor).first, 1);  // not signed yet
    const auto [signStatus, signText] = run("sign --key " + keys + "/vendor-private.pem " + repo().string());
    ASSERT_EQ(signStatus, 0) << signText;
    const auto [checkStatus, checkText] = run("--check " + repo().string() + vendor);
    EXPECT_EQ(checkStatus, 0) << checkText;
    const auto [strangerStatus, strangerText] =
        run("--check " + repo().string() + " --public-key " + keys + "/stranger-public.pem");
    // A key that did not sign the manifests is refused, and the message names the first version
    // and the key id.
    EXPECT_EQ(strangerStatus, 1);
    EXPECT_NE(strangerText.find("version V2.10: signed manifest refused (key id"), std::string::npos) << strangerText;

    test::CServerProcess server(output(),
                                {"--repository", repo().string(), "--public-key", keys + "/vendor-public.pem"});
    ASSERT_TRUE(server.WaitListening());
    const Bytes packet = test::ToolPacket(0x05);
    const auto before = Ask(server.Port(), packet);
    ASSERT_TRUE(before);
    // A new version that nobody signed is not taken up.
    fs::copy(repo() / "versions" / "V2.11", repo() / "versions" / "V3.00");
    // The copy carries V2.11's signed manifest, so it must be removed to leave V3.00 truly
    // unsigned.
    fs::remove(repo() / "versions" / "V3.00" / kSignedManifestFile);
    std::ofstream(repo() / "versions.txt", std::ios::app) << "V3.00\n";
    server.Signal(SIGHUP);
    ASSERT_TRUE(server.WaitForOutput("reload refused"));
    EXPECT_NE(server.Output().find("version V3.00 is not signed"), std::string::npos) << server.Output();
    const auto kept = Ask(server.Port(), packet);
    ASSERT_TRUE(kept);
    // The reply size is unchanged, so the server still serves the repository as it was before the
    // refused reload.
    EXPECT_EQ(kept->size(), before->size());
}

TEST_F(ServerProgram, WithARootKeyTheReleaseKeyListDecidesWhichSignaturesCount) {
    const std::string keys = TORVIK_TEST_KEYS;
    const std::string dir = repo().string();
    const std::string root = " --root-public-key " + keys + "/root-public.pem";
    const std::string keysCommand = "keys --root-key " + keys + "/root-private.pem ";
    // The versions are signed to expire in 20, with the vendor key, which is not yet on any
    // release-key list.
    ASSERT_EQ(Run("sign --key " + keys + "/vendor-private.pem --expires 20 " + dir).first, 0);

    // With only a root key given, signatures count only through release-keys.bin, which does not
    // exist yet.
    const auto [unlisted, unlistedText] = Run("--check " + dir + root);
    EXPECT_EQ(unlisted, 1);
    EXPECT_NE(unlistedText.find("no release-key list (no release-keys.bin)"), std::string::npos) << unlistedText;

    // The "add" output names the new key's id, which is taken out below.
    const auto [added, addedText] = Run(keysCommand + "add " + keys + "/vendor-public.pem --expires 30 " + dir);
    ASSERT_EQ(added, 0) << addedText;
    const auto [listed, listedText] = Run("--check " + dir + root);
    EXPECT_EQ(listed, 0) << listedText;
    EXPECT_NE(listedText.find("ready to serve"), std::string::npos) << listedText;
    // Either count is accepted, because the days left may round down once any time has passed
    // since signing.
    EXPECT_TRUE(listedText.find("catalogue snapshot valid for 19 more days") != std::string::npos ||
                listedText.find("catalogue snapshot valid for 20 more days") != std::string::npos)
        << listedText;

    // The id is the 16 characters after "release key " (12 characters) in the add command's
    // output.
    const std::string vendorId = addedText.substr(addedText.find("release key ") + 12, 16);
    // After revocation, both the version manifests and the catalogue snapshot are refused under
    // that key id.
    ASSERT_EQ(Run(keysCommand + "revoke " + vendorId + " " + dir).first, 0);
    const auto [revoked, revokedText] = Run("--check " + dir + root);
    EXPECT_EQ(revoked, 1);
    EXPECT_NE(revokedText.find("version V2.10: signed manifest refused (key id " + vendorId + ")"), std::string::npos)
        << revokedText;
    EXPECT_NE(revokedText.find("catalogue snapshot refused (key id " + vendorId + ")"), std::string::npos)
        << revokedText;
    // The build's own key still vouches for what it signed.
    EXPECT_EQ(Run("--check " + dir + root + " --public-key " + keys + "/vendor-public.pem").first, 0);
}

}  // namespace
}  // namespace torvik::test
