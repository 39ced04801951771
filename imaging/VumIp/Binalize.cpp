// Binarisation entry points, the method table, the built-in functors, the CBFunc
// frame with its plain threshold, and the brightness-to-slice table.
#include "VumIp/Binalize.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>

#include "VumIp/BFuncDouble.h"
#include "VumIp/BFuncLine.h"
#include "VumIp/Binalize_avx2.h"
#include "VumIp/ImageInfo.h"
#include "VumIp/cbfunc_adaptregion.h"
#include "VumIp/cbfunc_extractedge.h"
#include "core/Alloc.h"

using namespace Vum;
using namespace Vum::Rastro;

namespace {

// br2th: linear through (0, 35), (128, 132) and (255, 245), rounded half up.
constexpr std::array<int32_t, 256> makeBr2th() {
    std::array<int32_t, 256> t{};
    for (int32_t i = 0; i < 256; ++i) {
        // The 4544 is 35 * 128 plus half the divisor, and 63 is half of 127, so integer division
        // rounds instead of truncating. For i = 100 the first branch gives 14244 / 128 = 111; for
        // i = 200 the second gives 24963 / 127 = 196.
        t[i] = i <= 128 ? (4544 + 97 * i) / 128 : (132 * 127 + 63 + 113 * (i - 128)) / 127;
    }
    return t;
}
constexpr std::array<int32_t, 256> br2th = makeBr2th();
static_assert(br2th[0] == 35 && br2th[64] == 84 && br2th[100] == 111 && br2th[128] == 132 &&
              br2th[200] == 196 && br2th[254] == 244 && br2th[255] == 245);

using BFuncMaker = CBFunc* (*)();

// Non-throwing allocation of the object; unlike detail::newNothrow it lets the
// error-diffusion constructor's std::bad_alloc through.
template <class T>
CBFunc* make() {
    if (detail::allocationShouldFail()) {
        return nullptr;
    }
    return new (std::nothrow) T();
}

// lMode to method. The empty entries are the modes without a class (7, 9).
constexpr std::array<BFuncMaker, 14> kMethods = {
    make<CBFunc>,
    make<CBFuncED>,
    make<CBFuncASC>,
    make<CBFuncLineAE>,
    make<CBFuncToMonoChrome>,
    make<CBFuncMedian>,
    make<CBFuncVeltra>,
    nullptr,
    make<CBFuncAdaptRegion>,
    nullptr,
    make<CBFuncExtractEdge>,
    make<CBFuncDouble>,
    make<CBFuncDouble_Linear>,
    make<CBFuncDouble_Cubic>,
};

// The seven built-in functors, made in mode order on first use and destroyed in
// reverse order at exit.
struct BuiltInFunctors {
    CBFunc BFuncObject;
    CBFuncED BFuncEDObject;
    CBFuncASC BFuncASCObject;
    CBFuncLineAE BFuncLineAEObject;
    CBFuncToMonoChrome BFuncToMonoChrome;
    CBFuncMedian BFuncMedianObject;
    CBFuncVeltra BFuncVeltra;
    // The index is the mode number, so the order must follow lMode. The entries point into this
    // same object, so a copy would still refer to the members of the source.
    std::array<CBFunc*, 7> BFunc{&BFuncObject,       &BFuncEDObject,     &BFuncASCObject, &BFuncLineAEObject,
                                 &BFuncToMonoChrome, &BFuncMedianObject, &BFuncVeltra};
};

// The null tests must come first, because Fits takes both images by reference.
bool recordsFit(const CBFunc& f, const tagVUMIMAGEINFO* dst, const tagVUMIMAGEINFO* src, int32_t lines) {
    return dst != nullptr && src != nullptr && f.Fits(*dst, *src, lines);
}

}  // namespace

