#pragma once

namespace torvik::test {

// The platform's own numbers for the network failures the trace reports
// (errno on Linux, the WSA codes on Windows).
struct NetErrorNumbers {
    int invalid;   // an address the client cannot use (a name, a bad number)
    int refused;   // nothing listens at the port
    int reset;     // the peer aborted the connection
    int timedOut;  // a receive ran into its limit
};

NetErrorNumbers NetErrors();

// Whether a reset that follows data reaches the receiving program as a failed
// receive. Not always under Wine: its server may collect the socket's pending
// error while it polls, and the program's next receive then sees an orderly
// end.
bool ResetAfterDataFailsTheReceive();

}  // namespace torvik::test
