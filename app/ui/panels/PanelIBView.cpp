/*
 * Runs the panel grids: it paints the edge gradients, tracks hover, handles clicks and renaming,
 * and keeps the widgets shared by all grids in step. Clicks and Space end in
 * setCellSelectionIndexes, which writes the flags into the models, renders the changed pictures
 * and reloads. A reload replaces cells, so delayed calls and the title editor refer to a panel by
 * index and look its cell up again. Reload, scroll and resize detach this grid's hover buttons,
 * commit a title edit and queue a rebuild of the tool tip areas. The shared buttons and editor
 * belong to whichever grid's viewport is their parent, and having no parent means they are not in
 * use.
 */
#include "PanelIBView.h"

#include <QApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "PanelModel.h"
#include "PanelStatics.h"
#include "VuButtons.h"
#include "VuFields.h"
#include "foundation/NotificationCenter.h"
#include "foundation/qt/MainThread.h"
#include "uikit/Fonts.h"
#include "uikit/KeyCodes.h"

namespace ztq {

namespace {

// Dynamic property holding an item index. The title editor stores its index here for the later
// commit, and paintEvent reads it to keep the shared widgets over their item.
const char* const kEditorIndexProperty = "ztqPanelIndex";
constexpr int kTitleEditorLength = 40;

// Shared widgets are children of the scroll area's viewport, so the grid is the grandparent. The
// result is null for a detached widget or one inside another kind of view.
PanelIBView* gridOf(const QWidget* child) {
    const QWidget* viewport = child ? child->parentWidget() : nullptr;
    return dynamic_cast<PanelIBView*>(viewport ? viewport->parentWidget() : nullptr);
}

// Detaches without deleting: PanelStatics still holds the pointer, so the next showTools can use
// the same button again, in this grid or another.
void removeButton(VuToolButton* button) {
    button->hide();
    button->setParent(nullptr);
}

}  // namespace

// ------------------------------------------------------------------------- VuIBView

VuIBView::VuIBView(QWidget* parent) : ImageBrowserView(parent) {}

// The mask keeps the low 24 bits, so 0xFF102030 is stored as 0x102030. Before the strips exist
// only the number is kept, and viewDidMoveToWindow applies it. Both strips are nearly opaque
// (0.95) at the outer edge and nearly clear (0.1) towards the content, which is why their start
// and end alphas are swapped.
void VuIBView::setShadowColor(uint32_t rgb) {
    mShadowColor = rgb & 0xFFFFFF;
    if (mBottomShadow) {
        mBottomShadow->startColour = colorWithDeviceRGB(mShadowColor, 0.95);
        mBottomShadow->endColour = colorWithDeviceRGB(mShadowColor, 0.1);
    }
    if (mTopShadow) {
        mTopShadow->startColour = colorWithDeviceRGB(mShadowColor, 0.1);
        mTopShadow->endColour = colorWithDeviceRGB(mShadowColor, 0.95);
    }
    viewport()->update();
}

// The new strips have neither colour nor frame, so the stored colour is applied again and the
// layout run before anything is painted.
void VuIBView::viewDidMoveToWindow() {
    mBottomShadow.emplace();
    mTopShadow.emplace();
    setShadowColor(mShadowColor);
    layoutStrips();
}

// Dropping the strips also resets the test in showEvent, so a view that is shown again builds new
// ones.
void VuIBView::removeFromSuperview() {
    hide();
    setParent(nullptr);
    mTopShadow.reset();
    mBottomShadow.reset();
}

// Runs after each resize, because the top strip hangs from the height: at a height of 400 it
// starts at y = 394, while the bottom strip stays at 0.
void VuIBView::layoutStrips() {
    const double w = viewport()->width();
    const double h = viewport()->height();
    if (mBottomShadow) {
        mBottomShadow->frame = {0, 0, w, kShadowHeight};
    }
    if (mTopShadow) {
        mTopShadow->frame = {0, h - kShadowHeight, w, kShadowHeight};
    }
}

void VuIBView::drawForeground(QPainter& painter) {
    const double h = viewport()->height();
    for (const auto* strip : {&mBottomShadow, &mTopShadow}) {
        if (!*strip) {
            continue;
        }
        const QRectF r = (*strip)->frame.toQt(h);
        // The gradient runs from the rectangle's lower edge to its upper one, since Qt's y grows
        // downwards while startColour belongs to the bottom edge.
        QLinearGradient gradient(r.left(), r.bottom(), r.left(), r.top());
        gradient.setColorAt(0, (*strip)->startColour);
        gradient.setColorAt(1, (*strip)->endColour);
        painter.fillRect(r, gradient);
    }
}

void VuIBView::resizeEvent(QResizeEvent* event) {
    ImageBrowserView::resizeEvent(event);
    layoutStrips();
}

void VuIBView::showEvent(QShowEvent* event) {
    ImageBrowserView::showEvent(event);
    // Show events recur, for instance after a hide, so the strips are made only when there are
    // none.
    if (!mTopShadow) {
        viewDidMoveToWindow();
    }
}

// The test uses the full item frame, which is wider than the hover area of hoverIndexAt. On a
// miss, the reported frame is that of the last visible item.
std::size_t VuIBView::indexAtPoint(PointU point, RectU* frame) const {
    RectU last{};
    for (std::size_t i : visibleItemIndexes()) {
        last = itemFrameAtIndex(i);
        if (last.contains(point)) {
            if (frame) {
                *frame = last;
            }
            return i;
        }
    }
    if (frame) {
        *frame = last;
    }
    return kNotFound;
}

// ---------------------------------------------------------------------- PanelIBView

PanelIBView::PanelIBView(QWidget* parent) : VuIBView(parent) {
    // Without tracking, Qt sends move events only while a button is held, and hover would not
    // work.
    viewport()->setMouseTracking(true);
}

// Pending delayed calls would otherwise run on a destroyed grid. The shared widgets must leave the
// viewport first, because Qt deletes a widget's children along with it and PanelStatics would be
// left with dangling pointers.
PanelIBView::~PanelIBView() {
    MainThread::cancelPreviousPerformRequests(this);
    hideTools(this);
    VuTextField* editor = PanelStatics::shared().fieldEditor;
    if (editor && editor->parentWidget() == viewport()) {
        editor->hide();
        editor->setParent(nullptr);
    }
}

std::unique_ptr<ImageBrowserCell> PanelIBView::newCellForRepresentedItem(
    const std::shared_ptr<ImageBrowserItem>& /*item*/) {
    return std::make_unique<PanelIBCell>();
}

PanelIBCell* PanelIBView::panelCellAtIndex(std::size_t index) const {
    return dynamic_cast<PanelIBCell*>(cellForItemAtIndex(index));
}

qmk::PanelModel* PanelIBView::panelAtIndex(std::size_t index) const {
    const PanelIBCell* cell = panelCellAtIndex(index);
    return cell ? cell->panel() : nullptr;
}

// Reads the models' flags, not the browser's own selectionIndexes(). The two selections are
// separate, and only Space copies the browser's into the flags.
IndexSet PanelIBView::cellSelectionIndexes() const {
    IndexSet selected;
    for (std::size_t i = 0; i < numberOfItems(); ++i) {
        if (const qmk::PanelModel* panel = panelAtIndex(i); panel && panel->isSelected()) {
            selected.insert(i);
        }
    }
    return selected;
}

// Takes the complete wanted selection: a panel not in the set is deselected. With 1 and 2
// selected, passing {2, 5} renders 1 and 5 again and leaves 2 alone. Passing the current selection
// does nothing, which avoids a reload that would remove the hover buttons.
void PanelIBView::setCellSelectionIndexes(const IndexSet& indexes) {
    bool changed = false;
    for (std::size_t i = 0; i < numberOfItems(); ++i) {
        qmk::PanelModel* panel = panelAtIndex(i);
        const bool on = indexes.contains(i);
        if (panel && panel->isSelected() != on) {
            panel->setIsSelected(on);
            PanelIBCell::createPanelImage(panel, panel->panelSizeType());
            changed = true;
        }
    }
    if (changed) {
        reloadData();
    }
}

// ---------------------------------------------------------------------- hover tools

void PanelIBView::showTools(PanelIBCell* cell) {
    if (cell == nullptr) {
        return;
    }
    auto& buttons = PanelStatics::shared().editButtons;
    for (int slot = 0; slot < 3; ++slot) {
        const auto toolSlot = static_cast<PanelIBCell::ToolSlot>(slot);
        const RectU frame = cell->toolFrame(toolSlot);
        if (frame.isEmpty()) {
            continue;
        }
        VuToolButton* button = buttons[slot];
        // A button still sitting in another grid is detached first, so that the parent check
        // further down moves it into this viewport.
        if (button && button->parentWidget() && button->parentWidget() != viewport()) {
            removeButton(button);
        }
        button = cell->makeToolButton(toolSlot, button);
        // The result is stored even when null, as for the two toggles on a panel that is not a
        // job, so the slot always matches what the factory returned.
        buttons[slot] = button;
        if (button == nullptr) {
            continue;
        }
        if (button->parentWidget() == nullptr) {
            button->setParent(viewport());
        }
        button->setGeometry(viewportRect(frame).toAlignedRect());
        // Changing a widget's parent hides it, so it has to be shown again after the move.
        button->show();
        button->raise();
    }
}

void PanelIBView::hideTools(PanelIBView* view) {
    for (VuToolButton* button : PanelStatics::shared().editButtons) {
        if (!button || !button->parentWidget()) {
            continue;
        }
        // The parent test spares buttons that have already moved to another grid, so one grid's
        // scroll or reload does not take away tools shown in a different one.
        if (view == nullptr || button->parentWidget() == view->viewport()) {
            removeButton(button);
        }
    }
}

std::size_t PanelIBView::hoverIndexAt(PointU point) const {
    const RectU visible = visibleRect();
    for (std::size_t i : visibleItemIndexes()) {
        const PanelIBCell* cell = panelCellAtIndex(i);
        if (!cell) {
            continue;
        }
        // Clipping to the visible rectangle keeps half-scrolled panels honest: if an image spans y
        // 0 to 100 and the view starts at 60, only 60 to 100 counts as hover.
        const RectU area = itemFrameAtIndex(i).intersected(cell->imageFrame()).intersected(visible);
        if (area.contains(point)) {
            return i;
        }
    }
    return kNotFound;
}

// Does nothing while the window is inactive or the point lies outside the visible part. It only
// shows tools; removing them is left to the callers.
void PanelIBView::updateMouseByMove(std::optional<PointU> point) {
    if (window() == nullptr || !window()->isActiveWindow()) {
        return;
    }
    const PointU p = point ? *point : documentPoint(viewport()->mapFromGlobal(QCursor::pos()));
    if (!visibleRect().contains(p)) {
        return;
    }
    PanelIBCell* cell = panelCellAtIndex(indexAtPoint(p));
    if (cell && cell->panel()) {
        showTools(cell);
    }
}

void PanelIBView::mouseMoveEvent(QMouseEvent* event) {
    VuIBView::mouseMoveEvent(event);
    const PointU p = documentPoint(event->position());
    const std::size_t index = hoverIndexAt(p);
    // Going from panel 3 to panel 4 removes the old buttons before new ones appear. Moving within
    // panel 3 keeps them and merely updates them below.
    if (index != mHoverIndex && mHoverIndex != kNotFound) {
        hideTools(this);  // left the panel's area
    }
    mHoverIndex = index;
    if (index != kNotFound) {
        updateMouseByMove(p);
    }
}

bool PanelIBView::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::Enter:
            if (auto* enter = static_cast<QEnterEvent*>(event)) {
                const PointU p = documentPoint(enter->position());
                mHoverIndex = hoverIndexAt(p);
                if (mHoverIndex != kNotFound) {
                    updateMouseByMove(p);
                }
            }
            break;
        case QEvent::Leave: {
            // Entering one of our own buttons also leaves the viewport.
            bool overTool = false;
            for (VuToolButton* button : PanelStatics::shared().editButtons) {
                // A button under the pointer keeps the tools and mHoverIndex as they are; hiding
                // it here would make it vanish just as the user reaches for it.
                overTool =
                    overTool || (button && button->parentWidget() == viewport() && button->underMouse());
            }
            if (!overTool) {
                mHoverIndex = kNotFound;
                hideTools(this);
            }
            break;
        }
        case QEvent::ToolTip: {
            const auto* help = static_cast<QHelpEvent*>(event);
            const PointU p = documentPoint(help->pos());
            for (const ToolTipArea& area : mToolTipAreas) {
                if (area.frame.contains(p) && mToolTipProvider) {
                    QToolTip::showText(help->globalPos(), mToolTipProvider(area.panel.get()), viewport());
                    return true;
                }
            }
            QToolTip::hideText();
            // The event counts as handled even when no area matches, so the base class does not
            // show a tip of its own.
            return true;
        }
        default:
            break;
    }
    return VuIBView::viewportEvent(event);
}

