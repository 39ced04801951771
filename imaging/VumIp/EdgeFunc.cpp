// Edge emphasis: the entry points, the kernel table, the band protocol of
// CEdgeFuncGray and the gray kernels (3 x 3 cross and 5 x 3 window).
#include "VumIp/EdgeFunc.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/Alloc.h"
#include "core/StatusCodes.h"
#include "core/VumAssert.h"

using namespace Vum;
using namespace Vum::Rastro;

namespace {

// The product is taken in 64 bits, so a tall image with a long stride does not overflow. y is not
// checked against the height: callers pass rows that recordsFit has already accounted for.
uint8_t* lineOf(const tagVUMIMAGEINFO* img, int32_t y) {
    return img->lpImage + int64_t(y) * detail::lineStride(*img);
}

uint8_t clampByte(int32_t v) {
    return uint8_t(std::clamp(v, 0, 255));
}

// Truncating division; 0 and the one overflowing quotient are kept in range.
int32_t divide(int64_t a, int64_t b) {
    // The quotient is formed in 64 bits first: INT32_MIN / -1 gives 2147483648, which the clamp
    // brings down to INT32_MAX instead of trapping.
    return b == 0 ? 0 : int32_t(std::clamp<int64_t>(a / b, INT32_MIN, INT32_MAX));
}

int32_t magnitude(int32_t s) {
    return s < 0 ? -s : s;
}

// Gives the kernel tables one plain function pointer per class. Returns null on failure, real or
// simulated, and never throws; CreateEdgeFuncHandle passes that null on and EdgeFuncStartEx turns
// it into -1.
template <class T>
CEdgeFunc* make() {
    if (detail::allocationShouldFail()) {
        return nullptr;
    }
    return new (std::nothrow) T();
}

template <class T>
CEdgeFunc* makeWith(const tagEDGEINFO* info) {
    if (detail::allocationShouldFail()) {
        return nullptr;
    }
    return new (std::nothrow) T(info);
}

// The size is tested first because a shorter record does not reach as far as bUseParameter;
// swapping the two tests would read past its end.
bool parameterForm(const tagEDGEINFO& info) {
    return info.ulSize >= kEdgeInfoParameterSize && info.bUseParameter != 0;
}

// Code to kernel of one image kind.
struct KernelEntry {
    int32_t code;
    CEdgeFunc* (*make)();
};

// Searched from the top by makeKernel, so order matters only if a code appears twice. A code
// missing here gives no functor and the start call fails.
constexpr KernelEntry kGrayKernels[] = {
    {1, make<CEdgeFunc1>},
    {2, make<CEdgeFunc2>},
    {3, make<CEdgeFunc3>},
    {4, make<CEdgeFunc4>},
    {5, make<CEdgeFunc5>},
    {6, make<CEdgeFunc6>},
    {7, make<CEdgeFunc7>},
    {8, make<CEdgeFunc8>},
    {9, make<CEdgeFunc9>},
    {10, make<CEdgeFuncA>},
    {1025, make<CEdgeFuncMS1>},
    {1026, make<CEdgeFuncMS2>},
    {1027, make<CEdgeFuncMS3>},
    {1028, make<CEdgeFuncMS4>},
    {1029, make<CEdgeFuncMS5>},
    {3073, make<CEdgeFuncMSforGray1>},
    {3074, make<CEdgeFuncMSforGray2>},
    {3075, make<CEdgeFuncMSforGray3>},
    {3076, make<CEdgeFuncMSforGray4>},
    {3077, make<CEdgeFuncMSforGray5>},
};

constexpr KernelEntry kInterleavedKernels[] = {
    {1, make<CEdgeFuncColorRGB1>},     {2, make<CEdgeFuncColorRGB2>},     {3, make<CEdgeFuncColorRGB3>},
    {4, make<CEdgeFuncColorRGB4>},     {5, make<CEdgeFuncColorRGB5>},     {513, make<CEdgeFuncColorV2RGB1>},
    {514, make<CEdgeFuncColorV2RGB2>}, {515, make<CEdgeFuncColorV2RGB3>}, {516, make<CEdgeFuncColorV2RGB4>},
    {517, make<CEdgeFuncColorV2RGB5>},
};

// The kernel of the record's code, or the third version when the parameter form asks for it.
template <class V3, size_t N>
CEdgeFunc* makeKernel(const tagEDGEINFO& info, const KernelEntry (&table)[N]) {
    // The parameter form wins over the code: with it set, lMode plays no part in the choice of
    // kernel.
    if (parameterForm(info)) {
        return makeWith<V3>(&info);
    }
    for (const KernelEntry& e : table) {
        if (e.code == info.lMode) {
            return e.make();
        }
    }
    return nullptr;
}

// The image layout a functor of `kind` reads and writes.
bool kindFormat(const tagVUMIMAGEINFO& img, uintptr_t kind) {
    if (img.lBps != 8) {
        return false;
    }
    // Kinds 0 up to kEdgeKindGray all mean one sample a pixel; the two colour kinds differ only in
    // the line or pixel order they demand.
    if (kind <= kEdgeKindGray) {
        return img.lSpp == 1;
    }
    return img.lSpp == 3 && img.ulRGBOrder == (kind == kEdgeKindPlanes ? LINE_ORDER : PIXEL_ORDER);
}

// True when the call can read src (may be null) and write dstLines lines of the
// page's width into dst without leaving either buffer.
bool recordsFit(const CEdgeFunc& f, const tagEDGEINFO& info, const tagVUMIMAGEINFO* dst,
                const tagVUMIMAGEINFO* src, int64_t dstLines) {
    // Bytes of one line per pixel. Planes count as 1 because each colour then has a line of its
    // own; only interleaved pixels put three bytes in a line.
    const int64_t perPixel = f.m_ulKind == kEdgeKindInterleaved ? 3 : 1;
    // Without a source, as when only the held line is flushed, the width comes from the page in
    // progress. It is negative until a page has begun, which counts as 0 here.
    int32_t width = std::max(f.m_lPageWidth, 0);
    if (src != nullptr) {
        if (!kindFormat(*src, f.m_ulKind) || !detail::imageFits(*src, perPixel * src->lWidth, src->lHeight)) {
            return false;
        }
        // A page keeps its width; a first band (lLine 0) begins a new page.
        if (info.lLine != 0 && f.m_lPageWidth >= 0 && src->lHeight > 0 && src->lWidth != f.m_lPageWidth) {
            return false;
        }
        width = src->lWidth;
    }
    return dst != nullptr && kindFormat(*dst, f.m_ulKind) &&
           detail::imageFits(*dst, perPixel * width, dstLines);
}

// Runs a functor call; a failure inside (code 8 from the level table or a line
// buffer) lands in the last-error slot and releases the functor.
template <class Call>
int guarded(tagEDGEINFO* info, Call call) {
    // Stays in force for std::bad_alloc, whose handler is empty; a thrown int replaces it.
    uint32_t code = kErrNotEnoughMemory;
    try {
        call();
        return 0;
    } catch (int thrown) {
        code = uint32_t(thrown);
    } catch (const std::bad_alloc&) {
    }
    // Release comes before the error is stored, because ReleaseEdgeFuncHandle resets the last
    // error to 0 and would wipe the code.
    ReleaseEdgeFuncHandle(info);
    IpSetLastError(code);
    return -1;
}

}  // namespace

