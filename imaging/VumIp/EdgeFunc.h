// Edge emphasis (sharpening, and softening for some colour codes) of 8-bit gray and
// 24-bit colour images, band by band:
//   tagEDGEINFO               the emphasis record (legacy 12 bytes, handle 16, parameters 44)
//   CEdgeFunc, CEdgeFuncGray  functor bases; CEdgeFuncGray runs the band protocol
//   CEdgeFuncNone, CEdgeFuncOn (3 x 3 cross), CEdgeFuncMS (5 x 3 window) and the
//   kernel classes, which differ in their level table only
//   CEdgeFuncColor            colour stored one plane per line: three plane functors
//   CEdgeFuncColorRGB*, CEdgeFuncColorRGBAve*, CEdgeFuncColorV2RGB*, CEdgeFuncColorV3RGB
//                             interleaved colour, channel by channel
//   CreateEdgeFuncHandle, EdgeFuncStartEx, EdgeFuncContEx, EdgeFuncFinishEx, EdgeFuncEx,
//   ReleaseEdgeFuncHandle, UseParameter    the entry points
//   VUMIMAGEINFO_Color2Gray   plane records of a line-order colour record
//   GetBand                   the record of some lines of another
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "VumIp/Binalize.h"
#include "VumIp/EdgeFunc_avx2.h"
#include "VumIp/ImageInfo.h"

class CEdgeFunc;

constexpr uint32_t kEdgeInfoLegacySize = 12;     // legacy form: no handle, process-wide state
constexpr uint32_t kEdgeInfoHandleSize = 16;     // handle form
constexpr uint32_t kEdgeInfoParameterSize = 44;  // handle form with the third-version parameters

// Image kinds held in hEdgeFunc before it holds a functor.
constexpr uintptr_t kEdgeKindGray = 1;         // 0 counts as gray as well
constexpr uintptr_t kEdgeKindPlanes = 3;       // colour, one plane per line
constexpr uintptr_t kEdgeKindInterleaved = 5;  // colour, R, G, B interleaved
constexpr uintptr_t kEdgeKindMax = 6;          // values up to this are kinds, never functors

// Emphasis record, declared as 32-bit words (ulSize carries the declared size: the
// handle at declared offset 12 is pointer-sized here).
struct tagEDGEINFO {
    uint32_t ulSize;
    int32_t lMode;          // emphasis code
    int32_t lLine;          // progress of the page; 0 for its first band
    uintptr_t hEdgeFunc;    // the image kind, then the functor (CEdgeFunc*)
    uint8_t bUseParameter;  // parameter form: the third-version kernel
    uint8_t reserved[3];
    int32_t lHighLevel;
    int32_t lHighMul;
    int32_t lHighDiv;
    int32_t lLowLevel;
    int32_t lLowMul;
    int32_t lLowDiv;
};

// The functor a record holds, null while it holds a kind.
CEdgeFunc* EdgeFuncOf(const tagEDGEINFO& info);

// Functor base: a copy of the record and the three band calls.
class CEdgeFunc : public CVumIP, public tagEDGEINFO {
public:
    using CVumIP::Finish;
    using CVumIP::Start;

    CEdgeFunc();
    CEdgeFunc(const CEdgeFunc&) = delete;
    CEdgeFunc& operator=(const CEdgeFunc&) = delete;

    virtual int Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info);
    virtual void Finish(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info);
    virtual void Cont(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info);

    // Lines the finish call writes beyond its source lines (the line held back).
    virtual int32_t FinishExtraLines() const { return 0; }

    uintptr_t m_ulKind = kEdgeKindGray;  // the image kind the functor was made for
    int32_t m_lPageWidth = -1;           // width of the page under way, -1 before its first line
};

// Band protocol over per-line steps; as a class of its own it passes the image through.
class CEdgeFuncGray : public CEdgeFunc {
public:
    using CEdgeFunc::Finish;
    using CEdgeFunc::Start;

    CEdgeFuncGray() { Init(); }
    ~CEdgeFuncGray() override = default;

