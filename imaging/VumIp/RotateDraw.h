// The rotation's line drawers: one destination line's run of samples taken along a
// fixed-point step through a window of source lines.
//   DrawLine_Gray, DrawLine_Color              bilinear, lines looked up per sample
//   DrawLine_Gray2, DrawLine_Color2            bilinear, in stretches between the same
//                                              two source lines (DrawLine_Color_OneTime
//                                              draws one stretch)
//   DrawLineHighSpeed_Gray, _Color             nearest neighbour
//   GetDrawLineProc                            the choice by pixel size, mode and slant
// All forms give the same values as bilinearSample.
#pragma once

#include <cstdint>

namespace Vum::Rastro::rotate {

// One run. Sample i lies at (x + i * vx, y + i * vy), y counted from window line 0.
// The caller guarantees for every sample 0 <= x <= lastCol * 4096 and
// 0 <= y <= (rows - 1) * 4096, and vx > 0. A tap whose weight is 0 is never read, so
// nothing past column lastCol or line rows - 1 is touched.
struct DrawRun {
    uint8_t* dst;
    const uint8_t* const* lines;
    int32_t x;
    int32_t y;
    int32_t vx;
    int32_t vy;
    int32_t count;
    int32_t lastCol;
    int32_t rows;
};

using DrawLineProc = void (*)(const DrawRun&);

void DrawLine_Gray(const DrawRun& run);
void DrawLine_Gray2(const DrawRun& run);
void DrawLineHighSpeed_Gray(const DrawRun& run);
void DrawLine_Color(const DrawRun& run);
void DrawLine_Color2(const DrawRun& run);
void DrawLineHighSpeed_Color(const DrawRun& run);
// count samples between lines p and q (q may equal p when every fy is 0).
void DrawLine_Color_OneTime(uint8_t* dst, const uint8_t* p, const uint8_t* q, int32_t x, int32_t fy,
                            int32_t vx, int32_t vy, int32_t count);

// SSE4.1 forms of DrawLine_Gray2 and DrawLine_Color2 for |vy| <= kSimdMaxSlant, the
// bound under which a block of eight (gray) or four (colour) samples crosses at most
// one source line.
constexpr int32_t kSimdMaxSlant = 585;
void DrawLine_Gray2_sse41(const DrawRun& run);
void DrawLine_Color2_sse41(const DrawRun& run);
// The AVX2 form of DrawLine_Color2 for the same slants, eight pixels a block.
void DrawLine_Color2_avx2(const DrawRun& run);

// bytesPerPixel 1 or 3; highSpeed selects nearest neighbour; the stretch forms serve
// slants with vy <= 1023, their SSE4.1 forms small slants where the processor has it
// (and plain paths are not forced).
DrawLineProc GetDrawLineProc(int bytesPerPixel, bool highSpeed, int32_t vy);

// One sample of the bilinear formula, in unsigned 32-bit arithmetic:
// ((b fx + a (4096 - fx)) (4096 - fy) + (4096 - fx) c fy + fy d fx) >> 24, with a, b
// the left and right neighbours on line p and c, d those on line q.
inline uint8_t bilinearSample(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fx, uint32_t fy) {
    const uint32_t gx = 4096 - fx;
    const uint32_t gy = 4096 - fy;
    return static_cast<uint8_t>(((b * fx + a * gx) * gy + gx * c * fy + fy * d * fx) >> 24);
}

namespace detail {

constexpr int32_t kShift = 12;
constexpr int32_t kMask = 4095;

// One sample anywhere in a run: taps of weight 0 are not read, which keeps the last
// column and the last window line from reaching past their data.
template <int BPP>
inline void sampleSafe(uint8_t* d, const uint8_t* const* lines, int32_t x, int32_t y) {
    const int32_t r = y >> kShift;
    const auto fy = static_cast<uint32_t>(y & kMask);
    const int32_t k0 = (x >> kShift) * BPP;
    const auto fx = static_cast<uint32_t>(x & kMask);
    const uint8_t* p = lines[r];
    const uint8_t* q = fy != 0 ? lines[r + 1] : p;
    const int32_t k1 = fx != 0 ? k0 + BPP : k0;
    for (int c = 0; c < BPP; ++c) {
        d[c] = bilinearSample(p[k0 + c], p[k1 + c], q[k0 + c], q[k1 + c], fx, fy);
    }
}

}  // namespace detail

}  // namespace Vum::Rastro::rotate
