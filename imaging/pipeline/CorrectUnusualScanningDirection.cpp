// The scanning-direction correction (see CorrectUnusualScanningDirection.h).
#include "pipeline/CorrectUnusualScanningDirection.h"

#include <algorithm>
#include <utility>

#include "core/ResultCodes.h"
#include "pipeline/Rotate90x.h"

namespace Vum::Rastro::ZTQ417 {

namespace {

Vum::tagIMAGEINFO& headerOf(CImg& img) {
    return *static_cast<Vum::tagIMAGEINFO*>(img);
}

// Each coordinate is measured from the opposite edge, with positions taken as edges from 0 to w
// and 0 to h, not as pixel indices. On a 2480 x 3508 page, (2400, 3400) becomes (80, 108), and (0,
// 0) becomes (2480, 3508).
Vum::tagPOINT turned(const Vum::tagPOINT& p, int32_t w, int32_t h) {
    return {w - p.x, h - p.y};
}

Vum::tagPOINT mirrored(const Vum::tagPOINT& p, int32_t w) {
    return {w - p.x, p.y};
}

}  // namespace

int32_t CCorrectUnusualScanningDirection::setInfo(CImg&, void* info) {
    if (info == nullptr) {
        return RTN_PAR;
    }
    // The two record pointers are copied, not what they point to: a later turn or mirror writes
    // through them, so those records must still exist then.
    m_info = *static_cast<const tagCORRECTUNUSUALSCANNINGDIRECTIONINFO*>(info);
    return RTN_OK;
}

void CCorrectUnusualScanningDirection::limitHeight(CImg& img) const {
    Vum::tagIMAGEINFO& page = headerOf(img);
    // Summed in 64 bits, so three large values cannot wrap. Length 3000 with margins of 50 and 50
    // gives 3100: a page of 3300 lines is cut to 3100, one of 3000 lines is left alone.
    const int64_t length = int64_t{m_info.lLength} + m_info.lTopMargin + m_info.lBottomMargin;
    // A length that is not positive says nothing about the page: it keeps its lines.
    if (img.isNull() || length < 1 || length >= page.lHeight) {
        return;
    }
    // The lines beyond stay in the buffer; the header no longer covers them.
    page.lHeight = static_cast<int32_t>(length);
    // The byte size must follow the new height, or header and size would describe different pages.
    page.tImageSize = CImg::calcSize(page.lSync, page.lHeight, page.lSpp, page.ulRGBOrder);
}

int32_t CCorrectUnusualScanningDirection::CorrectUnusualScanningDirection(CImg& img) {
    switch (m_info.lDirection) {
        case kNone:
        case kNoneToo:
            return RTN_OK;
        case kMirrored:
            return CorrectUnusualScanningMirror(img);
        case kTurned180:
        case kBackTurned180:
            break;
        default:
            // No such direction: nothing is changed.
            return RTN_NOTSUPPORTED;
    }
    // This has to come before the turn: afterwards the surplus lines at the end would be the first
    // lines of the page, and shortening would cut off real content instead.
    limitHeight(img);
    const int32_t status =
        m_info.lDirection == kTurned180 ? CorrectUnusualScanningF180(img) : CorrectUnusualScanningB180(img);
    if (status != RTN_OK) {
        return status;
    }
    // Read after the turn, so h is the shortened height and the points are turned about the page
    // that is really left.
    const Vum::tagIMAGEINFO& page = headerOf(img);
    const int32_t w = page.lWidth;
    const int32_t h = page.lHeight;
    if (tagDETECT4POINTSINFO* c = m_info.pDetect4PointsInfo) {
        // A copy is needed because the corners trade places: LeftTop is overwritten before
        // RightBottom is worked out from its old value.
        const tagDETECT4POINTSINFO old = *c;
        c->LeftTop = turned(old.RightBottom, w, h);
        c->RightTop = turned(old.LeftBottom, w, h);
        c->LeftBottom = turned(old.RightTop, w, h);
        c->RightBottom = turned(old.LeftTop, w, h);
        // Left and right swap roles so that left stays the smaller: 100 to 2300 on a width of 2480
        // becomes 180 to 2380.
        c->rectDoc = {w - old.rectDoc.right, h - old.rectDoc.bottom, w - old.rectDoc.left,
                      h - old.rectDoc.top};
        std::swap(c->lTopMargin, c->lBottomMargin);
        std::swap(c->lLeftMargin, c->lRightMargin);
    }
    if (tagREMOVESHADOWINFO* s = m_info.pRemoveShadowInfo) {
        std::swap(s->lScannerTopMargin, s->lScannerBottomMargin);
    }
    return RTN_OK;
}

int32_t CCorrectUnusualScanningDirection::CorrectUnusualScanningF180(CImg& img) {
    CRotate90x rotate;
    tagROTATE90XINFO half{kRotate90xInfoSize, 180};
    return rotate.IPInterface(img, &half);
}

int32_t CCorrectUnusualScanningDirection::CorrectUnusualScanningB180(CImg&) {
    return RTN_NOTSUPPORTED;
}

int32_t CCorrectUnusualScanningDirection::CorrectUnusualScanningMirror(CImg& img) {
    Vum::tagIMAGEINFO& page = headerOf(img);
    const bool gray = page.lSpp == 1;
    const bool colour = page.lSpp == 3 && page.ulRGBOrder == Vum::PIXEL_ORDER;
    // The swap below moves whole bytes and takes a pixel's samples as neighbours, so other depths
    // and plane-wise colour are refused before anything is touched.
    if (page.lBps != 8 || !(gray || colour)) {
        return RTN_NOTSUPPORTED;
    }
    const int32_t w = page.lWidth;
    const int64_t spp = page.lSpp;
    if (page.lpImage != nullptr) {
        for (int32_t y = 0; y < page.lHeight; ++y) {
            uint8_t* row = page.lpImage + int64_t{y} * page.lSync;
            // Pixels are swapped in pairs from the outside in. With w = 5 the pairs are 0 and 4,
            // then 1 and 3; the middle pixel stays.
            for (int32_t i = 0; i < w / 2; ++i) {
                // All samples of a pixel move together, so their order within the pixel is kept.
                std::swap_ranges(row + i * spp, row + (i + 1) * spp, row + (w - 1 - i) * spp);
            }
        }
    }
    if (tagDETECT4POINTSINFO* c = m_info.pDetect4PointsInfo) {
        const tagDETECT4POINTSINFO old = *c;
        // Left and right corners change names as well as x, so LeftTop is still the left one after
        // the mirroring; y, the top and bottom margins and the shadow record do not change.
        c->LeftTop = mirrored(old.RightTop, w);
        c->RightTop = mirrored(old.LeftTop, w);
        c->LeftBottom = mirrored(old.RightBottom, w);
        c->RightBottom = mirrored(old.LeftBottom, w);
        c->rectDoc.left = w - old.rectDoc.right;
        c->rectDoc.right = w - old.rectDoc.left;
        std::swap(c->lLeftMargin, c->lRightMargin);
    }
    return RTN_OK;
}

}  // namespace Vum::Rastro::ZTQ417
