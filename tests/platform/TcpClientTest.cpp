// The TCP client against a real peer on loopback.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/TcpClient.h"
#include "tests/support/LoopbackSocket.h"

namespace torvik::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Receives until the client half-closes, then answers with the bytes reversed
// and closes.
Bytes EchoReversed(test::CLoopbackListener& listener) {
    // The peer accepts the one connection the test makes; every wait in this test uses the same
    // 5000 limit as the client's calls.
    test::CLoopbackConnection connection = listener.Accept(5000);
    Bytes got;
    std::uint8_t chunk[4096];
    // Receiving stops when nothing becomes readable in time, or when Receive returns 0 because the
    // client half-closed; n is assigned only after WaitReadable succeeds.
    for (long n; connection.WaitReadable(5000) && (n = connection.Receive(chunk)) > 0;) {
        got.insert(got.end(), chunk, chunk + n);
    }
    // A reversed reply is not the same as the request, so a peer that simply echoed would fail the
    // last check.
    connection.SendAll(Bytes(got.rbegin(), got.rend()));
    return got;
}

TEST(TcpClientTest, SendsAllHalfClosesAndReceivesUntilThePeerCloses) {
    test::CLoopbackListener listener;
    Bytes request(300000);  // more than one send takes
    // 251 does not divide 1000 or 4096, so a lost or repeated chunk changes the bytes that follow
    // it.
    for (std::size_t i = 0; i < request.size(); ++i) request[i] = static_cast<std::uint8_t>(i % 251);
    Bytes seen;
    // The peer reads on its own thread while the client sends, because nothing would drain 300000
    // bytes otherwise; seen is read only after join.
    std::thread peer([&] { seen = EchoReversed(listener); });

    CTcpClient client;
    ASSERT_TRUE(client.Open()) << client.LastError();
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.Port(), 5000)) << client.LastError();
    ASSERT_TRUE(client.SendAll(request, 5000)) << client.LastError();
    // The half-close is what ends the peer's receive loop; without it the peer would wait out its
    // timeout before it replied.
    ASSERT_TRUE(client.ShutdownSend()) << client.LastError();
    Bytes reply;
    std::uint8_t chunk[1000];
    std::ptrdiff_t r = 0;
    while ((r = client.Receive(chunk, 5000)) > 0) reply.insert(reply.end(), chunk, chunk + r);
    peer.join();

    // r keeps the value that ended the loop; it must be exactly 0, the peer's close, with no error
    // recorded.
    EXPECT_EQ(r, 0);
    EXPECT_EQ(client.LastError(), 0);
    EXPECT_EQ(seen, request);
    EXPECT_EQ(reply, Bytes(request.rbegin(), request.rend()));
}

}  // namespace
}  // namespace torvik::test
