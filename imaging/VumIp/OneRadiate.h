// Methods 8 and 11 of DetectSlantAndSizeEx (the first-generation detectors) and
// the plain entry points DetectSlantAndSize and DetectSlantAndSize2.
//
//   records        tagDETECTSLANTSIZEEX_ONERADIATE (120 / 132 / 208 bytes),
//                  tagSLANTSIZEINFO (108 bytes), tagSLANTSIZEINFO2 (140 bytes)
//   method 8       CDetectSlantAndSize_OneRadiate -> CDetectSlantAndSizeBackShadow
//                  -> DetectSlantAndSize -> CDetectSize
//   method 11      CDetectSlantAndSize_OneRadiate_With_Duplex -> method 8, or
//                  CDetectSlantAndSize_OneRadiate_With_Duplex_Main -> CDetectSizeWithDuplex
//   entry points   DetectSlantAndSize, DetectSlantAndSize2 (commands 0 .. 5)
//
// Records keep their declared 32-bit layout sizes (the k...Size constants);
// size fields are compared with those, never with sizeof.
#pragma once

#include <cstdint>
#include <memory>

#include "VumIp/DetectEx.h"
#include "VumIp/DetectSize.h"
#include "VumIp/DetectSizeWithDuplex.h"
#include "VumIp/ImageInfo.h"

// --- Records -----------------------------------------------------------------

constexpr uint32_t kOneRadiateSize = 120;            // method 8: exactly this
constexpr uint32_t kOneRadiateDuplexSize = 132;      // method 11 duplex: pBackImage, duplexOffset
constexpr uint32_t kOneRadiateBackResultSize = 208;  // duplex: back results written

struct tagDETECTSLANTSIZEEX_ONERADIATE {
    tagDETECTSLANTSIZEEXBASIC basic;
    int32_t shadowSide;  // 0 or 1; method 11 duplex swaps the sides when 1
    Vum::tagPOINT sensorPos[2];
    Vum::tagSIZE paperSize;  // cx width, cy length in lines
    int32_t topMargin;
    int32_t bottomMargin;
    int32_t leftMargin;
    int32_t rightMargin;
    uint8_t bDuplex;  // method 11: non-zero selects the duplex detector
    uint8_t reserved1[3];
    tagVUMIMAGEINFO* pBackImage;  // the back band matching the front band
    int32_t duplexOffset;         // lines
    uint8_t reserved2[20];
    Vum::tagSIZE backRectXY;
    Vum::tagSIZE backRectSize;
    Vum::tagPOINT backLeftTop;
    Vum::tagPOINT backRightTop;
    Vum::tagPOINT backLeftBottom;
    Vum::tagPOINT backRightBottom;
    Vum::tagPOINT backSlantVector;
};

// Commands of DetectSlantAndSize / DetectSlantAndSize2.
constexpr int32_t kSlantSizeInit = 0;
constexpr int32_t kSlantSizeFirst = 1;
constexpr int32_t kSlantSizeMid = 2;
constexpr int32_t kSlantSizeLast = 3;
constexpr int32_t kSlantSizeRelease = 4;
constexpr int32_t kSlantSizeResult = 5;

constexpr uint32_t kSlantSizeInfoSize = 108;

struct tagSLANTSIZEINFO {
    uint32_t size;  // kSlantSizeInfoSize
    void* hEngine;  // the page-size detector between commands 0 and 4
    int32_t command;
    Vum::tagPOINT leftTop;
    Vum::tagPOINT rightTop;
    Vum::tagPOINT leftBottom;
    Vum::tagPOINT rightBottom;
    Vum::tagRECT rect;
    Vum::tagPOINT slant;
    Vum::tagPOINT sensorPos[2];  // command 0
    Vum::tagSIZE paperSize;      // command 5
    int32_t topMargin;           // command 5
    int32_t bottomMargin;
    int32_t leftMargin;
    int32_t rightMargin;
};

constexpr uint32_t kSlantSizeInfo2Size = 140;

