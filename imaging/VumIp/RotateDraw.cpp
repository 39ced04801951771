// The rotation's line drawers (see RotateDraw.h).
#include "VumIp/RotateDraw.h"

#include "VumIp/ImageInfo.h"
#include "core/VumAssert.h"

namespace Vum::Rastro::rotate {

namespace {

using detail::kMask;
using detail::kShift;
using detail::sampleSafe;

// count samples between lines p and q; none of them on the last column.
template <int BPP>
inline void stretch(uint8_t* d, const uint8_t* p, const uint8_t* q, int32_t x, int32_t fy, int32_t vx,
                    int32_t vy, int32_t count) {
    // The right-hand taps are read even when their weight is 0, hence the ban on the last column.
    // Nothing wraps fy here either: the caller picks count so that fy stays within 0 to 4095,
    // since 4096 - fy is taken unsigned.
    for (int32_t t = 0; t < count; ++t, d += BPP, x += vx, fy += vy) {
        const int32_t k0 = (x >> kShift) * BPP;
        const auto fx = static_cast<uint32_t>(x & kMask);
        for (int c = 0; c < BPP; ++c) {
            d[c] = bilinearSample(p[k0 + c], p[k0 + BPP + c], q[k0 + c], q[k0 + BPP + c], fx,
                                  static_cast<uint32_t>(fy));
        }
    }
}

// Looks both lines up again for every sample, so it puts no condition on vy, not even that it is
// non-zero.
template <int BPP>
void drawPerSample(const DrawRun& run) {
    int32_t x = run.x;
    int32_t y = run.y;
    uint8_t* d = run.dst;
    for (int32_t i = 0; i < run.count; ++i, d += BPP, x += run.vx, y += run.vy) {
        sampleSafe<BPP>(d, run.lines, x, y);
    }
}

// Stretches that stay between the same two lines: the lines are looked up once per
// stretch. The last sample may sit on the last column and is drawn apart.
template <int BPP>
void drawStretches(const DrawRun& run) {
    VUM_ASSERT(run.vy != 0);
    if (run.count <= 0) {
        return;
    }
    const int32_t vy = run.vy;
    int32_t x = run.x;
    int32_t y = run.y;
    uint8_t* d = run.dst;
    // As vx is positive, only the final sample can reach the last column, so holding it back keeps
    // stretch inside the line.
    int32_t left = run.count - 1;
    while (left > 0) {
        const int32_t r = y >> kShift;
        const int32_t fy = y & kMask;
        // Samples until y leaves line r, the current one included. Going down, fy = 3900 and vy =
        // 100 give (196 + 99) / 100 = 2, at 3900 and 4000; going up, fy = 250 and vy = -100 give 2
        // + 1 = 3, at 250, 150 and 50.
        int32_t len = vy > 0 ? (4096 - fy + vy - 1) / vy : fy / -vy + 1;
        if (len > left) {
            len = left;
        }
        const uint8_t* p = run.lines[r];
        // On the window's last line fy can only be 0, so p merely stands in for a line of weight
        // 0.
        const uint8_t* q = r + 1 < run.rows ? run.lines[r + 1] : p;
        stretch<BPP>(d, p, q, x, fy, run.vx, vy, len);
        d += len * BPP;
        x += len * run.vx;
        y += len * vy;
        left -= len;
    }
    sampleSafe<BPP>(d, run.lines, x, y);
}

template <int BPP>
void drawNearest(const DrawRun& run) {
    int32_t x = run.x;
    int32_t y = run.y;
    uint8_t* d = run.dst;
    for (int32_t i = 0; i < run.count; ++i, d += BPP, x += run.vx, y += run.vy) {
        // The shifts drop the fraction instead of rounding: x = 8191 still takes column 1.
        const uint8_t* s = run.lines[y >> kShift] + (x >> kShift) * BPP;
        for (int c = 0; c < BPP; ++c) {
            d[c] = s[c];
        }
    }
}

}  // namespace

void DrawLine_Gray(const DrawRun& run) {
    drawPerSample<1>(run);
}
void DrawLine_Gray2(const DrawRun& run) {
    drawStretches<1>(run);
}
void DrawLineHighSpeed_Gray(const DrawRun& run) {
    drawNearest<1>(run);
}
void DrawLine_Color(const DrawRun& run) {
    drawPerSample<3>(run);
}
void DrawLine_Color2(const DrawRun& run) {
    drawStretches<3>(run);
}
void DrawLineHighSpeed_Color(const DrawRun& run) {
    drawNearest<3>(run);
}

void DrawLine_Color_OneTime(uint8_t* dst, const uint8_t* p, const uint8_t* q, int32_t x, int32_t fy,
                            int32_t vx, int32_t vy, int32_t count) {
    stretch<3>(dst, p, q, x, fy, vx, vy, count);
}

DrawLineProc GetDrawLineProc(int bytesPerPixel, bool highSpeed, int32_t vy) {
    // The processor is asked once, on the first call, and the answer is kept.
    static const bool sse41 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse4.1") != 0;
    }();
    // Seven steps of 585 make 4095, so eight samples cross one line boundary at most.
    if (!highSpeed && vy != 0 && vy >= -kSimdMaxSlant && vy <= kSimdMaxSlant && sse41 &&
        IsSSE2FeatureAvailable()) {
        if (bytesPerPixel == 3) {
            return IsAVX2FeatureAvailable() ? DrawLine_Color2_avx2 : DrawLine_Color2_sse41;
        }
        return DrawLine_Gray2_sse41;
    }
    if (bytesPerPixel == 3) {
        // The test is signed, so upward slants take the stretch form however steep they are.
        return highSpeed ? DrawLineHighSpeed_Color : (vy > 1023 ? DrawLine_Color : DrawLine_Color2);
    }
    return highSpeed ? DrawLineHighSpeed_Gray : (vy > 1023 ? DrawLine_Gray : DrawLine_Gray2);
}

}  // namespace Vum::Rastro::rotate
