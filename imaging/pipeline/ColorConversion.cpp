// The colour conversion steps (see ColorConversion.h).
#include "pipeline/ColorConversion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "VumIp/ImageInfo.h"
#include "core/ResultCodes.h"
#include "pipeline/ColorConversionKernels.h"

namespace Vum::Rastro::ZTQ417 {

namespace {

// The one matrix this model has, for the feeder, the flatbed and photographs alike.
constexpr int32_t kSRGBMatrix[3][3] = {
    {831, 167, 24},
    {133, 892, -3},
    {217, -135, 941},
};

// Sums in 64 bits: a record's own matrix may hold any 32-bit entries.
inline uint8_t fixedToByte(int64_t sum) {
    // Matrix entries are fixed point with 1024 as 1.0. Adding 512 before the shift rounds to
    // nearest, and the clamp catches negative sums and overshoot. White stays white under the
    // built-in matrix: its first row adds up to 1022, so 255 * 1022 + 512 = 261122, and shifting
    // by 10 gives 255.
    return static_cast<uint8_t>(std::clamp<int64_t>((sum + 512) >> 10, 0, 255));
}

void copyMatrix(int32_t matrix[3][3]) {
    std::memcpy(matrix, kSRGBMatrix, sizeof(kSRGBMatrix));
}

}  // namespace

// The unnamed second argument is ignored here and in the two getters below, so all three fill in
// the same matrix whatever is passed.
void getSRGBMatrixFeeder(int32_t matrix[3][3], int32_t) {
    copyMatrix(matrix);
}

void getSRGBMatrixFlatbed(int32_t matrix[3][3], int32_t) {
    copyMatrix(matrix);
}

void getSRGBMatrixFeederPhoto(int32_t matrix[3][3], int32_t) {
    copyMatrix(matrix);
}

CSRGBConversion::CSRGBConversion() : m_info{} {
    m_info.ulSize = kSRGBConversionInfoSize;
}

// Only the record's size is checked here. An unknown Type is stored as it is and makes
// SRGBConversion return RTN_PAR later.
int32_t CSRGBConversion::setInfo(CImg&, void* info) {
    const auto* record = static_cast<const tagSRGBCONVERSIONINFO*>(info);
    if (record == nullptr || record->ulSize != kSRGBConversionInfoSize) {
        return RTN_PAR;
    }
    m_info = *record;
    return RTN_OK;
}

int32_t CSRGBConversion::SRGBConversion(CImg& img) const {
    Vum::tagIMAGEINFO& page = *static_cast<Vum::tagIMAGEINFO*>(img);
    // Pages in another format pass through unchanged and count as success. This comes before the
    // Type check, so a gray page succeeds even with an unknown Type.
    if (page.lBps != 8 || page.lSpp != 3 || page.ulRGBOrder != Vum::PIXEL_ORDER) {
        return RTN_OK;
    }
    int32_t matrix[3][3];
    switch (m_info.Type) {
        case 0:
            getSRGBMatrixFeeder(matrix, 0);
            break;
        case 1:
            getSRGBMatrixFlatbed(matrix, 0);
            break;
        case 2:
            std::memcpy(matrix, m_info.Matrix, sizeof(matrix));
            break;
        default:
            return RTN_PAR;
    }
    if (img.isNull()) {
        return RTN_OK;
    }
    convertRows(page.lpImage, size_t(page.lSync), page.lHeight, page.lWidth, matrix);
    return RTN_OK;
}

void CSRGBConversion::SRGBConversionLine(uint8_t* row, int32_t width, const int32_t matrix[3][3]) {
    // A line length of 0 is enough because the single row starts at offset 0.
    convertRows(row, 0, 1, width, matrix);
}

void CSRGBConversion::convertRows(uint8_t* first, size_t sync, int32_t rows, int32_t width,
                                  const int32_t matrix[3][3]) {
    // The vector kernels get the matrix only when all nine entries fit in signed 16 bits. Larger
    // entries, possible in a caller's own matrix, take the scalar path with its 64-bit sums.
    const bool narrow = std::all_of(&matrix[0][0], &matrix[0][0] + 9,
                                    [](int32_t m) { return m >= INT16_MIN && m <= INT16_MAX; });
    if (narrow && IsAVX2FeatureAvailable()) {
        detail::srgbRows_avx2(first, sync, rows, width, matrix);
        return;
    }
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* row = first + size_t(y) * sync;
        if (!narrow || !IsSSE2FeatureAvailable()) {
            detail::srgbPixels(row, 0, width, matrix);
            continue;
        }
        // The rows are converted in place, so no pixel may go through the matrix twice. A result
        // of 0 leaves the whole row to the scalar code; otherwise pixel 0 and the pixels from rest
        // onward remain. With width 20 and rest 17, the scalar calls handle pixel 0 and pixels 17
        // to 19.
        const int32_t rest = detail::srgbGroups_sse2(row, width, matrix);
        detail::srgbPixels(row, 0, rest == 0 ? width : 1, matrix);
        if (rest > 0) {
            detail::srgbPixels(row, rest, width, matrix);
        }
    }
}

