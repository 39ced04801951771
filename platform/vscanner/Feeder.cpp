// The feeder's sheets as raw scan lines.
#include "vscanner/Feeder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

#include "vscanner/JpegStream.h"

namespace ztq::vscanner {

// The sheet's length in rows is ignored: bars and grid are counted in pixels, so on paper they
// shrink as the resolution grows.
PageContent testPage(std::uint32_t seed) {
    return [seed](int plane, std::uint32_t row, std::uint32_t, std::span<std::uint8_t> line) {
        // Vertical bars whose shade depends on the plane and seed, with a grid every
        // 64 pixels, so pages, sides and planes are told apart by their bytes.
        for (std::size_t x = 0; x < line.size(); ++x) {
            const bool grid = (x % 64) == 0 || (row % 64) == 0;
            const std::uint32_t bar = static_cast<std::uint32_t>(x / 128);
            // Bars stay within 0x60 to 0xDF, clear of the grid's 0x20. For bar 1, seed 1 and plane
            // 1 the sum is 161, which leaves 33 after the remainder and gives shade 129.
            line[x] =
                grid ? 0x20 : static_cast<std::uint8_t>(0x60 + ((bar * 37 + seed * 53 + plane * 71) % 0x80));
        }
    };
}

std::optional<Sheet> sheetFromImageFile(const std::string& path, std::uint32_t dpi) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    std::uint32_t width = 0, height = 0, maxValue = 0;
    // A maximum of 255 means one byte per sample, which the pixel read below relies on. The size
    // limits keep width * 1200 within 32 bits, and dpi is a divisor further down.
    if (!(in >> magic >> width >> height >> maxValue) || (magic != "P5" && magic != "P6") ||
        maxValue != 255 || width == 0 || height == 0 || width > 65535 || height > 65535 || dpi == 0)
        return std::nullopt;
    in.get();  // the one whitespace byte before the pixels
    const std::uint32_t channels = magic == "P6" ? 3 : 1;
    std::vector<std::uint8_t> interleaved(std::size_t(width) * height * channels);
    // A file with fewer pixels than its header promises is refused; bytes after the last pixel are
    // ignored.
    if (!in.read(reinterpret_cast<char*>(interleaved.data()), std::streamsize(interleaved.size())))
        return std::nullopt;
    // Kept as planes: the scanner reads one plane line at a time.
    const std::size_t planeSize = std::size_t(width) * height;
    // Shared, because the content function below captures it: copies of the sheet then refer to
    // the same pixels, which live as long as the last copy.
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(planeSize * channels);
    for (std::uint32_t c = 0; c < channels; ++c) {
        std::uint8_t* plane = pixels->data() + c * planeSize;
        for (std::size_t i = 0; i < planeSize; ++i)
            plane[i] = interleaved[i * channels + c];
    }
    Sheet sheet;
    // Pixels become 1/1200 inch: 2550 pixels at 300 dpi give 10200, which is 8.5 inches.
    sheet.width = width * 1200 / dpi;
    sheet.length = height * 1200 / dpi;
    sheet.front = [pixels, width, height, channels, planeSize](
                      int plane, std::uint32_t row, std::uint32_t rows, std::span<std::uint8_t> line) {
        // Nearest pixel at the scan resolution.
        const std::size_t y =
            std::min<std::size_t>(height - 1, std::size_t(row) * height / std::max(1u, rows));
        // A gray image answers every plane with its one plane. A colour image scanned in gray is
        // asked for plane 0 and so shows its red samples.
        const std::size_t c = channels == 3 ? std::size_t(plane) : 0;
        const std::uint8_t* source = pixels->data() + c * planeSize + y * width;
        const std::size_t n = line.size();
        if (n == 0)
            return;
        if (n == width) {  // scanned at the image's own resolution
            std::memcpy(line.data(), source, n);
            return;
        }
        // ix = x * width / n, stepped without a division per pixel.
        const std::size_t step = width / n, carry = width % n;
        // `rest` gathers the remainders and adds one to ix whenever they make a whole pixel. With
        // width 10 and n 4, step and carry are both 2, and ix runs 0, 2, 5, 7, the same as x * 10
        // / 4 rounded down.
        std::size_t ix = 0, rest = 0;
        for (std::size_t x = 0; x < n; ++x) {
            line[x] = source[std::min<std::size_t>(ix, width - 1)];
            ix += step;
            rest += carry;
            if (rest >= n) {
                rest -= n;
                ++ix;
            }
        }
    };
    return sheet;
}

