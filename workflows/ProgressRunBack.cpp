#include "workflows/ProgressRunBack.h"

namespace torvik {

// Animates the bar back to zero, sleeping before each step: from 40 it sets 41 positions over
// about 205 ms, re-showing the text each time.
void RunProgressBack(IDialogControls& controls, IClock& clock, const std::u16string& text) {
    for (int position = controls.Progress(); position >= 0; --position) {
        clock.Sleep(5);
        controls.SetProgress(position);
        controls.ShowStatus(text);
    }
}

}  // namespace torvik
