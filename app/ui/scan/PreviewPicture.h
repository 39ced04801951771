// The preview's picture of a scanned page (plain functions, no widgets):
//
//   availableArea    the screen's visible frame made 97 narrower and lower by the scanning
//                    screen's header and information heights, then inset by 23
//   displaySize      the page's size when it is smaller than the area both ways, else the
//                    page fitted into the area
//   zoomFactor       4 for 1-bit pages and for a picture built for zooming, else 1
//   pixelSize        the display size times the factor, rounded up
//   fromRawFile      the raw page file scaled into a picture of that size while it is read
//   displayReady     the picture in the format the preview keeps and paints
//
// A raw page file has no header: the page's rows from the top, (width + 7) / 8 bytes at
// 1 bit per pixel (a set bit is white), else width x bits / 8 bytes, with nothing between
// rows.
#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "uikit/RectU.h"

namespace qmk::PreviewPicture {

inline constexpr double kScreenWidthLess = 97;
inline constexpr double kAreaInset = 23;
inline constexpr int kZoomFactor = 4;

ztq::SizeU availableArea(ztq::SizeU visibleFrame, double headerHeight, double infoHeight);
ztq::SizeU displaySize(ztq::SizeU source, ztq::SizeU area);
int zoomFactor(int bitsPerPixel, bool isFitSize);
QSize pixelSize(ztq::SizeU display, int factor);

struct RawPage {
    std::string path;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;  // 1, 8 or 24
};

// The bytes of one raw row; 0 for a width below 1 or another depth.
std::size_t rawRowBytes(int width, int bitsPerPixel);

// A picture of `size` in Format_Mono (a set bit white), Grayscale8 or RGB888, white before
// it is filled, its rows scaled (area average, FG_Zoom mode 2) from the file as it is read
// in blocks of rows. A file shorter than the page leaves the rest white. nullopt when the
// file cannot be opened, the page's size or depth is unusable, memory runs out or the
// scaler does not open.
std::optional<QImage> fromRawFile(const RawPage& page, QSize size);

// The same from any source of the page's rows (the path is not used): `read` puts up to
// `rows` whole rows into `block` and answers how many it gave; fewer ends the page.
using RowReader = std::function<std::size_t(std::uint8_t* block, std::size_t rows)>;
std::optional<QImage> fromRawRows(const RawPage& page, QSize size, const RowReader& read);

// Gray and 1-bit pictures as Grayscale8, colour as RGB32, so that painting and scaling
// never expand them again.
QImage displayReady(const QImage& picture);

}  // namespace qmk::PreviewPicture
