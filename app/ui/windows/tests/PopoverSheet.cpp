// The balloon with its arrow on each of the four sides, on a gray ground.
#include <QPaintEvent>
#include <QPainter>

#include "Screenshots.h"
#include "VuPopoverWindow.h"

namespace ztq::test {
namespace {

class PopoverSheet : public QWidget {
public:
    PopoverSheet() {
        for (int side = 0; side < 4; ++side) {
            auto* view = new VuPopoverWindowContentView(this);
            view->setGeometry(10 + side * 230, 10, 220, 160);
            view->setRectEdge(side * 2);
            view->setValueFromCorner(side == 0 ? 30 : 60);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0xD0, 0xD0, 0xD0)); }
};

const ScreenshotRegistration kPopoverSheet("popover-balloon", QSize(930, 180),
                                           [] { return std::make_unique<PopoverSheet>(); });

}  // namespace
}  // namespace ztq::test
