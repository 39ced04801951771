// The page detectors' pixel-access images, in the global namespace and unrelated
// to the library's owned image Vum::Rastro::CImg:
//
//   ::CImg              abstract: buffer, geometry, pixel access and conversions
//   ::CImg::tagIMGSET   plain description of an image (pointer and geometry)
//   CBinaryImg          1 bit per pixel, most significant bit first, 1 = black
//   CGrayImg            8 bits per pixel
//   CColorImg           24 bits, three interleaved bytes per pixel
//   CColorImg2          24 bits, each line three planes one after the other
//
// Colour is read on its second component (green) wherever it becomes gray,
// binary or a black test. Coordinates outside the image read 0, write nothing
// and are never black. Every operation that returns an image hands a new object
// to the caller (delete through the virtual destructor), or null for an
// unsupported depth, a bad geometry or exhausted memory.
#pragma once

#include <cstdint>

#include "VumIp/ImageInfo.h"

class CImg {
public:
    // Eight words describing an image; `sync` covers all planes of a line.
    struct tagIMGSET {
        uint8_t* img;  // first byte of the first line; may be null for Create
        int32_t width;
        int32_t height;
        int32_t sync;  // bytes from line to line; 0 asks Create for the minimum
        int32_t xdpi;
        int32_t ydpi;
        int32_t bpp;         // 1, 8 or 24
        int32_t pixelorder;  // 1: 24-bit lines hold three planes; 0: interleaved
    };

    virtual ~CImg();
    CImg(const CImg&) = delete;
    CImg& operator=(const CImg&) = delete;

    virtual void put(int32_t x, int32_t y, uint32_t value) = 0;
    virtual uint32_t get(int32_t x, int32_t y) const = 0;
    virtual ::CImg* binary(uint8_t threshold) = 0;
    virtual ::CImg* gray() = 0;
    virtual ::CImg* color() = 0;
    virtual bool black(int32_t x, int32_t y, uint8_t threshold) const = 0;
    // No pasting is offered: always 0x80000001.
    virtual int32_t past(int32_t x, int32_t y, ::CImg* src);
    // A copy at the lower of the two resolutions (pixels picked, not averaged).
    virtual ::CImg* rivise_resolution();
    // Extent of the pixels black at threshold 128. The fields are written in the
    // detectors' order: left, bottom (largest row), right, top; pts[0..3] get the
    // first black pixel of the left, bottom, right and top scans. Returns 0.
    virtual int32_t rect(Vum::tagRECT& r, Vum::tagPOINT* pts);
    // A new w x h image of the pixels from (x, y); null when the rectangle does not
    // lie inside this image.
    virtual ::CImg* cutout(int32_t x, int32_t y, int32_t w, int32_t h);
    // Inverts every byte of the buffer.
    virtual void revers();
    // Appends src, converted to this image's kind, below the lines taken in so far;
    // lines past the image's height are dropped but still counted.
    virtual void add(::CImg* src) = 0;

    // A new image with a buffer of its own, `set.img`'s sync x height bytes copied
    // in when it is not null. The class follows bpp (and pixelorder for 24 bits).
    static ::CImg* Create(const tagIMGSET& set);
    // A new image over the caller's memory, which must outlive it and is never freed.
    static ::CImg* Set(const tagIMGSET& set);

    // Describes this image; pixelorder is reported as 0 for every class.
    void imgset(tagIMGSET& set) const;
    // A copy of the same kind and geometry with a buffer of its own.
    ::CImg* clone() const;
    // Points a wrapping image at other memory; an owning image ignores it.
    void change_pImg(uint8_t* p);

    uint8_t* img() const { return m_pImg; }
    int32_t width() const { return m_lWidth; }
    int32_t height() const { return m_lHeight; }
    int32_t sync() const { return m_lSync; }
    int32_t xdpi() const { return m_lXdpi; }
    int32_t ydpi() const { return m_lYdpi; }
    int32_t bpp() const { return m_lBpp; }
    bool ownsBuffer() const { return m_bOwn; }
    int32_t appendedLines() const { return m_lAppended; }

protected:
    CImg() = default;

