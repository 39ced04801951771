// The main window: the application controller's window members and the core's
// MainWindowServices. It builds the window and its screens (MainScreens.h), prepares them
// once (awakeFromNib), re-lays out the showing screen on every frame change, routes the
// filtered fields' edits, and hands the core's other calls to its parts
// (AppMainCntlrPart.h). Its members are split over several sources:
//
//   AppMainCntlrUI.cpp          construction, preparation, the core's calls, notifications
//   AppMainCntlrUI+Layout.cpp   the re-layout of both screens
//   AppMainCntlrUI+Text.cpp     the filtered fields' edits and their delayed actions
//   AppMainCntlrUI+Display.cpp  the display by application state, the dark shield and
//                               the alert glue
//   AppMainCntlrUI+Windows.cpp  the progress, completion and about windows, the guide
//                               and the about, preferences, help and licence actions
//
// Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AppMainCntlrAction.h"
#include "AppMainCntlrIBView.h"
#include "AppMainCntlrPreview.h"
#include "EditImageDisplay.h"
#include "MainOutlets.h"
#include "MainWindowServices.h"
#include "PreviewBaseView.h"
#include "QmkDeviceCntlr.h"
#include "foundation/NotificationCenter.h"

class QLineEdit;

namespace qmk {

class AppMainCntlr;
class OutputModel;

// The device controller's (QmkDeviceCntlr.h) notification of the driver window's OK.
inline constexpr const char* kDriverClosedOkNotification = kDriverMSGCloseDSOKNotification;

// The actions the filtered fields' edits reach; replaceable for tests.
struct TextActions {
    std::function<void(QObject*)> actionFromSettingWindow;
    std::function<void(QObject*)> changeSelectScanImage;
    std::function<void(QObject*)> changeBriCont;
    std::function<void(QObject*)> changeStraighten;
    std::function<void(QObject*)> changeTrimming;
};

class AppMainCntlrUI : public MainWindowServices {
public:
    // Builds the window, its screens and windows, and observes the notifications.
    explicit AppMainCntlrUI(AppMainCntlr& cntlr);
    ~AppMainCntlrUI() override;
    AppMainCntlrUI(const AppMainCntlrUI&) = delete;
    AppMainCntlrUI& operator=(const AppMainCntlrUI&) = delete;

    AppMainCntlr& cntlr() const { return mCntlr; }
    MainOutlets& outlets() { return mOutlets; }
    ztq::VuWindow* mainWindow() const { return mOutlets.MainWindow; }
    AppMainCntlrAction& action() { return mAction; }
    AppMainCntlrIBView& ibView() { return mIBView; }
    AppMainCntlrPreview& preview() { return mPreview; }
    EditImageDisplay& editImage() { return mEditImage; }
    QWidget* darkShieldView() const { return mDarkShieldView; }
    void setDarkShieldView(QWidget* view) { mDarkShieldView = view; }

    // --- preparation and layout
    // The one-time preparation, before the launch fills the grids and shows the window.
    void awakeFromNib();
    // Re-lays out the screen that shows, when `view` (a frame-change sender) is in it.
    void viewFrameDidChange(const void* view);
    void scrollWheelDidChange();
    void driver_MSG_CLOSEDSOK_Notification();
    void driver_TerminateUI_Notification();

    // --- text routing (AppMainCntlrUI+Text.cpp)
    // Makes the window the field's delegate: its edits reach the two members below.
    void setTextFieldDelegate(QLineEdit* field);
    void controlTextDidChange(QObject* field);
    void controlTextDidEndEditing(QObject* field);
    TextActions& textActions() { return mTextActions; }
    static constexpr double kTextActionDelay = 1.0;

    // --- display by state, edit area, windows (AppMainCntlrUI+Display.cpp)
    void showDarkShield();
    void hideDarkShield();
    // Around an alert's modal run: the setting window may not close, the process window
    // steps aside and, for the application's alert class, the dark shield shows.
    void vuAlertRunModalNotification(const ztq::Notification& n);
    bool isShowProcWindow() const { return mIsShowProcWindow; }

    // --- progress, completion and about windows, guide, menu actions (+Windows.cpp)
    // Starts (true) or stops the progress window's spinner, queued on the main thread.
    void animatesProcWinOnMain(bool animate);
    // Opens the completion window as it is filled; a second start does nothing.
    void startCompleteWindow();
    bool isShowCompleteWindow() const { return mIsShowCompleteWindow; }
    // A mouse move over a flat window: over the completion window (or unnamed) it re-arms
    // the 5 s close and, for a button-started run that quits when done, the 5 s quit.
    void mouseMovedInFlatWindowContentViewDidChange(const ztq::Notification& n);
    static constexpr std::chrono::milliseconds kCompleteWindowCloseDelay{5000};
    // The quit of a button-started run when it is done; replaceable (the default quits
    // the Qt application on the start screen unless a modal window is open).
    void setTerminateByAutoClose(std::function<void()> terminate) {
        mTerminateByAutoClose = std::move(terminate);
    }
    void terminateByAutoClose();
    void initAboutWindow();
    void showQmkPrefs(QObject* sender);
    // Opens anchor "001" of the bundle's help book ("CFBundleHelpBookName") through
    // QDesktopServices, so a handler of "file" URLs set there receives it.
    void showQmkHelp(QObject* sender);
    void openLicenceFolder(QObject* sender);
    // The guide's balloons now shown.
    std::vector<QWidget*> balloons() const;

