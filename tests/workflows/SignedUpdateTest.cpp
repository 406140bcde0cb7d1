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

#include "tests/support/OtherSignature.h"
#include "tests/workflows/SignedChoiceRig.h"
#include "tests/workflows/SignedSamples.h"
#include "tests/workflows/TestRepository.h"
#include "update_server/ReplyBuilder.h"

namespace torvik::test {
namespace {

using Kind = DialogCall::Kind;
using Tamper = CSignedChoiceRig::Tamper;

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

// The signed sample served on loopback, the workflows trusting the test
// vendor key.
class SignedUpdate : public ::testing::Test, protected CSignedChoiceRig {
protected:
    bool Update(Tamper tamper = {}) {
        Serve(LoadSignedSamples().vendor, TestFirmwareTrust(), std::move(tamper));
        Choose(u"V2.10");
        WorkflowHarness::Update(true, true);
        return dialog.Calls(Kind::ShowFailure).empty();
    }

    std::vector<std::uint8_t> Kinds() const {
        std::vector<std::uint8_t> kinds;
        for (const ParsedRequest& request : scripted->Requests()) kinds.push_back(KindOf(request));
        return kinds;
    }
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
    EXPECT_TRUE(TraceLines("Firmware refused: ").empty());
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

    ExpectNothingWritten("V1.00");
    ExpectRefused(c.trace);
}

INSTANTIATE_TEST_SUITE_P(Tampered, SignedUpdateRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace torvik::test