// hEdgeFunc has two meanings: values up to kEdgeKindMax name an image kind, larger ones are the
// address of a functor. Null therefore means that no functor has been made yet, not that the
// record is bad.
CEdgeFunc* EdgeFuncOf(const tagEDGEINFO& info) {
    return info.hEdgeFunc > kEdgeKindMax ? reinterpret_cast<CEdgeFunc*>(info.hEdgeFunc) : nullptr;
}

// --- Functor bases ----------------------------------------------------------

CEdgeFunc::CEdgeFunc() : tagEDGEINFO{} {}

int CEdgeFunc::Start(tagVUMIMAGEINFO*, tagVUMIMAGEINFO*, tagEDGEINFO*) {
    return 0;
}

void CEdgeFunc::Finish(tagVUMIMAGEINFO*, tagVUMIMAGEINFO*, tagEDGEINFO*) {}

void CEdgeFunc::Cont(tagVUMIMAGEINFO*, tagVUMIMAGEINFO*, tagEDGEINFO*) {}

// Clears only the working pointers. The memory behind them belongs to m_pBufferOwner and
// m_pTableOwner, which are not touched here.
void CEdgeFuncGray::Init() {
    m_pLineA = m_pLineB = m_pLineC = nullptr;
    m_pLevelTableBuf = m_pLevelTable = nullptr;
    m_pLineBuffer = nullptr;
}

// Replacing the owner frees the previous buffer, so pointers cut from it are stale until NewBuffer
// runs again; Start calls the two back to back. Failure is thrown and ends up in guarded.
uint8_t* CEdgeFuncGray::GetBuffer(size_t bytes) {
    if (detail::allocationShouldFail()) {
        throw std::bad_alloc();
    }
    m_pBufferOwner = std::make_unique<uint8_t[]>(bytes);
    m_pLineBuffer = m_pBufferOwner.get();
    return m_pLineBuffer;
}

void CEdgeFuncGray::SetInfo(const tagEDGEINFO* info) {
    ulSize = info->ulSize;
    lMode = info->lMode;
    lLine = info->lLine;
    // A record shorter than kEdgeInfoHandleSize has no handle field to read.
    if (info->ulSize >= kEdgeInfoHandleSize) {
        hEdgeFunc = info->hEdgeFunc;
    }
}

void CEdgeFuncGray::NewBuffer(tagVUMIMAGEINFO*, tagVUMIMAGEINFO*, tagEDGEINFO*) {}

void CEdgeFuncGray::copyLine(uint8_t* dst, const uint8_t* src, int32_t width) const {
    // memmove rather than memcpy, so source and destination may be the same line.
    std::memmove(dst, src, size_t(width) * size_t(m_lSamples));
}

// The result tells Start whether an output line was produced. This default writes each line at
// once; a kernel that needs the line below returns 0 and runs one line behind.
int CEdgeFuncGray::LineStart1(uint8_t* dst, const uint8_t* src, int32_t width) {
    copyLine(dst, src, width);
    return 1;
}

int CEdgeFuncGray::LineStart2(uint8_t* dst, const uint8_t* src, int32_t width) {
    copyLine(dst, src, width);
    return 1;
}

int CEdgeFuncGray::LineCont(uint8_t* dst, const uint8_t* src, int32_t width) {
    copyLine(dst, src, width);
    return 1;
}

int CEdgeFuncGray::LineFinish(uint8_t*, int32_t) {
    return 0;
}

int CEdgeFuncGray::Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info) {
    const int32_t n = src->lHeight;
    const int32_t width = src->lWidth;
    SetInfo(info);
    dst->lHeight = n;
    int32_t read = 0;
    int32_t written = 0;
    if (n > 0 && lLine == 0) {
        m_lPageWidth = width;
        m_lBufferLine = size_t(width) * size_t(m_lSamples);
        if (const int32_t k = UseLineBuffer(); k > 0) {
            // At least one byte a line is requested, so a page of width 0 still gets a buffer.
            // NewBuffer must follow at once, since it cuts this buffer into lines.
            GetBuffer(size_t(k) * std::max<size_t>(m_lBufferLine, 1));
            NewBuffer(dst, src, info);
        }
        if (MakeLevelTable() == 0) {
            // Thrown as an int, which guarded stores as the last error before it releases the
            // functor.
            throw int(kErrNotEnoughMemory);
        }
        lLine = 1;
        if (LineStart1(lineOf(dst, written), lineOf(src, read++), width) != 0) {
            ++written;
        } else {
            // The line was held back, so the band yields one row less than it read.
            --dst->lHeight;
        }
    }
    if (read < n && lLine == 1) {
        lLine = 2;
        if (LineStart2(lineOf(dst, written), lineOf(src, read++), width) != 0) {
            ++written;
        } else {
            --dst->lHeight;
        }
    }
    // Must be stored before Cont, which adds its own lines to info->lLine; stored afterwards it
    // would overwrite that count.
    info->lLine = lLine;
    if (read < n) {
        tagVUMIMAGEINFO restSrc;
        tagVUMIMAGEINFO restDst;
        GetBand(&restSrc, src, read, n - read);
        GetBand(&restDst, dst, written, n - read);
        Cont(&restDst, &restSrc, info);
    }
    return 1;
}

