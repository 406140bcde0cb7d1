/*
 * Connects the tests to an update server already running outside the test process. The server's
 * state folder is named by TORVIK_REFERENCE_SERVER, and the constructor reads the port from its
 * "port" file and loads the repository from its "repository" folder. Construction throws
 * std::runtime_error if the variable is missing or empty, if the port is unreadable or out of
 * range, or if the repository fails to load. The repository the caller wanted is ignored.
 */
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/workflows/ReferenceServer.h"

namespace torvik::test {
namespace {

// The server ctest started: TORVIK_REFERENCE_SERVER names the folder holding
// its port (file "port") and its repository (folder "repository").
class COutsideServer final : public ReferenceServer {
public:
    COutsideServer() {
        const char* state = std::getenv("TORVIK_REFERENCE_SERVER");
        if (state == nullptr || *state == '\0') throw std::runtime_error("TORVIK_REFERENCE_SERVER is not set");
        const std::filesystem::path folder(state);
        std::ifstream portFile(folder / "port");
        unsigned port = 0;
        // Read as unsigned and checked against 1 to 65535 before narrowing, so a value such as
        // 70000 is refused rather than wrapped.
        if (!(portFile >> port) || port == 0 || port > 65535) throw std::runtime_error("no reference server port");
        port_ = static_cast<std::uint16_t>(port);
        std::string error;
        auto repository = FirmwareRepository::Load(folder / "repository", &error);
        if (!repository) throw std::runtime_error("reference repository: " + error);
        // The loaded repository is moved into a shared pointer, so Served() hands out the copy
        // that was read from disk.
        served_ = std::make_shared<const FirmwareRepository>(std::move(*repository));
    }
    std::uint16_t Port() const override { return port_; }
    std::shared_ptr<const FirmwareRepository> Served() const override { return served_; }

private:
    std::uint16_t port_ = 0;
    std::shared_ptr<const FirmwareRepository> served_;
};

}  // namespace

// The wanted repository is unnamed and unused, because this server serves whatever its folder
// holds.
std::unique_ptr<ReferenceServer> StartReferenceServer(std::shared_ptr<const FirmwareRepository>) {
    return std::make_unique<COutsideServer>();
}

}  // namespace torvik::test