namespace Vum::Rastro::detail {

// In line order one image line is lSpp consecutive runs of lSync bytes: lSync 100 with lSpp 3
// gives 300, while pixel order gives 100. Widening before the multiplication keeps the product out
// of 32-bit arithmetic.
int64_t lineStride(const tagVUMIMAGEINFO& img) {
    return int64_t(img.lSync) * (img.ulRGBOrder == LINE_ORDER ? img.lSpp : 1);
}

bool imageFits(const tagVUMIMAGEINFO& img, int64_t lineBytes, int64_t lines) {
    if (img.lWidth < 0 || img.lHeight < 0 || img.lYpos < 0 || img.lSync < 0 || img.lBps <= 0 ||
        img.lSpp <= 0 || (img.ulRGBOrder != PIXEL_ORDER && img.ulRGBOrder != LINE_ORDER)) {
        return false;
    }
    // With no lines to process, a null lpImage or a short lSync is accepted.
    if (lines == 0) {
        return true;
    }
    // Lines skipped by lYpos count towards the buffer too: lYpos 10 and 20 lines at a stride of
    // 100 need 3000 bytes.
    return img.lpImage != nullptr && img.lSync >= lineBytes &&
           (img.lYpos + lines) * lineStride(img) <= int64_t(img.tImageSize);
}

// Callers of one mode share one object, whose fields persist between calls. It belongs to the
// static, so it must not be stored in hBinFunc, which ReleaseBinalizeHandle deletes.
CBFunc* builtInBFunc(uint32_t mode) {
    static BuiltInFunctors functors;
    return mode < functors.BFunc.size() ? functors.BFunc[mode] : nullptr;
}

}  // namespace Vum::Rastro::detail

int CVumIP::Start(tagVUMIMAGEINFO*, tagVUMIMAGEINFO*, void*) {
    return 1;
}

// A bit is set where the sample is below the slice, so slice 0 sets none and slice 256 sets all.
void CBFunc::Line() {
    const uint8_t* s = m_pSrc;
    uint8_t* d = m_pDst;
    const int32_t slice = m_lSlice;
    const int32_t whole = m_lWidth / 8;
    int32_t i = 0;
    if (IsAVX2FeatureAvailable()) {
        // The result is taken as a count of pixels done; the scalar loop resumes at that byte.
        // Only s is advanced, since d is indexed by i.
        i = binalize::thresholdLine_avx2(s, d, m_lWidth, slice) / 8;
        s += 8 * i;
    }
    for (; i < whole; ++i, s += 8) {
        d[i] = uint8_t((slice > s[0]) << 7 | (slice > s[1]) << 6 | (slice > s[2]) << 5 | (slice > s[3]) << 4 |
                       (slice > s[4]) << 3 | (slice > s[5]) << 2 | (slice > s[6]) << 1 | (slice > s[7]));
    }
    // A width of 13 leaves rest 5 after one whole byte. The last byte is merged, so its bits
    // outside bBitMaskF[5] keep the target's value.
    if (const int32_t rest = m_lWidth % 8; rest != 0) {
        uint8_t bits = 0;
        for (int32_t k = 0; k < rest; ++k) {
            if (slice > s[k]) {
                bits |= bBitMask[k];
            }
        }
        d[whole] = uint8_t((d[whole] & ~bBitMaskF[rest]) | bits);
    }
    m_pDst += m_lDstSync;
    m_pSrc += m_lSrcSync;
    ++m_lLine;
}

// The countdown ends with m_lHeight at -1, so SetSrc must set it again before another call. The
// height must not be negative, which Fits checks for BinalizeRectEx.
void CBFunc::Rect() {
    while (m_lHeight-- != 0) {
        Line();
    }
}

void CBFunc::SetDst(tagVUMIMAGEINFO* dst) {
    // Offset by whole lines: lSync x lSpp is a line only in line order.
    m_pDst = dst->lpImage + dst->lYpos * detail::lineStride(*dst);
    m_lDstSync = dst->lSync;
}

void CBFunc::SetSrc(tagVUMIMAGEINFO* src) {
    m_pSrc = src->lpImage + src->lYpos * detail::lineStride(*src);
    m_lWidth = src->lWidth;
    m_lHeight = src->lHeight;
    m_lSrcSync = src->lSync;
    m_ulRGBOrder = src->ulRGBOrder;
    m_lXResolution = src->lXResolution;
    m_lYResolution = src->lYResolution;
}

// A page starts with lSlice1; later bands continue with lSlice2, where WriteBack left the slice
// reached by the band before.
void CBFunc::SetSlice(tagBINFUNCINFO* info) {
    m_lSlice = m_lLine != 0 ? info->lSlice2 : info->lSlice1;
}

void CBFunc::SetBInfo(tagBINFUNCINFO* info) {
    // Must precede SetSlice, which chooses the slice by m_lLine.
    m_lLine = info->lLine;
    SetSlice(info);
    m_lSlice1 = info->lSlice1;
    m_lSlice2 = info->lSlice2;
}

int CBFunc::Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFUNCINFO* info) {
    SetDst(dst);
    SetSrc(src);
    SetBInfo(info);
    return 1;
}

