// Band logic of CIPController, shared by every instance of the template.
#include "core/IPController.h"

#include "core/ResultCodes.h"
#include "core/VumAssert.h"
#include "core/VumLogger.h"

namespace Vum::Rastro::detail {

namespace {

constexpr int32_t kModeCollect = 4;

bool reportsEmptyLast(int32_t mode) {
    return mode == 2 || mode == 3;
}

// Moves a band into the page being collected. A refused band would be missing from
// the page while the step still reported success, so the refusal is passed on.
int32_t collect(CIPBase* step, CImgList& bands, CImg& img) {
    const int32_t r = bands.pushBand(img);
    if (r != RTN_OK) {
        VumLogger::writeLog("%s band not collected (%s), return %d", step->getName(),
                            r == RTN_RES ? "no memory" : "geometry differs", r);
    }
    return r;
}

}  // namespace

int32_t controllerComplete(CIPBase* step, bool& first, CImgList& bands, CImg& img, void* info) {
    VUM_ASSERT(step != nullptr);
    first = true;
    bands.PopAll();
    return step->IPInterface(img, info);
}

int32_t controllerMiddle(CIPBase* step, int32_t mode, bool& first, CImgList& bands, CImg& img, void* info) {
    VUM_ASSERT(step != nullptr);
    if (first) {
        bands.PopAll();
    }
    if (mode == kModeCollect) {
        first = false;
        return collect(step, bands, img);
    }
    if (img.isNull()) {
        return RTN_OK;  // the next band with pixels still starts the page
    }
    if (first) {
        first = false;
        return step->IPFirstInterface(img, info);
    }
    return step->IPMiddleInterface(img, info);
}

int32_t controllerLast(CIPBase* step, int32_t mode, bool& first, CImgList& bands, CImg& img, void* info) {
    VUM_ASSERT(step != nullptr);
    if (first) {
        bands.PopAll();
    }
    int32_t r = RTN_OK;
    if (mode == kModeCollect) {
        r = collect(step, bands, img);
        if (r == RTN_OK) {
            bands.SpliceAndPopAll(img);
            r = step->IPInterface(img, info);
        }
    } else if (first) {
        r = step->IPInterface(img, info);
    } else if (!img.isNull() || reportsEmptyLast(mode)) {
        r = step->IPLastInterface(img, info);
    }
    bands.PopAll();
    first = true;
    return r;
}

}  // namespace Vum::Rastro::detail
