#include "update_server/ReplyBuilder.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "wire/ByteOrder.h"
#include "wire/update/FirmwareManifest.h"
#include "wire/update/PartTwoLayoutRecord.h"
#include "wire/update/RequestFields.h"
#include "wire/update/RequestKinds.h"

namespace torvik {
namespace {

namespace field = request_field;

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Word(std::uint32_t value) {
    Bytes bytes(4);
    WriteLittleEndian32(bytes, 0, value);
    return bytes;
}

std::uint32_t ReadWord(const Bytes& b) { return ReadLittleEndian32(b); }

std::string_view AsText(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// Field bytes for the log: printable ASCII as is, anything else as \xNN,
// trailing zero bytes dropped.
std::string Printable(const Bytes& b) {
    std::size_t n = b.size();
    while (n > 0 && b[n - 1] == 0) --n;
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = b[i];
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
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
    answer.plan.AddOwned(Text("refused: " + reason));
    answer.summary = "refused: " + reason;
    return answer;
}

PlannedAnswer Served(ReplyPlan plan, std::string summary) {
    PlannedAnswer answer;
    answer.ok = true;
    answer.summary = std::move(summary) + ", " + std::to_string(plan.RecordCount()) + " records";
    answer.plan = std::move(plan);
    return answer;
}

std::span<const std::uint8_t> Borrowed(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

PlannedAnswer VersionList(const std::vector<std::string>& names, const char* what) {
    ReplyPlan plan;
    plan.AddOwned(Text("OK"));
    for (const auto& name : names) plan.Add(Borrowed(name));
    return Served(std::move(plan), what);
}

// Checks the identity fields shared by kinds 0x02, 0x03 and 0x07 and finds the
// version. Returns null and fills `refusal` when the request cannot be served.
const FirmwareVersion* Identify(const FirmwareRepository& repo, const ParsedRequest& req, std::size_t fieldCount,
                                PlannedAnswer& refusal, std::string& who) {
    if (req.fields.size() != fieldCount) {
        refusal = Refused(std::to_string(req.fields.size()) + " fields");
        return nullptr;
    }
    if (req.fields[field::kSerial].size() != kSerialFieldBytes ||
        req.fields[field::kFirmware].size() != kFirmwareFieldBytes ||
        req.fields[field::kVersion].size() != kVersionFieldBytes) {
        refusal = Refused("identity fields of the wrong size");
        return nullptr;
    }
    who = "serial " + Printable(req.fields[field::kSerial]) + " firmware " + Printable(req.fields[field::kFirmware]) +
          " version " + Printable(req.fields[field::kVersion]);
    if (!repo.ServesSerial(AsText(req.fields[field::kSerial]))) {
        refusal = Refused("unknown serial (" + who + ")");
        return nullptr;
    }
    const FirmwareVersion* version = repo.Find(AsText(req.fields[field::kVersion]));
    if (!version) refusal = Refused("unknown version (" + who + ")");
    return version;
}

PlannedAnswer PartOne(const FirmwareRepository& repo, const ParsedRequest& req, bool sizeOnly) {
    PlannedAnswer refusal;
    std::string who;
    const FirmwareVersion* version = Identify(repo, req, kPartOneRequestFields, refusal, who);
    if (!version) return refusal;
    if (req.fields[field::kOffset].size() != 4 || req.fields[field::kLength].size() != 4)
        return Refused("chunk fields of the wrong size");
    const auto size = static_cast<std::uint32_t>(version->partOne.size());
    ReplyPlan plan;
    plan.AddOwned(Text("OK"));
    if (sizeOnly) {
        plan.AddOwned(Word(size));
        return Served(std::move(plan), "part one size " + std::to_string(size) + ", " + who);
    }
    const std::uint32_t offset = ReadWord(req.fields[field::kOffset]);
    const std::uint32_t length = ReadWord(req.fields[field::kLength]);
    const std::string chunk = "chunk " + std::to_string(offset) + "+" + std::to_string(length);
    if (length == 0 || length > kMaxChunkBytes || offset >= size || length > size - offset)
        return Refused(chunk + " outside part one of " + std::to_string(size) + " bytes (" + who + ")");
    plan.AddChopped(std::span(version->partOne).subspan(offset, length), kFirmwareRecordBytes);
    return Served(std::move(plan), "part one " + chunk + ", " + who);
}

PlannedAnswer PartTwo(const FirmwareRepository& repo, const ParsedRequest& req) {
    PlannedAnswer refusal;
    std::string who;
    const FirmwareVersion* version = Identify(repo, req, kFirmwareRequestFields, refusal, who);
    if (!version) return refusal;
    PartTwoLayout layout;
    layout.parameterRecord = kParameterBlockRecord;
    layout.firstRecord = kPartTwoReplyHeadRecords;
    layout.endRecord = static_cast<std::uint32_t>(layout.firstRecord + version->partTwoRecords.size());
    layout.recordCount = static_cast<std::uint32_t>(layout.endRecord + version->parameterRecords.size());
    const auto layoutRecord = EncodePartTwoLayout(layout);
    ReplyPlan plan;
    plan.Add(version->recordZero);
    plan.AddOwned(Bytes(layoutRecord.begin(), layoutRecord.end()));
    plan.Add(version->parameterBlock);
    plan.AddRecords(version->partTwoRecords);
    plan.AddRecords(version->parameterRecords);
    return Served(std::move(plan), "part two, " + who);
}

// The signed manifest of the version, for tools built with a firmware key.
PlannedAnswer Manifest(const FirmwareRepository& repo, const ParsedRequest& req) {
    PlannedAnswer refusal;
    std::string who;
    const FirmwareVersion* version = Identify(repo, req, 7, refusal, who);
    if (!version) return refusal;
    if (version->signedManifest.empty()) return Refused("version not signed (" + who + ")");
    ReplyPlan plan;
    plan.AddOwned(Text("OK"));
    for (const auto record : ManifestReplyRecords(version->signedManifest)) plan.Add(record);
    return Served(std::move(plan), "signed manifest, " + who);
}

}  // namespace

PlannedAnswer PlanAnswer(const FirmwareRepository& repository, const ParsedRequest& request) {
    if (request.fields.size() <= field::kChannel) return Refused(std::to_string(request.fields.size()) + " fields");
    const Bytes& code = request.fields[field::kCode];
    if (code.size() != 3 || code[0] != kRequestCodePrefix[0] || code[1] != kRequestCodePrefix[1])
        return Refused("bad request code");
    if (AsText(request.fields[field::kChannel]) != "ch") return Refused("field 3 is not \"ch\"");
    char kindText[8];
    std::snprintf(kindText, sizeof kindText, "0x%02X", code[2]);

    PlannedAnswer answer;
    switch (code[2]) {
        case request_kind::kPartOneChunk:
            answer = PartOne(repository, request, false);
            break;
        case request_kind::kPartOneSize:
            answer = PartOne(repository, request, true);
            break;
        case request_kind::kVersionInfo: {
            ReplyPlan plan;
            plan.AddOwned(Text("OK"));
            for (const auto piece : repository.InfoPieces()) plan.Add(piece);
            answer = Served(std::move(plan), "latest-version information");
            break;
        }
        case request_kind::kVersionList:
            answer = VersionList(repository.versions, "version list");
            break;
        case request_kind::kInternalTestVersionList:
            answer = VersionList(repository.internalVersions, "internal-test version list");
            break;
        case request_kind::kPartTwo:
            answer = PartTwo(repository, request);
            break;
        case request_kind::kFirmwareManifest:
            answer = Manifest(repository, request);
            break;
        default:
            answer = Refused("unknown kind");
            break;
    }
    answer.kind = code[2];
    answer.summary = std::string("kind ") + kindText + " " + answer.summary;
    return answer;
}

Answer AnswerRequest(const FirmwareRepository& repository, const ParsedRequest& request) {
    PlannedAnswer planned = PlanAnswer(repository, request);
    return {planned.ok, planned.plan.Records(), std::move(planned.summary)};
}

}  // namespace torvik
