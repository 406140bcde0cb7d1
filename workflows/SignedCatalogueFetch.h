#pragma once
#include <optional>
#include <string>

#include "trust/FirmwareTrust.h"
#include "update_client/UpdateServerClient.h"
#include "wire/update/CatalogueSnapshot.h"
#include "workflows/WorkflowContext.h"

namespace torvik {

// What a build with firmware keys goes by: the keys it trusts now and the
// catalogue snapshot they signed.
struct VerifiedCatalogue {
    FirmwareTrust trust;
    CatalogueSnapshot snapshot;
};

// Kind 0x0A when the build has root keys (TrustAt), then kind 0x09
// (CheckCurrentSnapshot), each one exchange of `client`, checked against the
// context's calendar. Nothing, with `why` for the trace, when either is
// missing or does not verify, or the key list's sequence number is below the
// one the context's keyLists remember for its root ("key list: sequence 3
// below 5 already verified") or they cannot be read. A higher sequence is
// remembered; the only line it traces itself is a failure to keep it
// ("Key-list sequence not saved: ...").
std::optional<VerifiedCatalogue> FetchVerifiedCatalogue(const WorkflowContext& context, CUpdateServerClient& client,
                                                        std::string& why);

}  // namespace torvik
