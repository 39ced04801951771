// CSpecialFilter, this scanner model's filter object: it takes the caller's request
// record at every call and runs the fixed chain that turns raw sensor bands, or JPEG
// bands, into finished pages, and it routes the light calibration and the shading
// build to its light-adjustment object.
//
//   setInfo            the request (220 one-sided, 336 two-sided) into the model copy
//                      and, as a 272-byte generic record, into the base
//   ZTNessaFilter      the chain driver behind IP / IPFirst / IPMiddle / IPLast
//   execSpecialFilter  the model steps of one side (order, conversions, geometry)
//   execNormalFilter   the model's order of the generic steps of one side
//   execNormalFolioFilter  the same on a joined front-and-back page
//   exec...            one step driver per step (SpecialFilterSteps.cpp)
//   AdjustLight...     the calibration routes; makeShadingData the shading build
//
// Band protocol: the collection runs in collect mode, so first and middle bands are
// absorbed there and every later step sees the whole page at the last band. The
// object serves one caller at a time.
#pragma once

#include <cstdint>

#include "core/IPController.h"
#include "core/Img.h"
#include "pipeline/AdjustLight.h"
#include "pipeline/CollectArray.h"
#include "pipeline/ColorConversion.h"
#include "pipeline/ColorGapCorrect.h"
#include "pipeline/ColorSaturate.h"
#include "pipeline/CorrectUnusualScanningDirection.h"
#include "pipeline/CutOffset.h"
#include "pipeline/CutOut.h"
#include "pipeline/Detect4Points.h"
#include "pipeline/DetectRes.h"
#include "pipeline/FilterRecords.h"
#include "pipeline/MakePage.h"
#include "pipeline/NormalFilter.h"
#include "pipeline/RmvShadow.h"
#include "pipeline/Shading.h"

namespace Vum::Rastro::ZTQ417 {

class CSpecialFilter : public Vum::Rastro::CNormalFilter {
public:
    CSpecialFilter();
    ~CSpecialFilter() override;

    const char* getName() const override { return "SpecialFilter"; }
    // The chain on the image for band state 0, 1, 2 and 3.
    int32_t IP(CImg& img) override { return ZTNessaFilter(img, IMAGESTATE_COMPLETE); }
    int32_t IPFirst(CImg& img) override { return ZTNessaFilter(img, IMAGESTATE_FIRST); }
    int32_t IPMiddle(CImg& img) override { return ZTNessaFilter(img, IMAGESTATE_MIDDLE); }
    int32_t IPLast(CImg& img) override { return ZTNessaFilter(img, IMAGESTATE_LAST); }

    // info is a tagFILTERSIMPLEXINFO* (ulSize 220) or tagFILTERDUPLEXINFO* (336).
    // 2 for a null record or another size (each with its log line), for a normal
    // record of a size the generic chain does not know, or when checkParamError
    // refuses a side; 5 for inconsistent generic settings; else 0.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override { return setInfo(img, info); }
    int32_t setInfoMiddle(CImg& img, void* info) override { return setInfo(img, info); }
    int32_t setInfoLast(CImg& img, void* info) override { return setInfo(img, info); }

    // Deletes every step object but the shading steps (whose data serves every
    // later page), then the generic steps.
    void clear() override;

    // The chain for the model copy's request; 0 without one.
    int32_t ZTNessaFilter(CImg& img, int32_t state);
    int32_t execSpecialFilter(CImg& img, int32_t side, int32_t state);
    using CNormalFilter::execNormalFilter;
    int32_t execNormalFilter(CImg& img, int32_t side, int32_t state) override;
    int32_t execNormalFolioFilter(CImg& img, int32_t state);

    // setInfo, then the model's generic chain of side 0 (front) or 1 as a whole page.
    int32_t NormalFilterSimplex(CImg& img, tagFILTERSIMPLEXINFO* info, bool front);
    // setInfo, then the folio chain as a whole page.
    int32_t NormalFilterFolio(CImg& img, tagFILTERDUPLEXINFO* info);

