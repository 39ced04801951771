/*
 * Turns the actions of the setting balloon's controls into changes of the panel being edited, and
 * finishes the edit when the balloon closes. An action is told apart by its sender's tag; target()
 * then resolves the working panel held by the main controller into the input, output or job to
 * change, and the controls are filled again where one change affects others. Choosers and plug-in
 * windows hold the balloon open while they run. The closing procedure empties the balloon, tidies
 * or removes the panel, and lets go of the working panel, after which actions find no target. A
 * file-wide flag makes actions do nothing while closing runs.
 */
#include "SettingWindowActions.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTableView>

#include <algorithm>
#include <utility>

#include "AppMainCntlr.h"
#include "AppMainCntlrPlugin.h"
#include "AppModel.h"
#include "DeviceCntlrServices.h"
#include "FileNameSettingCntlr.h"
#include "FileOptionSettingCntlr.h"
#include "JobModel.h"
#include "OutputServices.h"
#include "PanelIBCell.h"
#include "PanelIBView.h"
#include "PanelRecords.h"
#include "PrefsCntlr.h"
#include "QmkUtilsText.h"
#include "SettingPopUpButtons.h"
#include "SettingWindow.h"
#include "SettingWindowRules.h"
#include "VU_Func.h"
#include "VU_Message.h"
#include "VuButtons.h"
#include "VuPopoverWindow.h"
#include "VuWidgetFunc.h"
#include "foundation/qt/MainThread.h"
#include "uikit/ViewTags.h"

namespace qmk {

namespace {

// Key of the delayed driver retry: a pending retry is cancelled by sender and this same text, so
// the scheduling and the cancelling must both use it.
constexpr char kActionSelector[] = "actionFromSettingWindow:";
constexpr char kSaveTypeSelector[] = "performSetSavaType";
// Item 4 of pop-up 2213 is a command that opens the folder chooser. What the output stores for a
// chosen folder is save type 3, so 4 must not reach the model.
constexpr int kChooseFolderItemTag = 4;
constexpr int kChosenFolderSaveType = 3;

// Both values are shared by every instance and outlive a single opening of the balloon.
bool sIsClosingSettingWindow = false;
int sRetryOpenDriverCnt = 0;

// Gives 0 for a null sender or one without a tag property. The action switch has no case 0, so
// such a sender changes nothing.
int tagOf(const QObject* sender) {
    if (sender == nullptr) {
        return 0;
    }
    const QVariant tag = sender->property("tag");
    return tag.isValid() ? tag.toInt() : 0;
}

// Gives nullopt for a sender that is not a setting pop-up. Callers then fall back to the model's
// present value or skip the change, so an unexpected sender does not overwrite a setting.
std::optional<int> selectedTagOf(QObject* sender) {
    auto* popUp = dynamic_cast<SettingPopUpButton*>(sender);
    return popUp != nullptr ? popUp->selectedTag() : std::nullopt;
}

bool isCheckedOf(QObject* sender) {
    auto* box = qobject_cast<QAbstractButton*>(sender);
    return box != nullptr && box->isChecked();
}

std::string textOf(QObject* sender) {
    auto* field = qobject_cast<QLineEdit*>(sender);
    return field != nullptr ? field->text().toStdString() : std::string();
}

// A nullopt from the helper becomes an empty string, so the caller can store the result directly.
std::string trimmed(const std::string& text) {
    return QmkUtilsMethod::deleteSpaceHeadAndTail(QString::fromStdString(text))
        .value_or(QString())
        .toStdString();
}

// Restores the balloon's may-close flag however the nested step ends.
class MayCloseAgain {
public:
    // The callback gets false at once and true on destruction, so the scope of the guard is
    // exactly the time the balloon is held open. Whatever the callback captures must outlive the
    // guard.
    explicit MayCloseAgain(std::function<void(bool)> set) : mSet(std::move(set)) { mSet(false); }
    ~MayCloseAgain() { mSet(true); }
    // A copy would report true when the first of the two objects dies, releasing the balloon while
    // the nested step still runs.
    MayCloseAgain(const MayCloseAgain&) = delete;
    MayCloseAgain& operator=(const MayCloseAgain&) = delete;

private:
    std::function<void(bool)> mSet;
};

// The folder chooser's entries: a folder the test refuses is shown but cannot be chosen.
class EnabledEntries : public QSortFilterProxyModel {
public:
    explicit EnabledEntries(std::function<bool(const QString&)> enable) : mEnable(std::move(enable)) {}

