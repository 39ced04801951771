/*
 * Gathers the helpers behind the plug-ins' dialogs: text lookup, right-to-left mirroring, tab
 * order, window placement, folder and application lookup, menu items and pauses.
 * deepSubviewsAtView flattens a view tree into a list, siblings sorted by position; mirroring, tag
 * search, key order and enabling walk that list. The bundle, the service name and the sleeper live
 * in function-local statics that their setters replace. setCloudServiceName has to run before the
 * cloud folder and application lookups, which read the name.
 */
#include "VuSendriftPluginFunc.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <thread>

#include "DesktopServices.h"

using ztq::desktop::DesktopServices;
using ztq::desktop::UserFolder;

namespace {

// Anchor inside this plug-in's shared object: the bundle holding it is the plug-in's.
const char kBundleAnchor = 0;

std::shared_ptr<const ztq::Bundle>& bundleSlot() {
    static std::shared_ptr<const ztq::Bundle> bundle;
    return bundle;
}

QString& serviceNameSlot() {
    static QString name;
    return name;
}

std::function<void(double)>& sleeperSlot() {
    static std::function<void(double)> sleeper;
    return sleeper;
}

QRectF frameInWindow(QWidget* view) {
    // geometry() is in the parent's coordinates, so the mapping starts at the parent. A view
    // without a parent gives an empty rectangle.
    QWidget* parent = view ? view->parentWidget() : nullptr;
    if (!parent) {
        return {};
    }
    QPoint origin = parent->mapTo(view->window(), view->geometry().topLeft());
    return QRectF(origin, QSizeF(view->size()));
}

// Children that are a control's own parts, not views of the form.
bool isCompositeControl(const QWidget* w) {
    // The walk stops at these. A spin box, for example, holds a line edit that would otherwise be
    // mirrored like a field of the form.
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QTabBar*>(w) || qobject_cast<const QProgressBar*>(w) ||
           qobject_cast<const QLabel*>(w);
}

QList<QWidget*> subviewsOf(QWidget* view) {
    QList<QWidget*> subviews;
    if (isCompositeControl(view)) {
        return subviews;
    }
    // Tab pages and the content of a scroll area sit in an inner widget, not directly under the
    // container, so the class's own accessors fetch them.
    if (auto* tabs = qobject_cast<QTabWidget*>(view)) {
        for (int k = 0; k < tabs->count(); ++k) {
            subviews.append(tabs->widget(k));
        }
    } else if (auto* stack = qobject_cast<QStackedWidget*>(view)) {
        for (int k = 0; k < stack->count(); ++k) {
            subviews.append(stack->widget(k));
        }
    } else if (auto* scroll = qobject_cast<QScrollArea*>(view)) {
        if (scroll->widget()) {
            subviews.append(scroll->widget());
        }
    } else {
        for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Qt names the inner parts of its widgets "qt_...".
            if (!child->isWindow() && !child->objectName().startsWith(QLatin1String("qt_"))) {
                subviews.append(child);
            }
        }
    }
    // Stable, so that siblings which SortViewFunc ranks equal keep the order they were gathered
    // in.
    std::stable_sort(subviews.begin(), subviews.end(),
                     [](QWidget* a, QWidget* b) { return SortViewFunc(a, b) < 0; });
    return subviews;
}

void appendDeep(QWidget* view, QList<QWidget*>& out) {
    out.append(view);
    for (QWidget* sub : subviewsOf(view)) {
        appendDeep(sub, out);
    }
}

// Whether the parent places its children itself, so that moving them is undone.
bool parentLaysOut(const QWidget* parent) {
    // The last test looks one level higher: a scroll area's content has the viewport as its
    // parent, and the viewport's parent is the scroll area.
    return parent->layout() || qobject_cast<const QSplitter*>(parent) ||
           qobject_cast<const QStackedWidget*>(parent) || qobject_cast<const QTabWidget*>(parent) ||
           qobject_cast<const QScrollArea*>(parent->parentWidget());
}

// Views that Qt mirrors by itself in right-to-left direction; the mirroring reorders
// their parts instead and keeps them left to right.
bool mirrorsItself(const QWidget* w) {
    return qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QSplitter*>(w);
}

