#include "workflows/SignedCatalogueFetch.h"

#include "trust/SignedCatalogue.h"

namespace torvik {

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
        if (!trust) return std::nullopt;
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
