// torvik-update-server: serves a firmware repository to the update tool.
// GCC 12 sees a null dereference in asio's scheduler that cannot happen: its
// work counts are only touched on threads running that scheduler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#pragma GCC diagnostic pop
#include <clocale>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/FileAppend.h"
#include "platform/LocalTime.h"
#include "platform/ProcessLimits.h"
#include "trust/SignedLists.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/KeyListCommands.h"
#include "update_server/ProcessLimits.h"
#include "update_server/RepositorySigning.h"
#include "update_server/SampleRepository.h"
#include "update_server/ServerOptions.h"
#include "update_server/SigningCommands.h"
#include "update_server/SnapshotSigning.h"
#include "update_server/UpdateServer.h"

namespace {

// The lines to standard output in one write, without stdio's buffer: nothing
// is left to flush at exit when the reader has gone away.
void WriteLines(std::span<const std::string> lines) {
    const std::string stamp = torvik::FormatCurrentLocalTime("%Y-%m-%d %H:%M:%S");
    std::string text;
    for (const std::string& line : lines) {
        text += stamp;
        text += ' ';
        text += line;
        text += '\n';
    }
    // A reader that has gone loses the lines.
    torvik::WriteToStandardOutput(text);
}

// SIGHUP reloads `dir` and waits for the next signal; SIGINT or SIGTERM is
// left in `stopSignal` and ends the wait.
void AwaitSignal(asio::signal_set& signals, torvik::CUpdateServer& server, const std::string& dir, int& stopSignal) {
    signals.async_wait([&signals, &server, &dir, &stopSignal](const std::error_code& error, int signal) {
        if (error) return;
        if (signal != SIGHUP) {
            stopSignal = signal;
            return;
        }
        server.Reload(dir);
        AwaitSignal(signals, server, dir, stopSignal);
    });
}

// The keys a repository must be signed with: those of --public-key, and with
// --root-public-key the usable keys of the repository's release-key list.
struct KeyFiles {
    std::optional<torvik::FirmwareTrust> keys;
    std::optional<torvik::FirmwareTrust> roots;
};

// Every problem with the signatures of `repository`: the key list, the
// manifests, the catalogue snapshot.
std::vector<std::string> SignatureProblems(const torvik::FirmwareRepository& repository, const KeyFiles& files) {
    const std::int64_t now = torvik::UtcNow();
    torvik::FirmwareTrust trust = files.keys.value_or(torvik::FirmwareTrust{});
    if (files.roots) {
        if (repository.releaseKeyList.empty())
            return {std::string("no release-key list (no ") + torvik::kReleaseKeyListFile + ")"};
        std::string mismatch;
        const auto list = torvik::CheckReleaseKeyList(*files.roots, repository.releaseKeyList, mismatch);
        if (!list) return {"release-key list refused (" + mismatch + ")"};
        for (const auto& key : torvik::UsableReleaseKeys(*list, now).keys)
            if (!trust.Find(key.id)) trust.keys.push_back(key);
    }
    auto problems = torvik::CheckSignatures(repository, trust);
    const auto catalogue = torvik::CheckCatalogue(repository, trust, now);
    problems.insert(problems.end(), catalogue.begin(), catalogue.end());
    return problems;
}

// A line when the snapshot is 14 days or less from its end.
std::string ExpiryWarning(const torvik::FirmwareRepository& repository) {
    if (!repository.snapshotNotAfter) return {};
    return torvik::SnapshotExpiryWarning(torvik::DaysLeft(*repository.snapshotNotAfter, torvik::UtcNow()));
}

int Check(const std::string& dir, const KeyFiles* files) {
    // One load: the signatures checked are those of the files reported on.
    std::vector<std::string> problems;
    const auto repository = torvik::FirmwareRepository::Load(dir, problems);
    if (repository && files) problems = SignatureProblems(*repository, *files);
    if (problems.empty()) {
        if (repository && repository->snapshotNotAfter) {
            const std::int64_t days = torvik::DaysLeft(*repository->snapshotNotAfter, torvik::UtcNow());
            std::cout << dir << ": catalogue snapshot valid for " << days << " more days\n";
            if (const std::string warning = ExpiryWarning(*repository); !warning.empty())
                std::cout << dir << ": " << warning << "\n";
        }
        std::cout << dir << ": ready to serve\n";
        return torvik::kServerExitOk;
    }
    for (const auto& problem : problems) std::cout << dir << ": " << problem << "\n";
    std::cout << dir << ": " << problems.size() << (problems.size() == 1 ? " problem" : " problems")
              << ", not ready to serve\n";
    return torvik::kServerExitFailed;
}

int CreateSample(const std::string& dir) {
    // The sample's texts are in the tools' code page; unless built in, the locale's.
    std::setlocale(LC_ALL, "");
    if (!torvik::CreateSampleRepository(dir)) {
        std::cerr << "cannot write the sample repository into " << dir << "\n";
        return torvik::kServerExitFailed;
    }
    std::cout << "sample repository written to " << dir << "\n";
    return torvik::kServerExitOk;
}

// Serves until SIGINT or SIGTERM.
int Serve(const std::string& dir, torvik::UpdateServerOptions options, const KeyFiles* files) {
    if (files) {
        options.vetRepository = [keys = *files](const torvik::FirmwareRepository& candidate) {
            return SignatureProblems(candidate, keys);
        };
    }
    // Said at start and on every reload, and on the metrics port.
    options.warnRepository = ExpiryWarning;
    std::string error;
    auto repository = torvik::FirmwareRepository::Load(dir, &error);
    if (!repository) {
        std::cerr << "cannot load repository " << dir << ": " << error << "\n";
        return torvik::kServerExitFailed;
    }
    if (options.vetRepository) {
        const auto problems = options.vetRepository(*repository);
        for (const auto& problem : problems) std::cerr << dir << ": " << problem << "\n";
        if (!problems.empty()) return torvik::kServerExitFailed;
    }

    torvik::IgnoreBrokenPipes();
    const std::uint64_t openFiles = torvik::RaiseOpenFilesLimit();
    const std::size_t wanted = options.maxConnections;
    options.maxConnections = torvik::ConnectionCapFor(wanted, openFiles);

    // Taken over before the server announces itself, so that no signal
    // meets its default action once it serves.
    asio::io_context io;
    asio::signal_set signals(io, SIGINT, SIGTERM, SIGHUP);

    options.log = WriteLines;
    torvik::CUpdateServer server(std::make_shared<const torvik::FirmwareRepository>(std::move(*repository)), options);
    if (!server.Listening()) {
        std::cerr << server.Error() << "\n";
        return torvik::kServerExitFailed;
    }
    server.Log("serving " + dir + " on " + options.address + ":" + std::to_string(server.Port()) + ", at most " +
               std::to_string(options.maxConnections) + " connections" +
               (options.maxConnections < wanted ? " (open-files limit " + std::to_string(openFiles) + ")" : ""));
    if (const std::string warning = ExpiryWarning(*server.Repository()); !warning.empty()) {
        std::cerr << warning << "\n";
        server.Log(warning);
    }
    if (options.metricsPort)
        server.Log("metrics on http://" + options.metricsAddress + ":" + std::to_string(server.MetricsPort()) + "/");

    int stopSignal = 0;
    AwaitSignal(signals, server, dir, stopSignal);
    io.run();
    server.Stop();
    server.Log(std::string("stopped (") + (stopSignal == SIGINT ? "SIGINT" : "SIGTERM") + "), " +
               std::to_string(server.RequestsAnswered()) + " requests answered");
    return torvik::kServerExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = torvik::ParseServerCommandLine({argv + 1, argv + argc}, std::cout, std::cerr);
    if (!parsed.commandLine) return parsed.exitCode;
    const torvik::ServerCommandLine& line = *parsed.commandLine;
    if (line.task == torvik::ServerTask::Sign)
        return torvik::RunSignCommand(line.signingKeyFile, line.dir, std::cout, std::cerr, line.expiresDays);
    if (line.task == torvik::ServerTask::KeysAdd)
        return torvik::RunKeysAdd(line.rootKeyFile, line.releaseKeyFile, line.expiresDays, line.dir, std::cout,
                                  std::cerr);
    if (line.task == torvik::ServerTask::KeysRevoke)
        return torvik::RunKeysRevoke(line.rootKeyFile, line.keyId, line.dir, std::cout, std::cerr);
    if (line.task == torvik::ServerTask::CreateSample) return CreateSample(line.dir);

    KeyFiles files;
    for (const auto& [file, into] :
         {std::pair{&line.publicKeyFile, &files.keys}, {&line.rootPublicKeyFile, &files.roots}}) {
        if (file->empty()) continue;
        std::string error;
        *into = torvik::LoadFirmwareTrust(*file, &error);
        if (!*into) {
            std::cerr << error << "\n";
            return torvik::kServerExitBadArguments;
        }
    }
    const KeyFiles* keys = files.keys || files.roots ? &files : nullptr;
    return line.task == torvik::ServerTask::Check ? Check(line.dir, keys) : Serve(line.dir, line.server, keys);
}
