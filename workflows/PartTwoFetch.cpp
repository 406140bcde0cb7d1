#include "workflows/PartTwoFetch.h"

namespace torvik {

StepFailure FetchPartTwo(IDialogControls& controls, UpdateServerClient& client, const UpdateIdentity& identity,
                         PartTwoReply& reply) {
    controls.ShowStatus(std::u16string(texts::kPartTwoContactingServer));
    const ServerStatus status = client.FetchPartTwo(identity, reply);
    if (status == kServerRefused) return FailureText(update_failure::kServerNoData);
    const bool answered = status == kServerOk || status == kServerShortLayout || status == kServerLayoutOutside ||
                          status == kServerBadParameterBlock;
    if (!answered) return FailureText(update_failure::kServerNoAnswer);
    controls.ShowStatus(std::u16string(texts::kPartTwoReady));
    if (status == kServerShortLayout || status == kServerLayoutOutside) {
        return FailureText(update_failure::kLayoutUnusable);
    }
    if (status == kServerBadParameterBlock) return FailureText(update_failure::kParameterBlockTooLong);
    return std::nullopt;
}

}  // namespace torvik
