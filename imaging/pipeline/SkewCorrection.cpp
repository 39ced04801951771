// The deskew step (see SkewCorrection.h).
#include "pipeline/SkewCorrection.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "VumIp/Binalize.h"
#include "VumIp/DetectTextSlantInfo.h"
#include "VumIp/RotateImage.h"
#include "core/ResultCodes.h"
#include "pipeline/MakePage.h"

namespace Vum::Rastro {

namespace {

constexpr int32_t kTextSlantResolution = 150;

}  // namespace

CSkewCorrection::CSkewCorrection() : m_info{} {}

int32_t CSkewCorrection::IP(CImg& img) {
    return SkewCorrection(img);
}

int32_t CSkewCorrection::setInfo(CImg& img, void* info) {
    if (info == nullptr) {
        return RTN_PAR;
    }
    // A refused image leaves the settings of the previous call in m_info.
    if (static_cast<Vum::tagIMAGEINFO*>(img)->lBps == 1) {
        return RTN_NOTSUPPORTED;
    }
    // The painter is kept as a bare pointer, so the object behind pShading must stay alive until
    // SkewCorrection has run.
    m_info = *static_cast<const tagSKEWCORRECTIONINFO*>(info);
    return RTN_OK;
}

int32_t CSkewCorrection::setInfoFirst(CImg& img, void* info) {
    return setInfo(img, info);
}

int32_t CSkewCorrection::setInfoMiddle(CImg&, void*) {
    return RTN_OK;
}

int32_t CSkewCorrection::setInfoLast(CImg&, void*) {
    return RTN_OK;
}

void CSkewCorrection::SetRectAndSlant(tagROTATEINFO* rotate) const {
    // These five members are also where SkewCorrection stores its results. A second run without a
    // new setInfo therefore starts from the corners of the straightened page.
    rotate->ptLeftTop = m_info.ptLeftTop;
    rotate->ptRightTop = m_info.ptRightTop;
    rotate->ptLeftBottom = m_info.ptLeftBottom;
    rotate->ptRightBottom = m_info.ptRightBottom;
    rotate->ptSlant = m_info.ptSlant;
}

void CSkewCorrection::SetSkewCorrectionByContentsInfo(tagBINFUNCINFO* bin) const {
    bin->lMode = 0;
    // A ucSlice of 0 becomes 1 and 255 becomes 254; values between pass unchanged.
    bin->lSlice1 = std::clamp<int32_t>(m_info.ucSlice, 1, 254);
}

bool CSkewCorrection::GetPaperSize(tagROTATEINFO* rotate, Vum::tagSIZE* size) {
    // The size comes back in the record's lDstWidth and lDstHeight. RotateMain later overwrites
    // both with the real output size, so the caller has to keep the copy made here.
    if (GetRotateImagePaperSize(rotate) != ROTATE_OK) {
        return false;
    }
    *size = {rotate->lDstWidth, rotate->lDstHeight};
    return true;
}

void CSkewCorrection::SetBackgroundColor(const tagROTATEINFO& rotate, CImg& img, Vum::tagSIZE size) const {
    if (m_info.pShading == nullptr) {
        return;
    }
    Vum::tagRECT rect{0, 0, size.cx, size.cy};
    // The rectangle keeps its width and moves to the right edge: a page 2400 wide in an image 2480
    // wide gives left 80 and right 2480. With size (0, 0) it stays empty on either side, so
    // nothing is spared from painting.
    if (rotate.bAlignRight != 0) {
        rect.right = static_cast<Vum::tagIMAGEINFO*>(img)->lWidth;
        rect.left = rect.right - size.cx;
    }
    // The painting is cosmetic: its status does not fail the step.
    m_info.pShading->fixPlatenImage(img, rect);
}

uint32_t CSkewCorrection::RotateMain(CImg& src, CImg& dst, tagROTATEINFO* rotate) {
    // RotateImage gets copies of both headers, so changes it makes to a header do not reach the
    // CImg objects; the pixels are still shared through lpImage.
    Vum::tagIMAGEINFO s = *static_cast<Vum::tagIMAGEINFO*>(src);
    Vum::tagIMAGEINFO d = *static_cast<Vum::tagIMAGEINFO*>(dst);
    // Bits of a whole pixel: 8 bits with 3 samples give 24.
    rotate->lBitsPerPixel = s.lBps * s.lSpp;
    rotate->lSrcWidth = s.lWidth;
    rotate->lDstWidth = d.lWidth;
    rotate->lDstHeight = d.lHeight;
    return RotateImage(&s, &d, rotate);
}

int32_t CSkewCorrection::SkewCorrection(CImg& img) {
    try {
        tagROTATEINFO rotate{};
        rotate.ulSize = kRotateInfoSize;
        rotate.dwBackMode = ROTATE_BACK_NONE;
        rotate.bAlignRight = m_info.lAlign == 1 ? 1 : 0;
        rotate.bLastBand = 1;
        rotate.bInterpolate = 1;
        SetRectAndSlant(&rotate);

        // bin and textSlant are declared outside the if because rotate keeps pointers to them,
        // which must hold until RotateMain returns.
        tagBINFUNCINFO bin{};
        bin.ulSize = kBinFuncInfoSize;
        tagDETECTTEXTSLANTINFO textSlant{};
        textSlant.ulSize = kDetectTextSlantInfoMinSize;
        if (m_info.bByContents != 0) {
            SetSkewCorrectionByContentsInfo(&bin);
            textSlant.pBinFuncInfo = &bin;
            textSlant.lResolution = kTextSlantResolution;
            textSlant.lReserved = 0;
            rotate.dwFlag |= ROTATE_FLAG_DETECT_TEXT_SLANT;
            rotate.pTextSlant = &textSlant;
        }

        Vum::tagSIZE page{};
        // Needs the corners and flags set above, and runs before any image is allocated, so bad
        // corners are refused early.
        if (!GetPaperSize(&rotate, &page)) {
            return RTN_PAR;
        }

        CImg pixelOrder;
        CImg* source = &img;
        const Vum::tagIMAGEINFO& info = *static_cast<Vum::tagIMAGEINFO*>(img);
        if (info.lSpp == 3 && info.ulRGBOrder == LINE_ORDER && info.lBps == 8 && info.lpImage != nullptr) {
            // The rotation walks interleaved pixels; the caller's page stays as it was.
            pixelOrder = img;
            // The source has a buffer, as tested above, so a null copy means that memory ran out.
            if (pixelOrder.isNull()) {
                return RTN_RES;
            }
            if (const int32_t status = CMakePage::toPixelOrder(pixelOrder); status != RTN_OK) {
                return status;
            }
            source = &pixelOrder;
        }

        const Vum::tagIMAGEINFO& src = *static_cast<Vum::tagIMAGEINFO*>(*source);
        // page is still needed when szOutput wins, since the last painting uses the measured size.
        const Vum::tagSIZE out = m_info.bAutoSize != 0 ? page : m_info.szOutput;
        Vum::tagIMAGEINFO header{};
        header.ulSize = kImageInfoSize;
        header.lWidth = out.cx;
        header.lHeight = out.cy;
        // Line length and size follow the source's sample order, which is pixel order if the page
        // was converted above.
        header.lSync = CImg::calcMinSync(out.cx, src.lBps, src.lSpp, src.ulRGBOrder);
        header.tImageSize = CImg::calcSize(header.lSync, out.cy, src.lSpp, src.ulRGBOrder);
        header.lBps = src.lBps;
        header.lSpp = src.lSpp;
        header.ulRGBOrder = src.ulRGBOrder;
        header.lXResolution = src.lXResolution;
        header.lYResolution = src.lYResolution;
        if (!CImg::checkInfo(header)) {
            return RTN_PAR;
        }
        CImg straight;
        if (!straight.createImg(header) || straight.isNull()) {
            return RTN_RES;
        }

        // The empty size paints the whole output before the rotation lays the page over it. The
        // order matters: painting everything afterwards would wipe out the page.
        SetBackgroundColor(rotate, straight, Vum::tagSIZE{0, 0});
        if (const uint32_t status = RotateMain(*source, straight, &rotate); status != ROTATE_OK) {
            return status == ROTATE_ERR_MEMORY ? RTN_RES : RTN_PAR;
        }
        // The first change to the caller's image. The failure returns all come earlier, which is
        // what keeps img intact on error.
        img.attachImg(straight);
        m_info.ptLeftTop = rotate.ptNewLeftTop;
        m_info.ptRightTop = rotate.ptNewRightTop;
        m_info.ptLeftBottom = rotate.ptNewLeftBottom;
        m_info.ptRightBottom = rotate.ptNewRightBottom;
        // A direction along the new top edge, (1024, 0) for a straight page.
        m_info.ptSlant = {rotate.lNewCos, rotate.lNewSin};

        // Second painting, now around the page of the measured size, so what the rotation left
        // outside that rectangle is covered too. With bAutoSize the rectangle is the whole image.
        SetBackgroundColor(rotate, img, page);
        return RTN_OK;
    } catch (const std::bad_alloc&) {
        return RTN_RES;
    }
}

}  // namespace Vum::Rastro