// ---------------------------------------------------------------------- tool tips

void PanelIBView::recalcToolTipArea() {
    mToolTipAreas.clear();
    // Each item gets an entry, with a null panel if its cell or item is of another type. The
    // shared pointer keeps the panel alive until the next rebuild, even if the grid drops it
    // earlier.
    for (std::size_t i = 0; i < numberOfItems(); ++i) {
        const auto* cell = panelCellAtIndex(i);
        const auto* item = cell ? dynamic_cast<const PanelItem*>(cell->representedItem().get()) : nullptr;
        mToolTipAreas.push_back({itemFrameAtIndex(i), item ? item->model() : nullptr});
    }
}

void PanelIBView::scheduleToolTipArea() {
    // Cancelling first folds a burst of scroll or resize events into a single rebuild, which walks
    // over all items.
    MainThread::cancelPreviousPerformRequests(this, &PanelIBView::recalcToolTipArea);
    MainThread::performAfterDelay(this, &PanelIBView::recalcToolTipArea, MainThread::Duration(0));
}

// ---------------------------------------------------------------------- reload, frame, scroll

void PanelIBView::reloadData() {
    VuIBView::reloadData();
    scheduleToolTipArea();
    hideTools(this);
    // Unlike scroll and resize, this also commits an edit running in another grid. The commit
    // reloads the editor's grid, but the editor is detached by then, so the nested call returns at
    // once and the recursion ends.
    hideFieldEditor();
}

