/*
 * Builds the server's command line with CLI11: top-level options for serving, checking and writing
 * a sample, a "sign" subcommand, and a "keys" subcommand with "add" and "revoke". Parsed values go
 * straight into one ServerCommandLine through bound variables and callbacks, which run during
 * app.parse. After parsing, exactly one task is picked by a fixed priority and its directory
 * copied into the result. Help requests and usage errors become exit statuses through app.exit,
 * with no command line returned.
 */
#include "update_server/ServerOptions.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <functional>
#include <string_view>

#include "update_server/KeyListCommands.h"
#include "update_server/SigningCommands.h"

namespace torvik {
namespace {

constexpr const char* kDescription =
    "Serves a firmware repository to the update tool, checks one, signs one or writes a sample:\n"
    "  torvik-update-server --repository DIR [OPTIONS]\n"
    "  torvik-update-server --check DIR [--public-key PUBLIC.pem] [--root-public-key ROOT-PUBLIC.pem]\n"
    "  torvik-update-server sign --key PRIVATE.pem [--expires DAYS] DIR\n"
    "  torvik-update-server keys --root-key ROOT.pem add RELEASE-PUBLIC.pem [--expires DAYS] DIR\n"
    "  torvik-update-server keys --root-key ROOT.pem revoke KEYID DIR\n"
    "  torvik-update-server --create-sample DIR";

constexpr const char* kFooter =
    "SIGHUP loads DIR again and serves it if it passes its checks.\n"
    "With --public-key every version must carry a manifest signed by one of its keys,\n"
    "and the repository a catalogue snapshot so signed; --root-public-key adds the\n"
    "usable keys of the repository's release-key list, which must verify with it.\n"
    "Exit status: 0 done (--check: ready to serve); 1 the repository, the signing key\n"
    "or the port cannot be used (--check: problems found); 2 bad arguments or a\n"
    "--public-key file without a public key, nothing done.";

constexpr const char* kSignFooter =
    "Writes signed-manifest.bin into each version's folder, then catalogue-snapshot.bin.\n"
    "Reads versions/<v>/security-version and versions/<v>/hardware-versions (or DIR/hardware-versions).\n"
    "Exit status: 0 every version signed; 1 the key or the repository cannot be used;\n"
    "2 bad arguments, nothing done.";

// Digits alone, from `min` to `max`: CLI11's own conversion would take "010"
// as octal and "0x10" as hexadecimal.
std::optional<unsigned long> Decimal(std::string_view text, unsigned long min, unsigned long max) {
    // Base-10 from_chars takes no sign, space or prefix. "010" reads as 10, "0x10" stops at the
    // 'x' and is refused, and "" is refused as invalid.
    unsigned long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed and the value must lie in [min, max]; a value too large for
    // unsigned long fails with result_out_of_range.
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) return std::nullopt;
    return value;
}

// One numeric option: its name, the help text, the accepted range, and a setter that writes the
// checked value where it belongs.
struct NumberOption {
    const char* name;
    const char* typeName;
    unsigned long min;
    unsigned long max;
    const char* problem;  // the error's text before the value
    std::function<void(unsigned long)> set;
    std::string defaultText;  // as the help shows it; empty: none
    const char* description;
};

// The callback holds its own copy of the option. Its setter still refers to the server options by
// reference, which stay alive for the whole parse.
void AddNumberOption(CLI::App& app, const NumberOption& option) {
    app.add_option_function<std::string>(
           option.name,
           [option](const std::string& text) {
               const auto value = Decimal(text, option.min, option.max);
               // The message reads like "bad port: 70000"; CLI11 reports the ValidationError as a
               // usage error.
               if (!value) throw CLI::ValidationError(std::string(option.problem) + ": " + text);
               option.set(*value);
           },
           option.description)
        ->type_name(option.typeName)
        ->default_str(option.defaultText);
}

}  // namespace

