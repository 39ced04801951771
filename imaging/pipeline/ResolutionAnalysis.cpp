// The default resolution calls of the pipeline's steps (see ResolutionAnalysis.h).
#include "pipeline/ResolutionAnalysis.h"

#include "core/StatusCodes.h"

namespace Vum::Rastro {

namespace {

constexpr int32_t kNoWorkObject = -4;

int32_t reduceMoireUnavailable(tagVUMIMAGEINFO*, tagVUMIMAGEINFO*, tagREDUCEMOIREFILTERINFO* info) {
    if (info == nullptr) {
        return -1;
    }
    if (info->lPhase == kReduceMoireRelease) {
        info->hReduceMoire = nullptr;
        return 0;
    }
    return kNoWorkObject;
}

uint32_t detectResolutionUnavailable(tagVUMIMAGEINFO*, tagDETECT_RESOLUTION_INFO*) {
    return static_cast<uint32_t>(kErrNotSupported);
}

}  // namespace

ReduceMoireProc libraryReduceMoire() {
    return &reduceMoireUnavailable;
}

DetectResolutionProc libraryDetectResolution() {
    return &detectResolutionUnavailable;
}

}  // namespace Vum::Rastro
