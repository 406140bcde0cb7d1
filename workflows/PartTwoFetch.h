#pragma once
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

#include "update_client/UpdateServerClient.h"
#include "wire/update/UpdateIdentity.h"
#include "workflows/DialogControls.h"
#include "workflows/UpdateFailure.h"

namespace torvik {

// Kind 07 with the identity; `reply` borrows from the client until its next
// call. The status "contacting the server" before and "ready" once two or
// more records came. Fails with ServerNoAnswer when no reply came,
// ServerNoData when it held one record; a layout too short to read or naming
// records outside the reply with LayoutUnusable, a parameter block over its
// limit with ParameterBlockTooLong, both before anything of part two is
// written.
std::optional<UpdateFailure> FetchPartTwo(IDialogControls& controls, CUpdateServerClient& client,
                                          const UpdateIdentity& identity, PartTwoReply& reply);

// Part two's exchange asked for ahead, on a thread of its own, while the
// interface still writes part one. The client must make no other call until
// it is collected or dropped. Dropped (destroyed uncollected, or the context's
// stop), its reply is let go: the exchange ends as soon as its TCP client
// next looks at the stop token, which it does every CTcpClient::kStopSliceMs
// while it waits on the network.
class CPartTwoAhead {
public:
    CPartTwoAhead(CUpdateServerClient& client, const UpdateIdentity& identity, std::stop_token stop)
        : client_(client), identity_(identity), contextStop_(std::move(stop)) {}
    ~CPartTwoAhead();
    CPartTwoAhead(const CPartTwoAhead&) = delete;
    CPartTwoAhead& operator=(const CPartTwoAhead&) = delete;

    // Sends the request; once only.
    void Start();
    bool Started() const { return thread_.joinable() || collected_; }
    // Waits for the exchange to end (its own limits on connecting, on each
    // receive and on the number of transfers bound the wait) and gives
    // its status, `reply` written on ServerOk as Fetch does.
    ServerStatus Collect(PartTwoReply& reply);

private:
    CUpdateServerClient& client_;
    const UpdateIdentity& identity_;
    std::stop_token contextStop_;
    std::stop_source stop_;
    std::optional<std::stop_callback<std::function<void()>>> forwardStop_;
    ServerStatus status_ = ServerTransferFailed;
    PartTwoReply reply_;
    bool collected_ = false;
    std::thread thread_;
};

// FetchPartTwo with its exchange taken from `ahead` when it was started.
std::optional<UpdateFailure> FetchPartTwo(IDialogControls& controls, CUpdateServerClient& client,
                                          const UpdateIdentity& identity, CPartTwoAhead& ahead, PartTwoReply& reply);

}  // namespace torvik