namespace {

// NAME for a back side's file NAME-back.EXT or NAME_back.EXT, else nullopt.
std::optional<std::string> frontNameOfBack(const std::filesystem::path& file) {
    const std::string stem = file.stem().string();
    constexpr std::size_t kSuffix = 5;  // "-back"
    // A stem of just "-back" is refused as well, since no front name would be left.
    if (stem.size() <= kSuffix || (stem[stem.size() - kSuffix] != '-' && stem[stem.size() - kSuffix] != '_'))
        return std::nullopt;
    std::string tail = stem.substr(stem.size() - kSuffix + 1);
    // Upper and lower case are alike in the suffix, so "p1_BACK" gives "p1". The front's name
    // itself keeps its case and is compared exactly later.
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
    // With the error code passed, a folder that cannot be opened yields an empty range instead of
    // an exception, and `ec` is looked at after the loop.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    if (ec) {
        result.error = folder.string() + ": " + ec.message();
        return result;
    }
    // Directory order is unspecified, so the sort is what fixes the feeding order. It compares
    // characters, not numbers: "page10" comes before "page2".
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
            // Grows in step with result.sheets and only for files that loaded, so one index serves
            // both. The back sides below depend on that.
            frontStems.push_back(file.stem().string());
        } else {
            result.skipped.push_back(file.string() + ": not an 8-bit PGM or PPM file");
        }
    }
    for (const auto& file : backs) {
        const std::string front = *frontNameOfBack(file);
        // The first match wins: when a.pgm and a.ppm are both present, a-back.pgm goes to the
        // sheet of a.pgm.
        const auto at = std::find(frontStems.begin(), frontStems.end(), front);
        if (at == frontStems.end()) {
            result.skipped.push_back(file.string() + ": a back side without its front (" + front + ".*)");
            continue;
        }
        Sheet& sheet = result.sheets[std::size_t(at - frontStems.begin())];
        // Happens with both a-back.pgm and a_back.pgm: the first in name order is kept. If that
        // one failed to load, the back is still empty and the second gets its chance.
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

// Turns the window from 1/1200 inch into pixels and rows, places the sheet in it, and then either
// encodes the whole page at once or prepares for rendering line by line in read(). The products
// are taken in 64 bits before dividing.
PageStream::PageStream(Sheet sheet, const scanner::SScanWindow& window, unsigned sides, bool pageEdge)
    : mSheet(std::move(sheet)),
      mXRes(window.xResolution),
      mYRes(window.yResolution),
      mWidth(static_cast<std::uint32_t>(std::uint64_t(window.width) * window.xResolution / 1200)),
      mRows(static_cast<std::uint32_t>(std::uint64_t(window.length) * window.yResolution / 1200)),
      mPlanes(window.imageComposition == 5 ? 3 : 1),
      mSideCount((sides & 1) + ((sides >> 1) & 1)),
      mSides(sides) {
    // Capping at the window's width keeps mSheetWidth no larger than mWidth, so the subtraction
    // for the left margin cannot wrap. An odd pixel of margin ends up on the right.
    const std::uint32_t sheetWidth = std::min(mSheet.width, window.width);
    mSheetWidth = static_cast<std::uint32_t>(std::uint64_t(sheetWidth) * mXRes / 1200);
    mSheetLeft = (mWidth - mSheetWidth) / 2;
    // The window may start above the sheet's top edge (a negative Y).
    const std::int64_t top = -std::int64_t(window.upperLeftY) * mYRes / 1200;
    mSheetRows = static_cast<std::uint32_t>(std::uint64_t(mSheet.length) * mYRes / 1200);
    // An upperLeftY of -472 at 300 dpi puts 118 rows of backing above the sheet. A window starting
    // below the edge gives a negative top, which counts as 0.
    mSheetTop = static_cast<std::uint32_t>(std::max<std::int64_t>(0, top));
    if (pageEdge) {
        // For an 11 inch sheet at 300 dpi with 118 rows above it, this is 118 + 3300 + 118 = 3536
        // rows. The minimum below means that the edge can shorten the page but not extend it past
        // the window.
        const std::uint64_t end =
            std::uint64_t(mSheetTop) + mSheetRows + std::uint64_t(kRunOut) * mYRes / 1200;
        mRows = static_cast<std::uint32_t>(std::min<std::uint64_t>(mRows, end));
    }
    // Must be set before encodeSides(), because renderSide() picks the compressed or the raw
    // sensor levels by it.
    mCompressed = window.compressionType == scanner::kCompressionJpeg;
    if (mCompressed) {
        encodeSides(window.compressionArgument >= 1 && window.compressionArgument <= 100
                        ? window.compressionArgument
                        : 90);
    } else {
        // A raw page needs a buffer for one line alone, and the whole page is a single segment.
        mLine.resize(lineBytes());
        mSegmentEnds = {lineBytes() * mRows};
    }
}

void PageStream::encodeSides(int quality) {
    std::vector<std::uint8_t> planes(std::size_t(mWidth) * mPlanes);
    for (unsigned side = 0; side < 2; ++side) {
        if (!(mSides & (1u << side)))
            continue;
        // Gives the encoder one line in pixel order. renderSide() leaves whole planes one after
        // the other, so for three planes the sample of plane 1 at x = 2 moves from mWidth + 2 to
        // 7. Capturing by reference works because encodeJpeg() calls this before it returns.
        const auto source = [&](std::uint32_t row, std::span<std::uint8_t> out) {
            renderSide(side, row, planes);
            for (std::uint32_t p = 0; p < mPlanes; ++p)
                for (std::uint32_t x = 0; x < mWidth; ++x)
                    out[std::size_t(x) * mPlanes + p] = planes[std::size_t(p) * mWidth + x];
        };
        auto stream = encodeJpeg(mWidth, mRows, int(mPlanes), quality, std::uint16_t(mXRes),
                                 std::uint16_t(mYRes), source);
        mEncoded.insert(mEncoded.end(), stream.begin(), stream.end());
        // Ends are running totals: streams of 1000 and 800 bytes give 1000 and 1800. When
        // encodeJpeg() returns nothing, the side still gets a segment, of zero length.
        mSegmentEnds.push_back(mEncoded.size());
    }
    // With no side selected, one empty segment keeps totalBytes() and segmentEnd() from indexing
    // an empty vector.
    if (mSegmentEnds.empty())
        mSegmentEnds = {0};
}

// Leaves mPosition alone, and read() does not stop at a segment's end, so the caller has to bound
// its reads by segmentEnd(). After the last segment mSegment stays put and further calls return
// true again.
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
    // Unset, with 118 rows above a sheet of 3300, the fault strikes at row 1768. A row past the
    // page is pulled back to mRows, the very end of the data.
    const std::uint32_t row = std::min(mRows, mSheet.faultAtRow.value_or(mSheetTop + mSheetRows / 2));
    // A compressed page stops as far into the first side's stream as the row is down the page.
    if (mCompressed)
        return mRows ? mSegmentEnds[0] * row / mRows : 0;
    return std::uint64_t(row) * lineBytes();
}