Qt::Alignment mirroredAlignment(Qt::Alignment a) {
    const Qt::Alignment vertical = a & Qt::AlignVertical_Mask;
    // AlignHorizontal_Mask includes AlignAbsolute, which has to be taken out or an absolute right
    // would not equal AlignRight. Everything but centre and right ends as right: left, justified
    // and no horizontal flag at all.
    const Qt::Alignment horizontal = a & (Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute);
    if (horizontal == Qt::AlignHCenter) {
        return a;
    }
    // Absolute, so that the widget's own direction does not turn it back.
    if (horizontal == Qt::AlignRight) {
        return vertical | Qt::AlignLeft | Qt::AlignAbsolute;
    }
    return vertical | Qt::AlignRight | Qt::AlignAbsolute;
}

void mirrorTableColumns(QTableView* table) {
    QHeaderView* header = table->horizontalHeader();
    header->setDefaultAlignment(mirroredAlignment(header->defaultAlignment()));
    const int count = header->count();
    // Column 0 to the last place, the next to the last but one, and so on.
    for (int k = 0; k < count; ++k) {
        // visualIndex is asked anew for each column because a move shifts the others. With columns
        // 0, 1, 2 the order goes to 1, 2, 0 and then 2, 1, 0; the last move changes nothing.
        header->moveSection(header->visualIndex(k), count - 1 - k);
    }
}

void mirrorView(QWidget* view, bool cellChanges) {
    // Tab bars and segmented controls are left entirely alone, position included.
    if (qobject_cast<QTabBar*>(view) || view->property("segmentedControl").toBool()) {
        return;
    }
    if (cellChanges) {
        VuSendriftPluginFunc::layoutLeftToRightOfExceptionCell(view);
    }
    if (auto* table = qobject_cast<QTableView*>(view)) {
        mirrorTableColumns(table);
    } else if (auto* split = qobject_cast<QSplitter*>(view)) {
        if (split->orientation() == Qt::Horizontal) {
            // Sizes and panes are noted before anything moves, as insertWidget changes the
            // indexes. Panes A, B, C of 100, 200, 300 become C, B, A of 300, 200, 100.
            const QList<int> sizes = split->sizes();
            QList<QWidget*> panes;
            for (int k = 0; k < split->count(); ++k) {
                panes.append(split->widget(k));
            }
            for (int k = 0; k < panes.size(); ++k) {
                split->insertWidget(k, panes[panes.size() - 1 - k]);
            }
            QList<int> reversed(sizes.rbegin(), sizes.rend());
            split->setSizes(reversed);
        }
    } else if (auto* slider = qobject_cast<QSlider*>(view)) {
        if (slider->orientation() == Qt::Vertical) {
            if (slider->tickPosition() == QSlider::TicksLeft) {
                slider->setTickPosition(QSlider::TicksRight);
            } else if (slider->tickPosition() == QSlider::TicksRight) {
                slider->setTickPosition(QSlider::TicksLeft);
            }
        }
    }
    QWidget* parent = view->parentWidget();
    if (parent && !view->isWindow() && !parentLaysOut(parent)) {
        const QRect g = view->geometry();
        // The gap on the right becomes the gap on the left: in a parent 400 wide, a view at x 20
        // with width 100 goes to 400 - 120 = 280.
        view->move(parent->width() - (g.x() + g.width()), g.y());
        bool ok = false;
        const int mask = view->property("autoresizingMask").toInt(&ok);
        if (ok) {
            const bool left = mask & kFlexibleLeftMargin;
            const bool right = mask & kFlexibleRightMargin;
            // With just one of the two margins flexible, the XOR clears that bit and sets the
            // other. With both or neither there is nothing to swap.
            if (left != right) {
                view->setProperty("autoresizingMask", mask ^ (kFlexibleLeftMargin | kFlexibleRightMargin));
            }
        }
    }
}

}  // namespace

int SortViewFunc(QWidget* a, QWidget* b) {
    return ztq::frame::sortViewCompare(frameInWindow(a), frameInWindow(b));
}

// ---- bundle and strings ----

std::shared_ptr<const ztq::Bundle> VuSendriftPluginFunc::pluginBundle() {
    // The search is repeated until it has found a bundle once, and that result is kept. Passing
    // null to setPluginBundle empties the slot, so the next call searches again from the anchor.
    if (!bundleSlot()) {
        bundleSlot() = ztq::Bundle::containingAddress(&kBundleAnchor);
    }
    return bundleSlot();
}

void VuSendriftPluginFunc::setPluginBundle(std::shared_ptr<const ztq::Bundle> bundle) {
    bundleSlot() = std::move(bundle);
}

QString VuSendriftPluginFunc::cloudServiceName() {
    return serviceNameSlot();
}

