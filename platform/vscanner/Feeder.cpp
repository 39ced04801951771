// The feeder's sheets as raw scan lines.
#include "vscanner/Feeder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

namespace ztq::vscanner {

PageContent testPage(std::uint32_t seed) {
    return [seed](int plane, std::uint32_t row, std::uint32_t, std::span<std::uint8_t> line) {
        // Vertical bars whose shade depends on the plane and seed, with a grid every
        // 64 pixels, so pages, sides and planes are told apart by their bytes.
        for (std::size_t x = 0; x < line.size(); ++x) {
            const bool grid = (x % 64) == 0 || (row % 64) == 0;
            const std::uint32_t bar = static_cast<std::uint32_t>(x / 128);
            line[x] =
                grid ? 0x20 : static_cast<std::uint8_t>(0x60 + ((bar * 37 + seed * 53 + plane * 71) % 0x80));
        }
    };
}

std::optional<Sheet> sheetFromImageFile(const std::string& path, std::uint32_t dpi) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    std::uint32_t width = 0, height = 0, maxValue = 0;
    if (!(in >> magic >> width >> height >> maxValue) || (magic != "P5" && magic != "P6") ||
        maxValue != 255 || width == 0 || height == 0 || width > 65535 || height > 65535 || dpi == 0)
        return std::nullopt;
    in.get();  // the one whitespace byte before the pixels
    const std::uint32_t channels = magic == "P6" ? 3 : 1;
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t(width) * height * channels);
    if (!in.read(reinterpret_cast<char*>(pixels->data()), std::streamsize(pixels->size())))
        return std::nullopt;
    Sheet sheet;
    sheet.width = width * 1200 / dpi;
    sheet.length = height * 1200 / dpi;
    sheet.front = [pixels, width, height, channels](int plane, std::uint32_t row, std::uint32_t rows,
                                                    std::span<std::uint8_t> line) {
        // Nearest pixel at the scan resolution.
        const std::size_t y =
            std::min<std::size_t>(height - 1, std::size_t(row) * height / std::max(1u, rows));
        const std::size_t c = channels == 3 ? std::size_t(plane) : 0;
        for (std::size_t x = 0; x < line.size(); ++x) {
            const std::size_t ix = std::min<std::size_t>(width - 1, x * width / line.size());
            line[x] = (*pixels)[(y * width + ix) * channels + c];
        }
    };
    return sheet;
}

PageStream::PageStream(Sheet sheet, const scanner::SScanWindow& window, unsigned sides)
    : mSheet(std::move(sheet)),
      mXRes(window.xResolution),
      mYRes(window.yResolution),
      mWidth(static_cast<std::uint32_t>(std::uint64_t(window.width) * window.xResolution / 1200)),
      mRows(static_cast<std::uint32_t>(std::uint64_t(window.length) * window.yResolution / 1200)),
      mPlanes(window.imageComposition == 5 ? 3 : 1),
      mSideCount((sides & 1) + ((sides >> 1) & 1)),
      mSides(sides) {
    const std::uint32_t sheetWidth = std::min(mSheet.width, window.width);
    mSheetWidth = static_cast<std::uint32_t>(std::uint64_t(sheetWidth) * mXRes / 1200);
    mSheetLeft = (mWidth - mSheetWidth) / 2;
    // The window may start above the sheet's top edge (a negative Y).
    const std::int64_t top = -std::int64_t(window.upperLeftY) * mYRes / 1200;
    mSheetRows = static_cast<std::uint32_t>(std::uint64_t(mSheet.length) * mYRes / 1200);
    mSheetTop = static_cast<std::uint32_t>(std::max<std::int64_t>(0, top));
    mLine.resize(lineBytes());
}

std::optional<std::uint64_t> PageStream::faultAt() const {
    if (mSheet.fault != SheetFault::Jam && mSheet.fault != SheetFault::DoubleFeed)
        return std::nullopt;
    const std::uint32_t row = std::min(mRows, mSheet.faultAtRow.value_or(mSheetTop + mSheetRows / 2));
    return std::uint64_t(row) * lineBytes();
}

std::array<std::uint32_t, 4> PageStream::geometry() const {
    return {mSheetLeft, mSheetTop, mSheetWidth, std::min(mSheetRows, mRows - std::min(mRows, mSheetTop))};
}

void PageStream::renderLine(std::uint32_t row) {
    std::fill(mLine.begin(), mLine.end(), kBacking);
    const bool onSheet = row >= mSheetTop && row - mSheetTop < mSheetRows;
    if (onSheet && mSheetWidth) {
        std::size_t at = 0;
        for (int plane = 0; plane < int(mPlanes); ++plane) {
            for (unsigned side = 0; side < 2; ++side) {
                if (!(mSides & (1u << side)))
                    continue;
                std::span<std::uint8_t> paper(&mLine[at + mSheetLeft], mSheetWidth);
                const PageContent& content = side == 0 ? mSheet.front : mSheet.back;
                if (content)
                    content(plane, row - mSheetTop, mSheetRows, paper);
                else
                    std::fill(paper.begin(), paper.end(), kPaperWhite);
                at += mWidth;
            }
        }
    }
    mLineRow = row;
}

void PageStream::read(std::uint64_t count, std::vector<std::uint8_t>& out) {
    count = std::min(count, totalBytes() - mPosition);
    const std::uint64_t perLine = lineBytes();
    while (count) {
        const auto row = static_cast<std::uint32_t>(mPosition / perLine);
        if (mLineRow != row)
            renderLine(row);
        const std::uint64_t in = mPosition % perLine;
        const std::uint64_t n = std::min(count, perLine - in);
        out.insert(out.end(), mLine.begin() + static_cast<std::ptrdiff_t>(in),
                   mLine.begin() + static_cast<std::ptrdiff_t>(in + n));
        mPosition += n;
        count -= n;
    }
}

}  // namespace ztq::vscanner
