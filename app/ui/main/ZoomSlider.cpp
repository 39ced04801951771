#include "ZoomSlider.h"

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
    setValue(scaled(v));
}

void ZoomSlider::setMinValue(double v) {
    setMinimum(scaled(v));
}

void ZoomSlider::setMaxValue(double v) {
    setMaximum(scaled(v));
}

void ZoomSlider::setAltIncrement(double v) {
    setAltIncrementValue(scaled(v));
}

}  // namespace qmk
