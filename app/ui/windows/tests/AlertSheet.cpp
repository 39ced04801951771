// The alert panel in styles 2 and 1 and a flat window's panel look, on a gray ground.
#include <QPaintEvent>
#include <QPainter>

#include "Screenshots.h"
#include "VuAlert.h"

namespace ztq::test {
namespace {

// Builds one still picture for the screenshot registry. The constructor lets each alert lay itself
// out in its own window, then moves the content views side by side into this widget, which paints
// only the ground. The alerts stay in mAlerts for the life of the sheet.
class AlertSheet : public QWidget {
public:
    AlertSheet() {
        int x = 10;
        for (int style : {2, 1}) {
            auto alert = style == 2
                             ? VuAlert::alertWithMessageText(
                                   QStringLiteral("The scanner is not connected."), QString(), QString(),
                                   QString(), QStringLiteral("Check the cable and the power switch."))
                             : VuAlert::alertWithMessageText(QStringLiteral("Discard the scanned pages?"),
                                                             QStringLiteral("Discard"),
                                                             QStringLiteral("Cancel"), QString(),
                                                             QStringLiteral("The pages are not saved yet."));
            alert->setAlertStyle(style);
            // Has to run before the content is taken, since its width sets where the next panel
            // starts.
            alert->layout();
            // The panel's content, moved into the sheet.
            VuFlatWindowContentView* content = alert->window()->contentView();
            content->setParent(this);
            content->move(x, 10);
            x += content->width() + 10;
            mAlerts.push_back(std::move(alert));
        }
        auto* panel = new VuFlatWindowContentView(this);
        // No layout runs for this bare panel, so its size is fixed here; x already stands 10 past
        // the last alert.
        panel->setGeometry(x, 10, 300, 150);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0xD0, 0xD0, 0xD0)); }

private:
    std::vector<std::unique_ptr<VuAlert>> mAlerts;
};

// Given as a factory because this constant is set up during static initialisation, when no
// QApplication exists and a QWidget cannot be built.
const ScreenshotRegistration kAlertSheet("alert-panel", QSize(1200, 260),
                                         [] { return std::make_unique<AlertSheet>(); });

}  // namespace
}  // namespace ztq::test
