/*
 * Codes one page bitmap as JPEG bytes in memory, then writes them to the given path, with failures
 * raised as writer errors.
 */
#include "AppMainCntlrCreateJPEG.h"

#include "OutputModel.h"
#include "PageWriterOptions.h"
#include "imageio/ImageIO.h"

namespace qmk {

double AppMainCntlrCreateJPEG::compressionFactor(int compRate) {
    switch (compRate) {
        case 1:
            return 1.0;
        case 2:
            return 0.8;
        case 3:
            return 0.6;
        case 4:
            return 0.4;
        default:
            return 0.2;
    }
}

bool AppMainCntlrCreateJPEG::writeToJPEG(const ztq::imageio::PageBitmap& bitmap, const std::string& path,
                                         int /*index*/) {
    const double factor = compressionFactor(writerOutput(mCntlr)->compRate_JPEG());
    // The check comes before any coding, so a 1-bit page raises without touching the path.
    if (bitmap.bitsPerPixel() < 8)
        raiseWriterError("Err_JPEGInvalidParam");
    const ztq::imageio::Result<ztq::imageio::Bytes> data = ztq::imageio::jpegRepresentation(bitmap, factor);
    // The order matters: value() is read only once the result is known to hold bytes.
    if (!data || data->empty() || !ztq::imageio::writeAtomically(data.value(), path))
        raiseWriterError("Err_JPEGNotCreate");
    return true;
}

}  // namespace qmk