void PanelIBView::resizeEvent(QResizeEvent* event) {
    VuIBView::resizeEvent(event);
    hideTools(this);
    scheduleToolTipArea();
    if (VuTextField* editor = PanelStatics::shared().fieldEditor;
        editor && editor->parentWidget() == viewport()) {
        hideFieldEditor();
    }
}

void PanelIBView::scrollContentsBy(int dx, int dy) {
    VuIBView::scrollContentsBy(dx, dy);
    didScroll();
}

void PanelIBView::didScroll() {
    hideTools(this);
    scheduleToolTipArea();
    if (VuTextField* editor = PanelStatics::shared().fieldEditor;
        editor && editor->parentWidget() == viewport()) {
        hideFieldEditor();
    }
}

Qt::DropActions PanelIBView::draggingSourceOperationMask(bool /*isLocal*/) const {
    return Qt::IgnoreAction;  // panels never leave the application
}

QImage PanelIBView::draggedImage() {
    const PointU p = documentPoint(viewport()->mapFromGlobal(QCursor::pos()));
    PanelIBCell* cell = panelCellAtIndex(indexAtPoint(p));
    const qmk::PanelModel* model = cell ? cell->panel() : nullptr;
    if (!model || model->dispImage().isNull()) {
        return {};
    }
    // The painter works on a separate copy, so the selection marks drawn below do not reach the
    // model's stored picture.
    QImage copy = model->dispImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (model->isSelected()) {
        const double w = copy.width();
        const double h = copy.height();
        // The outline has y up and the image y down, so this maps y to h - y: with h = 100, a
        // point at 2 lands at 98.
        const QTransform flip(1, 0, 0, -1, 0, h);
        const QPainterPath outline = flip.map(PanelIBCell::contentsPathWithFrame({0, 0, w, h}));
        QPainter painter(&copy);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(outline, QColor(255, 200, 0, int(0.1 * 255)));
        QPainterPath ring;
        ring.addRect(0, 0, w, h);
        // The clip is the full rectangle minus the outline inset by 2 on each side. Filling the
        // outline through it colours just a 2-pixel border.
        ring = ring.subtracted(flip.map(PanelIBCell::contentsPathWithFrame({2, 2, w - 4, h - 4})));
        painter.setClipPath(ring);
        painter.fillPath(outline, QColor(253, 161, 40));
    }
    const RectU frame = cell->imageFrame();
    return copy.scaled(QSize(int(frame.width), int(frame.height)), Qt::IgnoreAspectRatio,
                       Qt::SmoothTransformation);
}