// Carries the state to the next band: after a first band of 50 lines lLine is 50, so the next
// Start takes lSlice2.
void CBFunc::WriteBack(tagBINFUNCINFO* info) const {
    info->lSlice2 = m_lSlice;
    info->lLine = m_lLine;
}

// The record is written but not read here: slice and line number are those the functor already
// holds.
void CBFunc::Line(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFUNCINFO* info) {
    SetDst(dst);
    SetSrc(src);
    Line();
    WriteBack(info);
}

int CBFunc::Rect(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFUNCINFO* info) {
    if (Start(dst, src, info) == 0) {
        return 0;
    }
    Rect();
    WriteBack(info);
    return 1;
}

bool CBFunc::Fits(const tagVUMIMAGEINFO& dst, const tagVUMIMAGEINFO& src, int32_t lines) const {
    // Gray methods read one byte per pixel whatever the format says.
    const int64_t width = src.lWidth;
    const int64_t samples = src.ulRGBOrder == LINE_ORDER ? 1 : src.lSpp;
    // At 8 bits, 100 pixels of 3 interleaved samples need 300 bytes. At 1 bit the 13 packed bytes
    // are raised to 100, one per pixel. In line order lSync covers a single sample plane, hence
    // samples is 1.
    const int64_t srcBytes = std::max(width, (width * src.lBps * samples + 7) / 8);
    return detail::imageFits(src, srcBytes, lines) && detail::imageFits(dst, (width + 7) / 8, lines);
}

CBFunc* CreateBinalizeHandle(tagBINFUNCINFO* info) {
    IpSetLastError(0);
    if (info == nullptr || info->ulSize < kBinFuncInfoSize) {
        return nullptr;
    }
    // An existing handle is returned even if lMode has changed since; release it first to switch
    // methods.
    if (info->hBinFunc == nullptr) {
        // A negative lMode becomes a large unsigned value and fails the range test.
        const auto mode = static_cast<uint32_t>(info->lMode);
        info->hBinFunc = mode < kMethods.size() && kMethods[mode] != nullptr ? kMethods[mode]() : nullptr;
    }
    return info->hBinFunc;
}

int BinalizeRectEx(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFUNCINFO* info) {
    IpSetLastError(0);
    if (info == nullptr) {
        return -1;
    }
    CBFunc* functor = nullptr;
    if (info->ulSize == kBinFuncInfoSize) {
        // A handle made here stays in the record, even when the checks below return -1, until
        // ReleaseBinalizeHandle frees it.
        functor = info->hBinFunc != nullptr ? info->hBinFunc : CreateBinalizeHandle(info);
    } else if (info->ulSize == kBinFuncInfoLegacySize) {
        if (dst == nullptr && src == nullptr) {
            // A legacy record may end before the handle: only words 1 to 4 are written.
            info->lMode = 0;
            info->lSlice1 = 128;
            info->lSlice2 = 128;
            info->lLine = 0;
            return 0;
        }
        functor = detail::builtInBFunc(static_cast<uint32_t>(info->lMode));
    }
    // recordsFit has ruled out a null src before src->lHeight is read for the line limit. That
    // limit keeps lLine plus the height within int32_t: lLine 2147483000 with 1000 lines is
    // refused.
    if (functor == nullptr || !recordsFit(*functor, dst, src, src != nullptr ? src->lHeight : 0) ||
        info->lLine < 0 || info->lLine > std::numeric_limits<int32_t>::max() - src->lHeight) {
        return -1;
    }
    functor->Rect(dst, src, info);
    return 0;
}

int BinalizeLineEx(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFUNCINFO* info) {
    IpSetLastError(0);
    if (info == nullptr || info->ulSize < kBinFuncInfoSize) {
        return -1;
    }
    // The record's own handle is not used, so modes from 7 up return -1 here.
    CBFunc* functor = detail::builtInBFunc(static_cast<uint32_t>(info->lMode));
    if (functor == nullptr || !recordsFit(*functor, dst, src, 1)) {
        return -1;
    }
    functor->Line(dst, src, info);
    return 0;
}

void ReleaseBinalizeHandle(tagBINFUNCINFO* info) {
    IpSetLastError(0);
    if (info == nullptr || info->ulSize < kBinFuncInfoSize) {
        return;
    }
    delete info->hBinFunc;
    // Clearing the pointer makes a repeated release harmless and lets CreateBinalizeHandle build a
    // new functor for the current lMode.
    info->hBinFunc = nullptr;
}

int32_t BrightnessToSlicelevel(uint32_t brightness) {
    IpSetLastError(0);
    return brightness < 255 ? br2th[brightness] : -1;
}
