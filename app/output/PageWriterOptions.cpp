/*
 * Turns stored output settings into values the page writers can use: counts pass through one clamp
 * before they divide, and a missing output or other failure leaves as a QmkException.
 */
#include "PageWriterOptions.h"

#include <sys/stat.h>

#include <algorithm>

#include "AppMainCntlr.h"
#include "OutputModel.h"
#include "QmkException.h"

namespace qmk {

int clampPagesPerFile(int stored) {
    return std::clamp(stored, kMinPagesPerFile, kMaxPagesPerFile);
}

int multiPageNum_PDF(const OutputModel& output) {
    return clampPagesPerFile(output.multiPageNum_PDF());
}

int multiPageNum_TIFF(const OutputModel& output) {
    return clampPagesPerFile(output.multiPageNum_TIFF());
}

// With count 3, page 5 gives group 1 and ends it, since 1 * 3 + 2 = 5; page 6 starts group 2. A
// last file with fewer pages gets no endsGroup, so the caller must finish it.
PageSplit pageSplit(bool splitOn, int count, int index) {
    PageSplit split;
    if (!splitOn) {
        split.startsFile = index == 0;
        return split;
    }
    count = clampPagesPerFile(count);
    split.group = index / count;
    split.startsFile = index % count == 0;
    split.endsGroup = index == split.group * count + count - 1;
    return split;
}

std::shared_ptr<OutputModel> writerOutput(const AppMainCntlr& cntlr) {
    std::shared_ptr<OutputModel> output =
        AppMainCntlr::curOutputModelOfJobModel(cntlr.tmpCopyJobModel_Scan().get());
    if (!output)
        raiseWriterError("Err_UnknownError");
    return output;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void raiseWriterError(const char* key) {
    throw QmkException(key);
}

}  // namespace qmk
