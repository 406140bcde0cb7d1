#pragma once
#include <string>

#include "platform/Clock.h"
#include "workflows/DialogControls.h"

namespace torvik {

// Runs the progress bar back from where it stands to 0, 5 ms a step, showing
// `text` again at every step (one pass when the bar stands at 0).
void RunProgressBack(IDialogControls& controls, IClock& clock, const std::u16string& text);

}  // namespace torvik
