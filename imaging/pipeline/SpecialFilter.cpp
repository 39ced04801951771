// The model filter object: settings, the chains and the calibration routes (see
// SpecialFilter.h). The step drivers are in SpecialFilterSteps.cpp.
#include "pipeline/SpecialFilter.h"

#include <algorithm>

#include "core/ResultCodes.h"
#include "core/VumLogger.h"
#include "pipeline/ChainSteps.h"
#include "pipeline/LinearExpansion.h"
#include "pipeline/OneLineImage.h"
#include "pipeline/ShadingData.h"
#include "pipeline/ZTNessaLogger.h"

namespace Vum::Rastro::ZTQ417 {

namespace {

using Step = int32_t (CSpecialFilter::*)(CImg&, int32_t, int32_t);

// Runs the steps in order on one side; the first non-zero result ends the run.
template <size_t N>
int32_t runSteps(CSpecialFilter& filter, const Step (&steps)[N], CImg& img, int32_t side, int32_t state) {
    for (Step step : steps) {
        // Each step gets the image as the previous one left it, so the order in the array is the
        // processing order.
        const int32_t r = (filter.*step)(img, side, state);
        if (r != RTN_OK) {
            return r;
        }
    }
    return RTN_OK;
}

}  // namespace

CSpecialFilter::CSpecialFilter() = default;

CSpecialFilter::~CSpecialFilter() = default;

int32_t CSpecialFilter::setInfo(CImg& img, void* info) {
    if (info == nullptr) {
        VumLogger::writeLog("CSpecialFilter::setInfo return RTN_PAR. (lpInfo == 0)");
        return RTN_PAR;
    }
    // Cleared before the size is checked, so a record of unknown size leaves the model empty
    // instead of keeping the old settings. A null info returns earlier and keeps them.
    m_model = tagFILTERDUPLEXINFO{};
    // Both record layouts start with their size in a 32-bit word, and that word alone decides how
    // the rest is read.
    const uint32_t size = *static_cast<const uint32_t*>(info);
    const Vum::tagIMAGEINFO* band = img;
    if (size == kFilterSimplexInfoSize) {
        const auto& simplex = *static_cast<const tagFILTERSIMPLEXINFO*>(info);
        ZTNessaLogger::writeFILTERSIMPLEXINFO(simplex);
        ZTNessaLogger::writeIMAGEINFO(band);
        // The other methods can then use one layout for both kinds; ulSize still tells them
        // whether a back side is in use.
        m_model = toDuplexLayout(simplex);
    } else if (size == kFilterDuplexInfoSize) {
        const auto& duplex = *static_cast<const tagFILTERDUPLEXINFO*>(info);
        ZTNessaLogger::writeFILTERDUPLEXINFO(duplex);
        ZTNessaLogger::writeIMAGEINFO(band);
        m_model = duplex;
    } else {
        VumLogger::writeLog("CSpecialFilter::setInfo return RTN_PAR. (%d is not match info sizes.)",
                            static_cast<int>(size));
        return RTN_PAR;
    }

    tagNORMALFILTERSETTINGS generic = toNormalSettings(m_model);
    // The base class gets its own reduced record, and its refusal ends the call before the model's
    // own checks. m_model is already replaced by then.
    int32_t r = CNormalFilter::setInfo(img, &generic);
    if (r != RTN_OK) {
        return r;
    }
    r = checkParamError(SIDE_FRONT);
    if (r == RTN_OK && m_model.ulSize == kFilterDuplexInfoSize) {
        r = checkParamError(SIDE_BACK);
    }
    return r;
}

int32_t CSpecialFilter::checkParamError(int32_t side) {
    const tagNORMALFILTERINFO& n = modelNormal(side);
    const tagSPECIALFILTERINFO& s = special(side);
    // Automatic size and deskew both work from the page corners, so they need the corner detection
    // record.
    if ((n.bAutoSize != 0 || n.bSkewCorrection != 0) && s.pDetect4PointsInfo == nullptr) {
        return RTN_PAR;
    }
    if (s.bCardScan != 0 && (s.pDetect4PointsInfo == nullptr || s.pFeedingDirectionInfo == nullptr)) {
        return RTN_PAR;
    }
    // The back's turn reads the back's margins: both sides have a feeding record or
    // neither has.
    if (m_model.ulSize == kFilterDuplexInfoSize &&
        (special(SIDE_FRONT).pFeedingDirectionInfo == nullptr) !=
            (special(SIDE_BACK).pFeedingDirectionInfo == nullptr)) {
        return RTN_PAR;
    }
    return RTN_OK;
}

void CSpecialFilter::clear() {
    // Per-side controllers first, then the ones shared by both sides, then the base class. A new
    // step controller needs its own line here, or it keeps its state from one page to the next.
    for (int32_t s = 0; s < 2; ++s) {
        m_CollectArray[s].clear();
        m_CutOffset[s].clear();
        m_Detect4Points[s].clear();
        m_CorrectUnusualScanningDirection[s].clear();
        m_MakePage[s].clear();
        m_ColorGapCorrect[s].clear();
        m_CutOut[s].clear();
        m_RmvShadow[s].clear();
        m_SRGBConversion[s].clear();
        m_ColorSaturate[s].clear();
        m_DetectRes[s].clear();
        m_FixPage[s].clear();
    }
    m_ExtendBitData12To16.clear();
    m_CollectArrayForDuplex.clear();
    m_Detect4PointsDuplex.clear();
    CNormalFilter::clear();
}

// ---------------------------------------------------------------------------
// The chains
// ---------------------------------------------------------------------------

int32_t CSpecialFilter::ZTNessaFilter(CImg& img, int32_t state) {
    // The one-sided chain widens 12-bit data and has no cut-offset step; the two-sided chain below
    // is the other way round. Changes to one chain are therefore not automatically right for the
    // other.
    if (m_model.ulSize == kFilterSimplexInfoSize) {
        static constexpr Step kSimplex[] = {
            &CSpecialFilter::execCollectArrayForSimplex,
            &CSpecialFilter::execExtendBitData12To16,
            &CSpecialFilter::execDetect4Points,
            &CSpecialFilter::execShading,
            &CSpecialFilter::execLinearExpansion,
            &CSpecialFilter::execCorrectUnusualScanningDirection,
            &CSpecialFilter::execSpecialFilter,
            &CSpecialFilter::execNormalFilter,
            &CSpecialFilter::execFixPage,
        };
        return runSteps(*this, kSimplex, img, SIDE_FRONT, state);
    }
    // With no valid settings the image passes through unchanged and the call still succeeds.
    if (m_model.ulSize != kFilterDuplexInfoSize) {
        return RTN_OK;
    }

    CImg& back = m_backImage;
    int32_t r;
    // Up to 2, one image carries both sides and the collecting step splits it into img and back.
    // Above 2 the sides arrive separately, so m_backImage must already hold the back's data before
    // this call.
    if (inputInfo().ulRGBOrder <= 2) {
        r = execCollectArrayForDuplex(img, back, state);
    } else {
        r = execCollectArrayForSimplex(img, SIDE_FRONT, state);
        if (r == RTN_OK) {
            r = execCollectArrayForSimplex(back, SIDE_BACK, state);
        }
    }
    if (r != RTN_OK) {
        return r;
    }
    static constexpr Step kPlace[] = {&CSpecialFilter::execCutOffset};
    static constexpr Step kCorners[] = {&CSpecialFilter::execDetect4Points};
    static constexpr Step kSide[] = {
        &CSpecialFilter::execShading,
        &CSpecialFilter::execLinearExpansion,
        &CSpecialFilter::execCorrectUnusualScanningDirection,
        &CSpecialFilter::execSpecialFilter,
    };
    static constexpr Step kFinish[] = {&CSpecialFilter::execNormalFilter, &CSpecialFilter::execFixPage};
    // Goes stage by stage, not side by side: both sides finish the cut offset before either looks
    // for corners, and both have been through corner detection before the front starts kSide. The
    // list compiles because the two arrays have the same length; a second step in just one of them
    // would give the pointers different types.
    for (const auto* steps : {&kPlace, &kCorners}) {
        if ((r = runSteps(*this, *steps, img, SIDE_FRONT, state)) != RTN_OK ||
            (r = runSteps(*this, *steps, back, SIDE_BACK, state)) != RTN_OK) {
            return r;
        }
    }
    // From here the front runs its whole list before the back starts, and a failure on the front
    // leaves the back unprocessed.
    if ((r = runSteps(*this, kSide, img, SIDE_FRONT, state)) != RTN_OK ||
        (r = runSteps(*this, kSide, back, SIDE_BACK, state)) != RTN_OK) {
        return r;
    }
    // Without folio each side is finished as an image of its own, with the back left in
    // m_backImage.
    if (m_model.bFolio == 0) {
        if ((r = runSteps(*this, kFinish, img, SIDE_FRONT, state)) != RTN_OK) {
            return r;
        }
        return runSteps(*this, kFinish, back, SIDE_BACK, state);
    }
    // Folio joins both sides in img, so what follows runs once, with the front's settings. Each
    // side's shading step is passed along, and its pointer is null while that controller has no
    // step.
    r = execPutImageOnSide(img, back, state, m_Shading[SIDE_FRONT].m_pIP, m_Shading[SIDE_BACK].m_pIP);
    if (r == RTN_OK) {
        r = execNormalFolioFilter(img, state);
    }
    return r == RTN_OK ? execFixPage(img, SIDE_FRONT, state) : r;
}

int32_t CSpecialFilter::execSpecialFilter(CImg& img, int32_t side, int32_t state) {
    // Deskew comes before automatic size and cut-out, so these two work on the straightened image.
    // All of it runs ahead of execNormalFilter, which therefore sees the page in its final cut.
    static constexpr Step kSteps[] = {
        &CSpecialFilter::execMakePage,
        &CSpecialFilter::execColorGapCorrect,
        &CSpecialFilter::execResolutionConvertWithReduceMoire,
        &CSpecialFilter::execResolutionConvertNormal,
        &CSpecialFilter::execRmvShadow,
        &CSpecialFilter::execSkewCorrection,
        &CSpecialFilter::execAutoSize,
        &CSpecialFilter::execCutOut,
    };
    return runSteps(*this, kSteps, img, side, state);
}

int32_t CSpecialFilter::execNormalFilter(CImg& img, int32_t side, int32_t state) {
    // Detection of colour and resolution comes first, while the image has not yet been altered by
    // the steps below. The tone and edge steps need gray or colour levels and so stand before
    // execGrayToBinary; execBinIPFilter stands after it to receive its result.
    static constexpr Step kSteps[] = {
        &CSpecialFilter::execDetectColorOrGray,
        &CSpecialFilter::execDetectResolution,
        &CSpecialFilter::execEraseBackPage,
        &CSpecialFilter::execDropOutColor,
        &CSpecialFilter::execEmphasisColor,
        &CSpecialFilter::execColorToGray,
        &CSpecialFilter::execSRGBConversion,
        &CSpecialFilter::execGRC,
        &CSpecialFilter::execColorSaturate,
        &CSpecialFilter::execEmphasisEdge,
        &CSpecialFilter::execTextImageDirection,
        &CSpecialFilter::execRotate90x,
        &CSpecialFilter::execGrayToBinary,
        &CSpecialFilter::execEPubFilter,
        &CSpecialFilter::execBinIPFilter,
        &CSpecialFilter::execIsBlankPage,
        &CSpecialFilter::execInverse,
    };
    return runSteps(*this, kSteps, img, side, state);
}

int32_t CSpecialFilter::execNormalFolioFilter(CImg& img, int32_t state) {
    // The list is split in two because execGRCFolio takes no side and so does not fit the Step
    // type. The order also differs from execNormalFilter: there execSRGBConversion runs before the
    // GRC step, here after it.
    static constexpr Step kBefore[] = {
        &CSpecialFilter::execDetectColorOrGray, &CSpecialFilter::execDetectResolution,
        &CSpecialFilter::execEraseBackPage,     &CSpecialFilter::execDropOutColor,
        &CSpecialFilter::execEmphasisColor,     &CSpecialFilter::execColorToGray,
    };
    static constexpr Step kAfter[] = {
        &CSpecialFilter::execSRGBConversion, &CSpecialFilter::execColorSaturate,
        &CSpecialFilter::execEmphasisEdge,   &CSpecialFilter::execTextImageDirection,
        &CSpecialFilter::execRotate90x,      &CSpecialFilter::execGrayToBinary,
        &CSpecialFilter::execEPubFilter,     &CSpecialFilter::execBinIPFilter,
        &CSpecialFilter::execIsBlankPage,    &CSpecialFilter::execInverse,
    };
    int32_t r = runSteps(*this, kBefore, img, SIDE_FRONT, state);
    if (r == RTN_OK) {
        r = execGRCFolio(img, state);
    }
    return r == RTN_OK ? runSteps(*this, kAfter, img, SIDE_FRONT, state) : r;
}

int32_t CSpecialFilter::NormalFilterSimplex(CImg& img, tagFILTERSIMPLEXINFO* info, bool front) {
    // Replaces the settings of the whole object, not just for this call, so a chain run afterwards
    // uses this record until the next setInfo.
    const int32_t r = setInfo(img, info);
    return r != RTN_OK ? r : execNormalFilter(img, front ? SIDE_FRONT : SIDE_BACK, IMAGESTATE_COMPLETE);
}

int32_t CSpecialFilter::NormalFilterFolio(CImg& img, tagFILTERDUPLEXINFO* info) {
    const int32_t r = setInfo(img, info);
    // The image is expected to hold both sides already, since no joining is done here; it is
    // treated as one complete page.
    return r != RTN_OK ? r : execNormalFolioFilter(img, IMAGESTATE_COMPLETE);
}

tagDUMMYPIXELS CSpecialFilter::getDummyPixels(int32_t) {
    return tagDUMMYPIXELS{{0, 0, 0}};
}

int32_t CSpecialFilter::getMaxWidthWithoutDummyPixels(long width, long) {
    // No columns are taken off: a width of 5000 gives 5000, in line with the zero counts of
    // getDummyPixels.
    return static_cast<int32_t>(width);
}

int32_t CSpecialFilter::execLinearExpansion(CImg& img, int32_t, int32_t) {
    // The sample order comes from the input description, not from the header of img, which earlier
    // steps may have changed.
    return LinearExpansion(img, inputInfo().ulRGBOrder);
}

int32_t CSpecialFilter::execMackOneLineImage(CImg& img) {
    const Vum::tagIMAGEINFO& in = inputInfo();
    return MackOneLineImage(img, getMaxWidthWithoutDummyPixels(in.lWidth, in.lXResolution));
}

// ---------------------------------------------------------------------------
// Light calibration and shading
// ---------------------------------------------------------------------------

void CSpecialFilter::AdjustLightFirst(tagADJUSTINFO* info, int32_t mode) {
    // Only the logging needs a record; a null info is still handed on to m_AdjustLight.
    if (info != nullptr) {
        ZTNessaLogger::writeADJUSTINFO(*info);
    }
    m_AdjustLight.AdjustLightFirst(info, mode);
}

int32_t CSpecialFilter::AdjustLightLast(CImg& frontOut, CImg& backOut, CImg& band, tagADJUSTINFO* info) {
    if (info == nullptr) {
        return RTN_PAR;
    }
    ZTNessaLogger::writeADJUSTINFO(*info);
    // A reference into the model, so the lines below overwrite the input description that setInfo
    // stored. The steps called here read their geometry from the settings, and these must describe
    // the calibration band.
    Vum::tagIMAGEINFO& in = m_model.ImageInfo[0];
    in = *static_cast<Vum::tagIMAGEINFO*>(band);
    // The model must not keep a pointer to pixels that belong to the band.
    in.lpImage = nullptr;
    // A two-sided band holds both sides: each is half of it.
    const bool duplex = info->bDuplex != 0;
    if (duplex) {
        // A duplex band 10000 samples wide is described as 5000 per side, and its line length is
        // halved in the same way; the height stays.
        in.lWidth /= 2;
        in.lSync /= 2;
    }
    // The band counts as a complete image, so collecting finishes within this one call. In the
    // duplex case the front stays in band and the back goes to backOut.
    int32_t r = duplex ? execCollectArrayForDuplex(band, backOut, IMAGESTATE_COMPLETE)
                       : execCollectArrayForSimplex(band, SIDE_FRONT, IMAGESTATE_COMPLETE);
    if (r == RTN_OK) {
        r = execExtendBitData12To16(band, SIDE_FRONT, IMAGESTATE_COMPLETE);
    }
    if (r == RTN_OK && duplex) {
        r = execExtendBitData12To16(backOut, SIDE_FRONT, IMAGESTATE_COMPLETE);
    }
    if (r == RTN_OK) {
        // Reduction to one line comes after the widening, so it works on the 16-bit samples.
        r = execMackOneLineImage(band);
    }
    if (r == RTN_OK && duplex) {
        r = execMackOneLineImage(backOut);
    }
    if (r == RTN_OK) {
        // frontOut is set only when all steps succeeded. After a failure band and backOut may
        // already have been altered, so the caller should not use them.
        frontOut.attachImg(band);
    }
    return r;
}

int32_t CSpecialFilter::AdjustLightNext(CImg& band, tagADJUSTINFO* info) {
    CImg front;
    CImg back;
    int32_t r = AdjustLightLast(front, back, band, info);
    if (r == RTN_OK) {
        // For a one-sided band back is still empty here; info tells the adjustment which case it
        // has. Both images are local and are released on return.
        r = m_AdjustLight.AdjustLightNext(front, back, info);
    }
    return r;
}

int32_t CSpecialFilter::makeShadingData(CImg& white, CImg& black, tagADJUSTINFO* info, tagSIDE side,
                                        const unsigned char* block, uint32_t size) {
    // side is used as an array index below, so other values have to be turned away first.
    if (side != SIDE_FRONT && side != SIDE_BACK) {
        return RTN_PAR;
    }
    // The step is created in this side's own controller, the same one that ZTNessaFilter reads
    // when it joins a folio.
    return BuildShadingData(m_AdjustLight, m_Shading[side], white, black, info, side, block, size);
}

}  // namespace Vum::Rastro::ZTQ417