    // The index belongs to this proxy, while filePath() needs one of the file system model, hence
    // mapToSource(). With another source model or an empty test the flags stay as the base class
    // gives them.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QSortFilterProxyModel::flags(index);
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (files != nullptr && mEnable && !mEnable(files->filePath(mapToSource(index)))) {
            f &= ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
        return f;
    }

private:
    std::function<bool(const QString&)> mEnable;
};

// Runs the dialog modally and returns the first selected path. Cancelling and accepting with
// nothing selected both give nullopt, so callers have a single "nothing chosen" case.
std::optional<QString> runDialog(QFileDialog& dialog) {
    ztq::ModalRunScope modal;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front();
}

}  // namespace

SettingChoosers SettingChoosers::system() {
    SettingChoosers choosers;
    choosers.chooseFolder = [](QWidget* parent, const QString& startFolder,
                               const std::function<bool(const QString&)>& enable) {
        QFileDialog dialog(parent, QString(), startFolder);
        // The proxy model below works with Qt's own dialog and not with a native one, so the
        // native dialog has to be switched off before setProxyModel().
        dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontResolveSymlinks |
                          QFileDialog::ShowDirsOnly);
        dialog.setFileMode(QFileDialog::Directory);
        // The dialog takes ownership of the proxy, so it is not deleted here.
        dialog.setProxyModel(new EnabledEntries(enable));
        return runDialog(dialog);
    };
    choosers.chooseFile = [](QWidget* parent, const QString& startFolder, const QStringList& types) {
        QFileDialog dialog(parent, QString(), startFolder);
        dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontResolveSymlinks |
                          QFileDialog::ReadOnly);
        dialog.setFileMode(QFileDialog::ExistingFile);
        // The types become one filter with the patterns separated by spaces: {"app", "png"} gives
        // "*.app *.png", and the user sees files of all types together.
        QStringList patterns;
        for (const QString& type : types) {
            patterns << QStringLiteral("*.") + type;
        }
        dialog.setNameFilter(patterns.join(u' '));
        return runDialog(dialog);
    };
    return choosers;
}

SettingWindowActions::SettingWindowActions(AppMainCntlr& cntlr, MainOutlets& outlets, SettingWindow& window)
    : mCntlr(cntlr), mOutlets(outlets), mWindow(window) {}

SettingWindowActions::~SettingWindowActions() {
    // Drops a pending performSetSavaType(), whose closure holds this object.
    ztq::MainThread::cancelPreviousPerformRequests(this);
}

bool SettingWindowActions::isClosingSettingWindow() {
    return sIsClosingSettingWindow;
}
int SettingWindowActions::retryOpenDriverCount() {
    return sRetryOpenDriverCnt;
}
void SettingWindowActions::resetForTesting() {
    sIsClosingSettingWindow = false;
    sRetryOpenDriverCnt = 0;
}

QWidget* SettingWindowActions::control(int tag) const {
    return mWindow.control(tag);
}

// Resolves the working panel anew at each call, because the job's tab and its outputs can change
// between two actions. The raw pointers in the result point into the panel that t.panel keeps
// alive. Without a working panel everything stays empty.
SettingWindowActions::Target SettingWindowActions::target() const {
    Target t;
    t.panel = mCntlr.tmpPanelModel_Setting();
    if (!t.panel) {
        return t;
    }
    // The title belongs to the panel as a whole. For a job this is the job itself, while subPanel
    // below is the input or output on the current tab, which owns the icon.
    t.titleHolder = t.panel->wholeModel();
    if (auto* input = dynamic_cast<InputModel*>(t.panel.get())) {
        t.input = input;
        t.subPanel = input;
    } else if (auto output = std::dynamic_pointer_cast<OutputModel>(t.panel)) {
        t.output = output;
        t.subPanel = output.get();
    } else if (auto* job = dynamic_cast<JobModel*>(t.panel.get())) {
        t.job = job;
        const int tab = job->jobTabType();
        const OutputModelList& outputs = job->jobOutputModel_List();
        if (tab == kJobTabInput) {
            t.input = job->jobInputModel_List().empty() ? nullptr : job->jobInputModel_List().front().get();
            // subPanel is set together with input or output in each branch. Code that finds a
            // subPanel but no input may therefore use output without a further test.
            t.subPanel = t.input;
        } else if (tab >= 1 && tab <= kMaxJobOutputs && static_cast<std::size_t>(tab) <= outputs.size()) {
            // Output tabs count from 1 and the list from 0: with three outputs, tab 2 gives
            // outputs[1], while tab 4 fails the size test and leaves input, output and subPanel
            // empty.
            t.output = outputs[static_cast<std::size_t>(tab) - 1];
            t.subPanel = t.output.get();
        }
    }
    return t;
}

void SettingWindowActions::refresh(const Target& t) {
    mWindow.setupControls(t.panel.get());
}

void SettingWindowActions::setMayClose(bool mayClose) {
    if (mOutlets.SettingWindow != nullptr) {
        mOutlets.SettingWindow->setIsValidClose(mayClose);
    }
}

