// The server's command line: which task it asks for, the settings it gives
// the server, and what it says when it is wrong.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "update_server/ServerOptions.h"

namespace torvik::test {
namespace {

// Everything one parse produces: the outcome plus the text the parser wrote to each stream, so a
// test can check that help goes only to standard output and errors only to standard error.
struct Parsed {
    ServerParseOutcome outcome;
    std::string out;
    std::string err;
};

// Runs the parser with fresh string streams in place of standard output and error, then returns
// the outcome together with the text captured on each.
Parsed Parse(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    ServerParseOutcome outcome = ParseServerCommandLine(arguments, out, err);
    return {std::move(outcome), out.str(), err.str()};
}

// Keeps the text up to the first newline. With no newline, find gives npos and substr keeps the
// whole string, so a one-line error still compares whole: "bad port: 5 \n..." gives "bad port: 5
// ".
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Sets every serve option at once and checks that each lands in its own field with nothing printed
// on either stream. It then parses only --repository and checks each server field against a
// default-constructed UpdateServerOptions.
TEST(ServerOptionsTest, EveryOptionReachesTheServersSettings) {
    const Parsed given = Parse({"--repository", "/srv/repo", "--address", "127.0.0.2", "--port", "6001",
                                "--max-connections", "20", "--unsent-limit", "4096", "--send-buffer", "8192",
                                "--metrics-port", "9105", "--metrics-address", "0.0.0.0", "--public-key", "keys.pem"});
    // ASSERT, not EXPECT, because the lines below dereference commandLine; streaming err shows why
    // the parser refused, if it did.
    ASSERT_TRUE(given.outcome.commandLine) << given.err;
    const ServerCommandLine& line = *given.outcome.commandLine;
    EXPECT_EQ(line.task, ServerTask::Serve);
    EXPECT_EQ(line.dir, "/srv/repo");
    EXPECT_EQ(line.publicKeyFile, "keys.pem");
    EXPECT_EQ(line.server.address, "127.0.0.2");
    EXPECT_EQ(line.server.port, 6001);
    EXPECT_EQ(line.server.maxConnections, 20u);
    EXPECT_EQ(line.server.unsentBytes, 4096u);
    EXPECT_EQ(line.server.sendBufferBytes, 8192u);
    // metricsPort is optional: given, it holds 9105; left out, it stays empty (checked below).
    EXPECT_EQ(line.server.metricsPort, std::optional<std::uint16_t>(9105));
    EXPECT_EQ(line.server.metricsAddress, "0.0.0.0");
    // Joining both streams checks in one comparison that neither got any text.
    EXPECT_EQ(given.out + given.err, "");

    // Left out, each keeps the server's own default.
    const Parsed bare = Parse({"--repository", "/srv/repo"});
    ASSERT_TRUE(bare.outcome.commandLine) << bare.err;
    const UpdateServerOptions& server = bare.outcome.commandLine->server;
    // The fields are compared with a default object rather than literal numbers, so this part
    // checks only that leaving an option out changes nothing.
    const UpdateServerOptions defaults;
    EXPECT_EQ(server.address, defaults.address);
    EXPECT_EQ(server.port, defaults.port);
    EXPECT_EQ(server.maxConnections, defaults.maxConnections);
    EXPECT_EQ(server.unsentBytes, defaults.unsentBytes);
    EXPECT_EQ(server.sendBufferBytes, defaults.sendBufferBytes);
    // Checked against nullopt itself, not the default object: with no --metrics-port the parsed
    // settings must hold no metrics port at all.
    EXPECT_EQ(server.metricsPort, std::nullopt);
    EXPECT_EQ(server.metricsAddress, defaults.metricsAddress);
    EXPECT_EQ(bare.outcome.commandLine->publicKeyFile, "");
}

// Each case adds options after a fixed --repository r, then either reads one numeric field or
// checks the first error line. The cases accept only plain decimals: leading zeros are accepted,
// while "0x10", "+5", a trailing space and the empty string are refused. Upper bounds are
// inclusive (port 65535, 1000000 connections, 1073741824 unsent bytes), the connection cap must be
// at least 1, and a repeated option keeps its last value.
TEST(ServerOptionsTest, NumbersAreDecimalsWithinTheirRangeAndTheLastOneCounts) {
    // Each reader widens its field to unsigned long so fields of different widths share one
    // function pointer type; captureless lambdas convert to that pointer.
    const auto port = [](const UpdateServerOptions& o) -> unsigned long { return o.port; };
    const auto cap = [](const UpdateServerOptions& o) -> unsigned long { return o.maxConnections; };
    const auto unsent = [](const UpdateServerOptions& o) -> unsigned long { return o.unsentBytes; };
    const auto buffer = [](const UpdateServerOptions& o) -> unsigned long { return o.sendBufferBytes; };
    // An unset metrics port reads as 99999, which no accepted case expects, so a parse that failed
    // to set it cannot pass.
    const auto metrics = [](const UpdateServerOptions& o) -> unsigned long { return o.metricsPort.value_or(99999); };
    const struct {
        std::vector<std::string> options;
        unsigned long (*read)(const UpdateServerOptions&);
        unsigned long expected;  // when accepted
        const char* refusal;     // the error's line; null: accepted
    } cases[] = {
        {{"--port", "0"}, port, 0, nullptr},
        {{"--port", "65535"}, port, 65535, nullptr},
        {{"--port", "010"}, port, 10, nullptr},  // not octal
        {{"--port", "1", "--port", "2"}, port, 2, nullptr},
        {{"--port", "65536"}, port, 0, "bad port: 65536"},
        {{"--port", "0x10"}, port, 0, "bad port: 0x10"},
        {{"--port", "+5"}, port, 0, "bad port: +5"},
        {{"--port", "5 "}, port, 0, "bad port: 5 "},
        {{"--port", ""}, port, 0, "bad port: "},
        {{"--max-connections", "1"}, cap, 1, nullptr},
        {{"--max-connections", "1000000"}, cap, 1000000, nullptr},
        {{"--max-connections", "0"}, cap, 0, "bad connection cap: 0"},
        {{"--max-connections", "1000001"}, cap, 0, "bad connection cap: 1000001"},
        {{"--unsent-limit", "0"}, unsent, 0, nullptr},
        {{"--unsent-limit", "1073741824"}, unsent, 1073741824, nullptr},
        {{"--unsent-limit", "1073741825"}, unsent, 0, "bad unsent limit: 1073741825"},
        {{"--send-buffer", "0"}, buffer, 0, nullptr},
        {{"--send-buffer", "1k"}, buffer, 0, "bad send buffer size: 1k"},
        {{"--metrics-port", "0"}, metrics, 0, nullptr},
        {{"--metrics-port", "70000"}, metrics, 0, "bad port: 70000"},
    };
    for (const auto& c : cases) {
        // The repository is always given, because without a task the parse is refused whatever the
        // option under test.
        std::vector<std::string> arguments{"--repository", "r"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        // The table has no case names, so the argument list is printed with any failure in this
        // iteration.
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Parsed parsed = Parse(arguments);
        if (c.refusal) {
            EXPECT_FALSE(parsed.outcome.commandLine);
            // A refused number must end with the bad-arguments exit code.
            EXPECT_EQ(parsed.outcome.exitCode, kServerExitBadArguments);
            // Only the first line of the error is compared; whatever follows it is not checked.
            EXPECT_EQ(FirstLine(parsed.err), c.refusal);
        } else {
            // ASSERT stops this test at an accepted case the parser refused, before the null
            // commandLine would be read.
            ASSERT_TRUE(parsed.outcome.commandLine) << parsed.err;
            EXPECT_EQ(c.read(parsed.outcome.commandLine->server), c.expected);
        }
    }
}

// Task options override each other and the last one named wins; the directory comes from that
// winning option. Examples: --repository r1 then --repository r2 gives Serve with r2, and
// --repository r then --check c gives Check with c. After sign, the DIR operand may come before or
// after --key.
TEST(ServerOptionsTest, OneTaskIsChosenWhenSeveralAreNamed) {
    const struct {
        std::vector<std::string> arguments;
        ServerTask task;
        const char* dir;
    } cases[] = {
        {{"--repository", "r"}, ServerTask::Serve, "r"},
        {{"--repository", "r1", "--repository", "r2"}, ServerTask::Serve, "r2"},
        {{"--check", "c", "--public-key", "p.pem"}, ServerTask::Check, "c"},
        {{"--create-sample", "s"}, ServerTask::CreateSample, "s"},
        {{"--repository", "r", "--check", "c"}, ServerTask::Check, "c"},
        {{"--check", "c", "--create-sample", "s", "--repository", "r"}, ServerTask::CreateSample, "s"},
        {{"sign", "--key", "k.pem", "d"}, ServerTask::Sign, "d"},
        {{"sign", "d", "--key", "k.pem"}, ServerTask::Sign, "d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Parsed parsed = Parse(c.arguments);
        ASSERT_TRUE(parsed.outcome.commandLine) << parsed.err;
        EXPECT_EQ(parsed.outcome.commandLine->task, c.task);
        EXPECT_EQ(parsed.outcome.commandLine->dir, c.dir);
        // Only the sign cases carry a signing key, so only they are checked for it.
        if (c.task == ServerTask::Sign) {
            EXPECT_EQ(parsed.outcome.commandLine->signingKeyFile, "k.pem");
        }
    }
}

// sign defaults to 90 days of expiry and keys add to 365; --expires overrides either. add takes a
// release key file and revoke takes a key id, and each leaves the other field empty. revoke, given
// no --expires here, shows 90.
TEST(ServerOptionsTest, SigningAndKeyCommandsReachTheCommandLine) {
    const struct {
        std::vector<std::string> arguments;
        ServerTask task;
        unsigned expiresDays;
        const char* releaseKey;
        const char* keyId;
    } cases[] = {
        {{"sign", "--key", "k.pem", "d"}, ServerTask::Sign, 90, "", ""},
        {{"sign", "--key", "k.pem", "--expires", "7", "d"}, ServerTask::Sign, 7, "", ""},
        {{"keys", "--root-key", "root.pem", "add", "release.pem", "d"}, ServerTask::KeysAdd, 365, "release.pem", ""},
        {{"keys", "--root-key", "root.pem", "add", "release.pem", "--expires", "30", "d"},
         ServerTask::KeysAdd,
         30,
         "release.pem",
         ""},
        {{"keys", "--root-key", "root.pem", "revoke", "0011223344556677", "d"},
         ServerTask::KeysRevoke,
         90,
         "",
         "0011223344556677"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Parsed parsed = Parse(c.arguments);
        ASSERT_TRUE(parsed.outcome.commandLine) << parsed.err;
        const ServerCommandLine& line = *parsed.outcome.commandLine;
        EXPECT_EQ(line.task, c.task);
        EXPECT_EQ(line.dir, "d");
        EXPECT_EQ(line.expiresDays, c.expiresDays);
        EXPECT_EQ(line.releaseKeyFile, c.releaseKey);
        EXPECT_EQ(line.keyId, c.keyId);
        // Both keys subcommands take --root-key and sign does not, so for sign the root key path
        // must stay empty.
        EXPECT_EQ(line.rootKeyFile, c.task == ServerTask::Sign ? "" : "root.pem");
    }
    // With --check, --root-public-key is kept in its own field, apart from --public-key.
    const Parsed check = Parse({"--check", "c", "--root-public-key", "root-public.pem"});
    ASSERT_TRUE(check.outcome.commandLine) << check.err;
    EXPECT_EQ(check.outcome.commandLine->rootPublicKeyFile, "root-public.pem");
}

// Each wrong line must give no command line, the bad-arguments exit code, an error that contains
// the named text, and nothing on standard output. Examples: an empty line, or only --public-key,
// names --repository; a stray operand or an unknown option is named as given; sign without --key
// names --key, and sign without a directory names DIR; a serve option after sign is named;
// --expires 0 and 1x are refused as bad numbers of days.
TEST(ServerOptionsTest, AWrongCommandLineIsNamedOnStandardErrorAndNothingIsDone) {
    const struct {
        std::vector<std::string> arguments;
        const char* named;  // in the error text
    } cases[] = {
        {{}, "--repository"},  // no task: the usage
        {{"--public-key", "p.pem"}, "--repository"},
        {{"--repository", "r", "--bogus"}, "--bogus"},
        {{"--repository", "r", "extra"}, "extra"},
        {{"--repository"}, "--repository"},
        {{"sign", "d"}, "--key"},
        {{"sign", "--key", "k.pem"}, "DIR"},
        {{"sign", "--key", "k.pem", "d", "--port", "1"}, "--port"},
        {{"sign", "--key", "k.pem", "--expires", "0", "d"}, "bad number of days: 0"},
        {{"sign", "--key", "k.pem", "--expires", "1x", "d"}, "bad number of days: 1x"},
        {{"keys", "add", "release.pem", "d"}, "--root-key"},
        {{"keys", "--root-key", "root.pem", "d"}, "A subcommand is required"},
        {{"keys", "--root-key", "root.pem", "revoke", "d"}, "DIR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Parsed parsed = Parse(c.arguments);
        EXPECT_FALSE(parsed.outcome.commandLine);
        EXPECT_EQ(parsed.outcome.exitCode, kServerExitBadArguments);
        // find, not equality: the named text only has to appear somewhere in the error.
        EXPECT_NE(parsed.err.find(c.named), std::string::npos) << parsed.err;
        EXPECT_EQ(parsed.out, "");
    }
}

// --help, -h and each subcommand's --help must give no command line, exit with kServerExitOk, and
// print on standard output only, containing every listed text. The main help must name every
// option, both subcommands, SIGHUP and the exit statuses.
TEST(ServerOptionsTest, HelpListsEveryOptionOnStandardOutput) {
    const struct {
        std::vector<std::string> arguments;
        std::vector<const char*> listed;
    } cases[] = {
        {{"--help"},
         {"--repository", "--address", "--port", "--max-connections", "--unsent-limit", "--send-buffer",
          "--metrics-port", "--metrics-address", "--check", "--create-sample", "--public-key", "--root-public-key",
          "sign", "keys", "SIGHUP", "Exit status"}},
        {{"-h"}, {"--repository", "Exit status"}},
        {{"sign", "--help"}, {"--key", "--expires", "DIR", "security-version", "hardware-versions"}},
        {{"keys", "--help"}, {"--root-key", "add", "revoke"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Parsed parsed = Parse(c.arguments);
        EXPECT_FALSE(parsed.outcome.commandLine);
        EXPECT_EQ(parsed.outcome.exitCode, kServerExitOk);
        EXPECT_EQ(parsed.err, "");
        // Streaming `text` shows which listed text is missing.
        for (const char* text : c.listed) EXPECT_NE(parsed.out.find(text), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace torvik::test
