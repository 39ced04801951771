// Resolution conversion of 8-bit gray and pixel-order colour pages, x and y apart:
//   tagRESOLUTIONCONVERTINFO   the conversion record (36 bytes), also taken by the
//                              moire-reducing conversion
//   CResolutionConvertNormal   the step: an integer area method (group averages when
//                              reducing, repetition when enlarging, a fixed 3:2 table
//                              for two-thirds in x) and a vertical bicubic method for
//                              y enlargements of 1.4 times or more
//   CBicubic                   the vertical bicubic interpolator over four source lines
// Spread tables say, per input sample, how many output samples end there: reducing,
// 1 marks the last input of a group; enlarging, n repeats the input n times.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/IPBase.h"
#include "core/Img.h"
#include "core/VumLogger.h"

namespace Vum::Rastro {

struct tagRESOLUTIONCONVERTINFO {
    uint32_t ulSize;  // 36
    int32_t lDstWidth;
    int32_t lDstHeight;
    int32_t lDstXResolution;
    int32_t lDstYResolution;
    int32_t lSrcWidth;
    int32_t lSrcHeight;
    int32_t lSrcXResolution;
    int32_t lSrcYResolution;
};
constexpr uint32_t kResolutionConvertInfoSize = 36;
static_assert(sizeof(tagRESOLUTIONCONVERTINFO) == kResolutionConvertInfoSize);

// Fixed-point unit of the linear interpolation.
constexpr int32_t LINER_UNIT = 256;

class CResolutionConvertNormal : public CIPBase {
public:
    enum DataKind : int32_t { kDataBinary = 0, kDataGray = 1, kDataColour = 2 };

    // Writes one output row from one input row. Answers 0, or -1 when it wrote nothing.
    class CStretchDataCore {
    public:
        virtual ~CStretchDataCore() = default;
        virtual int32_t StretchDataProc(uint8_t* dst, int32_t dstWidth, const uint8_t* src, int32_t srcWidth,
                                        const uint32_t* spread) = 0;
        // table[k] = k * LINER_UNIT * (in - 1) / (out - 1), k from 0 to out - 1.
        static void makeLinearCountTable(uint32_t* table, int32_t outCount, int32_t inCount);
    };
    // Group averages and repetition by the spread table, one sample per pixel.
    class CStretchData : public CStretchDataCore {
    public:
        int32_t StretchDataProc(uint8_t* dst, int32_t dstWidth, const uint8_t* src, int32_t srcWidth,
                                const uint32_t* spread) override;
    };
    // The same for three samples per pixel.
    class CStretchRGBData : public CStretchDataCore {
    public:
        int32_t StretchDataProc(uint8_t* dst, int32_t dstWidth, const uint8_t* src, int32_t srcWidth,
                                const uint32_t* spread) override;
    };
    // One bit per pixel: each output pixel takes the last input pixel of its group.
    class CStretchBinData : public CStretchDataCore {
    public:
        int32_t StretchDataProc(uint8_t* dst, int32_t dstWidth, const uint8_t* src, int32_t srcWidth,
                                const uint32_t* spread) override;
    };
    // Linear interpolation with the first and last pixels on the first and last;
    // the spread table is not read.
    class CStretchLinearData : public CStretchDataCore {
    public:
        int32_t StretchDataProc(uint8_t* dst, int32_t dstWidth, const uint8_t* src, int32_t srcWidth,
                                const uint32_t* spread) override;
    };
    class CStretchLinearRGBData : public CStretchDataCore {
    public:
        int32_t StretchDataProc(uint8_t* dst, int32_t dstWidth, const uint8_t* src, int32_t srcWidth,
                                const uint32_t* spread) override;
    };
    // Two output pixels from every three input pixels through T[a][b] =
    // min((2a + b) / 3, 255); the rest of the row by linear interpolation.
    class CStretchFix2_3Data : public CStretchDataCore {
    public:
        CStretchFix2_3Data();
        int32_t StretchDataProc(uint8_t* dst, int32_t dstWidth, const uint8_t* src, int32_t srcWidth,
                                const uint32_t* spread) override;
        // True when rows of these widths have at least one group and a tail to
        // interpolate; the stretcher writes nothing otherwise.
        static bool fits(int32_t dstWidth, int32_t srcWidth);

