// Line binarisation methods 1 to 6 over the CBFunc frame (method 0, the plain
// threshold, is CBFunc itself):
//   CBFuncED            1  error diffusion with a next-line error buffer
//   CBFuncEDOld            one-dimensional error diffusion (no method number)
//   CBFuncASC           2  refuses every image
//   CBFuncLineAE        3  refuses every image
//   CBFuncColour           frame of the two colour methods
//   CBFuncToMonoChrome  4  colour: weighted luminance below the slice
//   CBFuncMedian        5  gray: darker than the median of a 9 x 9 window
//   CBFuncVeltra        6  colour: every channel below the slice
//   RedToGray, GreenToGray, BlueToGray   the luminance weight tables
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "VumIp/Binalize.h"

class CBFuncED : public CBFunc {
public:
    using CBFunc::Line;
    using CBFunc::Start;

    CBFuncED();  // buffers for 200 pixels; throws std::bad_alloc
    void Line() override;
    // At a page start (lLine 0) clears the error buffers; on every call grows them to
    // the band's width, so a wider later band keeps its error and stays inside them.
    int Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFUNCINFO* info) override;

private:
    void Reserve(int32_t pixels);

    std::unique_ptr<int32_t[]> m_pBuffers;  // next-line entries, then working entries
    int32_t* m_pNext = nullptr;             // next-line entry of pixel 0 (two guards before)
    int32_t* m_pCur = nullptr;              // working entries, two guards after the last pixel
    int32_t m_lCapacity = 0;
};

class CBFuncEDOld : public CBFunc {
public:
    void Line() override;

    int32_t m_lError = 0;
};

class CBFuncASC : public CBFunc {
public:
    using CBFunc::Start;
    int Start(tagVUMIMAGEINFO*, tagVUMIMAGEINFO*, tagBINFUNCINFO*) override { return 0; }
};

class CBFuncLineAE : public CBFunc {
public:
    using CBFunc::Start;
    int Start(tagVUMIMAGEINFO*, tagVUMIMAGEINFO*, tagBINFUNCINFO*) override { return 0; }
};

// The colour methods' common frame: the format check and the source read as colour.
class CBFuncColour : public CBFunc {
public:
    using CBFunc::Start;
    // Accepts 8-bit three-sample sources with 1-bit one-sample destinations only.
    int Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFUNCINFO* info) override;
    bool Fits(const tagVUMIMAGEINFO& dst, const tagVUMIMAGEINFO& src, int32_t lines) const override;
};

class CBFuncToMonoChrome : public CBFuncColour {
public:
    void Line() override;
};

class CBFuncVeltra : public CBFuncColour {
public:
    void Line() override;
};

class CBFuncMedian : public CBFunc {
public:
    using CBFunc::Start;

    CBFuncMedian();  // a 400-byte history; none when memory runs out
    ~CBFuncMedian() override;
    // Page lines 0..7, lines narrower than the 9-column window and pages without a
    // history get the plain threshold.
    void Line() override;
    // At a page start (lLine 0) makes a zeroed history of eight source lines (on
    // failure: no history and last error 8); a later band with longer lines grows it.
    int Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFUNCINFO* info) override;

    uint8_t* m_pHistory = nullptr;
    uint32_t m_ulHistorySize = 0;

private:
    void ReplaceHistory(int64_t lineBytes, bool keep);

    int64_t m_lHistorySync = 0;  // bytes from one history slot to the next
};

namespace Vum::Rastro::detail {
// v x weight rounded half up in double precision.
constexpr std::array<uint8_t, 256> weightTable(double weight) {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        t[v] = static_cast<uint8_t>(v * weight + 0.5);
    }
    return t;
}
}  // namespace Vum::Rastro::detail

inline constexpr std::array<uint8_t, 256> RedToGray = Vum::Rastro::detail::weightTable(0.29);
inline constexpr std::array<uint8_t, 256> GreenToGray = Vum::Rastro::detail::weightTable(0.587);
inline constexpr std::array<uint8_t, 256> BlueToGray = Vum::Rastro::detail::weightTable(0.114);
