#include "workflows/PartTwoFetch.h"

#include <algorithm>

#include "workflows/RequestCodes.h"

namespace torvik {

StepFailure FetchPartTwo(IDialogControls& controls, CServerRequest& request, const UpdateIdentity& identity) {
    request.ResetRequest();
    AddFirmwareRequestHead(request, request_kind::kPartTwo, identity);
    controls.ShowStatus(std::u16string(texts::kPartTwoContactingServer));
    request.Execute();
    if (request.replyCount <= 0) return FailureText(update_failure::kServerNoAnswer);
    if (request.replyCount == 1) return FailureText(update_failure::kServerNoData);
    controls.ShowStatus(std::u16string(texts::kPartTwoReady));
    return std::nullopt;
}

StepFailure ReadLayout(const CServerRequest& request, PartTwoLayout& layout, ParameterBlock& parameters) {
    if (ReadPartTwoLayout(request.Reply(kLayoutRecordIndex), request.replyCount, layout) != LayoutError::None) {
        return FailureText(update_failure::kLayoutUnusable);
    }
    const std::span<const std::uint8_t> block = request.Reply(static_cast<std::int32_t>(layout.parameterRecord));
    if (block.size() > kMaxParameterBlockBytes) return FailureText(update_failure::kParameterBlockTooLong);
    std::copy(block.begin(), block.end(), parameters.bytes.begin());
    parameters.length = block.size();
    return std::nullopt;
}

}  // namespace torvik