void VuSendriftPluginFunc::setCloudServiceName(const QString& name) {
    serviceNameSlot() = name;
}

QString VuSendriftPluginFunc::localizedString(const QString& key) {
    if (auto bundle = pluginBundle()) {
        if (auto text = bundle->findLocalizedString(key.toStdString())) {
            return QString::fromStdString(*text);
        }
    }
    // Reached without a bundle as well as without an entry, so a missing text shows up as its key.
    return key;
}

// ---- right-to-left mirroring ----

bool VuSendriftPluginFunc::isLTR_LayoutDirection() {
    return QGuiApplication::layoutDirection() != Qt::RightToLeft;
}

void VuSendriftPluginFunc::changeUserInterfaceLayoutDirection(QWidget* view) {
    if (!view) {
        return;
    }
    view->setLayoutDirection(mirrorsItself(view) ? Qt::LeftToRight : Qt::RightToLeft);
}

void VuSendriftPluginFunc::changeImagePosition(QWidget* view) {
    if (!view) {
        return;
    }
    // Qt's buttons put their icon on the side their direction says; custom controls
    // say theirs in "imagePosition".
    bool ok = false;
    // ok is false for a view without the property, which is then left as it is. Any position other
    // than imageRight becomes imageRight.
    const int position = view->property("imagePosition").toInt(&ok);
    if (!ok) {
        return;
    }
    const auto right = static_cast<int>(ImagePosition::imageRight);
    view->setProperty("imagePosition",
                      position == right ? static_cast<int>(ImagePosition::imageLeft) : right);
}

void VuSendriftPluginFunc::changeAlignment(QWidget* view) {
    if (auto* label = qobject_cast<QLabel*>(view)) {
        label->setAlignment(mirroredAlignment(label->alignment()));
    } else if (auto* edit = qobject_cast<QLineEdit*>(view)) {
        edit->setAlignment(mirroredAlignment(edit->alignment()));
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(view)) {
        spin->setAlignment(mirroredAlignment(spin->alignment()));
    }
}

void VuSendriftPluginFunc::layoutLeftToRightOfExceptionCell(QWidget* view) {
    changeUserInterfaceLayoutDirection(view);
    changeImagePosition(view);
    changeAlignment(view);
}

// To be called once per window: a second call would move the views back. The list is complete
// before the first view changes, so reordering does not disturb the walk.
void VuSendriftPluginFunc::layoutLeftToRight(QWidget* root) {
    if (!root || isLTR_LayoutDirection()) {
        return;
    }
    for (QWidget* view : deepSubviewsAtView(root)) {
        mirrorView(view, true);
    }
}

// ---- views, keys, placement ----

QList<QWidget*> VuSendriftPluginFunc::deepSubviewsAtView(QWidget* view) {
    QList<QWidget*> out;
    if (view) {
        appendDeep(view, out);
    }
    return out;
}

int VuSendriftPluginFunc::tagOf(const QWidget* view) {
    bool ok = false;
    // -1 stands for no view, no tag and a tag that is not a number.
    const int tag = view ? view->property("tag").toInt(&ok) : 0;
    return ok ? tag : -1;
}

QWidget* VuSendriftPluginFunc::viewWithTag(QWidget* root, int tag) {
    for (QWidget* view : deepSubviewsAtView(root)) {
        // Without the isValid test a search for -1 would find the first untagged view, as tagOf
        // gives -1 for those.
        if (view->property("tag").isValid() && tagOf(view) == tag) {
            return view;
        }
    }
    return nullptr;
}

void VuSendriftPluginFunc::setNextKeyViewsAtWindow(QWidget* window, const QList<QWidget*>& targetViews,
                                                   QWidget* replaceFrom, QWidget* replaceTo) {
    if (!window) {
        return;
    }
    const QList<QWidget*> deepList = deepSubviewsAtView(window);
    if (deepList.isEmpty()) {
        return;
    }
    auto insideOf = [](QWidget* outer) -> std::function<bool(QWidget* const&)> {
        if (!outer) {
            return {};
        }
        return [outer](QWidget* const& v) { return v == outer || outer->isAncestorOf(v); };
    };
    std::vector<QWidget*> deep(deepList.begin(), deepList.end());
    std::vector<QWidget*> targets(targetViews.begin(), targetViews.end());
    // The two replacement tests are passed only as a pair; with one of the widgets missing, both
    // are empty functions.
    std::vector<QWidget*> chain = ztq::frame::keyViewChain<QWidget*>(
        deep, targets, replaceFrom && replaceTo ? insideOf(replaceFrom) : nullptr,
        replaceFrom && replaceTo ? insideOf(replaceTo) : nullptr);
    // Qt's focus chain is a loop already: ordering the neighbours closes it.
    QWidget* previous = nullptr;
    for (QWidget* view : chain) {
        // A view skipped here does not become previous, so its neighbours are linked to each
        // other: field, label, field gives one setTabOrder call for the two fields.
        if (!(view->focusPolicy() & Qt::TabFocus) || view->window() != window->window()) {
            continue;
        }
        if (previous) {
            QWidget::setTabOrder(previous, view);
        }
        previous = view;
    }
}

