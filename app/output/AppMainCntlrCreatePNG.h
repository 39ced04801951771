// The PNG page writer: one file a page, without properties beyond its resolution.
#pragma once

#include <string>

namespace ztq::imageio {
class PageBitmap;
}

namespace qmk {

class AppMainCntlrCreatePNG {
public:
    // Raises "Err_FileCreateFailed" when the page cannot be coded or written. `index` is
    // not used.
    bool writeToPNG(const ztq::imageio::PageBitmap& bitmap, const std::string& path, int index);
};

}  // namespace qmk
