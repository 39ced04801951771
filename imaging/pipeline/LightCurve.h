// Light-curve correction: the scanner keeps, per side, resolution and lighting, a
// curve of per-pixel factors that correct the white reference of a calibration.
//
//   CLightCurveAdjustData   the block read from the scanner's memory, parsed into
//                           CLightCurve records; AdjustData rewrites a white
//                           reference in place with the first record that fits
//   CLightCurve             one record: its header fields and its values widened
//                           to 32-bit entries
//
// The block is exactly 0x80000 bytes, little-endian: time stamp (0xFFFFFFFF: no
// data), a word not read, the record count, then the records back to back, each a
// header of at least 32 bytes followed by its data. Everything in it comes from the
// device: every length, count and offset is checked against the block, and a
// record that does not fit gives 2 without a read outside the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/IPBase.h"
#include "core/ImageInfo.h"
#include "core/VumLogger.h"

namespace Vum::Rastro::ZTQ417 {

constexpr uint32_t kLightCurveBlockSize = 0x80000;
constexpr uint32_t kLightCurveNoData = 0xFFFFFFFF;
constexpr uint32_t kLightCurveBlockHeaderSize = 12;
constexpr uint32_t kLcaHeaderMinSize = 32;  // through the flags word

// A record's header as stored (offsets 0..33).
struct tagLCAINFOHEADER {
    uint16_t usHeaderLength;
    uint16_t usSide;             // 0 front, 1 back
    uint16_t usChannel;          // 3 colour, otherwise one channel
    uint16_t usBits;             // 8, 16 or 32
    uint32_t ulDivisor;          // D
    uint32_t ulCount;            // values per channel, N
    uint32_t ulChannelDistance;  // bytes between the channels' runs
    uint32_t ulDataLength;
    uint16_t usResolution;
    uint16_t usValueOrder;  // 1 channel after channel, otherwise pixel after pixel
    uint32_t ulFlags;       // bit 0: usable
    uint8_t ucSpecial;      // only in headers longer than 32 bytes, else 0
    uint8_t ucEmphasis;     // only in headers longer than 33 bytes, else 0
};

class CLightCurve : public ::CVumRaster {
public:
    // Copies the header; the entries are sized for the channels' values (3 x N for
    // a colour record, N otherwise) and zeroed. false when that does not fit.
    bool SetLcInfomation(const tagLCAINFOHEADER& header);
    // The entry at `index`; null outside the entries.
    uint32_t* GetPtr(size_t index) const;
    size_t entryCount() const { return GetSize() / sizeof(uint32_t); }
    bool isColour() const { return m_usChannel == 3; }

    uint16_t m_usHeaderLength = 0;
    uint16_t m_usSide = 0;
    uint16_t m_usChannel = 0;
    uint16_t m_usBits = 0;  // 32 once loaded
    uint32_t m_ulDivisor = 0;
    uint32_t m_ulCount = 0;
    uint32_t m_ulChannelDistance = 0;  // N x 4, within the entries
    uint32_t m_ulBufferLength = 0;
    uint16_t m_usResolution = 0;
    uint16_t m_usValueOrder = 0;
    uint32_t m_ulFlags = 0;
    uint8_t m_ucSpecial = 0;
    uint8_t m_ucEmphasis = 0;
};

class CLightCurveAdjustData {
public:
    CLightCurveAdjustData() = default;
    ~CLightCurveAdjustData() { Release(); }
    CLightCurveAdjustData(const CLightCurveAdjustData&) = delete;
    CLightCurveAdjustData& operator=(const CLightCurveAdjustData&) = delete;

    // Parses the block: 0; 2 for a missing block, a size other than 0x80000, no
    // data, or a record that is malformed or does not fit; 3 when memory runs out.
    int32_t LoadData(const void* block, uint32_t size);
    // Corrects the white reference's first line with the first usable record of
    // this side, the reference's x resolution and the lighting (drop-out or emphasis
    // colour 1..3, or 0). 2 for references that are not 16-bit images of one
    // geometry, or when no record fits; the references are then unchanged.
    int32_t AdjustData(Vum::tagIMAGEINFO& black, Vum::tagIMAGEINFO& white, tagSIDE side, int32_t dropOut,
                       int32_t emphasis);
    // (d x value + D / 2) / D + black, d = white - black when white is greater,
    // else 0; at most 65535; white unchanged for D 0. 64-bit arithmetic.
    static uint32_t LightCurveAdjPixel(uint32_t white, uint32_t black, uint32_t value, uint32_t divisor);
    // Releases the old records and makes `count` new ones: 0, or 3.
    int32_t SetSize(uint32_t count);
    void Release();
    // 2 for a missing block or a size other than 0x80000; else 1 when its time stamp
    // differs from `stamp`, 0 when it equals it.
    static int32_t CheckTimeStamp(const void* block, uint32_t size, uint32_t stamp);

    uint32_t count() const { return m_ulCount; }
    const CLightCurve* record(uint32_t i) const { return i < m_ulCount ? &m_pRecords[i] : nullptr; }

private:
    const CLightCurve* findRecord(const Vum::tagIMAGEINFO& white, tagSIDE side, int32_t dropOut,
                                  int32_t emphasis) const;

    uint32_t m_ulCount = 0;
    std::unique_ptr<CLightCurve[]> m_pRecords;
};

}  // namespace Vum::Rastro::ZTQ417