void CEdgeFuncGray::Cont(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info) {
    // Fewer than two lines seen so far, so the band still has to pass through the opening steps.
    // Start calls back only after raising lLine to 2, so the two cannot loop. The member lLine
    // then stays at 2 while info->lLine goes on counting.
    if (lLine < 2) {
        Start(dst, src, info);
        return;
    }
    const int32_t n = src->lHeight;
    for (int32_t i = 0; i < n; ++i) {
        LineCont(lineOf(dst, i), lineOf(src, i), src->lWidth);
    }
    dst->lHeight = n;
    info->lLine += n;
}

void CEdgeFuncGray::Finish(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info) {
    const int32_t width = std::max(m_lPageWidth, 0);
    // No further source lines: just the held line is written, to the first row of dst.
    if (src == nullptr || src->lHeight == 0) {
        LineFinish(lineOf(dst, 0), width);
        return;
    }
    // Cont sets the height of the record it is given to the rows it wrote. The copy catches that
    // number, which places the held line right behind them, and leaves the caller's record alone.
    tagVUMIMAGEINFO part = *dst;
    Cont(&part, src, info);
    // The page width is read again because Cont may have begun the page itself, which sets it.
    LineFinish(lineOf(dst, part.lHeight), std::max(m_lPageWidth, 0));
}

// --- 3 x 3 cross --------------------------------------------------------------

namespace {

// The cross's sums of one line over Samples-byte pixels: s = k x c minus the k
// neighbours present. Kept apart from the table look-up so that it vectorises.
template <int32_t Samples, bool HasN, bool HasS>
void crossSums(int16_t* __restrict sum, const uint8_t* __restrict c, const uint8_t* __restrict n,
               const uint8_t* __restrict s, int32_t width) {
    constexpr int32_t vertical = int32_t(HasN) + int32_t(HasS);
    auto vert = [&](int32_t i) { return (HasN ? int32_t(n[i]) : 0) + (HasS ? int32_t(s[i]) : 0); };
    const int32_t bytes = width * Samples;
    // A single column has neither a left nor a right neighbour; the general code below would read
    // c[i + Samples] beyond the line.
    if (width == 1) {
        for (int32_t i = 0; i < Samples; ++i) {
            sum[i] = int16_t(vertical * c[i] - vert(i));
        }
        return;
    }
    for (int32_t i = 0; i < Samples; ++i) {
        sum[i] = int16_t((vertical + 1) * c[i] - c[i + Samples] - vert(i));
    }
    for (int32_t i = Samples; i < bytes - Samples; ++i) {
        sum[i] = int16_t((vertical + 2) * c[i] - c[i - Samples] - c[i + Samples] - vert(i));
    }
    for (int32_t i = bytes - Samples; i < bytes; ++i) {
        sum[i] = int16_t((vertical + 1) * c[i] - c[i - Samples] - vert(i));
    }
}

// Turns the null tests into template flags once a line, so the inner loops carry no test and a
// missing line is never read.
template <int32_t Samples>
void crossSumsFor(int16_t* sum, const uint8_t* c, const uint8_t* n, const uint8_t* s, int32_t width) {
    if (n != nullptr && s != nullptr) {
        crossSums<Samples, true, true>(sum, c, n, s, width);
    } else if (n != nullptr) {
        crossSums<Samples, true, false>(sum, c, n, s, width);
    } else if (s != nullptr) {
        crossSums<Samples, false, true>(sum, c, n, s, width);
    } else {
        crossSums<Samples, false, false>(sum, c, n, s, width);
    }
}

}  // namespace

// Three roles share one buffer: A is the centre line, B the line above it, C receives the incoming
// line. UseLineBuffer has to ask for at least three lines.
void CEdgeFuncOn::NewBuffer(tagVUMIMAGEINFO*, tagVUMIMAGEINFO*, tagEDGEINFO*) {
    m_pLineA = m_pLineBuffer;
    m_pLineB = m_pLineBuffer + m_lBufferLine;
    m_pLineC = m_pLineBuffer + 2 * m_lBufferLine;
}

// Tabulates Level for each possible sum and decides whether the vector form may replace the table.
// TableHalf must exceed the largest sum in magnitude, as the table ends at half - 1 and softening
// looks up the negated sum.
int CEdgeFuncOn::MakeLevelTable() {
    const int32_t half = TableHalf();
    if (detail::allocationShouldFail()) {
        return 0;
    }
    std::unique_ptr<int32_t[]> table(new (std::nothrow) int32_t[size_t(2 * half)]);
    if (!table) {
        return 0;
    }
    for (int32_t s = -half; s < half; ++s) {
        // Clamping loses nothing: 255 added to or taken from a byte already saturates it.
        table[size_t(s + half)] = std::clamp(Level(s), -255, 255);
    }
    m_pTableOwner = std::move(table);
    m_pLevelTableBuf = m_pTableOwner.get();
    // Points at the entry of sum 0, so negative sums index directly.
    m_pLevelTable = m_pLevelTableBuf + half;
    m_bUseForm = IsAVX2FeatureAvailable() && Form(m_Form);
    // The form is compared with the table entry by entry and dropped at the first mismatch. A
    // wrong Form therefore costs speed, not correct pixels.
    for (int32_t s = -half; s < half && m_bUseForm; ++s) {
        m_bUseForm = edgeFormLevel(m_Form, int16_t(s)) == m_pLevelTable[s];
    }
    // Set after the comparison, which needs the plain, unsoftened levels.
    m_Form.soften = m_bSoften;
    return 1;
}

void CEdgeFuncOn::ApplyLevels(uint8_t* __restrict d, const int16_t* __restrict sum, int32_t bytes) const {
    const uint8_t* __restrict c = m_pLineA;
    const int32_t* __restrict table = m_pLevelTable;
    // The vector routine returns how many bytes it finished; the loops below take the tail, or the
    // whole line when the form is off.
    int32_t i = m_bUseForm ? edgeFormLine_avx2(d, c, sum, bytes, m_Form) : 0;
    if (m_bSoften) {
        for (; i < bytes; ++i) {
            // Softening looks up the opposite sum. With level s itself, centre 100 and sum 40 give
            // 140 when sharpening and 60 here.
            d[i] = clampByte(c[i] + table[-sum[i]]);
        }
    } else {
        for (; i < bytes; ++i) {
            d[i] = clampByte(c[i] + table[sum[i]]);
        }
    }
}

// Moves roles, not pixels: the incoming line becomes the centre, the old centre the line above,
// and the old line above is free for the next input.
void CEdgeFuncOn::Rotate() {
    uint8_t* oldA = m_pLineA;
    m_pLineA = m_pLineC;
    m_pLineC = m_pLineB;
    m_pLineB = oldA;
}

