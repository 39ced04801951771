// The setting balloon for each panel kind and each job tab, opened on the prepared main
// window and drawn inside a sheet, with the staged bundle's texts and pictures.
#include <chrono>

#include "MainWindowSheetBase.h"
#include "Screenshots.h"
#include "SettingWindow.h"
#include "VuPopoverWindow.h"
#include "foundation/RunLoop.h"
#include "foundation/qt/MainThread.h"
#include "uikit/ViewFrames.h"

namespace ztq::test {
namespace {

// A job with one input and `outputs` outputs, each with the same free file name, so that the tab
// bar gets one output segment for each of them.
std::shared_ptr<qmk::JobModel> sheetJob(int outputs) {
    auto job = std::make_shared<qmk::JobModel>();
    job->setJobInputModel_List({std::make_shared<qmk::InputModel>()});
    qmk::OutputModelList list;
    for (int i = 0; i < outputs; ++i) {
        auto output = std::make_shared<qmk::OutputModel>();
        output->setFreeFileName("Scan");
        list.push_back(output);
    }
    job->setJobOutputModel_List(list);
    return job;
}

// `panelType` -1: the scan job's outputs on the scanning screen.
class SettingWindowSheet : public MainWindowSheetBase {
public:
    // `panelType` is the type number handed on in the PanelRef, always with index 0, so each list
    // needs one panel before the window opens. `tab` applies to jobs only; -1 keeps the tab the
    // opening chose.
    SettingWindowSheet(int panelType, int tab) {
        qmk::AppModel& doc = *mCntlr.appModel();
        doc.inputModel_List() = {std::make_shared<qmk::InputModel>()};
        auto output = std::make_shared<qmk::OutputModel>();
        output->setFreeFileName("Scan");
        doc.outputModel_List() = {output};
        doc.jobModel_List() = {sheetJob(2)};
        mUI->reloadPanelGrids();
        qmk::MainOutlets& o = mUI->outlets();
        qmk::SettingWindow& window = mUI->action().settingWindow();
        // Sheets are built faster than the opening throttle allows; each opens on a clock
        // an hour past the last one's.
        static int sheets = 0;
        auto clock = std::make_shared<VirtualClock>();
        clock->advance(std::chrono::steady_clock::now().time_since_epoch() + std::chrono::hours(++sheets));
        MainThread::setClock(clock);
        if (panelType < 0) {
            // With three outputs and index 1, output 1 counts as written: its segment is disabled
            // and the balloon starts on tab 2 or later.
            auto job = sheetJob(3);
            job->setOutputIndex(1);
            mCntlr.setTmpCopyJobModel_Scan(job);
            window.openSettingWindow(std::nullopt);
        } else {
            window.openSettingWindow(qmk::SettingWindow::PanelRef{panelType, 0});
        }
        // The virtual clock is needed for the opening only; it is taken away here so that it
        // doesn't stay in force for later sheets.
        MainThread::setClock(nullptr);
        // The cast gives null for input and output panels, which have no tabs.
        if (auto* job = dynamic_cast<qmk::JobModel*>(mCntlr.tmpPanelModel_Setting().get()); job && tab >= 0) {
            // The tab is set in the model directly, without a click on the tab bar, so the groups
            // have to be laid out and the controls filled again by hand.
            job->setJobTabType(tab);
            window.relayoutContent();
            window.setupControls(job);
        }
        // The balloon drawn here in place of its own window.
        VuPopoverWindow* balloon = o.SettingWindow;
        // Read after the relayout, since the tabs show different groups, and before the balloon
        // becomes a child of the sheet.
        const QSize size = balloon->size();
        // Qt hides a widget when its parent changes, hence the show() below; the plain widget flag
        // makes it draw inside the sheet instead of as a window.
        balloon->setParent(this, Qt::Widget);
        balloon->setGeometry(10, 10, size.width(), size.height());
        balloon->show();
        balloon->raise();
    }
};

constexpr QSize kSheetSize(982, 720);

// The two arguments are panel type and tab: 0 input, 1 output, 2 job, and for jobs the tab numbers
// 0 input, 1 to 3 output, 4 option, 5 whole.
const ScreenshotRegistration kInput("setting-input", kSheetSize,
                                    [] { return std::make_unique<SettingWindowSheet>(0, -1); });
const ScreenshotRegistration kOutput("setting-output", kSheetSize,
                                     [] { return std::make_unique<SettingWindowSheet>(1, -1); });
const ScreenshotRegistration kJobInput("setting-job-input", kSheetSize,
                                       [] { return std::make_unique<SettingWindowSheet>(2, 0); });
const ScreenshotRegistration kJobOutput("setting-job-output", kSheetSize,
                                        [] { return std::make_unique<SettingWindowSheet>(2, 2); });
const ScreenshotRegistration kJobOption("setting-job-option", kSheetSize,
                                        [] { return std::make_unique<SettingWindowSheet>(2, 4); });
const ScreenshotRegistration kJobTitle("setting-job-title", kSheetSize,
                                       [] { return std::make_unique<SettingWindowSheet>(2, 5); });
const ScreenshotRegistration kScanJob("setting-scan-job", kSheetSize,
                                      [] { return std::make_unique<SettingWindowSheet>(-1, -1); });

}  // namespace
}  // namespace ztq::test
