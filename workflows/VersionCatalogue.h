#pragma once

#include "workflows/TaskOutcomes.h"
#include "workflows/WorkflowContext.h"

namespace torvik {

// The server's version information and the list of versions to choose from.
// Each fetch is one exchange of its own request (up to 30 connections, each
// within the settings' limits); neither traces anything of its own.
class CVersionCatalogue {
public:
    explicit CVersionCatalogue(const WorkflowContext& context) : context_(context) {}

    // Kind 04. True with two or more records, whose records 1.. then fill the
    // information box and `outcome`'s text; otherwise the box keeps its text.
    bool FetchVersionInfo(CatalogueOutcome& outcome);
    // Empties the list, then kind 05 (06 when the internal-test box is
    // ticked, as `outcome` then says). True with two or more records, whose
    // records 1.. then fill the list, the first selected, and `outcome`'s
    // versions; otherwise the list stays empty.
    bool FetchVersionList(CatalogueOutcome& outcome);
    // A build with firmware keys: empties the list, then kinds 04 and 05
    // (06), the release-key list and the snapshot (FetchVerifiedCatalogue),
    // and shows the information and the versions only when the replies are
    // what the snapshot holds (CatalogueAgrees). Otherwise `outcome` says
    // refused, the information box shows "版本信息校验失败.", the list stays
    // empty and one trace line "Catalogue refused: " says why. False when a
    // fetch failed or it was refused.
    bool FetchSignedCatalogue(CatalogueOutcome& outcome);

private:
    const WorkflowContext& context_;
};

}  // namespace torvik
