#pragma once
// What the connections of one server share. Internal to the server library.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "update_server/FirmwareRepository.h"
#include "update_server/RequestLog.h"
#include "update_server/ServerMetrics.h"
#include "update_server/UpdateServer.h"

namespace torvik {

class CClientConnection;

struct ServerCore {
    explicit ServerCore(std::shared_ptr<const FirmwareRepository> repository, UpdateServerOptions opts)
        : options(std::move(opts)), log(options.log, options.logQueueLines), repository_(std::move(repository)) {}

    const UpdateServerOptions options;
    CRequestLog log;
    MetricCounters counters;
    std::atomic<std::uint64_t> answered{0};

    std::shared_ptr<const FirmwareRepository> Repository() const {
        std::lock_guard lock(repositoryMutex_);
        return repository_;
    }
    void SetRepository(std::shared_ptr<const FirmwareRepository> repository) {
        std::lock_guard lock(repositoryMutex_);
        repository_.swap(repository);
        // The old one goes when its last transfer ends, outside the lock.
    }

    // Connections still reading their request, oldest first: the ones the
    // connection cap evicts.
    struct Reader {
        std::weak_ptr<CClientConnection> connection;
        bool evicting = false;
    };
    using ReaderList = std::list<Reader>;
    std::mutex readersMutex;
    ReaderList readers;

private:
    mutable std::mutex repositoryMutex_;
    std::shared_ptr<const FirmwareRepository> repository_;
};

}  // namespace torvik