    bool inside(int32_t x, int32_t y) const { return x >= 0 && x < m_lWidth && y >= 0 && y < m_lHeight; }
    bool fits(int32_t x, int32_t y, int32_t w, int32_t h) const {
        return x >= 0 && y >= 0 && w >= 1 && h >= 1 && w <= m_lWidth - x && h <= m_lHeight - y;
    }
    uint8_t* line(int32_t y) const { return m_pImg + static_cast<intptr_t>(y) * m_lSync; }
    // The description with the planes flag kept (imgset reports it as 0).
    virtual tagIMGSET geometry() const;
    // A new image of this kind, size and resolution with the minimum sync.
    ::CImg* blank(int32_t width, int32_t height, int32_t xdpi, int32_t ydpi) const;
    // Copies the w x h pixels at (x, y) into dst's origin through get and put.
    static void copyPixels(const ::CImg& src, int32_t x, int32_t y, ::CImg& dst);
    // add's line copy of an image converted for it (then deleted; null adds
    // nothing): min(its sync, own sync) bytes per line at the append cursor.
    void appendConverted(::CImg* converted);
    // Cut-out of an interleaved image of `bpp` (8 or 24) bits by whole bytes; an
    // interleaved image of that depth results.
    ::CImg* copyBytes(int32_t x, int32_t y, int32_t w, int32_t h, int32_t bpp) const;

    uint8_t* m_pImg = nullptr;
    int32_t m_lWidth = 0;
    int32_t m_lHeight = 0;
    int32_t m_lSync = 0;
    int32_t m_lXdpi = 0;
    int32_t m_lYdpi = 0;
    int32_t m_lBpp = 0;
    bool m_bOwn = false;
    uint8_t* m_pAppend = nullptr;  // where add writes its next line
    int32_t m_lAppended = 0;       // lines counted by add

private:
    static ::CImg* make(int32_t bpp, int32_t pixelorder);
    static bool validGeometry(const tagIMGSET& set, int32_t sync);
};

class CBinaryImg : public ::CImg {
public:
    void put(int32_t x, int32_t y, uint32_t value) override;
    uint32_t get(int32_t x, int32_t y) const override;
    ::CImg* binary(uint8_t threshold) override;  // a clone
    ::CImg* gray() override;                     // null: no such conversion
    ::CImg* color() override;                    // null
    bool black(int32_t x, int32_t y, uint8_t threshold) const override;
    void revers() override;      // nothing
    void add(::CImg*) override;  // nothing
};

class CGrayImg : public ::CImg {
public:
    void put(int32_t x, int32_t y, uint32_t value) override;
    uint32_t get(int32_t x, int32_t y) const override;
    ::CImg* binary(uint8_t threshold) override;  // null: no such conversion
    ::CImg* gray() override;                     // a clone
    ::CImg* color() override;
    bool black(int32_t x, int32_t y, uint8_t threshold) const override;
    ::CImg* cutout(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void add(::CImg* src) override;
};

class CColorImg : public ::CImg {
public:
    void put(int32_t x, int32_t y, uint32_t value) override;
    uint32_t get(int32_t x, int32_t y) const override;
    ::CImg* binary(uint8_t threshold) override;
    ::CImg* gray() override;
    ::CImg* color() override;  // a clone
    bool black(int32_t x, int32_t y, uint8_t threshold) const override;
    ::CImg* cutout(int32_t x, int32_t y, int32_t w, int32_t h) override;  // always interleaved
    void add(::CImg* src) override;
};

// Line-order colour: plane k of a line starts k x (sync / 3) bytes into it.
class CColorImg2 : public CColorImg {
public:
    void put(int32_t x, int32_t y, uint32_t value) override;
    uint32_t get(int32_t x, int32_t y) const override;
    ::CImg* color() override;  // an interleaved CColorImg
    ::CImg* cutout(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void add(::CImg* src) override;

protected:
    tagIMGSET geometry() const override;
};

// Fills `set` from the library's image record; a null record leaves it unchanged.
// A line-order record becomes pixelorder 1 with sync = lSync x lSpp.
void Convert_VUMIMAGEINFOtoIMGSET(const tagVUMIMAGEINFO* info, ::CImg::tagIMGSET& set);