struct tagSLANTSIZEINFO2 {
    uint32_t size;  // kSlantSizeInfo2Size
    void* hEngine;
    int32_t command;
    Vum::tagPOINT leftTop;
    Vum::tagPOINT rightTop;
    Vum::tagPOINT leftBottom;
    Vum::tagPOINT rightBottom;
    Vum::tagRECT rect;
    Vum::tagPOINT slant;
    Vum::tagPOINT sensorPos[2];  // command 0
    Vum::tagSIZE paperSize;      // command 5
    int32_t bottomMargin;        // commands 0 and 5
    int32_t topMargin;
    int32_t leftMargin;
    int32_t rightMargin;
    int32_t edgeTh;  // command 0
    int32_t edgeTh2;
    int32_t margin;
    int32_t depth;
    int32_t bUniformBands;  // non-zero: analyse bands with a uniform first line
    int32_t reserved[3];
};

// Drive a CDetectSize through `command` (see the .cpp). 0; 0x80000008 for a bad
// record or command or a missing engine; the engine's statuses otherwise. A
// negative status releases the engine. `image` may be null where no band is fed.
int32_t DetectSlantAndSize(tagVUMIMAGEINFO* image, tagSLANTSIZEINFO* info);
int32_t DetectSlantAndSize2(tagVUMIMAGEINFO* image, tagSLANTSIZEINFO2* info);

// --- Detectors ---------------------------------------------------------------

// Runs DetectSlantAndSize through its own embedded record.
class CDetectSlantAndSizeBackShadow : public CDetectSlantAndSizeBase {
public:
    CDetectSlantAndSizeBackShadow() = default;
    ~CDetectSlantAndSizeBackShadow() override;

    bool CanBandProcess() override { return false; }
    int32_t InitProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;
    int32_t FirstProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;
    int32_t MidProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;
    int32_t LastProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;
    int32_t ResultProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;

    const tagSLANTSIZEINFO& engineRecord() const { return m_info; }

private:
    int32_t run(tagVUMIMAGEINFO* img, int32_t command);
    tagSLANTSIZEINFO m_info{};
};

// Methods 8 and 11 hand every phase after InitProc to one inner detector; 1
// when there is none.
class COneRadiateForwarder : public CDetectSlantAndSizeBase {
public:
    bool CanBandProcess() override { return true; }
    int32_t FirstProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;
    int32_t MidProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;
    int32_t LastProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;
    int32_t ResultProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;

    const CDetectSlantAndSizeBase* inner() const { return m_pInner.get(); }

protected:
    std::unique_ptr<CDetectSlantAndSizeBase> m_pInner;
};

// Method 8: a simplex page on a white backing.
class CDetectSlantAndSize_OneRadiate : public COneRadiateForwarder {
public:
    // 87 unless cbsize is 120; 120 for a shadowSide other than 0 or 1.
    int32_t InitProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;
};

// The duplex half of method 11: both sides through one CDetectSizeWithDuplex;
// the front's results go to the basic record, the back's to the back fields.
class CDetectSlantAndSize_OneRadiate_With_Duplex_Main : public CDetectSlantAndSizeBase {
public:
    bool CanBandProcess() override { return false; }
    int32_t InitProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;
    int32_t FirstProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;
    int32_t MidProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;
    // A null image ends the page for both sides.
    int32_t LastProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;
    int32_t ResultProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;

    const CDetectSizeWithDuplex* engine() const { return m_pEngine.get(); }

private:
    int32_t band(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec, int32_t phase);

    std::unique_ptr<CDetectSizeWithDuplex> m_pEngine;
    ::CImg::tagIMGSET m_page{};  // the description given to InitProc
};

// Method 11: method 8 for a simplex scan, the duplex main for a duplex one.
class CDetectSlantAndSize_OneRadiate_With_Duplex : public COneRadiateForwarder {
public:
    // 87 for a null record, or a duplex record shorter than 132 bytes; a simplex
    // record gets cbsize 120 and runs as method 8.
    int32_t InitProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;
};

namespace detail {

// Make methods 8 and 11 without throwing; null when memory runs out.
CDetectSlantAndSizeBase* makeOneRadiate();
CDetectSlantAndSizeBase* makeOneRadiateWithDuplex();

}  // namespace detail
