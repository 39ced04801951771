// The rotation's text-slant measurement (dwFlag bit 0): the page is made gray,
// halved down to the text-slant record's resolution limit, cut out upright by its
// paper edges, and measured; the record's corners are then turned by the text angle.
#include <memory>

#include "VumIp/RotateImage.h"
#include "VumIp/TextSlant.h"

namespace {

using Buffer = std::unique_ptr<uint8_t[]>;

// An 8-bit gray record over a new zero-filled buffer held by owner.
bool makeGray(Buffer& owner, tagVUMIMAGEINFO* img, int32_t width, int32_t height, int32_t xres,
              int32_t yres) {
    *img = Vum::Rastro::detail::makeOwnedImage(owner, width, height, width, 8, xres, yres);
    return img->lpImage != nullptr;
}

// 24-bit pixel order to gray (306, 601, 117) >> 10.
uint32_t ToGrayImage(const tagVUMIMAGEINFO& src, Buffer& owner, tagVUMIMAGEINFO* gray) {
    if (src.lBps != 8 || src.lSpp != 3 || src.dwRGBOrder != Vum::PIXEL_ORDER) {
        return ROTATE_ERR_PARAM;
    }
    if (!makeGray(owner, gray, src.lWidth, src.lHeight, src.lXResolution, src.lYResolution)) {
        return ROTATE_ERR_MEMORY;
    }
    for (int32_t y = 0; y < src.lHeight; ++y) {
        const uint8_t* s = src.lpImage + int64_t{y} * src.lSync;
        uint8_t* d = gray->lpImage + int64_t{y} * gray->lSync;
        for (int32_t x = 0; x < src.lWidth; ++x, s += 3) {
            // The weights add up to 1024, so white (255, 255, 255) gives 255 x 1024 >> 10 = 255
            // and the result fits a byte; (255, 0, 0) gives 78030 >> 10 = 76.
            d[x] = static_cast<uint8_t>((306u * s[0] + 601u * s[1] + 117u * s[2]) >> 10);
        }
    }
    return ROTATE_OK;
}

// An 8-bit image at half size, each pixel the mean of a 2 x 2 block; the record's
// geometry follows.
uint32_t ToHalveImage(const tagVUMIMAGEINFO& src, Buffer& owner, tagVUMIMAGEINFO* half, tagROTATEINFO* work) {
    if (src.lBps != 8 || src.lSpp != 1) {
        return ROTATE_ERR_PARAM;
    }
    // An odd last column or row is dropped: 5 pixels become 2. Rounding up instead would make the
    // 2 x 2 blocks below read past the source.
    const int32_t width = src.lWidth / 2;
    const int32_t height = src.lHeight / 2;
    if (!makeGray(owner, half, width, height, src.lXResolution / 2, src.lYResolution / 2)) {
        return ROTATE_ERR_MEMORY;
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* a = src.lpImage + int64_t{2 * y} * src.lSync;
        const uint8_t* b = a + src.lSync;
        uint8_t* d = half->lpImage + int64_t{y} * half->lSync;
        for (int32_t x = 0; x < width; ++x) {
            d[x] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]) >> 2);
        }
    }
    // The corners and lSrcWidth must shrink with the pixels, since the halved image and work go to
    // the same cut-out afterwards.
    for (Vum::tagPOINT* p :
         {&work->ptLeftTop, &work->ptLeftBottom, &work->ptRightTop, &work->ptRightBottom}) {
        p->x /= 2;
        p->y /= 2;
    }
    work->lSrcWidth /= 2;
    return ROTATE_OK;
}

}  // namespace

uint32_t DetectTextSlant_for_RotateImage(tagVUMIMAGEINFO* src, tagROTATEINFO* info) {
    if (src == nullptr || info == nullptr || info->ulSize != kRotateInfoSize || info->pTextSlant == nullptr ||
        src->lWidth < 1 || src->lHeight < 1 || !WithinMaxResolution(*src) ||
        !Vum::Rastro::detail::imageFits(*src, int64_t{src->lWidth} * src->lSpp, src->lHeight)) {
        return ROTATE_ERR_PARAM;
    }
    tagDETECTTEXTSLANTINFO* slant = info->pTextSlant;
    // The measurement runs on a copy: the page size, the halved corners and the cleared flags stay
    // out of the caller's record. Its corners change at the very end, so a failure on the way
    // leaves them as they were.
    tagROTATEINFO work = *info;
    work.hRotate = nullptr;
    work.dwFlag &= ~(ROTATE_FLAG_DETECT_TEXT_SLANT | ROTATE_FLAG_USE_TEXT_SLANT);
    work.lSrcWidth = src->lWidth;

    Buffer grayOwner;
    tagVUMIMAGEINFO image = *src;
    if (src->lSpp != 1) {
        if (const uint32_t status = ToGrayImage(*src, grayOwner, &image); status != ROTATE_OK) {
            return status;
        }
    }
    Buffer halfOwner;
    // Halving goes on while the result keeps at least the limit: with lResolution 200, 600 dpi
    // becomes 300 and stops there, as 400 > 300. A limit of 0 or less skips the halving.
    while (slant->lResolution > 0 && 2 * int64_t{slant->lResolution} <= image.lXResolution &&
           image.lWidth >= 2 && image.lHeight >= 2) {
        Buffer next;
        tagVUMIMAGEINFO half{};
        if (const uint32_t status = ToHalveImage(image, next, &half, &work); status != ROTATE_OK) {
            return status;
        }
        // image now points into next's buffer, which moves on to halfOwner. That move frees the
        // previous level, whose pixels have been read by then.
        image = half;
        halfOwner = std::move(next);
    }
    work.lBitsPerPixel = 8;

    // The page cut out upright by its paper edges.
    if (const uint32_t status = GetRotateImagePaperSize(&work); status != ROTATE_OK) {
        return status;
    }
    if (work.lDstWidth < 1 || work.lDstHeight < 1) {
        return ROTATE_ERR_PARAM;
    }
    Buffer pageOwner;
    tagVUMIMAGEINFO page{};
    if (!makeGray(pageOwner, &page, work.lDstWidth, work.lDstHeight, image.lXResolution,
                  image.lYResolution)) {
        return ROTATE_ERR_MEMORY;
    }
    work.bLastBand = 1;
    if (const uint32_t status = RotateImagePage(&image, &page, &work); status != ROTATE_OK) {
        return status;
    }
    // The cut-out page has its own buffer, so both earlier images can go before the measurement to
    // lower the peak memory. image must not be read after this.
    grayOwner.reset();
    halfOwner.reset();

    switch (DetectTextSlant(&page, slant)) {
        case 0:
            break;
        case 8:
            return ROTATE_ERR_MEMORY;
        default:
            return ROTATE_ERR_PARAM;
    }
    // An angle does not depend on scale, so the one measured on the reduced page applies to the
    // full-size corners in info.
    ROTATEIMAGE_COMMON_FUNCTION::RotateFourPoint(&info->ptLeftTop, &info->ptLeftBottom, &info->ptRightTop,
                                                 &info->ptRightBottom, slant->dAngle);
    return ROTATE_OK;
}
