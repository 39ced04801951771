/*
 * Codes a page bitmap as PNG in memory and writes the bytes to one file, turning a coding failure,
 * empty data or a failed write into the same raised key.
 */
#include "AppMainCntlrCreatePNG.h"

#include "PageWriterOptions.h"
#include "imageio/ImageIO.h"

namespace qmk {

bool AppMainCntlrCreatePNG::writeToPNG(const ztq::imageio::PageBitmap& bitmap, const std::string& path,
                                       int /*index*/) {
    const ztq::imageio::Result<ztq::imageio::Bytes> data = ztq::imageio::pngRepresentation(bitmap);
    if (!data || data->empty() || !ztq::imageio::writeAtomically(data.value(), path))
        raiseWriterError("Err_FileCreateFailed");
    return true;
}

}  // namespace qmk
