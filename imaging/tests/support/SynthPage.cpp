// Synthetic page rendering: every pixel centre is classified against the paper
// (or sheet, belt and document) turned in millimetres, and against the shadow
// bands that hang below or above their edges column by column.
#include "support/SynthPage.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace ztq::test {

namespace {

constexpr double kMmPerInch = 25.4;

// A turned rectangle in millimetres.
struct Shape {
    double cx, cy;  // centre
    double hw, hh;  // half sizes
    double cosA, sinA;

    static Shape of(const MmRect& r, double angleDeg) {
        const double a = angleDeg * std::numbers::pi / 180.0;
        return Shape{r.leftMm + r.widthMm / 2,
                     r.topMm + r.heightMm / 2,
                     r.widthMm / 2,
                     r.heightMm / 2,
                     std::cos(a),
                     std::sin(a)};
    }
    // The point at local (u, v) from the centre, on the image.
    PointD place(double u, double v) const { return {cx + u * cosA - v * sinA, cy + u * sinA + v * cosA}; }
    // Local coordinates of an image point.
    PointD local(double x, double y) const {
        const double dx = x - cx;
        const double dy = y - cy;
        return {dx * cosA + dy * sinA, -dx * sinA + dy * cosA};
    }
    bool contains(double x, double y) const {
        const PointD l = local(x, y);
        return std::abs(l.x) < hw && std::abs(l.y) < hh;
    }
    Corners corners() const {
        return Corners{place(-hw, -hh), place(hw, -hh), place(-hw, hh), place(hw, hh)};
    }
};

// Geometry of one side in its own pixel coordinates, front-equivalent points
// being mapped in by the caller.
struct Scene {
    double xScale, yScale;  // pixels per mm
    Shape paper;
    std::optional<Shape> document;
    double beltMm = 0;
    ShadowEdge shadow = ShadowEdge::None;
    double shadowPx = 0;
    double documentShadowPx = 0;
};

PointD toPixels(const Scene& s, const PointD& mm) {
    return {mm.x * s.xScale, mm.y * s.yScale};
}

// Whether pixel centre (px, py) lies in the band of `bandPx` lines outside the
// edge from a to b (pixels), above it for a top edge, below it for a bottom one.
bool inBand(double px, double py, PointD a, PointD b, bool above, double bandPx) {
    if (a.x > b.x) {
        std::swap(a, b);
    }
    if (px < a.x || px >= b.x || b.x == a.x) {
        return false;
    }
    const double edgeY = a.y + (px - a.x) * (b.y - a.y) / (b.x - a.x);
    return above ? (py < edgeY && py >= edgeY - bandPx) : (py > edgeY && py <= edgeY + bandPx);
}

bool inShadow(const Scene& s, const Shape& shape, double bandPx, double px, double py) {
    if (s.shadow == ShadowEdge::None || bandPx <= 0) {
        return false;
    }
    const Corners c = shape.corners();
    if (s.shadow == ShadowEdge::Top) {
        return inBand(px, py, toPixels(s, c.leftTop), toPixels(s, c.rightTop), true, bandPx);
    }
    return inBand(px, py, toPixels(s, c.leftBottom), toPixels(s, c.rightBottom), false, bandPx);
}

// The colour of the point (px, py) in front pixel coordinates.
Rgb shade(const SynthPageOptions& o, const Scene& s, const Rgb& backing, double px, double py) {
    const double xmm = px / s.xScale;
    const double ymm = py / s.yScale;
    if (s.paper.contains(xmm, ymm)) {
        if (!o.carrierSheet) {
            return o.paperColor;
        }
        const CarrierSheetOptions& cs = *o.carrierSheet;
        if (s.paper.local(xmm, ymm).y < -s.paper.hh + s.beltMm) {
            return cs.belt;
        }
        if (s.document->contains(xmm, ymm)) {
            return cs.documentPaper;
        }
        if (inShadow(s, *s.document, s.documentShadowPx, px, py)) {
            return o.shadowColor;
        }
        return o.paperColor;
    }
    if (inShadow(s, s.paper, s.shadowPx, px, py)) {
        return o.shadowColor;
    }
    return backing;
}

void put(SynthImage& img, int32_t x, int32_t y, const Rgb& c) {
    uint8_t* row = img.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(img.rowBytes());
    switch (img.spp == 1 ? 0 : (img.order == Vum::LINE_ORDER ? 2 : 1)) {
        case 0:
            row[x] = c.g;
            break;
        case 1:
            row[3 * x] = c.r;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.b;
            break;
        default:
            row[x] = c.r;
            row[img.sync + x] = c.g;
            row[2 * img.sync + x] = c.b;
            break;
    }
}

SynthImage blankImage(const SynthPageOptions& o) {
    SynthImage img;
    img.width = o.width;
    img.height = o.height;
    img.xdpi = o.xdpi;
    img.ydpi = o.ydpi;
    img.spp = o.layout == PageLayout::Gray ? 1 : 3;
    img.order = o.layout == PageLayout::ColorLineOrder ? Vum::LINE_ORDER : Vum::PIXEL_ORDER;
    img.sync = (o.layout == PageLayout::ColorPixelOrder ? 3 * o.width : o.width) + o.syncPad;
    img.pixels.assign(static_cast<size_t>(img.rowBytes()) * static_cast<size_t>(o.height), kSyncPadByte);
    return img;
}

// Adds the noise to every sample, leaving the padding alone.
void addNoise(SynthImage& img, int32_t amplitude, std::mt19937& random) {
    const int32_t lineSamples = img.order == Vum::LINE_ORDER ? img.width : img.width * img.spp;
    const int32_t lines = img.order == Vum::LINE_ORDER ? img.spp : 1;
    const uint32_t span = static_cast<uint32_t>(2 * amplitude + 1);
    for (int32_t y = 0; y < img.height; ++y) {
        for (int32_t plane = 0; plane < lines; ++plane) {
            uint8_t* p = img.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(img.rowBytes()) +
                         static_cast<size_t>(plane) * static_cast<size_t>(img.sync);
            for (int32_t i = 0; i < lineSamples; ++i) {
                const int32_t delta = static_cast<int32_t>(random() % span) - amplitude;
                p[i] = static_cast<uint8_t>(std::clamp(p[i] + delta, 0, 255));
            }
        }
    }
}

// The image of one side; `mirror` draws the back: back pixel (x, y) sees the
// front's point (width - x, y - offset).
SynthImage render(const SynthPageOptions& o, const Scene& s, bool mirror) {
    SynthImage img = blankImage(o);
    const Rgb backing = o.backingColor.value_or(o.backing == Backing::White ? level(225) : level(15));
    for (int32_t y = 0; y < o.height; ++y) {
        const double py = y + 0.5 - (mirror ? o.duplexOffset : 0);
        for (int32_t x = 0; x < o.width; ++x) {
            const double px = mirror ? o.width - (x + 0.5) : x + 0.5;
            put(img, x, y, shade(o, s, backing, px, py));
        }
    }
    return img;
}

Corners toPixelCorners(const Scene& s, const Shape& shape) {
    const Corners c = shape.corners();
    return Corners{toPixels(s, c.leftTop), toPixels(s, c.rightTop), toPixels(s, c.leftBottom),
                   toPixels(s, c.rightBottom)};
}

// The back's view of front corners: mirrored, so left and right change places.
Corners mirrored(const Corners& c, int32_t width, int32_t offset) {
    auto m = [&](const PointD& p) { return PointD{width - p.x, p.y + offset}; };
    return Corners{m(c.rightTop), m(c.leftTop), m(c.rightBottom), m(c.leftBottom)};
}

}  // namespace

