// The bilinear engine of FG_Zoom: each source row gets a horizontal pass into a line
// buffer of 32-bit samples; vertically the engine either interpolates between the two
// newest rows (enlarging) or accumulates weighted rows (reducing). It holds two rows,
// or one row and an accumulator, whatever the page height.
#pragma once

#include "FG_Zoom.h"

class FG_ZoomBilinear : public FG_Zoom {
public:
    FG_ZoomBilinear() = default;
    ~FG_ZoomBilinear() override;

    // As FG_Zoom::Open, but closes first and accepts only type 2 (no forcing).
    int Open(int dstWidth, int dstHeight, int srcWidth, int srcHeight, int bits, int type) override;
    void Close() override;
    int Send(const void* row) override;
    int Read(void* row) override;

    // Parameter tables: `dst` entries each. Calc_ExpandParam needs dst >= src;
    // Calc_ReducedParam needs dst < src and answers 1 when a denominator exceeds 65535
    // (32-bit sums of 16-bit samples could overflow), else 0.
    static void Calc_ExpandParam(FG_Zoom2_Param* p, int dst, int src);
    static int Calc_ReducedParam(FG_Zoom2_Param* p, int dst, int src);
    // Smooths the partial weight `remainder` of a sample `unit` wide, truncated.
    static long Shift_Coefficient(long remainder, long unit);

    // Whether the sums of an axis are formed in double precision.
    bool HorzDouble() const { return m_horzDouble; }
    bool VertDouble() const { return m_vertDouble; }
    // Test hook: from the next Open on, both axes use double precision.
    void ForceDoublePrecision(bool on) { m_forceDouble = on; }
    // Test hook: from the next Open on, no vector kernel runs.
    void ForcePlainKernels(bool on) { m_forcePlain = on; }

private:
    bool IsOpen() const { return m_lineA != nullptr; }
    bool ReducesVert() const { return m_dstHeight < m_srcHeight; }
    using HorzKernel = void (FG_ZoomBilinear::*)(const unsigned char* src, uint32_t* out) const;
    template <typename Acc, typename Sample>
    static HorzKernel PickHorz(int spp);
    template <typename Sample>
    void ReadInto(unsigned char* out) const;
    uint32_t* Line(int index) const { return static_cast<uint32_t*>(index == 0 ? m_lineA : m_lineB); }

    template <typename Acc, typename Sample, int Spp>
    void Expand_Horz(const unsigned char* src, uint32_t* out) const;
    template <typename Acc>
    void Add_ReduceVert(const uint32_t* row, Acc* acc, uint32_t weight) const;
    template <typename Acc, typename Sample>
    void Expand_Vert(const uint32_t* older, const uint32_t* newer, unsigned char* out,
                     const FG_Zoom2_Param& p) const;
    template <typename Acc, typename Sample>
    void Reduce_Vert(const Acc* acc, unsigned char* out, uint32_t denominator) const;
    template <typename Sample>
    void CopyRow(const uint32_t* row, unsigned char* out) const;
    // The vector form of the enlarging horizontal pass, where it applies.
    void PrepareFastHorz();

    int m_workBits = 0;  // 8 for a 1-bit image
    int m_spp = 0;
    int m_sampleBytes = 0;
    size_t m_dstRowBytes = 0;
    size_t m_srcRowBytes = 0;
    size_t m_lineSamples = 0;  // samples of one horizontally scaled row

    int m_srcRow = 0;       // the next source row expected
    int m_bufferIndex = 0;  // enlarging: the line buffer of the older row
    bool m_pending = false;
    bool m_horzDouble = false;
    bool m_vertDouble = false;
    bool m_forceDouble = false;
    bool m_forcePlain = false;
    bool m_simd = false;  // vector kernels in use

    void* m_lineA = nullptr;  // row, or the accumulator (uint32 or double) when reducing
    void* m_lineB = nullptr;
    void* m_unpack = nullptr;  // 1-bit images: source row or result as 0/255 samples
    void* m_horzTable = nullptr;
    void* m_horzDivisor = nullptr;  // per position: what Quotient divides by
    void* m_vertTable = nullptr;
    int m_vertIndex = 0;  // entry of the next destination row
    HorzKernel m_horzKernel = nullptr;
    // Enlarging with vector kernels: per sample of the scaled row its two weights (low
    // half first); 8-bit samples: per four samples where their source bytes start and
    // where among those they lie (m_fastShuffles); 16-bit: per sample the byte offset
    // of its left source sample. The leading m_fastHorzSamples samples come from them.
    void* m_fastOffsets = nullptr;
    void* m_fastShuffles = nullptr;
    void* m_fastWeights = nullptr;
    size_t m_fastHorzSamples = 0;
    // Reducing 8-bit rows with vector kernels: per sample of the scaled row the sum of
    // its fully covered source samples, made by the vector kernel for a leading part, then
    // the sample's whole sum.
    void* m_fullSums = nullptr;
    // Per sample the single-precision reciprocal of its denominator, where every one is at
    // most kMaxDenominator8: the quotients of those sums on vectors too.
    void* m_reciprocals = nullptr;
};
