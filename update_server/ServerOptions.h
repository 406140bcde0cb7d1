#pragma once
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "update_server/UpdateServer.h"

namespace torvik {

// What the program is asked to do.
enum class ServerTask {
    Serve,         // --repository DIR
    Check,         // --check DIR
    CreateSample,  // --create-sample DIR
    Sign,          // sign --key PRIVATE.pem [--expires DAYS] DIR
    KeysAdd,       // keys --root-key ROOT.pem add RELEASE-PUBLIC.pem [--expires DAYS] DIR
    KeysRevoke,    // keys --root-key ROOT.pem revoke KEYID DIR
};

// The server's command line, parsed. Loading the key files is left to the
// caller: a file that holds no key is a problem of its own.
struct ServerCommandLine {
    ServerTask task = ServerTask::Serve;
    std::string dir;                // the repository the task works on
    std::string publicKeyFile;      // --public-key (serve, check); empty: none
    std::string signingKeyFile;     // sign --key
    std::string rootPublicKeyFile;  // --root-public-key (serve, check); empty: none
    std::string rootKeyFile;        // keys --root-key
    std::string releaseKeyFile;     // keys add RELEASE-PUBLIC.pem
    std::string keyId;              // keys revoke KEYID
    unsigned expiresDays = 0;       // sign, keys add: --expires
    UpdateServerOptions server;     // address, ports and caps as given, the rest default
};

// Exit statuses of torvik-update-server.
inline constexpr int kServerExitOk = 0;
inline constexpr int kServerExitFailed = 1;        // the task failed (repository, key, port)
inline constexpr int kServerExitBadArguments = 2;  // nothing was done

// Parses the arguments after the program name. On --help the help goes to
// `out`; on a usage error the error goes to `err`. Either way no command
// line is given, only the exit status.
struct ServerParseOutcome {
    std::optional<ServerCommandLine> commandLine;
    int exitCode = kServerExitOk;
};
ServerParseOutcome ParseServerCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                                          std::ostream& err);

}  // namespace torvik
