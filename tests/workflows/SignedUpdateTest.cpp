// An update by a build with a firmware key: it writes a signed version, and
// refuses, before anything is written into the interface, firmware that does
// not match the signed manifest in any part.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ProgramDirectory.h"
#include "simulator/DriverRecorder.h"
#include "tests/support/OtherSignature.h"
#include "tests/support/TestFiles.h"
#include "tests/workflows/SignedSamples.h"
#include "tests/workflows/TestRepository.h"
#include "tests/workflows/UpdateRig.h"
#include "update_server/ReplyBuilder.h"

namespace torvik::test {
namespace {

using Kind = DialogCall::Kind;
using Tamper = std::function<void(const ParsedRequest&, std::vector<Bytes>&)>;

constexpr char kVersion[] = "V2.10";

// The records a repository gives for `request`, as if it had named `version`.
std::vector<Bytes> AnswerFor(const FirmwareRepository& repository, ParsedRequest request, const char* version) {
    request.fields[6] = Bytes(version, version + 5);
    return AnswerRequest(repository, request).records;
}

// The manifest's signature, its last 64 bytes over the records, replaced by
// its twin (r, n - s): verified alike by the library, but in the high form.
void UseHighTwin(std::vector<Bytes>& records) {
    std::vector<std::uint8_t*> tail;  // last byte first
    for (auto record = records.rbegin(); record != records.rend() && tail.size() < kSignatureBytes; ++record) {
        for (auto byte = record->rbegin(); byte != record->rend() && tail.size() < kSignatureBytes; ++byte)
            tail.push_back(&*byte);
    }
    Signature signature{};
    for (std::size_t i = 0; i < tail.size(); ++i) signature[kSignatureBytes - 1 - i] = *tail[i];
    signature = OtherSignature(signature);
    for (std::size_t i = 0; i < tail.size(); ++i) *tail[i] = signature[kSignatureBytes - 1 - i];
}

Tamper OnKind(std::uint8_t kind, std::function<void(const ParsedRequest&, std::vector<Bytes>&)> change) {
    return [kind, change = std::move(change)](const ParsedRequest& request, std::vector<Bytes>& records) {
        if (KindOf(request) == kind) change(request, records);
    };
}

// The signed sample served on loopback, the interface behind a recorder,
// the workflows trusting the test vendor key; the trace in a folder of its own.
class SignedUpdate : public ::testing::Test, protected WorkflowHarness {
protected:
    void SetUp() override {
        device.SetHardwareVersion("HW-A3");  // hardware the sample fits
        OverrideProgramDirectory(traceDir.path().string() + "/");
    }
    void TearDown() override { OverrideProgramDirectory(""); }

    bool Update(Tamper tamper = {}) {
        const auto repository = LoadSignedSamples().vendor;
        scripted = std::make_unique<CScriptedServer>([repository, tamper](const ParsedRequest& request) {
            std::vector<Bytes> records = AnswerRequest(*repository, request).records;
            if (tamper) tamper(request, records);
            return records;
        });
        workflows = std::make_unique<CUpdateWorkflows>(dialog, recorder, clock, beep, Loopback(scripted->Port()),
                                                       TestFirmwareTrust());
        Choose(u"V2.10");
        WorkflowHarness::Update(true, true);
        return dialog.Calls(Kind::ShowFailure).empty();
    }

    std::vector<std::uint8_t> Kinds() const {
        std::vector<std::uint8_t> kinds;
        for (const ParsedRequest& request : scripted->Requests()) kinds.push_back(KindOf(request));
        return kinds;
    }

    std::vector<std::string> Refusals() const {
        std::vector<std::string> lines;
        for (const std::string& line : TraceTexts(traceDir.path() / "log.bin")) {
            if (line.starts_with("Firmware refused: ")) lines.push_back(line);
        }
        return lines;
    }

