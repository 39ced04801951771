/*
 * Holds one process-wide pointer, which setCurrent swaps and current reads atomically.
 */
#include "MainWindowServices.h"

#include <atomic>

namespace qmk {

namespace {

std::atomic<MainWindowServices*> gCurrent{nullptr};

}  // namespace

MainWindowServices* MainWindowServices::current() {
    return gCurrent.load();
}

// The replaced object is not deleted; its owner must outlast callers.
void MainWindowServices::setCurrent(MainWindowServices* services) {
    gCurrent.store(services);
}

}  // namespace qmk
