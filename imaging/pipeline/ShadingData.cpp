// The calibration's shading build of one side (see ShadingData.h).
#include "pipeline/ShadingData.h"

#include <exception>
#include <new>

#include "core/Alloc.h"
#include "core/ResultCodes.h"
#include "core/VumLogger.h"

namespace Vum::Rastro::ZTQ417 {

namespace {

bool hasBuffer(const CImg& img) {
    return static_cast<const Vum::tagIMAGEINFO*>(img)->lpImage != nullptr;
}

int32_t build(CAdjustLight& adjust, CIPController<CShading>& shading, CImg& white, CImg& black,
              const tagADJUSTINFO* info, tagSIDE side, const void* block, uint32_t size) {
    // AdjustLightCurve works on white itself, so the copies must come first: makeShadingData takes
    // the platen colour from the uncorrected white.
    CImg whiteOrg(white);
    CImg blackOrg(black);
    // A copy without a buffer counts as out of memory only if its source had one; an empty
    // reference passes on to the later steps.
    if ((hasBuffer(white) && !hasBuffer(whiteOrg)) || (hasBuffer(black) && !hasBuffer(blackOrg))) {
        return RTN_RES;
    }
    if (size != 0 && adjust.AdjustLightCurve(white, black, info, side, block, size) != RTN_OK) {
        Vum::VumLogger::writeLog("%s", kLightCurveNotLoaded);
    }
    if (shading.m_pIP == nullptr) {
        // The new step stays in the controller, so the platen colour it works out here outlives
        // this call.
        shading.m_pIP = detail::newNothrow<CShading>();
        if (shading.m_pIP == nullptr) {
            return RTN_RES;
        }
        shading.m_lMode = 0;
    }
    CShading& step = *shading.m_pIP;
    if (static_cast<const Vum::tagIMAGEINFO*>(white)->lBps == 8) {
        return step.makeShadingData(white);
    }
    int32_t r = step.makeShadingData(white, black, whiteOrg, blackOrg);
    if (r == RTN_OK) {
        // Formatting rewrites the finished tables in place, so it has to follow a successful build
        // and run once per build.
        r = step.formatShadingData9(white, black, whiteOrg);
    }
    return r;
}

}  // namespace

int32_t BuildShadingData(CAdjustLight& adjust, CIPController<CShading>& shading, CImg& white, CImg& black,
                         const tagADJUSTINFO* info, tagSIDE side, const void* block, uint32_t size) noexcept {
    try {
        // The function is noexcept, so an exception that got past these handlers would end the
        // process.
        return build(adjust, shading, white, black, info, side, block, size);
    } catch (const std::bad_alloc&) {
        return RTN_RES;
    } catch (...) {
        return RTN_PAR;
    }
}

}  // namespace Vum::Rastro::ZTQ417