    int Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info) override;
    void Finish(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info) override;
    void Cont(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info) override;
    int32_t FinishExtraLines() const override { return IsUseLineBuffer() ? 1 : 0; }

    virtual void NewBuffer(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info);
    virtual int32_t DelayLineNum() { return UseLineBuffer() > 0 ? UseLineBuffer() - 1 : 0; }
    virtual int32_t UseLineBuffer() const { return 0; }
    virtual void SetInfo(const tagEDGEINFO* info);
    // Builds the level table; 0 on failure.
    virtual int MakeLevelTable() { return 1; }
    // Per-line steps over `width` pixels; 1 when a destination line was written.
    virtual int LineStart1(uint8_t* dst, const uint8_t* src, int32_t width);
    virtual int LineStart2(uint8_t* dst, const uint8_t* src, int32_t width);
    virtual int LineCont(uint8_t* dst, const uint8_t* src, int32_t width);
    virtual int LineFinish(uint8_t* dst, int32_t width);

    void Init();
    uint8_t* GetBuffer(size_t bytes);
    bool IsUseLineBuffer() const { return UseLineBuffer() != 0; }

    uint8_t* m_pLineA = nullptr;
    uint8_t* m_pLineB = nullptr;
    uint8_t* m_pLineC = nullptr;
    int32_t* m_pLevelTableBuf = nullptr;
    int32_t* m_pLevelTable = nullptr;  // entry 0 of the table: negative sums index below it
    uint8_t* m_pLineBuffer = nullptr;

protected:
    int32_t m_lSamples = 1;  // bytes of a pixel in a line (3 for interleaved colour)
    size_t m_lBufferLine = 0;
    std::unique_ptr<int32_t[]> m_pTableOwner;  // frees m_pLevelTableBuf

private:
    void copyLine(uint8_t* dst, const uint8_t* src, int32_t width) const;

    std::unique_ptr<uint8_t[]> m_pBufferOwner;
};

class CEdgeFuncNone : public CEdgeFuncGray {};
class CEdgeFunc1 : public CEdgeFuncNone {};
class CEdgeFuncR2 : public CEdgeFuncNone {};
class CEdgeFuncB2 : public CEdgeFuncR2 {};
class CEdgeFuncG2 : public CEdgeFuncR2 {};

// The 3 x 3 cross: s = k x c minus the k neighbours present (N, S, W, E), output
// clamp(c + T[s], 0, 255). Softening kernels use T[-s] instead.
class CEdgeFuncOn : public CEdgeFuncGray {
public:
    int32_t UseLineBuffer() const override { return 3; }
    void NewBuffer(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info) override;
    int MakeLevelTable() override;
    int LineStart1(uint8_t* dst, const uint8_t* src, int32_t width) override;
    int LineStart2(uint8_t* dst, const uint8_t* src, int32_t width) override;
    int LineCont(uint8_t* dst, const uint8_t* src, int32_t width) override;
    int LineFinish(uint8_t* dst, int32_t width) override;

    // T[s] before clamping to -255..255.
    virtual int32_t Level(int32_t s) const { return s; }
    // The table covers sums -TableHalf() .. TableHalf() - 1.
    virtual int32_t TableHalf() const { return 1024; }
    // The level rule in closed form, false where it has none. The table is the
    // reference: the form runs only where it gives every entry of the table.
    virtual bool Form(EdgeLevelForm&) const { return false; }
    // True while lines run through the closed form (set by MakeLevelTable).
    bool UsesLevelForm() const { return m_bUseForm; }

protected:
    // Writes centre line A with the neighbour lines given (null: none).
    virtual void WriteLine(uint8_t* dst, const uint8_t* north, const uint8_t* south, int32_t width) const;
    void Rotate();
    // A line of per-sample sums, kept for the functor's life.
    int16_t* Sums(int32_t bytes) const;