    protected:
        int32_t stretch(uint8_t* dst, int32_t dstWidth, const uint8_t* src, int32_t srcWidth, int32_t spp);

        uint8_t m_table[256][256];
    };
    class CStretchFix2_3RGBData : public CStretchFix2_3Data {
    public:
        int32_t StretchDataProc(uint8_t* dst, int32_t dstWidth, const uint8_t* src, int32_t srcWidth,
                                const uint32_t* spread) override;
    };

    CResolutionConvertNormal();
    ~CResolutionConvertNormal() override;
    CResolutionConvertNormal(const CResolutionConvertNormal&) = delete;
    CResolutionConvertNormal& operator=(const CResolutionConvertNormal&) = delete;

    const char* getName() const override { return "ResolutionConvert"; }
    // The whole page: the bicubic method for a y enlargement of 1.4 times or more at
    // an unchanged width, otherwise the area method.
    int32_t IP(CImg& img) override;
    // Bands of one page by the area method; the y groups carry over between bands. A
    // band that completes no output row is left empty.
    int32_t IPFirst(CImg& img) override;
    int32_t IPMiddle(CImg& img) override;
    int32_t IPLast(CImg& img) override;
    // info is a tagRESOLUTIONCONVERTINFO*: 2 when null or not 36 bytes, for a page that
    // is not 1-bit, 8-bit gray or 8-bit pixel colour, for sizes below 1 and when the
    // tables cannot be had. Otherwise 0 and the page's y state starts over.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override;
    int32_t setInfoMiddle(CImg& img, void* info) override;
    int32_t setInfoLast(CImg& img, void* info) override;

    bool setXRatio(int32_t outWidth, int32_t inWidth);
    bool setYRatio(int32_t outHeight, int32_t inHeight);
    // table: inCount entries, each the output samples that end (reducing) or are made
    // (enlarging) at that input; the entries add up to outCount.
    static void makeSpreadCountTable(uint32_t* table, int32_t outCount, int32_t inCount);

    // The area method on a page or band: 0; 2 for a page that is not 8-bit gray or
    // pixel colour of the set kind and width, or a ratio of 0; 3 when memory runs out.
    // Equal resolutions leave the page as it is. On failure the page is unchanged.
    int32_t ResolutionConvertNormal(CImg& img);
    // The vertical bicubic method on a whole page of the set width: the same answers.
    int32_t ResolutionConvertBicubic(CImg& img);

    // One input row into the output; the output rows it completes, -1 on failure.
    int32_t WriteReductLine(const uint8_t* src, int32_t srcWidth);
    int32_t WriteExpandLine(const uint8_t* src, int32_t srcWidth);
    void AddReductLineData(const uint8_t* src, int32_t srcWidth);
    void AddReductStretchData(const uint8_t* src, int32_t srcWidth);
    void AddReductStretchRGBData(const uint8_t* src, int32_t srcWidth);
    void AddReductStretchBinData(const uint8_t* src, int32_t srcWidth);
    bool OutputReductData();

    const tagRESOLUTIONCONVERTINFO& Info() const { return m_info; }
    DataKind dataKind() const { return m_kind; }
    // The stretcher in use (null before setInfo).
    const CStretchDataCore* stretcher() const { return m_stretch.get(); }

private:
    // The inputs an output column averages: [first, first + count), from the x table.
    struct Group {
        int32_t first;
        int32_t count;
    };