// ---------------------------------------------------------------------- title editing

void PanelIBView::showFieldEditor(PanelIBCell* cell) {
    qmk::PanelModel* model = cell ? cell->panel() : nullptr;
    if (model == nullptr) {
        return;
    }
    auto& editor = PanelStatics::shared().fieldEditor;
    if (!editor) {
        editor = new VuTextField();
        editor->setFont(systemFont(16));
        editor->setAlignment(Qt::AlignHCenter);
        // Line breaks are refused, which keeps the title on one line.
        editor->setInvalidCharsInString(QStringLiteral("\r\n"));
        editor->setValidLength(kTitleEditorLength);
        editor->setAutoFillBackground(true);
        editor->setAttribute(Qt::WA_MacShowFocusRect, false);
        VuTextField* field = editor;
        QObject::connect(field, &QLineEdit::editingFinished, field, [field] {
            // editingFinished comes on Return as well as on loss of focus. An editor without a
            // parent has already been committed or not yet placed, so there is nothing to do.
            if (field->parentWidget()) {
                hideFieldEditor();
            }
        });
    } else {
        hideFieldEditor();
    }
    // The commit above may have reloaded this grid, which replaces its cells.
    const std::size_t index = cell->indexOfRepresentedItem();
    PanelIBCell* current = panelCellAtIndex(index);
    model = current ? current->panel() : nullptr;
    if (model == nullptr) {
        return;
    }
    // The index is stored rather than the cell, since a reload during the edit would replace the
    // cell.
    editor->setProperty(kEditorIndexProperty, qulonglong(index));
    editor->setText(QString::fromStdString(model->dispTitle()));
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, model->isSelected() ? QColor(255, 249, 228) : QColor(Qt::white));
    editor->setPalette(palette);
    editor->setParent(viewport());
    editor->setGeometry(viewportRect(current->titleFrame()).toAlignedRect());
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
}

