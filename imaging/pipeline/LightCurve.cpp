// Light-curve block parsing and the white-reference correction (see LightCurve.h),
// and CAdjustLight::AdjustLightCurve, which runs them for one side.
#include "pipeline/LightCurve.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/ResultCodes.h"
#include "pipeline/AdjustLight.h"

namespace Vum::Rastro::ZTQ417 {

namespace {

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint32_t readValue(const uint8_t* p, uint32_t bytes) {
    switch (bytes) {
        case 1:
            return p[0];
        case 2:
            return le16(p);
        default:
            return le32(p);
    }
}

// A reference the correction can work on: 16-bit, pixels matching the header, one
// or three samples per pixel in pixel or line order.
bool isReference(const Vum::tagIMAGEINFO& i) {
    return i.lpImage != nullptr && i.lBps == 16 && (i.lSpp == 1 || i.lSpp == 3) &&
           (i.ulRGBOrder == PIXEL_ORDER || i.ulRGBOrder == LINE_ORDER) && CImg::checkInfo(i);
}

// Byte offset of sample (x, channel c) in line 0.
size_t sampleOffset(const Vum::tagIMAGEINFO& i, int32_t x, int32_t c) {
    // In line order lSync is the length of one channel's line: with lSync 5000, sample (10, 2)
    // lies at 2 * 5000 + 20 = 10020. In pixel order with three samples it lies at (10 * 3 + 2) * 2
    // = 64.
    if (i.ulRGBOrder == LINE_ORDER) {
        return size_t(c) * size_t(i.lSync) + size_t(x) * 2;
    }
    return (size_t(x) * size_t(i.lSpp) + size_t(c)) * 2;
}

}  // namespace

bool CLightCurve::SetLcInfomation(const tagLCAINFOHEADER& header) {
    const uint64_t channels = header.usChannel == 3 ? 3 : 1;
    // The product is taken in 64 bits because 3 * N * 4 can pass 32 bits: a colour count of
    // 0x20000000 needs 6 GiB and is refused before the old entries are cleared. A count of 0 gives
    // a record without entries.
    const uint64_t bytes = channels * uint64_t{header.ulCount} * sizeof(uint32_t);
    if (bytes > UINT32_MAX) {
        return false;
    }
    Clear();
    if (bytes != 0) {
        if (!SetSize(static_cast<uint32_t>(bytes))) {
            return false;
        }
        std::memset(GetPtr(0), 0, bytes);
    }
    m_usHeaderLength = header.usHeaderLength;
    m_usSide = header.usSide;
    m_usChannel = header.usChannel;
    m_usBits = header.usBits;
    m_ulDivisor = header.ulDivisor;
    m_ulCount = header.ulCount;
    // The distance is rewritten for the packed entries, since the stored one counts bytes between
    // runs of the original width. N = 100 gives 400 here even when the block held 8-bit values.
    m_ulChannelDistance = header.ulCount * static_cast<uint32_t>(sizeof(uint32_t));
    m_ulBufferLength = static_cast<uint32_t>(bytes);
    m_usResolution = header.usResolution;
    m_usValueOrder = header.usValueOrder;
    m_ulFlags = header.ulFlags;
    m_ucSpecial = header.ucSpecial;
    m_ucEmphasis = header.ucEmphasis;
    return true;
}

uint32_t* CLightCurve::GetPtr(size_t index) const {
    if (index >= entryCount()) {
        return nullptr;
    }
    return reinterpret_cast<uint32_t*>(::CVumRaster::GetPtr()) + index;
}

int32_t CLightCurveAdjustData::SetSize(uint32_t count) {
    Release();
    if (count == 0) {
        return RTN_OK;
    }
    m_pRecords.reset(new (std::nothrow) CLightCurve[count]);
    if (!m_pRecords) {
        return RTN_RES;
    }
    m_ulCount = count;
    return RTN_OK;
}

void CLightCurveAdjustData::Release() {
    m_pRecords.reset();
    m_ulCount = 0;
}

int32_t CLightCurveAdjustData::CheckTimeStamp(const void* block, uint32_t size, uint32_t stamp) {
    if (block == nullptr || size != kLightCurveBlockSize) {
        return RTN_PAR;
    }
    return le32(static_cast<const uint8_t*>(block)) != stamp ? 1 : 0;
}

int32_t CLightCurveAdjustData::LoadData(const void* block, uint32_t size) {
    Release();
    if (block == nullptr || size != kLightCurveBlockSize) {
        return RTN_PAR;
    }
    const auto* base = static_cast<const uint8_t*>(block);
    if (le32(base) == kLightCurveNoData) {
        return RTN_PAR;
    }
    const uint32_t count = le32(base + 8);
    // Every record needs at least its header inside the block.
    if (count > (size - kLightCurveBlockHeaderSize) / kLcaHeaderMinSize) {
        return RTN_PAR;
    }
    if (const int32_t r = SetSize(count); r != RTN_OK) {
        return r;
    }

    // Positions are kept in 64 bits so that a header length plus a data length near 2^32 cannot
    // wrap and pass the end test.
    uint64_t at = kLightCurveBlockHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + kLcaHeaderMinSize > size) {
            Release();
            return RTN_PAR;
        }
        const uint8_t* h = base + at;
        tagLCAINFOHEADER hd{};
        hd.usHeaderLength = le16(h);
        hd.usSide = le16(h + 2);
        hd.usChannel = le16(h + 4);
        hd.usBits = le16(h + 6);
        hd.ulDivisor = le32(h + 8);
        hd.ulCount = le32(h + 12);
        hd.ulChannelDistance = le32(h + 16);
        hd.ulDataLength = le32(h + 20);
        hd.usResolution = le16(h + 24);
        hd.usValueOrder = le16(h + 26);
        hd.ulFlags = le32(h + 28);
        // A header shorter than its own fields would take them from the data.
        if (hd.usHeaderLength < kLcaHeaderMinSize || hd.usChannel == 0) {
            Release();
            return RTN_PAR;
        }
        if (hd.usHeaderLength > 32) {
            hd.ucSpecial = h[32];
        }
        if (hd.usHeaderLength > 33) {
            hd.ucEmphasis = h[33];
        }
        const uint64_t dataAt = at + hd.usHeaderLength;
        const uint64_t next = dataAt + hd.ulDataLength;
        if (next > size) {
            Release();
            return RTN_PAR;
        }
        if (hd.usBits != 8 && hd.usBits != 16 && hd.usBits != 32) {
            Release();
            return RTN_PAR;
        }
        const uint32_t bytes = hd.usBits / 8u;
        const uint64_t run = uint64_t{hd.ulCount} * bytes;
        const bool colour = hd.usChannel == 3;
        // Testing the last run covers the earlier ones, which start no later and are equally long.
        // For 100 colour values of 16 bits with a distance of 200, the data must hold 2 * 200 +
        // 200 = 600 bytes.
        const uint64_t lastRunStart = colour ? 2 * uint64_t{hd.ulChannelDistance} : 0;
        if (lastRunStart + run > hd.ulDataLength) {
            Release();
            return RTN_PAR;
        }

