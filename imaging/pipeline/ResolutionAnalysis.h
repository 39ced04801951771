// The algorithm library's resolution calls as the pipeline's steps use them:
//   ReduceMoireProc, DetectResolutionProc   their signatures (destination first)
//   libraryReduceMoire, libraryDetectResolution   the calls a step uses by default
// A step takes the call in its constructor, so that tests can put a recording stand-in
// in its place; the defaults are the library's ReduceMoire and DetectResolution.
#pragma once

#include <cstdint>

#include "VumIp/ImageInfo.h"
#include "VumIp/ResolutionAnalysisInfo.h"

namespace Vum::Rastro {

using ReduceMoireProc = int32_t (*)(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src,
                                    tagREDUCEMOIREFILTERINFO* info);
using DetectResolutionProc = uint32_t (*)(tagVUMIMAGEINFO* img, tagDETECT_RESOLUTION_INFO* info);

ReduceMoireProc libraryReduceMoire();
DetectResolutionProc libraryDetectResolution();

}  // namespace Vum::Rastro
