// The automatic colour mode step (see DetectColorOrGray.h).
#include "pipeline/DetectColorOrGray.h"

#include <cstring>

#include "core/ResultCodes.h"
#include "core/StatusCodes.h"

namespace Vum::Rastro {

namespace {

// Whether the side's record is long enough to hold a field ending at `end`.
bool hasField(const tagDETECTCOLORORGRAYINFO& info, uint32_t end) {
    return info.ulSize >= end;
}

void putWord(uint8_t* bytes, size_t offset, int32_t value) {
    std::memcpy(bytes + offset, &value, sizeof value);
}

}  // namespace

CDetectColorOrGray::CDetectColorOrGray() : m_info{} {
    m_info.ulSize = kInfoSize;
}

int32_t CDetectColorOrGray::setInfo(CImg&, void* info) {
    const auto* settings = static_cast<const tagDETECTCOLORORGRAYSTEPINFO*>(info);
    if (settings == nullptr || settings->ulSize != kInfoSize || settings->pInfo == nullptr) {
        return RTN_PAR;
    }
    m_info = *settings;
    return RTN_OK;
}

uint32_t CDetectColorOrGray::candidates(uint32_t mode) {
    switch (mode) {
        case 0:
            return kColorModeColor | kColorModeGray | kColorModeBinary;
        case 1:
            return kColorModeColor | kColorModeGray;
        case 2:
            return kColorModeColor | kColorModeBinary;
        default:
            return 0;
    }
}

int32_t CDetectColorOrGray::resultOf(uint32_t answer) {
    const auto signedAnswer = static_cast<int32_t>(answer);
    if (answer == 0) {
        return RTN_OK;
    }
    // The colour test's memory answer, and the gray test's.
    if (signedAnswer == kColorNoMemory || answer == kStatusNoMemory) {
        return RTN_RES;
    }
    // The colour test's argument and record answers, and the decision's own answer
    // for refused arguments and records.
    if (signedAnswer == -1 || (signedAnswer <= -3 && signedAnswer >= -7) || answer == kStatusBadParameter) {
        return RTN_PAR;
    }
    return RTN_SEQ;
}

tagDETECT_COLOR_INFO CDetectColorOrGray::makeColorRecord(const Vum::tagIMAGEINFO& page) const {
    const tagDETECTCOLORORGRAYINFO& side = *m_info.pInfo;
    tagDETECT_COLOR_INFO record{};
    record.ulSize = kDetectColorInfoBand;
    record.ulPhase = kDetectColorPage;
    record.lWidth = page.lWidth;
    record.lHeight = page.lHeight;
    record.lXResolution = page.lXResolution;
    record.lYResolution = page.lYResolution;
    record.lParamMode = 2;  // the preset table of the sensitivity
    if (m_info.pBuilder != nullptr && m_info.pBuilder->BuildThreshold(record.bThreshold, 256)) {
        record.lParamMode = 3;  // the table just built
    }
    record.lPresetTable = side.lSensitivityOfAutoColor;
    record.lLevel = static_cast<int32_t>(side.ulIntensityOfAutoColor);
    record.ulFlags = page.lYResolution < 300
                         ? kDetectColorTargetFromSource | kDetectColorHalftone | kDetectColorFringeFilter
                         : 0;
    // The short settings form has no length: read as 0.
    record.lBandLength = hasField(side, kDetectColorOrGrayInfoSizeMargins) ? side.lLength : 0;
    return record;
}

tagDETECT_GRAY_INFO CDetectColorOrGray::makeGrayRecord(const Vum::tagIMAGEINFO& page) const {
    const tagDETECTCOLORORGRAYINFO& side = *m_info.pInfo;
    tagDETECT_GRAY_INFO record{};
    record.ulSize = kDetectGrayInfoMarginSize;
    // Bytes 16 to 31: the page's size and resolutions (the test does not read them).
    putWord(record.bReserved1, 4, page.lWidth);
    putWord(record.bReserved1, 8, page.lHeight);
    putWord(record.bReserved1, 12, page.lXResolution);
    putWord(record.bReserved1, 16, page.lYResolution);
    record.bBinarizeThreshold = m_info.bFirstLevel;
    record.lIntensity = static_cast<int32_t>(m_info.ulIntensity);
    record.bWhiteThreshold = m_info.bCurveEnd;
    record.bGrayThresholdA = m_info.bLowerLevel;
    record.bGrayThresholdB = m_info.bUpperLevel;
    record.lBandLength = hasField(side, kDetectColorOrGrayInfoSizeMargins) ? side.lLength : 0;
    // 4 mm of the sides left out.
    const int32_t margin = static_cast<int32_t>(int64_t{20} * page.lXResolution / 127);
    record.lLeftMargin = margin;
    record.lRightMargin = margin;
    return record;
}

int32_t CDetectColorOrGray::IP(CImg& img) {
    uint32_t found = 0;
    int32_t rc = RTN_PAR;  // no settings were handed over
    if (m_info.pInfo != nullptr) {
        try {
            Vum::tagIMAGEINFO* page = img;
            tagDETECT_COLOR_INFO colour = makeColorRecord(*page);
            tagDETECT_GRAY_INFO gray = makeGrayRecord(*page);
            const tagDETECTCOLORORGRAYINFO& side = *m_info.pInfo;
            const uint32_t mode = hasField(side, kDetectColorOrGrayInfoSizeMargins) ? side.Mode : 0;
            tagDETECT_COLOR_MODE_INFO decide{kDetectColorModeInfoSize, candidates(mode), 0, &colour, &gray};
            rc = resultOf(DetectColorMode(page, &decide));
            found = decide.ulResult;
        } catch (...) {
            rc = RTN_RES;
        }
    }
    if (m_info.pResult != nullptr) {
        if ((found & kColorModeColor) != 0) {
            *m_info.pResult = kResultColor;
        } else if ((found & kColorModeGray) != 0) {
            *m_info.pResult = kResultGray;
        } else if ((found & kColorModeBinary) != 0) {
            *m_info.pResult = kResultBinary;
        } else {
            *m_info.pResult = kResultColor;  // nothing decided
        }
    }
    return rc;
}

}  // namespace Vum::Rastro
