// Sample histograms and colour-element extraction:
//   CHist                         256 counts (owned or borrowed) and a two-peak finder
//   tagHISTOGRAM_INFO, GetHistogram   an image's samples added to a caller's counts
//   CExtractRGBElementFromColor   one colour element of a 24-bit image as an 8-bit image
#pragma once

#include <cstddef>
#include <cstdint>

#include "VumIp/Binalize.h"
#include "VumIp/ImageInfo.h"

constexpr uint32_t kHistogramInfoSize = 1032;

// Counts by sample value, added to by every call; ulTotal in: the starting total,
// out: the sum of all 256 counts.
struct tagHISTOGRAM_INFO {
    uint32_t ulSize;
    uint32_t ulTotal;
    uint32_t ulCount[256];
};
static_assert(sizeof(tagHISTOGRAM_INFO) == kHistogramInfoSize);

class CHist {
public:
    // With a table: counts into it as it stands and never frees it. With null: a
    // table of its own, zeroed (none when memory runs out: then only the total counts).
    explicit CHist(uint32_t* table = nullptr, uint32_t total = 0);
    CHist(const CHist&) = delete;
    CHist& operator=(const CHist&) = delete;
    virtual ~CHist();

    // Clears an owned table; a borrowed one is left alone.
    void Init();
    // Each form counts its samples and returns the new total.
    uint32_t Add(const uint8_t* p, size_t n);
    uint32_t Add(const uint8_t* first, int32_t width, int32_t height, int32_t sync);
    uint32_t Add(const tagVUMIMAGEINFO* img);

    // The two peaks, found on the first query and kept from then on.
    void GetPeek(int32_t* first, int32_t* second);
    int32_t Peek1();
    int32_t Peek2();
    // Sample values that occur at least once.
    uint32_t GetColorNum() const;

    const uint32_t* Table() const { return m_pCount; }
    uint32_t Total() const { return m_ulTotal; }

private:
    void findPeaks();

    uint32_t m_bPeaks = 0;
    int32_t m_lPeak1 = 0;
    int32_t m_lPeak2 = 0;
    uint32_t m_ulOwn = 0;
    uint32_t* m_pCount = nullptr;
    uint32_t m_ulTotal = 0;
};

// Adds img's samples (all three elements of colour together) to info's counts and
// returns the sum of the counts, also stored in ulTotal. Clears the last-error slot.
// An image without pixels or with another sample count adds nothing.
uint32_t GetHistogram(tagVUMIMAGEINFO* img, tagHISTOGRAM_INFO* info);

// Copies element 0 (red), 1 (green) or 2 (blue) of a 24-bit image (pixel or line
// order) into an 8-bit image of the same width and height.
class CExtractRGBElementFromColor : public CVumIP {
public:
    using CVumIP::Rect;
    void ExtractRed(tagVUMIMAGEINFO* dst, const tagVUMIMAGEINFO* src) { Rect(dst, src, 0); }
    void ExtractGreen(tagVUMIMAGEINFO* dst, const tagVUMIMAGEINFO* src) { Rect(dst, src, 1); }
    void ExtractBlue(tagVUMIMAGEINFO* dst, const tagVUMIMAGEINFO* src) { Rect(dst, src, 2); }
    // Any other channel leaves dst unchanged.
    void Rect(tagVUMIMAGEINFO* dst, const tagVUMIMAGEINFO* src, int channel);
};
