#include <memory>

#include "workflows/ReplyText.h"
#include "workflows/RequestCodes.h"
#include "workflows/UpdateWorkflows.h"
#include "workflows/WorkflowTexts.h"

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

void UpdateWorkflows::CatalogueTask() {
    controls_.SetControlsEnabled(false);
    controls_.ShowStatus(std::u16string(texts::kFetchingCatalogue));
    // A failed information fetch keeps the list of the last run.
    if (FetchVersionInfo()) FetchVersionList();
    controls_.SetControlsEnabled(true);
    controls_.ShowStatus(u"");
}

bool UpdateWorkflows::FetchVersionInfo() {
    auto request = std::make_unique<CServerRequest>(settings_);
    const bool ok = AskCatalogue(*request, request_kind::kVersionInfo);
    if (ok) {
        std::u16string text;
        for (std::int32_t r = 1; r < request->replyCount; ++r) text += EightBitText(request->Reply(r));
        controls_.SetVersionInfoText(text);
    }
    request.reset();
    return ok;
}

bool UpdateWorkflows::FetchVersionList() {
    // Emptied before asking, so a failed fetch leaves no stale versions to pick.
    controls_.ClearVersions();
    auto request = std::make_unique<CServerRequest>(settings_);
    const std::uint8_t kind =
        controls_.InternalTestChecked() ? request_kind::kInternalTestVersionList : request_kind::kVersionList;
    const bool ok = AskCatalogue(*request, kind);
    if (ok) {
        for (std::int32_t r = 1; r < request->replyCount; ++r) controls_.AppendVersion(EightBitText(request->Reply(r)));
        controls_.SelectVersion(0);
    }
    request.reset();
    return ok;
}

}  // namespace torvik
