// The rotation's text-slant measurement (dwFlag bit 0): not available in this
// build, so a page asking for it is refused as an operation not handled.
#include "VumIp/RotateImage.h"

uint32_t DetectTextSlant_for_RotateImage(tagVUMIMAGEINFO* /*src*/, tagROTATEINFO* /*info*/) {
    return ROTATE_ERR_GEOMETRY;
}