namespace detail {

void srgbPixels(uint8_t* row, int32_t from, int32_t to, const int32_t matrix[3][3]) {
    const int64_t m00 = matrix[0][0], m01 = matrix[0][1], m02 = matrix[0][2];
    const int64_t m10 = matrix[1][0], m11 = matrix[1][1], m12 = matrix[1][2];
    const int64_t m20 = matrix[2][0], m21 = matrix[2][1], m22 = matrix[2][2];
    for (uint8_t* px = row + size_t(from) * 3; from < to; ++from, px += 3) {
        // All three samples are read before any is written, since each output depends on all of
        // them and overwrites its input.
        const int64_t r = px[0];
        const int64_t g = px[1];
        const int64_t b = px[2];
        px[0] = fixedToByte(m00 * r + m01 * g + m02 * b);
        px[1] = fixedToByte(m10 * r + m11 * g + m12 * b);
        px[2] = fixedToByte(m20 * r + m21 * g + m22 * b);
    }
}

}  // namespace detail

}  // namespace Vum::Rastro::ZTQ417

namespace Vum::Rastro {

namespace detail {

void grayPixels(const uint8_t* in, uint8_t* out, int32_t from, int32_t to) {
    for (in += size_t(from) * 3; from < to; ++from, in += 3) {
        // The weights add up to 1000, so white gives exactly 255. The division truncates: pure red
        // is 299 * 255 / 1000 = 76.245, stored as 76.
        const uint32_t v = (299u * in[0] + 587u * in[1] + 114u * in[2]) / 1000u;
        out[from] = static_cast<uint8_t>(std::min(v, 255u));
    }
}

}  // namespace detail

namespace {

bool isColour8(const Vum::tagIMAGEINFO& page) {
    return page.lBps == 8 && page.lSpp == 3;
}

}  // namespace

// The record is ignored; only the page's format counts. The sample order is left to ColorToGray,
// which answers RTN_NOTSUPPORTED for anything but pixel order.
int32_t CColorToGray::setInfo(CImg& img, void*) {
    return isColour8(*static_cast<Vum::tagIMAGEINFO*>(img)) ? RTN_OK : RTN_PAR;
}

int32_t CColorToGray::ColorToGray(CImg& img) const {
    const Vum::tagIMAGEINFO& page = *static_cast<Vum::tagIMAGEINFO*>(img);
    if (page.ulRGBOrder != Vum::PIXEL_ORDER) {
        return RTN_NOTSUPPORTED;
    }
    // setInfo refuses such pages; a direct call must not read three samples a pixel
    // from a page that has fewer.
    if (!isColour8(page)) {
        return RTN_PAR;
    }
    if (img.isNull()) {
        return RTN_OK;
    }
    CImg gray;
    Vum::tagIMAGEINFO header{};
    header.ulSize = Vum::kImageInfoSize;
    header.lXpos = page.lXpos;
    header.lYpos = page.lYpos;
    header.lWidth = page.lWidth;
    header.lHeight = page.lHeight;
    // Gray rows are packed without padding, which is why the output below advances by lWidth while
    // the input advances by its own lSync.
    header.lSync = page.lWidth;
    header.tImageSize = uint32_t(size_t(page.lWidth) * size_t(std::max(page.lHeight, 0)));
    header.lBps = 8;
    header.lSpp = 1;
    header.ulRGBOrder = Vum::PIXEL_ORDER;
    header.lXResolution = page.lXResolution;
    header.lYResolution = page.lYResolution;
    if (!CImg::checkInfo(header)) {
        return RTN_PAR;
    }
    // Every gray byte is written below.
    if (!detail::createToFill(gray, header) || gray.isNull()) {
        return RTN_RES;
    }
    uint8_t* out = static_cast<Vum::tagIMAGEINFO*>(gray)->lpImage;
    const bool avx2 = IsAVX2FeatureAvailable();
    const bool sse2 = IsSSE2FeatureAvailable();
    for (int32_t y = 0; y < page.lHeight; ++y) {
        const uint8_t* in = page.lpImage + size_t(y) * size_t(page.lSync);
        uint8_t* dst = out + size_t(y) * size_t(page.lWidth);
        // rest is the first pixel the vector kernel did not write; the scalar call finishes the
        // row from there, or does all of it when neither instruction set is available.
        const int32_t rest = avx2   ? detail::grayGroups_avx2(in, dst, page.lWidth)
                             : sse2 ? detail::grayGroups_sse2(in, dst, page.lWidth)
                                    : 0;
        detail::grayPixels(in, dst, rest, page.lWidth);
    }
    // The swap comes last because page refers to img's own header and the loop reads the colour
    // pixels through it. Every earlier failure return leaves img as it was.
    img.attachImg(gray);
    return RTN_OK;
}

}  // namespace Vum::Rastro
