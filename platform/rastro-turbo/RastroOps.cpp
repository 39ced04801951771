/*
 * Carries out the pixel work of an operation string, one function per step, on bitmaps whose
 * geometry and arguments are already checked. Each operation reads a borrowed View and puts its
 * result in a new image held by an Owned, so the source pixels are left alone and steps can be
 * chained by viewing the last result. Steps that need 8-bit samples first expand or convert into a
 * temporary, which must outlive the view taken of it. The library does the turning, zooming,
 * toning and thresholding through records laid over the same memory. Errors travel back as
 * RastroResult codes.
 */
#include "RastroOps.h"

#include <FG_Zoom.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "RastroImage.h"
#include "VumIp/Binalize.h"
#include "VumIp/ImageInfo.h"
#include "VumIp/ImageInfoPtr.h"
#include "VumIp/RotateImage.h"
#include "pipeline/ColorConversionKernels.h"
#include "pipeline/FilterRecords.h"
#include "pipeline/GRC.h"

namespace rastro_turbo {

using Vum::Rastro::CImg;

// Rounds up to whole bytes: 17 pixels at 1 bit give (17 + 7) / 8 = 3, and 10 pixels at 24 bits
// give 247 / 8 = 30. The 64-bit width keeps the product from wrapping.
int64_t rowBytes(int64_t width, int bpp) {
    return (width * bpp + 7) / 8;
}

// The view borrows the pixels, so it is good only while img lives. Depth is bits per sample times
// samples per pixel, 8 x 3 = 24 for colour.
View viewOf(const CImg& img) {
    const auto* info = static_cast<const Vum::tagIMAGEINFO*>(img);
    return {info->lWidth, info->lHeight, info->lSync, info->lBps * info->lSpp, info->lpImage};
}

namespace {

// A new zero-filled image with rows of exactly their bytes.
int newImage(int32_t width, int32_t height, int bpp, Owned& out) {
    // Must come before the casts to 32 bits below. At 8 bits, 65535 x 32768 is 2147450880 bytes
    // and passes, while one more row makes 2147516415 and is refused.
    if (rowBytes(width, bpp) * height > kMaxImageBytes) {
        return kRastroNoMemory;
    }
    auto img = std::make_unique<CImg>();
    const int spp = bpp == 24 ? 3 : 1;
    const auto sync = static_cast<int32_t>(rowBytes(width, bpp));
    if (!img->createImg(width, height, sync, bpp / spp, spp, Vum::PIXEL_ORDER)) {
        return kRastroNoMemory;
    }
    // out is replaced only here, so a refused size or a failed allocation leaves it as it was.
    out = std::move(img);
    return kRastroOK;
}

// Casting away const is allowed because the images in an Owned are the ones made by newImage,
// whose memory is writable.
uint8_t* rowOf(const Owned& img, int32_t y) {
    const View v = viewOf(*img);
    return const_cast<uint8_t*>(v.row(y));
}

// Goes row by row because the source may have padded rows while the copy has none; only the row's
// own bytes are taken.
int copyOf(const View& src, Owned& out) {
    if (const int rc = newImage(src.width, src.height, src.bpp, out); rc != kRastroOK) {
        return rc;
    }
    const auto bytes = static_cast<size_t>(rowBytes(src.width, src.bpp));
    for (int32_t y = 0; y < src.height; ++y) {
        std::memcpy(rowOf(out, y), src.row(y), bytes);
    }
    return kRastroOK;
}

// A library record over a view; the library takes pixel pointers as writable.
tagVUMIMAGEINFO recordOf(const View& v) {
    tagVUMIMAGEINFO rec{};
    rec.ulSize = Vum::kImageInfoSize;
    rec.lpImage = const_cast<uint8_t*>(v.pixels);
    rec.lWidth = v.width;
    rec.lHeight = v.height;
    rec.lSync = static_cast<int32_t>(v.sync);
    // Fits 32 bits because sync x height is held to kMaxImageBytes for every checked bitmap.
    rec.tImageSize = static_cast<uint32_t>(v.sync * v.height);
    rec.lBps = v.bpp == 24 ? 8 : v.bpp;
    rec.lSpp = v.bpp == 24 ? 3 : 1;
    rec.ulRGBOrder = Vum::PIXEL_ORDER;
    rec.lXResolution = 72;
    rec.lYResolution = 72;
    return rec;
}

// 1-bit (1 = white) to 8-bit gray, 0 and 255.
int expandBits(const View& src, Owned& out) {
    if (const int rc = newImage(src.width, src.height, 8, out); rc != kRastroOK) {
        return rc;
    }
    for (int32_t y = 0; y < src.height; ++y) {
        const uint8_t* s = src.row(y);
        uint8_t* d = rowOf(out, y);
        for (int32_t x = 0; x < src.width; ++x) {
            // Pixel 10, for example, is bit 2 of byte 1. Using the full 255 for white lets a later
            // cut at 128 restore the same bits.
            d[x] = (s[x >> 3] & bBitMask[x & 7]) != 0 ? 255 : 0;
        }
    }
    return kRastroOK;
}

// view = src, or src run through convert into holder when convert is given.
int through(int (*convert)(const View&, Owned&), const View& src, Owned& holder, View& view) {
    view = src;
    if (convert == nullptr) {
        return kRastroOK;
    }
    if (const int rc = convert(src, holder); rc != kRastroOK) {
        return rc;
    }
    view = viewOf(*holder);
    return kRastroOK;
}

// 8-bit gray to 1 bit, 0 = black: black where the sample is below slice.
int threshold(const View& gray, int32_t slice, Owned& out) {
    if (const int rc = newImage(gray.width, gray.height, 1, out); rc != kRastroOK) {
        return rc;
    }
    tagVUMIMAGEINFO src = recordOf(gray);
    tagVUMIMAGEINFO dst = recordOf(viewOf(*out));
    tagBINFUNCINFO info{kBinFuncInfoSize, 0, slice, slice, 0, nullptr};
    // The library's plain threshold sets black bits; ours are 0.
    CBFunc plain;
    if (plain.Rect(&dst, &src, &info) == 0) {
        return kRastroFailed;
    }
    // Inverts the whole buffer in one go, which works because newImage packs the rows with no
    // padding between them.
    MemBitReverse(dst.lpImage, dst.tImageSize);
    return kRastroOK;
}

// Tries each split of the histogram into samples up to t and samples above it, and keeps the one
// with the largest between-class variance. The result is a slice for threshold(), which blackens
// samples below it, hence the + 1.
int otsuSlice(const View& gray) {
    std::array<uint64_t, 256> hist{};
    for (int32_t y = 0; y < gray.height; ++y) {
        const uint8_t* s = gray.row(y);
        for (int32_t x = 0; x < gray.width; ++x) {
            ++hist[s[x]];
        }
    }
    const double total = static_cast<double>(gray.width) * gray.height;
    double sumAll = 0;
    for (int v = 0; v < 256; ++v) {
        sumAll += static_cast<double>(v) * static_cast<double>(hist[static_cast<size_t>(v)]);
    }
    double best = 0;
    int bestT = -1;
    double w0 = 0;
    double sum0 = 0;
    // Stops at 254 because a split at 255 would leave nothing above it.
    for (int t = 0; t < 255; ++t) {
        w0 += static_cast<double>(hist[static_cast<size_t>(t)]);
        sum0 += static_cast<double>(t) * static_cast<double>(hist[static_cast<size_t>(t)]);
        const double w1 = total - w0;
        // An empty class has no mean; skipping it avoids a division by zero and leaves bestT at -1
        // for an image of one value.
        if (w0 == 0 || w1 == 0) {
            continue;
        }
        const double d = sum0 / w0 - (sumAll - sum0) / w1;
        const double between = w0 * w1 * d * d;
        // The strict comparison keeps the lowest of equal splits. With half the samples at 50 and
        // half at 200, every t from 50 to 199 scores the same, so bestT is 50 and the slice 51.
        if (between > best) {
            best = between;
            bestT = t;
        }
    }
    // Samples up to the threshold are black; one value alone has none.
    return bestT < 0 ? 128 : bestT + 1;
}

// The size of the cut comes from out, which must have the depth of src and fit inside it from
// (left, top) on.
void cropInto(const View& src, int32_t top, int32_t left, const Owned& out) {
    const View d = viewOf(*out);
    if (src.bpp == 1) {
        // At 1 bit the left edge can fall inside a byte, so the copy starts at a bit offset and
        // shifts instead of moving whole bytes.
        BitStepCopy(rowOf(out, 0), 0, src.row(top), left, d.width, d.height, static_cast<int32_t>(d.sync),
                    static_cast<int32_t>(src.sync));
        return;
    }
    const int bytesPerPixel = src.bpp / 8;
    const auto bytes = static_cast<size_t>(d.width) * static_cast<size_t>(bytesPerPixel);
    for (int32_t y = 0; y < d.height; ++y) {
        std::memcpy(rowOf(out, y), src.row(top + y) + static_cast<int64_t>(left) * bytesPerPixel, bytes);
    }
}

// Turns an 8- or 24-bit view about its centre into a same-sized white canvas.
int turn(const View& src, double degree, bool bilinear, Owned& out) {
    if (const int rc = newImage(src.width, src.height, src.bpp, out); rc != kRastroOK) {
        return rc;
    }
    // Destination axes as seen in the source: the turn is clockwise on screen (y
    // down) by -degree, so the source is walked by the opposite turn.
    const double phi = -degree * std::numbers::pi / 180.0;
    // (vx, vy) is the source step for one pixel to the right in the result, (px, py) the step for
    // one pixel down. At degree -90, phi is +90 degrees and the steps are about (0, -1) and (1,
    // 0): going right in the result climbs the source, which is a clockwise turn.
    const double vx = std::cos(phi);
    const double vy = -std::sin(phi);
    const double px = -vy;
    const double py = vx;
    const double w = src.width;
    const double h = src.height;
    // Half of size minus one is the middle in pixel indices: 2 for a width of 5.
    const double cx = (w - 1) / 2;
    const double cy = (h - 1) / 2;
    // Solved so that the centre maps to itself: ltx + cx x vx + cy x px gives cx again, and
    // likewise for y.
    const double ltx = cx - cx * vx - cy * px;
    const double lty = cy - cx * vy - cy * py;
    auto at = [](double x, double y) {
        return Vum::tagPOINT{static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))};
    };
    tagROTATEINFO r{};
    r.ulSize = kRotateInfoSize;
    r.ptLeftTop = at(ltx, lty);
    // The far corners lie a full w or h steps away, one past the last pixel.
    r.ptRightTop = at(ltx + w * vx, lty + w * vy);
    r.ptLeftBottom = at(ltx + h * px, lty + h * py);
    r.ptRightBottom = at(ltx + w * vx + h * px, lty + w * vy + h * py);
    r.lBitsPerPixel = src.bpp;
    r.lSrcWidth = src.width;
    r.lDstWidth = src.width;
    r.lDstHeight = src.height;
    r.bInterpolate = bilinear ? 1 : 0;
    r.bLastBand = 1;
    r.dwBackMode = ROTATE_BACK_COLOR;
    r.dwColor = 0xFFFFFF;
    tagVUMIMAGEINFO s = recordOf(src);
    tagVUMIMAGEINFO d = recordOf(viewOf(*out));
    const uint32_t status = RotateImagePage(&s, &d, &r);
    if (status == ROTATE_ERR_MEMORY) {
        return kRastroNoMemory;
    }
    return status == ROTATE_OK ? kRastroOK : kRastroFailed;
}

}  // namespace

