// The virtual scanner's paper: the sheets waiting in the feeder and the raw stream of
// the page being scanned.
//
//   Sheet        size (1/1200 inch), what each side shows, and a fault it brings
//   PageContent  fills one plane line of one side at the scan resolution
//   testPage     a generated page (bars and a grid that differ by seed and side)
//   sheetFromImageFile, sheetsFromFolder   sheets showing PGM/PPM images
//   PageStream   the data of one page. Raw: 8 bits in line order, per scan line one
//                plane line per colour plane (one for gray), each plane line the front
//                half then the back half (only the sides scanned). Compressed (a
//                window asking for the scanner's JPEG): one JPEG stream per side
//                scanned, front first, each the side's whole page. The sheet is
//                centred in the window, the rest is the dark backing. Sheets are fed
//                bottom edge first, so each side's content arrives turned by 180
//                degrees. Told to find the page edges, the scanner stops a page a
//                run-out past the sheet's trailing edge instead of at the window's end.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vscanner/ScannerProtocol.h"

namespace ztq::vscanner {

// Plane 0..2 (red, green, blue; 0 for gray), row of `rows` (the sheet's length at the Y
// resolution); `line` holds the sheet's width in pixels at the X resolution. Null
// content is blank paper.
using PageContent =
    std::function<void(int plane, std::uint32_t row, std::uint32_t rows, std::span<std::uint8_t> line)>;

enum class SheetFault {
    None,
    Jam,         // the READ that reaches `faultAtRow` fails with the jam sense
    DoubleFeed,  // likewise with the double-feed sense (at the page end in continue mode)
    CoverOpen,   // feeding this sheet finds the cover open; the sheet stays in the feeder
};

struct Sheet {
    std::uint32_t width = 10200;   // 8.5 inch
    std::uint32_t length = 13200;  // 11 inch
    PageContent front, back;
    SheetFault fault = SheetFault::None;
    // Scan lines delivered before a jam or double feed strikes; unset: half the sheet.
    std::optional<std::uint32_t> faultAtRow;
};

// Shades as the finished image shows them (blank paper, the dark backing).
inline constexpr std::uint8_t kPaperWhite = 0xE6;
inline constexpr std::uint8_t kBacking = 0x18;
// How the shaded sensor reads shades: linear in the light and with its colour crosstalk,
// so that the host's colour matrix and its tone curve at neutral brightness and contrast
// give the shades back; a raw stream also carries them at the level the host stretches
// by 1.43 (the white strip reads 178). `planes`: `count` plane lines (one for gray, red,
// green and blue for colour) of `width` pixels each, shades in, sensor levels out.
void toSensorLevels(std::span<std::uint8_t> planes, std::size_t width, unsigned count, bool raw);
// The white strip as a scanner that shades its own data reads it.
inline constexpr std::uint8_t kShadedWhite = 0xF0;

PageContent testPage(std::uint32_t seed);
// A sheet showing an 8-bit binary PGM (P5) or PPM (P6) file scanned at `dpi`, sized
// to the image; nullopt when the file cannot be read as one.
std::optional<Sheet> sheetFromImageFile(const std::string& path, std::uint32_t dpi = 300);

// The sheets of a folder, one per image file in name order. A file named NAME-back.EXT
// or NAME_back.EXT is not a sheet of its own but the back side of the sheet of the file
// named NAME (any extension), drawn to that sheet's size; the other sheets have blank
// backs. `skipped` gets one line for each file left out (not such an image, a back side
// without its front); `error` is set, with no sheets, when the folder cannot be listed.
struct SheetFolder {
    std::vector<Sheet> sheets;
    std::vector<std::string> skipped;
    std::string error;
};
SheetFolder sheetsFromFolder(const std::filesystem::path& folder, std::uint32_t dpi = 300);

class PageStream {
public:
    // `sides`: bit 0 front, bit 1 back. The window gives resolution, width, length,
    // composition (5 colour: three planes) and compression (0x80 JPEG, its argument
    // the quality). `pageEdge`: the host asked for the page edges (it reads the
    // page's length at its end), so the page ends `kRunOut` past the sheet.
    PageStream(Sheet sheet, const scanner::SScanWindow& window, unsigned sides, bool pageEdge = false);
    // How far, in 1/1200 inch, the paper path keeps reading after the paper sensor
    // has seen the trailing edge: the lead the host gives a window above the sheet.
    static constexpr std::uint32_t kRunOut = 472;

    std::uint32_t rawWidth() const { return mWidth; }  // pixels per side
    std::uint32_t rows() const { return mRows; }
    std::uint64_t lineBytes() const { return std::uint64_t(mWidth) * mPlanes * mSideCount; }
    std::uint64_t totalBytes() const { return mSegmentEnds.back(); }
    std::uint64_t position() const { return mPosition; }
    // The stream comes in segments, each ended by its own short read: the raw page is
    // one, a compressed page one per side. Where the current one ends, and moving on
    // to the next (true when the one ended was the page's last).
    std::uint64_t segmentEnd() const { return mSegmentEnds[mSegment]; }
    bool endSegment();
    // Where the sheet's fault strikes, in bytes of the stream (nullopt: none).
    std::optional<std::uint64_t> faultAt() const;
    const Sheet& sheet() const { return mSheet; }
    // What the page-end reads report, in 1/1200 inch as the host reads them: the
    // scanned length, the sheet's length within it, and the sheet's margins in the
    // window (left, top, right, bottom). Lengths round up so that the host's
    // truncating conversion back to rows gives the stream's own row counts.
    struct PageEnd {
        std::uint32_t pageLength = 0;
        std::uint32_t sheetLength = 0;
        std::array<std::uint32_t, 4> margins{};
    };
    PageEnd pageEnd() const;

    // Appends up to `count` bytes from the current position.
    void read(std::uint64_t count, std::vector<std::uint8_t>& out);

private:
    // One scan line of one side as the sensor reads it: its plane lines one after the other.
    void renderSide(unsigned side, std::uint32_t row, std::span<std::uint8_t> out) const;
    // One plane line of one side as it looks (the sheet on the backing).
    void renderShades(unsigned side, int plane, std::uint32_t row, std::span<std::uint8_t> out) const;
    void renderLine(std::uint32_t row);
    void encodeSides(int quality);

    Sheet mSheet;
    std::uint32_t mXRes, mYRes, mWidth, mRows, mPlanes, mSideCount;
    unsigned mSides;
    std::uint32_t mSheetLeft, mSheetWidth, mSheetTop, mSheetRows;
    std::uint64_t mPosition = 0;
    std::vector<std::uint8_t> mLine;
    std::vector<std::uint8_t> mSideLine;  // one side's plane lines
    std::optional<std::uint32_t> mLineRow;
    bool mCompressed = false;
    std::vector<std::uint8_t> mEncoded;       // compressed: the side streams one after the other
    std::vector<std::uint64_t> mSegmentEnds;  // never empty
    std::size_t mSegment = 0;
};

}  // namespace ztq::vscanner