        CLightCurve& rec = m_pRecords[i];
        if (!rec.SetLcInfomation(hd)) {
            Release();
            return RTN_RES;
        }
        const uint8_t* data = base + dataAt;
        const uint32_t channels = colour ? 3 : 1;
        for (uint32_t c = 0; c < channels; ++c) {
            // Runs are read at the stored distance but written back to back, N entries apart. The
            // value order is not looked at here; AdjustData applies it. With N = 0 GetPtr gives
            // null, and the inner loop then does not run.
            const uint8_t* runData = data + size_t(c) * hd.ulChannelDistance;
            uint32_t* entries = rec.GetPtr(size_t(c) * hd.ulCount);
            for (uint32_t j = 0; j < hd.ulCount; ++j) {
                entries[j] = readValue(runData + size_t(j) * bytes, bytes);
            }
        }
        // SetLcInfomation stored the block's width; the entries are 32 bits wide from here on.
        rec.m_usBits = 32;
        at = next;
    }
    return RTN_OK;
}

const CLightCurve* CLightCurveAdjustData::findRecord(const Vum::tagIMAGEINFO& white, tagSIDE side,
                                                     int32_t dropOut, int32_t emphasis) const {
    for (uint32_t i = 0; i < m_ulCount; ++i) {
        const CLightCurve& r = m_pRecords[i];
        if (r.m_usSide != static_cast<uint32_t>(side) || int32_t{r.m_usResolution} != white.lXResolution ||
            (r.m_ulFlags & 1u) == 0) {
            continue;
        }
        // Drop-out works on one sample per pixel but takes its factors from a colour record, so
        // the sample counts differ there. Emphasis needs a record flagged for it, whichever colour
        // was asked, and plain lighting refuses records flagged as special or emphasis.
        bool lit = false;
        if (dropOut != 0) {
            lit = r.isColour() && white.lSpp == 1;
        } else if (emphasis != 0) {
            lit = int32_t{r.m_usChannel} == white.lSpp && r.m_ucEmphasis != 0;
        } else {
            lit = int32_t{r.m_usChannel} == white.lSpp && r.m_ucSpecial == 0 && r.m_ucEmphasis == 0;
        }
        if (lit) {
            return &r;
        }
    }
    return nullptr;
}