void PanelIBView::showFieldEditorAtIndex(std::size_t index) {
    showFieldEditor(panelCellAtIndex(index));
}

bool PanelIBView::hideFieldEditor() {
    // Hiding the focused editor makes it lose focus, which can emit editingFinished and call this
    // method again. The flag turns that nested call into a no-op, so a title is committed once.
    static bool sCommitting = false;
    VuTextField* editor = PanelStatics::shared().fieldEditor;
    if (!editor || !editor->parentWidget() || sCommitting) {
        return true;
    }
    sCommitting = true;
    // The grid, index and text are read before the editor is detached, because the grid can only
    // be found through the editor's parent.
    PanelIBView* grid = gridOf(editor);
    qmk::PanelModel* model =
        grid ? grid->panelAtIndex(editor->property(kEditorIndexProperty).toULongLong()) : nullptr;
    const QString title = editor->text().trimmed();
    editor->hide();
    editor->setParent(nullptr);
    if (model) {
        model->setDispTitle(title.toStdString());
        // The title is part of the picture, so a new one has to be rendered before the reload can
        // show it.
        PanelIBCell::createPanelImage(model, model->panelSizeType());
    }
    sCommitting = false;
    if (grid) {
        grid->reloadData();
    }
    return true;
}

// ---------------------------------------------------------------------- mouse and keys

void PanelIBView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Kept in document coordinates, so a scroll between press and release changes the point
        // and the release no longer counts as a click.
        PanelStatics::shared().mouseDownPt = documentPoint(event->position());
    }
    VuIBView::mousePressEvent(event);
}

