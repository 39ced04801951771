// Small test images over a vector: 8-bit gray, 24-bit colour (pixel or line order)
// and 1-bit pages, gray pages from ASCII art, records of whole images or of bands,
// and 1-bit pages printed as '#' (black) and '.' rows.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "VumIp/ImageInfo.h"

namespace ztq::test {

struct PixelImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t sync = 0;
    int32_t bps = 8;
    int32_t spp = 1;
    uint32_t order = Vum::PIXEL_ORDER;
    std::vector<uint8_t> px;

    static PixelImage make(int32_t w, int32_t h, int32_t sync, int32_t bps, int32_t spp, uint32_t order,
                           uint8_t fill) {
        PixelImage img{w, h, sync, bps, spp, order, {}};
        img.px.assign(size_t(img.lineStride()) * size_t(h), fill);
        return img;
    }
    // sync 0: the shortest line.
    static PixelImage gray(int32_t w, int32_t h, uint8_t fill = 255, int32_t sync = 0) {
        return make(w, h, sync != 0 ? sync : w, 8, 1, Vum::PIXEL_ORDER, fill);
    }
    static PixelImage colour(int32_t w, int32_t h, uint32_t order, uint8_t fill = 255) {
        return make(w, h, order == Vum::LINE_ORDER ? w : 3 * w, 8, 3, order, fill);
    }
    static PixelImage bits(int32_t w, int32_t h, uint8_t fill = 0, int32_t sync = 0) {
        return make(w, h, sync != 0 ? sync : (w + 7) / 8, 1, 1, Vum::PIXEL_ORDER, fill);
    }
    // One character a pixel, its value from the legend.
    static PixelImage grayArt(const std::vector<std::string>& rows, const std::map<char, uint8_t>& legend) {
        PixelImage img = gray(int32_t(rows.at(0).size()), int32_t(rows.size()));
        for (int32_t y = 0; y < img.height; ++y) {
            for (int32_t x = 0; x < img.width; ++x) {
                img.at(x, y) = legend.at(rows[size_t(y)][size_t(x)]);
            }
        }
        return img;
    }

    // A 1-bit image from rows of '#' (set) and '.' (clear), the inverse of art().
    static PixelImage bitsArt(const std::vector<std::string>& rows, int32_t sync = 0) {
        PixelImage img = bits(int32_t(rows.at(0).size()), int32_t(rows.size()), 0, sync);
        for (int32_t y = 0; y < img.height; ++y) {
            for (int32_t x = 0; x < img.width; ++x) {
                if (rows[size_t(y)][size_t(x)] == '#') {
                    img.setBit(x, y);
                }
            }
        }
        return img;
    }

    int32_t lineStride() const { return order == Vum::LINE_ORDER ? sync * spp : sync; }
    // Sample `plane` of pixel (x, y).
    uint8_t& at(int32_t x, int32_t y, int32_t plane = 0) {
        const size_t row = size_t(y) * size_t(lineStride());
        return order == Vum::LINE_ORDER ? px[row + size_t(plane) * size_t(sync) + size_t(x)]
                                        : px[row + size_t(x) * size_t(spp) + size_t(plane)];
    }
    uint8_t at(int32_t x, int32_t y, int32_t plane = 0) const {
        return const_cast<PixelImage*>(this)->at(x, y, plane);
    }
    bool bit(int32_t x, int32_t y) const {
        return (px[size_t(y) * size_t(sync) + size_t(x / 8)] & bBitMask[x % 8]) != 0;
    }
    // 1-bit images: sets, clears or inverts pixel (x, y).
    void setBit(int32_t x, int32_t y, bool on = true) {
        uint8_t& b = px[size_t(y) * size_t(sync) + size_t(x / 8)];
        b = uint8_t(on ? (b | bBitMask[x % 8]) : (b & ~bBitMask[x % 8]));
    }
    void flipBit(int32_t x, int32_t y) { setBit(x, y, !bit(x, y)); }
    // A deterministic pseudo-random fill of every byte.
    void randomize(uint32_t seed) {
        for (uint8_t& b : px) {
            seed = seed * 1103515245u + 12345u;
            b = uint8_t(seed >> 23);
        }
    }

    // The record of lines [first, first + lines) (all lines for -1), starting at its
    // own first line, tImageSize covering just those lines.
    tagVUMIMAGEINFO record(int32_t first = 0, int32_t lines = -1) {
        if (lines < 0) {
            lines = height - first;
        }
        tagVUMIMAGEINFO r{};
        r.ulSize = Vum::kImageInfoSize;
        r.lpImage = px.data() + size_t(first) * size_t(lineStride());
        r.lWidth = width;
        r.lHeight = lines;
        r.lSync = sync;
        r.tImageSize = uint32_t(lines * lineStride());
        r.lBps = bps;
        r.lSpp = spp;
        r.ulRGBOrder = order;
        r.lXResolution = 300;
        r.lYResolution = 300;
        return r;
    }

    // A 1-bit image as rows of '#' and '.'.
    std::vector<std::string> art() const {
        std::vector<std::string> rows;
        for (int32_t y = 0; y < height; ++y) {
            std::string row;
            for (int32_t x = 0; x < width; ++x) {
                row += bit(x, y) ? '#' : '.';
            }
            rows.push_back(row);
        }
        return rows;
    }
};

}  // namespace ztq::test
