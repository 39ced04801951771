// tagVUMIMAGEINFO: the algorithm library's image record, the same thirteen words
// as Vum::tagIMAGEINFO (its order word is read as dwRGBOrder).
#pragma once

#include "core/ImageInfo.h"

using tagVUMIMAGEINFO = Vum::tagIMAGEINFO;
