#pragma once
#include <cstdint>
#include <vector>

namespace torvik {

// The main dialog's template, built from the control table as an extended
// in-memory dialog template for DialogBoxIndirectParamW: window styles, the
// dialog font, and every control in template order with its class, styles,
// place in dialog units and template text.
std::vector<std::uint8_t> BuildDialogTemplate();

}  // namespace torvik
