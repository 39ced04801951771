// The model filter's step drivers: when each step works on a side, the controller
// and mode it runs in, and the record it gets, built from the caller's records.
// Switches marked "base copy" are read from the generic chain's copy (each normal
// record by its form), the rest from the model copy (the slots whole).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/ResultCodes.h"
#include "core/VumLogger.h"
#include "pipeline/BinarizeTableBuilder.h"
#include "pipeline/ChainSteps.h"
#include "pipeline/ColorOrGrayThresholdBuilder.h"
#include "pipeline/GammaBuilderImp.h"
#include "pipeline/SpecialFilter.h"

namespace Vum::Rastro::ZTQ417 {

namespace {

using detail::guarded;
using detail::kModeCollect;
using detail::kModeStream;
using detail::kModeStreamWithEmptyLast;
using detail::stepOf;

// The one ulDirection value that fedTurned accepts as a turned feed; any other value counts as a
// normal feed.
constexpr uint32_t kFedTurned = 180;
constexpr int32_t kTurned180 = CCorrectUnusualScanningDirection::kTurned180;

// Gives a view of the header the image holds, not a copy. A value that must outlive a change of
// the image has to be copied out first, as execDetectResolution does with the resolutions.
const Vum::tagIMAGEINFO& infoOf(CImg& img) {
    return *static_cast<Vum::tagIMAGEINFO*>(img);
}

// value x to / from, the product first, truncated toward zero.
int32_t scaled(int32_t value, int32_t to, int32_t from) {
    // The product is formed in 64 bits, so a large size times a resolution cannot overflow before
    // the division. For example 2551 * 200 / 300 is 510200 / 300 and gives 1700. A divisor of 0 is
    // not handled here: each caller tests its resolution first.
    return static_cast<int32_t>(int64_t{value} * to / from);
}

// True at the call where a collecting step has the complete page: a page that came in one piece,
// or the last band. Work that may happen once per page, such as rescaling the corners, hangs on
// this test.
bool isWhole(int32_t state) {
    return state == IMAGESTATE_COMPLETE || state == IMAGESTATE_LAST;
}

// A side without a feeding record counts as fed the normal way, so callers can pass the pointer
// without a test.
bool fedTurned(const tagFEEDINGDIRECTIONINFO* feed) {
    return feed != nullptr && feed->ulDirection == kFedTurned;
}

// The collection takes 8- or 12-bit data of one or three samples.
bool collectable(CImg& img) {
    // A null image has no format to judge, so it passes here and its treatment is left to the
    // collection step.
    if (img.isNull()) {
        return true;
    }
    const Vum::tagIMAGEINFO& i = infoOf(img);
    return (i.lBps == 8 || i.lBps == 12) && (i.lSpp == 1 || i.lSpp == 3);
}

// The sides the two-sided collection cuts out of a spliced page of 8-bit raw rows whose
// halves fill the side lines exactly (its in-place split), made straight from the held
// bands: the page itself is never made, which halves the copying of a page fed in
// bands. `side` is null when the bands are of any other form; they are then spliced
// and collected as usual, refusals included.
struct BandSplit {
    Vum::tagIMAGEINFO side{};  // both sides' header, without pixels
    int64_t split = 0;         // where a row's back half begins
};

// Decides from the headers alone whether the held bands can be split directly, and touches no
// pixel. The caller recognises a refusal by a side width of 0, which is what the empty result
// carries.
BandSplit splitOfBands(const CImgList& list, const tagCOLLECTARRAYINFO& info) {
    BandSplit none;
    Vum::tagIMAGEINFO page = list.info();
    if (list.bands().size() < 2 || page.lBps != 8 ||
        (page.ulRGBOrder != Vum::PIXEL_ORDER && page.ulRGBOrder != Vum::LINE_ORDER) || info.lWidth < 1 ||
        page.lSync % 2 != 0) {
        return none;
    }
    // The size is computed for a page that is never allocated, so that checkInfo can judge the
    // header as if the page existed. A size of 0 counts as a refusal.
    page.tImageSize = CImg::calcSize(page.lSync, page.lHeight, page.lSpp, page.ulRGBOrder);
    // Halves must fill their lines without padding. In pixel order, 5184 pixels of 3 samples in
    // 15552-byte rows give a half of 2592 pixels, and 2592 * 3 equals the half line of 7776 bytes.
    // With padded rows the two differ and the page goes the spliced way. In line order a row holds
    // one sample per pixel, so the half width itself is compared.
    const int32_t half = page.lWidth / 2;
    const int32_t sync = page.lSync / 2;
    const bool lines = page.ulRGBOrder == Vum::LINE_ORDER;
    if (!CImg::checkInfo(page) || page.tImageSize == 0 ||
        (lines ? half : int64_t{half} * page.lSpp) != sync) {
        return none;
    }
    BandSplit split;
    split.side = page;
    split.side.ulSize = Vum::kImageInfoSize;
    split.side.lpImage = nullptr;
    split.side.lWidth = half;
    split.side.lSync = sync;
    split.side.tImageSize = CImg::calcSize(sync, page.lHeight, page.lSpp, page.ulRGBOrder);
    // Byte position of the back half within a row, which works because samples are 8 bits wide.
    // The 5184-pixel page of 3 samples gives 7776 in pixel order and 2592 in line order.
    split.split = (lines ? int64_t{page.lWidth} : int64_t{page.lWidth} * page.lSpp) / 2;
    return CImg::checkInfo(split.side) ? split : none;
}

// Copies every held row's halves into front and rear and frees each band once copied.
void splitBands(const CImgList& list, const BandSplit& split, CImg& front, CImg& rear) {
    // Both outputs must have been created from split.side: the write pointers advance by the
    // front's lSync for both sides, and nothing here checks the row total against the outputs'
    // height.
    const Vum::tagIMAGEINFO& f = infoOf(front);
    const auto sync = static_cast<size_t>(f.lSync);
    uint8_t* toFront = f.lpImage;
    uint8_t* toRear = infoOf(rear).lpImage;
    for (CImg* band : list.bands()) {
        const Vum::tagIMAGEINFO& b = infoOf(*band);
        // In line order each sample of an image line has its own row in memory, so 100 lines of 3
        // samples are 300 rows to copy; in pixel order they are 100.
        const int64_t rows = b.ulRGBOrder == Vum::LINE_ORDER ? int64_t{b.lHeight} * b.lSpp : b.lHeight;
        const uint8_t* row = b.lpImage;
        for (int64_t y = 0; y < rows; ++y, row += b.lSync, toFront += sync, toRear += sync) {
            std::memcpy(toFront, row, sync);
            std::memcpy(toRear, row + split.split, sync);
        }
        // Freeing the pixels band by band keeps the peak memory down while the sides fill. The
        // list still holds the emptied band objects until the caller's PopAll.
        band->deleteImg();
    }
}

}  // namespace

// Works from the request's input description, not from the band in hand, so all steps of a page
// that ask get the same width.
int32_t CSpecialFilter::usableWidth() {
    const Vum::tagIMAGEINFO& in = inputInfo();
    return getMaxWidthWithoutDummyPixels(in.lWidth, in.lXResolution);
}

// Builds the record shared by the two collections and the 12-to-16-bit step. The bit step passes
// false and gets a height of 0, while the collections get the requested input height.
tagCOLLECTARRAYINFO CSpecialFilter::collectInfo(bool withHeight) {
    tagCOLLECTARRAYINFO info{};
    info.ulSize = kCollectArrayInfoSize;
    info.DummyPixels = getDummyPixels(inputInfo().lXResolution);
    info.lWidth = usableWidth();
    info.lHeight = withHeight ? inputInfo().lHeight : 0;
    return info;
}

// Rewrites the side's corner record in place, so the later steps that read it find the new units.
// A second call scales again, hence one call per change of resolution. The margins in the record
// are left in input units, which is why execCutOut scales lTopMargin itself. From 300 to 200, an x
// of 1501 becomes 1000.
void CSpecialFilter::rescaleCorners(int32_t side, int32_t newX, int32_t oldX, int32_t newY, int32_t oldY) {
    tagDETECT4POINTSINFO* c = special(side).pDetect4PointsInfo;
    if (c == nullptr) {
        return;
    }
    for (Vum::tagPOINT* p : {&c->LeftTop, &c->RightTop, &c->LeftBottom, &c->RightBottom}) {
        p->x = scaled(p->x, newX, oldX);
        p->y = scaled(p->y, newY, oldY);
    }
    c->rectDoc.left = scaled(c->rectDoc.left, newX, oldX);
    c->rectDoc.right = scaled(c->rectDoc.right, newX, oldX);
    c->rectDoc.top = scaled(c->rectDoc.top, newY, oldY);
    c->rectDoc.bottom = scaled(c->rectDoc.bottom, newY, oldY);
}

// ---------------------------------------------------------------------------
// Collection and sensor-side steps
// ---------------------------------------------------------------------------

int32_t CSpecialFilter::execCollectArrayForSimplex(CImg& img, int32_t side, int32_t state) {
    if (!collectable(img)) {
        return RTN_PAR;
    }
    return guarded([&] {
        // The factory is needed because the step's constructor takes an argument: false here for
        // one side, true in the two-sided collection.
        stepOf(m_CollectArray[side], kModeCollect, [] { return new CCollectArrayForJpeg(false); });
        tagCOLLECTARRAYINFO info = collectInfo(true);
        return execIP(m_CollectArray[side], img, &info, state);
    });
}

int32_t CSpecialFilter::execExtendBitData12To16(CImg& img, int32_t, int32_t state) {
    return guarded([&] {
        // One controller serves both sides, unlike most steps here, so the side argument is
        // unused.
        stepOf(m_ExtendBitData12To16, kModeStream);
        tagCOLLECTARRAYINFO info = collectInfo(false);
        return execIP(m_ExtendBitData12To16, img, &info, state);
    });
}

int32_t CSpecialFilter::execCollectArrayForDuplex(CImg& img, CImg& back, int32_t state) {
    if (!collectable(img)) {
        return RTN_PAR;
    }
    return guarded([&] {
        CCollectArrayForJpeg* step =
            stepOf(m_CollectArrayForDuplex, kModeCollect, [] { return new CCollectArrayForJpeg(true); });
        tagCOLLECTARRAYINFO info = collectInfo(true);
        // A last band that follows earlier ones takes the shorter route, which can avoid splicing.
        // A complete page, or a last band with nothing before it, still goes through the
        // controller below.
        if (state == IMAGESTATE_LAST && !m_CollectArrayForDuplex.m_bFirst) {
            return collectDuplexLast(*step, img, back, info);
        }
        // The step holds the back image during the call. It is handed back on the normal path and
        // on a throw alike, so the caller's image is never left behind in the step.
        step->setBackImage(back);
        int32_t r;
        try {
            r = execIP(m_CollectArrayForDuplex, img, &info, state);
        } catch (...) {
            step->getBackImage(back);
            throw;
        }
        step->getBackImage(back);
        return r;
    });
}

// The last band of a two-sided page that came in bands: the controller's collection
// (pushBand, splice, the step on the page), except that a page of the form
// splitOfBands takes is split straight from the bands. The step still takes its
// settings; the log lines are the controller's.
int32_t CSpecialFilter::collectDuplexLast(CCollectArrayForJpeg& step, CImg& img, CImg& back,
                                          tagCOLLECTARRAYINFO& info) {
    // This does the controller's work by hand, so it must leave the controller as a normal last
    // call would: list empty and m_bFirst set.
    CIPController<CCollectArrayForJpeg>& c = m_CollectArrayForDuplex;
    CImgList& list = c.m_imgList;
    int32_t r = list.pushBand(img);
    // A refused band skips both ways of collecting but still reaches the clean-up below, so the
    // bands held so far are dropped with it and the code is returned.
    if (r != RTN_OK) {
        VumLogger::writeLog("%s band not collected (%s), return %d", step.getName(),
                            r == RTN_RES ? "no memory" : "geometry differs", r);
    } else if (const BandSplit split = splitOfBands(list, info); split.side.lWidth != 0) {
        // Both sides are allocated before any band is read or freed. If memory runs out, the held
        // bands are still complete.
        CImg front;
        CImg rear;
        if (!detail::createToFill(front, split.side) || !detail::createToFill(rear, split.side)) {
            throw std::bad_alloc();  // as a failed splice: the bands stay held
        }
        // The settings go in before the split, so a refusal leaves img and back without the new
        // sides.
        r = step.setInfo(img, &info);
        if (r == RTN_OK) {
            splitBands(list, split, front, rear);
            img.attachImg(front);
            back.attachImg(rear);
            // Only the width shrinks; lSync stays, so the unused pixels become the tail of each
            // row and nothing is copied again. A side of 2592 pixels with a usable width of 2550
            // gets lWidth 2550 and keeps rows of 7776 bytes. The minimum keeps the width within
            // the half when the request asks for more.
            static_cast<Vum::tagIMAGEINFO*>(img)->lWidth = std::min(info.lWidth, split.side.lWidth);
            static_cast<Vum::tagIMAGEINFO*>(back)->lWidth = std::min(info.lWidth, split.side.lWidth);
        }
    } else {
        list.SpliceAndPopAll(img);  // throws with the bands still held
        // The back image is handed over after the splice, so a splice that throws leaves it with
        // the caller.
        step.setBackImage(back);
        try {
            r = step.IPInterface(img, &info);
        } catch (...) {
            step.getBackImage(back);
            throw;
        }
        step.getBackImage(back);
    }
    // Reached after success and after a refusal alike: the bands go and the next band starts a new
    // page. An exception skips both lines and leaves the bands held.
    list.PopAll();
    c.m_bFirst = true;
    VumLogger::writeLog("%30s.IP[%d] return %d", step.getName(), IMAGESTATE_LAST, r);
    return r;
}

int32_t CSpecialFilter::execCutOffset(CImg& img, int32_t side, int32_t state) {
    return guarded([&] {
        stepOf(m_CutOffset[side], kModeStream);
        tagCUTOFFSETINFO info{};
        info.ulSize = kCutOffsetInfoSize;
        // The feed offset is stored in micrometres and the step wants lines, so it is converted at
        // the input's vertical resolution. Both sides get the same offset and are told apart by
        // lSide.
        info.lOffset = CFeedOffset::toLines(m_feedOffset.offset(), inputInfo().lYResolution);
        info.lSide = side;
        info.lLength = inputInfo().lHeight;
        const tagDETECT4POINTSINFO* corners = special(side).pDetect4PointsInfo;
        // With auto size on, the scan runs past the document by its margins, and the length has to
        // include them: 3300 lines with margins of 60 and 60 give 3420. Without a corner record
        // there are no margins to add.
        if (modelNormal(side).bAutoSize != 0 && corners != nullptr) {
            info.lLength += corners->lTopMargin + corners->lBottomMargin;
        }
        return execIP(m_CutOffset[side], img, &info, state);
    });
}

int32_t CSpecialFilter::execDetect4Points(CImg& img, int32_t side, int32_t state) {
    tagDETECT4POINTSINFO* corners = special(side).pDetect4PointsInfo;
    // Without a corner record there is nowhere to put corners, so the step is left out and this is
    // no error. Steps that depend on the corners check for the record again.
    if (corners == nullptr) {
        return RTN_OK;
    }
    return guarded([&] {
        stepOf(m_Detect4Points[side], kModeStreamWithEmptyLast, [this] { return createDetect4Points(); });
        CDetect4Points::tagDETECT4POINTSSTEPINFO info{};
        info.ulSize = CDetect4Points::kInfoSize;
        info.pDetect4PointsInfo = corners;
        info.sensorPos[0] = Vum::tagPOINT{-1, -1};
        info.sensorPos[1] = Vum::tagPOINT{-1, -1};
        info.lWidth = usableWidth();
        info.lHeight = inputInfo().lHeight;
        info.lShadowID = 0;
        // lScanDirection exists only in a corner record of full size. A shorter one must not be
        // read that far, so its direction comes from the side's feeding record instead.
        info.bTurned = corners->ulSize >= kDetect4PointsInfoSize
                           ? uint8_t(corners->lScanDirection == kScanDirectionTurned)
                           : uint8_t(fedTurned(special(side).pFeedingDirectionInfo));
        info.bIsBackBlack = 0;
        return execIP(m_Detect4Points[side], img, &info, state);
    });
}

int32_t CSpecialFilter::execDetect4PointsDuplex(CImg& front, CImg& back, int32_t state) {
    tagDETECT4POINTSINFO* frontCorners = special(SIDE_FRONT).pDetect4PointsInfo;
    tagDETECT4POINTSINFO* backCorners = special(SIDE_BACK).pDetect4PointsInfo;
    // Both sides are found in one pass, so one missing corner record leaves out the detection for
    // both.
    if (frontCorners == nullptr || backCorners == nullptr) {
        return RTN_OK;
    }
    return guarded([&] {
        stepOf(m_Detect4PointsDuplex, kModeStreamWithEmptyLast);
        CDetect4PointsDuplex::tagDETECT4POINTSDUPLEXINFO info{};
        info.ulSize = CDetect4PointsDuplex::kInfoSize;
        info.pFrontInfo = frontCorners;
        info.pBackInfo = backCorners;
        info.sensorPos[0] = Vum::tagPOINT{-1, -1};
        info.sensorPos[1] = Vum::tagPOINT{-1, -1};
        info.lWidth = usableWidth();
        info.lHeight = inputInfo().lHeight;
        // The front travels as the image of the call and the back through this pointer.
        // lDuplexOffset gives the detector the feed offset in input lines.
        info.pBackImage = &back;
        info.lDuplexOffset = getOffset(inputInfo().lYResolution);
        return execIP(m_Detect4PointsDuplex, front, &info, state);
    });
}

int32_t CSpecialFilter::execShading(CImg& img, int32_t side, int32_t state) {
    tagSHADINGINFO* info = special(side).pShadingInfo;
    // The caller's record goes to the step as it is. The step object set up here is also the one
    // execSkewCorrection and execCutOut later pass on as pShading.
    if (info == nullptr) {
        return RTN_OK;
    }
    return guarded([&] {
        stepOf(m_Shading[side], kModeStream);
        return execIP(m_Shading[side], img, info, state);
    });
}

int32_t CSpecialFilter::execCorrectUnusualScanningDirection(CImg& img, int32_t side, int32_t state) {
    const tagFEEDINGDIRECTIONINFO* front = special(SIDE_FRONT).pFeedingDirectionInfo;
    const tagFEEDINGDIRECTIONINFO* own = special(side).pFeedingDirectionInfo;
    // The front's record decides for both sides whether the step runs, and it also supplies the
    // length. The margins come from the side's own record.
    if (front == nullptr) {
        return RTN_OK;
    }
    if (own == nullptr) {
        return RTN_PAR;  // setInfo refuses this pairing; kept for direct callers
    }
    return guarded([&] {
        stepOf(m_CorrectUnusualScanningDirection[side], kModeCollect);
        CCorrectUnusualScanningDirection::tagCORRECTUNUSUALSCANNINGDIRECTIONINFO info{};
        // The direction is fixed at a half turn and ulDirection is not tested here, so whoever
        // calls this decides whether the page needs turning.
        info.lDirection = kTurned180;
        info.lLength = front->lLength;
        info.lTopMargin = own->lTopMargin;
        info.lBottomMargin = own->lBottomMargin;
        info.pDetect4PointsInfo = special(side).pDetect4PointsInfo;
        info.pRemoveShadowInfo = special(side).pRemoveShadowInfo;
        info.bAutoSize = modelNormal(side).bAutoSize;
        return execIP(m_CorrectUnusualScanningDirection[side], img, &info, state);
    });
}

// ---------------------------------------------------------------------------
// Model steps of execSpecialFilter
// ---------------------------------------------------------------------------

int32_t CSpecialFilter::execMakePage(CImg& img, int32_t side, int32_t state) {
    return guarded([&] {
        stepOf(m_MakePage[side], kModeCollect);
        // Whatever order the data arrives in, this step asks for pixel order; execFixPage asks for
        // the requested output order with the same kind of step.
        uint32_t order = Vum::PIXEL_ORDER;
        return execIP(m_MakePage[side], img, &order, state);
    });
}

int32_t CSpecialFilter::execColorGapCorrect(CImg& img, int32_t side, int32_t state) {
    const Vum::tagIMAGEINFO& i = infoOf(img);
    // The correction needs three samples and a vertical resolution of at most 399: a colour page
    // at 300 is corrected, one at 400 passes unchanged. Both values are read from the image, not
    // from the request.
    if (special(side).pColorGapCorrectInfo == nullptr || i.lSpp != 3 ||
        i.lYResolution > kMaxGapCorrectYResolution) {
        return RTN_OK;
    }
    return guarded([&] {
        stepOf(m_ColorGapCorrect[side], kModeStreamWithEmptyLast);
        // The second field tells the step that the sheet was fed turned: 1 for a feeding direction
        // of 180, else 0.
        CColorGapCorrect::tagCOLORGAPSTEPINFO info{CColorGapCorrect::kInfoSize,
                                                   fedTurned(special(side).pFeedingDirectionInfo) ? 1u : 0u};
        return execIP(m_ColorGapCorrect[side], img, &info, state);
    });
}

tagRESOLUTIONCONVERTINFO CSpecialFilter::resolutionRecord(CImg& img, int32_t side, int32_t state,
                                                          bool& refused) {
    tagRESOLUTIONCONVERTINFO info{};
    refused = false;
    // A null image yields a zeroed record without a refusal, so the call still reaches the
    // controller.
    if (img.isNull()) {
        return info;
    }
    const Vum::tagIMAGEINFO& i = infoOf(img);
    const Vum::tagIMAGEINFO& out = outputInfo();
    const Vum::tagIMAGEINFO& in = inputInfo();
    // A resolution of 0 has no scale: refused rather than divided by.
    if (i.lXResolution <= 0 || i.lYResolution <= 0 ||
        (isWhole(state) && special(side).pDetect4PointsInfo != nullptr &&
         (in.lXResolution <= 0 || in.lYResolution <= 0))) {
        refused = true;
        return info;
    }
    // This record is built again at each band, but the corners may be scaled just once per page,
    // so that waits for the complete page. They are scaled from the request's input resolution,
    // while the sizes below use the resolution the image itself carries.
    if (isWhole(state)) {
        rescaleCorners(side, out.lXResolution, in.lXResolution, out.lYResolution, in.lYResolution);
    }
    info.ulSize = kResolutionConvertInfoSize;
    // The target size follows from the image's own size and resolution: 2550 x 3300 at 300 becomes
    // 1700 x 2200 at 200.
    info.lDstWidth = scaled(i.lWidth, out.lXResolution, i.lXResolution);
    info.lDstHeight = scaled(i.lHeight, out.lYResolution, i.lYResolution);
    info.lDstXResolution = out.lXResolution;
    info.lDstYResolution = out.lYResolution;
    info.lSrcWidth = i.lWidth;
    info.lSrcHeight = i.lHeight;
    info.lSrcXResolution = i.lXResolution;
    info.lSrcYResolution = i.lYResolution;
    return info;
}

int32_t CSpecialFilter::convertResolution(CIPController<CResolutionConvertNormal>& c, CImg& img, int32_t side,
                                          int32_t state) {
    return guarded([&] {
        stepOf(c, kModeCollect);
        // A refusal is settled before execIP, so a refused image never enters the controller. The
        // overload for the other converter follows the same path and differs just in its
        // controller type.
        bool refused = false;
        tagRESOLUTIONCONVERTINFO info = resolutionRecord(img, side, state, refused);
        return refused ? RTN_PAR : execIP(c, img, &info, state);
    });
}

int32_t CSpecialFilter::convertResolution(CIPController<CResolutionConvertWithReduceMoire>& c, CImg& img,
                                          int32_t side, int32_t state) {
    return guarded([&] {
        stepOf(c, kModeCollect);
        bool refused = false;
        tagRESOLUTIONCONVERTINFO info = resolutionRecord(img, side, state, refused);
        return refused ? RTN_PAR : execIP(c, img, &info, state);
    });
}

int32_t CSpecialFilter::execResolutionConvertWithReduceMoire(CImg& img, int32_t side, int32_t state) {
    // This test and the one in execResolutionConvertNormal are opposites on the same base-copy
    // switch. A chain can call both in turn and exactly one of them converts, so the corners are
    // not scaled twice.
    if (m_info.NormalFilterInfo[side].bReduceMoire == 0) {
        return RTN_OK;
    }
    return convertResolution(m_ResolutionConvertWithReduceMoire[side], img, side, state);
}

int32_t CSpecialFilter::execResolutionConvertNormal(CImg& img, int32_t side, int32_t state) {
    if (m_info.NormalFilterInfo[side].bReduceMoire != 0) {
        return RTN_OK;
    }
    return convertResolution(m_ResolutionConvertNormal[side], img, side, state);
}

int32_t CSpecialFilter::execRmvShadow(CImg& img, int32_t side, int32_t state) {
    const tagREMOVESHADOWINFO* shadow = special(side).pRemoveShadowInfo;
    if (shadow == nullptr) {
        return RTN_OK;
    }
    // The record's lengths are in input lines, while the step works on an image at output
    // resolution, so both lengths are scaled by output over input. A margin of 60 lines at 300
    // becomes 120 at 600.
    const int32_t s = outputInfo().lYResolution;
    const int32_t r = inputInfo().lYResolution;
    if (r <= 0) {
        return RTN_PAR;
    }
    return guarded([&] {
        stepOf(m_RmvShadow[side], kModeCollect);
        const bool turned = fedTurned(special(side).pFeedingDirectionInfo);
        tagRMVSHADOWINFO info{};
        info.ulSize = kRmvShadowInfoSize;
        info.lLength = scaled(shadow->lLength, s, r);
        // On a sheet fed turned, the scanner's bottom margin takes the place of the top one, and
        // bReversed tells the step so. The two must change together.
        info.lMargin = scaled(turned ? shadow->lScannerBottomMargin : shadow->lScannerTopMargin, s, r);
        info.bReversed = turned ? 1 : 0;
        return execIP(m_RmvShadow[side], img, &info, state);
    });
}

int32_t CSpecialFilter::execSkewCorrection(CImg& img, int32_t side, int32_t state) {
    if (m_info.NormalFilterInfo[side].bSkewCorrection == 0) {
        return RTN_OK;
    }
    const tagDETECT4POINTSINFO* corners = special(side).pDetect4PointsInfo;
    // Skew correction was asked for but has no corners to work from. That is reported as a
    // settings error, unlike the quiet return when the switch is off.
    if (corners == nullptr) {
        return RTN_SET;
    }
    return guarded([&] {
        stepOf(m_SkewCorrection[side], kModeCollect);
        CSkewCorrection::tagSKEWCORRECTIONINFO info{};
        // The corners are final only once the page is complete, after detection and rescaling.
        // Earlier bands therefore pass zeroed geometry.
        if (isWhole(state)) {
            info.ptLeftTop = corners->LeftTop;
            info.ptRightTop = corners->RightTop;
            info.ptLeftBottom = corners->LeftBottom;
            info.ptRightBottom = corners->RightBottom;
            info.ptSlant = corners->vectorSlant;
            info.szOutput = Vum::tagSIZE{outputInfo().lWidth, outputInfo().lHeight};
            info.bAutoSize = modelNormal(side).bAutoSize;
            // The alignment flag is set for the front of a folio request alone; the back and
            // ordinary pages get 0.
            info.lAlign = m_model.bFolio != 0 && side == SIDE_FRONT ? 1 : 0;
            info.pShading = m_Shading[side].m_pIP;
        }
        // The model copy holds the slots whole, so ulSize must show that the record reaches
        // pSkewCorrectionInfo before that pointer is read.
        const tagNORMALFILTERINFO& n = modelNormal(side);
        if (n.ulSize >= kNormalFilterInfoSize76 && n.pSkewCorrectionInfo != nullptr &&
            n.pSkewCorrectionInfo->type == 1) {
            // A missing record and a brightness of 0 both mean "not set" and fall back to 128,
            // from which the slice level is then looked up.
            const uint8_t brightness =
                n.pGRCInfo != nullptr && n.pGRCInfo->ucBrightness != 0 ? n.pGRCInfo->ucBrightness : 128;
            info.bByContents = 1;
            info.ucSlice = BinarizeTableBuilder::getThresholdTable(brightness);
        }
        return execIP(m_SkewCorrection[side], img, &info, state);
    });
}

int32_t CSpecialFilter::execAutoSize(CImg& img, int32_t side, int32_t state) {
    const tagNORMALFILTERINFO& n = m_info.NormalFilterInfo[side];
    // Skew correction receives the auto-size switch itself and covers both jobs, so this step
    // works only when skew correction is off.
    if (n.bAutoSize == 0 || n.bSkewCorrection != 0) {
        return RTN_OK;
    }
    const tagDETECT4POINTSINFO* corners = special(side).pDetect4PointsInfo;
    if (corners == nullptr) {
        return RTN_SET;
    }
    return guarded([&] {
        stepOf(m_AutoSize[side], kModeCollect);
        // The step wants a corner and a size where rectDoc has edges: left 100, top 50, right
        // 1800, bottom 2250 become an origin of 100, 50 and a size of 1700 x 2200.
        const Vum::tagRECT& d = corners->rectDoc;
        tagAUTOSIZEINFO info{kAutoSizeInfoSize, d.left, d.top, d.right - d.left, d.bottom - d.top};
        return execIP(m_AutoSize[side], img, &info, state);
    });
}

int32_t CSpecialFilter::execCutOut(CImg& img, int32_t side, int32_t state) {
    const tagNORMALFILTERINFO& n = modelNormal(side);
    // Cutting to the requested window is for pages that neither auto size nor skew correction has
    // already brought to size.
    if (n.bAutoSize != 0 || n.bSkewCorrection != 0 || img.isNull()) {
        return RTN_OK;
    }
    const Vum::tagIMAGEINFO& i = infoOf(img);
    const Vum::tagIMAGEINFO& out = outputInfo();
    const tagSPECIALFILTERINFO& s = special(side);
    tagCUTOUTINFO info{};
    info.ulSize = kCutOutInfoSize;
    if (s.bCardScan != 0 && s.pDetect4PointsInfo != nullptr) {
        if (inputInfo().lYResolution <= 0) {
            return RTN_PAR;
        }
        const tagDETECT4POINTSINFO& c = *s.pDetect4PointsInfo;
        info.lSrcXOffset = c.rectDoc.left;
        info.lSrcYOffset = c.rectDoc.top;
        info.lCopyWidth = c.rectDoc.right - c.rectDoc.left;
        info.lCopyHeight = c.rectDoc.bottom - c.rectDoc.top;
        // The card is centred across the image and then moved into the output window's
        // coordinates. A card 1010 wide on an image 1700 wide starts at 345, less lXpos.
        info.lDstXOffset = (i.lWidth - info.lCopyWidth) / 2 - out.lXpos;
        // rectDoc has been rescaled by now but lTopMargin has not, so it is brought from input
        // lines to the image's resolution here: 60 lines at 300 are 40 at 200.
        info.lDstYOffset = scaled(c.lTopMargin, i.lYResolution, inputInfo().lYResolution) - out.lYpos;
    } else {
        info.lSrcXOffset = out.lXpos;
        info.lSrcYOffset = out.lYpos;
        info.lCopyWidth = i.lWidth;
        info.lCopyHeight = i.lHeight;
    }
    info.lOutWidth = out.lWidth;
    info.lOutHeight = out.lHeight;
    info.pShading = m_Shading[side].m_pIP;
    return guarded([&] {
        stepOf(m_CutOut[side], kModeCollect);
        return execIP(m_CutOut[side], img, &info, state);
    });
}

// ---------------------------------------------------------------------------
// Model steps of the generic chain
// ---------------------------------------------------------------------------

int32_t CSpecialFilter::execDetectColorOrGray(CImg& img, int32_t side, int32_t state) {
    // A writable reference into the base copy, because the decision at the end of the page edits
    // these settings.
    tagNORMALFILTERINFO& n = m_info.NormalFilterInfo[side];
    tagDETECTCOLORORGRAYINFO* caller = n.pDetectColorOrGrayInfo;
    if (caller == nullptr) {
        return RTN_OK;
    }
    // The page may turn out to be binary, and that needs a conversion record, so its absence is
    // refused before any detection.
    if (n.pGrayToBinaryInfo == nullptr) {
        return RTN_PAR;
    }
    // The gray words exist only in the full record; a shorter one reads them as 0.
    const bool full = caller->ulSize >= kDetectColorOrGrayInfoSize;
    // The level indexes two tables of eight entries, so it is held to 0..7. Level 1 gives an upper
    // bound of 136 + 40 = 176 and a lower one of 136 - 56 = 80; at level 7 both are 136 and the
    // band closes.
    const int32_t level = std::clamp(full ? caller->lSensitivityOfAutoGray : 0, 0, 7);
    const int32_t upper = std::clamp(kGrayFirstLevel + HIGHER_GRAY_THRESHOLD_FROM_SLICE_CONST[level], 0, 255);
    const int32_t lower = std::clamp(kGrayFirstLevel - LOWER_GRAY_THRESHOLD_FROM_SLICE_CONST[level], 0, 255);

    std::array<uint8_t, 256> gamma{};
    ZTLumbo::GammaBuilderImp::buildGrayGamma(gamma.data(), 256, 128, 4);
    int32_t curveEnd = 255;
    // Finds where the run of 255 at the top of the curve begins: if entries 240 to 255 are all
    // 255, the result is 240. A curve that ends below 255 keeps 255. The loop steps down at least
    // once, so the value fits the byte it is stored in.
    if (gamma[255] == 255) {
        curveEnd = 256;
        while (curveEnd > 0 && gamma[curveEnd - 1] == 255) {
            --curveEnd;
        }
    }

    const int32_t r = guarded([&] {
        stepOf(m_DetectColorOrGray[side], kModeCollect);
        // The builder lives on the stack, so the pointer placed in the record is good for this one
        // call and must not be kept.
        ColorOrGrayThresholdBuilderImp builder;
        builder.m_lSensitivity = caller->lSensitivityOfAutoColor;
        builder.m_lOffsetRow = m_AdjustLight.targetIndex();
        // The result word is cleared at each call, so a decision from an earlier page cannot be
        // taken for this one.
        uint32_t& result = m_ulColorOrGrayResult[side];
        result = 0;
        CDetectColorOrGray::tagDETECTCOLORORGRAYSTEPINFO info{};
        info.ulSize = CDetectColorOrGray::kInfoSize;
        info.pInfo = caller;
        info.pBuilder = &builder;
        info.bFirstLevel = kGrayFirstLevel;
        info.bCurveEnd = static_cast<uint8_t>(curveEnd);
        info.bLowerLevel = static_cast<uint8_t>(lower);
        info.bUpperLevel = static_cast<uint8_t>(upper);
        info.pResult = &result;
        info.ulIntensity = full ? caller->ulIntensityOfAutoGray : 0;
        return execIP(m_DetectColorOrGray[side], img, &info, state);
    });
    if (r != RTN_OK || !isWhole(state)) {
        return r;
    }

    // The decision holds for this page: the next setInfo brings the settings back.
    Vum::tagIMAGEINFO& out = m_info.ImageInfo[1];
    // The decision is carried out by editing the base copy, which the later generic steps read.
    // The model copy keeps the request.
    switch (m_ulColorOrGrayResult[side]) {
        case CDetectColorOrGray::kResultGray:
            // With the record gone, execGrayToBinary returns without work and the page stays at 8
            // bits.
            n.pGrayToBinaryInfo = nullptr;
            n.bInverse = 0;
            out.lSpp = 1;
            out.lBps = 8;
            break;
        case CDetectColorOrGray::kResultBinary: {
            out.lSpp = 1;
            out.lBps = 1;
            // The method is read from the model copy. For the adaptive method the edge emphasis is
            // dropped, and so is the brightness and contrast record, but the latter only if both
            // of its values are non-zero.
            const tagGRAYTOBINARYINFO* bin = modelNormal(side).pGrayToBinaryInfo;
            if (bin != nullptr && bin->Method == CGrayToBinary::kMethodAdaptiveRegion) {
                n.pEmphasisEdgeInfo = nullptr;
                if (n.pGRCInfo != nullptr && n.pGRCInfo->ucBrightness != 0 && n.pGRCInfo->ucContrast != 0) {
                    n.pGRCInfo = nullptr;
                }
            }
            break;
        }
        // Any other result means colour, including the 0 set before the step ran, so a page
        // without a decision keeps its three samples.
        default:
            n.pGrayToBinaryInfo = nullptr;
            n.bInverse = 0;
            out.lSpp = 3;
            out.lBps = 8;
            break;
    }
    return RTN_OK;
}

int32_t CSpecialFilter::execDetectResolution(CImg& img, int32_t side, int32_t state) {
    if (modelNormal(side).bDetectResolution == 0) {
        return RTN_OK;
    }
    int32_t& detected = m_lDetectedResolution[side];
    // Cleared before each call, so a value of 0 or less afterwards means nothing was found and the
    // image stays as it is.
    detected = 0;
    int32_t r = guarded([&] {
        stepOf(m_DetectRes[side], kModeCollect, [this] { return createDetectRes(); });
        CDetectRes::tagDETECTRESINFO info{CDetectRes::kInfoSize, &detected, 0, 0, 0, 0};
        return execIP(m_DetectRes[side], img, &info, state);
    });
    if (r != RTN_OK || !isWhole(state) || detected <= 0) {
        return r;
    }
    const Vum::tagIMAGEINFO& i = infoOf(img);
    if (i.lXResolution <= 0 || i.lYResolution <= 0) {
        return RTN_PAR;
    }
    // Copied out because the conversion replaces the image whose header they come from. The
    // detected value serves both axes, so the page ends up with equal resolutions: 1700 x 2200 at
    // 200, detected as 100, becomes 850 x 1100.
    const int32_t d = detected;
    const int32_t xres = i.lXResolution;
    const int32_t yres = i.lYResolution;
    rescaleCorners(side, d, xres, d, yres);
    return guarded([&] {
        // The page is complete at this point, so a local converter is called directly and no
        // controller has to collect bands.
        CResolutionConvertNormal convert;
        tagRESOLUTIONCONVERTINFO info{kResolutionConvertInfoSize,
                                      scaled(i.lWidth, d, xres),
                                      scaled(i.lHeight, d, yres),
                                      d,
                                      d,
                                      i.lWidth,
                                      i.lHeight,
                                      xres,
                                      yres};
        return convert.IPInterface(img, &info);
    });
}

int32_t CSpecialFilter::execSRGBConversion(CImg& img, int32_t side, int32_t state) {
    const tagSRGBCONVERSIONINFO* caller = special(side).pSRGBConversionInfo;
    const tagNORMALFILTERINFO& front = modelNormal(SIDE_FRONT);
    // The front's settings decide this for both sides: drop-out colour together with back-page
    // erasing turns the conversion off.
    if (caller == nullptr || (front.pDropOutColorInfo != nullptr && front.pEraseBackPageInfo != nullptr)) {
        return RTN_OK;
    }
    // A copy, so that the matrix and type filled in below do not reach the caller's record.
    tagSRGBCONVERSIONINFO info = *caller;
    // Type 2 means the caller brought its own matrix, which is used unchanged. Otherwise photo
    // mode selects its matrix for whatever target index is set, while the plain feeder matrix
    // needs an index above 0. If neither applies, the caller's type goes through.
    if (info.Type != 2) {
        const int32_t target = m_AdjustLight.targetIndex();
        if (modelNormal(side).bPhotoMode != 0) {
            getSRGBMatrixFeederPhoto(info.Matrix, target);
            info.Type = 2;
        } else if (target > 0) {
            getSRGBMatrixFeeder(info.Matrix, target);
            info.Type = 2;
        }
    }
    return guarded([&] {
        stepOf(m_SRGBConversion[side], kModeStream);
        return execIP(m_SRGBConversion[side], img, &info, state);
    });
}

int32_t CSpecialFilter::execColorSaturate(CImg& img, int32_t side, int32_t state) {
    if (modelNormal(side).bColorSaturation == 0) {
        return RTN_OK;
    }
    return guarded([&] {
        stepOf(m_ColorSaturate[side], kModeCollect);
        // The step has no settings, so it gets a null record.
        return execIP(m_ColorSaturate[side], img, nullptr, state);
    });
}

int32_t CSpecialFilter::execRotate90x(CImg& img, int32_t side, int32_t state) {
    tagROTATE90XINFO* rotate = m_info.NormalFilterInfo[side].pRotate90xInfo;
    if (rotate == nullptr || special(side).bCardScan == 0) {
        return CNormalFilter::execRotate90x(img, side, state);
    }
    // A card lies the other way round on the sheet: its turn goes the other way.
    const int32_t old = rotate->lDegree;
    // 90 becomes 270 and 270 becomes 90, while 0 and 180 stay as they are. The generic step reads
    // the angle from the shared record, so it is changed for the call and put back; otherwise the
    // next band would turn the other way.
    rotate->lDegree = (360 - old) % 360;
    const int32_t r = CNormalFilter::execRotate90x(img, side, state);
    rotate->lDegree = old;
    return r;
}

int32_t CSpecialFilter::execGrayToBinary(CImg& img, int32_t side, int32_t state) {
    const tagNORMALFILTERINFO& n = m_info.NormalFilterInfo[side];
    // The record is also null when execDetectColorOrGray has settled on gray or colour, and this
    // is where that decision takes effect.
    if (n.pGrayToBinaryInfo == nullptr) {
        return RTN_OK;
    }
    // When resolution detection is on, the plain slice method is replaced by the double cubic one.
    // The change is written into the record itself and is not undone here.
    if (n.bDetectResolution != 0 && n.pGrayToBinaryInfo->Method == CGrayToBinary::kMethodSlice) {
        n.pGrayToBinaryInfo->Method = CGrayToBinary::kMethodDoubleCubic;
    }
    return CNormalFilter::execGrayToBinary(img, side, state);
}

int32_t CSpecialFilter::execFixPage(CImg& img, int32_t side, int32_t state) {
    return guarded([&] {
        stepOf(m_FixPage[side], kModeCollect);
        // The order comes from the base copy's output description, so the page leaves in the
        // layout the request names for its output.
        uint32_t order = outputInfo().ulRGBOrder;
        return execIP(m_FixPage[side], img, &order, state);
    });
}

}  // namespace Vum::Rastro::ZTQ417
