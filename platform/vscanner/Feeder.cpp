// The feeder's sheets as raw scan lines.
#include "vscanner/Feeder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>

#include "vscanner/JpegStream.h"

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

namespace {

// NAME for a back side's file NAME-back.EXT or NAME_back.EXT, else nullopt.
std::optional<std::string> frontNameOfBack(const std::filesystem::path& file) {
    const std::string stem = file.stem().string();
    constexpr std::size_t kSuffix = 5;  // "-back"
    if (stem.size() <= kSuffix || (stem[stem.size() - kSuffix] != '-' && stem[stem.size() - kSuffix] != '_'))
        return std::nullopt;
    std::string tail = stem.substr(stem.size() - kSuffix + 1);
    for (char& c : tail)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (tail != "back")
        return std::nullopt;
    return stem.substr(0, stem.size() - kSuffix);
}

}  // namespace

SheetFolder sheetsFromFolder(const std::filesystem::path& folder, std::uint32_t dpi) {
    SheetFolder result;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    if (ec) {
        result.error = folder.string() + ": " + ec.message();
        return result;
    }
    std::sort(files.begin(), files.end());
    // Fronts first, so that a back side finds its sheet whatever the names' order.
    std::vector<std::string> frontStems;
    std::vector<std::filesystem::path> backs;
    for (const auto& file : files) {
        if (frontNameOfBack(file)) {
            backs.push_back(file);
            continue;
        }
        if (auto sheet = sheetFromImageFile(file.string(), dpi)) {
            result.sheets.push_back(std::move(*sheet));
            frontStems.push_back(file.stem().string());
        } else {
            result.skipped.push_back(file.string() + ": not an 8-bit PGM or PPM file");
        }
    }
    for (const auto& file : backs) {
        const std::string front = *frontNameOfBack(file);
        const auto at = std::find(frontStems.begin(), frontStems.end(), front);
        if (at == frontStems.end()) {
            result.skipped.push_back(file.string() + ": a back side without its front (" + front + ".*)");
            continue;
        }
        Sheet& sheet = result.sheets[std::size_t(at - frontStems.begin())];
        if (sheet.back) {
            result.skipped.push_back(file.string() + ": the sheet " + front + " has a back side already");
        } else if (auto back = sheetFromImageFile(file.string(), dpi)) {
            sheet.back = std::move(back->front);  // drawn to the front's size
        } else {
            result.skipped.push_back(file.string() + ": not an 8-bit PGM or PPM file");
        }
    }
    return result;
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
    mCompressed = window.compressionType == scanner::kCompressionJpeg;
    if (mCompressed) {
        encodeSides(window.compressionArgument >= 1 && window.compressionArgument <= 100
                        ? window.compressionArgument
                        : 90);
    } else {
        mLine.resize(lineBytes());
        mSegmentEnds = {lineBytes() * mRows};
    }
}

void PageStream::encodeSides(int quality) {
    std::vector<std::uint8_t> plane(mWidth);
    for (unsigned side = 0; side < 2; ++side) {
        if (!(mSides & (1u << side)))
            continue;
        const auto source = [&](std::uint32_t row, std::span<std::uint8_t> out) {
            for (std::uint32_t p = 0; p < mPlanes; ++p) {
                renderPlane(side, int(p), row, plane);
                for (std::uint32_t x = 0; x < mWidth; ++x)
                    out[std::size_t(x) * mPlanes + p] = plane[x];
            }
        };
        auto stream = encodeJpeg(mWidth, mRows, int(mPlanes), quality, std::uint16_t(mXRes),
                                 std::uint16_t(mYRes), source);
        mEncoded.insert(mEncoded.end(), stream.begin(), stream.end());
        mSegmentEnds.push_back(mEncoded.size());
    }
    if (mSegmentEnds.empty())
        mSegmentEnds = {0};
}

bool PageStream::endSegment() {
    if (mSegment + 1 < mSegmentEnds.size()) {
        ++mSegment;
        return false;
    }
    return true;
}

std::optional<std::uint64_t> PageStream::faultAt() const {
    if (mSheet.fault != SheetFault::Jam && mSheet.fault != SheetFault::DoubleFeed)
        return std::nullopt;
    const std::uint32_t row = std::min(mRows, mSheet.faultAtRow.value_or(mSheetTop + mSheetRows / 2));
    // A compressed page stops as far into the first side's stream as the row is down the page.
    if (mCompressed)
        return mRows ? mSegmentEnds[0] * row / mRows : 0;
    return std::uint64_t(row) * lineBytes();
}

PageStream::PageEnd PageStream::pageEnd() const {
    const auto units = [](std::uint32_t pixels, std::uint32_t dpi) {
        return dpi ? static_cast<std::uint32_t>((std::uint64_t(pixels) * 1200 + dpi - 1) / dpi) : 0u;
    };
    const std::uint32_t top = std::min(mSheetTop, mRows);
    const std::uint32_t sheetRows = std::min(mSheetRows, mRows - top);
    PageEnd end;
    end.pageLength = units(mRows, mYRes);
    end.sheetLength = std::min(units(sheetRows, mYRes), end.pageLength);
    end.margins[1] = std::min(units(top, mYRes), end.pageLength - end.sheetLength);
    end.margins[3] = end.pageLength - end.sheetLength - end.margins[1];
    end.margins[0] = units(mSheetLeft, mXRes);
    end.margins[2] = units(mWidth - std::min(mWidth, mSheetLeft + mSheetWidth), mXRes);
    return end;
}

void PageStream::renderPlane(unsigned side, int plane, std::uint32_t row, std::span<std::uint8_t> out) const {
    std::fill(out.begin(), out.end(), kBacking);
    if (row < mSheetTop || row - mSheetTop >= mSheetRows || !mSheetWidth)
        return;
    std::span<std::uint8_t> paper = out.subspan(mSheetLeft, mSheetWidth);
    const PageContent& content = side == 0 ? mSheet.front : mSheet.back;
    if (content)
        content(plane, row - mSheetTop, mSheetRows, paper);
    else
        std::fill(paper.begin(), paper.end(), kPaperWhite);
}

void PageStream::renderLine(std::uint32_t row) {
    std::size_t at = 0;
    for (int plane = 0; plane < int(mPlanes); ++plane) {
        for (unsigned side = 0; side < 2; ++side) {
            if (!(mSides & (1u << side)))
                continue;
            renderPlane(side, plane, row, std::span<std::uint8_t>(&mLine[at], mWidth));
            at += mWidth;
        }
    }
    mLineRow = row;
}

void PageStream::read(std::uint64_t count, std::vector<std::uint8_t>& out) {
    count = std::min(count, totalBytes() - mPosition);
    if (mCompressed) {
        const auto from = mEncoded.begin() + static_cast<std::ptrdiff_t>(mPosition);
        out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(count));
        mPosition += count;
        return;
    }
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
