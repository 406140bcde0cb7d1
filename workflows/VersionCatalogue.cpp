#include "workflows/VersionCatalogue.h"

#include <memory>

#include "update_client/UpdateServerClient.h"
#include "workflows/ReplyText.h"

namespace torvik {

bool CVersionCatalogue::FetchVersionInfo(CatalogueOutcome& outcome) {
    auto client = std::make_unique<CUpdateServerClient>(context_.settings);
    VersionInfoReply reply;
    if (client->Fetch(VersionInfoRequest{}, reply) != ServerOk) return false;
    std::u16string text;
    for (const auto piece : reply.pieces) text += EightBitText(piece);
    context_.controls.SetVersionInfoText(text);
    outcome.versionInfo = std::move(text);
    return true;
}

bool CVersionCatalogue::FetchVersionList(CatalogueOutcome& outcome) {
    IDialogControls& controls = context_.controls;
    // Emptied before asking, so a failed fetch leaves no stale versions to pick.
    controls.ClearVersions();
    auto client = std::make_unique<CUpdateServerClient>(context_.settings);
    VersionListReply reply;
    outcome.internal = controls.InternalTestChecked();
    if (client->Fetch(VersionListRequest{outcome.internal}, reply) != ServerOk) return false;
    std::vector<std::u16string> versions;
    for (const auto version : reply.versions) {
        versions.push_back(EightBitText(version));
        controls.AppendVersion(versions.back());
    }
    controls.SelectVersion(0);
    outcome.versions = std::move(versions);
    return true;
}

}  // namespace torvik
