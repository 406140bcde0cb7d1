#pragma once
#include <QApplication>

#include "app/qt/TorvikUpdateToolDlg.h"
#include "platform/Clock.h"

namespace torvik {

// The application object: starts Qt, runs the main dialog modally and ends the
// program when the dialog closes.
class CTorvikUpdateToolApp final : public QApplication {
    Q_OBJECT

public:
    CTorvikUpdateToolApp(int& argc, char** argv);

    // Start-up. Runs the main dialog modally and returns false once it has
    // closed. If a task still runs then, the process ends here at once with
    // exit status 0: the worker is not waited for, and nothing is torn down
    // under it.
    bool InitInstance(IClock& clock, CTorvikUpdateToolDlg::TaskSetFactory makeTasks);
};

}  // namespace torvik