void PanelIBView::mouseReleaseEvent(QMouseEvent* event) {
    const PointU p = documentPoint(event->position());
    const std::size_t index = indexOfItemAtPoint(p);
    PanelIBCell* cell = index == kNotFound ? nullptr : panelCellAtIndex(index);
    const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
    // The browser's own release never changes its selection here.
    const IndexSet before = selectionIndexes();
    VuIBView::mouseReleaseEvent(event);
    setSelectionIndexes(before, false);

    PointU& down = PanelStatics::shared().mouseDownPt;
    // Only a left release at exactly the pressed point is a click; a drag, even a short one, ends
    // here.
    if (event->button() != Qt::LeftButton || !(p == down)) {
        return;
    }
    if (cell == nullptr || cell->panel() == nullptr) {
        down = {-1, -1};
        return;
    }
    if (cell->titleFrame().contains(p)) {
        // A title click starts renaming after 200 ms without posting a click or changing the
        // selection. The index is passed because the cell may be replaced in the meantime.
        MainThread::performAfterDelay(this, &PanelIBView::showFieldEditorAtIndex, index,
                                      MainThread::Duration(200));
        return;
    }
    down = {-1, -1};
    postClick(index);
    if (ctrl) {
        IndexSet selection = cellSelectionIndexes();
        if (selection.contains(index)) {
            selection.erase(index);
        } else if (int(selection.size()) < mSelectableNumber) {
            selection.insert(index);
        }
        setCellSelectionIndexes(selection);
    } else {
        // A plain click replaces the whole selection with this panel, whatever the limit is.
        setCellSelectionIndexes({index});
    }
}

void PanelIBView::postClick(std::size_t index) {
    // The grid is sent as the notification's object, so observers can tell which grid was clicked.
    NotificationCenter::defaultCenter().post(
        kPanelIBViewClickCellNotification, this,
        plist::Dictionary{{kClickCellIndexKey, plist::Value(static_cast<unsigned long long>(index))}});
}

void PanelIBView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space: {
            event->accept();
            const IndexSet selection = selectionIndexes();
            // Without a browser selection there is no panel to start.
            if (selection.empty()) {
                return;
            }
            // Space takes over the browser's selection without checking mSelectableNumber, then
            // reports just its first index as the click.
            setCellSelectionIndexes(selection);
            postClick(*selection.begin());
            return;
        }
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            event->accept();  // panels are never deleted by key
            return;
        default:
            VuIBView::keyPressEvent(event);
    }
}

// ---------------------------------------------------------------------- painting

bool PanelIBView::isRunningModal() {
    // Either sign is enough: a modal Qt widget, or the main thread's run mode having the modal
    // panel bit set.
    return QApplication::activeModalWidget() != nullptr ||
           (MainThread::currentMode() & kModalPanelRunMode) != 0;
}

void PanelIBView::paintEvent(QPaintEvent* event) {
    if (isRunningModal()) {
        return;
    }
    auto& statics = PanelStatics::shared();
    for (int slot = 0; slot < 3; ++slot) {
        VuToolButton* button = statics.editButtons[slot];
        if (!button || button->parentWidget() != viewport()) {
            continue;
        }
        if (PanelIBCell* target = panelCellAtIndex(button->property(kEditorIndexProperty).toULongLong())) {
            const QRect r =
                viewportRect(target->toolFrame(static_cast<PanelIBCell::ToolSlot>(slot))).toAlignedRect();
            // The shared widgets are moved to their item's current place before the base class
            // paints. Comparing first avoids needless geometry changes, which would cause further
            // repaints.
            if (r != button->geometry()) {
                button->setGeometry(r);
            }
        }
    }
    if (VuTextField* editor = statics.fieldEditor; editor && editor->parentWidget() == viewport()) {
        if (PanelIBCell* target = panelCellAtIndex(editor->property(kEditorIndexProperty).toULongLong())) {
            const QRect r = viewportRect(target->titleFrame()).toAlignedRect();
            if (r != editor->geometry()) {
                editor->setGeometry(r);
            }
        }
    }
    VuIBView::paintEvent(event);
}

}  // namespace ztq
