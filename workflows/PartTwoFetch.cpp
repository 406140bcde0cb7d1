/*
 * Fetches part two either directly or through CPartTwoAhead, which runs the exchange on its own
 * thread; both paths end in PartTwoVerdict. The destructor asks stop_ to stop before joining, so
 * an uncollected exchange is cut short instead of waited out.
 */
#include "workflows/PartTwoFetch.h"

#include "workflows/WorkflowTexts.h"

namespace torvik {

namespace {

// ServerRefused is checked first; the layout statuses still count as answered, so "ready" is shown
// before they fail.
std::optional<UpdateFailure> PartTwoVerdict(IDialogControls& controls, ServerStatus status) {
    if (status == ServerRefused) return UpdateFailure::ServerNoData;
    const bool answered = status == ServerOk || status == ServerShortLayout || status == ServerLayoutOutside ||
                          status == ServerBadParameterBlock;
    if (!answered) return UpdateFailure::ServerNoAnswer;
    controls.ShowStatus(std::u16string(texts::kPartTwoReady));
    if (status == ServerShortLayout || status == ServerLayoutOutside) return UpdateFailure::LayoutUnusable;
    if (status == ServerBadParameterBlock) return UpdateFailure::ParameterBlockTooLong;
    return std::nullopt;
}

}  // namespace

std::optional<UpdateFailure> FetchPartTwo(IDialogControls& controls, CUpdateServerClient& client,
                                          const UpdateIdentity& identity, PartTwoReply& reply) {
    controls.ShowStatus(std::u16string(texts::kPartTwoContactingServer));
    return PartTwoVerdict(controls, client.Fetch(PartTwoRequest{identity}, reply));
}

std::optional<UpdateFailure> FetchPartTwo(IDialogControls& controls, CUpdateServerClient& client,
                                          const UpdateIdentity& identity, CPartTwoAhead& ahead, PartTwoReply& reply) {
    // An ahead that was never started falls back to the direct fetch on the caller's thread.
    if (!ahead.Started()) return FetchPartTwo(controls, client, identity, reply);
    controls.ShowStatus(std::u16string(texts::kPartTwoContactingServer));
    return PartTwoVerdict(controls, ahead.Collect(reply));
}

CPartTwoAhead::~CPartTwoAhead() {
    stop_.request_stop();
    if (thread_.joinable()) thread_.join();
}

void CPartTwoAhead::Start() {
    if (Started()) return;
    // The context's stop is forwarded into stop_, so either the context or the destructor ends the
    // exchange through one token.
    forwardStop_.emplace(contextStop_, std::function<void()>([this] { stop_.request_stop(); }));
    thread_ = std::thread([this] { status_ = client_.Fetch(PartTwoRequest{identity_}, stop_.get_token(), reply_); });
}

ServerStatus CPartTwoAhead::Collect(PartTwoReply& reply) {
    if (thread_.joinable()) thread_.join();
    collected_ = true;
    // After a failure, `reply` is left as it was.
    if (status_ == ServerOk) reply = reply_;
    return status_;
}

}  // namespace torvik