PageStream::PageEnd PageStream::pageEnd() const {
    // Rounds up: 1001 rows at 500 dpi are 2402.4 units, reported as 2403, which truncates back to
    // 1001 rows, while 2402 would come back as 1000. A resolution of 0 gives 0.
    const auto units = [](std::uint32_t pixels, std::uint32_t dpi) {
        return dpi ? static_cast<std::uint32_t>((std::uint64_t(pixels) * 1200 + dpi - 1) / dpi) : 0u;
    };
    // The top is clipped to the page first, so that mRows - top below cannot wrap when the sheet
    // starts beyond the page's end.
    const std::uint32_t top = std::min(mSheetTop, mRows);
    const std::uint32_t sheetRows = std::min(mSheetRows, mRows - top);
    PageEnd end;
    end.pageLength = units(mRows, mYRes);
    // Each length is rounded up on its own, so together they could exceed the page by a unit. The
    // caps prevent that, and the bottom margin takes what remains, so top, sheet and bottom add up
    // to pageLength exactly.
    end.sheetLength = std::min(units(sheetRows, mYRes), end.pageLength);
    end.margins[1] = std::min(units(top, mYRes), end.pageLength - end.sheetLength);
    end.margins[3] = end.pageLength - end.sheetLength - end.margins[1];
    end.margins[0] = units(mSheetLeft, mXRes);
    end.margins[2] = units(mWidth - std::min(mWidth, mSheetLeft + mSheetWidth), mXRes);
    return end;
}

