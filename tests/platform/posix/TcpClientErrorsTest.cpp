// The TCP client's failures carry errno's numbers, as the trace shows them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "platform/TcpClient.h"
#include "tests/support/LoopbackSocket.h"

namespace torvik::test {
namespace {

TEST(TcpClientErrorsTest, ConnectFailuresAreErrnoNumbers) {
    const struct {
        const char* address;
        std::uint16_t port;
        int error;
    } cases[] = {
        {"localhost", 5001, EINVAL},  // names are not looked up
        {"127.0.0.256", 5001, EINVAL},
        {"127.0.0.1", test::UnusedLoopbackPort(), ECONNREFUSED},
    };
    for (const auto& c : cases) {
        CTcpClient client;
        ASSERT_TRUE(client.Open());
        EXPECT_FALSE(client.Connect(c.address, c.port, 5000)) << c.address;
        EXPECT_EQ(client.LastError(), c.error) << c.address;
    }
}

}  // namespace
}  // namespace torvik::test