    // Output clamp(c + T[s]) (softening: T[-s]) for `bytes` samples of centre line A.
    void ApplyLevels(uint8_t* dst, const int16_t* sum, int32_t bytes) const;
    // The cross and its closed-form level in one step (m_bUseForm).
    void writeCrossFast(uint8_t* dst, const uint8_t* north, const uint8_t* south, int32_t width) const;

    bool m_bSoften = false;
    bool m_bHaveAbove = false;  // line B holds the line above the centre
    bool m_bUseForm = false;
    EdgeLevelForm m_Form;

private:
    mutable std::vector<int16_t> m_vSums;
};

#define ZTQ_EDGE_KERNEL(Name, Base)                 \
    class Name : public Base {                      \
    public:                                         \
        int32_t Level(int32_t s) const override;    \
        bool Form(EdgeLevelForm& f) const override; \
    }

ZTQ_EDGE_KERNEL(CEdgeFunc2, CEdgeFuncOn);
ZTQ_EDGE_KERNEL(CEdgeFunc3, CEdgeFuncOn);
ZTQ_EDGE_KERNEL(CEdgeFunc4, CEdgeFuncOn);
ZTQ_EDGE_KERNEL(CEdgeFunc5, CEdgeFuncOn);
ZTQ_EDGE_KERNEL(CEdgeFunc6, CEdgeFuncOn);
ZTQ_EDGE_KERNEL(CEdgeFunc7, CEdgeFuncOn);
ZTQ_EDGE_KERNEL(CEdgeFunc8, CEdgeFuncOn);
ZTQ_EDGE_KERNEL(CEdgeFunc9, CEdgeFuncOn);
ZTQ_EDGE_KERNEL(CEdgeFuncA, CEdgeFuncOn);
ZTQ_EDGE_KERNEL(CEdgeFuncR1, CEdgeFuncOn);
ZTQ_EDGE_KERNEL(CEdgeFuncR3, CEdgeFuncOn);
ZTQ_EDGE_KERNEL(CEdgeFuncR4, CEdgeFuncOn);
ZTQ_EDGE_KERNEL(CEdgeFuncR5, CEdgeFuncOn);
class CEdgeFuncB1 : public CEdgeFuncR1 {};
class CEdgeFuncG1 : public CEdgeFuncR1 {};
class CEdgeFuncB3 : public CEdgeFuncR3 {};
class CEdgeFuncG3 : public CEdgeFuncR3 {};
class CEdgeFuncB4 : public CEdgeFuncR4 {};
class CEdgeFuncG4 : public CEdgeFuncR4 {};
class CEdgeFuncB5 : public CEdgeFuncR5 {};
class CEdgeFuncG5 : public CEdgeFuncR5 {};

// The six levels of the third-version rule.
struct EdgeLevelParams {
    int32_t lHighLevel = 255;
    int32_t lHighMul = 1;
    int32_t lHighDiv = 16;
    int32_t lLowLevel = 192;
    int32_t lLowMul = 1;
    int32_t lLowDiv = 32;

    // The record's six words when both divisors are non-zero, else the defaults.
    static EdgeLevelParams From(const tagEDGEINFO* info);
    int32_t Level(int32_t s) const;
    // The closed form where both divisors are powers of two and the multipliers small.
    bool Form(EdgeLevelForm& f) const;
};

// Third version: level table from the record's parameters.
class CEdgeFuncV3 : public CEdgeFuncOn {
public:
    explicit CEdgeFuncV3(const tagEDGEINFO* pEInfo);
    int32_t Level(int32_t s) const override { return m_Params.Level(s); }
    bool Form(EdgeLevelForm& f) const override { return m_Params.Form(f); }

private:
    EdgeLevelParams m_Params;
};

// The 5 x 3 window: weights over columns -2..+2 of the centre line and of each
// neighbour line present. Lines narrower than 5 pixels pass through.
class CEdgeFuncMS : public CEdgeFuncOn {
public:
    int32_t TableHalf() const override { return 4096; }

protected:
    void WriteLine(uint8_t* dst, const uint8_t* north, const uint8_t* south, int32_t width) const override;
};

