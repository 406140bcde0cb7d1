#pragma once

#include "update_client/ServerRequest.h"
#include "workflows/DialogControls.h"
#include "workflows/PartTwoLayout.h"
#include "workflows/UpdateFailures.h"
#include "workflows/UpdateIdentity.h"

namespace torvik {

// Kind 07 with the identity, on a request emptied first; its records stay in
// the request's replies. The status "contacting the server" before and
// "ready" after. Fails with kServerNoAnswer when no reply came, kServerNoData
// when it held one record.
StepFailure FetchPartTwo(IDialogControls& controls, CServerRequest& request, const UpdateIdentity& identity);

// The layout record and the parameter block of a fetched part two. A layout
// too short to read or naming records outside the reply fails with
// kLayoutUnusable, a parameter block over its limit with
// kParameterBlockTooLong; both before anything of part two is written.
StepFailure ReadLayout(const CServerRequest& request, PartTwoLayout& layout, ParameterBlock& parameters);

}  // namespace torvik
