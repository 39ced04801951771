// The setting window's members.
#include "AppMainCntlrAction.h"

#include <QAction>
#include <QScrollBar>

#include <algorithm>
#include <string>

#include "AppMainCntlr.h"
#include "AppMainCntlrIBView.h"
#include "AppModel.h"
#include "OutputServices.h"
#include "PanelIBCell.h"
#include "PanelIBView.h"
#include "QmkUtilsMethod.h"
#include "VuPopoverWindow.h"
#include "uikit/ViewTags.h"

namespace qmk {

// mSettingActions is handed mSettingWindow, so the window must stay declared before it in the
// class: members are built in the order of declaration, whatever the order of this list.
AppMainCntlrAction::AppMainCntlrAction(AppMainCntlr& cntlr, MainOutlets& outlets)
    : AppMainCntlrPart(cntlr, outlets),
      mSettingWindow(cntlr, outlets),
      mSettingActions(cntlr, outlets, mSettingWindow) {}

// Connects both ways into the setting window: its controls and its closing come back to this
// object, and the three panel grids get a way to open it for one of their panels. The callbacks
// hold this object's address, so it has to outlive their use. An outlet that is null or is no
// PanelIBView fails the cast and is passed over.
void AppMainCntlrAction::prepareSettingWindow() {
    mSettingWindow.prepare(
        {[this](QObject* sender) { actionFromSettingWindow(sender); }, [this] { closeSettingWindow(); }});
    for (QWidget* grid :
         {outlets().InputPanel_IBView, outlets().OutputPanel_IBView, outlets().JobPanel_IBView}) {
        if (auto* view = dynamic_cast<ztq::PanelIBView*>(grid)) {
            view->setOpenSettingWindow(
                [this](int panelType, std::size_t index) { openSettingWindow(panelType, index); });
        }
    }
}

bool AppMainCntlrAction::isSettingWindowVisible() const {
    return outlets().SettingWindow != nullptr && outlets().SettingWindow->isVisible();
}
void AppMainCntlrAction::openSettingWindow(QObject*) {
    // No panel is named, which is how the window is told to show the scan job rather than a panel
    // from the start screen.
    mSettingWindow.openSettingWindow(std::nullopt);
}
void AppMainCntlrAction::openSettingWindow(int panelType, std::size_t index) {
    mSettingWindow.openSettingWindow(SettingWindow::PanelRef{panelType, index});
}
void AppMainCntlrAction::actionFromSettingWindow(QObject* sender) {
    mSettingActions.actionFromSettingWindow(sender);
}
void AppMainCntlrAction::closeSettingWindow() {
    mSettingActions.runClosingProcedure();
}
bool AppMainCntlrAction::checkSettingValue(QObject* sender, const PanelModel* panelModel) {
    return mSettingWindow.checkSettingValue(sender, panelModel);
}
bool AppMainCntlrAction::checkFileFormat(QObject* sender, const PanelModel* panelModel) {
    return mSettingWindow.checkFileFormat(sender, panelModel);
}
namespace {

constexpr int kCreateInputTag = 1012;
constexpr int kCreateOutputTag = 1022;
constexpr int kAddToJobTag = 1033;
constexpr int kJobGridLayoutTag = 1002;
// A menu item's tag holds the panel type above these bits and the preset's position below them.
// The tag 65538, for example, is 1 * 65536 + 2: the third output preset.
constexpr int kPresetPositionBits = 16;

std::string localized(std::string_view key) {
    return QmkUtilsMethod::localizedString(key);
}

// The model classes read a list of dictionaries, so the one wanted entry is wrapped in a list of
// its own instead of converting all the presets. A position past the end, or an entry that gives
// no model, comes back as null, and createPanel then stops.
template <class Model>
std::shared_ptr<Model> presetAt(const ztq::plist::Array& presets, std::size_t position) {
    if (position >= presets.size()) {
        return nullptr;
    }
    const ztq::plist::Value list(ztq::plist::Array{presets[position]});
    std::vector<std::shared_ptr<Model>> models = Model::modelListFromDictList(&list);
    if (models.empty() || !models.front()) {
        return nullptr;
    }
    PanelModel::loadLocalizedTitle(models);
    return models.front();
}

}  // namespace

// Makes one panel and appends it to the list of its type. A menu item asks for a preset; other
// senders are told apart by their "tag" property. The panel is built completely before a list is
// touched, so the early returns leave the lists as they were.
void AppMainCntlrAction::createPanel(QObject* sender) {
    AppModel& doc = *cntlr().appModel();
    int panelType = 2;
    std::shared_ptr<PanelModel> panel;
    bool fromSelection = false;

    if (auto* item = qobject_cast<QAction*>(sender)) {
        const int tag = ztq::tag(item);
        const auto position = static_cast<std::size_t>(tag & 0xFFFF);
        panelType = tag >> kPresetPositionBits;
        if (panelType == 0) {
            panel = presetAt<InputModel>(AppModel::presetInputs(), position);
        } else if (panelType == 1) {
            auto output =
                presetAt<OutputModel>(AppModel::presetOutputs(QmkUtilsMethod::pluginNameList()), position);
            if (output) {
                OutputModelList outputs{output};
                // The call takes a list, so the single output is wrapped in one. The list shares
                // the pointer, and what is set through it is seen in `output` as well.
                cntlr().createIDInPluginWithOutputModelList(outputs);
            }
            panel = output;
        } else {
            auto job = presetAt<JobModel>(AppModel::presetJobs(QmkUtilsMethod::pluginNameList()), position);
            if (job) {
                cntlr().createIDInPluginWithOutputModelList(job->jobOutputModel_List());
                // A scan button may belong to one job. If a listed job already has the preset's
                // button, the newcomer gives way and gets -1, which means no button; assignButton
                // in the grid code does the reverse and takes the button from the older job.
                const int button = job->scanBtnStatus();
                const bool taken =
                    std::any_of(doc.jobModel_List().begin(), doc.jobModel_List().end(),
                                [button](const auto& j) { return j && j->scanBtnStatus() == button; });
                if (button != -1 && taken) {
                    job->setScanBtnStatus(-1);
                }
            }
            panel = job;
        }
    } else {
        // A null sender reads as tag 0, which matches none of the tags below and so ends in the
        // blank job of the last branch.
        const int tag = sender != nullptr ? sender->property("tag").toInt() : 0;
        if (tag == kCreateInputTag) {
            panelType = 0;
            auto input = std::make_shared<InputModel>();
            input->setDispTitle(localized("NewInputTitle"));
            panel = input;
        } else if (tag == kCreateOutputTag) {
            panelType = 1;
            auto output = std::make_shared<OutputModel>();
            output->setDispTitle(localized("NewOutputTitle"));
            panel = output;
        } else if (tag == kAddToJobTag) {
            if (!cntlr().isCheckValidSelectedSetting()) {
                return;
            }
            auto job = createJobModel(doc, false);
            if (!job || !checkSettingValue(sender, job.get())) {
                return;
            }
            job->setDispTitle(localized("NewJobTitle"));
            // The job owns copies of its outputs' records, apart from the source panels'.
            if (OutputServices* out = AppMainCntlr::output()) {
                for (const auto& output : job->jobOutputModel_List()) {
                    // An output without a plug-in or a record, or whose plug-in is not present,
                    // has nothing to copy and stays as it is. A new GUID is stored when copyID
                    // returns 0 and has filled in a non-empty ID.
                    if (!output || output->pluginID().empty() || output->pluginGUID().empty() ||
                        !out->hasPluginObject(output->pluginID())) {
                        continue;
                    }
                    std::string copied;
                    if (out->copyID(output->pluginID(), output->pluginGUID(), copied) == 0 &&
                        !copied.empty()) {
                        output->setPluginGUID(copied);
                    }
                }
            }
            fromSelection = true;
            panel = job;
        } else {
            auto job = std::make_shared<JobModel>();
            job->setDispTitle(localized("NewJobTitle"));
            // A blank job starts with one empty input and one empty output.
            job->setJobInputModel_List({std::make_shared<InputModel>()});
            job->setJobOutputModel_List({std::make_shared<OutputModel>()});
            panel = job;
        }
    }
    if (!panel) {
        return;
    }

    const int sizeType = panelType == 0   ? doc.input_PanelSizeType()
                         : panelType == 1 ? doc.output_PanelSizeType()
                                          : doc.job_PanelSizeType();
    ztq::PanelIBCell::createPanelImage(panel.get(), sizeType);
    if (!cntlr().isCheckValidAddNewSetting(panelType)) {
        return;
    }
    // The new job would not be seen in display type 0, so the job grid is brought up first. The
    // switch takes its order from a sender's tag, and a local object carrying that tag serves as
    // the sender; it is gone at the end of this block.
    if (fromSelection && doc.mainTopDispType() == 0) {
        QObject layoutButton;
        layoutButton.setProperty("tag", kJobGridLayoutTag);
        cntlr().changeMainTopDisplay(&layoutButton);
    }

    QWidget* gridWidget = nullptr;
    std::size_t index = 0;
    if (panelType == 0) {
        // The static casts hold because panelType and the model's class were chosen together in
        // the branches above. A new branch has to keep them matched.
        doc.inputModel_List().push_back(std::static_pointer_cast<InputModel>(panel));
        index = doc.inputModel_List().size() - 1;
        gridWidget = outlets().InputPanel_IBView;
    } else if (panelType == 1) {
        doc.outputModel_List().push_back(std::static_pointer_cast<OutputModel>(panel));
        index = doc.outputModel_List().size() - 1;
        gridWidget = outlets().OutputPanel_IBView;
    } else {
        doc.jobModel_List().push_back(std::static_pointer_cast<JobModel>(panel));
        index = doc.jobModel_List().size() - 1;
        gridWidget = outlets().JobPanel_IBView;
    }
    auto* grid = dynamic_cast<ztq::PanelIBView*>(gridWidget);
    if (grid == nullptr) {
        return;
    }
    // Reload comes first: the grid must know of the new last item before it can be asked for that
    // item's frame.
    grid->reloadData();
    grid->viewport()->update();
    scrollItemIntoView(grid, index);
}

}  // namespace qmk
