// The TCP client's failures carry the platform's own numbers (errno on Linux,
// the Windows Sockets codes on Windows), as the trace shows them to the user.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/TcpClient.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/NetErrors.h"

namespace torvik::test {
namespace {

TEST(TcpClientErrorsTest, ConnectFailuresAreThePlatformsNumbers) {
    const struct {
        const char* address;
        std::uint16_t port;
        int error;
    } cases[] = {
        {"localhost", 5001, NetErrors().invalid},  // names are not looked up
        {"127.0.0.256", 5001, NetErrors().invalid},
        {"127.0.0.1", test::UnusedLoopbackPort(), NetErrors().refused},
    };
    for (const auto& c : cases) {
        CTcpClient client;
        ASSERT_TRUE(client.Open());
        EXPECT_FALSE(client.Connect(c.address, c.port, 5000)) << c.address;
        EXPECT_EQ(client.LastError(), c.error) << c.address;
    }
}

TEST(TcpClientErrorsTest, ASilentPeerRunsTheReceiveIntoItsLimit) {
    test::CLoopbackListener listener;
    CTcpClient client;
    ASSERT_TRUE(client.Open());
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.Port(), 5000));
    test::CLoopbackConnection peer = listener.Accept(5000);
    ASSERT_TRUE(peer.Valid());
    std::array<std::uint8_t, 16> area{};
    EXPECT_EQ(client.Receive(area, 200), -1);
    EXPECT_EQ(client.LastError(), NetErrors().timedOut);
}

}  // namespace
}  // namespace torvik::test