    // --- MainWindowServices
    void updateUIByAppState() override;
    void redrawScanAnimationView() override;
    void setMainContentNeedsDisplay() override;
    QObject* scanScreenControl(int tag) override;
    QObject* startScreenControl(int tag) override;
    void revealMainWindow() override;
    void orderFrontMainWindow() override;
    void setMainContentView(ScreenView which) override;
    const void* screenView(ScreenView which) override;
    void updateMainTopDisplay(QObject* sender, bool isAnime) override;
    void initEditImageView() override;
    void createIBViewMenu() override { mIBView.createIBViewMenu(); }
    void createPreviewIBViewMenu() override { mIBView.createPreviewIBViewMenu(); }
    void showQmkNavigation() override;
    void hideQmkNavigation() override;
    bool isSettingWindowVisible() const override { return mAction.isSettingWindowVisible(); }
    void openSettingWindow(QObject* sender) override { mAction.openSettingWindow(sender); }
    void showQmkAbout(QObject* sender) override;
    bool checkSettingValue(QObject* sender, const PanelModel* panelModel) override {
        return mAction.checkSettingValue(sender, panelModel);
    }
    void displayOfPreview(int index, std::shared_ptr<ImageInfoModel> page) override {
        mPreview.displayOfPreview(index, std::move(page));
    }
    void renewTempArrayOfPre() override { mPreview.renewTempArrayOfPre(); }
    void reloadPageStrip() override { mPreview.reloadPageStrip(); }
    std::vector<int> pageStripSelectionIndexes() const override {
        return mIBView.pageStripSelectionIndexes();
    }
    void setIsValidMouseDragged(bool isValid) override { mPreview.setIsValidMouseDragged(isValid); }
    void setPageStripSelectionIndexes(const std::vector<int>& indexes) override {
        mIBView.setPageStripSelectionIndexes(indexes);
    }
    void imageBrowserSelectionDidChange() override { mIBView.imageBrowserSelectionDidChange(); }
    ztq::RectU pageStripItemFrame(int index) const override { return mPreview.pageStripItemFrame(index); }
    ztq::RectU pageStripVisibleRect() const override { return mPreview.pageStripVisibleRect(); }
    void scrollPageStripToPoint(ztq::PointU origin) override { mPreview.scrollPageStripToPoint(origin); }
    ztq::SizeU pageStripCellSize() const override { return mPreview.pageStripCellSize(); }
    void setPageStripCellSize(ztq::SizeU size) override { mPreview.setPageStripCellSize(size); }
    ztq::SizeU pageStripIntercellSpacing() const override { return mPreview.pageStripIntercellSpacing(); }
    float pageStripZoomValue() const override { return mPreview.pageStripZoomValue(); }
    void setPageStripZoomValue(float zoom) override { mPreview.setPageStripZoomValue(zoom); }
    void setCellSizeOfPreImageIBView() override { mPreview.setCellSizeOfPreImageIBView(); }
    bool isPreviewPaneShown() const override;
    void setPreviewPaneShown(bool isShown) override;
    float thumbnailPaneWidth() const override;
    void setThumbnailPaneWidth(float width) override;
    void setScaleValue(float scale) override { mPreview.setScaleValue(scale); }
    void setDegreeForRotate(float degree) override { mPreview.setDegreeForRotate(degree); }
    void setRatioOfCrop(const ztq::RectU& ratio) override { mPreview.setRatioOfCrop(ratio); }
    ztq::SizeU mainWindowMinSize() const override;
    ztq::SizeU previewAreaSize() const override;
    void setPreviewImage(const QImage& image) override { mPreview.setPreviewImage(image); }
    void createPreviewImage(int index, bool isFitSize) override {
        mPreview.createPreviewImage(index, isFitSize);
    }
    void updatePageDisplay() override { mPreview.updatePageDisplay(); }
    void updateControls() override { mPreview.updateControls(); }
    void setCurrentOutput(QObject* sender) override { mPreview.setCurrentOutput(sender); }
    void showHideEditImageDisplay(bool isShow, bool isAnime) override;
    bool isEditImageDisplayShown() const override;
    void updateEditImageViews(QObject* button, bool isAnime) override;
    // The page editor's parts of the edit area and preview (+EditImage.cpp).
    bool isEditPanelShown(int panel) const override { return mEditImage.isPanelShown(panel); }
    bool showImageProcSubView(bool typical) override { return mEditImage.showProcSubView(typical); }
    void setEditSampleImage(int tag, const QImage& image) override;
    QImage previewImage() const override { return mPreview.previewImage(); }
    void setPreviewEditModes(bool processing, bool transform, bool rotate) override {
        mPreview.setPreviewEditModes(processing, transform, rotate);
    }
    float degreeForRotate() const override { return mPreview.degreeForRotate(); }
    ztq::RectU ratioOfCrop() const override { return mPreview.ratioOfCrop(); }
    ztq::SizeU ratioOfCropMinSize() const override { return mPreview.ratioOfCropMinSize(); }
    void redrawPreview() override { mPreview.redrawPreview(); }
    void recalculateKeyViewLoop() override;
    void startProcWindow() override;
    void endProcWindow() override;
    void setStateInfoStrForProcWin(const std::string& state, const std::string& info) override;
    // Any thread: a worker's report, handed to the main thread without waiting.
    void setStateInfoStrForProcWinForPfm(const std::string& label, const std::string& text) override;
    QWidget* procWindow() override;
    void setProcWindowControlEnabled(int tag, bool enabled) override;
    void startCompleteWindowByPerform() override;
    void endCompleteWindow() override;
    void beginModalWindow(QWidget* window, QWidget* parent, bool isAnimate,
                          std::function<void()> completeBlock) override;
    void endModalWindow(QWidget* window, bool orderOut) override;
    void setShieldWindow(QWidget* window, bool on) override;
    CellSize makePanelSize(const PanelModel& model, int panelSizeType) override;
    void setPanelCellSizes(const CellSize& input, const CellSize& output, const CellSize& job) override;
    void reloadPanelGrids() override;
    void createPanelImageWithList(const std::vector<std::shared_ptr<PanelModel>>& list,
                                  int panelSizeType) override;
    void clearIconCache() override;
    QImage imagePartsAtTag(int tag) override;
    OutputTypePopUpButton* outputTypePopUpButton() override;
    FileFormatPopUpButton* fileFormatPopUpButton() override;
    QMenu* startScreenButtonMenu(int tag) override;
    // The launch and quit layout, the windows a driver window is hosted over and the
    // window facts (AppMainCntlrUI+Window.cpp).
    void placeMainWindow(const std::optional<ztq::RectU>& storedFrame) override;
    std::optional<ztq::RectU> mainWindowFrame() const override;
    float step1PaneHeight() const override;
    void setStep1PaneHeight(float height) override;
    void activateMainWindow() override;
    bool isModalWindowShown() const override;
    const void* jobGridView() const override;
    QWidget* processWindow() override;
    bool isProcessWindowVisible() const override;
    QWidget* settingWindow() override;
    QWidget* mainWindowWidget() override;
    bool isWindowVisible(const QWidget* window) const override;
    bool isKeyWindow(const QWidget* window) const override;
    void orderFrontWindow(QWidget* window) override;

private:
    void localizeTexts();
    void fillCreatePanelMenus();
    void applyFieldLimits();
    void relayoutTopScreen();
    void relayoutScanScreen(const void* view);
    void relayoutPreviewHeader();
    void relayoutBottomBar();
    // Builds the edit panels and hands the edit area's views to mEditImage (+EditImage.cpp).
    void makeEditImageDisplay();
    void prepareDisplay();
    // Replaces the process window's status and information texts that are given.
    void setProcWinTexts(std::optional<QString> status, std::optional<QString> info);
    void performTextAction(QObject* field, const char* selector,
                           std::function<void(QObject*)> TextActions::*action);
    // Connects the small windows' controls and the menu items, observes the flat
    // windows' mouse moves (+Windows.cpp).
    void prepareWindows();
    // The link text of a finished output: its plug-in's link, else the folder of its
    // first written file; none when it has neither.
    std::optional<std::string> completeLinkText(const OutputModel& output);

    AppMainCntlr& mCntlr;
    MainOutlets mOutlets;
    AppMainCntlrAction mAction;
    AppMainCntlrIBView mIBView;
    AppMainCntlrPreview mPreview;
    EditImageDisplay mEditImage;
    TextActions mTextActions;
    QPointer<QWidget> mDarkShieldView;
    bool mIsRelayouting = false;
    bool mIsShowProcWindow = false;
    bool mIsShowCompleteWindow = false;
    std::vector<QPointer<QWidget>> mBalloons;
    std::function<void()> mTerminateByAutoClose;
    // The alert glue's memory: the setting window's may-close flag and whether the
    // process window was open when the alert began.
    bool mIsValidClose = false;
    bool mIsShowProcWin = false;
    std::set<const void*> mDelayedTextTargets;
    ztq::NotificationCenter::ObserverId mFrameObserver = 0;
};

}  // namespace qmk
