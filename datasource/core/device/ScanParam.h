// tagScanParam: the scan parameters the data source fills before a batch and hands to
// the scanner object's StartScan and ScanPage. The record belongs to the caller; the
// scanner object keeps its own copy, completes some fields in StartScan and fills the
// output fields ("out") in ScanPage. Lengths and positions are in 1/1200 inch.
#pragma once

#include <cstdint>

struct tagScanParam {
    uint32_t ulResolution = 0;  // output resolution, dots per inch
    float fLeft = 0;            // scan area
    float fTop = 0;
    float fWidth = 0;
    float fLength = 0;
    uint32_t ulOutWidth = 0;   // out: page width in pixels
    uint32_t ulOutRows = 0;    // out: page rows
    uint32_t ulPixelType = 0;  // 0 black-and-white, 1 gray, 2 colour, 128 automatic detection
    uint32_t ulScanXRes = 0;   // out of StartScan: scanner resolutions
    uint32_t ulScanYRes = 0;
    uint32_t ulRawRows = 0;   // out of StartScan: lines of the scan window
    uint32_t ulChannels = 0;  // out of StartScan: 1 one-channel scan, 2 colour scan
    uint8_t bBatch = 0;       // one SCAN command for the whole batch
    uint8_t bAutoSize = 0;
    uint32_t ulSideMode = 0;  // 0 front, 1 back, 2 duplex
    uint8_t bDFDLength = 0;
    uint8_t bDFDUltrasonic = 0;  // cleared by StartScan when the scanner has no such sensor
    uint8_t bDFContinue = 0;     // after a double feed, end the page and let the user decide
    uint8_t bAfterPrescan = 0;
    uint16_t usBlankSkip = 0;
    uint16_t usBlankSlice = 0;
    uint8_t bBlankResult = 0;  // out: the page was judged blank
    uint8_t bFolio = 0;
    uint32_t ulOrientation = 0;  // 1 none, 2 90, 3 180, 4 270 degrees
    uint8_t bDeskew = 0;
    uint32_t ulSkewMethod = 0;
    uint32_t ulDropOutFront = 0;  // 0 none, 1 red, 2 green, 3 blue
    uint32_t ulDropOutBack = 0;
    uint32_t ulColorEnhanceFront = 0;
    uint32_t ulColorEnhanceBack = 0;
    uint32_t ulBrightnessFront = 0;
    uint32_t ulBrightnessBack = 0;
    uint32_t ulContrastFront = 0;
    uint32_t ulContrastBack = 0;
    uint32_t ulTextEnhanceBrightness = 0;
    uint32_t ulTextEnhanceContrast = 0;
    uint16_t usBleedThrough = 0;  // forces a colour scan
    uint16_t usBleedThroughThreshold = 0;
    uint32_t ulReverse = 0;
    uint32_t ulBinarizeMethod = 0;
    uint32_t ulDetectTypeThreshold = 0;
    uint32_t ulDetectTypeAmount = 0;
    uint32_t ulOutPixelType = 0;  // out: pixel type after detection (0, 1, 2)
    uint32_t ulEdgeEmphasis = 0;  // 1 in the low half, the level in the high half
    uint16_t usMoire = 0;
    uint16_t usMoireMode = 0;  // 1: read at 300 dpi, 2: read at 600 dpi
    uint32_t ulTextDirection = 0;
    uint8_t abToneFront[4][256] = {};  // gray, red, green, blue
    uint8_t abToneBack[4][256] = {};
    uint8_t bAutoResolution = 0;
    uint32_t ulDetectedResolution = 0;  // out
    uint8_t bRemoveShadow = 0;
    uint8_t bRemoveShadowAction = 0;
    uint8_t bColorSaturation = 0;
    uint8_t bRotateFeedingDirection = 0;
    uint8_t bAutoDetectMode = 0;
    uint8_t bReserved = 0;  // StartScan sets it to 0
    uint32_t ulDetectGrayThreshold = 0;
    uint32_t ulDetectGrayAmount = 0;
    uint32_t ulEPubFilter = 0;  // capability value minus 1
};
