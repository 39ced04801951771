// The page as the orientation engine sees it: 8-bit gray, reduced by whole factors
// to about 150 dpi, where printed text keeps its shape and detection costs a
// quarter of the full 300 dpi page.
#pragma once

#include <cstdint>
#include <vector>

#include "Qlmc.h"

namespace qlmc {

struct ReducedPage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t ppi = 0;          // 0 when the page's resolution is not known
    std::vector<uint8_t> px;  // width bytes a row, 0 black
};

constexpr int32_t kDetectPpi = 150;

// Whole reduction factor for a resolution: 1 up to 299 dpi, 2 from 300, 4 from 600.
int32_t reduceFactor(int32_t ppi);

// False for a page the record does not describe soundly (no pixels, sizes not
// positive, rows shorter than the width needs, an unknown kind), out untouched.
bool checkPage(const QLMCPAGE& page);

// The page averaged over blocks of reduceFactor(x) by reduceFactor(y) pixels (the
// last block of a row or column may be shorter). Throws std::bad_alloc.
ReducedPage reducePage(const QLMCPAGE& page);

}  // namespace qlmc
