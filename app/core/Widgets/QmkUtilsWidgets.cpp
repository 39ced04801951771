/*
 * Places, stacks, hides and recolours widgets, and makes menu-sized icons and copied pictures.
 * Positions are read and written through ViewFrames, so code that puts one view under another
 * first asks whether the container is flipped, which decides the sign of "below". Adding and
 * removing both rest on isAddedView, which makes repeated calls harmless. Where a list of views is
 * measured, null entries are dropped first, so that views, sizes and origins can share one index.
 */
#include "QmkUtilsWidgets.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "PathChecks.h"
#include "VuLayout.h"
#include "uikit/ViewFrames.h"
#include "uikit/ViewTags.h"

using ztq::RectU;
using ztq::ViewFrames;

namespace QmkUtilsMethod {

namespace {

// Keeps the order and drops the nulls. sizesOf hands its entries straight to ViewFrames::frame, so
// its callers filter the list here first.
std::vector<QWidget*> present(const std::vector<QWidget*>& views) {
    std::vector<QWidget*> out;
    std::copy_if(views.begin(), views.end(), std::back_inserter(out),
                 [](QWidget* v) { return v != nullptr; });
    return out;
}

std::vector<ztq::SizeU> sizesOf(const std::vector<QWidget*>& views) {
    std::vector<ztq::SizeU> sizes;
    for (QWidget* v : views) {
        sizes.push_back(ViewFrames::frame(v).size());
    }
    return sizes;
}

// Whether the view's own frame counts y downwards (its container is flipped).
bool inFlippedContainer(const QWidget* view) {
    // A window counts as not flipped even when it has a parent widget, because that parent is its
    // owner and not its container.
    return !view->isWindow() && view->parentWidget() && ViewFrames::isFlipped(view->parentWidget());
}

}  // namespace

double frameWidthFitString(const QString& text, const std::optional<QFont>& font, double marginFrac) {
    if (text.isEmpty() || !font) {
        return 0;
    }
    const QSizeF size = QFontMetricsF(*font).size(Qt::TextSingleLine, text);
    // With a width of 50.2, a height of 16 and a marginFrac of 0.5 this is ceil(58.2) = 59.
    // Rounding up keeps the last glyph from being cut off.
    return std::ceil(size.width() + size.height() * marginFrac);
}

QIcon imageForMenuIcon(const QIcon& image) {
    if (image.isNull()) {
        return {};
    }
    const QList<QSize> sizes = image.availableSizes();
    if (sizes.size() < 2) {
        return image;
    }
    const QSize menuSize(16, 16);
    QSize pick = menuSize;
    // Without an exact 16 x 16 picture the one with the largest area is scaled down: of 32 x 32
    // (1024) and 48 x 48 (2304) it takes the second. The product is made in qint64 so that large
    // sizes cannot overflow an int.
    if (!sizes.contains(menuSize)) {
        pick = *std::max_element(sizes.begin(), sizes.end(), [](const QSize& a, const QSize& b) {
            return qint64(a.width()) * a.height() < qint64(b.width()) * b.height();
        });
    }
    QPixmap icon(menuSize);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRect(QPoint(0, 0), menuSize), image.pixmap(pick, 1.0));
    // Painting must end before the pixmap is copied into the icon, since a pixmap should not be
    // copied while a painter is active on it.
    painter.end();
    return QIcon(icon);
}

QPixmap remakeNewImage(const QPixmap& image) {
    if (image.isNull()) {
        return image;
    }
    // Copying a QPixmap shares its pixels until one side changes; the detour through
    // QImage::copy() makes a separate set at once.
    return QPixmap::fromImage(image.toImage().copy());
}

QIcon fileIcnImage(const QString& path) {
    // The icon provider can return a generic icon for a path that does not exist, so existence is
    // checked first. Callers can then treat a null icon as "nothing there" and choose a fallback.
    if (!ztq::desktop::isExistsFile(path)) {
        return {};
    }
    return QFileIconProvider().icon(QFileInfo(path));
}

QIcon defaultOSFolderIcnImage() {
    return QFileIconProvider().icon(QAbstractFileIconProvider::Folder);
}

void addViewAndFitView(QWidget* view, QWidget* parent) {
    if (!view || !parent) {
        return;
    }
    addViewInParentView(parent, view);
    // Taken before the parent is resized, so that the last step can give the view back this size.
    const ztq::SizeU size = ViewFrames::frame(view).size();
    ViewFrames::setFrame(parent,
                         frameFittedToView(ViewFrames::frame(parent), size, inFlippedContainer(parent)));
    // Set after the parent: its resize may have moved or resized the view by its mask.
    ViewFrames::setFrame(view, {0, 0, size.width, size.height});
}

