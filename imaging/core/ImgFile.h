// Vum::Rastro::CImgFile, an owned image with file members for diagnosis, and
// save_bmp, the BMP writer over a raw buffer.
//
//   raw dump      the 52-byte header (little-endian words, the pixel pointer as 0)
//                 followed by the tImageSize pixel bytes: saveVum, loadVum, compVum
//   header file   the 52 bytes alone: saveImgInf, loadImgInf
//   BMP           1, 8 or 24 bits, bottom-up, rows padded to 4 bytes: saveBmp,
//                 loadBmp (also reads 4 bits), save_bmp
//   PDF           one page through libqlmcv2: savePdf
//
// Nothing throws; every member answers false (save_bmp -1) on failure. A failed load
// leaves the image empty; a failed save may leave a partial file.
#pragma once

#include <cstdint>

#include "core/Export.h"
#include "core/Img.h"

namespace Vum::Rastro {

class RASTRO_EXPORT CImgFile : public CImg {
public:
    CImgFile();
    ~CImgFile() override;

    // Refused without ulSize or buffer.
    bool saveVum(const char* path);
    // The header must describe its byte count (the geometry check of createImg, or a
    // compressed stream as createJpg makes it) and the file must hold that many bytes,
    // at most 2^31 - 1; nothing is allocated before both are known.
    bool loadVum(const char* path);
    // True when the file's geometry and resolutions equal this image's and the first
    // min(own, file's) tImageSize bytes agree; heights may differ.
    bool compVum(const char* path);

    static bool saveImgInf(const char* path, Vum::tagIMAGEINFO* info);
    // info's lpImage is set to null; the header is not checked.
    static bool loadImgInf(const char* path, Vum::tagIMAGEINFO* info);

    // BMP row length: width x bitCount bits in whole bytes, rounded up to 4 bytes;
    // -1 when it does not fit 32 bits or width is negative.
    static int32_t calcSync(int32_t width, uint16_t bitCount);

    // lBps x lSpp of 1, 8 or 24 (pixel or line order).
    bool saveBmp(const char* path);
    // 1, 4, 8 or 24 bits, uncompressed; the palette is not applied; 24-bit samples
    // become R, G, B. Resolutions are pixels per metre x 254 / 10000, rounded.
    bool loadBmp(const char* path);
    // The image has no compressed form (convertToJpg answers false): writes nothing.
    bool saveJpg(const char* path, int quality);
    // One page: `flagA` high compression, `level` JPEG quality, `flagB` a text layer
    // in language mask `valueA`, sub-language `valueB`. Refused without ".pdf" in the
    // path, with a side above 10200 pixels and for images other than 8-bit colour,
    // 8-bit gray and 1-bit; true only when every framework call answered 0.
    bool savePdf(const char* path, bool flagA, int level, bool flagB, unsigned int valueA,
                 unsigned int valueB);
};

// BMP of `width` x `height` pixels from rows `stride` bytes apart (1 and 8 bits:
// the rows' first bytes; 24 bits: R, G, B samples). 0 on success, -1 on failure.
RASTRO_EXPORT int save_bmp(const char* path, const unsigned char* data, int32_t width, int32_t height,
                           int32_t xres, int32_t yres, uint16_t bitCount, int32_t stride);

}  // namespace Vum::Rastro
