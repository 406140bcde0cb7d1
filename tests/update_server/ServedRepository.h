#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "update_server/FirmwareRepository.h"
#include "update_server/UpdateServer.h"

namespace torvik::test {

// Loads a repository directory, or fails the test.
inline std::shared_ptr<const FirmwareRepository> LoadedRepository(const std::filesystem::path& dir) {
    std::string error;
    auto loaded = FirmwareRepository::Load(dir, &error);
    EXPECT_TRUE(loaded) << error;
    return loaded ? std::make_shared<const FirmwareRepository>(std::move(*loaded)) : nullptr;
}

// The reference server on an ephemeral loopback port, serving repo_, with
// its log lines collected.
class ServedRepository : public ::testing::Test {
protected:
    void Start(UpdateServerOptions options) {
        server_.reset();
        options.address = "127.0.0.1";
        options.port = 0;
        options.log = [this](std::span<const std::string> lines) {
            std::lock_guard lock(logMutex_);
            log_.insert(log_.end(), lines.begin(), lines.end());
        };
        server_ = std::make_unique<CUpdateServer>(repo_, options);
        ASSERT_TRUE(server_->Listening()) << server_->Error();
    }

    // The lines so far, once they have all reached the log.
    std::vector<std::string> Log() {
        server_->FlushLog();
        std::lock_guard lock(logMutex_);
        return log_;
    }

    std::size_t LogLinesWith(const std::string& text) {
        std::size_t n = 0;
        for (const auto& line : Log()) n += line.find(text) != std::string::npos;
        return n;
    }

    std::shared_ptr<const FirmwareRepository> repo_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
    std::unique_ptr<CUpdateServer> server_;  // last: stopped before the log goes
};

}  // namespace torvik::test
