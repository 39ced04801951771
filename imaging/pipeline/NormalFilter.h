// CNormalFilter, the generic filter chain every model filter derives from: the
// settings of the generic steps for both sides of a page, one band controller per
// step and side, and the order in which the steps run on a page or on one band.
//
// The model filter supplies the steps this class leaves as placeholders (colour or
// gray detection, resolution conversion, deskew, automatic size; they answer 1 here)
// and the image entries of CIPBase. A step is switched on by its record in the side's
// settings slot; a step object is made on first use and kept until clear().
//
// Constructing a filter opens the library log when none is open (and only when its
// file exists); destroying any filter closes the log for the process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/IPBase.h"
#include "core/IPController.h"
#include "core/Img.h"
#include "core/ResultCodes.h"
#include "core/VumLogger.h"
#include "pipeline/BinIPFilter.h"
#include "pipeline/ColorConversion.h"
#include "pipeline/CutOut.h"
#include "pipeline/DetectColorOrGray.h"
#include "pipeline/DropOutColor.h"
#include "pipeline/EPubFilter.h"
#include "pipeline/EmphasisEdge.h"
#include "pipeline/EraseBackPage.h"
#include "pipeline/FilterRecords.h"
#include "pipeline/GRC.h"
#include "pipeline/GrayToBinary.h"
#include "pipeline/IsBlankPage.h"
#include "pipeline/PlatenPainter.h"
#include "pipeline/PutImageOnSide.h"
#include "pipeline/ResolutionConvertNormal.h"
#include "pipeline/ResolutionConvertWithReduceMoire.h"
#include "pipeline/Rotate90x.h"
#include "pipeline/SkewCorrection.h"
#include "pipeline/TextImageDirection.h"

namespace Vum::Rastro {

class CNormalFilter : public CIPBase {
public:
    using tagIMAGESTATE = Vum::Rastro::tagIMAGESTATE;
    using tagSIDE = Vum::Rastro::tagSIDE;

    static constexpr size_t kOcrPathSize = 1024;
    // The byte values the blank-page entries hand the edge counter.
    static constexpr int32_t kBlankLevel = 128;

    CNormalFilter();
    ~CNormalFilter() override;
    CNormalFilter(const CNormalFilter&) = delete;
    CNormalFilter& operator=(const CNormalFilter&) = delete;

    // info is a tagNORMALFILTERSETTINGS* whose ulSize gives its form: one-sided 164,
    // 172, 176, 184 or 188 (front slot only), two-sided 224, 240, 248, 264 or 272.
    // Results: 2 for a null record (the settings kept), a form not listed or a slot
    // whose own size is not 56, 64, 68, 76 or 80 (the settings then cleared);
    // otherwise each slot is copied by its form and the sides are checked
    // (cehckInfoSEQError): 0 or 5.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override;
    int32_t setInfoMiddle(CImg& img, void* info) override;
    int32_t setInfoLast(CImg& img, void* info) override;

    // Deletes every step object with the bands its controller holds.
    virtual void clear();
    // 5 when the side binarises by the whole-page method (8) together with
    // bleed-through removal, or, without colour-or-gray detection, with a tone record
    // of non-zero brightness and contrast; else 0.
    virtual int32_t cehckInfoSEQError(int32_t side);

    // Single steps on a whole page, through the front controllers, independent of
    // setInfo.
    virtual int32_t DropOutColor(CImg& img, tagDROPOUTCOLORINFO* info);
    virtual int32_t EmphasisColor(CImg& img, tagEMPHASISCOLORINFO* info);
    virtual int32_t EraseBackPage(CImg& img, tagERASEBACKPAGEINFO* info);
    virtual int32_t ColorToGray(CImg& img);
    // errorDiffusion becomes the tone step's first flag, photo its second.
    virtual int32_t GRC(CImg& img, tagGRCINFO* info, ColorMode mode, bool errorDiffusion, bool photo);
    virtual int32_t EmphasisEdge(CImg& img, tagEMPHASISEDGEINFO* info);
    virtual int32_t GrayToBinary(CImg& img, tagGRAYTOBINARYINFO* info);
    virtual int32_t EPubFilter(CImg& img, tagEPUBFILTERINFO* info);
    virtual int32_t BinIPFilter(CImg& img, tagBINIPFILTERINFO* info);
    virtual int32_t Inverse(CImg& img);
    // left and right joined side by side; on success output takes the joined pixels.
    virtual int32_t PutImageOnSide(CImg& output, CImg& left, CImg& right);
    virtual int32_t TextImageDirection(CImg& img, tagTEXTIMAGEDIRECTIONINFO* info);
    virtual int32_t Rotate90x(CImg& img, tagROTATE90XINFO* info);
    virtual int32_t IsBlankPage(CImg& img, tagBLANKPAGEINFO* info);

