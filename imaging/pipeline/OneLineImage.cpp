// The one-line average (see OneLineImage.h).
#include "pipeline/OneLineImage.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ImageInfo.h"
#include "core/ResultCodes.h"

namespace Vum::Rastro::ZTQ417 {

namespace {

// Sums every column of `lines` rows of `samples` samples, `pitch` bytes apart, and
// writes the truncated means over the first row.
template <class Sample>
void averageInto(uint8_t* buffer, int64_t pitch, int64_t samples, int64_t lines) {
    // Full 64-bit column totals are finished before the first row is overwritten, so that row
    // still counts with its original values. Samples 10, 11 and 11 sum to 32 and give 10.
    std::vector<int64_t> sums(static_cast<size_t>(samples), 0);
    for (int64_t y = 0; y < lines; ++y) {
        const uint8_t* row = buffer + y * pitch;
        for (int64_t x = 0; x < samples; ++x) {
            Sample v;
            std::memcpy(&v, row + x * int64_t{sizeof(Sample)}, sizeof v);
            sums[static_cast<size_t>(x)] += v;
        }
    }
    for (int64_t x = 0; x < samples; ++x) {
        const auto mean = static_cast<Sample>(sums[static_cast<size_t>(x)] / lines);
        std::memcpy(buffer + x * int64_t{sizeof(Sample)}, &mean, sizeof mean);
    }
}

}  // namespace

// Averages inside the source buffer first, then copies the first row into a new one-line image
// that replaces img. A failure after the averaging therefore leaves img at full height with its
// first row already changed.
int32_t MackOneLineImage(CImg& img, int32_t maxWidth) {
    Vum::tagIMAGEINFO& info = *static_cast<Vum::tagIMAGEINFO*>(img);
    // An empty read has no mean (and would divide by zero).
    if (img.isNull() || info.lHeight < 1 || info.lSync < 1) {
        return RTN_PAR;
    }
    // In line order a row holds three colour lines of lSync bytes each, so an lSync of 100 makes
    // rows 300 bytes apart. The 64-bit type keeps the size check below from overflowing.
    int64_t pitch = info.lSync;
    if (info.lSpp == 3 && info.ulRGBOrder == Vum::LINE_ORDER) {
        pitch *= 3;
    }
    if (pitch * info.lHeight > int64_t{info.tImageSize}) {
        return RTN_PAR;
    }
    if (info.lBps == 16) {
        // The sample count comes from the pitch, not the width, so padding is averaged too and
        // each colour keeps its own columns.
        averageInto<uint16_t>(info.lpImage, pitch, pitch / 2, info.lHeight);
    } else if (info.lBps == 8) {
        averageInto<uint8_t>(info.lpImage, pitch, pitch, info.lHeight);
    }
    // Only the stated width shrinks; lSync stays, so the averaged row can be copied without
    // repacking.
    const int32_t width = std::min(maxWidth, info.lWidth);
    Vum::tagIMAGEINFO header = info;
    header.ulSize = Vum::kImageInfoSize;
    header.lpImage = nullptr;
    header.lWidth = width;
    header.lHeight = 1;
    header.tImageSize = CImg::calcSize(info.lSync, 1, info.lSpp, info.ulRGBOrder);
    if (!CImg::checkInfo(header)) {
        return RTN_PAR;
    }
    CImg line;
    if (!line.createImg(header) || line.isNull()) {
        return RTN_RES;
    }
    Vum::tagIMAGEINFO& out = *static_cast<Vum::tagIMAGEINFO*>(line);
    std::memcpy(out.lpImage, info.lpImage, out.tImageSize);
    img.attachImg(line);
    return RTN_OK;
}

}  // namespace Vum::Rastro::ZTQ417
