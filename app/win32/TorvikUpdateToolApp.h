#pragma once
#include "app/win32/TorvikUpdateToolDlg.h"
#include "platform/Clock.h"

namespace torvik {

// The application object: registers the common controls, runs the main
// dialog modally and ends the program when the dialog closes.
class CTorvikUpdateToolApp final {
public:
    // Start-up. Runs the main dialog and returns false once it has closed. If
    // a task still runs then, the process ends here at once with exit status
    // 0: the worker is not waited for, and nothing is torn down under it.
    bool InitInstance(IClock& clock, CTorvikUpdateToolDlg::TaskSetFactory makeTasks);
};

}  // namespace torvik
