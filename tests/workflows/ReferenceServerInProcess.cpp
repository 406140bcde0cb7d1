#include "tests/workflows/ReferenceServer.h"
#include "update_server/UpdateServer.h"

namespace torvik::test {
namespace {

class CInProcessServer final : public ReferenceServer {
public:
    explicit CInProcessServer(std::shared_ptr<const FirmwareRepository> repository)
        : repository_(repository), server_(std::move(repository), Options()) {}
    std::uint16_t Port() const override { return server_.Port(); }
    std::shared_ptr<const FirmwareRepository> Served() const override { return repository_; }

private:
    static UpdateServerOptions Options() {
        UpdateServerOptions options;
        options.address = "127.0.0.1";
        options.port = 0;
        options.threads = 2;
        return options;
    }

    std::shared_ptr<const FirmwareRepository> repository_;
    CUpdateServer server_;
};

}  // namespace

std::unique_ptr<ReferenceServer> StartReferenceServer(std::shared_ptr<const FirmwareRepository> wanted) {
    return std::make_unique<CInProcessServer>(std::move(wanted));
}

}  // namespace torvik::test