int brightness(const View& src, int b, int c, Owned& out) {
    std::array<uint8_t, 256> curve{};
    // (v - 128)(1 + c / 100) + 128 + 1.275 b in units of 1/4000, rounded half up:
    // exact, so 1.275 x 100 is 127.5 and not a hair below it.
    for (int v = 0; v < 256; ++v) {
        // With the factor 4000, 1 + c / 100 becomes (100 + c) x 40 and 1.275 becomes 5100. For v =
        // 0, b = 100, c = 0 the sum is 510000, which rounds to 128.
        const int64_t num = int64_t{v - 128} * (100 + c) * 40 + 128 * 4000 + int64_t{5100} * b;
        // Integer division truncates towards zero, so negative sums are rounded down through their
        // magnitude: -1 gives -(4000 / 4000) = -1.
        const int64_t rounded = num + 2000 >= 0 ? (num + 2000) / 4000 : -((-(num + 2000) + 3999) / 4000);
        curve[static_cast<size_t>(v)] = static_cast<uint8_t>(std::clamp<int64_t>(rounded, 0, 255));
    }
    // Everything below works in place on this copy. With 0/0 the copy itself is the result.
    if (const int rc = copyOf(src, out); rc != kRastroOK || (b == 0 && c == 0)) {
        return rc;
    }
    if (src.bpp == 1) {
        // Black and white each go where the curve sends 0 and 255.
        const bool black = curve[0] >= 128;
        const bool white = curve[255] >= 128;
        // Both values stay on their side of 128, so the copy is already right.
        if (!black && white) {
            return kRastroOK;
        }
        const View d = viewOf(*out);
        for (int32_t y = 0; y < d.height; ++y) {
            uint8_t* row = rowOf(out, y);
            for (int64_t i = 0; i < d.sync; ++i) {
                // When both land on the same side the image becomes one value: contrast -100 with
                // brightness 0 sends everything to 128, so all white, and brightness -1 gives 127,
                // so all black.
                row[i] = black == white ? (white ? 0xFF : 0x00) : static_cast<uint8_t>(~row[i]);
            }
        }
        return kRastroOK;
    }
    Vum::Rastro::tagGRCINFO info{};
    info.ulSize = Vum::Rastro::kGRCInfoSize;
    // Brightness and contrast 0 in the record: the tone step takes our tables as given.
    std::copy(curve.begin(), curve.end(), info.ucGrayTable);
    // All three colour tables get the same curve, so pixels with equal samples stay neutral.
    std::copy(curve.begin(), curve.end(), info.ucRedTable);
    std::copy(curve.begin(), curve.end(), info.ucGreenTable);
    std::copy(curve.begin(), curve.end(), info.ucBlueTable);
    Vum::Rastro::CGRC tone;
    if (tone.setInfo(*out, &info) != 0 || tone.GRC(*out) != 0) {
        return kRastroFailed;
    }
    return kRastroOK;
}