void VuSendriftPluginFunc::setEnabled(bool enabled, QWidget* view) {
    // Set on each view and not just on the outer one, because Qt keeps a child that was disabled
    // by itself disabled when its parent is enabled.
    for (QWidget* v : deepSubviewsAtView(view)) {
        v->setEnabled(enabled);
    }
}

void VuSendriftPluginFunc::windowPositionAdjustment(QWidget* window, QWidget* parentWindow,
                                                    unsigned alignment) {
    if (!window) {
        return;
    }
    ztq::frame::WindowPlacement placement;
    QScreen* screen = window->screen();
    // The available geometry leaves out areas such as task bars. Without a screen the rectangle is
    // empty.
    placement.screenFrame = screen ? QRectF(screen->availableGeometry()) : QRectF();
    if (parentWindow) {
        placement.parentFrame = QRectF(parentWindow->window()->frameGeometry());
    }
    const QRect frame = window->frameGeometry();
    placement.frame = QRectF(frame);
    placement.resizable = window->minimumSize() != window->maximumSize();
    placement.minimumSize = QSizeF(window->minimumSize());
    placement.alignment = alignment;
    const QRect placed = ztq::frame::windowPositionAdjustment(placement).toRect();
    // The frame holds the title bar: the client size keeps the same difference.
    const QSize decoration = frame.size() - window->size();
    // A frame of 420 x 330 around a client area of 400 x 300 differs by 20 x 30, so a placed frame
    // of 500 x 400 gives a client size of 480 x 370. move takes the frame's corner and needs no
    // correction.
    window->resize(placed.size() - decoration);
    window->move(placed.topLeft());
}

// ---- help and links ----

void VuSendriftPluginFunc::openHelpFile(const ztq::Bundle* bundle) {
    if (!bundle) {
        return;
    }
    const std::string folder = bundle->infoString("CFBundleHelpBookFolder");
    const std::string file = bundle->infoString("VUHelpFileName");
    if (folder.empty() || file.empty()) {
        return;
    }
    std::optional<std::filesystem::path> path = bundle->pathForResource(file, {}, folder);
    if (!path || isDirectory(QString::fromStdString(path->string()))) {
        return;
    }
    const QString help = QString::fromStdString(path->string());
    // The handler for http serves as the browser, so the help opens there and not in the program
    // registered for its file type. That program is the fallback.
    std::optional<QString> browser = DesktopServices::defaultHandlerForScheme(QStringLiteral("http"));
    if (browser && isExistsFile(*browser)) {
        DesktopServices::launchWithFiles(*browser, {help});
    } else {
        DesktopServices::openWithDefault(help);
    }
}

void VuSendriftPluginFunc::openLinkPath(const QString& path) {
    if (isDirectory(path)) {
        DesktopServices::openWithDefault(DesktopServices::absolutePath(path));
    }
}

// ---- standard folders and applications ----

QString VuSendriftPluginFunc::defaultPictureFolder() {
    // Tries three answers in turn: Pictures in the home folder if it exists, then the platform's
    // own pictures folder, created if need be, and last the home path again even though nothing
    // was found there.
    const QString home = DesktopServices::userFolder(UserFolder::Home);
    const QString homePictures = QDir(home).filePath(QStringLiteral("Pictures"));
    if (isExistsFile(homePictures)) {
        return homePictures;
    }
    const QString pictures = DesktopServices::userFolder(UserFolder::Pictures);
    if (!pictures.isEmpty() && (isDirectory(pictures) || QDir().mkpath(pictures))) {
        return pictures;
    }
    return homePictures;
}

QString VuSendriftPluginFunc::defaultDocumentFolder() {
    return DesktopServices::userFolder(UserFolder::Documents);
}

QString VuSendriftPluginFunc::defaultDesktopPath() {
    return DesktopServices::userFolder(UserFolder::Desktop);
}