ServerParseOutcome ParseServerCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                                          std::ostream& err) {
    ServerCommandLine line;
    UpdateServerOptions& server = line.server;
    std::string repositoryDir;
    std::string checkDir;
    std::string sampleDir;
    std::string signDir;

    CLI::App app{kDescription, "torvik-update-server"};
    app.footer(kFooter);
    app.get_formatter()->column_width(39);  // the longest option with its default on one line
    // An option given twice counts as the last one, so that a service's extra
    // options can override its fixed ones.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // At most one of "sign" and "keys" at the top level; none is allowed, for the option-only
    // tasks.
    app.require_subcommand(0, 1);

    app.add_option("--repository", repositoryDir,
                   "The repository to serve, loaded and checked at start and again on SIGHUP")
        ->type_name("DIR");
    app.add_option("--address", server.address, "IPv4 address to listen on")
        ->type_name("A.B.C.D")
        ->default_str(server.address);
    // A default-constructed options object, read only for the default values the help shows.
    const UpdateServerOptions defaults;
    // The ranges bound what the casts and fields receive. A port of at most 65535 fits uint16
    // unchanged, and 1ul << 30 caps both byte sizes at 1073741824. --metrics-port shows no default
    // because an empty defaultText means none.
    const NumberOption numbers[] = {
        {"--port", "N", 0, 65535, "bad port",
         [&server](unsigned long v) { server.port = static_cast<std::uint16_t>(v); }, std::to_string(defaults.port),
         "TCP port; 0 picks a free one (printed at start)"},
        {"--max-connections", "N", 1, 1000000, "bad connection cap",
         [&server](unsigned long v) { server.maxConnections = v; }, std::to_string(defaults.maxConnections),
         "Open client connections at most (lowered to fit the open-files limit)"},
        {"--unsent-limit", "BYTES", 0, 1ul << 30, "bad unsent limit",
         [&server](unsigned long v) { server.unsentBytes = v; }, std::to_string(defaults.unsentBytes),
         "Reply bytes of a connection the kernel may hold unsent (TCP_NOTSENT_LOWAT); 0: no limit"},
        {"--send-buffer", "BYTES", 0, 1ul << 30, "bad send buffer size",
         [&server](unsigned long v) { server.sendBufferBytes = v; }, std::to_string(defaults.sendBufferBytes),
         "A connection's send buffer as ss -m counts it; 0: the kernel's autotuning"},
        {"--metrics-port", "N", 0, 65535, "bad port",
         [&server](unsigned long v) { server.metricsPort = static_cast<std::uint16_t>(v); }, "",
         "Serve figures in the Prometheus text format on this port (default: none)"},
    };
    for (const NumberOption& number : numbers) AddNumberOption(app, number);
    app.add_option("--metrics-address", server.metricsAddress, "Address of the metrics port")
        ->type_name("A.B.C.D")
        ->default_str(server.metricsAddress);
    app.add_option("--check", checkDir, "Check the repository DIR, print every problem, exit 0 when ready to serve")
        ->type_name("DIR");
    app.add_option("--create-sample", sampleDir, "Write the sample repository into DIR and exit")->type_name("DIR");
    app.add_option("--public-key", line.publicKeyFile,
                   "Every version served or checked must carry a manifest signed by a key of this PEM file")
        ->type_name("PUBLIC.pem");

    CLI::App* sign = app.add_subcommand("sign", "Sign every version of the repository DIR and exit");
    sign->add_option("--key", line.signingKeyFile, "The private key (PEM) to sign with")
        ->type_name("PRIVATE.pem")
        ->required();
    sign->add_option("DIR", signDir, "The repository")->type_name("")->required();
    sign->footer(kSignFooter);
    // The snapshot default is set before addDays reads it for the help text.
    line.expiresDays = kDefaultSnapshotDays;
    // "keys add" keeps its own day count, because both subcommands name their option --expires
    // with different defaults and targets; it is copied into the result only when "add" runs.
    unsigned keyDays = kDefaultReleaseKeyDays;
    // The callback binds `days` by reference, so each target must outlive app.parse;
    // line.expiresDays and keyDays both do.
    const auto addDays = [](CLI::App* to, unsigned& days, const char* description) {
        to->add_option_function<std::string>(
              "--expires",
              [&days](const std::string& text) {
                  // 1 to 36500 days. Zero is refused, so a fresh signature never starts out
                  // expired.
                  const auto value = Decimal(text, 1, 36500);
                  if (!value) throw CLI::ValidationError("bad number of days: " + text);
                  days = static_cast<unsigned>(*value);
              },
              description)
            ->type_name("DAYS")
            ->default_str(std::to_string(days));
    };
    addDays(sign, line.expiresDays, "Days the catalogue snapshot is valid");

    CLI::App* keys = app.add_subcommand("keys", "Change the root-signed release-key list of DIR and exit");
    keys->add_option("--root-key", line.rootKeyFile, "The root private key (PEM) to sign the list with")
        ->type_name("ROOT.pem")
        ->required();
    // "keys" needs exactly one of "add" and "revoke", so after parsing "keys" means one of them
    // ran.
    keys->require_subcommand(1);
    CLI::App* add = keys->add_subcommand("add", "List a release key (or give it a new time)");
    add->add_option("RELEASE-PUBLIC.pem", line.releaseKeyFile, "The release key's public key")
        ->type_name("")
        ->required();
    // Shared by the DIR positionals of "add" and "revoke"; only one of the two can be parsed.
    std::string keysDir;
    add->add_option("DIR", keysDir, "The repository")->type_name("")->required();
    addDays(add, keyDays, "Days the release key is valid");
    CLI::App* revoke = keys->add_subcommand("revoke", "Revoke a listed release key");
    revoke->add_option("KEYID", line.keyId, "The key id, 16 hexadecimal digits")->type_name("")->required();
    revoke->add_option("DIR", keysDir, "The repository")->type_name("")->required();
    app.add_option("--root-public-key", line.rootPublicKeyFile,
                   "Also trust the usable keys of the repository's release-key list, which must verify with this "
                   "root public key")
        ->type_name("ROOT-PUBLIC.pem");

    try {
        // The vector overload of CLI11's parse expects its arguments in reverse order, with the
        // first argument last.
        app.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help to `out` for --help and returns 0, or prints the error to `err`
        // and returns non-zero. Either way no command line comes back, so the caller stops.
        const int code = app.exit(e, out, err);
        // Any non-zero CLI11 code becomes 2, so callers see only the statuses ServerOptions.h
        // declares.
        return {std::nullopt, code == 0 ? kServerExitOk : kServerExitBadArguments};
    }

    // One task, chosen in this order when several are named.
    if (sign->parsed()) {
        // The order means "--check A --repository B" gives Check on A, and any subcommand wins
        // over the option-only tasks.
        line.task = ServerTask::Sign;
        line.dir = signDir;
    } else if (keys->parsed()) {
        line.task = add->parsed() ? ServerTask::KeysAdd : ServerTask::KeysRevoke;
        line.dir = keysDir;
        // For "revoke", expiresDays keeps kDefaultSnapshotDays.
        if (add->parsed()) line.expiresDays = keyDays;
    } else if (!sampleDir.empty()) {
        line.task = ServerTask::CreateSample;
        line.dir = sampleDir;
    } else if (!checkDir.empty()) {
        line.task = ServerTask::Check;
        line.dir = checkDir;
    } else if (!repositoryDir.empty()) {
        line.task = ServerTask::Serve;
        line.dir = repositoryDir;
    } else {
        // Nothing to do is a usage error: the help goes to `err` with status 2.
        err << app.help();
        return {std::nullopt, kServerExitBadArguments};
    }
    return {line, kServerExitOk};
}

}  // namespace torvik