// Entry point for the controls. Cases that end in break reach the key-view update at the bottom;
// those that return skip it. The target is resolved once, before the switch, so a case works on
// the tab that was current when the action arrived.
void SettingWindowActions::actionFromSettingWindow(QObject* sender) {
    ztq::PanelIBView::hideFieldEditor();
    // Taking the controls out of the balloon during closing can trigger further actions, such as a
    // text field losing focus. They are dropped here.
    if (sIsClosingSettingWindow) {
        return;
    }
    const int tag = tagOf(sender);
    const Target t = target();
    if (!t.panel) {
        return;
    }
    switch (tag) {
        case 2000:
            if (mOutlets.SettingWindow != nullptr) {
                mOutlets.SettingWindow->resignKeyWindow();
            }
            break;
        case 2001:
            // The result has to be 1 before the close button's action is repeated, because the
            // closing procedure reads it to choose between removing the panel and redrawing it.
            if (mCntlr.isCheckValidDeleteSetting(false)) {
                mWindow.setSettingPanelResult(1);
                actionFromSettingWindow(control(2000));
            }
            return;
        case 2102:
            // The format check comes before the model is changed, so a refused colour type leaves
            // the input as it was. The same order is kept for 2114 and 2210.
            if (t.input != nullptr && mWindow.checkFileFormat(sender, t.panel.get())) {
                t.input->setScnStColorType(selectedTagOf(sender).value_or(t.input->scnStColorType()));
            }
            break;
        case 2104:
        case 2106:
        case 2108:
        case 2110:
            if (t.input != nullptr) {
                if (const std::optional<int> value = selectedTagOf(sender)) {
                    switch (tag) {
                        case 2104:
                            t.input->setScnStPaperSizeType(*value);
                            break;
                        case 2106:
                            t.input->setScnStResolutionType(*value);
                            break;
                        case 2108:
                            t.input->setScnStReaderSideType(*value);
                            break;
                        default:
                            t.input->setScnStSkewType(*value);
                            break;
                    }
                }
            }
            break;
        case 2112:
            if (t.input != nullptr) {
                t.input->setIsRecCharDir(isCheckedOf(sender));
            }
            break;
        case 2114:
            if (t.input != nullptr && mWindow.checkFileFormat(sender, t.panel.get())) {
                t.input->setIsUseDriverSetting(isCheckedOf(sender));
            }
            // Runs after a refusal too, so the controls show what the model holds in either case.
            refresh(t);
            break;
        case 2115:
            if (!openDriverWindow(t, sender)) {
                return;
            }
            break;
        case 2202:
            switchDestination(t, sender);
            refresh(t);
            break;
        case 2203:
            showPluginSetting(t);
            break;
        case 2206:
            if (t.output) {
                t.output->setFreeFileName(textOf(sender));
            }
            break;
        case 2207:
            if (t.output) {
                t.output->setIsUseFNSetting(isCheckedOf(sender));
            }
            refresh(t);
            break;
        case 2208:
            // Moves the focus first, so that text still being typed in field 2206 reaches the
            // output before the modal setting reads it.
            mWindow.endEditingFileNameText(qobject_cast<QWidget*>(sender));
            if (FileNameSettingCntlr* names = mCntlr.fileNameSettingCntlr(); names != nullptr && t.output) {
                names->runModalFileNameSetting(mOutlets.SettingWindow, t.output);
            }
            break;
        case 2210:
            if (t.output && mWindow.checkFileFormat(sender, t.panel.get())) {
                t.output->setFileFormatType(selectedTagOf(sender).value_or(t.output->fileFormatType()));
            }
            refresh(t);
            break;
        case 2211:
            if (FileOptionSettingCntlr* options = mCntlr.fileOptionSettingCntlr();
                options != nullptr && t.output) {
                options->runModalFileOptionSetting(mOutlets.SettingWindow, t.output);
            }
            break;
        case 2213:
            chooseSaveFolder(t, sender);
            break;
        case 2302:
            if (t.titleHolder != nullptr) {
                // The text is stored as typed; spaces at both ends are removed when the balloon
                // closes.
                t.titleHolder->setTitle(textOf(sender));
            }
            break;
        case 2305:
            if (t.subPanel != nullptr && t.subPanel->wholeModel() != nullptr) {
                // Changes the icon choice of the tab's input or output and not of the job. The
                // chooser button follows the check box, and the icon label is redrawn at once
                // because no refresh follows here.
                t.subPanel->wholeModel()->setUseAlternateIcon(isCheckedOf(sender));
                if (QWidget* button = control(2306)) {
                    button->setEnabled(t.subPanel->wholeModel()->useAlternateIcon());
                }
                if (auto* icon = qobject_cast<QLabel*>(control(2304))) {
                    icon->setPixmap(QPixmap::fromImage(t.input != nullptr
                                                           ? ztq::PanelIBCell::getInputIcon(*t.input)
                                                           : ztq::PanelIBCell::getOutputIcon(*t.output)));
                }
            }
            break;
        case 2306:
            chooseIconFile(t);
            break;
        case 2402:
        case 2404:
            if (t.job != nullptr && tag == 2402) {
                t.job->setIsImageProcess(isCheckedOf(sender));
            } else if (t.job != nullptr) {
                t.job->setIsContinueScan(isCheckedOf(sender));
            }
            break;
        case 2406:
            if (t.job != nullptr) {
                t.job->setScanBtnStatus(selectedTagOf(sender).value_or(t.job->scanBtnStatus()));
            }
            break;
        case 2408:
        case 2409:
        case 2410:
        case 2411:
            changeOutputOrder(t, tag);
            break;
        case 2500:
            changeJobTab(t, sender);
            break;
        default:
            break;
    }
    // A case may have shown, hidden or disabled controls, so the Tab order is worked out again.
    // The step is left out when the action has made the balloon disappear.
    if (mOutlets.SettingWindow != nullptr && mOutlets.SettingWindow->isVisible()) {
        VU_Func::setNextKeyViewsAtWindow(mOutlets.SettingWindow);
    }
}

