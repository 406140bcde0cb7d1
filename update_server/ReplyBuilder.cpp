/*
 * Turns a parsed update request into a planned reply: the request fields are decoded, a visitor
 * chooses the reply kind, and the repository's data is encoded into a reply plan. Requests that
 * name firmware first pass Identify, which checks the serial before looking up the version, and
 * any failure becomes an encoded refusal. Each answer carries a one-line summary for the log,
 * prefixed with the request kind when one was decoded. AnswerRequest flattens the plan into the
 * records that are sent.
 */
#include "update_server/ReplyBuilder.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <variant>

#include "wire/update/UpdateReplies.h"
#include "wire/update/UpdateRequests.h"

namespace torvik {
namespace {

std::string_view AsText(std::span<const std::uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// Field bytes for the log: printable ASCII as is, anything else as \xNN,
// trailing zero bytes dropped.
std::string Printable(std::span<const std::uint8_t> b) {
    // Example: the bytes 'A', 0x01, '\\', 0, 0 print as A\x01\x5C. The backslash is escaped so the
    // output stays unambiguous.
    std::size_t n = b.size();
    while (n > 0 && b[n - 1] == 0) --n;
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = b[i];
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            // Four characters "\xNN" plus the terminator fill the buffer exactly.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

PlannedAnswer Refused(std::string reason) {
    PlannedAnswer answer;
    answer.ok = false;
    EncodeRefusal(reason, answer.plan);
    answer.summary = "refused: " + reason;
    return answer;
}

PlannedAnswer Served(CReplyPlan plan, std::string summary) {
    PlannedAnswer answer;
    answer.ok = true;
    // The record count is read before `plan` is moved out on the next line.
    answer.summary = std::move(summary) + ", " + std::to_string(plan.RecordCount()) + " records";
    answer.plan = std::move(plan);
    return answer;
}

std::span<const std::uint8_t> Borrowed(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

PlannedAnswer VersionList(const std::vector<std::string>& names, const char* what) {
    // The spans point into `names`, so they are valid only while those strings live.
    std::vector<std::span<const std::uint8_t>> versions;
    versions.reserve(names.size());
    for (const auto& name : names) versions.push_back(Borrowed(name));
    CReplyPlan plan;
    EncodeVersionListReply(versions, plan);
    return Served(std::move(plan), what);
}

// The version a firmware request names, for a serial the repository serves;
// when there is none, the refusal to send instead. `who` names the identity
// for the log.
struct Identified {
    const FirmwareVersion* version = nullptr;
    std::string who;
    PlannedAnswer refusal;
};

Identified Identify(const FirmwareRepository& repo, const UpdateIdentity& identity) {
    Identified found;
    found.who = "serial " + Printable(identity.serial) + " firmware " + Printable(identity.firmware) + " version " +
                Printable(identity.selectedVersion);
    // The serial is checked first, so an unserved serial is refused even when it names an existing
    // version.
    if (!repo.ServesSerial(AsText(identity.serial))) {
        found.refusal = Refused("unknown serial (" + found.who + ")");
        return found;
    }
    found.version = repo.Find(AsText(identity.selectedVersion));
    if (!found.version) found.refusal = Refused("unknown version (" + found.who + ")");
    return found;
}

struct Planner {
    const FirmwareRepository& repo;

    PlannedAnswer operator()(const VersionInfoRequest&) const {
        CReplyPlan plan;
        EncodeVersionInfoReply(repo.InfoPieces(), plan);
        return Served(std::move(plan), "latest-version information");
    }

    PlannedAnswer operator()(const VersionListRequest& request) const {
        return request.internalTest ? VersionList(repo.internalVersions, "internal-test version list")
                                    : VersionList(repo.versions, "version list");
    }

    PlannedAnswer operator()(const PartOneSizeRequest& request) const {
        Identified found = Identify(repo, request.identity);
        if (!found.version) return std::move(found.refusal);
        // Part-one images are limited to kMaxPartOneBytes, so the size fits in 32 bits.
        const auto size = static_cast<std::uint32_t>(found.version->partOne.size());
        CReplyPlan plan;
        EncodePartOneSizeReply(size, plan);
        return Served(std::move(plan), "part one size " + std::to_string(size) + ", " + found.who);
    }

    PlannedAnswer operator()(const PartOneChunkRequest& request) const {
        Identified found = Identify(repo, request.identity);
        if (!found.version) return std::move(found.refusal);
        const auto size = static_cast<std::uint32_t>(found.version->partOne.size());
        const std::uint32_t offset = request.offset;
        const std::uint32_t length = request.length;
        const std::string chunk = "chunk " + std::to_string(offset) + "+" + std::to_string(length);
        // The check uses `size - offset` instead of `offset + length` so the 32-bit sum cannot
        // wrap. With size 1000 and offset 900, a length of 100 is served and a length of 200 is
        // refused; `offset >= size` also refuses every chunk of an empty image.
        if (length == 0 || length > kMaxChunkBytes || offset >= size || length > size - offset)
            return Refused(chunk + " outside part one of " + std::to_string(size) + " bytes (" + found.who + ")");
        CReplyPlan plan;
        EncodePartOneChunkReply(std::span(found.version->partOne).subspan(offset, length), kFirmwareRecordBytes, plan);
        return Served(std::move(plan), "part one " + chunk + ", " + found.who);
    }

    PlannedAnswer operator()(const PartTwoRequest& request) const {
        Identified found = Identify(repo, request.identity);
        if (!found.version) return std::move(found.refusal);
        CReplyPlan plan;
        EncodePartTwoReply({found.version->recordZero, found.version->parameterBlock, found.version->partTwoRecords,
                            found.version->parameterRecords},
                           plan);
        return Served(std::move(plan), "part two, " + found.who);
    }

    // The signed manifest of the version, for tools built with a firmware key.
    PlannedAnswer operator()(const ManifestRequest& request) const {
        Identified found = Identify(repo, request.identity);
        if (!found.version) return std::move(found.refusal);
        // An empty manifest means the version was never signed, and the request gets a refusal
        // instead of an empty reply.
        if (found.version->signedManifest.empty()) return Refused("version not signed (" + found.who + ")");
        CReplyPlan plan;
        EncodeManifestReply(found.version->signedManifest, plan);
        return Served(std::move(plan), "signed manifest, " + found.who);
    }

    PlannedAnswer operator()(const CatalogueSnapshotRequest&) const {
        if (repo.catalogueSnapshot.empty()) return Refused("no catalogue snapshot");
        CReplyPlan plan;
        EncodeCatalogueSnapshotReply(repo.catalogueSnapshot, plan);
        return Served(std::move(plan), "catalogue snapshot");
    }

    PlannedAnswer operator()(const ReleaseKeyListRequest&) const {
        if (repo.releaseKeyList.empty()) return Refused("no release-key list");
        CReplyPlan plan;
        EncodeReleaseKeyListReply(repo.releaseKeyList, plan);
        return Served(std::move(plan), "release-key list");
    }
};

}  // namespace

PlannedAnswer PlanAnswer(const FirmwareRepository& repository, const ParsedRequest& request) {
    const DecodedRequest decoded = DecodeRequest(request.fields);
    PlannedAnswer answer =
        decoded.request ? std::visit(Planner{repository}, *decoded.request) : Refused(decoded.refusal);
    // A request whose kind could not be decoded keeps its refusal summary without a prefix, and
    // `kind` is left unset.
    if (!decoded.kind) return answer;
    char kindText[8];
    std::snprintf(kindText, sizeof kindText, "0x%02X", *decoded.kind);
    answer.kind = *decoded.kind;
    // Example: kind 5 gives a summary such as "kind 0x05 version list, 3 records".
    answer.summary = std::string("kind ") + kindText + " " + answer.summary;
    return answer;
}

Answer AnswerRequest(const FirmwareRepository& repository, const ParsedRequest& request) {
    PlannedAnswer planned = PlanAnswer(repository, request);
    return {planned.ok, planned.plan.Records(), std::move(planned.summary)};
}

}  // namespace torvik
