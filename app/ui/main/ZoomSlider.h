// The preview's zoom slider: a kit slider whose value, range and alternate step are
// reals, held as hundredths by the integer slider underneath.
#pragma once

#include "VuViews.h"

namespace qmk {

class ZoomSlider : public ztq::VuSlider {
    Q_OBJECT
    Q_PROPERTY(double value READ realValue WRITE setRealValue)
    Q_PROPERTY(double minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(double altIncrementValue READ altIncrement WRITE setAltIncrement)

public:
    static constexpr double kScale = 100;
    explicit ZoomSlider(QWidget* parent = nullptr);

    double realValue() const { return value() / kScale; }
    void setRealValue(double v);
    double minValue() const { return minimum() / kScale; }
    void setMinValue(double v);
    double maxValue() const { return maximum() / kScale; }
    void setMaxValue(double v);
    double altIncrement() const { return altIncrementValue() / kScale; }
    void setAltIncrement(double v);
};

}  // namespace qmk
