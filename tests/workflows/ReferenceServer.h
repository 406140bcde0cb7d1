#pragma once
#include <cstdint>
#include <memory>

#include "update_server/FirmwareRepository.h"

namespace torvik::test {

// The reference update server on loopback, serving a repository.
class ReferenceServer {
public:
    virtual ~ReferenceServer() = default;
    virtual std::uint16_t Port() const = 0;
    // The repository it serves.
    virtual std::shared_ptr<const FirmwareRepository> Served() const = 0;
};

// Linux builds run the server in the test process, serving `wanted`. Windows
// builds talk to the Linux program that ctest started before the tests; it
// serves its sample repository, whatever `wanted` is.
std::unique_ptr<ReferenceServer> StartReferenceServer(std::shared_ptr<const FirmwareRepository> wanted);

}  // namespace torvik::test