QString VuSendriftPluginFunc::defaultAppFolder() {
    const QStringList folders = DesktopServices::applicationFolders();
    if (folders.isEmpty()) {
        return {};
    }
    // The last folder listed is used. canonicalFilePath is empty for a path that does not exist,
    // so such a path is only cleaned.
    const QFileInfo info(folders.last());
    return info.exists() ? info.canonicalFilePath() : QDir::cleanPath(folders.last());
}

QString VuSendriftPluginFunc::dropboxFolder() {
    return QDir(DesktopServices::userFolder(UserFolder::Home)).filePath(QStringLiteral("Dropbox"));
}

QString VuSendriftPluginFunc::oneDriveFolder() {
    return QDir(DesktopServices::userFolder(UserFolder::Home)).filePath(QStringLiteral("OneDrive"));
}

QString VuSendriftPluginFunc::sugarSyncFolder() {
    const QString documents = defaultDocumentFolder();
    // QDir of an empty string is the current directory, so an empty documents folder has to be
    // caught here.
    return documents.isEmpty() ? QString() : QDir(documents).filePath(QStringLiteral("My SugarSync"));
}

QString VuSendriftPluginFunc::googleDriveFolder() {
    return QDir(DesktopServices::userFolder(UserFolder::Home))
        .filePath(localizedString(QStringLiteral("Plugin_CloudApp")));
}

QString VuSendriftPluginFunc::cloudAppFolderForSync() {
    const QString service = cloudServiceName();
    QString folder;
    // The names compared must equal the service names in the constants table letter for letter. An
    // empty or unknown name leaves folder empty, and a folder that does not exist is answered as
    // an empty string.
    if (service == QLatin1String("Dropbox")) {
        folder = dropboxFolder();
    } else if (service == QLatin1String("OneDrive")) {
        folder = oneDriveFolder();
    } else if (service == QLatin1String("SugarSync")) {
        folder = sugarSyncFolder();
    } else if (service == QLatin1String("Google Drive")) {
        folder = googleDriveFolder();
    }
    return isDirectory(folder) ? folder : QString();
}

QString VuSendriftPluginFunc::defaultCloudAppPath() {
    std::optional<ztq::desktop::Application> app = DesktopServices::findApplicationByName(cloudServiceName());
    if (!app) {
        return {};
    }
    const QString folder = QDir::cleanPath(QFileInfo(app->path).absolutePath());
    for (const QString& apps : DesktopServices::applicationFolders()) {
        // Accepted only directly inside one of the application folders: with /Applications listed,
        // /Applications/Dropbox.app passes and /Applications/Tools/Dropbox.app does not.
        if (QDir::cleanPath(apps).compare(folder, Qt::CaseInsensitive) == 0) {
            return app->path;
        }
    }
    return {};
}

QString VuSendriftPluginFunc::defaultMailAppPath() {
    return DesktopServices::defaultHandlerForScheme(QStringLiteral("mailto")).value_or(QString());
}

bool VuSendriftPluginFunc::isAppLaunched(const QString& bundlePath) {
    return !bundlePath.isEmpty() && DesktopServices::isRunning(bundlePath);
}

bool VuSendriftPluginFunc::isLibraryDirectory(const QString& path) {
    return DesktopServices::isLibraryDirectory(path);
}

// ---- menus ----

void VuSendriftPluginFunc::addMenuItem(QComboBox* control, const QString& title, int tag, const QIcon& image,
                                       const QVariant& representedObject) {
    if (!control) {
        return;
    }
    control->addItem(image, title);
    const int index = control->count() - 1;
    // A negative tag means none and stores nothing. The tag lies under UserRole, the role
    // currentData and findData use by default; the object has the next role to itself.
    if (tag >= 0) {
        control->setItemData(index, tag, Qt::UserRole);
    }
    if (representedObject.isValid()) {
        control->setItemData(index, representedObject, Qt::UserRole + 1);
    }
}

// ---- pauses ----

void VuSendriftPluginFunc::sleepFor(double seconds) {
    // A sleeper that has been set gets the value as it is, zero and negatives included; the real
    // pause skips those and blocks the calling thread.
    if (sleeperSlot()) {
        sleeperSlot()(seconds);
    } else if (seconds > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

void VuSendriftPluginFunc::setSleeper(std::function<void(double seconds)> sleeper) {
    // An empty function brings the real pause back.
    sleeperSlot() = std::move(sleeper);
}
