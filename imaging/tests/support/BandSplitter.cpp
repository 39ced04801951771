// Band splitting over a page record.
#include "support/BandSplitter.h"

#include <algorithm>

namespace ztq::test {

namespace {

size_t rowStride(const tagVUMIMAGEINFO& page) {
    // In line order lSync covers one colour's line, so a row takes lSpp of them; otherwise lSync
    // is already the whole row.
    const int32_t stride = page.dwRGBOrder == Vum::LINE_ORDER ? page.lSync * page.lSpp : page.lSync;
    return static_cast<size_t>(stride);
}

}  // namespace

std::vector<tagVUMIMAGEINFO> splitBands(const tagVUMIMAGEINFO& page, const std::vector<int32_t>& heights) {
    std::vector<tagVUMIMAGEINFO> bands;
    // An empty list has no last entry to repeat, and a height of 0 would never advance the loop
    // below.
    if (heights.empty() || std::any_of(heights.begin(), heights.end(), [](int32_t h) { return h < 1; })) {
        return bands;
    }
    const size_t stride = rowStride(page);
    int32_t first = 0;
    for (size_t i = 0; first < page.lHeight; ++i) {
        // A 20-line page with {3, 5, 7} gives 3, 5, 7 and then 5, the last one cut to the lines
        // left.
        const int32_t h = std::min(heights[std::min(i, heights.size() - 1)], page.lHeight - first);
        tagVUMIMAGEINFO band = page;
        band.lYpos = 0;
        band.lHeight = h;
        // No pixels are copied, so the bands are valid only as long as the page's buffer.
        band.lpImage = page.lpImage + static_cast<size_t>(first) * stride;
        band.tImageSize = static_cast<uint32_t>(static_cast<size_t>(h) * stride);
        bands.push_back(band);
        first += h;
    }
    return bands;
}

std::vector<::CImg::tagIMGSET> splitImgSets(const tagVUMIMAGEINFO& page,
                                            const std::vector<int32_t>& heights) {
    std::vector<::CImg::tagIMGSET> sets;
    for (const tagVUMIMAGEINFO& band : splitBands(page, heights)) {
        ::CImg::tagIMGSET set{};
        Convert_VUMIMAGEINFOtoIMGSET(&band, set);
        sets.push_back(set);
    }
    return sets;
}

::CImg::tagIMGSET OwnedBand::imgset() {
    ::CImg::tagIMGSET set{};
    // Going through info() points the record at this object's own pixels first, which matters
    // after an OwnedBand was copied.
    Convert_VUMIMAGEINFOtoIMGSET(info(), set);
    return set;
}

void OwnedBand::scribble(uint8_t value) {
    // The buffer keeps its size and address, so pointers taken earlier see the new value.
    std::fill(pixels.begin(), pixels.end(), value);
}

std::vector<OwnedBand> copyBands(const tagVUMIMAGEINFO& page, const std::vector<int32_t>& heights) {
    std::vector<OwnedBand> owned;
    for (const tagVUMIMAGEINFO& band : splitBands(page, heights)) {
        OwnedBand copy;
        copy.pixels.assign(band.lpImage, band.lpImage + band.tImageSize);
        copy.record = band;
        copy.record.lpImage = copy.pixels.data();
        // Moving the vector hands over its buffer, so the lpImage set above stays valid.
        owned.push_back(std::move(copy));
    }
    return owned;
}

}  // namespace ztq::test