namespace {

// The host's tone curve at neutral brightness and contrast, turned round: the linear
// level x (after the stretch) that comes out as the shade y.
double linearLevel(double y, bool gray) {
    const double scale = gray ? 388.0 : 379.0, lift = gray ? 110.0 : 107.0;
    const double toeEnd = scale * std::pow(25.0 * 1.16 / 255.0, 1 / 2.2) - lift;  // the curve at x = 25
    // The curve is a power law above x = 25 and a straight line below, and both branches give 25
    // at toeEnd, about 34 for colour. A colour shade of 230 takes the first branch and gives a
    // level near 170.
    if (y >= toeEnd)
        return 255.0 / 1.16 * std::pow((y + lift) / scale, 2.2);
    return std::max(0.0, 25.0 + (y - toeEnd) / std::pow(1.16, 2.2));
}

// Per stream kind (0 compressed, 1 raw): the crosstalk terms of each input shade in
// fixed point (8 fraction bits), and the levels of an even shade, which most of a page is.
struct SensorModel {
    std::int32_t terms[2][3][3][256]{};
    std::uint8_t even[2][256][3]{};
    std::uint8_t gray[2][256]{};

    SensorModel() {
        // The inverse of the host's colour matrix (1024 for 1.0).
        const double m[3][3] = {{831, 167, 24}, {133, 892, -3}, {217, -135, 941}};
        // Expanded along the first row, for the inverse by cofactors that follows.
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        double inverse[3][3];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // The cofactor of (c, r).
                const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
                // Taking the indices in wrapped order gives each cofactor its sign, so no separate
                // sign factor is needed. The factor 1024 undoes the matrix's scale, leaving an
                // inverse in plain units.
                inverse[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det * 1024.0;
            }
        }
        for (int raw = 0; raw < 2; ++raw) {
            const double stretch = raw ? 1 / 1.43 : 1.0;
            for (int v = 0; v < 256; ++v) {
                const double colour = linearLevel(v, false) * stretch;
                for (int r = 0; r < 3; ++r) {
                    double sum = 0;
                    for (int c = 0; c < 3; ++c) {
                        terms[raw][r][c][v] = std::int32_t(std::lround(inverse[r][c] * colour * 256.0));
                        // Adds the rounded terms, not the exact products, so that the table for
                        // even shades holds the same bytes as the full sum in toSensorLevels().
                        sum += terms[raw][r][c][v];
                    }
                    even[raw][v][r] = level(std::int32_t(sum));
                }
                // Gray has its own curve constants and skips the matrix, as there are no other
                // channels to mix in.
                gray[raw][v] = level(std::int32_t(std::lround(linearLevel(v, true) * stretch * 256.0)));
            }
        }
    }

    // Adding 128, half a unit, rounds to nearest: 300 becomes 1 and 400 becomes 2. The clamp is
    // needed because negative matrix terms can take a strongly coloured pixel out of the byte
    // range.
    static std::uint8_t level(std::int32_t fixed) {
        return static_cast<std::uint8_t>(std::clamp((fixed + 128) >> 8, 0, 255));
    }
};

}  // namespace

