#include "workflows/VersionCatalogue.h"

#include <memory>

#include "update_client/UpdateServerClient.h"
#include "workflows/ReplyText.h"

namespace torvik {

bool CVersionCatalogue::FetchVersionInfo() {
    auto client = std::make_unique<CUpdateServerClient>(context_.settings);
    VersionInfoReply reply;
    const bool ok = client->Fetch(VersionInfoRequest{}, reply) == ServerOk;
    if (ok) {
        std::u16string text;
        for (const auto piece : reply.pieces) text += EightBitText(piece);
        context_.controls.SetVersionInfoText(text);
    }
    return ok;
}

bool CVersionCatalogue::FetchVersionList() {
    IDialogControls& controls = context_.controls;
    // Emptied before asking, so a failed fetch leaves no stale versions to pick.
    controls.ClearVersions();
    auto client = std::make_unique<CUpdateServerClient>(context_.settings);
    VersionListReply reply;
    const bool ok = client->Fetch(VersionListRequest{controls.InternalTestChecked()}, reply) == ServerOk;
    if (ok) {
        for (const auto version : reply.versions) controls.AppendVersion(EightBitText(version));
        controls.SelectVersion(0);
    }
    return ok;
}

}  // namespace torvik
