// The scanner object's filters that work on a whole image without the scan engine:
// the driver window's preview and the OCR data path.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "device/HalvZT.h"
#include "device/HalvZTFilterRecords.h"
#include "foundation/PropertyList.h"
#include "pipeline/RastroZTQ417.h"

namespace sc = ztq::scanner;

// Checks the arguments, copies the caller's pixels into a library image, filters that and writes
// the result back. If the size is unchanged the result goes into the caller's block; otherwise
// *buffer becomes a new malloc block and the old one is not freed here, so its owner must still
// hold the pointer.
uint32_t CHalvZT::ApplyImageFilter(void** buffer, uint32_t* width, uint32_t* rows, uint32_t* bytesPerRow,
                                   uint32_t bitsPerSample, uint32_t samplesPerPixel, float resolution,
                                   const ztq::plist::Dictionary* settings) {
    // The sizes are cast to int32_t further down; a larger one would turn negative there.
    constexpr uint32_t kMax = std::numeric_limits<int32_t>::max();
    if (buffer == nullptr || *buffer == nullptr || width == nullptr || rows == nullptr ||
        bytesPerRow == nullptr || *width > kMax || *rows > kMax || *bytesPerRow > kMax ||
        bitsPerSample > kMax || samplesPerPixel > kMax)
        return sc::kErrImageCreate;
    try {
        const halvzt::SImageFilterSettings filter =
            settings ? halvzt::ReadImageFilterSettings(*settings) : halvzt::SImageFilterSettings{};
        // The range is tested before the cast, as NaN or a huge float has no int32_t value. 299.9
        // gives 299; 0, -1 and NaN give 0.
        const int32_t dpi = std::isfinite(resolution) && resolution > 0 && resolution < 1e6f
                                ? static_cast<int32_t>(resolution)
                                : 0;

        Vum::Rastro::CImg in;
        if (!in.createImg(static_cast<int32_t>(*width), static_cast<int32_t>(*rows),
                          static_cast<int32_t>(*bytesPerRow), static_cast<int32_t>(bitsPerSample),
                          static_cast<int32_t>(samplesPerPixel), Vum::PIXEL_ORDER, dpi, dpi))
            return sc::kErrImageCreate;
        Vum::tagIMAGEINFO& source = *static_cast<Vum::tagIMAGEINFO*>(in);
        const auto* from = static_cast<const uint8_t*>(*buffer);
        // Each side is stepped by its own stride, so a library row wider than the caller's does
        // not shift the rows after it.
        for (uint32_t y = 0; y < *rows; ++y)
            std::memcpy(source.lpImage + static_cast<std::size_t>(y) * static_cast<std::size_t>(source.lSync),
                        from + static_cast<std::size_t>(y) * *bytesPerRow, *bytesPerRow);

        auto records = std::make_unique<halvzt::CHalvZTFilterRecords>();
        records->BuildFinal(filter, source);
        Vum::Rastro::CImg out;
        // The last argument is what the buffered-page overload sets for mSides[0]: the image is
        // treated as a front side.
        if (uint32_t rc = halvzt::RunNormalFilter(out, in, *records, true))
            return rc;
        const Vum::tagIMAGEINFO& result = *static_cast<const Vum::tagIMAGEINFO*>(out);
        if (result.lpImage == nullptr || result.lWidth <= 0 || result.lHeight <= 0)
            return halvzt::kLibraryFailure;

        auto* to = static_cast<uint8_t*>(*buffer);
        uint32_t stride = *bytesPerRow;
        const auto newWidth = static_cast<uint32_t>(result.lWidth);
        const auto newRows = static_cast<uint32_t>(result.lHeight);
        // Bilevel results get one byte a pixel: 2480 pixels need a stride of 2480, not 310.
        if (newWidth != *width || newRows != *rows) {
            stride = result.lBps == 1 ? newWidth : static_cast<uint32_t>(result.lSync);
            // The product is taken in size_t, since stride times rows can pass 32 bits. The
            // outputs change after the null test, so a failed allocation leaves the caller's
            // values whole.
            to = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(stride) * newRows));
            if (to == nullptr)
                return sc::kErrNoMemory;
            *buffer = to;
            *width = newWidth;
            *rows = newRows;
            *bytesPerRow = stride;
        }
        halvzt::CopyRowsExpanded(result, to, stride);
        return 0;
    } catch (const std::bad_alloc&) {
        return sc::kErrNoMemory;
    } catch (...) {
        return halvzt::kLibraryFailure;
    }
}

int32_t CHalvZT::SetOcrPath(const char* path) {
    try {
        // An exception from the library becomes -1 and does not reach the caller.
        return Vum::Rastro::ZTQ417::setOcrPath(path);
    } catch (...) {
        return -1;
    }
}
