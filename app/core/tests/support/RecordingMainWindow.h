// The main window's services for tests: fixed window facts, and a record of what the core
// asked the window to do.
//
//   RecordingMainWindow window;                    // the current one while it lives
//   window.settingWindowVisible = true;
//   window.calls()                                 // member names in call order, with
//                                                  // arguments after a space: "updateUIByAppState 204"
//   window.stateInfo()                             // [label, text] pairs shown
//   window.outputButton()                          // the scanning screen's control 4042
//   window.control(4009)->property("maxValue")     // any control the core asked for by
//                                                  // tag (made on first use)
//   window.previewShown, window.editImageShown     // pane facts the core reads
//   window.selection, window.itemFrame, window.visibleRect
#pragma once

#include <QImage>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CallLog.h"
#include "MainWindowServices.h"

namespace qmk::test {

class RecordingMainWindow : public MainWindowServices, public CallLog {
public:
    RecordingMainWindow();
    ~RecordingMainWindow() override;

    bool settingWindowVisible = false;
    // What isModalWindowShown answers.
    bool modalWindowShown = false;
    // What checkSettingValue answers.
    bool settingValueValid = true;
    // The state updateUIByAppState reports in calls(); set by the test's controller.
    std::function<int()> appState;

    void updateUIByAppState() override;
    void redrawScanAnimationView() override { record("redrawScanAnimationView"); }
    void setMainContentNeedsDisplay() override { record("setMainContentNeedsDisplay"); }
    QObject* scanScreenControl(int tag) override;
    void revealMainWindow() override { record("revealMainWindow"); }
    void orderFrontMainWindow() override { record("orderFrontMainWindow"); }
    void activateMainWindow() override { record("activateMainWindow"); }
    bool isModalWindowShown() const override { return modalWindowShown; }
    const void* jobGridView() const override { return &mJobGrid; }
    void setMainContentView(ScreenView which) override;
    const void* screenView(ScreenView which) override { return &mScreenViews[static_cast<int>(which)]; }

    void updateMainTopDisplay(QObject* sender, bool isAnime) override;
    void initEditImageView() override { record("initEditImageView"); }
    void createIBViewMenu() override { record("createIBViewMenu"); }
    void createPreviewIBViewMenu() override { record("createPreviewIBViewMenu"); }
    void showQmkNavigation() override { record("showQmkNavigation"); }
    void hideQmkNavigation() override { record("hideQmkNavigation"); }
    bool isSettingWindowVisible() const override { return settingWindowVisible; }
    void openSettingWindow(QObject* sender) override;
    void showQmkAbout(QObject* sender) override;
    bool checkSettingValue(QObject* sender, const PanelModel* panelModel) override;

    void displayOfPreview(int index, std::shared_ptr<ImageInfoModel> page) override;
    void renewTempArrayOfPre() override { record("renewTempArrayOfPre"); }
    void reloadPageStrip() override { record("reloadPageStrip"); }
    std::vector<int> pageStripSelectionIndexes() const override { return pageStripSelection; }
    void setIsValidMouseDragged(bool isValid) override;
    void setPageStripSelectionIndexes(const std::vector<int>& indexes) override;
    void imageBrowserSelectionDidChange() override { record("imageBrowserSelectionDidChange"); }
    ztq::RectU pageStripItemFrame(int index) const override;
    ztq::RectU pageStripVisibleRect() const override { return visibleRect; }
    void scrollPageStripToPoint(ztq::PointU origin) override;
    ztq::SizeU pageStripCellSize() const override { return cellSize; }
    void setPageStripCellSize(ztq::SizeU size) override;
    ztq::SizeU pageStripIntercellSpacing() const override { return spacing; }
    float pageStripZoomValue() const override { return zoom; }
    void setPageStripZoomValue(float value) override;
    void setCellSizeOfPreImageIBView() override { record("setCellSizeOfPreImageIBView"); }
    bool isPreviewPaneShown() const override { return previewShown; }
    void setPreviewPaneShown(bool isShown) override;
    float thumbnailPaneWidth() const override { return paneWidth; }
    void setThumbnailPaneWidth(float width) override;
    void setScaleValue(float scale) override;
    void setDegreeForRotate(float degree) override;
    void setRatioOfCrop(const ztq::RectU& ratio) override;
    void setPreviewImage(const QImage& image) override;
    void createPreviewImage(int index, bool isFitSize) override;
    void updatePageDisplay() override { record("updatePageDisplay"); }
    void updateControls() override { record("updateControls"); }
    void setCurrentOutput(QObject* sender) override;
    void showHideEditImageDisplay(bool isShow, bool isAnime) override;
    bool isEditImageDisplayShown() const override { return editImageShown; }
    void updateEditImageViews(QObject* button, bool isAnime) override;
    QImage previewImage() const override { return previewPicture; }

