#pragma once

namespace torvik {

// Registers the dialog's images (icons 128 and 131, bitmap 129). The resources
// live in a static library, so nothing registers them by itself.
void InitAppResources();

}  // namespace torvik
