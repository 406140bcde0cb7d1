#include "workflows/SignedCatalogueFetch.h"

#include <mutex>
#include <string>

#include "trace/Trace.h"
#include "trust/SignedCatalogue.h"
#include "wire/update/ReleaseKeyList.h"

namespace torvik {
namespace {

// A list older than one verified before may still name a key revoked since.
// A newer one is remembered; failing to keep it is traced and the update
// goes on, so that a read-only home does not stop updates.
bool TakeKeyListSequence(IKeyListMemory& memory, std::span<const std::uint8_t> signedKeyList, std::string& why) {
    const auto list = ParseSignedReleaseKeyList(signedKeyList);
    if (!list) {
        why = "key list: length";
        return false;
    }
    // One at a time: interfaces updated side by side share the memory, and a
    // lower number must never be written over a higher one read meanwhile.
    static std::mutex taking;
    const std::lock_guard lock(taking);
    std::optional<KeyListSequences> remembered = memory.Recall(why);
    if (!remembered) return false;
    const std::uint32_t sequence = list->list.sequence;
    const auto seen = remembered->find(list->list.rootKeyId);
    if (seen != remembered->end() && sequence < seen->second) {
        why = "key list: sequence " + std::to_string(sequence) + " below " + std::to_string(seen->second) +
              " already verified";
        return false;
    }
    if (seen == remembered->end() || sequence > seen->second) {
        (*remembered)[list->list.rootKeyId] = sequence;
        std::string failure;
        if (!memory.Remember(*remembered, failure)) WriteTrace("Key-list sequence not saved: " + failure);
    }
    return true;
}

}  // namespace

std::optional<VerifiedCatalogue> FetchVerifiedCatalogue(const WorkflowContext& context, CUpdateServerClient& client,
                                                        std::string& why) {
    const std::int64_t now = context.calendar.UtcSeconds();
    std::optional<FirmwareTrust> trust = context.trust;
    if (!context.trust.roots.empty()) {
        ReleaseKeyListReply keyList;
        if (client.Fetch(ReleaseKeyListRequest{}, keyList) != ServerOk) {
            why = "no release-key list from the server";
            return std::nullopt;
        }
        trust = TrustAt(context.trust, keyList.signedKeyList, now, why);
        if (!trust || !TakeKeyListSequence(context.keyLists, keyList.signedKeyList, why)) return std::nullopt;
    }
    CatalogueSnapshotReply reply;
    if (client.Fetch(CatalogueSnapshotRequest{}, reply) != ServerOk) {
        why = "no catalogue snapshot from the server";
        return std::nullopt;
    }
    auto snapshot = CheckCurrentSnapshot(*trust, reply.signedSnapshot, now, why);
    if (!snapshot) return std::nullopt;
    return VerifiedCatalogue{std::move(*trust), std::move(*snapshot)};
}

}  // namespace torvik
