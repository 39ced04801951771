// The scan road's actions: starting a job, finishing and cancelling a scan, the output
// stage and the return to the start screen.
#include "AppMainCntlr.h"

namespace qmk {

void AppMainCntlr::finishScan(QObject* /*sender*/) {
    // Starts the output once the transfer and the page writers are done (the scan road).
}

void AppMainCntlr::cancelToMain(QObject* /*sender*/) {
    // Clears the finished scan and returns to the start screen (the scan road).
}

void AppMainCntlr::scanCancelOnMain() {
    mIsWriteFileCancel.store(true);
    ztq::MainThread::perform([this] { cancelDriver(true); }, true, ztq::kDefaultRunMode);
}

}  // namespace qmk