// One scratch line reused by successive calls. It only grows, and its old contents do not matter
// because the sums are written before they are read.
int16_t* CEdgeFuncOn::Sums(int32_t bytes) const {
    if (m_vSums.size() < size_t(bytes)) {
        m_vSums.resize(size_t(bytes));
    }
    return m_vSums.data();
}

void CEdgeFuncOn::WriteLine(uint8_t* dst, const uint8_t* north, const uint8_t* south, int32_t width) const {
    // Sums and levels are done in one pass when the form was proved equal to the table; otherwise
    // they are two steps with the scratch line between.
    if (m_bUseForm) {
        writeCrossFast(dst, north, south, width);
        return;
    }
    int16_t* sum = Sums(width * m_lSamples);
    if (m_lSamples == 3) {
        crossSumsFor<3>(sum, m_pLineA, north, south, width);
    } else {
        crossSumsFor<1>(sum, m_pLineA, north, south, width);
    }
    ApplyLevels(dst, sum, width * m_lSamples);
}

void CEdgeFuncOn::writeCrossFast(uint8_t* dst, const uint8_t* north, const uint8_t* south,
                                 int32_t width) const {
    const int32_t samples = m_lSamples;
    const int32_t bytes = width * samples;
    const uint8_t* c = m_pLineA;
    // A missing line weighs as the centre: k c - c is (k - 1) c.
    int32_t done = edgeCrossLine_avx2(dst, c, north != nullptr ? north : c, south != nullptr ? south : c,
                                      samples, samples, bytes - samples, m_Form);
    // Builds the sum from centre minus neighbour, one difference for each neighbour present, which
    // equals the result of crossSums. It serves the bytes the vector call leaves out: the first
    // and last pixel, which lack a side neighbour, and the unfinished tail.
    auto one = [&](int32_t i) {
        const bool left = i >= samples;
        const bool right = i < bytes - samples;
        int32_t sum = (int32_t(left) + int32_t(right)) * c[i] - (left ? c[i - samples] : 0) -
                      (right ? c[i + samples] : 0);
        if (north != nullptr) {
            sum += c[i] - north[i];
        }
        if (south != nullptr) {
            sum += c[i] - south[i];
        }
        dst[i] = clampByte(c[i] + m_pLevelTable[m_bSoften ? -sum : sum]);
    };
    for (int32_t i = 0; i < std::min(samples, bytes); ++i) {
        one(i);
    }
    // The first pixel is already done, so the tail starts no earlier than the second, even if the
    // vector call did nothing.
    for (done = std::max(done, samples); done < bytes; ++done) {
        one(done);
    }
}

// Only stores the line: its result depends on the line below, which has not arrived. The 0 tells
// Start that nothing was written.
int CEdgeFuncOn::LineStart1(uint8_t*, const uint8_t* src, int32_t width) {
    if (m_pLineBuffer != nullptr) {
        std::memcpy(m_pLineA, src, size_t(width) * size_t(m_lSamples));
        m_bHaveAbove = false;
    }
    return 0;
}

int CEdgeFuncOn::LineStart2(uint8_t* dst, const uint8_t* src, int32_t width) {
    return LineCont(dst, src, width);
}

int CEdgeFuncOn::LineCont(uint8_t* dst, const uint8_t* src, int32_t width) {
    if (m_pLineBuffer == nullptr) {
        return 1;
    }
    // The input is copied before dst is written, and WriteLine reads only the stored lines, so dst
    // may overlay the line just read. The output belongs to the line before src.
    std::memcpy(m_pLineC, src, size_t(width) * size_t(m_lSamples));
    // On a page's first output line B holds nothing valid, so null is passed and the weights
    // without a line above apply.
    WriteLine(dst, m_bHaveAbove ? m_pLineB : nullptr, m_pLineC, width);
    Rotate();
    m_bHaveAbove = true;
    return 1;
}

int CEdgeFuncOn::LineFinish(uint8_t* dst, int32_t width) {
    if (m_pLineBuffer == nullptr) {
        return 1;
    }
    // The last line has no line below. On a page of one line both neighbours are null and the
    // cross shrinks to its horizontal part.
    WriteLine(dst, m_bHaveAbove ? m_pLineB : nullptr, nullptr, width);
    return 1;
}

// --- 5 x 3 window -------------------------------------------------------------

