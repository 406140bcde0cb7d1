#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/workflows/DeviceTrace.h"
#include "tests/workflows/ScriptedServer.h"
#include "tests/workflows/TestRepository.h"
#include "tests/workflows/WorkflowHarness.h"
#include "update_server/ReplyBuilder.h"

namespace torvik::test {

// An update of "V3.01" from a made-up repository. The server gives the
// reference server's answers, which a test may change on their way out.
struct UpdateRig : WorkflowHarness {
    using Tamper = std::function<void(const ParsedRequest&, std::vector<Bytes>&)>;

    explicit UpdateRig(const VersionShape& shape = {}, Tamper tamper = {})
        : version(MakeVersion(shape)), repository(MakeRepository({version})) {
        scripted = std::make_unique<CScriptedServer>([this, tamper = std::move(tamper)](const ParsedRequest& request) {
            // Whatever version the tool names, the one version of the repository answers.
            ParsedRequest asked = request;
            if (asked.fields.size() > 6) asked.fields[6] = Bytes(version.name.begin(), version.name.end());
            std::vector<Bytes> records = AnswerRequest(*repository, asked).records;
            if (tamper) tamper(request, records);
            return records;
        });
        UsePort(scripted->Port());
        Choose(std::u16string(version.name.begin(), version.name.end()));
    }

    std::vector<ParsedRequest> RequestsOfKind(std::uint8_t kind) const {
        std::vector<ParsedRequest> out;
        for (auto& request : scripted->Requests()) {
            if (KindOf(request) == kind) out.push_back(request);
        }
        return out;
    }

    // SetProgress values from the status `from` on (exclusive) to the status `to`.
    std::vector<int> ProgressBetween(const std::u16string& from, const std::u16string& to) const {
        std::vector<int> out;
        bool inside = false;
        for (const DialogCall& call : dialog.Calls()) {
            if (call.kind == DialogCall::Kind::ShowStatus && call.text == from) inside = true;
            if (call.kind == DialogCall::Kind::ShowStatus && call.text == to && inside) break;
            if (inside && call.kind == DialogCall::Kind::SetProgress) out.push_back(call.value);
        }
        return out;
    }

    FirmwareVersion version;
    std::shared_ptr<const FirmwareRepository> repository;
    std::unique_ptr<CScriptedServer> scripted;
};

// What the interface received, without the data blocks and progress frames.
inline std::vector<std::string> Skeleton(const CSimulatedInterface& device) {
    std::vector<std::string> out;
    for (const std::string& word : DeviceTrace(device)) {
        if (word != "A4" && word != "E1") out.push_back(word);
    }
    return out;
}

}  // namespace torvik::test
