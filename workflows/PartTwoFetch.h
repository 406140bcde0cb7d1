#pragma once
#include <optional>

#include "update_client/UpdateServerClient.h"
#include "wire/update/UpdateIdentity.h"
#include "workflows/DialogControls.h"
#include "workflows/UpdateFailure.h"

namespace torvik {

// Kind 07 with the identity; `reply` borrows from the client until its next
// call. The status "contacting the server" before and "ready" once two or
// more records came. Fails with ServerNoAnswer when no reply came,
// ServerNoData when it held one record; a layout too short to read or naming
// records outside the reply with LayoutUnusable, a parameter block over its
// limit with ParameterBlockTooLong, both before anything of part two is
// written.
std::optional<UpdateFailure> FetchPartTwo(IDialogControls& controls, CUpdateServerClient& client,
                                          const UpdateIdentity& identity, PartTwoReply& reply);

}  // namespace torvik
