// The side-by-side join (see PutImageOnSide.h).
#include "pipeline/PutImageOnSide.h"

#include <algorithm>
#include <cstring>

#include "core/ResultCodes.h"
#include "pipeline/StepImage.h"

namespace Vum::Rastro {

namespace {

using Geometry = CPutImageOnSide::Geometry;

// Copies the rows of two images next to each other into one wider image, for a whole page or band
// by band. PutImageOnSide pairs each image with the rows held for its side, compares the two
// geometries, then holds the rows, passes one side on alone or joins both. Held rows and seen
// geometries last from call to call until setInfo, IP or IPLast clears them; setInfoMiddle keeps
// them, so later bands must be set through it. New images are finished before a held or caller's
// image is replaced, so a failure inside the join leaves those as they were.
Vum::tagIMAGEINFO& header(CImg& img) {
    return *static_cast<Vum::tagIMAGEINFO*>(img);
}

Geometry geometryOf(const Vum::tagIMAGEINFO& i) {
    return {i.lWidth, i.lSync, i.lBps, i.lSpp, i.ulRGBOrder, i.lXResolution, i.lYResolution};
}

// An image without a buffer counts as 0 rows whatever its lHeight says, so a side with a positive
// total() has pixels to read.
int64_t rowsOf(CImg& img) {
    return header(img).lpImage != nullptr ? header(img).lHeight : 0;
}

// One side of the join: its held rows first, then its image's.
struct Side {
    CImg* image;
    CImg* held;
    IPlatenPainter* shading;
    std::optional<Geometry>* seen;
    int64_t heldRows = 0;
    int64_t imageRows = 0;
    std::optional<Geometry> geometry;