// ------------------------------------------------------------------ destinations

void SettingWindowActions::switchDestination(const Target& t, QObject* sender) {
    // Changes where the output goes while remembering the settings of each destination. The
    // output's values are first put into the editing slot of the destination being left, then the
    // slot of the chosen one is copied over the output. Going back to an earlier destination thus
    // brings its values back.
    OutputServices* out = AppMainCntlr::output();
    const std::optional<int> chosen = selectedTagOf(sender);
    if (!t.output || out == nullptr || !chosen) {
        return;
    }
    OutputModel& output = *t.output;
    const int newIndex = *chosen;
    // -1 stands for file output here, both as the pop-up's tag and for an output without a plug-in
    // ID. If both are -1 nothing has changed.
    const int oldIndex =
        output.pluginID().empty() ? -1 : out->indexOfPluginInfoListByPluginID(output.pluginID());
    if (newIndex == -1 && oldIndex == -1) {
        return;
    }
    // Turns an index into a plug-in ID, with an empty string for file output. nullopt from the
    // lookup means there is no such plug-in, and the switch is given up before anything is copied.
    const auto keyAt = [out](int index) -> std::optional<std::string> {
        return index == -1 ? std::optional<std::string>(std::string()) : out->pluginIDAtIndex(index);
    };
    const std::optional<std::string> newKey = keyAt(newIndex);
    const std::optional<std::string> oldKey = keyAt(oldIndex);
    if (!newKey || !oldKey || *newKey == *oldKey) {
        return;
    }
    // File output has an empty key but still needs a slot of its own, so the empty key is replaced
    // by kFileOutputEditingID. Going from file output to plug-in "P" saves into the
    // kFileOutputEditingID slot and loads from slot "P".
    const auto slotKey = [](const std::string& key) {
        return key.empty() ? std::string(kFileOutputEditingID) : key;
    };
    if (const std::shared_ptr<OutputModel> left = out->pluginModData(output, slotKey(*oldKey))) {
        OutputModel::copydataOutputModel(&output, left.get());
    }
    const std::shared_ptr<OutputModel> chosenSlot = out->pluginModData(output, slotKey(*newKey));
    if (!chosenSlot) {
        return;
    }
    // A slot without a plug-in ID has no record yet. Once the ID and GUID are stored below, later
    // switches to this plug-in skip this block.
    if (!newKey->empty() && chosenSlot->pluginID().empty() && out->hasPluginObject(*newKey)) {
        // The plug-in keeps the output's record when it knows it: a copy tells, and goes.
        std::string record = output.pluginGUID();
        std::string copied;
        // Status 0 means that the new plug-in accepted the GUID the output still carries, so that
        // GUID is kept and the trial copy is deleted. With another status the plug-in is asked to
        // create a record.
        std::int32_t status = out->copyID(*newKey, record, copied);
        if (status == 0) {
            if (!copied.empty()) {
                out->deleteID(*newKey, copied);
            }
        } else {
            record.clear();
            status = out->createID(*newKey, record);
        }
        if (status == 0) {
            chosenSlot->setPluginID(*newKey);
            chosenSlot->setPluginGUID(record);
        } else {
            AppMainCntlrPlugin::showPluginErrorPanel(status);
        }
    }
    OutputModel::copydataOutputModel(chosenSlot.get(), &output);
}

