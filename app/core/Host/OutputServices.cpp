/*
 * Keeps the process-wide pointer to the installed output side in an atomic, without owning it.
 */
#include "OutputServices.h"

#include <atomic>

namespace qmk {

namespace {

std::atomic<OutputServices*> gCurrent{nullptr};

}  // namespace

OutputServices* OutputServices::current() {
    return gCurrent.load();
}

void OutputServices::setCurrent(OutputServices* services) {
    gCurrent.store(services);
}

}  // namespace qmk
