/*
 * Converts real values to the integer slider's hundredths, rounding to the nearest because 0.29 *
 * 100 falls just below 29 and a plain cast would give 28.
 */
#include "ZoomSlider.h"

#include <QSignalBlocker>

#include <cmath>

namespace qmk {
namespace {
int scaled(double v) {
    return static_cast<int>(std::lround(v * ZoomSlider::kScale));
}
}  // namespace

ZoomSlider::ZoomSlider(QWidget* parent) : ztq::VuSlider(parent) {
    setOrientation(Qt::Horizontal);
}

void ZoomSlider::setRealValue(double v) {
    const QSignalBlocker quiet(this);
    setValue(scaled(v));
}

void ZoomSlider::setMinValue(double v) {
    // A new limit can also shift the current value, so signals stay blocked here too.
    const QSignalBlocker quiet(this);
    setMinimum(scaled(v));
}

void ZoomSlider::setMaxValue(double v) {
    const QSignalBlocker quiet(this);
    setMaximum(scaled(v));
}

void ZoomSlider::setAltIncrement(double v) {
    setAltIncrementValue(scaled(v));
}

}  // namespace qmk