    CTempDir traceDir;
    CDriverRecorder recorder{device};
    std::unique_ptr<CScriptedServer> scripted;
};

TEST_F(SignedUpdate, WritesTheSignedVersionAfterFetchingAllOfIt) {
    ASSERT_TRUE(Update());
    const FirmwareVersion& version = *LoadSignedSamples().vendor->Find(kVersion);
    const auto runs = device.ProgramRuns();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].bytes, version.partOne);
    EXPECT_EQ(runs[1].bytes, Joined(version.partTwoRecords));
    EXPECT_EQ(runs[2].bytes, Joined(version.parameterRecords));
    EXPECT_EQ(device.FirmwareVersion(), kVersion);
    // The catalogue snapshot, the manifest, part one (two chunks) and part
    // two, all before the writing.
    EXPECT_EQ(Kinds(), (std::vector<std::uint8_t>{0x09, 0x08, 0x03, 0x02, 0x02, 0x07}));
    EXPECT_TRUE(Refusals().empty());
}

struct RefusalCase {
    const char* name;
    Tamper tamper;
    std::string trace;  // what the trace line names
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

const RefusalCase kRefusals[] = {
    {"PartOneChunk",
     OnKind(0x02,
            [](const ParsedRequest& request, std::vector<Bytes>& records) {
                if (FieldWord(request, 7) == 1048576) records[3][10] ^= 0x01;
            }),
     "part one chunk 1"},
    {"PartTwoRecord",
     OnKind(0x07, [](const ParsedRequest&, std::vector<Bytes>& records) { records[3 + 5][0] ^= 0x01; }), "part two"},
    {"ParameterBlock", OnKind(0x07, [](const ParsedRequest&, std::vector<Bytes>& records) { records[2][0] ^= 0x01; }),
     "parameter part"},
    {"ParameterRecord",
     OnKind(0x07, [](const ParsedRequest&, std::vector<Bytes>& records) { records.back().back() ^= 0x01; }),
     "parameter part"},
    {"SwappedVersion",
     OnKind(0x08,
            [](const ParsedRequest& request, std::vector<Bytes>& records) {
                records = AnswerFor(*LoadSignedSamples().vendor, request, "V2.11");
            }),
     "version"},
    {"SignedByAnotherKey",
     OnKind(0x08,
            [](const ParsedRequest& request, std::vector<Bytes>& records) {
                records = AnswerFor(*LoadSignedSamples().stranger, request, kVersion);
            }),
     "key id"},
    {"SignatureChanged",
     OnKind(0x08, [](const ParsedRequest&, std::vector<Bytes>& records) { records.back().back() ^= 0x01; }),
     "signature"},
    {"SignatureInTheHighForm",
     OnKind(0x08, [](const ParsedRequest&, std::vector<Bytes>& records) { UseHighTwin(records); }),
     "signature with a high s"},
    {"SignatureTruncated",
     OnKind(0x08, [](const ParsedRequest&, std::vector<Bytes>& records) { records.back().pop_back(); }),
     "signature length"},
    {"ServerWithoutSignatures",
     OnKind(0x08, [](const ParsedRequest&, std::vector<Bytes>& records) { records = {Text("refused: unknown kind")}; }),
     "no manifest from the server"},
};

class SignedUpdateRefusal : public SignedUpdate, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SignedUpdateRefusal, WritesNothingAndSaysWhatDidNotMatch) {
    const RefusalCase& c = GetParam();
    EXPECT_FALSE(Update(c.tamper));

    // Nothing of programming and no information write reached the interface.
    const auto codes = recorder.CommandCodes();
    for (const int written : {0xA0, 0xA4, 0xA5, 0xA6, 0xAB}) {
        EXPECT_EQ(std::count(codes.begin(), codes.end(), written), 0) << std::hex << written;
    }
    EXPECT_TRUE(device.ProgramRuns().empty());
    EXPECT_EQ(device.FirmwareVersion(), "V1.00");

    const auto statuses = dialog.Statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), u"固件校验失败.(15)"), statuses.end());
    const auto refusals = Refusals();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_TRUE(refusals[0].starts_with("Firmware refused: " + c.trace)) << refusals[0];
}

INSTANTIATE_TEST_SUITE_P(Tampered, SignedUpdateRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace torvik::test
