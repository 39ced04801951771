/*
 * Stands in for the main window while a test drives the core, turning most requests into one line
 * of text passed to record. A setter whose value the core reads back, such as the pane width, also
 * stores it, so a later getter agrees with the last request. Controls are made per tag and kept,
 * so the core and the test handle the same objects. State-info pairs take a separate path: they go
 * into a list under a mutex, together with a flag for the calling thread. Construction makes the
 * object current, and destruction withdraws it.
 */
#include "RecordingMainWindow.h"

#include <QString>
#include <QVariant>

#include "foundation/qt/MainThread.h"

namespace qmk::test {

RecordingMainWindow::RecordingMainWindow() {
    // The output button is a member, not a map entry, so it gets here the tag property that
    // control() gives the others when it makes them.
    mOutputButton.setProperty("tag", 4042);
    MainWindowServices::setCurrent(this);
}

RecordingMainWindow::~RecordingMainWindow() {
    // Clears the slot only if this window still holds it. If a second window was constructed
    // later, destroying the first leaves the second current; destroying the second leaves null and
    // does not bring the first back.
    if (MainWindowServices::current() == this) {
        MainWindowServices::setCurrent(nullptr);
    }
}

void RecordingMainWindow::updateUIByAppState() {
    // appState may be unset, and calling an empty std::function would throw, so the line is then
    // just the name with no number.
    record("updateUIByAppState" + (appState ? " " + std::to_string(appState()) : std::string()));
}

QObject* RecordingMainWindow::scanScreenControl(int tag) {
    // The core's lookups are logged here and then share control(), so a test can inspect the same
    // object through control() without adding to the log.
    record("scanScreenControl " + std::to_string(tag));
    return control(tag);
}

QObject* RecordingMainWindow::control(int tag) {
    // Must come before the map lookup: otherwise 4042 would get a second object, and properties
    // set by the core would not show on outputButton().
    if (tag == 4042) {
        return &mOutputButton;
    }
    // operator[] inserts a null pointer for a new tag, and the reference lets the object be stored
    // in that slot. Later calls with the tag return the same object, owned by this window and
    // valid until it is destroyed.
    std::unique_ptr<QObject>& made = mControls[tag];
    if (!made) {
        made = std::make_unique<QObject>();
        made->setProperty("tag", tag);
    }
    return made.get();
}

void RecordingMainWindow::setMainContentView(ScreenView which) {
    record(which == ScreenView::Top ? "setMainContentView Top" : "setMainContentView Scan");
}

void RecordingMainWindow::setPageStripSelectionIndexes(const std::vector<int>& indexes) {
    std::string text;
    for (int i : indexes) {
        // The comma is added only once text holds something: {2, 5} gives "2,5". An empty
        // selection leaves the line ending in the space after the name.
        text += (text.empty() ? "" : ",") + std::to_string(i);
    }
    pageStripSelection = indexes;
    record("setPageStripSelectionIndexes " + text);
}

ztq::RectU RecordingMainWindow::pageStripItemFrame(int index) const {
    // The y axis grows upward, so item 0 is at the top with the highest y. With the default sizes
    // item 0 starts at 1000 - 100 = 900 and item 2 at 700, so the default visible rectangle (700
    // to 1000) covers items 0 to 2. The index is not range-checked: item 10 gives -100.
    return {0, documentHeight - (index + 1) * itemHeight, 200, itemHeight};
}

void RecordingMainWindow::scrollPageStripToPoint(ztq::PointU origin) {
    // The casts drop fractions toward zero, so expected lines hold whole numbers: 12.9 is logged
    // as 12.
    record("scrollPageStripToPoint " + std::to_string(static_cast<int>(origin.x)) + " " +
           std::to_string(static_cast<int>(origin.y)));
}

void RecordingMainWindow::setPageStripCellSize(ztq::SizeU size) {
    // The size is kept as given; only the logged text is cut to whole numbers.
    cellSize = size;
    record("setPageStripCellSize " + std::to_string(static_cast<int>(size.width)) + "x" +
           std::to_string(static_cast<int>(size.height)));
}

void RecordingMainWindow::setPageStripZoomValue(float value) {
    // The value is left out of the log line, so a test checks it through zoom.
    zoom = value;
    record("setPageStripZoomValue");
}

void RecordingMainWindow::setPreviewPaneShown(bool isShown) {
    previewShown = isShown;
    record("setPreviewPaneShown " + yesNo(isShown));
}

void RecordingMainWindow::setThumbnailPaneWidth(float width) {
    paneWidth = width;
    record("setThumbnailPaneWidth " + std::to_string(static_cast<int>(width)));
}

void RecordingMainWindow::setScaleValue(float scale) {
    // QString::number drops trailing zeros, giving "1.5" where std::to_string would give
    // "1.500000".
    record("setScaleValue " + QString::number(scale).toStdString());
}

void RecordingMainWindow::setDegreeForRotate(float degree) {
    record("setDegreeForRotate " + QString::number(degree).toStdString());
}

void RecordingMainWindow::setRatioOfCrop(const ztq::RectU& r) {
    // Order is x, y, width, height, with fractions kept because a ratio cut to whole numbers would
    // lose its meaning: "0 0.25 1 0.5".
    record("setRatioOfCrop " +
           QString("%1 %2 %3 %4").arg(r.x).arg(r.y).arg(r.width).arg(r.height).toStdString());
}

void RecordingMainWindow::updateMainTopDisplay(QObject* sender, bool isAnime) {
    record("updateMainTopDisplay " + tagOf(sender) + " " + yesNo(isAnime));
}

void RecordingMainWindow::openSettingWindow(QObject* sender) {
    record("openSettingWindow " + tagOf(sender));
}

void RecordingMainWindow::showQmkAbout(QObject* sender) {
    record("showQmkAbout " + tagOf(sender));
}

bool RecordingMainWindow::checkSettingValue(QObject* sender, const PanelModel* /*panelModel*/) {
    record("checkSettingValue " + tagOf(sender));
    return settingValueValid;
}

void RecordingMainWindow::displayOfPreview(int index, std::shared_ptr<ImageInfoModel> /*page*/) {
    record("displayOfPreview " + std::to_string(index));
}

void RecordingMainWindow::setIsValidMouseDragged(bool isValid) {
    record("setIsValidMouseDragged " + yesNo(isValid));
}

void RecordingMainWindow::setPreviewImage(const QImage& image) {
    // Only null or not null is logged; the picture itself is not kept, and previewPicture does not
    // change.
    record(image.isNull() ? "setPreviewImage nil" : "setPreviewImage image");
}

void RecordingMainWindow::createPreviewImage(int index, bool isFitSize) {
    record("createPreviewImage " + std::to_string(index) + " " + yesNo(isFitSize));
}

void RecordingMainWindow::setProcWindowControlEnabled(int tag, bool enabled) {
    record("setProcWindowControlEnabled " + std::to_string(tag) + " " + yesNo(enabled));
}

void RecordingMainWindow::setCurrentOutput(QObject* sender) {
    record("setCurrentOutput " + tagOf(sender));
}

void RecordingMainWindow::showHideEditImageDisplay(bool isShow, bool isAnime) {
    editImageShown = isShow;
    record("showHideEditImageDisplay " + yesNo(isShow) + " " + yesNo(isAnime));
}

void RecordingMainWindow::updateEditImageViews(QObject* button, bool isAnime) {
    record("updateEditImageViews " + tagOf(button) + " " + yesNo(isAnime));
}

void RecordingMainWindow::setStateInfoStrForProcWin(const std::string& state, const std::string& info) {
    record("setStateInfoStrForProcWin " + state + " " + info);
}

void RecordingMainWindow::setStateInfoStrForProcWinForPfm(const std::string& label, const std::string& text) {
    // Locked because this may be called off the main thread while a test reads the list. These
    // pairs do not appear in calls().
    std::lock_guard lock(mMutex);
    mStateInfo.emplace_back(label, text);
    // Once one call comes from another thread the flag stays false for the life of the window.
    mAllOnMain = mAllOnMain && ztq::MainThread::isMainThread();
}

std::string RecordingMainWindow::nameOf(const QWidget* window) const {
    if (window == nullptr) {
        return "nil";
    }
    // Looks up the address without dereferencing it, and find adds no entry for an unnamed window.
    auto it = windowNames.find(window);
    return it != windowNames.end() ? it->second : "?";
}

void RecordingMainWindow::beginModalWindow(QWidget* window, QWidget* parent, bool isAnimate,
                                           std::function<void()> completeBlock) {
    record("beginModalWindow " + nameOf(window) + " " + nameOf(parent) + " " + yesNo(isAnimate));
    // Returns at once without running the block. A second call replaces the stored one, and
    // endModalWindow does not run it either, so the test decides when the modal run completes.
    modalCompleteBlock = std::move(completeBlock);
}

void RecordingMainWindow::endModalWindow(QWidget* window, bool orderOut) {
    record("endModalWindow " + nameOf(window) + " " + yesNo(orderOut));
}

void RecordingMainWindow::setShieldWindow(QWidget* window, bool on) {
    record("setShieldWindow " + nameOf(window) + " " + yesNo(on));
}

MainWindowServices::CellSize RecordingMainWindow::makePanelSize(const PanelModel& /*model*/,
                                                                int panelSizeType) {
    record("makePanelSize " + std::to_string(panelSizeType));
    return panelSize;
}

void RecordingMainWindow::setPanelCellSizes(const CellSize& input, const CellSize& output,
                                            const CellSize& job) {
    // Formats one size as whole numbers, such as "100x80"; the line lists input, output and job in
    // that order.
    const auto text = [](const CellSize& c) {
        return std::to_string(static_cast<int>(c.width)) + "x" + std::to_string(static_cast<int>(c.height));
    };
    record("setPanelCellSizes " + text(input) + " " + text(output) + " " + text(job));
}

void RecordingMainWindow::createPanelImageWithList(const std::vector<std::shared_ptr<PanelModel>>& list,
                                                   int panelSizeType) {
    record("createPanelImageWithList " + std::to_string(list.size()) + " " + std::to_string(panelSizeType));
}

QImage RecordingMainWindow::imagePartsAtTag(int tag) {
    record("imagePartsAtTag " + std::to_string(tag));
    // The answer is a null image whatever the tag, so callers must cope with one.
    return {};
}

std::vector<std::pair<std::string, std::string>> RecordingMainWindow::stateInfo() const {
    // Returns a copy made under the lock, so the caller can walk it while further pairs arrive.
    std::lock_guard lock(mMutex);
    return mStateInfo;
}

bool RecordingMainWindow::stateInfoOnMainThread() const {
    std::lock_guard lock(mMutex);
    // Also true when no state info has come yet, so a test should check stateInfo() as well.
    return mAllOnMain;
}

}  // namespace qmk::test