Vum::tagPOINT rounded(const PointD& p) {
    return Vum::tagPOINT{static_cast<int32_t>(std::lround(p.x)), static_cast<int32_t>(std::lround(p.y))};
}

tagVUMIMAGEINFO SynthImage::info() {
    tagVUMIMAGEINFO i{};
    i.ulSize = Vum::kImageInfoSize;
    i.lpImage = pixels.data();
    i.lWidth = width;
    i.lHeight = height;
    i.lSync = sync;
    i.tImageSize = static_cast<uint32_t>(pixels.size());
    i.lBps = 8;
    i.lSpp = spp;
    i.dwRGBOrder = order;
    i.lXResolution = xdpi;
    i.lYResolution = ydpi;
    return i;
}

uint8_t SynthImage::sample(int32_t x, int32_t y, int channel) const {
    const uint8_t* row = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(rowBytes());
    if (spp == 1) {
        return row[x];
    }
    return order == Vum::LINE_ORDER ? row[channel * sync + x] : row[3 * x + channel];
}

SynthPage makeSynthPage(const SynthPageOptions& o) {
    Scene front;
    front.xScale = o.xdpi / kMmPerInch;
    front.yScale = o.ydpi / kMmPerInch;
    front.paper = Shape::of(o.paper, o.paper.angleDeg);
    front.shadow = o.backing == Backing::White ? o.shadow : ShadowEdge::None;
    front.shadowPx = o.shadowMm * front.yScale;
    if (o.carrierSheet) {
        const MmRect& d = o.carrierSheet->document;
        // The document's centre, placed in the sheet's own frame.
        const PointD centre = front.paper.place(-front.paper.hw + d.leftMm + d.widthMm / 2,
                                                -front.paper.hh + d.topMm + d.heightMm / 2);
        const MmRect placed{centre.x - d.widthMm / 2, centre.y - d.heightMm / 2, d.widthMm, d.heightMm, 0};
        front.document = Shape::of(placed, o.paper.angleDeg + d.angleDeg);
        front.beltMm = o.carrierSheet->beltUm / 1000.0;
        front.documentShadowPx = o.carrierSheet->documentShadowMm * front.yScale;
    }

    SynthPage page;
    page.front = render(o, front, false);
    page.paper = toPixelCorners(front, front.paper);
    if (front.document) {
        page.document = toPixelCorners(front, *front.document);
    }
    if (o.duplex) {
        Scene back = front;
        if (front.shadow != ShadowEdge::None) {
            back.shadow = front.shadow == ShadowEdge::Top ? ShadowEdge::Bottom : ShadowEdge::Top;
        }
        page.back = render(o, back, true);
        page.backPaper = mirrored(page.paper, o.width, o.duplexOffset);
        if (front.document) {
            page.backDocument = mirrored(page.document, o.width, o.duplexOffset);
        }
    }
    if (o.noiseAmplitude > 0) {
        std::mt19937 random(o.noiseSeed);
        addNoise(page.front, o.noiseAmplitude, random);
        if (!page.back.empty()) {
            addNoise(page.back, o.noiseAmplitude, random);
        }
    }
    return page;
}

}  // namespace ztq::test
