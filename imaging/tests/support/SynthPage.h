// Synthetic scanned pages with known geometry, for the page-geometry tests.
//
// A page is a rectangle of paper given in millimetres, turned about its centre,
// drawn as the scanner sees it on a white backing (with the paper's shadow band
// at its top or bottom edge) or on a black backing. Options add a duplex back
// side, a carrier sheet holding a smaller document, line padding and seeded
// noise. The result carries the true corners of everything drawn.
//
// Coordinates: pixel (x, y) covers [x, x + 1) x [y, y + 1); a pixel belongs to a
// shape when its centre lies inside. Corners are given in these continuous pixel
// coordinates (x = mm x xdpi / 25.4, y = mm x ydpi / 25.4). A positive angle turns
// clockwise on the image (x right, y down). "Top" edge and corners are those of
// the unturned rectangle, so angles are meant to stay within +-45 degrees.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "VumIp/ImageInfo.h"

namespace ztq::test {

struct Rgb {
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

// A neutral level; gray pages use the green component of a colour.
constexpr Rgb level(uint8_t v) {
    return Rgb{v, v, v};
}

enum class PageLayout { Gray, ColorPixelOrder, ColorLineOrder };
enum class Backing { White, Black };
enum class ShadowEdge { None, Top, Bottom };

// A rectangle in millimetres: its top-left corner before turning, its size, and
// the angle in degrees by which it is turned about its centre.
struct MmRect {
    double leftMm = 0;
    double topMm = 0;
    double widthMm = 0;
    double heightMm = 0;
    double angleDeg = 0;
};

// A carrier sheet: the page's paper rectangle becomes the (transparent) sheet,
// marked by a black belt along its top edge, with a document inside.
struct CarrierSheetOptions {
    int32_t beltUm = 9700;  // belt height, measured down from the sheet's top edge
    Rgb belt = level(20);
    // The document in the sheet's own frame: position from the sheet's top-left
    // corner, turned about its centre by angleDeg relative to the sheet.
    MmRect document;
    Rgb documentPaper = level(250);
    double documentShadowMm = 0.5;  // on the same edge as the sheet's shadow
};

struct SynthPageOptions {
    // Image.
    int32_t width = 0;  // pixels
    int32_t height = 0;
    int32_t xdpi = 300;
    int32_t ydpi = 300;
    PageLayout layout = PageLayout::Gray;
    int32_t syncPad = 0;  // extra bytes at the end of every line (of every plane line)

    // Paper.
    MmRect paper;
    Rgb paperColor = level(245);

    // Backing behind the paper: default level 225 for white, 15 for black.
    Backing backing = Backing::White;
    std::optional<Rgb> backingColor;

    // Shadow band of the front side (white backing only): drawn outside the paper
    // along its top or bottom edge, per column, shadowMm high; its ends are cut
    // along the feed direction at the edge's two corners.
    ShadowEdge shadow = ShadowEdge::Top;
    double shadowMm = 0.5;
    Rgb shadowColor = level(60);

    // Duplex: the back is the same sheet mirrored left to right and lying
    // duplexOffset lines lower (back row = front row + offset), with its shadow on
    // the other edge.
    bool duplex = false;
    int32_t duplexOffset = 0;

    std::optional<CarrierSheetOptions> carrierSheet;

    // Uniform noise of +-noiseAmplitude added to every sample (0: none).
    int32_t noiseAmplitude = 0;
    uint32_t noiseSeed = 1;
};

// Padding bytes hold this value, so that reading them shows.
constexpr uint8_t kSyncPadByte = 0xA5;

struct PointD {
    double x;
    double y;
};

// The four corners of a drawn rectangle, named by their place on the image.
struct Corners {
    PointD leftTop;
    PointD rightTop;
    PointD leftBottom;
    PointD rightBottom;
};

// Nearest whole pixel of a continuous point.
Vum::tagPOINT rounded(const PointD& p);

// One side's pixels and its record.
struct SynthImage {
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    int32_t sync = 0;  // bytes per line (per plane line in line order)
    int32_t spp = 1;
    uint32_t order = Vum::PIXEL_ORDER;
    int32_t xdpi = 0;
    int32_t ydpi = 0;

    bool empty() const { return pixels.empty(); }
    int32_t rowBytes() const { return order == Vum::LINE_ORDER ? sync * spp : sync; }
    // The record over `pixels` (valid while this object lives and is not resized).
    tagVUMIMAGEINFO info();
    // Sample `channel` (0 = R, 1 = G, 2 = B; gray: any) of pixel (x, y).
    uint8_t sample(int32_t x, int32_t y, int channel = 1) const;
};

struct SynthPage {
    SynthImage front;
    SynthImage back;  // empty unless duplex
    Corners paper;    // on the front image (the sheet, for a carrier sheet)
    Corners backPaper;
    Corners document;  // carrier sheet only
    Corners backDocument;
};

SynthPage makeSynthPage(const SynthPageOptions& options);

}  // namespace ztq::test
