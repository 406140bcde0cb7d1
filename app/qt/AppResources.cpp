#include "app/qt/AppResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitTorvikAppResources() { Q_INIT_RESOURCE(app); }

namespace torvik {

void InitAppResources() {
    static const bool done = [] {
        InitTorvikAppResources();
        return true;
    }();
    (void)done;
}

}  // namespace torvik
