// The generic filter chain (see NormalFilter.h).
#include "pipeline/NormalFilter.h"

#include <exception>
#include <new>

#include "core/ResultCodes.h"
#include "core/VumLogger.h"
#include "pipeline/ChainSteps.h"

namespace Vum::Rastro {

namespace {

using detail::guarded;
using detail::kModeCollect;
using detail::kModeStream;
using detail::kModeStreamWithLast;
using detail::stepOf;

// Runs a page, or the two sides of a sheet, through a fixed series of image steps, whole or band
// by band. setInfo checks and copies the settings; execNormalFilter then calls the exec methods in
// order, and those with a core method decide from the settings whether it runs. A core method
// makes its step when first needed and runs it through a controller kept in this object. Settings
// records also carry results: the text angle written by one step is read by the later turn. The
// single-step methods bypass the stored settings and treat the image as a complete page.
bool isSimplexForm(uint32_t size) {
    return size == 164 || size == 172 || size == 176 || size == 184 || size == 188;
}

bool isDuplexForm(uint32_t size) {
    // The two size lists share no value, so ulSize alone tells one side from two.
    return size == 224 || size == 240 || size == 248 || size == 264 || size == 272;
}

}  // namespace

CNormalFilter::CNormalFilter() {
    VumLogger::createLogger(VumLogger::kDefaultPath);
}

CNormalFilter::~CNormalFilter() {
    VumLogger::releaseLogger();
}

int32_t CNormalFilter::setInfo(CImg&, void* info) {
    if (info == nullptr) {
        return RTN_PAR;
    }
    const auto* src = static_cast<const tagNORMALFILTERSETTINGS*>(info);
    // The stored settings are emptied before the size is judged, so a refused record leaves no
    // settings of an earlier page in force; a null pointer keeps them. The sizes are tested before
    // anything is copied.
    m_info = tagNORMALFILTERSETTINGS{};
    const uint32_t size = src->ulSize;
    const bool duplex = isDuplexForm(size);
    if (!duplex && !isSimplexForm(size)) {
        return RTN_PAR;
    }
    const int32_t sides = duplex ? 2 : 1;
    for (int32_t s = 0; s < sides; ++s) {
        if (!isNormalFilterInfoSize(src->NormalFilterInfo[s].ulSize)) {
            return RTN_PAR;
        }
    }
    // The caller's form is not kept: the copy is marked with the one full size for its kind, and
    // bFolio counts as 0 for a single side.
    m_info.ulSize = duplex ? kNormalFilterSettingsDuplexSize : kNormalFilterSettingsSimplexSize;
    m_info.ImageInfo[0] = src->ImageInfo[0];
    m_info.ImageInfo[1] = src->ImageInfo[1];
    for (int32_t s = 0; s < sides; ++s) {
        copyNormalByForm(m_info.NormalFilterInfo[s], src->NormalFilterInfo[s]);
    }
    m_info.bFolio = duplex ? src->bFolio : 0;

    // The order check reads m_info, so it has to follow the copy. When it fails the settings stay
    // stored, and the caller must go by the result.
    int32_t r = cehckInfoSEQError(SIDE_FRONT);
    if (r == RTN_OK && duplex) {
        r = cehckInfoSEQError(SIDE_BACK);
    }
    return r;
}

int32_t CNormalFilter::setInfoFirst(CImg& img, void* info) {
    return setInfo(img, info);
}

int32_t CNormalFilter::setInfoMiddle(CImg& img, void* info) {
    return setInfo(img, info);
}

int32_t CNormalFilter::setInfoLast(CImg& img, void* info) {
    return setInfo(img, info);
}

void CNormalFilter::clear() {
    // The steps of both sides are cleared, and the one join step they share; m_info and the OCR
    // path are kept.
    for (int32_t s = 0; s < 2; ++s) {
        m_DetectColorOrGray[s].clear();
        m_ResolutionConvertNormal[s].clear();
        m_ResolutionConvertWithReduceMoire[s].clear();
        m_DropOutColor[s].clear();
        m_EmphasisColor[s].clear();
        m_EraseBackPage[s].clear();
        m_ColorToGray[s].clear();
        m_GRC[s].clear();
        m_EmphasisEdge[s].clear();
        m_AutoSize[s].clear();
        m_SkewCorrection[s].clear();
        m_GrayToBinary[s].clear();
        m_EPubFilter[s].clear();
        m_BinIPFilter[s].clear();
        m_Inverse[s].clear();
        m_TextImageDirection[s].clear();
        m_Rotate90x[s].clear();
        m_IsBlankPage[s].clear();
    }
    m_PutImageOnSide.clear();
}

int32_t CNormalFilter::cehckInfoSEQError(int32_t side) {
    const tagNORMALFILTERINFO& n = m_info.NormalFilterInfo[side];
    // Restrictions apply to the adaptive-region method alone. There a back-page erasure is refused
    // in any case, while brightness and contrast both set are refused only without colour
    // detection: with a detection record the check ends before the GRC record is read.
    if (n.pGrayToBinaryInfo == nullptr ||
        n.pGrayToBinaryInfo->Method != CGrayToBinary::kMethodAdaptiveRegion) {
        return RTN_OK;
    }
    if (n.pEraseBackPageInfo != nullptr) {
        return RTN_SET;
    }
    if (n.pDetectColorOrGrayInfo != nullptr) {
        return RTN_OK;
    }
    if (n.pGRCInfo != nullptr && n.pGRCInfo->ucBrightness != 0 && n.pGRCInfo->ucContrast != 0) {
        return RTN_SET;
    }
    return RTN_OK;
}

// ---------------------------------------------------------------------------
// Core operations: make the step on first use, then run it for the state
// ---------------------------------------------------------------------------

int32_t CNormalFilter::coreDropOutColor(CImg& img, int32_t side, int32_t state, tagDROPOUTCOLORINFO* info) {
    // info is handed on without a test, null included. The step stays in the side's controller
    // between calls, which is what lets a page arrive in bands.
    return guarded([&] {
        stepOf(m_DropOutColor[side], kModeStream);
        return execIP(m_DropOutColor[side], img, info, state);
    });
}

int32_t CNormalFilter::coreEmphasisColor(CImg& img, int32_t side, int32_t state, tagEMPHASISCOLORINFO* info) {
    return guarded([&] {
        stepOf(m_EmphasisColor[side], kModeStream);
        return execIP(m_EmphasisColor[side], img, info, state);
    });
}

int32_t CNormalFilter::coreEraseBackPage(CImg& img, int32_t side, int32_t state, tagERASEBACKPAGEINFO* info) {
    return guarded([&] {
        stepOf(m_EraseBackPage[side], kModeStream);
        return execIP(m_EraseBackPage[side], img, info, state);
    });
}

int32_t CNormalFilter::coreColorToGray(CImg& img, int32_t side, int32_t state) {
    return guarded([&] {
        stepOf(m_ColorToGray[side], kModeStream);
        return execIP(m_ColorToGray[side], img, nullptr, state);
    });
}

int32_t CNormalFilter::coreGRC(CImg& img, int32_t side, int32_t state, tagGRCINFO* info, ColorMode mode,
                               bool first, bool second) {
    return guarded([&] {
        // Mode and flags are not part of the GRC record, so they are set on the step before each
        // run; first is the photo flag and second the error-diffusion flag, as the callers pass
        // them.
        CGRC* step = stepOf(m_GRC[side], kModeStream);
        step->setMode(mode, first, second);
        return execIP(m_GRC[side], img, info, state);
    });
}

int32_t CNormalFilter::coreEmphasisEdge(CImg& img, int32_t side, int32_t state, tagEMPHASISEDGEINFO* info) {
    if (info == nullptr) {
        return RTN_PAR;
    }
    return guarded([&] {
        stepOf(m_EmphasisEdge[side], kModeStreamWithLast);
        CEmphasisEdge::tagEMPHASISEDGESTEPINFO record{};
        record.ulSize = CEmphasisEdge::kInfoSize;
        record.lEdgeCode = static_cast<int32_t>(info->ulEmphasisLevel);
        return execIP(m_EmphasisEdge[side], img, &record, state);
    });
}

int32_t CNormalFilter::coreGrayToBinary(CImg& img, int32_t side, int32_t state, tagGRAYTOBINARYINFO* info) {
    return guarded([&] {
        // The mode is set on each call and not just when the step is made, because one controller
        // serves pages of different methods. Method must stay the same across the bands of a page,
        // or the mode would change halfway.
        CIPController<CGrayToBinary>& c = m_GrayToBinary[side];
        stepOf(c, kModeStream);
        // The whole-page method needs the page at once; the others stream.
        c.m_lMode = info != nullptr && info->Method == CGrayToBinary::kMethodAdaptiveRegion ? kModeCollect
                                                                                            : kModeStream;
        return execIP(c, img, info, state);
    });
}

int32_t CNormalFilter::coreEPubFilter(CImg& img, int32_t side, int32_t state, tagEPUBFILTERINFO* info) {
    return guarded([&] {
        stepOf(m_EPubFilter[side], kModeCollect);
        return execIP(m_EPubFilter[side], img, info, state);
    });
}

int32_t CNormalFilter::coreBinIPFilter(CImg& img, int32_t side, int32_t state, tagBINIPFILTERINFO* info) {
    return guarded([&] {
        stepOf(m_BinIPFilter[side], kModeCollect);
        return execIP(m_BinIPFilter[side], img, info, state);
    });
}

int32_t CNormalFilter::coreInverse(CImg& img, int32_t side, int32_t state) {
    return guarded([&] {
        stepOf(m_Inverse[side], kModeStream);
        return execIP(m_Inverse[side], img, nullptr, state);
    });
}

int32_t CNormalFilter::corePutImageOnSide(CImg& img, int32_t state, tagPUTIMAGEONSIDEINFO* info) {
    return guarded([&] {
        stepOf(m_PutImageOnSide, kModeStream);
        return execIP(m_PutImageOnSide, img, info, state);
    });
}

CTextImageDirection* CNormalFilter::createTextImageDirection() {
    // The path is handed over when the step is made, so setOcrPath has to come before the first
    // use of text direction.
    return new CTextImageDirection(m_szOcrPath);
}

int32_t CNormalFilter::coreTextImageDirection(CImg& img, int32_t side, int32_t state,
                                              tagTEXTIMAGEDIRECTIONINFO* info) {
    return guarded([&] {
        CTextImageDirection* step =
            stepOf(m_TextImageDirection[side], kModeCollect, [this] { return createTextImageDirection(); });
        const int32_t r = execIP(m_TextImageDirection[side], img, info, state);
        // Bands before the last report an angle of 0, and a failed run leaves info as it was.
        // execRotate90x reads nDeg from this record later in the same pass.
        if (r == RTN_OK && info != nullptr) {
            // The answer exists only once the page is whole.
            const bool whole = state == IMAGESTATE_COMPLETE || state == IMAGESTATE_LAST;
            info->nDeg = whole ? step->degrees() : 0;
            info->dRad = whole ? step->radians() : 0.0;
        }
        return r;
    });
}

int32_t CNormalFilter::coreRotate90x(CImg& img, int32_t side, int32_t state, tagROTATE90XINFO* info) {
    return guarded([&] {
        stepOf(m_Rotate90x[side], kModeCollect);
        return execIP(m_Rotate90x[side], img, info, state);
    });
}

int32_t CNormalFilter::coreIsBlankPage(CImg& img, int32_t side, int32_t state, tagBLANKPAGEINFO* info,
                                       int32_t, int32_t b, int32_t c) {
    if (info == nullptr || info->ulSize != kBlankPageInfoSize) {
        return RTN_PAR;
    }
    info->bBlankPage = 0;
    return guarded([&] {
        stepOf(m_IsBlankPage[side], kModeCollect);
        // The step keeps the result pointer from the first band and ignores info on the middle and
        // last ones, so the byte has to outlive this call: it is a member, not a local. The
        // caller's flag is written from it once the page is complete, and stays 0 for earlier
        // bands or after a failure.
        uint8_t& result = m_bBlankResult[side];
        result = 0;
        CIsBlankPage::tagISBLANKPAGEINFO record{};
        record.ulSize = CIsBlankPage::kInfoSize;
        record.lBlankSkipSlice = info->lBlankSkipSlice;
        record.pbBlankPage = &result;
        record.bLevel1 = static_cast<uint8_t>(b);
        record.bLevel2 = static_cast<uint8_t>(c);
        const int32_t r = execIP(m_IsBlankPage[side], img, &record, state);
        if (r == RTN_OK && (state == IMAGESTATE_COMPLETE || state == IMAGESTATE_LAST)) {
            info->bBlankPage = result;
        }
        return r;
    });
}

int32_t CNormalFilter::coreIsBlankPage2(CImg&, int32_t, int32_t, tagBLANKPAGEINFO*) {
    return RTN_NOTSUPPORTED;
}

// ---------------------------------------------------------------------------
// Single steps on a whole page
// ---------------------------------------------------------------------------

int32_t CNormalFilter::DropOutColor(CImg& img, tagDROPOUTCOLORINFO* info) {
    // The single steps run in the front side's controllers, the same ones the chain uses, so
    // calling one while a front page is still coming in bands would reach into that page's step.
    return coreDropOutColor(img, SIDE_FRONT, IMAGESTATE_COMPLETE, info);
}

int32_t CNormalFilter::EmphasisColor(CImg& img, tagEMPHASISCOLORINFO* info) {
    return coreEmphasisColor(img, SIDE_FRONT, IMAGESTATE_COMPLETE, info);
}

int32_t CNormalFilter::EraseBackPage(CImg& img, tagERASEBACKPAGEINFO* info) {
    return coreEraseBackPage(img, SIDE_FRONT, IMAGESTATE_COMPLETE, info);
}

int32_t CNormalFilter::ColorToGray(CImg& img) {
    return coreColorToGray(img, SIDE_FRONT, IMAGESTATE_COMPLETE);
}

int32_t CNormalFilter::GRC(CImg& img, tagGRCINFO* info, ColorMode mode, bool errorDiffusion, bool photo) {
    // The two flags change places on the way: coreGRC takes photo first, then error diffusion.
    return coreGRC(img, SIDE_FRONT, IMAGESTATE_COMPLETE, info, mode, photo, errorDiffusion);
}

int32_t CNormalFilter::EmphasisEdge(CImg& img, tagEMPHASISEDGEINFO* info) {
    return coreEmphasisEdge(img, SIDE_FRONT, IMAGESTATE_COMPLETE, info);
}

int32_t CNormalFilter::GrayToBinary(CImg& img, tagGRAYTOBINARYINFO* info) {
    return coreGrayToBinary(img, SIDE_FRONT, IMAGESTATE_COMPLETE, info);
}

int32_t CNormalFilter::EPubFilter(CImg& img, tagEPUBFILTERINFO* info) {
    return coreEPubFilter(img, SIDE_FRONT, IMAGESTATE_COMPLETE, info);
}

int32_t CNormalFilter::BinIPFilter(CImg& img, tagBINIPFILTERINFO* info) {
    return coreBinIPFilter(img, SIDE_FRONT, IMAGESTATE_COMPLETE, info);
}

int32_t CNormalFilter::Inverse(CImg& img) {
    return coreInverse(img, SIDE_FRONT, IMAGESTATE_COMPLETE);
}

int32_t CNormalFilter::PutImageOnSide(CImg& output, CImg& left, CImg& right) {
    tagPUTIMAGEONSIDEINFO record{kPutImageOnSideInfoSize, 1, &right, 1, nullptr, nullptr};
    // The join is made in left, and output gets it on success; after a failure output is as
    // before.
    const int32_t r = corePutImageOnSide(left, IMAGESTATE_COMPLETE, &record);
    if (r == RTN_OK) {
        output.attachImg(left);
    }
    return r;
}

int32_t CNormalFilter::TextImageDirection(CImg& img, tagTEXTIMAGEDIRECTIONINFO* info) {
    return coreTextImageDirection(img, SIDE_FRONT, IMAGESTATE_COMPLETE, info);
}

int32_t CNormalFilter::Rotate90x(CImg& img, tagROTATE90XINFO* info) {
    return coreRotate90x(img, SIDE_FRONT, IMAGESTATE_COMPLETE, info);
}

int32_t CNormalFilter::IsBlankPage(CImg& img, tagBLANKPAGEINFO* info) {
    return coreIsBlankPage(img, SIDE_FRONT, IMAGESTATE_COMPLETE, info, kBlankLevel, kBlankLevel, kBlankLevel);
}

// ---------------------------------------------------------------------------
// The chains
// ---------------------------------------------------------------------------

int32_t CNormalFilter::execNormalFilter(CImg& img, int32_t side, int32_t state) {
    using Step = int32_t (CNormalFilter::*)(CImg&, int32_t, int32_t);
    // The order carries dependencies. Drop-out and emphasis colour come before the conversion to
    // gray, which would take the colours away; execRotate90x needs the angle
    // execTextImageDirection wrote; the turn and the blank-page count see the page before it is
    // binarised. execEPubFilter and execBinIPFilter are not in this table, so a chain that needs
    // them has to call them itself.
    static constexpr Step kOrder[] = {
        &CNormalFilter::execDetectColorOrGray,
        &CNormalFilter::execResolutionConvertNormal,
        &CNormalFilter::execResolutionConvertWithReduceMoire,
        &CNormalFilter::execEraseBackPage,
        &CNormalFilter::execDropOutColor,
        &CNormalFilter::execEmphasisColor,
        &CNormalFilter::execColorToGray,
        &CNormalFilter::execGRC,
        &CNormalFilter::execEmphasisEdge,
        &CNormalFilter::execSkewCorrection,
        &CNormalFilter::execAutoSize,
        &CNormalFilter::execTextImageDirection,
        &CNormalFilter::execRotate90x,
        &CNormalFilter::execIsBlankPage,
        &CNormalFilter::execGrayToBinary,
        &CNormalFilter::execInverse,
    };
    for (Step step : kOrder) {
        const int32_t r = (this->*step)(img, side, state);
        if (r != RTN_OK) {
            return r;
        }
    }
    return RTN_OK;
}

// With bFolio set, a blank-page record on either side ends in RTN_PAR, after the joined page has
// been made and turned.
int32_t CNormalFilter::execNormalFilter(CImg& front, CImg& back, int32_t state) {
    if (m_info.bFolio == 0) {
        const int32_t r = execNormalFilter(front, SIDE_FRONT, state);
        return r != RTN_OK ? r : execNormalFilter(back, SIDE_BACK, state);
    }

    // The sides are turned only once joined: their own turns wait.
    tagNORMALFILTERINFO& f = m_info.NormalFilterInfo[SIDE_FRONT];
    tagNORMALFILTERINFO& b = m_info.NormalFilterInfo[SIDE_BACK];
    tagROTATE90XINFO* const frontRotate = f.pRotate90xInfo;
    tagROTATE90XINFO* const backRotate = b.pRotate90xInfo;
    tagTEXTIMAGEDIRECTIONINFO* const backText = b.pTextImageDirectionInfo;
    // The settings are changed for the length of the two chains and the join. With its turn and
    // text records gone, the back's execRotate90x finds an angle of 0 and no set turn, so the back
    // reaches the join unturned.
    f.pRotate90xInfo = nullptr;
    b.pRotate90xInfo = nullptr;
    b.pTextImageDirectionInfo = nullptr;
    auto restore = [&] {
        f.pRotate90xInfo = frontRotate;
        b.pRotate90xInfo = backRotate;
        b.pTextImageDirectionInfo = backText;
    };

    int32_t r = execNormalFilter(front, SIDE_FRONT, state);
    if (r == RTN_OK) {
        r = execNormalFilter(back, SIDE_BACK, state);
    }
    if (r == RTN_OK) {
        r = execPutImageOnSide(front, back, state, nullptr, nullptr);
    }
    // Restoring comes before the result is tested, so a failed side or join gives the records back
    // too. It also has to precede the turn below, which reads the front's set turn and text angle
    // for the joined page.
    restore();
    if (r != RTN_OK) {
        return r;
    }

    const uint8_t folio = m_info.bFolio;
    m_info.bFolio = 0;
    r = execRotate90x(front, SIDE_FRONT, state);
    m_info.bFolio = folio;
    if (r != RTN_OK) {
        return r;
    }
    // Blank-page detection has no meaning for a joined page.
    return f.pBlankPageInfo != nullptr || b.pBlankPageInfo != nullptr ? RTN_PAR : RTN_OK;
}

// ---------------------------------------------------------------------------
// Chain steps
// ---------------------------------------------------------------------------

int32_t CNormalFilter::execDetectColorOrGray(CImg&, int32_t, int32_t) {
    return RTN_NOTSUPPORTED;
}

int32_t CNormalFilter::execResolutionConvertNormal(CImg&, int32_t, int32_t) {
    return RTN_NOTSUPPORTED;
}

int32_t CNormalFilter::execResolutionConvertWithReduceMoire(CImg&, int32_t, int32_t) {
    return RTN_NOTSUPPORTED;
}

int32_t CNormalFilter::execSkewCorrection(CImg&, int32_t, int32_t) {
    return RTN_NOTSUPPORTED;
}

int32_t CNormalFilter::execAutoSize(CImg&, int32_t, int32_t) {
    return RTN_NOTSUPPORTED;
}

int32_t CNormalFilter::execDropOutColor(CImg& img, int32_t side, int32_t state) {
    // A null record means the step is off and counts as success; the similar exec methods below
    // follow the same rule.
    tagDROPOUTCOLORINFO* info = m_info.NormalFilterInfo[side].pDropOutColorInfo;
    return info == nullptr ? RTN_OK : coreDropOutColor(img, side, state, info);
}

int32_t CNormalFilter::execEmphasisColor(CImg& img, int32_t side, int32_t state) {
    tagEMPHASISCOLORINFO* info = m_info.NormalFilterInfo[side].pEmphasisColorInfo;
    return info == nullptr ? RTN_OK : coreEmphasisColor(img, side, state, info);
}

int32_t CNormalFilter::execEraseBackPage(CImg& img, int32_t side, int32_t state) {
    tagERASEBACKPAGEINFO* info = m_info.NormalFilterInfo[side].pEraseBackPageInfo;
    return info == nullptr ? RTN_OK : coreEraseBackPage(img, side, state, info);
}

int32_t CNormalFilter::execColorToGray(CImg& img, int32_t side, int32_t state) {
    // There is no settings record for this step: the band's own sample count and the wanted output
    // decide. A page that is already gray passes unchanged, and so does colour when colour is
    // wanted.
    const Vum::tagIMAGEINFO* band = img;
    const bool colour = band->lSpp == 3;
    const bool grayOut = m_info.ImageInfo[1].lSpp == 1;
    return colour && grayOut ? coreColorToGray(img, side, state) : RTN_OK;
}

int32_t CNormalFilter::execGRC(CImg& img, int32_t side, int32_t state) {
    const tagNORMALFILTERINFO& n = m_info.NormalFilterInfo[side];
    if (n.pGRCInfo == nullptr) {
        return RTN_OK;
    }
    const Vum::tagIMAGEINFO& out = m_info.ImageInfo[1];
    // The wanted output, not the incoming band, picks the mode. Three samples are tested first
    // because colour output of 8 bits would otherwise be taken for gray.
    if (out.lSpp == 3) {
        return coreGRC(img, side, state, n.pGRCInfo, COLORMODE_COLOR, n.bPhotoMode != 0, false);
    }
    if (out.lBps == 8) {
        return coreGRC(img, side, state, n.pGRCInfo, COLORMODE_GRAY, n.bPhotoMode != 0, false);
    }
    // Output that is neither colour nor 8-bit is treated as black and white. The diffusion flag
    // then comes from the binarisation record, so that record is required. Photo mode does not
    // count here, just as diffusion does not count for colour or gray.
    if (n.pGrayToBinaryInfo == nullptr) {
        return RTN_PAR;
    }
    const bool diffusion = n.pGrayToBinaryInfo->Method == CGrayToBinary::kMethodErrorDiffusion;
    return coreGRC(img, side, state, n.pGRCInfo, COLORMODE_BW, false, diffusion);
}

int32_t CNormalFilter::execGRCFolio(CImg& img, int32_t state) {
    if (img.isNull()) {
        return RTN_OK;
    }
    Vum::tagIMAGEINFO* page = img;
    const int32_t width = page->lWidth;
    const int32_t xpos = page->lXpos;
    // Each half is corrected with its own side's settings by narrowing the header, without moving
    // pixels. A page 1000 wide is first shown as 500 pixels, then as 500 pixels with lXpos 500.
    const int32_t half = width / 2;

    page->lWidth = half;
    int32_t r = execGRC(img, SIDE_FRONT, state);
    // The header is fetched again after each run before it is restored, and the width comes back
    // before the result is tested, so a failure does not leave a half-width page behind.
    page = img;
    page->lWidth = width;
    if (r != RTN_OK) {
        return r;
    }
    page->lXpos = half;
    page->lWidth = half;
    r = execGRC(img, SIDE_BACK, state);
    page = img;
    page->lXpos = xpos;
    page->lWidth = width;
    return r;
}

int32_t CNormalFilter::execEmphasisEdge(CImg& img, int32_t side, int32_t state) {
    tagEMPHASISEDGEINFO* info = m_info.NormalFilterInfo[side].pEmphasisEdgeInfo;
    return info == nullptr ? RTN_OK : coreEmphasisEdge(img, side, state, info);
}

int32_t CNormalFilter::execGrayToBinary(CImg& img, int32_t side, int32_t state) {
    tagGRAYTOBINARYINFO* info = m_info.NormalFilterInfo[side].pGrayToBinaryInfo;
    return info == nullptr ? RTN_OK : coreGrayToBinary(img, side, state, info);
}

int32_t CNormalFilter::execEPubFilter(CImg& img, int32_t side, int32_t state) {
    tagEPUBFILTERINFO* info = m_info.NormalFilterInfo[side].pEPubFilterInfo;
    return info == nullptr ? RTN_OK : coreEPubFilter(img, side, state, info);
}

int32_t CNormalFilter::execBinIPFilter(CImg& img, int32_t side, int32_t state) {
    tagBINIPFILTERINFO* info = m_info.NormalFilterInfo[side].pBinIPFilterInfo;
    return info == nullptr ? RTN_OK : coreBinIPFilter(img, side, state, info);
}

int32_t CNormalFilter::execInverse(CImg& img, int32_t side, int32_t state) {
    return m_info.NormalFilterInfo[side].bInverse == 0 ? RTN_OK : coreInverse(img, side, state);
}

int32_t CNormalFilter::execPutImageOnSide(CImg& front, CImg& back, int32_t state, IPlatenPainter* frontPlaten,
                                          IPlatenPainter* backPlaten) {
    if (m_info.bFolio == 0) {
        return RTN_OK;
    }
    // An empty front swaps the roles: the back is the image the step works on and the front its
    // partner, the fourth value is 0 instead of 1, and the platens change places with the images.
    if (front.isNull()) {
        tagPUTIMAGEONSIDEINFO record{kPutImageOnSideInfoSize, 1, &front, 0, backPlaten, frontPlaten};
        const int32_t r = corePutImageOnSide(back, state, &record);
        if (r == RTN_OK) {
            front.deleteImg();
        }
        return r;
    }
    tagPUTIMAGEONSIDEINFO record{kPutImageOnSideInfoSize, 1, &back, 1, frontPlaten, backPlaten};
    const int32_t r = corePutImageOnSide(front, state, &record);
    // The partner is dropped after success alone; a failed join keeps both images.
    if (r == RTN_OK) {
        back.deleteImg();
    }
    return r;
}

int32_t CNormalFilter::execTextImageDirection(CImg& img, int32_t side, int32_t state) {
    tagTEXTIMAGEDIRECTIONINFO* info = m_info.NormalFilterInfo[side].pTextImageDirectionInfo;
    return info == nullptr ? RTN_OK : coreTextImageDirection(img, side, state, info);
}

int32_t CNormalFilter::execRotate90x(CImg& img, int32_t side, int32_t state) {
    const tagNORMALFILTERINFO& n = m_info.NormalFilterInfo[side];
    // The detected turn is the text's clockwise turn; turning on by its rest to a
    // full turn puts the text upright.
    int32_t degree = n.pTextImageDirectionInfo != nullptr ? 360 - n.pTextImageDirectionInfo->nDeg : 0;
    // A text record starts the angle at 360 - nDeg, so a text angle of 0 gives 360 and still runs
    // the rotation. The early return takes an angle of exactly 0, as on a side without a text
    // record.
    if (n.pRotate90xInfo == nullptr) {
        if (degree == 0) {
            return RTN_OK;
        }
    } else if (side == SIDE_FRONT) {
        degree += n.pRotate90xInfo->lDegree;
    } else {
        // The back of a sheet turned one way shows turned the other way.
        degree = degree - n.pRotate90xInfo->lDegree + 360;
    }
    // The sum is not reduced to one turn here. A text angle of 90 and a set turn of 90 give 270 +
    // 90 = 360 on the front and 270 - 90 + 360 = 540 on the back; without a text record, a back
    // set to 90 gets 270.
    tagROTATE90XINFO record{kRotate90xInfoSize, degree};
    return coreRotate90x(img, side, state, &record);
}

int32_t CNormalFilter::execIsBlankPage(CImg& img, int32_t side, int32_t state) {
    tagBLANKPAGEINFO* info = m_info.NormalFilterInfo[side].pBlankPageInfo;
    return info == nullptr ? RTN_OK
                           : coreIsBlankPage(img, side, state, info, kBlankLevel, kBlankLevel, kBlankLevel);
}

int32_t CNormalFilter::setOcrPath(const char* path) {
    // The path is held in a fixed buffer of this object, and the result of the copy is returned
    // for the caller to test.
    return copyOcrPath(m_szOcrPath, sizeof m_szOcrPath, path);
}

}  // namespace Vum::Rastro