int toGray(const View& src, Owned& out) {
    if (src.bpp == 8) {
        return copyOf(src, out);
    }
    if (src.bpp == 1) {
        return expandBits(src, out);
    }
    if (const int rc = newImage(src.width, src.height, 8, out); rc != kRastroOK) {
        return rc;
    }
    for (int32_t y = 0; y < src.height; ++y) {
        const uint8_t* s = src.row(y);
        uint8_t* d = rowOf(out, y);
        const int32_t from = Vum::Rastro::detail::grayGroups_sse2(s, d, src.width);
        // Finishes the row from the pixel where the grouped conversion stopped.
        Vum::Rastro::detail::grayPixels(s, d, from, src.width);
    }
    return kRastroOK;
}

int binarize(const View& src, Owned& out) {
    if (src.bpp == 1) {
        return copyOf(src, out);
    }
    // Declared outside the call because g points into it until the threshold is done.
    Owned gray;
    View g;
    if (const int rc = through(src.bpp == 24 ? toGray : nullptr, src, gray, g); rc != kRastroOK) {
        return rc;
    }
    return threshold(g, otsuSlice(g), out);
}

int straighten(const View& src, double degree, int32_t top, int32_t bottom, int32_t left, int32_t right,
               Owned& out) {
    // The caller has checked that the trims leave at least one pixel each way.
    const int32_t width = src.width - left - right;
    const int32_t height = src.height - top - bottom;
    // Without a turn the pixels are copied unchanged at their own depth, with no resampling.
    if (degree == 0) {
        if (const int rc = newImage(width, height, src.bpp, out); rc != kRastroOK) {
            return rc;
        }
        cropInto(src, top, left, out);
        return kRastroOK;
    }
    // 1 bit turns as gray 0/255 by nearest neighbour, which keeps it two-valued.
    Owned expanded;
    View s;
    if (const int rc = through(src.bpp == 1 ? expandBits : nullptr, src, expanded, s); rc != kRastroOK) {
        return rc;
    }
    Owned turned;
    if (const int rc = turn(s, degree, src.bpp != 1, turned); rc != kRastroOK) {
        return rc;
    }
    // Frees the gray copy before the next allocation. For a 1-bit source s.pixels is dead from
    // here on; only s.bpp may still be read.
    expanded.reset();
    Owned cut;
    if (const int rc = newImage(width, height, s.bpp, cut); rc != kRastroOK) {
        return rc;
    }
    // The trims apply to the turned canvas, not to the source, so this has to follow the turn.
    cropInto(viewOf(*turned), top, left, cut);
    if (src.bpp != 1) {
        out = std::move(cut);
        return kRastroOK;
    }
    // The samples are still only 0 or 255, so cutting at 128 loses nothing.
    return threshold(viewOf(*cut), 128, out);
}