// Moves the views without adding them to the parent, so they must be its children already for the
// positions to make sense.
void layoutViews(const std::vector<QWidget*>& views, QWidget* parent, double length) {
    const std::vector<QWidget*> list = present(views);
    const std::vector<ztq::SizeU> sizes = sizesOf(list);
    ztq::PointU first;
    bool flipped = false;
    if (parent) {
        // For views 30 and 20 high and a length of 0 the parent becomes 50 high. Unflipped, the
        // first view starts at y = 50 - 30 = 20 and the second at 0; flipped, they start at 0 and
        // 30.
        const double height = length > 0 ? length : QmkUtilsMethod::lengthOfViews(sizes, false);
        ViewFrames::setFrameSize(parent, {ViewFrames::frame(parent).width, height});
        flipped = ViewFrames::isFlipped(parent);
        if (!list.empty()) {
            first = {0, flipped ? 0 : height - sizes.front().height};
        }
    } else if (!list.empty()) {
        const RectU f = ViewFrames::frame(list.front());
        first = {f.x, f.y};
        // With no parent given, the direction comes from the container the first view sits in.
        flipped = inFlippedContainer(list.front());
    }
    const std::vector<ztq::PointU> origins = stackedOrigins(first, sizes, flipped);
    for (std::size_t k = 0; k < list.size(); ++k) {
        ViewFrames::setFrameOrigin(list[k], origins[k].x, origins[k].y);
    }
}

double lengthOfViews(const std::vector<QWidget*>& views, bool horizontal) {
    return QmkUtilsMethod::lengthOfViews(sizesOf(present(views)), horizontal);
}

void setHiddenForViews(const std::vector<QWidget*>& views, bool hidden) {
    for (QWidget* v : present(views)) {
        v->setHidden(hidden);
    }
}

void addViewsInParentView(QWidget* parent, const std::vector<QWidget*>& views) {
    for (QWidget* v : views) {
        addViewInParentView(parent, v);
    }
}

void removeViewsInParentView(QWidget* parent, const std::vector<QWidget*>& views) {
    for (QWidget* v : views) {
        removeViewInParentView(parent, v);
    }
}

void addViewInParentView(QWidget* parent, QWidget* view) {
    if (!parent || !view || view == parent || isAddedView(parent, view)) {
        return;
    }
    // isHidden() is also true for a new widget that was never shown, so the explicit show/hide
    // attribute tells a deliberate hide apart. Both must be read before setParent(), which hides
    // the widget itself.
    const bool hiddenOnItsOwn = view->isHidden() && view->testAttribute(Qt::WA_WState_ExplicitShowHide);
    // setParent() moves the widget to the new parent's origin, so the frame is saved before and
    // set again after.
    const RectU frame = ViewFrames::frame(view);
    view->setParent(parent);
    ViewFrames::setFrame(view, frame);
    // Qt hides a widget that changes its parent; a subview shows unless hidden itself.
    if (!hiddenOnItsOwn) {
        view->show();
    }
}

void removeViewInParentView(QWidget* parent, QWidget* view) {
    if (parent && view && isAddedView(parent, view)) {
        view->setParent(nullptr);
    }
}

bool isAddedView(const QWidget* parent, const QWidget* view) {
    // A dialog owned by the parent is a window and does not count as added. addViewInParentView
    // would therefore embed it, as setParent() with one argument clears the window flag.
    return parent && view && !view->isWindow() && view->parentWidget() == parent;
}

void setHiddenItem(QWidget* item, bool hidden) {
    // isHidden() reports the widget's own flag and not whether it is on screen, so the comparison
    // also holds inside a hidden parent.
    if (item && item->isHidden() != hidden) {
        item->setHidden(hidden);
    }
}

QWidget* itemInViewFromTag(QWidget* view, int tag) {
    return view ? ztq::viewWithTag(view, tag) : nullptr;
}

QTextOption::WrapMode AttributedText::wrapMode() const {
    switch (lineBreak) {
        case LineBreakMode::ByWordWrapping:
            return QTextOption::WordWrap;
        case LineBreakMode::ByCharWrapping:
            return QTextOption::WrapAnywhere;
        default:
            return QTextOption::NoWrap;
    }
}

Qt::TextElideMode AttributedText::elideMode() const {
    switch (lineBreak) {
        case LineBreakMode::ByTruncatingHead:
            return Qt::ElideLeft;
        case LineBreakMode::ByTruncatingTail:
            return Qt::ElideRight;
        case LineBreakMode::ByTruncatingMiddle:
            return Qt::ElideMiddle;
        default:
            return Qt::ElideNone;
    }
}

AttributedText attrStrForLineBreak(const QString& text, LineBreakMode mode) {
    return {text, mode};
}

void setEnabledForText(bool enabled, QWidget* item) {
    // Looks the property up in the meta object, inherited ones included, so labels, buttons and
    // line edits qualify without a cast to each type.
    if (!item || item->metaObject()->indexOfProperty("text") < 0) {
        return;
    }
    // Colours come from the application's palette for this kind of widget and not from the item's
    // own, which an earlier call may have overwritten. Switching back and forth therefore restores
    // the standard colours.
    const QPalette standard = QApplication::palette(item);
    const QPalette::ColorGroup from = enabled ? QPalette::Active : QPalette::Disabled;
    QPalette palette = item->palette();
    // Every group gets the one colour: the text keeps it whatever the widget's own state.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, role, standard.color(from, role));
        }
    }
    item->setPalette(palette);
}

// A non-null pointer must lead to at least four floats. Out-of-range values are clamped, 1.5 to 1
// and -0.2 to 0, because QColor::fromRgbF expects components within 0..1.
QColor colorWithDeviceWithComp(const float* components) {
    if (!components) {
        return QColor(255, 255, 255);
    }
    // NaN counts as 0.
    auto unit = [](float v) { return v > 0 ? std::min(v, 1.0f) : 0.0f; };
    return QColor::fromRgbF(unit(components[0]), unit(components[1]), unit(components[2]),
                            unit(components[3]));
}

}  // namespace QmkUtilsMethod
