// New result images of the filter steps (see StepImage.h).
#include "pipeline/StepImage.h"

#include "core/ResultCodes.h"

namespace Vum::Rastro {

// Makes the header for a filter step's result from a model image, then has the target image
// allocate it. The overload without a line length works out the shortest line and passes it on to
// the other, which does all the checking and the allocation.
Vum::tagIMAGEINFO stepImageHeader(const Vum::tagIMAGEINFO& like, int32_t width, int32_t height, int32_t xres,
                                  int32_t yres) {
    Vum::tagIMAGEINFO header = like;
    header.ulSize = Vum::kImageInfoSize;
    header.lpImage = nullptr;
    header.lWidth = width;
    header.lHeight = height;
    header.lSync = CImg::calcMinSync(width, like.lBps, like.lSpp, like.ulRGBOrder);
    header.tImageSize = CImg::calcSize(header.lSync, height, like.lSpp, like.ulRGBOrder);
    header.lXResolution = xres;
    header.lYResolution = yres;
    return header;
}

int32_t makeStepImage(CImg& dst, const Vum::tagIMAGEINFO& like, int32_t width, int64_t height, int32_t xres,
                      int32_t yres) {
    return makeStepImage(dst, like, width, height,
                         CImg::calcMinSync(width, like.lBps, like.lSpp, like.ulRGBOrder), xres, yres);
}

int32_t makeStepImage(CImg& dst, const Vum::tagIMAGEINFO& like, int32_t width, int64_t height, int64_t sync,
                      int32_t xres, int32_t yres) {
    // Tested as 64-bit values, before the casts below: a height of 2147483648 is refused here
    // instead of turning negative.
    if (height < 1 || height > INT32_MAX || sync < 1 || sync > INT32_MAX) {
        return RTN_PAR;
    }
    Vum::tagIMAGEINFO header = stepImageHeader(like, width, static_cast<int32_t>(height), xres, yres);
    header.lSync = static_cast<int32_t>(sync);
    // The size from stepImageHeader belongs to the shortest line, so it is worked out again for
    // the given one.
    header.tImageSize = CImg::calcSize(header.lSync, header.lHeight, like.lSpp, like.ulRGBOrder);
    if (!CImg::checkInfo(header)) {
        return RTN_PAR;
    }
    return dst.createImg(header) && !dst.isNull() ? RTN_OK : RTN_RES;
}

}  // namespace Vum::Rastro
