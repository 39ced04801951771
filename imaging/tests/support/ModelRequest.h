// Request records for the model filter chain as the data source builds them: one
// side's normal and special records with every step record they may point to, and
// the one- and two-sided requests over them. Also page images in the forms the
// scanner delivers (raw line-order colour, both sides in one band, JPEG) and the
// cutting of a page into bands.
#pragma once

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "core/ImageInfo.h"
#include "core/Img.h"
#include "core/JpegCodec.h"
#include "pipeline/FilterRecords.h"
#include "pipeline/RastroZTQ417.h"

namespace ztq::test {

// One side's settings. The step records live here; a switch points the normal or
// special record at them. Not copyable: the records point into the object.
struct ModelSide {
    ModelSide() {
        normal.ulSize = Vum::Rastro::kNormalFilterInfoSize;
        special.ulSize = Vum::Rastro::ZTQ417::kSpecialFilterInfoSize;
        corners.ulSize = Vum::Rastro::ZTQ417::kDetect4PointsInfoSize;
        srgb.ulSize = Vum::Rastro::ZTQ417::kSRGBConversionInfoSize;
        grc.ulSize = Vum::Rastro::kGRCInfoSize;
        blank.ulSize = Vum::Rastro::kBlankPageInfoSize;
        bin.ulSize = Vum::Rastro::kGrayToBinaryInfoSize;
        detect.ulSize = Vum::Rastro::kDetectColorOrGrayInfoSize;
        gap.ulSize = Vum::Rastro::ZTQ417::kColorGapCorrectInfoSize;
        feed.ulSize = Vum::Rastro::ZTQ417::kFeedingDirectionInfoSize;
        rotate.ulSize = Vum::Rastro::kRotate90xInfoSize;
        erase.ulSize = Vum::Rastro::kEraseBackPageInfoSize;
        erase.ulCoefficient = 5;
        erase.ulThreshold = 30;
        dropOut.ulSize = Vum::Rastro::kDropOutColorInfoSize;
        dropOut.lpColor = 1;
        for (int i = 0; i < 256; ++i) {
            grc.ucGrayTable[i] = grc.ucRedTable[i] = grc.ucGreenTable[i] = grc.ucBlueTable[i] = uint8_t(i);
        }
    }
    ModelSide(const ModelSide&) = delete;
    ModelSide& operator=(const ModelSide&) = delete;

    // The data source's usual colour settings: corner detection with ten-millimetre
    // margins, sRGB by the feeder matrix, tone, colour-gap correction, blank test.
    void usual(int32_t scanYRes) {
        special.pDetect4PointsInfo = &corners;
        corners.lTopMargin = corners.lBottomMargin = int32_t(scanYRes * 10 / 25.4);
        special.pSRGBConversionInfo = &srgb;
        special.pColorGapCorrectInfo = &gap;
        grc.ucBrightness = 140;
        grc.ucContrast = 150;
        normal.pGRCInfo = &grc;
        blank.lBlankSkipSlice = 20;
        normal.pBlankPageInfo = &blank;
    }