int32_t CLightCurveAdjustData::AdjustData(Vum::tagIMAGEINFO& black, Vum::tagIMAGEINFO& white, tagSIDE side,
                                          int32_t dropOut, int32_t emphasis) {
    if (!isReference(white) || !isReference(black) || white.lWidth != black.lWidth ||
        white.lSpp != black.lSpp || white.ulRGBOrder != black.ulRGBOrder || white.lSync != black.lSync ||
        dropOut < 0 || dropOut > 3 || emphasis < 0 || emphasis > 3) {
        return RTN_PAR;
    }
    const CLightCurve* rec = findRecord(white, side, dropOut, emphasis);
    if (rec == nullptr) {
        return RTN_PAR;
    }
    const uint32_t N = rec->m_ulCount;
    // Pixels beyond the record's N values keep their old white level: a width of 2600 with N =
    // 2592 corrects 2592 pixels.
    const int32_t n = static_cast<int32_t>(std::min<uint64_t>(uint64_t(white.lWidth), N));
    const bool byChannel = rec->m_usValueOrder == 1;
    const auto entry = [&](int32_t x, int32_t k) -> uint32_t {
        // With N = 1000, pixel 5 of channel 2 is entry 2005 when stored channel after channel and
        // entry 17 when stored pixel after pixel.
        const size_t index = byChannel ? size_t(k) * N + size_t(x) : 3 * size_t(x) + size_t(k);
        const uint32_t* p = rec->GetPtr(index);
        return p != nullptr ? *p : 0;
    };
    const auto correct = [&](int32_t x, int32_t c, uint32_t value) {
        const size_t off = sampleOffset(white, x, c);
        uint16_t w = 0;
        uint16_t b = 0;
        std::memcpy(&w, white.lpImage + off, 2);
        std::memcpy(&b, black.lpImage + off, 2);
        w = static_cast<uint16_t>(LightCurveAdjPixel(w, b, value, rec->m_ulDivisor));
        std::memcpy(white.lpImage + off, &w, 2);
    };
    for (int32_t x = 0; x < n; ++x) {
        if (white.lSpp == 3) {
            for (int32_t c = 0; c < 3; ++c) {
                correct(x, c, entry(x, c));
            }
        } else if (dropOut != 0) {
            correct(x, 0, entry(x, dropOut - 1));
        } else {
            const uint32_t* p = rec->GetPtr(size_t(x));
            correct(x, 0, p != nullptr ? *p : 0);
        }
    }
    return RTN_OK;
}

uint32_t CLightCurveAdjustData::LightCurveAdjPixel(uint32_t white, uint32_t black, uint32_t value,
                                                   uint32_t divisor) {
    if (divisor == 0) {
        return white;
    }
    const uint64_t d = white > black ? uint64_t{white} - black : 0;
    // Half the divisor rounds to nearest: white 1000, black 200, value 3 and D = 2 give (800 * 3 +
    // 1) / 2 + 200 = 1400. A white level at or below black ends up at black.
    const uint64_t v = (d * value + divisor / 2) / divisor + black;
    return v >= 65536 ? 65535 : static_cast<uint32_t>(v);
}

int32_t CAdjustLight::AdjustLightCurve(CImg& white, CImg& black, const tagADJUSTINFO* info, tagSIDE side,
                                       const void* block, uint32_t size) {
    if (info == nullptr) {
        return RTN_PAR;
    }
    CLightCurveAdjustData data;
    if (const int32_t r = data.LoadData(block, size); r != RTN_OK) {
        return r;
    }
    const uint32_t source = side == SIDE_BACK ? info->BackLightSorce : info->FrontLightSorce;
    int32_t dropOut = 0;
    int32_t emphasis = 0;
    // Sources 1 to 3 are drop-out colours and 4 to 6 are emphasis colours 1 to 3, so 5 becomes
    // emphasis 2. Any other source leaves both at 0, which asks for a plain record.
    if (source >= 1 && source <= 3) {
        dropOut = static_cast<int32_t>(source);
    } else if (source >= 4 && source <= 6) {
        emphasis = static_cast<int32_t>(source) - 3;
    }
    // AdjustData takes black before white, the reverse of this method's own parameters.
    return data.AdjustData(*static_cast<Vum::tagIMAGEINFO*>(black), *static_cast<Vum::tagIMAGEINFO*>(white),
                           side, dropOut, emphasis);
}

}  // namespace Vum::Rastro::ZTQ417
