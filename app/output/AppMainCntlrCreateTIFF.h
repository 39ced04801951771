// The TIFF page writer: every page becomes a one-page "II" TIFF (CCITT G4 for bilevel pages
// up to 10000 rows, G3 for taller ones, uncompressed from 8 bits a pixel); a page that
// starts a file is written to its path, every other page to a child file in the page
// folder's "Multi" that is appended to its group's file (the group's entry in the output's
// written-file list) and deleted whatever happens.
#pragma once

#include <string>

namespace ztq::imageio {
class PageBitmap;
}

namespace qmk {

class AppMainCntlr;
class AppMainCntlrWriteFiles;

class AppMainCntlrCreateTIFF {
public:
    AppMainCntlrCreateTIFF(AppMainCntlr& cntlr, AppMainCntlrWriteFiles& writeFiles)
        : mCntlr(cntlr), mWriteFiles(writeFiles) {}

    // Bilevel pages come with 1 = black and are marked white-is-zero. `isLastIndex` is not
    // used. YES, or raises by message key.
    bool writeToTIFF(const ztq::imageio::PageBitmap& bitmap, int imgBpp, const std::string& path, int index,
                     bool isLastIndex);

    // "<page folder>/Multi/childImg_<index>.tiff" ("Multi" made when missing); the folder's
    // own path when it is not a folder; "" when there is no page folder.
    static std::string childImgPathForMultiTiff(int index);

    // Bilevel pages taller than this are coded with CCITT G3.
    static constexpr int kMaxG4Rows = 10000;

private:
    AppMainCntlr& mCntlr;
    AppMainCntlrWriteFiles& mWriteFiles;
};

}  // namespace qmk