    template <int32_t Spp>
    void outputGroups(int32_t firstColumn = 0);
    // One output row of an x enlargement from m_copyFrom.
    void copyRow(uint8_t* dst, const uint8_t* src) const;
    // Rows of an x reduction by exact pairs: the sums and the output row in one pass
    // over the input row, giving the bytes of AddReductLineData and OutputReductData.
    bool pairsFit() const;
    void addPairRow(const uint8_t* src);
    template <int32_t Spp>
    void outputPairRow(const uint8_t* src);
    template <int32_t Spp>
    void outputTwoRows(const uint8_t* first, const uint8_t* second);
    // Puts the row held back for a group of two into the sums.
    void flushPendingRow();
    // Output rows the next `rows` input rows complete.
    int64_t rowsAhead(int32_t rows) const;
    int32_t samples() const { return m_kind == kDataColour ? 3 : 1; }
    // The area method over img; bands leave an image that makes no row empty.
    int32_t convertArea(CImg& img, bool band);
    bool checkPage(const Vum::tagIMAGEINFO& page) const;

    tagRESOLUTIONCONVERTINFO m_info;
    int32_t m_xOut, m_xIn, m_yOut, m_yIn;
    DataKind m_kind;
    uint8_t* m_pWrite;     // next output row, null outside a conversion
    uint8_t* m_pWriteEnd;  // end of the output buffer
    int32_t m_writeSync;
    int32_t m_lineIndex;   // next input row
    int32_t m_linesAdded;  // input rows in the sums since the last output row
    CVumRaster m_xSpread;
    CVumRaster m_ySpread;
    CVumRaster m_sum;  // per input sample: the rows of the y group so far
    // per output column: the inputs of its x group, then a 0 that ends the row
    CVumRaster m_count;
    std::unique_ptr<CStretchDataCore> m_stretch;
    std::vector<Group> m_groups;  // one per output column, from the x spread table
    int32_t m_pairColumns = 0;    // leading output columns whose group is {2k, 2}
    // Enlarging in x every output pixel is a copy of one input pixel: its index per
    // output column (empty when some column averages a group).
    std::vector<uint32_t> m_copyFrom;
    int32_t m_copyWide = 0;   // leading columns whose input is not the row's last
    bool m_sumStale = false;  // the sums hold old rows although none are added
    // The first row of a y group, counted in m_linesAdded but not yet in the sums:
    // a group of two is averaged straight from its rows. Only set inside one page.
    const uint8_t* m_pendingRow = nullptr;
};

// Vertical bicubic interpolation of a page whose width does not change: a bilinear
// first interval, cubic convolution (a = -1, 64 phases) while four source lines are
// at hand, and a bilinear tail that extrapolates past the last line.
class CBicubic {
public:
    // 8 x the kernel parameter a, which the weights of ExpandVertical_Bicubic embody.
    static constexpr int32_t kKernel = -8;

    CBicubic(int32_t dstWidth, int32_t srcWidth, int32_t dstHeight, int32_t srcHeight,
             const Vum::tagIMAGEINFO* src);
    virtual ~CBicubic();
    CBicubic(const CBicubic&) = delete;
    CBicubic& operator=(const CBicubic&) = delete;

    // 0; 2 without a source, for an output size of 0 or a source of other sizes than
    // the page's; 3 when the line buffers cannot be had.
    int32_t Initialize();
    bool SetBufLen(int32_t bytes);
    void Release();
    // Fills dst (the output width, up to its height in rows) and answers the rows made.
    int32_t WriteBuffer(Vum::tagIMAGEINFO& dst);
    bool OutputOneLine(uint8_t* out);

    static void ExpandVertical_Bicubic(uint8_t* out, const uint8_t* s0, const uint8_t* s1, const uint8_t* s2,
                                       const uint8_t* s3, int32_t bytes, int32_t f);
    static void ExpandVertical_Bilinear(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t bytes,
                                        int32_t f);
    // f from 64 to 127: past b along the line through a and b, limited to 0..255.
    static void ExpandVertical_Bilinear_Last(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t bytes,
                                             int32_t f);

private:
    void loadLine();
    void turnRing();

    uint8_t* m_line[4];
    int32_t m_dstWidth, m_srcWidth, m_dstHeight, m_srcHeight;
    int32_t m_nextRow;
    int64_t m_phase;
    int32_t m_loaded;
    int32_t m_lineBytes;
    bool m_bFirst;
    const Vum::tagIMAGEINFO* m_src;
};

}  // namespace Vum::Rastro
