/*
 * Provides one shared observer that ignores events, a function-local static built on first use and
 * kept for the program's life.
 */
#include "workflows/TaskProgress.h"

namespace torvik {
namespace {

class CNoProgressObserver final : public IProgressObserver {
public:
    void Progress(const ProgressEvent&) override {}
};

}  // namespace

IProgressObserver& NoProgressObserver() {
    static CNoProgressObserver none;
    return none;
}

}  // namespace torvik
