// The panel setting window: the balloon in which one panel, or the outputs of the job
// being scanned, is edited in place.
//
//   openSettingWindow        opens it for a start-screen panel or for the scan job
//   viewListWithPanelModel   the groups of the panel (and the job's tab), top to bottom
//   setupControls            fills the shown controls from the panel and plug-in answers
//   updateOutputTab          a job's tab bar
//   relayoutContent          the current tab's groups within the height fixed at opening
//   updateOptionOrderButtons the output-order buttons from the order table
//   checkSettingValue        the checks of SettingChecks.h over the window's controls
//   clearContent             every group out of the balloon, as the closing leaves it
//
// The controls' actions and the closing procedure belong to the window's action handler
// (SettingWindowActions.h), reached through the hooks given to prepare(). Main thread only.
#pragma once

#include <QPointer>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "MainOutlets.h"
#include "SettingChecks.h"
#include "VuPopoverWindow.h"

class QObject;
class QTableView;
class QWidget;

namespace qmk {

class AppMainCntlr;
class JobModel;
class OrderTableModel;
class PanelModel;

class SettingWindow : public ztq::SettingValueCheckDelegate {
public:
    SettingWindow(AppMainCntlr& cntlr, MainOutlets& outlets);
    ~SettingWindow() override;
    SettingWindow(const SettingWindow&) = delete;
    SettingWindow& operator=(const SettingWindow&) = delete;

    struct Hooks {
        // Every control's action (pop-ups, buttons, check boxes, the tab bar).
        std::function<void(QObject* sender)> action;
        // The closing procedure, run when the balloon has closed.
        std::function<void()> didClose;
    };
    // Once, after the window's groups exist: nests the groups, connects the controls to
    // the hooks and answers the balloon's close check.
    void prepare(Hooks hooks);

    // A start-screen panel: its type (0 input, 1 output, 2 job) and index in that list.
    struct PanelRef {
        int panelType = 0;
        std::size_t index = 0;
    };
    // nullopt: the outputs of the job being scanned. Refused silently within 0.7 s of the
    // last opening, for a panel outside the start screen or while a scan job exists, for
    // an index outside the list and without a scan job.
    void openSettingWindow(std::optional<PanelRef> panel);

    std::optional<std::vector<QWidget*>> viewListWithPanelModel(PanelModel* panel);
    void setupControls(PanelModel* panel);
    void updateOutputTab(bool isScanningScreen);
    void relayoutContent();
    void updateOptionOrderButtons();
    // Commits the text typed in field 2206 by moving the focus to `responder` (null: the
    // balloon itself).
    void endEditingFileNameText(QWidget* responder);
    // The folder chooser shows only what the file browser shows as folders.
    static bool panelShouldEnableURL(const QString& path);

    bool checkSettingValue(QObject* sender, const PanelModel* panelModel);
    bool checkSettingValue(QWidget* window, const PanelModel* panelModel) override {
        return checkSettingValue(static_cast<QObject*>(window), panelModel);
    }
    bool checkFileFormat(QObject* sender, const PanelModel* panelModel);
    // The save-folder check with the selection of pop-up 2213.
    bool checkSavePath(QObject* sender, const PanelModel* panelModel);
    // Puts a control the format check refused back to the job's values.
    void controllChangeFromCheckFileFormatPfrm(QWidget* control, const std::shared_ptr<JobModel>& job);

    // 1 after the user confirmed deletion in the balloon.
    int settingPanelResult() const { return mSettingPanelResult; }
    void setSettingPanelResult(int result) { mSettingPanelResult = result; }
    bool isScanningScreenForm() const { return mIsScanningForm; }
    bool isTabBarHidden() const { return mIsTabBarHidden; }
    double contentLength() const { return mContentLength; }
    SavePathChecks& pathChecks() { return mPathChecks; }
    QTableView* orderTable() const;
    // The order table shows the working job's outputs again; detached it shows nothing.
    void reloadOrderTable();
    void detachOrderTable();
    // Removes every group from the content view (last first) and shows every group inside
    // the input, output and title views and the tab bar's control again.
    void clearContent();
    // The scan job's output index when the scanning-screen form opened.
    int outputIndexAtOpening() const { return mOutputIndexAtOpening; }
    // The window's control with the tag, null when there is none.
    QWidget* control(int tag) const;

private:
    void attachOrderTable();
    SettingCheckContext checkContext(QObject* sender) const;
    std::function<void()> putBackLater(QObject* sender, std::shared_ptr<JobModel> job);
    void stackGroups();
    void showWindow(QWidget* anchorView, const QRectF& anchor, int edge);
    void fillInput(const class InputModel& input);
    void fillOutput(const class OutputModel& output);

    AppMainCntlr& mCntlr;
    MainOutlets& mOutlets;
    Hooks mHooks;
    std::unique_ptr<OrderTableModel> mOrderModel;
    SavePathChecks mPathChecks = SavePathChecks::system();
    int mSettingPanelResult = 0;
    bool mIsScanningForm = false;
    bool mIsTabBarHidden = false;
    double mContentLength = 0;
    int mOutputIndexAtOpening = 0;
};

}  // namespace qmk
