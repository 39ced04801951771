// The colour-gap correction step (see ColorGapCorrect.h).
#include "pipeline/ColorGapCorrect.h"

#include <cstring>

#include "VumIp/ColorGap.h"
#include "core/ResultCodes.h"
#include "pipeline/StepImage.h"

namespace Vum::Rastro {

namespace {

constexpr tagGAPPARAM kGap150And400 = {kGapParamSize,
                                       {104, 144, 152, 88, 64, 144, 152, 80, 56, 144, 160, 64, 96}};
constexpr tagGAPPARAM kGap200 = {kGapParamSize, {96, 136, 144, 88, 64, 136, 144, 80, 56, 144, 160, 64, 96}};
constexpr tagGAPPARAM kGap300 = {kGapParamSize, {84, 116, 116, 88, 64, 100, 116, 80, 56, 128, 160, 72, 92}};
// Differs from the 300 row only in the seventh value (108 for 116) and the ninth (48 for 56).
constexpr tagGAPPARAM kGap600 = {kGapParamSize, {84, 116, 116, 88, 64, 100, 108, 80, 48, 128, 160, 72, 92}};

bool isPixelOrderColour(const Vum::tagIMAGEINFO& img) {
    return img.lSpp == 3 && img.ulRGBOrder == Vum::PIXEL_ORDER;
}

Vum::tagIMAGEINFO emptyHeld() {
    Vum::tagIMAGEINFO held{};
    held.ulSize = Vum::kImageInfoSize;
    return held;
}

}  // namespace

CColorGapCorrect::CColorGapCorrect()
    : m_ulSize(kInfoSize), m_ulReverse(0), m_hColorGap(nullptr), m_held(emptyHeld()) {}

CColorGapCorrect::~CColorGapCorrect() {
    releaseHandle();
}

const tagGAPPARAM* CColorGapCorrect::gapParameters(int32_t yres) {
    switch (yres) {
        case 150:
        case 400:
            return &kGap150And400;
        case 200:
            return &kGap200;
        case 300:
            return &kGap300;
        case 600:
            return &kGap600;
        // Only exact resolutions match: 240 gets null, not its nearest row.
        default:
            return nullptr;
    }
}

int32_t CColorGapCorrect::setInfo(CImg&, void* info) {
    const auto* settings = static_cast<const tagCOLORGAPSTEPINFO*>(info);
    if (settings == nullptr || settings->ulSize != kInfoSize) {
        return RTN_PAR;
    }
    m_ulSize = settings->ulSize;
    m_ulReverse = settings->ulReverse;
    // Forgets the last page's held lines. The handle stays until IP, IPFirst or the destructor
    // releases it.
    m_held = emptyHeld();
    return RTN_OK;
}

// Describes one library call. dwDelay passes on the count of held lines, which has meaning only
// together with the handle that holds them, so it is 0 without one. pGapParam stays null unless
// the caller fills it in, as IP does.
COLORGAPINFO CColorGapCorrect::makeRecord(bool last) const {
    COLORGAPINFO record{};
    record.dwSize = kColorGapInfoSize;
    record.bLast = last ? 1 : 0;
    record.dwDelay = m_hColorGap != nullptr ? static_cast<uint32_t>(m_held.lHeight) : 0;
    record.hColorGap = m_hColorGap;
    record.dwLightOrder = m_ulReverse;
    return record;
}

void CColorGapCorrect::releaseHandle() {
    if (m_hColorGap != nullptr) {
        COLORGAPINFO record{};
        record.dwSize = kColorGapInfoSize;
        record.hColorGap = m_hColorGap;
        ReleaseColorGapHandle(&record);
        // Clearing the pointer makes a second release do nothing, so IP, IPFirst and the
        // destructor can all call this without checking.
        m_hColorGap = nullptr;
    }
}

int32_t CColorGapCorrect::IP(CImg& img) {
    releaseHandle();
    if (img.isNull()) {
        return RTN_OK;
    }
    Vum::tagIMAGEINFO* page = img;
    if (!isPixelOrderColour(*page)) {
        return RTN_NOTSUPPORTED;
    }
    // Both records describe the page's own pixels, so the correction works in place.
    tagVUMIMAGEINFO src = *page;
    tagVUMIMAGEINFO dst = *page;
    COLORGAPINFO record = makeRecord(true);
    record.pGapParam = gapParameters(page->lYResolution);
    const int32_t rc = ColorGapCorrect(&dst, &src, &record);
    // Kept even when the call failed, so that the next page or the destructor can release it.
    m_hColorGap = record.hColorGap;
    return rc == 0 ? RTN_OK : RTN_PAR;
}

int32_t CColorGapCorrect::IPFirst(CImg& img) {
    // A page that broke off before its last band leaves a handle behind. Releasing it here also
    // makes correctBand count no held lines, whatever m_held still says.
    releaseHandle();
    return correctBand(img, false);
}

int32_t CColorGapCorrect::IPMiddle(CImg& img) {
    return correctBand(img, false);
}

int32_t CColorGapCorrect::IPLast(CImg& img) {
    return correctBand(img, true);
}

// Runs one band through the library and hands on what it releases. The handle and m_held carry the
// state from call to call, so the bands of a page must come in order, starting with IPFirst.
int32_t CColorGapCorrect::correctBand(CImg& img, bool last) {
    const bool empty = img.isNull();
    Vum::tagIMAGEINFO* band = img;
    // An empty band passes only as the last one, where it asks for the held lines; a band with
    // pixels must be colour in pixel order.
    if (empty ? !last : !isPixelOrderColour(*band)) {
        return RTN_NOTSUPPORTED;
    }
    const int32_t held = m_hColorGap != nullptr ? m_held.lHeight : 0;
    if (empty && held == 0) {
        return RTN_OK;  // nothing came in and nothing is held
    }
    tagVUMIMAGEINFO src = *band;
    tagVUMIMAGEINFO dst = *band;
    CImg out;
    if (last) {
        // The last call writes the band's lines and the held ones: a new image with
        // room for both.
        const Vum::tagIMAGEINFO& like = empty ? m_held : *band;
        // With 4 lines held and a last band of 100, the image gets 104 lines. The sum is made in
        // 64 bits so that it cannot overflow before makeStepImage sees it.
        const int32_t made = makeStepImage(out, like, like.lWidth, int64_t{held} + band->lHeight,
                                           like.lXResolution, like.lYResolution);
        if (made != RTN_OK) {
            return made;
        }
        dst = *static_cast<Vum::tagIMAGEINFO*>(out);
        if (empty) {
            // A band of no lines, of the page's width.
            src = dst;
            src.lHeight = 0;
            src.tImageSize = 0;
        }
    }
    COLORGAPINFO record = makeRecord(last);
    const int32_t rc = ColorGapCorrect(&dst, &src, &record);
    // Handle and geometry are stored before rc is looked at, so a failed call does not lose the
    // handle. m_held takes no pixels: it supplies the line count for the next call and the format
    // of the output image when the last band is empty.
    m_hColorGap = record.hColorGap;
    m_held.lWidth = dst.lWidth;
    m_held.lHeight = static_cast<int32_t>(record.dwDelay);
    m_held.lBps = dst.lBps;
    m_held.lSpp = dst.lSpp;
    m_held.ulRGBOrder = dst.ulRGBOrder;
    m_held.lXResolution = dst.lXResolution;
    m_held.lYResolution = dst.lYResolution;
    if (rc != 0) {
        return RTN_PAR;
    }
    const int32_t lines = dst.lHeight;
    if (lines < 1) {
        // Every line of the band is held: passing its pixels on as well would
        // deliver them twice.
        img.deleteImg();
        return RTN_OK;
    }
    // The last call is excluded because its lines are in out, not in the band.
    if (!last && lines == band->lHeight) {
        return RTN_OK;  // corrected in place, line for line
    }
    if (last && lines == static_cast<Vum::tagIMAGEINFO*>(out)->lHeight) {
        img.attachImg(out);
        return RTN_OK;
    }
    CImg result;
    // The line count fits neither the band nor out, for example 96 lines released from a first
    // band of 100. The new image is made with dst's lSync, so one memcpy can move all rows.
    const int32_t made =
        makeStepImage(result, dst, dst.lWidth, lines, dst.lSync, dst.lXResolution, dst.lYResolution);
    if (made != RTN_OK) {
        return made;
    }
    // dst.lpImage may point into the band's own pixels, so the copy must come before attachImg
    // replaces the image.
    std::memcpy(static_cast<Vum::tagIMAGEINFO*>(result)->lpImage, dst.lpImage,
                size_t(lines) * size_t(dst.lSync));
    img.attachImg(result);
    return RTN_OK;
}

}  // namespace Vum::Rastro
