// The JPEG page writer: one file a page, 8-bit gray or 24-bit colour, at the compression
// factor of the current output's quality step.
#pragma once

#include <string>

namespace ztq::imageio {
class PageBitmap;
}

namespace qmk {

class AppMainCntlr;

class AppMainCntlrCreateJPEG {
public:
    explicit AppMainCntlrCreateJPEG(AppMainCntlr& cntlr) : mCntlr(cntlr) {}

    // Raises "Err_JPEGInvalidParam" for a bitmap under 8 bits a pixel and
    // "Err_JPEGNotCreate" when it cannot be coded or written. `index` is not used.
    bool writeToJPEG(const ztq::imageio::PageBitmap& bitmap, const std::string& path, int index);

    // compRate_JPEG 1..4 -> 1.0, 0.8, 0.6, 0.4; anything else 0.2.
    static double compressionFactor(int compRate);

private:
    AppMainCntlr& mCntlr;
};

}  // namespace qmk
