// Binarisation at double resolution: every 8-bit source pixel becomes a 2 x 2 block
// of the 1-bit destination.
//   CBFuncDouble            11  the thresholded pixel repeated
//   CBFuncDouble_Linear     12  linear interpolation of the half-pixel positions
//   CBFuncDouble_Cubic      13  four-tap interpolation (-1/8, 5/8, 5/8, -1/8)
//   BinFunc_Cubic_Function      interpolation and output routines of 12 and 13
//   bBitMaskDouble              the two destination bits of a source pixel
#pragma once

#include <cstdint>

#include "VumIp/Binalize.h"

inline constexpr uint8_t bBitMaskDouble[4] = {0xC0, 0x30, 0x0C, 0x03};

class CBFuncDouble : public CBFunc {
public:
    using CBFunc::Line;
    using CBFunc::Rect;
    using CBFunc::Start;

    // Needs an 8-bit gray source and a 1-bit destination of at least twice its width
    // and height; 0 (nothing written) otherwise.
    int Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFUNCINFO* info) override;
    // One source line into two destination lines.
    void Line() override;
    // The destination buffer holds twice the lines of (2 x width + 7) / 8 bytes.
    bool Fits(const tagVUMIMAGEINFO& dst, const tagVUMIMAGEINFO& src, int32_t lines) const override;
};

// Each band is interpolated as a picture of its own. A band too small for the
// interpolation (fewer than 2 lines or columns) gets method 11's replication.
class CBFuncDouble_Linear : public CBFuncDouble {
public:
    using CBFuncDouble::Rect;
    void Line() override {}
    void Rect() override;
};

// As method 12 with the four-tap kernel. Bands of fewer than 4 lines or columns get
// method 12's rule, or method 11's below 2. The record's lLine is left unchanged.
class CBFuncDouble_Cubic : public CBFuncDouble {
public:
    using CBFuncDouble::Rect;
    void Line() override {}
    void Rect() override;
};

class BinFunc_Cubic_Function {
public:
    // Sharpness k of the four-tap kernel.
    static const int32_t contrast_binfunc_cubic;

    // Four-tap values between the pixels of one line; width above 3.
    static void ChargeOneLine(const uint8_t* src, uint8_t* out, int32_t width);
    // Linear values between the pixels of one line (method 12); width above 1.
    static void ChargeOneLineLinear(const uint8_t* src, uint8_t* out, int32_t width);
    // Output lines 2y and 2y + 1 from source lines y - 1 .. y + 2 (p) and their
    // interpolated lines (h), vertical four-tap estimate.
    static void OutputDstLine(const uint8_t* const p[4], const uint8_t* const h[4], uint8_t* dst,
                              int32_t dstSync, int32_t width, int32_t slice);
    // Output lines of source line src with the mean of it and the next line.
    static void OutputDstLineLinear(const uint8_t* src, const uint8_t* h, const uint8_t* hNext, uint8_t* dst,
                                    int32_t srcSync, int32_t dstSync, int32_t width, int32_t slice);
    // Output lines of the source line after prev, extrapolated below it.
    static void OutputDstLineLast(const uint8_t* prev, const uint8_t* hPrev, const uint8_t* hLast,
                                  uint8_t* dst, int32_t srcSync, int32_t dstSync, int32_t width,
                                  int32_t slice);
};
