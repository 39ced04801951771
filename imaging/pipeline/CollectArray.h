// Raw band collection: the first step of every page. It turns the scanner's raw
// sensor bands, or its JPEG bands, into ordinary images.
//
//   CCollectArray            family base: the back-image hand-over and the line routines
//   CCollectArrayForSimplex  one side per band: 8-bit kept, 12-bit unpacked to 16-bit
//   CCollectArrayForDuplex   both sides per band: every plane line holds the front's
//                            samples, then the back's; split into two images
//   CCollectArrayForJpeg     the step the model chain drives (whole pages only): raw
//                            pages through one of the two above, JPEG pages decoded
//   CExtendBitData12To16     widens a 12-bit band that was not collected
//
// Raw 12-bit data packs two samples in three bytes, a little-endian bit stream of
// 12-bit fields: sample 2k = (b0 + 256 b1) & 0xFFF, sample 2k+1 = (b1 + 256 b2) >> 4,
// b0 being byte 3k of the line. Unpacked samples keep their 12-bit level (0..4095)
// in host-order 16-bit containers. Colour raw bands come in line order.
//
// Results: 0; 2 for a missing or wrong record, a band the step cannot take, an odd
// duplex line length or an image that cannot be described; 3 when a new image gets
// no buffer. On failure the band and the back image keep their buffers.
#pragma once

#include <cstdint>

#include "core/IPBase.h"
#include "core/Img.h"
#include "pipeline/BandwiseStep.h"

namespace Vum::Rastro {

// Sensor pixels that carry no image, per sensor segment. This model has none.
struct tagDUMMYPIXELS {
    int32_t lCount[3];
};

}  // namespace Vum::Rastro

namespace Vum::Rastro::ZTQ417 {

// The collection settings the filter object builds for each call.
struct tagCOLLECTARRAYINFO {
    uint32_t ulSize;  // kCollectArrayInfoSize
    tagDUMMYPIXELS DummyPixels;
    int32_t lWidth;   // one side's width without dummy pixels: the page's width
    int32_t lHeight;  // the page height in lines (the JPEG decoder's line count)
    int32_t lReserved;
};
constexpr uint32_t kCollectArrayInfoSize = 28;
static_assert(sizeof(tagCOLLECTARRAYINFO) == kCollectArrayInfoSize);

class CCollectArray : public CIPBase {
public:
    ~CCollectArray() override = default;

    // The back side's image, for the steps that carry one; nothing here.
    virtual void getBackImage(CImg& img);
    virtual void setBackImage(CImg& img);

    // Unpacks `count` samples of a packed 12-bit line; nothing when a pointer is null.
    static void Extend12To16BitCore(uint16_t* out, const uint8_t* in, int32_t count);
    // The same; the dummy counts are not applied (this sensor has none).
    static void Extend12To16BitAndArrayCollect(uint16_t* out, const uint8_t* in, int32_t count,
                                               const tagDUMMYPIXELS& dummy);
    // Unpacks count (rounded down to even) samples: the first half to front, the
    // second half to back.
    static void Extend12To16BitAndSeparate(uint16_t* front, uint16_t* back, const uint8_t* in, int32_t count,
                                           const tagDUMMYPIXELS& dummy);
    // An 8-bit line of `count` bytes: the first count/2 to front, the next count/2 to
    // back. The resolution is not used.
    static void Separate(uint8_t* front, uint8_t* back, const uint8_t* in, int32_t count, int32_t resolution);

    // Unpacks samples [first, first + count) of a packed 12-bit line.
    static void unpack12(uint16_t* out, const uint8_t* line, int64_t first, int64_t count);
};

class CCollectArrayForSimplex : public CBandwiseStep<CCollectArray> {
public:
    const char* getName() const override { return "CollectArrayForSimplex"; }
    // 2 for a null record, a size other than 28 or a band in pixel order. Every
    // band is collected alike.
    int32_t setInfo(CImg& img, void* info) override;

    // One side's band: 8-bit stays as it is, 12-bit becomes 16-bit; the width becomes
    // the settings' side width (never wider than the band). A band without pixels is
    // left alone.
    static int32_t CollectArray(CImg& band, const tagCOLLECTARRAYINFO& info);

protected:
    int32_t run(CImg& img) override { return CollectArray(img, m_info); }

private:
    tagCOLLECTARRAYINFO m_info{};
};

class CCollectArrayForDuplex : public CBandwiseStep<CCollectArray> {
public:
    const char* getName() const override { return "CollectArrayForDuplex"; }
    int32_t setInfo(CImg& img, void* info) override;

    // Hands the back image of the last band over (this step's back image is left
    // empty).
    void getBackImage(CImg& img) override;

    // Splits band into its front half (left in band) and its back half (into back),
    // each half the band's width; 12-bit samples are unpacked on the way. The widths
    // become the settings' side width (never wider than a half).
    static int32_t CollectArray(CImg& band, CImg& back, const tagCOLLECTARRAYINFO& info);

protected:
    int32_t run(CImg& img) override { return CollectArray(img, m_back, m_info); }

private:
    static int32_t splitEightBit(CImg& band, CImg& back, const tagCOLLECTARRAYINFO& info, int32_t half,
                                 int32_t sync, int64_t rows, int64_t split);

    tagCOLLECTARRAYINFO m_info{};
    CImg m_back;
};

class CCollectArrayForJpeg : public CCollectArray {
public:
    explicit CCollectArrayForJpeg(bool duplex) : m_bDuplex(duplex) {}

    const char* getName() const override { return "CCollectArrayForJpeg"; }
    // The whole page: raw data through the simplex or duplex collection, a JPEG
    // stream decoded (with the duplex flag the front stream in img, the back stream
    // in the back image).
    int32_t IP(CImg& img) override;
    // Whole pages only: the band entries answer 1.
    int32_t IPFirst(CImg&) override { return 1; }
    int32_t IPMiddle(CImg&) override { return 1; }
    int32_t IPLast(CImg&) override { return 1; }
    // Copies the record; 2 only for a null one.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg&, void*) override { return 1; }
    int32_t setInfoMiddle(CImg&, void*) override { return 1; }
    int32_t setInfoLast(CImg&, void*) override { return 1; }

    // img's buffer moves in and out of the step's back image.
    void getBackImage(CImg& img) override;
    void setBackImage(CImg& img) override;

    // Decodes the JPEG stream of band into an 8-bit pixel-order image of at most the
    // settings' page height; band takes the pixels. Failures are logged.
    int32_t DecompressJpeg(CImg& band) const;
    // DecompressJpeg on band, then on the back image; 2 when there is no back stream.
    int32_t Separated(CImg& band);

    bool isDuplex() const { return m_bDuplex; }

private:
    CImg m_back;
    bool m_bDuplex;
    tagCOLLECTARRAYINFO m_info{};
};

class CExtendBitData12To16 : public CBandwiseStep<> {
public:
    const char* getName() const override { return "CExtendBitData12To16"; }
    int32_t setInfo(CImg& img, void* info) override;

    // A 12-bit band becomes 16-bit (same width, height, samples and order); any
    // other band is left as it is.
    static int32_t Extend12To16(CImg& img);

protected:
    int32_t run(CImg& img) override { return Extend12To16(img); }

private:
    tagCOLLECTARRAYINFO m_info{};
};

}  // namespace Vum::Rastro::ZTQ417