void toSensorLevels(std::span<std::uint8_t> planes, std::size_t width, unsigned count, bool raw) {
    // Built on the first call and shared by later ones, so the powers are computed once and each
    // pixel costs table lookups.
    static const SensorModel model;
    const int kind = raw ? 1 : 0;
    if (count != 3) {
        for (std::uint8_t& v : planes.first(std::min(planes.size(), width * count)))
            v = model.gray[kind][v];
        return;
    }
    // A span too short for three planes is left as it was.
    if (planes.size() < width * 3)
        return;
    std::uint8_t* r = planes.data();
    std::uint8_t* g = r + width;
    std::uint8_t* b = g + width;
    const auto& t = model.terms[kind];
    // Copying through memcpy allows any alignment, which matters because x and the plane starts
    // need not be multiples of 8.
    const auto load = [](const std::uint8_t* p) {
        std::uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    constexpr std::uint64_t kEachByte = 0x0101010101010101u;
    for (std::size_t x = 0; x < width; ++x) {
        // Most of a page is one even shade: eight such pixels at a time.
        if (x + 8 <= width) {
            const std::uint64_t vr8 = load(r + x);
            // Multiplying a byte by kEachByte repeats it eight times, so this holds when all 24
            // samples are equal. The bound above keeps the loads inside each plane, and the last
            // few pixels go one by one.
            if (vr8 == load(g + x) && vr8 == load(b + x) && vr8 == r[x] * kEachByte) {
                const std::uint8_t* e = model.even[kind][r[x]];
                const std::uint64_t lr = e[0] * kEachByte, lg = e[1] * kEachByte, lb = e[2] * kEachByte;
                std::memcpy(r + x, &lr, 8);
                std::memcpy(g + x, &lg, 8);
                std::memcpy(b + x, &lb, 8);
                // The loop's own increment makes it 8.
                x += 7;
                continue;
            }
        }
        // Copied out first, since every output needs all three inputs and the planes are
        // overwritten in place.
        const std::uint8_t vr = r[x], vg = g[x], vb = b[x];
        if (vr == vg && vg == vb) {
            const std::uint8_t* e = model.even[kind][vr];
            r[x] = e[0];
            g[x] = e[1];
            b[x] = e[2];
            continue;
        }
        r[x] = SensorModel::level(t[0][0][vr] + t[0][1][vg] + t[0][2][vb]);
        g[x] = SensorModel::level(t[1][0][vr] + t[1][1][vg] + t[1][2][vb]);
        b[x] = SensorModel::level(t[2][0][vr] + t[2][1][vg] + t[2][2][vb]);
    }
}

// The planes must all be drawn before the conversion, because each sensor level of a colour pixel
// depends on its shades in all three planes.
void PageStream::renderSide(unsigned side, std::uint32_t row, std::span<std::uint8_t> out) const {
    for (std::uint32_t p = 0; p < mPlanes; ++p)
        renderShades(side, int(p), row, out.subspan(std::size_t(p) * mWidth, mWidth));
    toSensorLevels(out, mWidth, mPlanes, !mCompressed);
}

void PageStream::renderShades(unsigned side, int plane, std::uint32_t row,
                              std::span<std::uint8_t> out) const {
    std::fill(out.begin(), out.end(), kBacking);
    // The first test guards the subtraction in the second from wrapping. Rows above or below the
    // sheet leave here as pure backing.
    if (row < mSheetTop || row - mSheetTop >= mSheetRows || !mSheetWidth)
        return;
    std::span<std::uint8_t> paper = out.subspan(mSheetLeft, mSheetWidth);
    const PageContent& content = side == 0 ? mSheet.front : mSheet.back;
    if (content) {
        // The scanner takes a sheet bottom edge first: each side reaches the sensor
        // turned by 180 degrees, which the source's feeding-direction step undoes.
        content(plane, mSheetRows - 1 - (row - mSheetTop), mSheetRows, paper);
        // Asking for the rows from the last upwards turns the page top to bottom, and this turns
        // it left to right; together they make the 180 degrees. With 118 rows above a sheet of
        // 3300, scan row 118 shows content row 3299.
        std::reverse(paper.begin(), paper.end());
    } else {
        std::fill(paper.begin(), paper.end(), kPaperWhite);
    }
}

void PageStream::renderLine(std::uint32_t row) {
    // Per plane, the front's plane line and then the back's.
    mSideLine.resize(std::size_t(mWidth) * mPlanes);
    // Counts the sides scanned so far, not the side number, so a page of the back alone fills slot
    // 0 and leaves no gap.
    std::size_t at = 0;
    for (unsigned side = 0; side < 2; ++side) {
        if (!(mSides & (1u << side)))
            continue;
        renderSide(side, row, mSideLine);
        // For both sides in colour the line holds red front, red back, green front, green back,
        // blue front, blue back. Plane 1 of the back is slot 1 * 2 + 1 = 3.
        for (std::uint32_t p = 0; p < mPlanes; ++p)
            std::memcpy(&mLine[(std::size_t(p) * mSideCount + at) * mWidth],
                        &mSideLine[std::size_t(p) * mWidth], mWidth);
        ++at;
    }
    mLineRow = row;
}

void PageStream::read(std::uint64_t count, std::vector<std::uint8_t>& out) {
    // Asking for more than is left gives a short read, and at the end of the page nothing is
    // added.
    count = std::min(count, totalBytes() - mPosition);
    out.reserve(out.size() + count);
    if (mCompressed) {
        const auto from = mEncoded.begin() + static_cast<std::ptrdiff_t>(mPosition);
        out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(count));
        mPosition += count;
        return;
    }
    const std::uint64_t perLine = lineBytes();
    while (count) {
        // perLine is not 0 here: a page with empty lines has no bytes in total, so count would
        // already be 0.
        const auto row = static_cast<std::uint32_t>(mPosition / perLine);
        // Reads may stop inside a line, and the next one then continues from the kept line without
        // rendering it again.
        if (mLineRow != row)
            renderLine(row);
        // With lines of 5100 bytes, a read of 300 from position 5000 takes 100 bytes from row 0
        // and 200 from row 1.
        const std::uint64_t in = mPosition % perLine;
        const std::uint64_t n = std::min(count, perLine - in);
        out.insert(out.end(), mLine.begin() + static_cast<std::ptrdiff_t>(in),
                   mLine.begin() + static_cast<std::ptrdiff_t>(in + n));
        mPosition += n;
        count -= n;
    }
}

}  // namespace ztq::vscanner
