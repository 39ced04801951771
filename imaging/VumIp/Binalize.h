// Binarisation of gray and colour images into 1-bit images by a selectable method:
//   tagBINFUNCINFO            the method record (handle form 24 bytes, legacy 20)
//   CVumIP                    root of the library's band functors
//   CBFunc                    binarisation functor frame; its own line is the plain threshold
//   CreateBinalizeHandle, BinalizeRectEx, BinalizeLineEx, ReleaseBinalizeHandle
//   BrightnessToSlicelevel    brightness to slice level (br2th)
//   Vum::Rastro::detail       record checks shared by the methods
// The line methods 1 to 6 are declared in VumIp/BFuncLine.h, 8 in VumIp/cbfunc_adaptregion.h,
// 10 in VumIp/cbfunc_extractedge.h and 11 to 13 in VumIp/BFuncDouble.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VumIp/ImageInfo.h"

class CBFunc;

constexpr uint32_t kBinFuncInfoSize = 24;        // handle form
constexpr uint32_t kBinFuncInfoLegacySize = 20;  // legacy form, built-in functors, no handle

// Method record. Declared as six 32-bit words; the handle at declared offset 20 is a
// pointer, so sizeof is larger on x86-64 and ulSize carries the declared size.
struct tagBINFUNCINFO {
    uint32_t ulSize;
    int32_t lMode;     // method number
    int32_t lSlice1;   // slice level of a page's first band (level 1 of methods 8 and 10)
    int32_t lSlice2;   // slice level once the page has begun; on return: the level in use
    int32_t lLine;     // lines of the page done, 0 at a page start; on return: the line count
    CBFunc* hBinFunc;  // the functor made for this record (handle form only)
};

static_assert(offsetof(tagBINFUNCINFO, lLine) == 16);

// Root of the library's band functors. It keeps no data.
class CVumIP {
public:
    virtual ~CVumIP() = default;
    virtual int Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, void* info);  // returns 1
    virtual void Line() {}
    virtual void Rect() {}
    virtual void Finish() {}
};

// Binarisation functor frame. A method overrides Line() (one line at the current
// pointers, which it then advances) and, where it checks formats or keeps page
// buffers, Start with arguments.
class CBFunc : public CVumIP {
public:
    using CVumIP::Start;

    CBFunc() = default;
    CBFunc(const CBFunc&) = delete;
    CBFunc& operator=(const CBFunc&) = delete;

    void Line() override;  // plain threshold: black where m_lSlice > sample
    void Rect() override;  // Line() once per remaining source line

    virtual void SetDst(tagVUMIMAGEINFO* dst);
    virtual void SetSrc(tagVUMIMAGEINFO* src);
    virtual void SetSlice(tagBINFUNCINFO* info);
    virtual void SetBInfo(tagBINFUNCINFO* info);
    // Checks the formats and prepares; 0 refuses the call (nothing is written).
    virtual int Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFUNCINFO* info);
    // One line at the records' positions; Start is not called.
    virtual void Line(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFUNCINFO* info);
    // A whole band: Start, the lines, then the slice in use and the line count back
    // into the record. Returns Start's answer.
    virtual int Rect(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFUNCINFO* info);

    // True when `lines` source lines can be read from src and their output written
    // to dst without leaving either buffer. Methods with another output geometry
    // override it.
    virtual bool Fits(const tagVUMIMAGEINFO& dst, const tagVUMIMAGEINFO& src, int32_t lines) const;

    int32_t m_lSrcSync = 0;
    int32_t m_lDstSync = 0;
    uint8_t* m_pDst = nullptr;
    uint8_t* m_pSrc = nullptr;
    int32_t m_lSlice = 128;
    int32_t m_lSlice1 = 128;
    int32_t m_lSlice2 = 128;
    int32_t m_lWidth = 0;
    int32_t m_lHeight = 0;
    int32_t m_lLine = 0;
    uint32_t m_ulRGBOrder = 0;
    int32_t m_lXResolution = 300;
    int32_t m_lYResolution = 300;

protected:
    void WriteBack(tagBINFUNCINFO* info) const;
};

// Returns the record's functor, creating it for lMode when hBinFunc is null (an
// existing handle is returned whatever lMode says now). Null for a record below 24
// bytes (not written), a mode without a method or a failed allocation. The
// error-diffusion method's buffers are allocated with throwing allocation: that
// std::bad_alloc leaves this function (and BinalizeRectEx), the object freed.
CBFunc* CreateBinalizeHandle(tagBINFUNCINFO* info);

// Binarises the source band into the 1-bit destination (destination first).
//   24-byte record: the record's functor (created on first use) runs the band.
//   20-byte record: both images null resets the record (mode 0, levels 128, line 0);
//                   otherwise the built-in functor of modes 0..6 runs the band.
// Returns 0, or -1 for another size, a mode without a method, a failed creation, or
// image records that do not describe the band safely (null record or pixels,
// negative size or position, a line shorter than the method reads or writes, a
// tImageSize smaller than the lines used, a storage order other than 0 or 1). A
// format the method refuses (a colour method given gray, methods 2 and 3) still
// returns 0 and writes nothing. On success the record holds the slice level in use
// (lSlice2) and the page's line count (lLine).
int BinalizeRectEx(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFUNCINFO* info);

// Binarises one line (the records' lYpos) with the built-in functor of modes 0..6,
// without its Start: the slice and line count are the functor's own from its
// previous use. -1 for a record below 24 bytes, another mode or unsafe records.
int BinalizeLineEx(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFUNCINFO* info);

// Deletes the record's functor and clears hBinFunc; records below 24 bytes are left alone.
void ReleaseBinalizeHandle(tagBINFUNCINFO* info);

// The slice level for a brightness 0..254; -1 for 255 or more.
int32_t BrightnessToSlicelevel(uint32_t brightness);

namespace Vum::Rastro::detail {

// Bytes from one line of an image to the next: one plane line, or the three plane
// lines of a line-order image.
int64_t lineStride(const tagVUMIMAGEINFO& img);

// True when img can serve `lines` lines from its lYpos, each line reading or writing
// at least `lineBytes` bytes of lSync.
bool imageFits(const tagVUMIMAGEINFO& img, int64_t lineBytes, int64_t lines);

// The built-in functor of modes 0..6 (process-wide, state kept between calls).
CBFunc* builtInBFunc(uint32_t mode);

}  // namespace Vum::Rastro::detail
