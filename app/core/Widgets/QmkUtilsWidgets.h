// QmkUtilsMethod's members on widgets, pictures, fonts and colours: adding, removing,
// hiding and stacking views (frames through the view layer, y-up), finding a control by
// tag, menu-sized and copied pictures, the desktop's file icons, text widths and colours.
// Main thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QTextOption>

#include <optional>
#include <vector>

class QWidget;

namespace QmkUtilsMethod {

// ceil(width + height * marginFrac) of the text in one line with the font; 0 for an
// empty text or no font.
double frameWidthFitString(const QString& text, const std::optional<QFont>& font, double marginFrac);

// A null icon for a null one; the icon itself when it holds fewer than two sizes; else a
// new 16 x 16 icon drawn from its 16 x 16 picture, or from its largest one.
QIcon imageForMenuIcon(const QIcon& image);
// A new picture with its own copy of the pixels (a null one stays as it is).
QPixmap remakeNewImage(const QPixmap& image);
// The desktop's icon for what is at the path, null when nothing is there.
QIcon fileIcnImage(const QString& path);
QIcon defaultOSFolderIcnImage();

// Adds the view to the parent (unless it is a direct child already), gives the parent
// the view's size keeping the parent's top edge and left side, and puts the view at the
// parent's origin.
void addViewAndFitView(QWidget* view, QWidget* parent);
// The parent takes the height `length` (the views' summed heights for 0 or less), keeping
// its width; the first view goes to its top-left corner, every further one directly
// below the one before it at the same x. Without a parent, the first view stays where it
// is and the others stack below it.
void layoutViews(const std::vector<QWidget*>& views, QWidget* parent, double length);
// The summed widths (horizontal) or heights of the views' frames.
double lengthOfViews(const std::vector<QWidget*>& views, bool horizontal);
void setHiddenForViews(const std::vector<QWidget*>& views, bool hidden);
void addViewsInParentView(QWidget* parent, const std::vector<QWidget*>& views);
void removeViewsInParentView(QWidget* parent, const std::vector<QWidget*>& views);
// Makes the view a child of the parent, keeping its frame and showing it unless it was
// hidden on its own; nothing when it is a direct child already.
void addViewInParentView(QWidget* parent, QWidget* view);
// Takes the view out of the parent (it becomes a hidden, parentless widget that its owner
// keeps) only when it is a direct child of that parent.
void removeViewInParentView(QWidget* parent, QWidget* view);
bool isAddedView(const QWidget* parent, const QWidget* view);
void setHiddenItem(QWidget* item, bool hidden);
// The view itself or the first view below it with the tag; null when none.
QWidget* itemInViewFromTag(QWidget* view, int tag);

// Line-break modes of a paragraph.
enum class LineBreakMode {
    ByWordWrapping = 0,
    ByCharWrapping = 1,
    ByClipping = 2,
    ByTruncatingHead = 3,
    ByTruncatingTail = 4,
    ByTruncatingMiddle = 5,
};
// A text with its paragraph's line-break mode, and what that means to Qt's text drawing.
struct AttributedText {
    QString text;
    LineBreakMode lineBreak = LineBreakMode::ByWordWrapping;

    QTextOption::WrapMode wrapMode() const;
    // ElideNone for the wrapping and clipping modes.
    Qt::TextElideMode elideMode() const;
};
AttributedText attrStrForLineBreak(const QString& text, LineBreakMode mode);

// Gives a widget that shows a text (one with a "text" property) the application's text
// colours of enabled (true) or disabled (false) controls.
void setEnabledForText(bool enabled, QWidget* item);
// The colour of four components red, green, blue, alpha in 0..1 (clamped); opaque
// white for none.
QColor colorWithDeviceWithComp(const float* components);

}  // namespace QmkUtilsMethod