ZTQ_EDGE_KERNEL(CEdgeFuncMS1, CEdgeFuncMS);
ZTQ_EDGE_KERNEL(CEdgeFuncMS2, CEdgeFuncMS);
ZTQ_EDGE_KERNEL(CEdgeFuncMS3, CEdgeFuncMS);
ZTQ_EDGE_KERNEL(CEdgeFuncMS4, CEdgeFuncMS);
ZTQ_EDGE_KERNEL(CEdgeFuncMS5, CEdgeFuncMS);
ZTQ_EDGE_KERNEL(CEdgeFuncMSforGray1, CEdgeFuncMS);
ZTQ_EDGE_KERNEL(CEdgeFuncMSforGray2, CEdgeFuncMS);
ZTQ_EDGE_KERNEL(CEdgeFuncMSforGray3, CEdgeFuncMS);
ZTQ_EDGE_KERNEL(CEdgeFuncMSforGray4, CEdgeFuncMS);
ZTQ_EDGE_KERNEL(CEdgeFuncMSforGray5, CEdgeFuncMS);

// Colour stored one plane per line: each plane through its own gray functor.
class CEdgeFuncColor : public CEdgeFunc {
public:
    using CEdgeFunc::Finish;
    using CEdgeFunc::Start;

    ~CEdgeFuncColor() override;
    int Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info) override;
    void Finish(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info) override;
    void Cont(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info) override;
    // Every plane code but the pass-through 2 holds a line.
    int32_t FinishExtraLines() const override { return lMode >= 1 && lMode <= 5 && lMode != 2 ? 1 : 0; }

    CEdgeFuncGray* m_pRed = nullptr;
    CEdgeFuncGray* m_pGreen = nullptr;
    CEdgeFuncGray* m_pBlue = nullptr;

private:
    template <class Call>
    void forPlanes(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info, Call call);
};

// Interleaved colour, channel by channel: the 3 x 3 cross sharpening ...
class CEdgeFuncColorRGB : public CEdgeFuncOn {
public:
    CEdgeFuncColorRGB() { m_lSamples = 3; }
};
// ... and softening: d = the neighbours present minus k x c, output clamp(c + T[d]).
class CEdgeFuncColorRGBAve : public CEdgeFuncOn {
public:
    CEdgeFuncColorRGBAve() {
        m_lSamples = 3;
        m_bSoften = true;
    }
    int32_t Level(int32_t d) const override;
    bool Form(EdgeLevelForm& f) const override;
};

ZTQ_EDGE_KERNEL(CEdgeFuncColorRGB1, CEdgeFuncColorRGB);
ZTQ_EDGE_KERNEL(CEdgeFuncColorRGB2, CEdgeFuncColorRGB);
ZTQ_EDGE_KERNEL(CEdgeFuncColorRGB3, CEdgeFuncColorRGB);
ZTQ_EDGE_KERNEL(CEdgeFuncColorRGB4, CEdgeFuncColorRGB);
ZTQ_EDGE_KERNEL(CEdgeFuncColorRGB5, CEdgeFuncColorRGB);
ZTQ_EDGE_KERNEL(CEdgeFuncColorRGBAvg_Th1Div8, CEdgeFuncColorRGBAve);
ZTQ_EDGE_KERNEL(CEdgeFuncColorRGBAvg_Th1Div16, CEdgeFuncColorRGBAve);
ZTQ_EDGE_KERNEL(CEdgeFuncColorRGBAvg_Th192Div8_Th1Div16, CEdgeFuncColorRGBAve);
class CEdgeFuncColorV2RGB1 : public CEdgeFuncColorRGBAvg_Th1Div8 {};
class CEdgeFuncColorV2RGB2 : public CEdgeFuncColorRGBAvg_Th192Div8_Th1Div16 {};
class CEdgeFuncColorV2RGB3 : public CEdgeFuncColorRGBAvg_Th1Div16 {};
class CEdgeFuncColorV2RGB4 : public CEdgeFuncColorRGB1 {};
class CEdgeFuncColorV2RGB5 : public CEdgeFuncColorRGB3 {};