    // The one-side chain: detection, conversions, bleed-through, drop-out, emphasis,
    // colour to gray, tone, edge emphasis, deskew, automatic size, text direction,
    // rotation, blank page, binarisation, inversion; the first non-zero result stops
    // it and is returned.
    virtual int32_t execNormalFilter(CImg& img, int32_t side, int32_t state);
    // Front then back; with the folio flag both sides are joined into the front (or,
    // when the front is empty, into the back) and the joined page is turned.
    virtual int32_t execNormalFilter(CImg& front, CImg& back, int32_t state);

    // Chain steps of one side for one band state; a step whose switch is off answers 0.
    virtual int32_t execDetectColorOrGray(CImg& img, int32_t side, int32_t state);
    virtual int32_t execResolutionConvertNormal(CImg& img, int32_t side, int32_t state);
    virtual int32_t execResolutionConvertWithReduceMoire(CImg& img, int32_t side, int32_t state);
    virtual int32_t execDropOutColor(CImg& img, int32_t side, int32_t state);
    virtual int32_t execEmphasisColor(CImg& img, int32_t side, int32_t state);
    virtual int32_t execEraseBackPage(CImg& img, int32_t side, int32_t state);
    virtual int32_t execColorToGray(CImg& img, int32_t side, int32_t state);
    virtual int32_t execGRC(CImg& img, int32_t side, int32_t state);
    // Tones the left half of a joined page by the front's settings, the right half by
    // the back's.
    virtual int32_t execGRCFolio(CImg& img, int32_t state);
    virtual int32_t execEmphasisEdge(CImg& img, int32_t side, int32_t state);
    virtual int32_t execSkewCorrection(CImg& img, int32_t side, int32_t state);
    virtual int32_t execAutoSize(CImg& img, int32_t side, int32_t state);
    virtual int32_t execGrayToBinary(CImg& img, int32_t side, int32_t state);
    virtual int32_t execEPubFilter(CImg& img, int32_t side, int32_t state);
    virtual int32_t execBinIPFilter(CImg& img, int32_t side, int32_t state);
    virtual int32_t execInverse(CImg& img, int32_t side, int32_t state);
    // frontPlaten and backPlaten: the platen colour of each side's part, or null.
    virtual int32_t execPutImageOnSide(CImg& front, CImg& back, int32_t state, IPlatenPainter* frontPlaten,
                                       IPlatenPainter* backPlaten);
    virtual int32_t execTextImageDirection(CImg& img, int32_t side, int32_t state);
    virtual int32_t execRotate90x(CImg& img, int32_t side, int32_t state);
    virtual int32_t execIsBlankPage(CImg& img, int32_t side, int32_t state);

    virtual int32_t getMaxWidthWithoutDummyPixels(long width, long resolution) = 0;

    // The text-direction engine's data folder for steps made from now on: 0; -1 for a
    // null path or one of kOcrPathSize characters or more (the old path kept).
    int32_t setOcrPath(const char* path);

    const tagNORMALFILTERSETTINGS& Settings() const { return m_info; }
    const char* OcrPath() const { return m_szOcrPath; }

protected:
    // One band state of a step: 1 starts the page and runs as a middle band, 0 the
    // whole page, 2 a middle band, 3 the last band; any other state 4, the step not
    // run. Logs "%30s.IP[%d] return %d".
    template <class T>
    int32_t execIP(CIPController<T>& controller, CImg& img, void* info, int32_t state);

