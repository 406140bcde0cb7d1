#include "app/qt/TorvikUpdateToolApp.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace torvik {

CTorvikUpdateToolApp::CTorvikUpdateToolApp(int& argc, char** argv) : QApplication(argc, argv) {}

bool CTorvikUpdateToolApp::InitInstance(IClock& clock, CTorvikUpdateToolDlg::TaskSetFactory makeTasks) {
    // The settings key carries the wizard's name; nothing is ever stored under it.
    setOrganizationName(QStringLiteral("应用程序向导生成的本地应用程序"));
    setApplicationName(QStringLiteral("TorvikUpdateTool"));

    CTorvikUpdateToolDlg dialog(clock, std::move(makeTasks));
    dialog.exec();
    if (dialog.TaskRunning()) {
        // A worker may be blocked on a control call that the GUI thread will
        // never serve again; end without waiting and without tearing down.
        std::fflush(nullptr);
        std::_Exit(EXIT_SUCCESS);
    }
    return false;
}

}  // namespace torvik