namespace {

// Weights over column offsets -2..+2 of the centre line and of each neighbour line.
struct MsWeights {
    int32_t centre[5];
    int32_t other[5];
};

// Columns 0, 1, inside, width - 2, width - 1; with both neighbour lines and with one.
constexpr MsWeights kMsBoth[5] = {
    {{0, 0, 8, 1, -1}, {0, 0, -1, -1, -2}},     {{0, 1, 9, 1, -1}, {0, -1, -1, -1, -2}},
    {{-1, 2, 12, 2, -1}, {-2, -1, -1, -1, -2}}, {{-1, 1, 9, 1, 0}, {-2, -1, -1, -1, 0}},
    {{-1, 1, 8, 0, 0}, {-2, -1, -1, 0, 0}},
};
// The same five column cases with a single neighbour line, hence the smaller centre weights:
// inside, -1 + 1 + 7 + 1 - 1 = 7 balances the -7 of the other line.
constexpr MsWeights kMsOne[5] = {
    {{0, 0, 4, 1, -1}, {0, 0, -1, -1, -2}},    {{0, 1, 4, 1, -1}, {0, -1, -1, -1, -2}},
    {{-1, 1, 7, 1, -1}, {-2, -1, -1, -1, -2}}, {{-1, 1, 4, 1, 0}, {-2, -1, -1, -1, 0}},
    {{-1, 1, 4, 0, 0}, {-2, -1, -1, 0, 0}},
};

// Checked at compile time, since a set of weights that did not cancel would brighten or darken
// flat areas: a sum of 0 must stand for no edge.
constexpr bool zeroSum(const MsWeights (&w)[5], int32_t lines) {
    for (const MsWeights& col : w) {
        int32_t sum = 0;
        for (int32_t i = 0; i < 5; ++i) {
            sum += col.centre[i] + lines * col.other[i];
        }
        if (sum != 0) {
            return false;
        }
    }
    return true;
}
static_assert(zeroSum(kMsBoth, 2) && zeroSum(kMsOne, 1));

// The weighted sum at column x (its weights never reach outside the line).
int32_t msSum(const MsWeights& w, const uint8_t* c, const uint8_t* a, const uint8_t* b, int32_t x) {
    int32_t s = 0;
    for (int32_t o = -2; o <= 2; ++o) {
        // More than a shortcut: at the borders the zero weights mark columns outside the line, and
        // skipping them keeps those bytes from being read.
        if (w.centre[o + 2] == 0 && w.other[o + 2] == 0) {
            continue;
        }
        const int32_t others = a[x + o] + (b != nullptr ? b[x + o] : 0);
        s += w.centre[o + 2] * c[x + o] + w.other[o + 2] * others;
    }
    return s;
}

// The four border columns go through the weight tables; the inner ones use the same weights
// written out, for speed. The caller guarantees a width of at least 5. Sums reach at most 16 x 255
// = 4080 either way, which fits 16 bits.
template <bool Both>
void msSums(int16_t* __restrict sum, const uint8_t* __restrict c, const uint8_t* __restrict a,
            const uint8_t* __restrict b, int32_t width) {
    const MsWeights* w = Both ? kMsBoth : kMsOne;
    sum[0] = int16_t(msSum(w[0], c, a, b, 0));
    sum[1] = int16_t(msSum(w[1], c, a, b, 1));
    // These repeat the middle rows of kMsBoth and kMsOne. The static_assert does not cover them,
    // so the tables and these numbers must change together.
    constexpr int32_t mid = Both ? 12 : 7;
    constexpr int32_t side = Both ? 2 : 1;
    for (int32_t x = 2; x < width - 2; ++x) {
        int32_t o = 2 * a[x - 2] + a[x - 1] + a[x] + a[x + 1] + 2 * a[x + 2];
        if constexpr (Both) {
            o += 2 * b[x - 2] + b[x - 1] + b[x] + b[x + 1] + 2 * b[x + 2];
        }
        sum[x] = int16_t(mid * c[x] + side * (c[x - 1] + c[x + 1]) - c[x - 2] - c[x + 2] - o);
    }
    sum[width - 2] = int16_t(msSum(w[3], c, a, b, width - 2));
    sum[width - 1] = int16_t(msSum(w[4], c, a, b, width - 1));
}

}  // namespace

void CEdgeFuncMS::WriteLine(uint8_t* dst, const uint8_t* north, const uint8_t* south, int32_t width) const {
    if (width < 5 || (north == nullptr && south == nullptr)) {
        std::memcpy(dst, m_pLineA, size_t(width));  // too narrow or a page of one line
        return;
    }
    int16_t* sum = Sums(width);
    if (north != nullptr && south != nullptr) {
        msSums<true>(sum, m_pLineA, north, south, width);
    } else {
        // The one-line weights do not care on which side the neighbour lies, so the first and last
        // line of a page share this path.
        msSums<false>(sum, m_pLineA, north != nullptr ? north : south, nullptr, width);
    }
    ApplyLevels(dst, sum, width);
}

// --- Level rules --------------------------------------------------------------

namespace {

// 0 up to `dead`, s / lowDiv up to `knee`, s / highDiv beyond (by magnitude).
int32_t twoStep(int32_t s, int32_t dead, int32_t lowDiv, int32_t knee, int32_t highDiv) {
    const int32_t m = magnitude(s);
    if (m <= dead) {
        return 0;
    }
    return m <= knee ? s / lowDiv : s / highDiv;
}

int32_t clamped(int32_t s) {
    return std::clamp(s, -255, 255);
}

// Zero while factor x |s| stays within limit, (factor x s) / div beyond.
int32_t scaled(int32_t s, int32_t factor, int32_t limit, int32_t div) {
    return factor * magnitude(s) <= limit ? 0 : factor * s / div;
}

}  // namespace

namespace Vum::Rastro::detail {
int32_t edgeRule2(int32_t s) {
    return twoStep(s, 192, 16, 255, 8);
}
int32_t edgeRule3(int32_t s) {
    return twoStep(s, 128, 16, 255, 8);
}
int32_t edgeRule4(int32_t s) {
    return twoStep(s, 128, 4, 255, 2);
}
int32_t edgeRule5(int32_t s) {
    return twoStep(s, 64, 2, 192, 1);
}

// The same rule as twoStep with the divisors given as shifts, so 16 becomes 4 and a divisor of 1
// becomes 0.
bool edgeTwoStepForm(EdgeLevelForm& f, int32_t dead, int32_t lowShift, int32_t knee, int32_t highShift) {
    f = {int16_t(dead), 1, int16_t(lowShift), int16_t(knee), 1, int16_t(highShift)};
    return true;
}

// Must mirror edgeRule2 to edgeRule5 number for number. If they drift apart, MakeLevelTable
// notices and falls back to the slower table.
bool edgeRuleForm(int32_t rule, EdgeLevelForm& f) {
    switch (rule) {
        case 2:
            return edgeTwoStepForm(f, 192, 4, 255, 3);
        case 3:
            return edgeTwoStepForm(f, 128, 4, 255, 3);
        case 4:
            return edgeTwoStepForm(f, 128, 2, 255, 1);
        case 5:
            return edgeTwoStepForm(f, 64, 1, 192, 0);
        default:
            return false;
    }
}
}  // namespace Vum::Rastro::detail

namespace {

// (s x mul) / 2^shift beyond dead, clamped to -limit..limit.
bool slopeForm(EdgeLevelForm& f, int32_t dead, int32_t mul, int32_t shift, int32_t limit = 255) {
    f = {int16_t(dead), int16_t(mul),   int16_t(shift), INT16_MAX,
         int16_t(mul),  int16_t(shift), int16_t(limit)};
    return true;
}

// Level 0 everywhere.
bool zeroForm(EdgeLevelForm& f) {
    return slopeForm(f, INT16_MAX, 0, 0);
}

}  // namespace

