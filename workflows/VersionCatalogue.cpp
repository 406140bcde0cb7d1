#include "workflows/VersionCatalogue.h"

#include <memory>

#include "workflows/ReplyText.h"
#include "workflows/RequestCodes.h"

namespace torvik {
namespace {

// Asks for one kind of catalogue record list. The request is added to and
// executed; true when at least two records came back.
bool AskCatalogue(CServerRequest& request, std::uint8_t kind) {
    AddRequestHead(request, kind);
    request.Execute();
    return request.replyCount > 1;
}

}  // namespace

bool VersionCatalogue::FetchVersionInfo() {
    auto request = std::make_unique<CServerRequest>(context_.settings);
    const bool ok = AskCatalogue(*request, request_kind::kVersionInfo);
    if (ok) {
        std::u16string text;
        for (std::int32_t r = 1; r < request->replyCount; ++r) text += EightBitText(request->Reply(r));
        context_.controls.SetVersionInfoText(text);
    }
    request.reset();
    return ok;
}

bool VersionCatalogue::FetchVersionList() {
    IDialogControls& controls = context_.controls;
    // Emptied before asking, so a failed fetch leaves no stale versions to pick.
    controls.ClearVersions();
    auto request = std::make_unique<CServerRequest>(context_.settings);
    const std::uint8_t kind =
        controls.InternalTestChecked() ? request_kind::kInternalTestVersionList : request_kind::kVersionList;
    const bool ok = AskCatalogue(*request, kind);
    if (ok) {
        for (std::int32_t r = 1; r < request->replyCount; ++r) controls.AppendVersion(EightBitText(request->Reply(r)));
        controls.SelectVersion(0);
    }
    request.reset();
    return ok;
}

}  // namespace torvik