    int64_t total() const { return heldRows + imageRows; }
    const uint8_t* row(int64_t k) {
        // With 3 held rows, k = 2 is held row 2 and k = 3 is image row 0; k must stay below
        // total().
        Vum::tagIMAGEINFO& from = header(k < heldRows ? *held : *image);
        const int64_t y = k < heldRows ? k : k - heldRows;
        return from.lpImage + y * int64_t{from.lSync};
    }
};

// The side's geometry from its image, else its held rows, else what was seen earlier;
// false when its image and held rows disagree.
bool findGeometry(Side& s) {
    s.heldRows = rowsOf(*s.held);
    s.imageRows = rowsOf(*s.image);
    std::optional<Geometry> fromImage;
    std::optional<Geometry> fromHeld;
    if (s.imageRows > 0) {
        fromImage = geometryOf(header(*s.image));
    }
    if (s.heldRows > 0) {
        fromHeld = geometryOf(header(*s.held));
    }
    if (fromImage && fromHeld && !(*fromImage == *fromHeld)) {
        return false;
    }
    // A side without rows now takes its geometry from an earlier band, so a geometry can be
    // present while total() is 0.
    s.geometry = fromImage ? fromImage : fromHeld ? fromHeld : *s.seen;
    return true;
}

// dst becomes a zero-filled image of g's kind and resolutions, width x height with
// lines of `sync` bytes: as makeStepImage.
int32_t makeImage(CImg& dst, const Geometry& g, int64_t width, int64_t height, int64_t sync) {
    // Two 32-bit widths can add up to more than 32 bits hold, so the sum is tested before the cast
    // below.
    if (width > INT32_MAX) {
        return RTN_PAR;
    }
    Vum::tagIMAGEINFO like{};
    like.lBps = g.bps;
    like.lSpp = g.spp;
    like.ulRGBOrder = g.order;
    return makeStepImage(dst, like, static_cast<int32_t>(width), height, sync, g.xres, g.yres);
}

// dst becomes an image of the side's geometry holding its rows [from, from + count):
// 0; 4 when such an image cannot be described; 3 without memory.
int32_t copyRows(CImg& dst, Side& s, int64_t from, int64_t count) {
    // The side must have a geometry, and from + count must not exceed its total().
    const Geometry& g = *s.geometry;
    CImg made;
    if (const int32_t status = makeImage(made, g, g.width, count, g.sync); status != RTN_OK) {
        return status == RTN_PAR ? RTN_SEQ : status;
    }
    for (int64_t k = 0; k < count; ++k) {
        std::memcpy(header(made).lpImage + k * int64_t{g.sync}, s.row(from + k), size_t(g.sync));
    }
    dst.attachImg(made);
    return RTN_OK;
}

}  // namespace

int32_t CPutImageOnSide::IP(CImg& img) {
    const int32_t result = PutImageOnSide(img, false);
    // The held rows go on failure too, so none of this page's rows can reach the next one.
    freeHeld();
    return result;
}

int32_t CPutImageOnSide::IPLast(CImg& img) {
    const int32_t result = PutImageOnSide(img, false);
    freeHeld();
    return result;
}

int32_t CPutImageOnSide::setInfo(CImg& img, void* info) {
    // Freed before the record is checked: even a refused record ends the page in progress.
    freeHeld();
    return setInfoMiddle(img, info);
}

int32_t CPutImageOnSide::setInfoMiddle(CImg&, void* info) {
    const auto* record = static_cast<const tagPUTIMAGEONSIDEINFO*>(info);
    // The size is compared with the constant, not with sizeof, so callers store 24 whatever the
    // pointer size makes of the struct.
    if (record == nullptr || record->ulSize != kPutImageOnSideInfoSize) {
        return RTN_PAR;
    }
    m_info = *record;
    return RTN_OK;
}

// Rows and seen geometries go together; a geometry left behind would give the next page a part for
// a side it never had.
void CPutImageOnSide::freeHeld() {
    m_left.deleteImg();
    m_right.deleteImg();
    m_leftSeen.reset();
    m_rightSeen.reset();
}

int32_t CPutImageOnSide::PutImageOnSide(CImg& img, bool moreFollows) {
    if (m_info.pPairImage == nullptr || m_info.pPairImage == &img) {
        return RTN_PAR;
    }
    CImg& pair = *m_info.pPairImage;
    const bool ownLeft = m_info.bLeft != 0;
    // bLeft places the images and painters, but held rows and seen geometry belong to the
    // position, so bLeft must stay the same through a page.
    Side left{ownLeft ? &img : &pair, &m_left, ownLeft ? m_info.pShading : m_info.pPairShading, &m_leftSeen};
    Side right{ownLeft ? &pair : &img, &m_right, ownLeft ? m_info.pPairShading : m_info.pShading,
               &m_rightSeen};
    if (!findGeometry(left) || !findGeometry(right)) {
        return RTN_PAR;
    }
    for (const Side* s : {&left, &right}) {
        if (s->total() > 0 && s->geometry->order != Vum::PIXEL_ORDER) {
            return RTN_NOTSUPPORTED;  // the chain joins pixel-order pages only
        }
    }
    if (left.total() > 0) {
        m_leftSeen = left.geometry;
    }
    if (right.total() > 0) {
        m_rightSeen = right.geometry;
    }

    // One side has nothing yet: hold the other's rows until more come.
    if (moreFollows && (left.total() == 0 || right.total() == 0)) {
        Side& s = left.total() == 0 ? right : left;
        if (s.total() > 0) {
            CImg held;
            // The copy takes in rows already held: 10 held and 5 new make a held image of 15.
            if (const int32_t status = copyRows(held, s, 0, s.total()); status != RTN_OK) {
                return status;
            }
            s.held->attachImg(held);
            // Emptied so that its rows, now held, are not counted again in the next band.
            s.image->deleteImg();
        }
        return RTN_OK;
    }
    // The last rows of a page whose other side never had any: they come out alone.
    if (!left.geometry || !right.geometry) {
        // Only a last band gets here, since with more to follow both sides have rows by now.
        Side& s = left.geometry ? left : right;
        if (!s.geometry) {
            return RTN_OK;  // neither side has rows
        }
        CImg out;
        if (const int32_t status = copyRows(out, s, 0, s.total()); status != RTN_OK) {
            return status;
        }
        s.held->deleteImg();
        if (s.image != &img) {
            img.deleteImg();
        }
        img.attachImg(out);
        return RTN_OK;
    }

    const Geometry& lg = *left.geometry;
    const Geometry& rg = *right.geometry;
    if (lg.bps != rg.bps || lg.spp != rg.spp || lg.order != rg.order || lg.xres != rg.xres ||
        lg.yres != rg.yres) {
        return RTN_PAR;
    }
    // At 16 bits a painter on either side answers 1 and no painter answers 4; below this point a
    // sample is one byte.
    if (lg.bps != 8 && (lg.bps == 1 || left.shading != nullptr || right.shading != nullptr)) {
        return RTN_NOTSUPPORTED;
    }
    if (lg.bps != 8) {
        return RTN_SEQ;
    }

    const int64_t outWidth = int64_t{lg.width} + rg.width;
    const int64_t rowBits = int64_t{lg.spp} * lg.bps * outWidth;
    // Widths 101 and 100 with 3 samples make 4824 bits: 603 bytes when ulAlign is 1, else 604.
    const int64_t outSync = m_info.ulAlign == 1 ? (rowBits + 7) / 8 : (rowBits + 31) / 32 * 4;
    // With 40 left and 25 right rows, a middle band gives 25 and holds 15 left ones; a last band
    // gives 40.
    const int64_t outHeight =
        moreFollows ? std::min(left.total(), right.total()) : std::max(left.total(), right.total());
    CImg out;
    if (const int32_t status = makeImage(out, lg, outWidth, outHeight, outSync); status != RTN_OK) {
        return status;
    }
    if (left.shading != nullptr && right.shading != nullptr) {
        const int32_t lw = lg.width;
        const int32_t w = header(out).lWidth;
        const int32_t hgt = header(out).lHeight;
        // A painter colours what lies outside its rectangle, so the left one is given the right
        // part to keep. Painting comes before the row copies, which then cover all but the missing
        // rows. With only one painter both parts stay zero.
        for (const auto& [painter, keep] : {std::pair{left.shading, Vum::tagRECT{lw, 0, w, hgt}},
                                            std::pair{right.shading, Vum::tagRECT{0, 0, lw, hgt}}}) {
            if (const int32_t status = painter->fixPlatenImage(out, keep); status != RTN_OK) {
                return status;
            }
        }
    }

    // Rows that do not fit are held for the next band, made before anything changes.
    CImg heldLeft;
    CImg heldRight;
    for (auto [s, held] : {std::pair{&left, &heldLeft}, std::pair{&right, &heldRight}}) {
        if (s->total() > outHeight) {
            if (const int32_t status = copyRows(*held, *s, outHeight, s->total() - outHeight);
                status != RTN_OK) {
                return status;
            }
        }
    }

    // Pixel bytes, not lSync: the padding of a left row must not come between the two parts.
    const size_t leftBytes = size_t(lg.width) * size_t(lg.spp);
    const size_t rightBytes = size_t(rg.width) * size_t(rg.spp);
    uint8_t* dst = header(out).lpImage;
    for (int64_t y = 0; y < outHeight; ++y, dst += outSync) {
        if (y < left.total()) {
            std::memcpy(dst, left.row(y), leftBytes);
        }
        if (y < right.total()) {
            std::memcpy(dst + leftBytes, right.row(y), rightBytes);
        }
    }
    // Replaced only now, because row() reads the old held images and img until the loop ends.
    m_left.attachImg(heldLeft);
    m_right.attachImg(heldRight);
    img.attachImg(out);
    return RTN_OK;
}

void CPutImageOnSide::MemBitCpy(uint8_t* dst, int64_t dstBit, const uint8_t* src, int64_t srcBit,
                                int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        const int64_t s = srcBit + i;
        const int64_t d = dstBit + i;
        // Bit 10 is in byte 1 under mask 0x20. Clear bits are copied as well as set ones, and
        // neighbours outside the run keep their value.
        const bool on = (src[s >> 3] & (0x80u >> (s & 7))) != 0;
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (d & 7));
        dst[d >> 3] = static_cast<uint8_t>(on ? dst[d >> 3] | mask : dst[d >> 3] & ~mask);
    }
}

void CPutImageOnSide::MemBitOn(uint8_t* dst, int64_t bit, int64_t count) {
    // From bit 6 a count of 4 sets the low two bits of byte 0 and the high two of byte 1; a count
    // of 0 changes nothing.
    for (int64_t d = bit; d < bit + count; ++d) {
        dst[d >> 3] = static_cast<uint8_t>(dst[d >> 3] | (0x80u >> (d & 7)));
    }
}

void CPutImageOnSide::MemBitOff(uint8_t* dst, int64_t bit, int64_t count) {
    for (int64_t d = bit; d < bit + count; ++d) {
        dst[d >> 3] = static_cast<uint8_t>(dst[d >> 3] & ~(0x80u >> (d & 7)));
    }
}

}  // namespace Vum::Rastro