    Vum::Rastro::tagNORMALFILTERINFO normal{};
    Vum::Rastro::ZTQ417::tagSPECIALFILTERINFO special{};
    Vum::Rastro::ZTQ417::tagDETECT4POINTSINFO corners{};
    Vum::Rastro::ZTQ417::tagSRGBCONVERSIONINFO srgb{};
    Vum::Rastro::tagGRCINFO grc{};
    Vum::Rastro::tagBLANKPAGEINFO blank{};
    Vum::Rastro::tagGRAYTOBINARYINFO bin{};
    Vum::Rastro::tagDETECTCOLORORGRAYINFO detect{};
    Vum::Rastro::ZTQ417::tagCOLORGAPCORRECTINFO gap{};
    Vum::Rastro::ZTQ417::tagFEEDINGDIRECTIONINFO feed{};
    Vum::Rastro::tagROTATE90XINFO rotate{};
    Vum::Rastro::tagERASEBACKPAGEINFO erase{};
    Vum::Rastro::tagDROPOUTCOLORINFO dropOut{};
};

// An image description without pixels.
inline Vum::tagIMAGEINFO description(int32_t width, int32_t height, int32_t sync, int32_t bps, int32_t spp,
                                     uint32_t order, int32_t xres, int32_t yres) {
    Vum::tagIMAGEINFO d{};
    d.ulSize = Vum::kImageInfoSize;
    d.lWidth = width;
    d.lHeight = height;
    d.lSync = sync;
    d.lBps = bps;
    d.lSpp = spp;
    d.ulRGBOrder = order;
    d.lXResolution = xres;
    d.lYResolution = yres;
    return d;
}

inline Vum::Rastro::ZTQ417::tagFILTERSIMPLEXINFO simplexRequest(const Vum::tagIMAGEINFO& in,
                                                                const Vum::tagIMAGEINFO& out,
                                                                const ModelSide& side) {
    Vum::Rastro::ZTQ417::tagFILTERSIMPLEXINFO r{};
    r.ulSize = Vum::Rastro::ZTQ417::kFilterSimplexInfoSize;
    r.ImageInfo[0] = in;
    r.ImageInfo[1] = out;
    r.NormalFilterInfo = side.normal;
    r.SpecialFilterInfo = side.special;
    return r;
}

inline Vum::Rastro::ZTQ417::tagFILTERDUPLEXINFO duplexRequest(const Vum::tagIMAGEINFO& in,
                                                              const Vum::tagIMAGEINFO& out,
                                                              const ModelSide& front, const ModelSide& back,
                                                              bool folio = false) {
    Vum::Rastro::ZTQ417::tagFILTERDUPLEXINFO r{};
    r.ulSize = Vum::Rastro::ZTQ417::kFilterDuplexInfoSize;
    r.ImageInfo[0] = in;
    r.ImageInfo[1] = out;
    r.NormalFilterInfo[0] = front.normal;
    r.NormalFilterInfo[1] = back.normal;
    r.bFolio = folio ? 1 : 0;
    r.SpecialFilterInfo[0] = front.special;
    r.SpecialFilterInfo[1] = back.special;
    return r;
}

// An image of the description d holding `bytes` (as many as fit).
inline Vum::Rastro::CImg imageOf(Vum::tagIMAGEINFO d, const uint8_t* bytes, size_t count) {
    Vum::Rastro::CImg img;
    if (d.ulRGBOrder == Vum::STREAM_ORDER) {
        img.createJpg(d.lWidth, d.lBps, d.lSpp, d.lXResolution, d.lYResolution, uint32_t(count));
    } else {
        d.tImageSize = Vum::Rastro::CImg::calcSize(d.lSync, d.lHeight, d.lSpp, d.ulRGBOrder);
        img.createImg(d);
    }
    Vum::tagIMAGEINFO& i = *static_cast<Vum::tagIMAGEINFO*>(img);
    if (i.lpImage != nullptr) {
        std::memcpy(i.lpImage, bytes, std::min<size_t>(count, i.tImageSize));
    }
    return img;
}

// Bands of `lines` rows (the last shorter) of a raw page of description d, whose
// rows are `rowBytes` long; or, for a JPEG stream, chunks of `chunk` bytes.
inline std::vector<Vum::Rastro::CImg> bandsOf(const Vum::tagIMAGEINFO& d, const std::vector<uint8_t>& page,
                                              int32_t rowBytes, int32_t lines) {
    std::vector<Vum::Rastro::CImg> bands;
    for (int32_t y = 0; y < d.lHeight; y += lines) {
        Vum::tagIMAGEINFO b = d;
        b.lHeight = std::min(lines, d.lHeight - y);
        b.tImageSize = 0;
        bands.push_back(
            imageOf(b, page.data() + size_t(y) * size_t(rowBytes), size_t(b.lHeight) * size_t(rowBytes)));
    }
    return bands;
}

inline std::vector<Vum::Rastro::CImg> chunksOf(const Vum::tagIMAGEINFO& d, const std::vector<uint8_t>& stream,
                                               size_t chunk) {
    std::vector<Vum::Rastro::CImg> bands;
    for (size_t at = 0; at < stream.size(); at += chunk) {
        bands.push_back(imageOf(d, stream.data() + at, std::min(chunk, stream.size() - at)));
    }
    return bands;
}

// Two raw line-order colour sides into one two-sided band: every plane line holds
// the front's samples, then the back's.
inline std::vector<uint8_t> joinSides(const std::vector<uint8_t>& front, const std::vector<uint8_t>& back,
                                      int32_t width, int32_t height, int32_t spp) {
    std::vector<uint8_t> both(size_t(2) * front.size());
    const size_t plane = size_t(width);
    for (size_t line = 0; line < size_t(height) * size_t(spp); ++line) {
        std::memcpy(&both[2 * line * plane], &front[line * plane], plane);
        std::memcpy(&both[2 * line * plane + plane], &back[line * plane], plane);
    }
    return both;
}

// A JPEG stream of 8-bit pixel-order pixels (rows of width x spp bytes).
inline std::vector<uint8_t> jpegStream(const std::vector<uint8_t>& px, int32_t width, int32_t height,
                                       int32_t spp, int32_t dpi) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    jmp_buf jump;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    using namespace Vum::Rastro;
    createErrorMgr(&cinfo, &err, &jump);
    std::vector<uint8_t> stream;
    if (initJpegCompress(&cinfo, &out, &size, 90, width, height, spp, uint16_t(dpi), uint16_t(dpi)) == 0 &&
        compressToJpegFile(&cinfo, width * spp, height, const_cast<uint8_t*>(px.data())) == 0 &&
        termJpegCompress(&cinfo) == 0) {
        stream.assign(out, out + size);
    }
    std::free(out);
    return stream;
}