int32_t CEdgeFunc2::Level(int32_t s) const {
    return detail::edgeRule2(s);
}
bool CEdgeFunc2::Form(EdgeLevelForm& f) const {
    return detail::edgeRuleForm(2, f);
}
int32_t CEdgeFunc3::Level(int32_t s) const {
    return detail::edgeRule3(s);
}
bool CEdgeFunc3::Form(EdgeLevelForm& f) const {
    return detail::edgeRuleForm(3, f);
}
int32_t CEdgeFunc4::Level(int32_t s) const {
    return detail::edgeRule4(s);
}
bool CEdgeFunc4::Form(EdgeLevelForm& f) const {
    return detail::edgeRuleForm(4, f);
}
int32_t CEdgeFunc5::Level(int32_t s) const {
    return detail::edgeRule5(s);
}
bool CEdgeFunc5::Form(EdgeLevelForm& f) const {
    return detail::edgeRuleForm(5, f);
}
// The sum is clamped before the division, so the level stops at 255 / 16 = 15 however strong the
// edge is.
int32_t CEdgeFunc6::Level(int32_t s) const {
    return clamped(s) / 16;
}
bool CEdgeFunc6::Form(EdgeLevelForm& f) const {
    // The form clamps after dividing, so the limit is the already divided 15: a sum of 400 gives
    // 25 and is cut to 15, as in Level.
    return slopeForm(f, -1, 1, 4, 255 / 16);
}
int32_t CEdgeFunc7::Level(int32_t s) const {
    return clamped(s) / 8;
}
bool CEdgeFunc7::Form(EdgeLevelForm& f) const {
    return slopeForm(f, -1, 1, 3, 255 / 8);
}
int32_t CEdgeFunc8::Level(int32_t s) const {
    return clamped(s) / 4;
}
bool CEdgeFunc8::Form(EdgeLevelForm& f) const {
    return slopeForm(f, -1, 1, 2, 255 / 4);
}
int32_t CEdgeFunc9::Level(int32_t s) const {
    return clamped(s) / 2;
}
bool CEdgeFunc9::Form(EdgeLevelForm& f) const {
    return slopeForm(f, -1, 1, 1, 255 / 2);
}
// The sum is used undivided; the table and the form's default limit cut it at 255.
int32_t CEdgeFuncA::Level(int32_t s) const {
    return s;
}
bool CEdgeFuncA::Form(EdgeLevelForm& f) const {
    return slopeForm(f, -1, 1, 0);
}
// Unlike CEdgeFunc6 there is no clamp before the division: a sum of 1020 gives 63 here and 15
// there.
int32_t CEdgeFuncR1::Level(int32_t s) const {
    return s / 16;
}
bool CEdgeFuncR1::Form(EdgeLevelForm& f) const {
    return slopeForm(f, -1, 1, 4);
}
// Shares its rule with CEdgeFunc3, so a change to edgeRule3 alters both; the next two classes are
// tied to rules 4 and 5 in the same way.
int32_t CEdgeFuncR3::Level(int32_t s) const {
    return detail::edgeRule3(s);
}
bool CEdgeFuncR3::Form(EdgeLevelForm& f) const {
    return detail::edgeRuleForm(3, f);
}
int32_t CEdgeFuncR4::Level(int32_t s) const {
    return detail::edgeRule4(s);
}
bool CEdgeFuncR4::Form(EdgeLevelForm& f) const {
    return detail::edgeRuleForm(4, f);
}
int32_t CEdgeFuncR5::Level(int32_t s) const {
    return detail::edgeRule5(s);
}
bool CEdgeFuncR5::Form(EdgeLevelForm& f) const {
    return detail::edgeRuleForm(5, f);
}
// A level of 0 for each sum leaves the centre byte as it is, so the output equals the input.
int32_t CEdgeFuncMS1::Level(int32_t) const {
    return 0;
}
bool CEdgeFuncMS1::Form(EdgeLevelForm& f) const {
    return zeroForm(f);
}
// Sums up to 61 are ignored and the first one beyond, 62, gives 31.
int32_t CEdgeFuncMS2::Level(int32_t s) const {
    return magnitude(s) <= 61 ? 0 : s / 2;
}
bool CEdgeFuncMS2::Form(EdgeLevelForm& f) const {
    return slopeForm(f, 61, 1, 1);
}
int32_t CEdgeFuncMS3::Level(int32_t s) const {
    return magnitude(s) <= 30 ? 0 : s;
}
bool CEdgeFuncMS3::Form(EdgeLevelForm& f) const {
    return slopeForm(f, 30, 1, 0);
}
// 12 / 8 is reduced to 3 / 2 in the form: a sum of 21 gives 252 / 8 and 63 / 2, both 31. The
// smaller factor also keeps products within 16 bits, as 12 x 4080 would not fit.
int32_t CEdgeFuncMS4::Level(int32_t s) const {
    return scaled(s, 12, 247, 8);
}
bool CEdgeFuncMS4::Form(EdgeLevelForm& f) const {
    return slopeForm(f, 20, 3, 1);  // 12 |s| <= 247, 12 s / 8
}
// A sum of 15 still gives 0; 16 gives 32.
int32_t CEdgeFuncMS5::Level(int32_t s) const {
    return scaled(s, 2, 30, 1);
}
bool CEdgeFuncMS5::Form(EdgeLevelForm& f) const {
    return slopeForm(f, 15, 2, 0);  // 2 |s| <= 30
}
int32_t CEdgeFuncMSforGray1::Level(int32_t) const {
    return 0;
}
bool CEdgeFuncMSforGray1::Form(EdgeLevelForm& f) const {
    return zeroForm(f);
}
// The threshold is four times the step it opens with: 124 / 4 = 31.
int32_t CEdgeFuncMSforGray2::Level(int32_t s) const {
    return magnitude(s) <= 123 ? 0 : s / 4;
}
bool CEdgeFuncMSforGray2::Form(EdgeLevelForm& f) const {
    return slopeForm(f, 123, 1, 2);
}
// The first sum past the threshold is 83: 249 / 8 = 31.
int32_t CEdgeFuncMSforGray3::Level(int32_t s) const {
    return scaled(s, 3, 247, 8);
}
bool CEdgeFuncMSforGray3::Form(EdgeLevelForm& f) const {
    return slopeForm(f, 82, 3, 3);  // 3 |s| <= 247
}
int32_t CEdgeFuncMSforGray4::Level(int32_t s) const {
    return scaled(s, 5, 247, 8);
}
bool CEdgeFuncMSforGray4::Form(EdgeLevelForm& f) const {
    return slopeForm(f, 49, 5, 3);  // 5 |s| <= 247
}
// The first sum past the threshold is 42: 252 / 8 = 31, and 126 / 4 = 31 by the reduced factor of
// the form.
int32_t CEdgeFuncMSforGray5::Level(int32_t s) const {
    return scaled(s, 6, 247, 8);
}
bool CEdgeFuncMSforGray5::Form(EdgeLevelForm& f) const {
    return slopeForm(f, 41, 3, 2);  // 6 |s| <= 247, 6 s / 8
}

