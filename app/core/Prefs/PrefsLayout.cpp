#include "PrefsLayout.h"

#include <cmath>

namespace qmk {

double prefsTabHeight(const std::vector<QRectF>& controlFrames) {
    QRectF united;
    for (const QRectF& frame : controlFrames) {
        // QRectF::united skips empty rectangles; a zero-height control still counts.
        united = united.isNull() ? frame : united.united(frame.normalized());
    }
    return std::ceil(united.height()) + 60.0;
}

}  // namespace qmk
