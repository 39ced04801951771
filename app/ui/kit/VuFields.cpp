/*
 * Lays out and paints the labels and draws the input field's frame. VuStaticTextField listens for
 * frame changes of its container; on one it measures its text in drawingFont(), hands plain
 * numbers to staticLabelLayout and writes the resulting frames back. Its paintEvent uses the same
 * font, so the measured width is the drawn width. VuTextField lets its base class paint first and
 * lays the frame on top, in a colour looked up at each paint.
 */
#include "VuFields.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <cmath>

#include "uikit/Fonts.h"
#include "uikit/ViewFrames.h"

namespace ztq {

StaticLabelLayout staticLabelLayout(double containerWidth, double textWidth, const RectU& label,
                                    std::optional<RectU> related, double scrollerWidth) {
    // With container 300, text 80, related width 200 and scroller 15, the label gets max(150 - 45,
    // 80) = 105 and the control x 110. It would end at 310, so the cut is 10 + 15 = 25: control x
    // 85, label width 80, right end 285.
    StaticLabelLayout out{label, related};
    out.label.x = 0;
    out.label.width = std::max(std::ceil(containerWidth / 2) - 45, std::ceil(textWidth));
    if (out.related) {
        out.related->x = out.label.width + 5;
        const double overflow = out.related->maxX() - containerWidth;
        if (overflow > 0) {
            const double cut = overflow + scrollerWidth;
            // Before the cut both values are whole numbers 5 apart, so the two floors drop the
            // same fraction and the gap stays 5.
            out.related->x = std::floor(out.related->x - cut);
            out.label.width = std::floor(out.label.width - cut);
        }
    }
    return out;
}

VuStaticTextField::VuStaticTextField(QWidget* parent) : QLabel(parent) {
    mObserver = NotificationCenter::defaultCenter().addObserver(
        kViewFrameDidChangeNotification, nullptr, [this](Notification& n) {
            // The parent is read at each notification, so a label moved to another container
            // follows the new one. The null test keeps a notification without a sender from
            // matching a label without a parent.
            if (n.sender != nullptr && n.sender == parentWidget()) {
                viewFrameDidChangeForStaticText();
            }
        });
}

VuStaticTextField::~VuStaticTextField() {
    // The observer's lambda holds this, so it must be gone before the label is.
    NotificationCenter::defaultCenter().removeObserver(mObserver);
}

QFont VuStaticTextField::drawingFont() const {
    const QFont f = font();
    // pixelSize() is -1 for a font set in points; QFontInfo then gives the size in pixels.
    const int size = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    return boldSystemFont(size);
}

void VuStaticTextField::viewFrameDidChangeForStaticText() {
    QWidget* container = parentWidget();
    if (container == nullptr) {
        return;
    }
    std::optional<RectU> related;
    // A control in another container stays put, as the layout works in this container's
    // coordinates.
    if (mRelatedObject && mRelatedObject->parentWidget() == container) {
        related = ViewFrames::frame(mRelatedObject);
    }
    const double scroller = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const StaticLabelLayout layout = staticLabelLayout(ViewFrames::frame(container).width,
                                                       QFontMetricsF(drawingFont()).horizontalAdvance(text()),
                                                       ViewFrames::frame(this), related, scroller);
    ViewFrames::setFrame(this, layout.label);
    if (related) {
        ViewFrames::setFrame(mRelatedObject, *layout.related);
    }
}

void VuStaticTextField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor colour = VuUI::controlTitleColor(0);
    colour.setAlphaF(isEnabled() ? 1.0 : kDisabledAlpha);
    p.setPen(colour);
    p.setFont(drawingFont());
    const int flags = int(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
    p.drawText(contentsRect(), flags, text());
}

void VuTitleTextField::setIsRounded(bool rounded) {
    mIsRounded = rounded;
    update();
}

void VuTitleTextField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    VuUI::drawSettingTitleWithFrame(p, {0, 0, double(width()), double(height())}, text(), mIsRounded);
}

VuOpenLinkTextField::VuOpenLinkTextField(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
}

void VuOpenLinkTextField::mousePressEvent(QMouseEvent* event) {
    if (isVisible() && isEnabled() && mAction) {
        mAction(this);
    }
    QLabel::mousePressEvent(event);
}

VuTextField::VuTextField(QWidget* parent) : VU_FTextField(parent) {
    // The frame is ours; the platform's bezel would show inside it.
    setFrame(false);
    setTextMargins(2, 0, 2, 0);
}

void VuTextField::setFrameColor(std::optional<QColor> color) {
    mFrameColor = std::move(color);
    update();
}

QColor VuTextField::currentFrameColor() const {
    // Focus wins over a colour set by the owner, which shows again once the focus leaves.
    if (hasFocus()) {
        return colorWithDeviceRGB(kAccentColour);
    }
    if (mFrameColor) {
        return *mFrameColor;
    }
    return window()->palette().color(QPalette::Window);
}

void VuTextField::paintEvent(QPaintEvent* event) {
    VU_FTextField::paintEvent(event);
    QPainter p(this);
    p.setPen(QPen(currentFrameColor(), 1));
    p.setBrush(Qt::NoBrush);
    // The half-point inset puts the 1-wide pen exactly on the outermost pixels: at width 100 the
    // sides run at 0.5 and 99.5, covering columns 0 and 99.
    p.drawRect(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0));
}

void VuTextField::focusInEvent(QFocusEvent* event) {
    VU_FTextField::focusInEvent(event);
    // The frame colour depends on the focus, so both focus handlers ask for a repaint.
    update();
}

void VuTextField::focusOutEvent(QFocusEvent* event) {
    VU_FTextField::focusOutEvent(event);
    update();
}

}  // namespace ztq
