// The page list, its counters and the job copies of a scan run.
#include "AppMainCntlr.h"

namespace qmk {

int AppMainCntlr::countOfImgInfoDict() const {
    std::lock_guard lock(mImageInfoLock);
    return mImageInfoModel_List ? static_cast<int>(mImageInfoModel_List->size()) : 0;
}

void AppMainCntlr::clearIsFinScanAndWritedFile() {
    std::lock_guard lock(mFinScanAndWritedFileLock);
    mIsFinScanLastIndex = false;
    mCountWritedFile = 0;
}

void AppMainCntlr::removeDisusedTmpFile() {
    // The raw page folder's clean-up comes with the page list's operations.
}

void AppMainCntlr::setTmpCopyJobModel_Scan(std::shared_ptr<JobModel> job) {
    mTmpCopyJobModel_Scan = std::move(job);
}

void AppMainCntlr::setTmpJobModel_Complete(std::shared_ptr<JobModel> job) {
    mTmpJobModel_Complete = std::move(job);
}

}  // namespace qmk
