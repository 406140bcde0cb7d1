#pragma once

#include "update_client/UpdateServerClient.h"
#include "wire/update/UpdateIdentity.h"
#include "workflows/DialogControls.h"
#include "workflows/UpdateFailures.h"

namespace torvik {

// Kind 07 with the identity; `reply` borrows from the client until its next
// call. The status "contacting the server" before and "ready" once two or
// more records came. Fails with kServerNoAnswer when no reply came,
// kServerNoData when it held one record; a layout too short to read or
// naming records outside the reply with kLayoutUnusable, a parameter block
// over its limit with kParameterBlockTooLong, both before anything of part
// two is written.
StepFailure FetchPartTwo(IDialogControls& controls, CUpdateServerClient& client, const UpdateIdentity& identity,
                         PartTwoReply& reply);

}  // namespace torvik