EdgeLevelParams EdgeLevelParams::From(const tagEDGEINFO* info) {
    VUM_ASSERT(info != nullptr && "pEInfo");
    EdgeLevelParams p;
    // All six values are taken or none. A record too short to hold them, or one with a zero
    // divisor, leaves the defaults of the type in place.
    if (info->ulSize >= kEdgeInfoParameterSize && info->lHighDiv != 0 && info->lLowDiv != 0) {
        p = {info->lHighLevel, info->lHighMul, info->lHighDiv, info->lLowLevel, info->lLowMul, info->lLowDiv};
    }
    return p;
}

// Translates the rule to shifts if it can; false is no error, it only leaves the work to the
// table.
bool EdgeLevelParams::Form(EdgeLevelForm& f) const {
    // Gives the exponent when div is a power of two from 1 to 16384, otherwise -1: 8 gives 3,
    // while 6 stops at k = 3, where 8 is not 6. Zero and negative divisors fail as well.
    auto shiftOf = [](int32_t div) {
        int32_t k = 0;
        while (k < 14 && (int32_t(1) << k) < div) {
            ++k;
        }
        return (int32_t(1) << k) == div ? k : -1;
    };
    const int32_t highShift = shiftOf(lHighDiv);
    const int32_t lowShift = shiftOf(lLowDiv);
    // Products of sums up to 4096 must stay within 16 bits.
    if (highShift < 0 || lowShift < 0 || lHighMul < 0 || lHighMul > 7 || lLowMul < 0 || lLowMul > 7) {
        return false;
    }
    const int32_t high = std::clamp(lHighLevel, -1, int32_t(INT16_MAX));
    // Level tests the high threshold first, so a low threshold above it has no effect. With low
    // 100 and high 60 a sum of 80 takes the high slope; a dead zone of 100 would wrongly silence
    // it, hence the minimum. Thresholds below -1 act like -1, since each magnitude exceeds both.
    const int32_t low = std::clamp(std::min(lLowLevel, lHighLevel), -1, int32_t(INT16_MAX));
    f = {int16_t(low),  int16_t(lLowMul),  int16_t(lowShift),
         int16_t(high), int16_t(lHighMul), int16_t(highShift)};
    return true;
}

int32_t EdgeLevelParams::Level(int32_t s) const {
    // The product wraps in 32 bits as the rule is written; the division cannot trap.
    auto product = [s](int32_t mul) { return int32_t(uint32_t(s) * uint32_t(mul)); };
    // Order matters: sums above the high level also exceed a smaller low level, so testing low
    // first would hide the high slope.
    if (magnitude(s) > lHighLevel) {
        return divide(product(lHighMul), lHighDiv);
    }
    if (magnitude(s) > lLowLevel) {
        return divide(product(lLowMul), lLowDiv);
    }
    return 0;
}

// The rule is taken from the record once, when the functor is built.
CEdgeFuncV3::CEdgeFuncV3(const tagEDGEINFO* pEInfo) : m_Params(EdgeLevelParams::From(pEInfo)) {}

// --- Records and entry points -------------------------------------------------

void VUMIMAGEINFO_Color2Gray(const tagVUMIMAGEINFO* colour, tagVUMIMAGEINFO* red, tagVUMIMAGEINFO* green,
                             tagVUMIMAGEINFO* blue) {
    // The three results are views into the colour image; no pixels are copied and the views own
    // nothing. Null targets are skipped.
    tagVUMIMAGEINFO* planes[3] = {red, green, blue};
    for (int32_t p = 0; p < 3; ++p) {
        if (planes[p] == nullptr) {
            continue;
        }
        if (colour == nullptr) {
            // Without a colour image the plane is marked empty; its other fields keep their
            // values.
            planes[p]->lHeight = 0;
            continue;
        }
        *planes[p] = *colour;
        // Colour lines follow each other in turn, so one plane's next line is three lines on. With
        // a sync of 100, green starts at byte 100 and its second line at 400.
        planes[p]->lSync = colour->lSync * 3;
        planes[p]->lSpp = 1;
        planes[p]->lpImage =
            colour->lpImage != nullptr ? colour->lpImage + int64_t(p) * colour->lSync : nullptr;
    }
}

// Makes a view of some rows, sharing the pixels of the input. The count is cut to the rows left:
// of 10 rows, first 8 and count 5 gives 2, and a start past the end gives height 0.
void GetBand(tagVUMIMAGEINFO* out, const tagVUMIMAGEINFO* in, int32_t first, int32_t count) {
    *out = *in;
    const int64_t stride = detail::lineStride(*in);
    out->lYpos = 0;
    out->lHeight = std::max(0, std::min(count, in->lHeight - first));
    out->lpImage = in->lpImage + int64_t(first) * stride;
    out->tImageSize = uint32_t(out->lHeight * stride);
}

// Turns the kind in hEdgeFunc into a functor and stores its address in the same field. The record
// then holds the functor until ReleaseEdgeFuncHandle. A record that already has one gets it back
// unchanged, even if lMode has changed since.
CEdgeFunc* CreateEdgeFuncHandle(tagEDGEINFO* info) {
    if (info == nullptr || info->ulSize < kEdgeInfoHandleSize) {
        return nullptr;
    }
    if (CEdgeFunc* existing = EdgeFuncOf(*info)) {
        return existing;
    }
    // Read before the field is overwritten below. If no functor can be made the field becomes 0
    // and the kind is gone; EdgeFuncStartEx then derives it anew from the source.
    const uintptr_t kind = info->hEdgeFunc;
    CEdgeFunc* f = nullptr;
    if (kind <= kEdgeKindGray) {
        f = makeKernel<CEdgeFuncV3>(*info, kGrayKernels);
    } else if (kind == kEdgeKindPlanes) {
        f = make<CEdgeFuncColor>();
    } else if (kind == kEdgeKindInterleaved) {
        f = makeKernel<CEdgeFuncColorV3RGB>(*info, kInterleavedKernels);
    }
    if (f != nullptr) {
        f->ulSize = info->ulSize;
        f->lMode = info->lMode;
        f->lLine = info->lLine;
        // Kind 0 is stored as gray, so later checks see a single value for it.
        f->m_ulKind = kind <= kEdgeKindGray ? kEdgeKindGray : kind;
    }
    info->hEdgeFunc = reinterpret_cast<uintptr_t>(f);
    return f;
}

