#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link_model/LinkConnection.h"
#include "link_model/LinkScheduler.h"
#include "link_model/LinkSettings.h"

namespace torvik {

// A model of the network between the tool and an update server: a TCP relay
// on loopback that passes every connection on to the server through a link
// with the settings' rate, delays and cuts. Tests can watch each connection
// and hold a reply where they want it to stall. It relays on a thread of its
// own from construction until Stop() or destruction.
class CShapedRelay {
public:
    // Listens on 127.0.0.1 (an ephemeral port) and relays to
    // `serverAddress` (IPv4) at `serverPort`. The link keeps the time of
    // `scheduler`, which must outlive the relay and must not be moved on
    // while the relay is being destroyed; without one, the machine's steady
    // clock.
    CShapedRelay(const std::string& serverAddress, std::uint16_t serverPort, LinkSettings settings,
                 ILinkScheduler* scheduler = nullptr);
    ~CShapedRelay();
    CShapedRelay(const CShapedRelay&) = delete;
    CShapedRelay& operator=(const CShapedRelay&) = delete;

    // Whether the relay is listening; when not, Error() says why.
    bool Listening() const;
    const std::string& Error() const;
    std::uint16_t Port() const;

    // What each connection did so far, in the order they were accepted.
    std::vector<LinkConnection> Connections() const;
    // Waits until `done` holds for the connections, looking again at every
    // change, at most `limit` of real time (a guard against a test that
    // would hang, not a measurement). Whether it held. `done` runs with the
    // relay's records locked, so it must not call the relay.
    bool WaitUntil(const std::function<bool(const std::vector<LinkConnection>&)>& done,
                   std::chrono::milliseconds limit) const;

    // Stops the reply of connection `number` (as in LinkConnection) after
    // `afterBytes` reply bytes, its end included, until ReleaseReply; a
    // connection not accepted yet is held from its start.
    void HoldReply(std::size_t number, std::uint64_t afterBytes);
    void ReleaseReply(std::size_t number);

    // Stops relaying; connections still open are reset. Idempotent.
    void Stop();

private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace torvik