    int32_t coreDropOutColor(CImg& img, int32_t side, int32_t state, tagDROPOUTCOLORINFO* info);
    int32_t coreEmphasisColor(CImg& img, int32_t side, int32_t state, tagEMPHASISCOLORINFO* info);
    int32_t coreEraseBackPage(CImg& img, int32_t side, int32_t state, tagERASEBACKPAGEINFO* info);
    int32_t coreColorToGray(CImg& img, int32_t side, int32_t state);
    int32_t coreGRC(CImg& img, int32_t side, int32_t state, tagGRCINFO* info, ColorMode mode, bool first,
                    bool second);
    int32_t coreEmphasisEdge(CImg& img, int32_t side, int32_t state, tagEMPHASISEDGEINFO* info);
    int32_t coreGrayToBinary(CImg& img, int32_t side, int32_t state, tagGRAYTOBINARYINFO* info);
    int32_t coreEPubFilter(CImg& img, int32_t side, int32_t state, tagEPUBFILTERINFO* info);
    int32_t coreBinIPFilter(CImg& img, int32_t side, int32_t state, tagBINIPFILTERINFO* info);
    int32_t coreInverse(CImg& img, int32_t side, int32_t state);
    int32_t corePutImageOnSide(CImg& img, int32_t state, tagPUTIMAGEONSIDEINFO* info);
    int32_t coreTextImageDirection(CImg& img, int32_t side, int32_t state, tagTEXTIMAGEDIRECTIONINFO* info);
    int32_t coreRotate90x(CImg& img, int32_t side, int32_t state, tagROTATE90XINFO* info);
    // levels b and c go to the edge counter; a is not used.
    int32_t coreIsBlankPage(CImg& img, int32_t side, int32_t state, tagBLANKPAGEINFO* info, int32_t a,
                            int32_t b, int32_t c);
    int32_t coreIsBlankPage2(CImg& img, int32_t side, int32_t state, tagBLANKPAGEINFO* info);

    // Makes the text-direction step, with the data folder set at that time.
    virtual CTextImageDirection* createTextImageDirection();

    tagNORMALFILTERSETTINGS m_info{};

    CIPController<CDetectColorOrGray> m_DetectColorOrGray[2];
    CIPController<CResolutionConvertNormal> m_ResolutionConvertNormal[2];
    CIPController<CResolutionConvertWithReduceMoire> m_ResolutionConvertWithReduceMoire[2];
    CIPController<CDropOutColor> m_DropOutColor[2];
    CIPController<CEmphasisColor> m_EmphasisColor[2];
    CIPController<CEraseBackPage> m_EraseBackPage[2];
    CIPController<CColorToGray> m_ColorToGray[2];
    CIPController<CGRC> m_GRC[2];
    CIPController<CEmphasisEdge> m_EmphasisEdge[2];
    CIPController<CAutoSize> m_AutoSize[2];
    CIPController<CSkewCorrection> m_SkewCorrection[2];
    CIPController<CGrayToBinary> m_GrayToBinary[2];
    CIPController<CEPubFilter> m_EPubFilter[2];
    CIPController<CBinIPFilter> m_BinIPFilter[2];
    CIPController<CInverse> m_Inverse[2];
    CIPController<CTextImageDirection> m_TextImageDirection[2];
    CIPController<CRotate90x> m_Rotate90x[2];
    CIPController<CIsBlankPage> m_IsBlankPage[2];
    CIPController<CPutImageOnSide> m_PutImageOnSide;

    char m_szOcrPath[kOcrPathSize]{};

private:
    // The blank-page step writes its answer here; a member, since the step keeps the
    // address between the bands of a page.
    uint8_t m_bBlankResult[2]{};
};

// Defined here so that model filters drive their own steps through it.
template <class T>
int32_t CNormalFilter::execIP(CIPController<T>& controller, CImg& img, void* info, int32_t state) {
    int32_t r = RTN_SEQ;
    switch (state) {
        case IMAGESTATE_FIRST:
            controller.m_bFirst = true;
            r = controller.IPMiddle(img, info);
            break;
        case IMAGESTATE_COMPLETE:
            r = controller.IPComplete(img, info);
            break;
        case IMAGESTATE_MIDDLE:
            r = controller.IPMiddle(img, info);
            break;
        case IMAGESTATE_LAST:
            r = controller.IPLast(img, info);
            break;
        default:
            break;
    }
    VumLogger::writeLog("%30s.IP[%d] return %d", controller.m_pIP->getName(), state, r);
    return r;
}

}  // namespace Vum::Rastro