int EdgeFuncStartEx(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info) {
    IpSetLastError(0);
    if (info == nullptr) {
        return -1;
    }
    // Records of the legacy size have no handle and use separate routines. They too run one line
    // behind, hence the height less 1.
    if (info->ulSize == kEdgeInfoLegacySize) {
        if (detail::edgeLegacyStart(dst, src, info->lMode) != 0) {
            return -1;
        }
        dst->lHeight = src->lHeight - 1;
        info->lLine = src->lHeight - 1;
        return 0;
    }
    if (info->ulSize < kEdgeInfoHandleSize || src == nullptr) {
        return -1;
    }
    // A caller who names no kind gets the one whose number equals the samples a pixel.
    if (info->hEdgeFunc == 0) {
        info->hEdgeFunc = uintptr_t(std::max(src->lSpp, 0));
    }
    CEdgeFunc* f = CreateEdgeFuncHandle(info);
    // If the check fails, the new functor stays in the record, where a later start can pick it up
    // or ReleaseEdgeFuncHandle can free it.
    if (f == nullptr || !recordsFit(*f, *info, dst, src, src->lHeight)) {
        return -1;
    }
    return guarded(info, [&] { f->Start(dst, src, info); });
}

int EdgeFuncContEx(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info) {
    IpSetLastError(0);
    if (info == nullptr) {
        return -1;
    }
    if (info->ulSize == kEdgeInfoLegacySize) {
        if (detail::edgeLegacyCont(dst, src) != 0) {
            return -1;
        }
        info->lLine += src->lHeight;
        dst->lHeight = src->lHeight;
        return 0;
    }
    // Does not create a functor: a page has to be opened with EdgeFuncStartEx first, and a field
    // still holding a kind counts as none.
    CEdgeFunc* f = info->ulSize >= kEdgeInfoHandleSize ? EdgeFuncOf(*info) : nullptr;
    if (f == nullptr || src == nullptr || !recordsFit(*f, *info, dst, src, src->lHeight)) {
        return -1;
    }
    return guarded(info, [&] { f->Cont(dst, src, info); });
}

int EdgeFuncFinishEx(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info) {
    IpSetLastError(0);
    if (info == nullptr) {
        return -1;
    }
    // A missing source is allowed and means that just the held line is due.
    const int32_t lines = src != nullptr ? std::max(src->lHeight, 0) : 0;
    if (info->ulSize == kEdgeInfoLegacySize) {
        // A band of any height, one line included, is continued before the held line.
        if (dst == nullptr || dst->lHeight < lines + 1 ||
            (lines > 0 && detail::edgeLegacyCont(dst, src) != 0)) {
            return -1;
        }
        tagVUMIMAGEINFO last;
        // With a last band of 3 lines the continuation fills rows 0 to 2 and the held line goes to
        // row 3, giving a height of 4. The height test above guarantees that row exists.
        GetBand(&last, dst, lines, 1);
        if (detail::edgeLegacyFinish(&last) != 0) {
            return -1;
        }
        info->lLine += lines + 1;
        dst->lHeight = lines + 1;
        return 0;
    }
    CEdgeFunc* f = info->ulSize >= kEdgeInfoHandleSize ? EdgeFuncOf(*info) : nullptr;
    // The destination needs room for the band plus the lines the functor still holds back.
    if (f == nullptr || !recordsFit(*f, *info, dst, src, int64_t(lines) + f->FinishExtraLines())) {
        return -1;
    }
    const int rc = guarded(info, [&] { f->Finish(dst, src, info); });
    if (rc == 0) {
        // Success ends the page and frees the functor. On an exception guarded has already done
        // so, so hEdgeFunc is 0 either way.
        ReleaseEdgeFuncHandle(info);
    }
    return rc;
}

int EdgeFuncEx(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info) {
    IpSetLastError(0);
    if (info == nullptr) {
        return -1;
    }
    if (info->ulSize == kEdgeInfoLegacySize) {
        // Two null images ask for a legacy record to be initialised rather than processed.
        if (dst == nullptr && src == nullptr) {
            info->lMode = 1;
            info->lLine = 0;
            return 0;
        }
        if (dst == nullptr || src == nullptr) {
            return -1;
        }
        // Taken before the start call lowers dst->lHeight by one; GetBand on the lowered record
        // would find no last row.
        const tagVUMIMAGEINFO whole = *dst;
        if (EdgeFuncStartEx(dst, src, info) != 0) {
            return -1;
        }
        tagVUMIMAGEINFO last;
        GetBand(&last, &whole, src->lHeight - 1, 1);
        if (detail::edgeLegacyFinish(&last) != 0) {
            return -1;
        }
        info->lLine = src->lHeight;
        dst->lHeight = src->lHeight;
        return 0;
    }
    if (info->ulSize < kEdgeInfoHandleSize || dst == nullptr || src == nullptr) {
        return -1;
    }
    // The start call puts the number of finished rows into this copy, while dst keeps its full
    // height for GetBand below.
    tagVUMIMAGEINFO written = *dst;
    if (EdgeFuncStartEx(&written, src, info) != 0) {
        return -1;
    }
    // With the cross kernel and 10 lines, 9 rows are done and the finish call writes row 9 and
    // frees the functor. A kernel that has written all its rows skips this, and its functor stays
    // in the record.
    if (written.lHeight < src->lHeight) {
        tagVUMIMAGEINFO rest;
        GetBand(&rest, dst, written.lHeight, src->lHeight - written.lHeight);
        if (EdgeFuncFinishEx(&rest, nullptr, info) != 0) {
            return -1;
        }
    }
    dst->lHeight = src->lHeight;
    return 0;
}

// Clears the last error too, so a caller that wants the code must read it first. A field holding
// only a kind deletes nothing but is reset to 0 as well, and a second call does no harm.
void ReleaseEdgeFuncHandle(tagEDGEINFO* info) {
    IpSetLastError(0);
    if (info == nullptr || info->ulSize < kEdgeInfoHandleSize) {
        return;
    }
    delete EdgeFuncOf(*info);
    info->hEdgeFunc = 0;
}

// A null record, or one too short for the flag, answers 0.
int UseParameter(const tagEDGEINFO* info) {
    return info != nullptr && parameterForm(*info) ? 1 : 0;
}