void SettingWindowActions::showPluginSetting(const Target& t) {
    OutputServices* out = AppMainCntlr::output();
    // A plug-in can show its settings for an existing record only, so the ID, the GUID and the
    // loaded plug-in object are all required.
    if (t.output && out != nullptr && !t.output->pluginID().empty() && !t.output->pluginGUID().empty() &&
        out->hasPluginObject(t.output->pluginID())) {
        const std::optional<PluginValue> shows =
            out->valueForPluginIDWithType(t.output->pluginID(), OutputServices::kShowSettingButton);
        // The answer is a variant: one that holds no bool counts as "no setting window".
        if (shows && std::holds_alternative<bool>(*shows) && std::get<bool>(*shows)) {
            std::int32_t status = 0;
            {
                // One callback drives two flags in opposite directions: while the plug-in's window
                // is open the balloon may not close and the controller is told that a plug-in
                // window is showing. The inner block ends the guard before an error panel appears.
                MayCloseAgain guard([this](bool on) {
                    setMayClose(on);
                    mCntlr.setIsShowedPluginWin(!on);
                });
                status = out->showSettingWithID(t.output->pluginID(), t.output->pluginGUID(),
                                                mOutlets.SettingWindow);
            }
            if (status != 0) {
                AppMainCntlrPlugin::showPluginErrorPanel(status);
            }
        }
    }
    // Brings the balloon back to the front and fills it again, whether or not the plug-in had a
    // window to show.
    if (mOutlets.SettingWindow != nullptr) {
        ztq::VuWindow::makeKeyAndOrderFront(mOutlets.SettingWindow);
    }
    refresh(t);
}

// Opens the scanner driver's own window for the input, or queues another try. false makes the
// caller leave without its key-view update; true covers an opened driver, a queued retry and
// giving up alike.
bool SettingWindowActions::openDriverWindow(const Target& t, QObject* sender) {
    if (PrefsCntlr* prefs = mCntlr.prefsCntlr()) {
        prefs->closePrefsPanel();
    }
    if (mCntlr.isOpenZTWin()) {
        return false;
    }
    DeviceCntlrServices* device = mCntlr.deviceCntlr();
    if (device != nullptr && mCntlr.isValidSyncDriver() && t.input != nullptr &&
        t.input->isUseDriverSetting()) {
        std::shared_ptr<InputModel> input;
        if (t.job != nullptr) {
            // t.input was found non-null above, and for a job it comes from the front of this
            // list, so the list is not empty here.
            input = t.job->jobInputModel_List().front();
        } else {
            input = std::dynamic_pointer_cast<InputModel>(t.panel);
        }
        // The copy is taken before the driver opens, so it keeps the input's values from before
        // the driver can change them.
        mCntlr.setTmpCopyInputModel_Setting(input->copy());
        setMayClose(false);
        // The balloon is already held open when the driver starts, and is released at once if the
        // start fails. After a successful start this function leaves it held.
        if (!device->openDS(input, true, true)) {
            setMayClose(true);
        }
        sRetryOpenDriverCnt = 0;
        return true;
    }
    // Bounds the retries: each one adds 1, and the call that finds kMaxRetryOpenDriver stops and
    // sets the count back, so the next press of the button starts from 0.
    if (sRetryOpenDriverCnt >= kMaxRetryOpenDriver) {
        sRetryOpenDriverCnt = 0;
        return true;
    }
    // The driver may be busy for a moment: the same action again after this event.
    ztq::MainThread::cancelPreviousPerformRequests(sender, kActionSelector);
    // The retry runs from a later event, by which time the control may have been destroyed; the
    // QPointer is null then and the retry does nothing.
    QPointer<QObject> again(sender);
    ztq::MainThread::performAfterDelay(sender, kActionSelector, ztq::MainThread::Duration(0), [this, again] {
        if (again) {
            actionFromSettingWindow(again);
        }
    });
    ++sRetryOpenDriverCnt;
    return true;
}

// ------------------------------------------------------------------ choosers

void SettingWindowActions::chooseSaveFolder(const Target& t, QObject* sender) {
    if (!t.output || !mWindow.checkSavePath(sender, t.panel.get())) {
        return;
    }
    const int chosen = selectedTagOf(sender).value_or(t.output->saveType());
    // Item 4 is stored as save type 3, while another item, such as 1, is stored unchanged and ends
    // the function below. The type is set before the chooser opens, so cancelling leaves type 3
    // with the previous folder.
    t.output->setSaveType(chosen == kChooseFolderItemTag ? kChosenFolderSaveType : chosen);
    if (chosen != kChooseFolderItemTag) {
        return;
    }
    const SavePathChecks& paths = mWindow.pathChecks();
    const QString current = QString::fromStdString(t.output->fileSavePath().value_or(std::string()));
    // Starts in the output's present folder if that still is a directory, otherwise in the default
    // picture folder.
    const QString start = !current.isEmpty() && paths.isDirectory && paths.isDirectory(current)
                              ? current
                              : VU_Func::defaultPictureFolder();
    {
        MayCloseAgain guard([this](bool on) { setMayClose(on); });
        std::optional<QString> folder;
        if (mChoosers.chooseFolder) {
            folder =
                mChoosers.chooseFolder(mOutlets.SettingWindow, start, &SettingWindow::panelShouldEnableURL);
        }
        const char* refused = nullptr;
        if (folder) {
            // A path of exactly kMaxSavePathLength UTF-16 units is accepted. The length is tested
            // first, so a path that fails both tests reports the length. A refused folder leaves
            // the output's previous path in place.
            if (folder->length() > kMaxSavePathLength) {
                refused = "Err_TooLongPath";
            } else if (!paths.isReadableWritableDirectory || !paths.isReadableWritableDirectory(*folder)) {
                refused = "Err_RightOfAccessFile";
            } else {
                t.output->setFileSavePath(folder->toStdString());
            }
        }
        // The chooser has closed: its message comes now.
        if (refused != nullptr) {
            VU_Message::performShowPanel(
                VU_Message::paramShowPanel("Error", refused, "", "OK", "", "", kCriticalAlertStyle, 0, true));
        }
        // Queued after a cancelled or refused choice as well, because the pop-up still stands on
        // the command item and has to be moved to the folder item.
        ztq::MainThread::performAfterDelay(this, kSaveTypeSelector, ztq::MainThread::Duration(0),
                                           [this] { performSetSavaType(); });
    }
}

