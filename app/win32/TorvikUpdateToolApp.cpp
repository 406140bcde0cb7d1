#include "app/win32/TorvikUpdateToolApp.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace torvik {

bool CTorvikUpdateToolApp::InitInstance(IClock& clock, CTorvikUpdateToolDlg::TaskSetFactory makeTasks) {
    // The whole basic set of common controls, the progress bar among them.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), 0xFF};
    ::InitCommonControlsEx(&controls);
    // The program keeps no settings, so it names no registry key for them.

    CTorvikUpdateToolDlg dialog(::GetModuleHandleW(nullptr), clock, std::move(makeTasks));
    dialog.DoModal();
    if (dialog.TaskRunning()) {
        // The worker may still use the dialog object; end without waiting and
        // without tearing anything down under it.
        std::fflush(nullptr);
        std::_Exit(EXIT_SUCCESS);
    }
    return false;
}

}  // namespace torvik
