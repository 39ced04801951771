// The default resolution calls of the pipeline's steps (see ResolutionAnalysis.h).
#include "pipeline/ResolutionAnalysis.h"

#include "VumIp/DetectResolution.h"
#include "VumIp/ReduceMoire.h"

namespace Vum::Rastro {

ReduceMoireProc libraryReduceMoire() {
    return &::ReduceMoire;
}

DetectResolutionProc libraryDetectResolution() {
    return &::DetectResolution;
}

}  // namespace Vum::Rastro