int rotate(const View& src, int quarter, Owned& out) {
    // Width and height change places: 10 x 6 becomes 6 x 10.
    if (const int rc = newImage(src.height, src.width, src.bpp, out); rc != kRastroOK) {
        return rc;
    }
    const int bps = src.bpp == 24 ? 8 : src.bpp;
    const int spp = src.bpp == 24 ? 3 : 1;
    const View d = viewOf(*out);
    CImageInfo from(src.width, static_cast<int32_t>(src.sync), src.height, bps, spp, Vum::PIXEL_ORDER,
                    const_cast<uint8_t*>(src.pixels), static_cast<uint32_t>(src.sync * src.height));
    CImageInfo to(d.width, static_cast<int32_t>(d.sync), d.height, bps, spp, Vum::PIXEL_ORDER,
                  const_cast<uint8_t*>(d.pixels), static_cast<uint32_t>(d.sync * d.height));
    try {
        RotateImage(&to, &from, quarter);
    } catch (int) {
        // The library reports failure by throwing an int; the partly written image is dropped so
        // that the caller gets none.
        out.reset();
        return kRastroFailed;
    }
    return kRastroOK;
}

int resize(const View& src, int32_t width, int32_t height, Owned& out) {
    Owned expanded;
    View s;
    if (const int rc = through(src.bpp == 1 ? expandBits : nullptr, src, expanded, s); rc != kRastroOK) {
        return rc;
    }
    // Uses the depth of s, so a 1-bit source yields an 8-bit result.
    if (const int rc = newImage(width, height, s.bpp, out); rc != kRastroOK) {
        return rc;
    }
    FG_Zoom zoom;
    const int opened = zoom.Open(width, height, s.width, s.height, s.bpp, kFGZoomTypeBilinear);
    if (opened != kFGZoomOK) {
        out.reset();
        return opened == kFGZoomNoMemory ? kRastroNoMemory : kRastroFailed;
    }
    int32_t next = 0;
    for (int32_t y = 0; y < s.height; ++y) {
        if (zoom.Send(s.row(y)) != kFGZoomOK) {
            break;
        }
        // One source row may complete no output row, one or several, so all that are ready are
        // drained before the next is sent. The bound on next keeps rowOf inside the image.
        while (zoom.ReadyRows() != 0 && next < height) {
            if (zoom.Read(rowOf(out, next)) != kFGZoomOK) {
                break;
            }
            ++next;
        }
    }
    zoom.Close();
    // A failed Send only ends the loop; the shortfall in rows is what turns it into an error here.
    if (next != height) {
        out.reset();
        return kRastroFailed;
    }
    return kRastroOK;
}

}  // namespace rastro_turbo
