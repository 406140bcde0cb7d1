// Several instances of the server behind HAProxy in TCP mode, as
// docs/update-server.md describes: when an instance is killed mid-transfer,
// the tool's resume reaches another instance and completes the reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "RawClient.h"
#include "ServedRepository.h"
#include "ServerProcess.h"
#include "ToolPackets.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TraceCapture.h"
#include "update_client/ServerRequest.h"
#include "update_server/ReplyBuilder.h"
#include "update_server/SampleRepository.h"
#include "wire/update/RequestKinds.h"

namespace torvik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kHaproxy = "/usr/sbin/haproxy";

// The bytes an instance has sent so far, from its metrics page.
long SentBytes(std::uint16_t metricsPort) {
    test::CRawClient scrape(metricsPort);
    const std::string get = "GET / HTTP/1.0\r\n\r\n";
    if (!scrape.Send(Bytes(get.begin(), get.end()))) return -1;
    const auto page = scrape.ReadToEnd(2000);
    if (!page) return -1;
    const std::string text(page->begin(), page->end());
    const std::string key = "\ntorvik_sent_bytes_total ";
    const auto at = text.find(key);
    return at == std::string::npos ? -1 : std::stol(text.substr(at + key.size()));
}

// A private HAProxy configuration as the deployment guide has it: TCP mode,
// health checked through each instance's metrics page, the first instance
// while it is up (so the test knows which one serves), the other for retries.
struct Instance {
    std::uint16_t port;
    std::uint16_t metrics;
};
std::string HaproxyConfig(std::uint16_t port, Instance a, Instance b) {
    auto server = [](const char* name, Instance i) {
        return std::string("  server ") + name + " 127.0.0.1:" + std::to_string(i.port) + " check port " +
               std::to_string(i.metrics) + " inter 200ms fall 1 rise 1\n";
    };
    // Small relay buffers (not needed in production) keep instance a well
    // short of the end of its reply when it is killed.
    return "global\n  maxconn 1000\n  tune.rcvbuf.server 65536\n  tune.sndbuf.client 65536\n"
           "defaults\n  mode tcp\n  timeout connect 2s\n  timeout client 60s\n  timeout server 60s\n"
           "  timeout check 300ms\n  retries 3\n  option redispatch\n"
           "listen torvik\n  bind 127.0.0.1:" +
           std::to_string(port) +
           "\n  balance first\n"
           "  option httpchk GET /\n" +
           server("a", a) + server("b", b);
}

TEST(ScaleOut, AResumeAfterAnInstanceIsKilledCompletesOnAnotherBehindHaproxy) {
    if (!fs::exists(kHaproxy)) GTEST_FAIL() << kHaproxy << " is missing: scripts/install-deps.sh installs it";
    // Private files beside the test in the build tree.
    const fs::path dir = fs::absolute("scale-out-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{dir};

    // The largest part two a reply can carry (the tool takes 12000 records),
    // in a repository copied to each instance.
    ASSERT_TRUE(CreateSampleRepository(dir / "repo-a"));
    {
        std::ofstream big(dir / "repo-a" / "versions" / "V2.10" / "part2.bin", std::ios::binary | std::ios::trunc);
        std::string block(1024, 'p');
        for (int i = 0; i < 11990; ++i) {
            block[0] = static_cast<char>(i);
            block[1] = static_cast<char>(i >> 8);
            big << block;
        }
    }
    fs::copy(dir / "repo-a", dir / "repo-b", fs::copy_options::recursive);
    const auto repo = test::LoadedRepository(dir / "repo-a");
    ASSERT_TRUE(repo);

    const std::uint16_t metricsA = test::UnusedLoopbackPort();
    const std::uint16_t metricsB = test::UnusedLoopbackPort();
    test::CServerProcess a(dir / "a.out",
                           {"--repository", (dir / "repo-a").string(), "--metrics-port", std::to_string(metricsA)});
    test::CServerProcess b(dir / "b.out",
                           {"--repository", (dir / "repo-b").string(), "--metrics-port", std::to_string(metricsB)});
    ASSERT_TRUE(a.WaitListening() && b.WaitListening());
    const std::uint16_t port = test::UnusedLoopbackPort();
    std::ofstream(dir / "haproxy.cfg") << HaproxyConfig(port, {a.Port(), metricsA}, {b.Port(), metricsB});
    test::CChildProcess haproxy({kHaproxy, "-db", "-f", (dir / "haproxy.cfg").string()}, dir / "haproxy.out");
    bool up = false;
    for (int i = 0; i < 250 && !up; ++i) {
        test::CRawClient probe(port);
        up = probe.Connected();
        if (!up) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(up) << haproxy.Output();

    // The tool's part-two exchange through HAProxy, with a short receive
    // limit so that a test that fails need not wait the tool's 40 s.
    test::CTraceCapture trace;
    ServerSettings settings;
    settings.address = "127.0.0.1";
    settings.port = port;
    settings.receiveLimitMs = 1500;
    auto exchange = std::async(std::launch::async, [&] {
        CServerRequest request(settings);
        const auto code = RequestCode(request_kind::kPartTwo);
        request.AddField(code.data(), 3);
        request.AddField("ch", 2);
        for (const auto& field : test::IdentityFields("V2.10"))
            request.AddField(field.data(), static_cast<std::int32_t>(field.size()));
        const ServerStatus status = request.Execute();
        std::vector<Bytes> records;
        for (std::int32_t i = 0; i < request.ReplyCount(); ++i) {
            const auto r = request.Reply(i);
            records.emplace_back(r.begin(), r.end());
        }
        return std::make_pair(status, records);
    });

    // Once instance a has begun its reply, it is killed outright. HAProxy
    // ends the tool's connection (in order: the reset stays on its side), the
    // reply's head shows it to be short, and the resume goes to b.
    long sent = 0;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while ((sent = SentBytes(metricsA)) <= 0 && std::chrono::steady_clock::now() < until) {}
    a.Kill(SIGKILL);
    ASSERT_GT(sent, 0) << "instance a never started the reply";
    const Bytes whole = EncodeReply(AnswerRequest(*repo, *ParseRequestPacket(test::ToolPacket(
                                                             request_kind::kPartTwo, test::IdentityFields("V2.10"))))
                                        .records);

    ASSERT_EQ(exchange.wait_for(60s), std::future_status::ready);
    const auto [status, records] = exchange.get();
    ASSERT_EQ(status, ServerOk) << testing::PrintToString(trace.Lines());
    // The cut came as an end of the reply, not a receive failure.
    const auto lines = trace.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("Recv closed early at ");
    })) << testing::PrintToString(lines);
    EXPECT_TRUE(EncodeReply(records) == whole) << "the resumed reply differs from the original";
    // Instance b answered the resume, from where a's part ended at the tool.
    ASSERT_TRUE(b.WaitForOutput("kind 0x07"));
    const std::string log = b.Output();
    const auto line = log.substr(log.find("kind 0x07"));
    const auto resume = std::stol(line.substr(line.find("resume ") + 7));
    EXPECT_GT(resume, 0) << line;
    EXPECT_LT(static_cast<std::size_t>(resume), whole.size()) << line;
    EXPECT_NE(line.find("sent " + std::to_string(whole.size() - static_cast<std::size_t>(resume)) + " of"),
              std::string::npos)
        << line;
}

}  // namespace
}  // namespace torvik::test