    void startProcWindow() override { record("startProcWindow"); }
    void endProcWindow() override { record("endProcWindow"); }
    void setStateInfoStrForProcWin(const std::string& state, const std::string& info) override;
    void setStateInfoStrForProcWinForPfm(const std::string& label, const std::string& text) override;
    void setProcWindowControlEnabled(int tag, bool enabled) override;
    ztq::SizeU mainWindowMinSize() const override { return minWindowSize; }
    ztq::SizeU previewAreaSize() const override { return previewArea; }
    void startCompleteWindowByPerform() override { record("startCompleteWindowByPerform"); }
    void endCompleteWindow() override { record("endCompleteWindow"); }

    // Recorded with the windows' names: "beginModalWindow <window> <parent> NO".
    void beginModalWindow(QWidget* window, QWidget* parent, bool isAnimate,
                          std::function<void()> completeBlock) override;
    void endModalWindow(QWidget* window, bool orderOut) override;
    void setShieldWindow(QWidget* window, bool on) override;
    QWidget* processWindow() override { return processWin; }
    bool isProcessWindowVisible() const override { return processWindowVisible; }
    QWidget* settingWindow() override { return settingWin; }
    QWidget* mainWindowWidget() override { return mainWin; }
    bool isWindowVisible(const QWidget* window) const override { return visibleWindows.count(window) != 0; }
    bool isKeyWindow(const QWidget* window) const override { return keyWindows.count(window) != 0; }
    void orderFrontWindow(QWidget* window) override { record("orderFrontWindow " + nameOf(window)); }

    // The windows a driver window is hosted over, and the facts of any window. The
    // windows are only compared and named, never used: tests may pass fake addresses.
    QWidget* processWin = nullptr;
    bool processWindowVisible = false;
    QWidget* settingWin = nullptr;
    QWidget* mainWin = nullptr;
    std::set<const QWidget*> visibleWindows;
    std::set<const QWidget*> keyWindows;
    std::map<const QWidget*, std::string> windowNames;  // "nil" for null, "?" when unnamed
    std::string nameOf(const QWidget* window) const;

    CellSize makePanelSize(const PanelModel& model, int panelSizeType) override;
    void setPanelCellSizes(const CellSize& input, const CellSize& output, const CellSize& job) override;
    void reloadPanelGrids() override { record("reloadPanelGrids"); }
    void createPanelImageWithList(const std::vector<std::shared_ptr<PanelModel>>& list,
                                  int panelSizeType) override;
    void clearIconCache() override { record("clearIconCache"); }
    QImage imagePartsAtTag(int tag) override;

    std::vector<int> pageStripSelection;
    // The strip: a single column of items `itemHeight` high from the document's top.
    double itemHeight = 100;
    double documentHeight = 1000;
    ztq::RectU visibleRect{0, 700, 200, 300};
    ztq::SizeU cellSize{126, 126};
    ztq::SizeU spacing{10, 10};
    float zoom = 0;
    bool previewShown = true;
    float paneWidth = 186;
    bool editImageShown = false;
    // What previewImage answers.
    QImage previewPicture;
    // What mainWindowMinSize and previewAreaSize answer.
    ztq::SizeU minWindowSize{400, 300};
    ztq::SizeU previewArea{800, 600};
    // What makePanelSize answers.
    CellSize panelSize{100, 100};
    // The completion block of the last beginModalWindow, run by the test to end the run.
    std::function<void()> modalCompleteBlock;

    std::vector<std::pair<std::string, std::string>> stateInfo() const;
    // Every state-info call came on the main thread.
    bool stateInfoOnMainThread() const;
    QObject* outputButton() { return &mOutputButton; }
    // The scanning screen's control with `tag`, made on first use; not recorded.
    QObject* control(int tag);

private:
    mutable std::mutex mMutex;
    std::vector<std::pair<std::string, std::string>> mStateInfo;
    bool mAllOnMain = true;
    QObject mOutputButton;
    std::map<int, std::unique_ptr<QObject>> mControls;
    char mScreenViews[3] = {};
    char mJobGrid = 0;
};

}  // namespace qmk::test
