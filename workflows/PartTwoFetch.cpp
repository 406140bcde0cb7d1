#include "workflows/PartTwoFetch.h"

#include "workflows/WorkflowTexts.h"

namespace torvik {

std::optional<UpdateFailure> FetchPartTwo(IDialogControls& controls, CUpdateServerClient& client,
                                          const UpdateIdentity& identity, PartTwoReply& reply) {
    controls.ShowStatus(std::u16string(texts::kPartTwoContactingServer));
    const ServerStatus status = client.Fetch(PartTwoRequest{identity}, reply);
    if (status == ServerRefused) return UpdateFailure::ServerNoData;
    const bool answered = status == ServerOk || status == ServerShortLayout || status == ServerLayoutOutside ||
                          status == ServerBadParameterBlock;
    if (!answered) return UpdateFailure::ServerNoAnswer;
    controls.ShowStatus(std::u16string(texts::kPartTwoReady));
    if (status == ServerShortLayout || status == ServerLayoutOutside) return UpdateFailure::LayoutUnusable;
    if (status == ServerBadParameterBlock) return UpdateFailure::ParameterBlockTooLong;
    return std::nullopt;
}

}  // namespace torvik