void SettingWindowActions::performSetSavaType() {
    // Runs from a later event, so the target is looked up again: the balloon may have closed or
    // the job's tab changed meanwhile.
    const Target t = target();
    if (!t.output) {
        return;
    }
    t.output->setSaveType(kChosenFolderSaveType);
    if (auto* popUp = dynamic_cast<SettingPopUpButton*>(control(2213))) {
        // Puts the path into the menu item with tag 3 first, then selects that item, so the pop-up
        // shows the folder itself.
        VU_Func::changeMenuItem(popUp,
                                QString::fromStdString(t.output->fileSavePath().value_or(std::string())),
                                VU_Func::ItemTag{kChosenFolderSaveType});
        popUp->selectItemWithTag(t.output->saveType());
    }
}

// Lets the user pick an icon for the tab's input or output. Nothing is changed on cancel; a chosen
// file also switches the alternate icon on.
void SettingWindowActions::chooseIconFile(const Target& t) {
    WholeModel* whole = t.subPanel != nullptr ? t.subPanel->wholeModel() : nullptr;
    if (whole == nullptr) {
        return;
    }
    QStringList types = {"app", "icns", "png", "jpg", "jpeg"};
    // Loops over a copy, because the list grows inside the loop: the five lower-case types become
    // ten, "png" gaining "PNG". This also lets the suffix test below match upper-case names.
    for (const QString& type : QStringList(types)) {
        types << type.toUpper();
    }
    const QString alternate = QString::fromStdString(whole->alternateIconPath());
    QString start = whole->useAlternateIcon() && VU_Func::isExistsFile(alternate)
                        ? alternate
                        : VU_Func::defaultPictureFolder();
    // The present icon is a file, but the chooser wants a folder: "/a/b/x.png" becomes "/a/b". The
    // default picture folder normally has no such suffix and stays as it is.
    if (types.contains(QFileInfo(start).suffix())) {
        start = QFileInfo(start).path();
    }
    MayCloseAgain guard([this](bool on) { setMayClose(on); });
    std::optional<QString> path;
    if (mChoosers.chooseFile) {
        path = mChoosers.chooseFile(mOutlets.SettingWindow, start, types);
    }
    if (!path || path->isEmpty()) {
        return;
    }
    whole->setUseAlternateIcon(true);
    whole->setAlternateIconPath(path->toStdString());
    if (auto* icon = qobject_cast<QLabel*>(control(2304))) {
        icon->setPixmap(QPixmap::fromImage(t.input != nullptr ? ztq::PanelIBCell::getInputIcon(*t.input)
                                                              : ztq::PanelIBCell::getOutputIcon(*t.output)));
    }
}

// ------------------------------------------------------------------ a job's outputs and tabs

void SettingWindowActions::deleteOutputRecord(const OutputModel& output) const {
    if (const std::shared_ptr<AppModel>& doc = mCntlr.appModel()) {
        deleteRecordUnlessShared(*doc, output);
    }
}

