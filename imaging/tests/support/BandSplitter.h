// Cuts a page into bands, as the pipeline hands them to the detectors.
//
// Band heights come from a list whose last entry repeats until the page is
// covered ({64}: 64-line bands; {1}: single lines; {3, 5, 7}: 3, 5, then 7s); the
// last band ends at the page's last line. Heights below 1 are refused (no bands).
// Each band record is the page's with lYpos 0, its own lHeight, lpImage moved to
// its first line and tImageSize = lHeight x row stride.
#pragma once

#include <cstdint>
#include <vector>

#include "VumIp/ImageInfo.h"
#include "VumIp/Img2.h"

namespace ztq::test {

// Bands that point into the page's own pixels.
std::vector<tagVUMIMAGEINFO> splitBands(const tagVUMIMAGEINFO& page, const std::vector<int32_t>& heights);
// The same bands described for the detector images.
std::vector<::CImg::tagIMGSET> splitImgSets(const tagVUMIMAGEINFO& page, const std::vector<int32_t>& heights);

// A band in a buffer of its own, so that a test can scribble over or free it once
// it was fed, and a detector that keeps pointers into past bands shows up.
struct OwnedBand {
    std::vector<uint8_t> pixels;
    tagVUMIMAGEINFO record{};

    tagVUMIMAGEINFO* info() {
        record.lpImage = pixels.data();
        return &record;
    }
    ::CImg::tagIMGSET imgset();
    // Overwrites the pixels with `value` (the record stays).
    void scribble(uint8_t value = 0);
};

std::vector<OwnedBand> copyBands(const tagVUMIMAGEINFO& page, const std::vector<int32_t>& heights);

}  // namespace ztq::test
