#include "workflows/PartTwoFetch.h"

namespace torvik {

StepFailure FetchPartTwo(IDialogControls& controls, CUpdateServerClient& client, const UpdateIdentity& identity,
                         PartTwoReply& reply) {
    controls.ShowStatus(std::u16string(texts::kPartTwoContactingServer));
    const ServerStatus status = client.Fetch(PartTwoRequest{identity}, reply);
    if (status == ServerRefused) return FailureText(update_failure::kServerNoData);
    const bool answered = status == ServerOk || status == ServerShortLayout || status == ServerLayoutOutside ||
                          status == ServerBadParameterBlock;
    if (!answered) return FailureText(update_failure::kServerNoAnswer);
    controls.ShowStatus(std::u16string(texts::kPartTwoReady));
    if (status == ServerShortLayout || status == ServerLayoutOutside) {
        return FailureText(update_failure::kLayoutUnusable);
    }
    if (status == ServerBadParameterBlock) return FailureText(update_failure::kParameterBlockTooLong);
    return std::nullopt;
}

}  // namespace torvik