// Adds, deletes or moves an output of the job at the row selected in the order table. The work is
// done on a copy of the list that is stored back only after the limits and the user's confirmation
// have passed, so an early return leaves the job unchanged.
void SettingWindowActions::changeOutputOrder(const Target& t, int tag) {
    QTableView* table = mWindow.orderTable();
    if (t.job == nullptr || table == nullptr) {
        return;
    }
    OutputModelList outputs = t.job->jobOutputModel_List();
    const int rows = static_cast<int>(outputs.size());
    // s is the selected row, or -1 without a selection. Each case moves it to the row that should
    // be selected afterwards.
    int s = -1;
    if (table->selectionModel() != nullptr && !table->selectionModel()->selectedRows().isEmpty()) {
        s = table->selectionModel()->selectedRows().front().row();
    }
    OutputServices* out = AppMainCntlr::output();
    switch (tag) {
        case 2408: {
            if (rows >= kMaxJobOutputs) {
                return;
            }
            auto added = std::make_shared<OutputModel>();
            if (out != nullptr) {
                // The set-up call takes a list, so the new output is wrapped in one; both share
                // the same object, which is then inserted into the job.
                OutputModelList fresh{added};
                out->setupEditingPluginInfoList(fresh);
            }
            // Inserts below the selection, or at the end without one: with three outputs, row 0
            // selected gives row 1, and no selection gives row 3.
            const int row = s >= 0 && s < rows ? s + 1 : rows;
            outputs.insert(outputs.begin() + row, added);
            s = row;
            t.job->setJobOutputModel_List(outputs);
            mWindow.updateOutputTab(false);
            break;
        }
        case 2409: {
            if (s < 0 || s >= rows || !mCntlr.isCheckValidDeleteSetting(false)) {
                return;
            }
            const std::shared_ptr<OutputModel> gone = outputs[static_cast<std::size_t>(s)];
            if (gone) {
                // Plug-in data and the record are dealt with while the output is still in the
                // job's list. The shared pointer keeps the output alive through the erase.
                if (out != nullptr) {
                    OutputModelList list{gone};
                    out->deleteDisusedPluginID(list);
                }
                deleteOutputRecord(*gone);
            }
            outputs.erase(outputs.begin() + s);
            t.job->setJobOutputModel_List(outputs);
            mWindow.updateOutputTab(false);
            break;
        }
        case 2410:
        case 2411: {
            // 2410 moves the output up and 2411 down. At the first or last row the neighbour falls
            // outside the list and nothing happens.
            const int other = tag == 2410 ? s - 1 : s + 1;
            if (s < 0 || other < 0 || other >= rows) {
                return;
            }
            std::swap(outputs[static_cast<std::size_t>(s)], outputs[static_cast<std::size_t>(other)]);
            s = other;
            t.job->setJobOutputModel_List(outputs);
            break;
        }
        default:
            return;
    }
    mWindow.reloadOrderTable();
    // After a deletion s points at the output that moved up. If the last one went, for example row
    // 2 of three, s equals the new size and no row is selected.
    if (s >= 0 && s < static_cast<int>(t.job->jobOutputModel_List().size())) {
        table->selectRow(s);
    }
    // Comes last, because the buttons follow from the reloaded table and its selection.
    mWindow.updateOptionOrderButtons();
}

void SettingWindowActions::changeJobTab(const Target& t, QObject* sender) {
    auto* tabBar = qobject_cast<ztq::VuSegmentedControl*>(sender);
    if (t.job == nullptr || tabBar == nullptr) {
        return;
    }
    // Must come before the tab changes: the text's action resolves its output through the job's
    // current tab, so a later commit would write the file name to the wrong output.
    mWindow.endEditingFileNameText(tabBar);
    const auto& segments = tabBar->segments();
    if (!mWindow.checkSettingValue(sender, t.job)) {
        const int tab = t.job->jobTabType();
        // The bar has already moved to the clicked segment, so a refused change moves it back.
        // Segments are found by tag, since a tag need not equal its position; -1 selects none.
        const auto it = std::find_if(segments.begin(), segments.end(),
                                     [tab](const ztq::Segment& segment) { return segment.tag == tab; });
        tabBar->setSelectedSegment(it != segments.end() ? static_cast<int>(it - segments.begin()) : -1);
        return;
    }
    const int selected = tabBar->selectedSegment();
    if (selected < 0 || selected >= static_cast<int>(segments.size())) {
        return;
    }
    t.job->setJobTabType(segments[static_cast<std::size_t>(selected)].tag);
    // The tab type is already stored, so the layout and then the refill both work with the new
    // tab's groups.
    mWindow.relayoutContent();
    refresh(t);
}

// ------------------------------------------------------------------ closing