    // img takes over the back image / the back image takes over img.
    void getBackImage(CImg& img) { img.attachImg(m_backImage); }
    void setBackImage(CImg& img) { m_backImage.attachImg(img); }
    const CImg& backImage() const { return m_backImage; }

    static tagDUMMYPIXELS getDummyPixels(int32_t resolution);
    int32_t getMaxWidthWithoutDummyPixels(long width, long resolution) override;

    // 2 when the side's switches need a corner or feeding record it lacks; also when
    // exactly one side of a two-sided request has a feeding record (the back's turn
    // would read margins it does not have).
    int32_t checkParamError(int32_t side);

    // The calibration read into its one-line average (MackOneLineImage).
    int32_t execMackOneLineImage(CImg& img);
    // The raw data's levels stretched (LinearExpansion); always 0.
    int32_t execLinearExpansion(CImg& img, int32_t side, int32_t state);

    // Light calibration: see pipeline/AdjustLight.h for the machine.
    void AdjustLightFirst(tagADJUSTINFO* info, int32_t mode);
    int32_t AdjustLightNext(CImg& band, tagADJUSTINFO* info);
    // The calibration band into one-line references: front into frontOut, the back of
    // a two-sided band into backOut.
    int32_t AdjustLightLast(CImg& frontOut, CImg& backOut, CImg& band, tagADJUSTINFO* info);
    // The shading data of one side (BuildShadingData); never throws.
    int32_t makeShadingData(CImg& white, CImg& black, tagADJUSTINFO* info, tagSIDE side,
                            const unsigned char* block, uint32_t size);

    // The feed offset in micrometres, and in lines at a resolution.
    void setOffset(int32_t micrometres) { m_feedOffset.setOffset(micrometres); }
    int32_t offset() const { return m_feedOffset.offset(); }
    int32_t getOffset(int32_t resolution) const { return m_feedOffset.getOffset(resolution); }

    const tagFILTERDUPLEXINFO& ModelSettings() const { return m_model; }
    const CAdjustLight& adjustLight() const { return m_AdjustLight; }
    const CShading* shadingStep(int32_t side) const { return m_Shading[side].m_pIP; }

    // Step drivers, each (image, side, band state) unless noted.
    int32_t execCollectArrayForSimplex(CImg& img, int32_t side, int32_t state);
    int32_t execExtendBitData12To16(CImg& img, int32_t side, int32_t state);
    int32_t execCollectArrayForDuplex(CImg& img, CImg& back, int32_t state);
    int32_t collectDuplexLast(CCollectArrayForJpeg& step, CImg& img, CImg& back, tagCOLLECTARRAYINFO& info);
    int32_t execCutOffset(CImg& img, int32_t side, int32_t state);
    int32_t execDetect4Points(CImg& img, int32_t side, int32_t state);
    // Not in any chain: both sides in one detector pass.
    int32_t execDetect4PointsDuplex(CImg& front, CImg& back, int32_t state);
    int32_t execShading(CImg& img, int32_t side, int32_t state);
    int32_t execCorrectUnusualScanningDirection(CImg& img, int32_t side, int32_t state);
    int32_t execMakePage(CImg& img, int32_t side, int32_t state);
    int32_t execColorGapCorrect(CImg& img, int32_t side, int32_t state);
    int32_t execResolutionConvertWithReduceMoire(CImg& img, int32_t side, int32_t state) override;
    int32_t execResolutionConvertNormal(CImg& img, int32_t side, int32_t state) override;
    int32_t execRmvShadow(CImg& img, int32_t side, int32_t state);
    int32_t execSkewCorrection(CImg& img, int32_t side, int32_t state) override;
    int32_t execAutoSize(CImg& img, int32_t side, int32_t state) override;
    int32_t execCutOut(CImg& img, int32_t side, int32_t state);
    int32_t execDetectColorOrGray(CImg& img, int32_t side, int32_t state) override;
    int32_t execDetectResolution(CImg& img, int32_t side, int32_t state);
    int32_t execSRGBConversion(CImg& img, int32_t side, int32_t state);
    int32_t execColorSaturate(CImg& img, int32_t side, int32_t state);
    int32_t execRotate90x(CImg& img, int32_t side, int32_t state) override;
    int32_t execGrayToBinary(CImg& img, int32_t side, int32_t state) override;
    int32_t execFixPage(CImg& img, int32_t side, int32_t state);