#undef ZTQ_EDGE_KERNEL

class CEdgeFuncColorV3RGB : public CEdgeFuncColorRGB {
public:
    explicit CEdgeFuncColorV3RGB(const tagEDGEINFO* pEInfo);
    int32_t Level(int32_t s) const override { return m_Params.Level(s); }
    bool Form(EdgeLevelForm& f) const override { return m_Params.Form(f); }

private:
    EdgeLevelParams m_Params;
};

// Makes the functor of the record's kind and code and stores it in hEdgeFunc; an
// existing functor is returned unchanged. Null (record not written) for a record
// below 16 bytes, and null stored for a kind or code without kernel or a failed
// allocation.
CEdgeFunc* CreateEdgeFuncHandle(tagEDGEINFO* info);

// Band calls, destination first (the destination may be the source: in place).
// Each returns 0, or -1 for a bad record size, a missing functor (Cont, Finish), a
// kind or code without kernel (Start), image records that do not match the kind
// (kinds 0 and 1: 8-bit gray; 3: 8-bit three planes per line; 5: 8-bit interleaved),
// a band of another width than the page's, a destination without room for the lines
// written, or a failed allocation (last error 8; the functor is released).
//   Start: the first band; the destination's lHeight gets the lines written (one
//          fewer than read by the kernels that hold a line).
//   Cont:  a middle band, written line for line.
//   Finish: the last band (src may be null) and the held line after it; the
//          functor is released. The destination's lHeight is not changed.
// The 12-byte legacy record runs the process-wide legacy form instead.
int EdgeFuncStartEx(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info);
int EdgeFuncContEx(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info);
int EdgeFuncFinishEx(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info);
// A whole image in one call; a 12-byte record with both images null is reset to
// code 1, line 0. The destination's lHeight becomes the source's. 0, or -1 as above.
int EdgeFuncEx(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info);
// Deletes the functor and clears hEdgeFunc; records below 16 bytes are left alone.
void ReleaseEdgeFuncHandle(tagEDGEINFO* info);
// 1 for a record of at least 44 bytes with bUseParameter set, else 0.
int UseParameter(const tagEDGEINFO* info);

// Each given plane record: the colour record with lSync x 3, lSpp 1 and lpImage at
// plane 0, 1 or 2; with a null colour record, lHeight 0.
void VUMIMAGEINFO_Color2Gray(const tagVUMIMAGEINFO* colour, tagVUMIMAGEINFO* red, tagVUMIMAGEINFO* green,
                             tagVUMIMAGEINFO* blue);
// out = lines [first, first + count) of in (fewer when in ends sooner), lYpos 0.
void GetBand(tagVUMIMAGEINFO* out, const tagVUMIMAGEINFO* in, int32_t first, int32_t count);

namespace Vum::Rastro::detail {
// The level rules that gray, plane and interleaved kernels share.
int32_t edgeRule2(int32_t s);  // 0 up to 192, s / 16 up to 255, s / 8 beyond
int32_t edgeRule3(int32_t s);  // 0 up to 128, s / 16 up to 255, s / 8 beyond
int32_t edgeRule4(int32_t s);  // 0 up to 128, s / 4 up to 255, s / 2 beyond
int32_t edgeRule5(int32_t s);  // 0 up to 64, s / 2 up to 192, s beyond
// Rule 2 to 5 in closed form.
bool edgeRuleForm(int32_t rule, EdgeLevelForm& f);
// 0 up to dead, s / 2^lowShift up to knee, s / 2^highShift beyond.
bool edgeTwoStepForm(EdgeLevelForm& f, int32_t dead, int32_t lowShift, int32_t knee, int32_t highShift);

// The legacy form (12-byte record): process-wide state, one page at a time.
int edgeLegacyStart(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, int32_t code);
int edgeLegacyCont(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src);
int edgeLegacyFinish(tagVUMIMAGEINFO* dst);  // writes the held line at dst's first line
}  // namespace Vum::Rastro::detail