// The band state of band i of n: 0 for a page in one band, else 1, 2, ..., 2, 3.
inline int bandState(size_t i, size_t n) {
    return n == 1 ? 0 : i == 0 ? 1 : i + 1 < n ? 2 : 3;
}

// The exported chain entry of a band state.
inline int32_t filterSimplex(int state, Vum::Rastro::CImg& out, Vum::Rastro::CImg& in,
                             Vum::Rastro::ZTQ417::tagFILTERSIMPLEXINFO* info) {
    namespace rz = Vum::Rastro::ZTQ417;
    using Entry = int32_t (*)(Vum::Rastro::CImg&, Vum::Rastro::CImg&, rz::tagFILTERSIMPLEXINFO*);
    static const Entry entries[] = {rz::FilterSimplex, rz::FilterSimplexFirst, rz::FilterSimplexMiddle,
                                    rz::FilterSimplexLast};
    return entries[state](out, in, info);
}

// The three-image form (inBack null) or the four-image form.
inline int32_t filterDuplex(int state, Vum::Rastro::CImg& outFront, Vum::Rastro::CImg& outBack,
                            Vum::Rastro::CImg& in, Vum::Rastro::CImg* inBack,
                            Vum::Rastro::ZTQ417::tagFILTERDUPLEXINFO* info) {
    namespace rz = Vum::Rastro::ZTQ417;
    using CImg = Vum::Rastro::CImg;
    using Three = int32_t (*)(CImg&, CImg&, CImg&, rz::tagFILTERDUPLEXINFO*);
    using Four = int32_t (*)(CImg&, CImg&, CImg&, CImg&, rz::tagFILTERDUPLEXINFO*);
    static const Three three[] = {rz::FilterDuplex, rz::FilterDuplexFirst, rz::FilterDuplexMiddle,
                                  rz::FilterDuplexLast};
    static const Four four[] = {rz::FilterDuplex, rz::FilterDuplexFirst, rz::FilterDuplexMiddle,
                                rz::FilterDuplexLast};
    return inBack == nullptr ? three[state](outFront, outBack, in, info)
                             : four[state](outFront, outBack, in, *inBack, info);
}

}  // namespace ztq::test
