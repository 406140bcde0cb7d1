/*
 * Fetches the server's version information and version list, converts their eight-bit text, and
 * fills the dialog's information box, its version list and the caller's outcome. The unsigned
 * fetches show each reply as soon as it arrives. The signed fetch keeps both replies as raw bytes
 * and checks them against a verified snapshot fetched on a third connection. It shows nothing
 * unless they agree.
 */
#include "workflows/VersionCatalogue.h"

#include <memory>

#include "trace/Trace.h"
#include "trust/SignedCatalogue.h"
#include "update_client/UpdateServerClient.h"
#include "workflows/ReplyText.h"
#include "workflows/SignedCatalogueFetch.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {

bool CVersionCatalogue::FetchVersionInfo(CatalogueOutcome& outcome) {
    auto client = std::make_unique<CUpdateServerClient>(context_.settings);
    VersionInfoReply reply;
    // On a failed exchange, the box and the outcome keep their earlier text.
    if (client->Fetch(VersionInfoRequest{}, reply) != ServerOk) return false;
    std::u16string text;
    for (const auto piece : reply.pieces) text += EightBitText(piece);
    context_.controls.SetVersionInfoText(text);
    outcome.versionInfo = std::move(text);
    return true;
}

bool CVersionCatalogue::FetchVersionList(CatalogueOutcome& outcome) {
    IDialogControls& controls = context_.controls;
    // Emptied before asking, so a failed fetch leaves no stale versions to pick.
    controls.ClearVersions();
    auto client = std::make_unique<CUpdateServerClient>(context_.settings);
    VersionListReply reply;
    // The box is read before the exchange, so the outcome names the list that was asked for even
    // when the fetch fails.
    outcome.internal = controls.InternalTestChecked();
    if (client->Fetch(VersionListRequest{outcome.internal}, reply) != ServerOk) return false;
    std::vector<std::u16string> versions;
    for (const auto version : reply.versions) {
        versions.push_back(EightBitText(version));
        controls.AppendVersion(versions.back());
    }
    controls.SelectVersion(0);
    outcome.versions = std::move(versions);
    return true;
}

bool CVersionCatalogue::FetchSignedCatalogue(CatalogueOutcome& outcome) {
    IDialogControls& controls = context_.controls;
    controls.ClearVersions();
    outcome.internal = controls.InternalTestChecked();
    // Each exchange on a connection of its own; nothing is shown before the
    // snapshot has vouched for it.
    std::vector<std::string> pieces;
    {
        // Each client is scoped, so its connection is released before the next exchange opens.
        CUpdateServerClient client(context_.settings);
        VersionInfoReply reply;
        if (client.Fetch(VersionInfoRequest{}, reply) != ServerOk) return false;
        // The pieces are copied into owned strings because the reply, and anything it points into,
        // ends with this scope.
        for (const auto piece : reply.pieces) pieces.emplace_back(piece.begin(), piece.end());
    }
    std::vector<std::string> versions;
    {
        CUpdateServerClient client(context_.settings);
        VersionListReply reply;
        if (client.Fetch(VersionListRequest{outcome.internal}, reply) != ServerOk) return false;
        for (const auto version : reply.versions) versions.emplace_back(version.begin(), version.end());
    }
    std::string why;
    std::optional<VerifiedCatalogue> verified;
    {
        CUpdateServerClient client(context_.settings);
        verified = FetchVerifiedCatalogue(context_, client, why);
    }
    // A missing snapshot and a disagreement lead to the same refusal. `why` carries the reason
    // from whichever step failed into the single trace line.
    if (!verified || !CatalogueAgrees(verified->snapshot, pieces, versions, outcome.internal, why)) {
        WriteTrace("Catalogue refused: " + why);
        controls.SetVersionInfoText(std::u16string(texts::kCatalogueRefused));
        outcome.refused = true;
        return false;
    }

    std::u16string text;
    // Conversion happens only now, so the text shown is built from the same bytes the snapshot
    // vouched for.
    for (const std::string& piece : pieces) text += EightBitText(std::span<const char>(piece));
    controls.SetVersionInfoText(text);
    outcome.versionInfo = std::move(text);
    std::vector<std::u16string> offered;
    for (const std::string& version : versions) {
        offered.push_back(EightBitText(std::span<const char>(version)));
        controls.AppendVersion(offered.back());
    }
    controls.SelectVersion(0);
    outcome.versions = std::move(offered);
    return true;
}

}  // namespace torvik