    // Gray-test levels around 136 by sensitivity level 0..7.
    static constexpr uint8_t LOWER_GRAY_THRESHOLD_FROM_SLICE_CONST[8] = {48, 56, 48, 36, 24, 16, 8, 0};
    static constexpr uint8_t HIGHER_GRAY_THRESHOLD_FROM_SLICE_CONST[8] = {32, 40, 32, 32, 24, 16, 8, 0};
    static constexpr uint8_t kGrayFirstLevel = 136;
    static constexpr int32_t kMaxGapCorrectYResolution = 399;

protected:
    // Steps that call outside engines; a test filter may hand in stand-ins.
    virtual CDetect4Points* createDetect4Points() { return new CDetect4Points(); }
    virtual CDetectRes* createDetectRes() { return new CDetectRes(); }

    // The input and output descriptions of the model copy.
    const Vum::tagIMAGEINFO& inputInfo() const { return m_model.ImageInfo[0]; }
    const Vum::tagIMAGEINFO& outputInfo() const { return m_info.ImageInfo[1]; }
    const tagNORMALFILTERINFO& modelNormal(int32_t side) const { return m_model.NormalFilterInfo[side]; }
    const tagSPECIALFILTERINFO& special(int32_t side) const { return m_model.SpecialFilterInfo[side]; }
    int32_t usableWidth();
    tagCOLLECTARRAYINFO collectInfo(bool withHeight);
    // Rescales the corner coordinates and rectDoc of the side's corner record.
    void rescaleCorners(int32_t side, int32_t newX, int32_t oldX, int32_t newY, int32_t oldY);
    int32_t convertResolution(CIPController<CResolutionConvertNormal>& c, CImg& img, int32_t side,
                              int32_t state);
    int32_t convertResolution(CIPController<CResolutionConvertWithReduceMoire>& c, CImg& img, int32_t side,
                              int32_t state);
    tagRESOLUTIONCONVERTINFO resolutionRecord(CImg& img, int32_t side, int32_t state, bool& refused);

    tagFILTERDUPLEXINFO m_model{};
    CImg m_backImage;
    CAdjustLight m_AdjustLight;

    CIPController<CCollectArrayForJpeg> m_CollectArray[2];
    CIPController<CExtendBitData12To16> m_ExtendBitData12To16;
    CIPController<CCollectArrayForJpeg> m_CollectArrayForDuplex;
    CIPController<CDetect4PointsDuplex> m_Detect4PointsDuplex;
    CIPController<CCutOffset> m_CutOffset[2];
    CIPController<CDetect4Points> m_Detect4Points[2];
    CIPController<CShading> m_Shading[2];
    CIPController<CCorrectUnusualScanningDirection> m_CorrectUnusualScanningDirection[2];
    CIPController<CMakePage> m_MakePage[2];
    CIPController<CColorGapCorrect> m_ColorGapCorrect[2];
    CIPController<CCutOut> m_CutOut[2];
    CIPController<CRmvShadow> m_RmvShadow[2];
    CIPController<CSRGBConversion> m_SRGBConversion[2];
    CIPController<CColorSaturate> m_ColorSaturate[2];
    CIPController<CDetectRes> m_DetectRes[2];
    CIPController<CMakePage> m_FixPage[2];

    CFeedOffset m_feedOffset;

private:
    // The word the colour-or-gray step writes its decision into.
    uint32_t m_ulColorOrGrayResult[2]{};
    int32_t m_lDetectedResolution[2]{};
};

}  // namespace Vum::Rastro::ZTQ417
