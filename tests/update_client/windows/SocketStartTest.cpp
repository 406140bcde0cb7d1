// A socket library that does not start ends the exchange at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/SocketLibrary.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/TraceCapture.h"
#include "update_client/ServerRequest.h"

namespace torvik::test {
namespace {

TEST(SocketStart, AFailedWinsockStartIsTracedWithItsCodeAndNotRetried) {
    test::CTraceCapture trace;
    OverrideSocketLibraryVersion(0x0000);  // version 0.0: WSAVERNOTSUPPORTED
    ServerSettings settings;
    settings.address = "127.0.0.1";
    settings.port = test::UnusedLoopbackPort();
    CServerRequest r(settings);
    r.AddField("\x0B\x01\x04", 3);
    const ServerStatus status = r.Execute();
    OverrideSocketLibraryVersion(std::nullopt);
    EXPECT_EQ(status, ServerNoSocket);
    EXPECT_EQ(trace.Lines(), std::vector<std::string>{"WSAStartup failed with error: 10092"});
    // The next exchange starts the library as usual.
    EXPECT_EQ(r.Execute(), ServerTransferFailed);
}

}  // namespace
}  // namespace torvik::test