void SettingWindowActions::runClosingProcedure() {
    struct Closing {
        Closing() { sIsClosingSettingWindow = true; }
        ~Closing() { sIsClosingSettingWindow = false; }
        Closing(const Closing&) = delete;
        Closing& operator=(const Closing&) = delete;
    } closing;
    mWindow.detachOrderTable();
    mWindow.clearContent();

    // This shared pointer keeps the panel alive to the end of the function, although it may leave
    // its list and the controller below. The raw job pointer depends on it.
    const std::shared_ptr<PanelModel> panel = mCntlr.tmpPanelModel_Setting();
    const bool scanning = mWindow.isScanningScreenForm();
    OutputServices* out = AppMainCntlr::output();
    AppModel* doc = mCntlr.appModel().get();
    auto* job = dynamic_cast<JobModel*>(panel.get());
    // Holds its own references to the outputs, so they can still be handed to the output service
    // after their panel has been removed from the document.
    OutputModelList outputs;
    if (auto output = std::dynamic_pointer_cast<OutputModel>(panel)) {
        outputs.push_back(output);
    } else if (job != nullptr) {
        outputs = job->jobOutputModel_List();
    }

    if (panel && panel->wholeModel() != nullptr) {
        // Trimmed before the panel's image is made further down, so the image shows the final
        // title.
        panel->wholeModel()->setTitle(trimmed(panel->wholeModel()->title()));
    }
    if (out != nullptr && !outputs.empty()) {
        out->clearExceptTargetFileFormatType(outputs);
    }
    if (job != nullptr) {
        // A scanner button belongs to one job only.
        if (!scanning && doc != nullptr && job->scanBtnStatus() != -1) {
            // The job just edited wins: if it now has button 2 and another job had 2 as well, the
            // other is set to -1, which means no button, and its image is drawn again.
            for (const std::shared_ptr<JobModel>& other : doc->jobModel_List()) {
                if (other && other.get() != job && other->scanBtnStatus() == job->scanBtnStatus()) {
                    other->setScanBtnStatus(-1);
                    ztq::PanelIBCell::createPanelImage(other.get(), doc->job_PanelSizeType());
                }
            }
        }
        // Leaves the job on its input tab, whichever tab was shown at closing.
        job->setJobTabType(kJobTabInput);
    }

    ztq::PanelIBView* grid = nullptr;
    std::optional<std::size_t> index;
    bool deleted = false;
    if (!scanning && panel && doc != nullptr) {
        // Looks for the panel by identity and sets index only on a match. Without a match the
        // panel is neither removed nor redrawn.
        const auto find = [&panel, &index](const auto& list) {
            const auto it = std::find(list.begin(), list.end(), panel);
            if (it != list.end()) {
                index = static_cast<std::size_t>(it - list.begin());
            }
        };
        int sizeType = doc->job_PanelSizeType();
        if (dynamic_cast<InputModel*>(panel.get()) != nullptr) {
            find(doc->inputModel_List());
            grid = dynamic_cast<ztq::PanelIBView*>(mOutlets.InputPanel_IBView);
            sizeType = doc->input_PanelSizeType();
        } else if (dynamic_cast<OutputModel*>(panel.get()) != nullptr) {
            find(doc->outputModel_List());
            grid = dynamic_cast<ztq::PanelIBView*>(mOutlets.OutputPanel_IBView);
            sizeType = doc->output_PanelSizeType();
        } else {
            find(doc->jobModel_List());
            grid = dynamic_cast<ztq::PanelIBView*>(mOutlets.JobPanel_IBView);
        }
        if (grid != nullptr && index) {
            if (mWindow.settingPanelResult() == 1) {
                if (ztq::ImageBrowserDelegate* source = grid->delegate()) {
                    // Removal goes through the grid's delegate, and deleted is set only if there
                    // is one. The index then no longer stands for this panel.
                    source->removeItemsAtIndexes(grid, ztq::IndexSet{*index});
                    deleted = true;
                }
            } else {
                ztq::PanelIBCell::createPanelImage(panel.get(), sizeType);
            }
            if (mOutlets.MainWindow != nullptr) {
                mOutlets.MainWindow->makeFirstResponder(grid);
            }
        }
    }
    if (out != nullptr && !outputs.empty()) {
        out->deleteDisusedPluginID(outputs);
    }
    // From here on target() finds no panel, so a late delayed call has nothing to change.
    mCntlr.setTmpPanelModel_Setting(nullptr);

    if (!scanning) {
        if (grid != nullptr) {
            grid->reloadData();
            grid->viewport()->update();
            // After a deletion the index would belong to the panel that moved up, so the tools are
            // shown only for a panel that stayed. The cell is fetched after reloadData(), which
            // may replace the cells.
            if (!deleted && index) {
                if (auto* cell = dynamic_cast<ztq::PanelIBCell*>(grid->cellForItemAtIndex(*index))) {
                    grid->showTools(cell);
                }
            }
        }
    } else {
        if (mShowScanInfo) {
            mShowScanInfo();
        }
        if (job != nullptr) {
            // Editing may have moved the job's output index, so the scan goes on with the one
            // noted when the form opened.
            job->setOutputIndex(mWindow.outputIndexAtOpening());
        }
    }
    // Without this reset a confirmed deletion would carry over, and closing the next panel would
    // remove it too.
    mWindow.setSettingPanelResult(0);
    if (mOutlets.MainWindow != nullptr && mOutlets.MainWindow->isVisible()) {
        ztq::VuWindow::makeKeyAndOrderFront(mOutlets.MainWindow);
    }
}

}  // namespace qmk
