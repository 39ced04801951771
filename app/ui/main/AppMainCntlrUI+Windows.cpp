// The small windows around the main window: the progress window with its spinner and
// texts, the completion window that closes itself 5 s after the last mouse movement
// over it, the about window, the first-run guide's balloons over the dark shield, and
// the about, preferences, help and licence actions.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenuBar>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "AppMainCntlr.h"
#include "AppMainCntlrUI.h"
#include "CompleteWindowRows.h"
#include "NavigationBalloons.h"
#include "OutputServices.h"
#include "PanelIBView.h"
#include "PrefsCntlr.h"
#include "QmkUtilsDesktop.h"
#include "QmkUtilsMethod.h"
#include "VuAnimationImageView.h"
#include "VuFields.h"
#include "VuFlatWindow.h"
#include "VuLayout.h"
#include "VuPopoverWindow.h"
#include "VuUI.h"
#include "VuViews.h"
#include "VuWidgetFunc.h"
#include "VuWindow.h"
#include "foundation/qt/MainThread.h"
#include "uikit/Fonts.h"
#include "uikit/UiResources.h"
#include "uikit/ViewFrames.h"
#include "uikit/ViewTags.h"

namespace qmk {

using namespace std::chrono_literals;
using ztq::RectU;
using ztq::ViewFrames;

namespace {

// The two strings are the keys under which delayed calls are queued on this object. Cancelling
// finds a pending call only by the same key, so mouseMovedInFlatWindowContentViewDidChange must
// pass the same constant both when it cancels and when it queues.
constexpr char kCompleteCloseSelector[] = "actionFromCompleteWindow:7000";
constexpr char kTerminateByAutoCloseSelector[] = "terminateByAutoClose";
// Bottom and right: 3 points inside the bottom-right corner of the screen's visible area.
constexpr unsigned kBottomRightAlignment = VU_Func::kAlignBottom | VU_Func::kAlignRight;
constexpr int kProcCancelTag = 6002;
constexpr int kAboutIconTag = 5000;
constexpr int kAboutLicenceTag = 5004;
constexpr char kLicenseFilesFolder[] = "LicenseFiles";
constexpr char kHelpAnchor[] = "001";
// What the about window's texts use: the system font and the label font sizes.
constexpr int kSystemFontSize = 13;
constexpr int kLabelFontSize = 10;
// Upper limit for a row's title, so that a long title cannot take the space of the link beside it.
constexpr double kCompleteRowTitleMaxWidth = 200;

// Accepts a null root, so callers can pass an outlet straight in and check only the result.
QWidget* byTag(QWidget* root, int tag) {
    return root != nullptr ? ztq::viewWithTag(root, tag) : nullptr;
}

QString loc(std::string_view key) {
    return QString::fromStdString(QmkUtilsMethod::localizedString(key));
}

// A missing key and a value that is not a string both give an empty QString, which callers test
// with isEmpty(). The text pointer refers to storage inside the optional, so the optional has to
// stay in scope until the string is converted.
QString infoString(std::string_view key) {
    const std::optional<ztq::plist::Value> value = QmkUtilsMethod::objectFromInfoDict(key);
    const std::string* text = value ? value->asString() : nullptr;
    return text != nullptr ? QString::fromStdString(*text) : QString();
}

QWidget* completeContent(const MainOutlets& o) {
    return o.CompleteWindow != nullptr ? o.CompleteWindow->findChild<ztq::VuFlatWindowContentView*>()
                                       : nullptr;
}

// The cast gives null for a null view as well as for one that is no QLabel, so a missing tag is
// passed over quietly.
void setLabelText(QWidget* view, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(view)) {
        label->setText(text);
    }
}

// A plain label of a balloon: no border, not editable, not selectable.
QLabel* balloonLabel(QWidget* balloon, const QString& text, const QFont& font, const QColor& colour) {
    // The balloon owns the label, so deleting the balloon is enough. The label has no frame yet;
    // the caller sets it from the balloon's layout. Mouse events pass through to the balloon
    // underneath.
    auto* label = new QLabel(text, balloon);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A view's bounds in `content`'s y-up coordinates.
RectU frameIn(const QWidget* view, const QWidget* content) {
    // The view must be a descendant of content, as mapTo requires. Qt counts y downwards, so the
    // height of content is needed to turn it over: in a content 600 high, a view 20 high whose top
    // is at 100 gets y = 600 - 100 - 20 = 480.
    const QPoint topLeft = view->mapTo(content, QPoint(0, 0));
    return RectU::fromQt(QRectF(QPointF(topLeft), QSizeF(view->size())), content->height());
}

}  // namespace

// Connects the controls of the small windows and the menu to their actions. The constructor calls
// it last, once the builders have filled the outlets. It must run only once, because a second call
// would connect each button again and a single click would then act twice.
void AppMainCntlrUI::prepareWindows() {
    MainOutlets& o = mOutlets;
    if (auto* cancel = qobject_cast<QAbstractButton*>(byTag(o.ProcessWindow, kProcCancelTag))) {
        QObject::connect(cancel, &QAbstractButton::clicked, cancel,
                         [this, cancel] { mCntlr.actionFromProcWindow(cancel); });
    }
    if (QWidget* content = completeContent(o)) {
        if (auto* close = qobject_cast<QAbstractButton*>(byTag(content, kCompleteCloseTag))) {
            QObject::connect(close, &QAbstractButton::clicked, close,
                             [this, close] { mCntlr.actionFromCompleteWindow(close); });
        }
        for (int tag : kCompleteRowLinkTags) {
            if (auto* link = dynamic_cast<ztq::VuOpenLinkTextField*>(byTag(content, tag))) {
                link->setAction(
                    [this](ztq::VuOpenLinkTextField* field) { mCntlr.actionFromCompleteWindow(field); });
            }
        }
    }
    if (auto* licence = qobject_cast<QAbstractButton*>(byTag(o.AboutWindow, kAboutLicenceTag))) {
        QObject::connect(licence, &QAbstractButton::clicked, licence,
                         [this, licence] { openLicenceFolder(licence); });
    }
    if (o.MainMenu != nullptr) {
        const std::pair<int, void (AppMainCntlrUI::*)(QObject*)> items[] = {
            {101, &AppMainCntlrUI::showQmkAbout},
            {102, &AppMainCntlrUI::showQmkPrefs},
            {401, &AppMainCntlrUI::showQmkHelp}};
        // findChildren searches recursively, so actions inside submenus are found too. An action
        // whose tag is not in the table is left alone.
        for (QAction* action : o.MainMenu->findChildren<QAction*>()) {
            for (const auto& [tag, member] : items) {
                if (ztq::tag(action) == tag) {
                    // The member pointer is copied by an init-capture because the loop's
                    // structured binding ends with each round, while the slot runs much later.
                    // With the menu as context object, the connection ends when the menu is
                    // destroyed.
                    QObject::connect(action, &QAction::triggered, o.MainMenu,
                                     [this, action, m = member] { (this->*m)(action); });
                }
            }
        }
    }
    // Registered without a sender filter; the handler sorts out the senders itself. The last
    // argument is the owner by which the destructor removes this observer.
    ztq::NotificationCenter::defaultCenter().addObserver(
        ztq::kMouseMovedInFlatWindowContentViewDidChangeNotification, nullptr,
        [this](ztq::Notification& n) { mouseMovedInFlatWindowContentViewDidChange(n); }, this);
}

// --- progress window

void AppMainCntlrUI::animatesProcWinOnMain(bool animate) {
    // The spinner may be destroyed before the posted block runs, so the block holds a guarded
    // pointer and does nothing once that is null.
    QPointer<ztq::VuAnimationImageView> spinner = mOutlets.AnimationImageView;
    ztq::MainThread::perform(
        [spinner, animate] {
            if (!spinner) {
                return;
            }
            if (animate) {
                spinner->startThreadAnimation();
            } else {
                spinner->stopThreadAnimation();
            }
        },
        false, ztq::kCommonRunModes);
}

// Shows the progress window once: the flag makes further calls return until endProcWindow clears
// it. With no window the flag stays false, so a following endProcWindow does nothing either. The
// spinner image is set up before its animation starts, and the window is placed before it is
// shown.
void AppMainCntlrUI::startProcWindow() {
    MainOutlets& o = mOutlets;
    if (mIsShowProcWindow || o.ProcessWindow == nullptr) {
        return;
    }
    mIsShowProcWindow = true;
    ztq::VuUI::setupSpinnerImage();
    if (o.AnimationImageView != nullptr) {
        o.AnimationImageView->setKitImagePart(0);
    }
    ztq::MainThread::perform([this] { animatesProcWinOnMain(true); }, true);
    if (o.Scan_PreviewScrollView != nullptr) {
        ViewFrames::postFrameDidChange(o.Scan_PreviewScrollView);
    }
    o.ProcessWindow->setWindowTitle(QString());
    o.ProcessWindow->setWindowOpacity(0.9);
    VU_Func::windowPositionAdjustment(o.ProcessWindow, nullptr, kBottomRightAlignment);
    ztq::VuWindow::beginModalWindow(o.ProcessWindow, o.MainWindow, false);
}

// Counterpart of startProcWindow, and harmless when the window is not showing. The flag is cleared
// last, so a startProcWindow call arriving while the window is being taken down is ignored.
void AppMainCntlrUI::endProcWindow() {
    if (!mIsShowProcWindow) {
        return;
    }
    ztq::VuWindow::endModalWindow(mOutlets.ProcessWindow);
    ztq::MainThread::perform([this] { animatesProcWinOnMain(false); }, true);
    mIsShowProcWindow = false;
}

QWidget* AppMainCntlrUI::procWindow() {
    return mOutlets.ProcessWindow;
}

void AppMainCntlrUI::setProcWindowControlEnabled(int tag, bool enabled) {
    if (QWidget* control = byTag(mOutlets.ProcessWindow, tag)) {
        control->setEnabled(enabled);
    }
}

void AppMainCntlrUI::setStateInfoStrForProcWin(const std::string& state, const std::string& info) {
    const int s = mCntlr.appState();
    // New texts are taken over only while a scan is executing or in a finish state. In other
    // states the call just repaints the window. An empty string is handed on as nullopt, so
    // setProcWinTexts gets no empty text from here.
    if (AppMainCntlr::isExecuteScnState(s) || AppMainCntlr::isFinishState(s)) {
        setProcWinTexts(state.empty() ? std::nullopt : std::optional(QString::fromStdString(state)),
                        info.empty() ? std::nullopt : std::optional(QString::fromStdString(info)));
    }
    if (QWidget* content = mOutlets.ProcessWindow) {
        content->update();
    }
}

// Variant for callers on any thread. On the main thread it sets the texts at once; otherwise it
// posts the work there. The strings are captured by value because the caller's references may be
// gone by the time the block runs.
void AppMainCntlrUI::setStateInfoStrForProcWinForPfm(const std::string& label, const std::string& text) {
    if (ztq::MainThread::isMainThread()) {
        setStateInfoStrForProcWin(label, text);
        return;
    }
    // The process window goes with this object: while it lives, so does `this`.
    QPointer<QWidget> window = mOutlets.ProcessWindow;
    ztq::MainThread::perform(
        [this, window, label, text] {
            if (window) {
                setStateInfoStrForProcWin(label, text);
            }
        },
        false, ztq::kCommonRunModes);
}

// --- completion window

std::optional<std::string> AppMainCntlrUI::completeLinkText(const OutputModel& output) {
    // Finds the text of an output's link, where nullopt means that the row has no link. A valid
    // plugin output with both IDs asks its plugin for the label. Any other output shows the folder
    // of its first written file: "/Scans/A/001.pdf" gives "/Scans/A".
    const std::string& pluginID = output.pluginID();
    const std::string& recordID = output.pluginGUID();
    if (output.isValidPlugin() && !pluginID.empty() && !recordID.empty()) {
        OutputServices* out = OutputServices::current();
        bool enabled = false;
        // The order of the tests matters: the plugin is asked about its link only when it exists,
        // and enabled is read only after the call has returned 0, its success value. A failure
        // ends with no link; there is no fallback to the file's folder.
        if (out == nullptr || !out->hasPluginObject(pluginID) ||
            out->isSupportLinkButton(pluginID, recordID, enabled) != 0 || !enabled) {
            return std::nullopt;
        }
        std::string label;
        if (out->copyLinkLable(pluginID, recordID, label) != 0 || label.empty()) {
            return std::nullopt;
        }
        return label;
    }
    // The path list is shared under this lock, so it is held until the folder has been copied into
    // the returned string. It is taken only after the plugin branch, which keeps calls into
    // plugins outside the lock.
    std::lock_guard lock(mCntlr.writeFilePathArrayLock());
    const auto& files = output.writeFilePathArray();
    if (!files || files->empty()) {
        return std::nullopt;
    }
    return std::filesystem::path(files->front()).parent_path().string();
}

// Fills the completion window from the finished job, then opens it. The rows are hidden, given
// their texts, measured and packed in that order, since each step works on the result of the one
// before. Without a content view or a job nothing opens. If the window is already open, its rows
// are refreshed and its closing time starts anew.
void AppMainCntlrUI::startCompleteWindowByPerform() {
    QWidget* content = completeContent(mOutlets);
    const std::shared_ptr<JobModel> job = mCntlr.tmpJobModel_Complete();
    if (content == nullptr || !job) {
        return;
    }
    setLabelText(byTag(content, kCompleteTitleTag), loc("Comp_Title"));
    if (QWidget* close = byTag(content, kCompleteCloseTag)) {
        close->setProperty("text", loc("Panel_Close"));
    }
    // Rows may still show the previous job, and a link is shown again below only if the new job
    // has one. The title and link views of all kCompleteRowCount rows must exist, as they are used
    // here unchecked.
    for (int i = 0; i < kCompleteRowCount; ++i) {
        byTag(content, kCompleteRowTitleTags[i])->hide();
        byTag(content, kCompleteRowLinkTags[i])->hide();
    }

    // The first Output or Job entry decides and the rest are not looked at: Input, Job, Output
    // gives true, while Input, Output, Job gives false. Without a list, or with neither type in
    // it, the value stays false.
    bool isJobPanel = false;
    if (job->userInfoList()) {
        for (const JobUserInfo& info : *job->userInfoList()) {
            if (info.panelType == PanelListType::Output || info.panelType == PanelListType::Job) {
                isJobPanel = info.panelType == PanelListType::Job;
                break;
            }
        }
    }
    const OutputModelList& outputList = job->jobOutputModel_List();
    std::vector<CompleteOutput> outputs;
    for (const std::shared_ptr<OutputModel>& output : outputList) {
        // A null output still takes a place in the list, because outputIndex is later used on
        // outputList. With A, null, C the third output must stay at index 2; skipping the gap
        // would attach the link of C to the wrong output.
        outputs.push_back(output ? CompleteOutput{output->dispTitle(), completeLinkText(*output)}
                                 : CompleteOutput{});
    }
    const auto rows = completeRows(isJobPanel, job->dispTitle(), outputs);

    std::array<CompleteRowFrames, kCompleteRowCount> frames;
    std::array<bool, kCompleteRowCount> linkShown{};
    for (int i = 0; i < kCompleteRowCount; ++i) {
        QWidget* title = byTag(content, kCompleteRowTitleTags[i]);
        auto* link = dynamic_cast<ztq::VuOpenLinkTextField*>(byTag(content, kCompleteRowLinkTags[i]));
        setLabelText(title, QString::fromStdString(rows[i].title));
        title->setVisible(rows[i].titleShown);
        if (link != nullptr) {
            // The link follows its title, up to the window's right margin.
            RectU t = ViewFrames::frame(title);
            // Rounded up and widened by 4 so that the text is not cut off: 87.3 becomes 88 + 4 =
            // 92, while 230 would give 234 and is held at 200.
            t.width = std::min(
                kCompleteRowTitleMaxWidth,
                std::ceil(
                    QFontMetricsF(title->font()).horizontalAdvance(QString::fromStdString(rows[i].title))) +
                    4);
            ViewFrames::setFrame(title, t);
            RectU l = ViewFrames::frame(link);
            l.x = t.maxX() + 4;
            // The link starts 4 after the title and ends 20 before the right edge. In a content
            // 400 wide with a title ending at 112, it starts at 116 and gets 400 - 20 - 116 = 264.
            // The lower limit of 0 prevents a negative width.
            l.width = std::max(0.0, content->width() - 20 - l.x);
            ViewFrames::setFrame(link, l);
        }
        if (link != nullptr && rows[i].linkShown) {
            const std::shared_ptr<OutputModel> output = outputList[rows[i].outputIndex];
            QPalette palette = link->palette();
            palette.setColor(QPalette::WindowText, Qt::blue);
            link->setPalette(palette);
            QFont font = link->font();
            font.setUnderline(true);
            link->setFont(font);
            const QString text = QString::fromStdString(rows[i].link);
            // Shortening needs the underlined font and the link's new width, so it comes after
            // both are set. The full text remains available in the tool tip.
            link->setText(QFontMetricsF(font).elidedText(text, Qt::ElideRight, link->width()));
            link->setToolTip(text);
            link->setOutputModel(output);
            // The property holds its own shared_ptr, so the output stays alive for a click on the
            // link even after the job has been let go. It is replaced when a later job shows a
            // link in this row.
            link->setProperty("outputModel", QVariant::fromValue(output));
            link->show();
        }
        frames[i] = {ViewFrames::frame(title), ViewFrames::frame(link)};
        linkShown[i] = rows[i].linkShown;
    }
    const auto packed = packCompleteRows(frames, linkShown);
    for (int i = 0; i < kCompleteRowCount; ++i) {
        // Only frames that packing has changed are set again.
        if (frames[i].title != packed[i].title) {
            ViewFrames::setFrame(byTag(content, kCompleteRowTitleTags[i]), packed[i].title);
        }
        if (frames[i].link != packed[i].link) {
            ViewFrames::setFrame(byTag(content, kCompleteRowLinkTags[i]), packed[i].link);
        }
    }
    startCompleteWindow();
    // Starts the closing time even if the mouse never moves over the window. The null sender
    // passes the sender check in the handler.
    ztq::NotificationCenter::defaultCenter().post(
        ztq::kMouseMovedInFlatWindowContentViewDidChangeNotification, nullptr);
}

// Does nothing while the window is already showing, so an open window keeps its position. The
// opacity is set again on each opening because the content view may have changed it while
// following the pointer.
void AppMainCntlrUI::startCompleteWindow() {
    ztq::VuFlatWindow* window = mOutlets.CompleteWindow;
    if (mIsShowCompleteWindow || window == nullptr) {
        return;
    }
    mIsShowCompleteWindow = true;
    window->setWindowTitle(QString());
    window->setWindowOpacity(0.9);
    VU_Func::windowPositionAdjustment(window, nullptr, kBottomRightAlignment);
    ztq::VuWindow::beginOpenWindow(window, true);
}

void AppMainCntlrUI::endCompleteWindow() {
    if (!mIsShowCompleteWindow) {
        return;
    }
    ztq::VuWindow::endCloseWindow(mOutlets.CompleteWindow);
    // Lets go of the job, so that startCompleteWindowByPerform returns early until a new one has
    // been set.
    mCntlr.setTmpJobModel_Complete(nullptr);
    mIsShowCompleteWindow = false;
}

void AppMainCntlrUI::mouseMovedInFlatWindowContentViewDidChange(const ztq::Notification& n) {
    const QWidget* content = completeContent(mOutlets);
    // A null sender, the content view and the completion window itself count. Movement reported by
    // another flat window must not extend the time.
    if (n.sender != nullptr && n.sender != content && n.sender != mOutlets.CompleteWindow) {
        return;
    }
    // Each accepted movement withdraws the pending call and queues a new one, so the time runs
    // from the last movement: with movements at 0, 3 and 4 s the window closes at 9 s, not at 5.
    ztq::MainThread::cancelPreviousPerformRequests(this, kCompleteCloseSelector);
    ztq::MainThread::performAfterDelay(
        this, kCompleteCloseSelector, kCompleteWindowCloseDelay,
        [this] {
            // The button is looked up when the time is up, and the call takes the same path
            // through the controller as a click on it.
            if (QWidget* close = byTag(completeContent(mOutlets), kCompleteCloseTag)) {
                mCntlr.actionFromCompleteWindow(close);
            }
        },
        ztq::kCommonRunModes);
    // In auto-close mode the same movement also restarts the time until the application ends. The
    // mode is read at each movement, so calls made after it has been turned off queue no further
    // termination.
    if (mCntlr.isAutoCloseApp()) {
        ztq::MainThread::cancelPreviousPerformRequests(this, kTerminateByAutoCloseSelector);
        ztq::MainThread::performAfterDelay(
            this, kTerminateByAutoCloseSelector, kCompleteWindowCloseDelay,
            [this] { terminateByAutoClose(); }, ztq::kCommonRunModes);
    }
}

void AppMainCntlrUI::terminateByAutoClose() {
    // An installed callback replaces the default entirely, including the state checks below.
    // Without one, the application quits only from the main top state with no modal window open;
    // otherwise this call has no effect and is not repeated from here.
    if (mTerminateByAutoClose) {
        mTerminateByAutoClose();
        return;
    }
    if (mCntlr.isMainTopState() && !mCntlr.isModalWindow()) {
        QCoreApplication::quit();
    }
}

// --- about window and menu actions

void AppMainCntlrUI::initAboutWindow() {
    QWidget* about = mOutlets.AboutWindow;
    if (about == nullptr) {
        return;
    }
    // Fills one centred label and passes over a tag that has none. An absent info entry arrives
    // here as an empty string, so the version label would then read just "Version ".
    const auto text = [&](int tag, const QString& value, const QFont& font) {
        if (auto* label = qobject_cast<QLabel*>(byTag(about, tag))) {
            label->setFont(font);
            label->setAlignment(Qt::AlignCenter);
            label->setText(value);
        }
    };
    text(5001, infoString("CFBundleName"), ztq::boldSystemFont(kSystemFontSize));
    text(5002, QStringLiteral("Version ") + infoString("CFBundleShortVersionString"),
         ztq::systemFont(kLabelFontSize));
    text(5003, infoString("NSHumanReadableCopyright"), ztq::systemFont(kLabelFontSize));
    if (auto* licence = qobject_cast<QAbstractButton*>(byTag(about, kAboutLicenceTag))) {
        licence->setText(loc("About_Licence"));
    }
    if (auto* icon = qobject_cast<QLabel*>(byTag(about, kAboutIconTag))) {
        const QString iconFile = infoString("CFBundleIconFile");
        QPixmap image = iconFile.isEmpty() ? QPixmap() : ztq::imageNamed(iconFile.toStdString());
        // Reached both when the info dictionary names no icon and when the named image cannot be
        // loaded. If the application has no icon either, the label keeps what it shows.
        if (image.isNull()) {
            // The application's own icon.
            image = QApplication::windowIcon().pixmap(icon->size());
        }
        if (!image.isNull()) {
            // The image is fitted into the label without distortion: 512 x 256 in a 64 x 64 label
            // becomes 64 x 32.
            icon->setPixmap(image.scaled(icon->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
    }
}

void AppMainCntlrUI::showQmkAbout(QObject*) {
    QWidget* about = mOutlets.AboutWindow;
    if (about == nullptr) {
        return;
    }
    // Opening this window shows that someone is using the application, so it should no longer end
    // by itself. The preferences and help actions do the same.
    mCntlr.setIsAutoCloseApp(false);
    // Centred only when it was hidden, so an open window that has been moved comes to the front
    // where it is.
    if (!about->isVisible()) {
        VU_Func::windowPositionAdjustment(about, nullptr, VU_Func::kAlignCenter);
    }
    ztq::VuWindow::makeKeyAndOrderFront(about);
}

void AppMainCntlrUI::showQmkPrefs(QObject*) {
    mCntlr.setIsAutoCloseApp(false);
    ztq::PanelIBView::hideFieldEditor();
    // The controller's own preferences object takes precedence; the shared one is used only when
    // it has none.
    PrefsCntlr* prefs = mCntlr.prefsCntlr() != nullptr ? mCntlr.prefsCntlr() : PrefsCntlr::sharedPrefsCntlr();
    if (prefs != nullptr) {
        prefs->runModalPrefs();
    }
}

void AppMainCntlrUI::showQmkHelp(QObject*) {
    mCntlr.setIsAutoCloseApp(false);
    const auto bundle = QmkUtilsMethod::appBundle();
    const QString book = infoString("CFBundleHelpBookName");
    if (!bundle || book.isEmpty()) {
        return;
    }
    const std::filesystem::path index = bundle->resourcesPath() / book.toStdString() / "index.html";
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(index.string()));
    // The anchor is set separately because fromLocalFile takes its whole argument as a path and
    // would encode a "#" in it. The result ends in "/index.html#001".
    url.setFragment(QString::fromLatin1(kHelpAnchor));
    QDesktopServices::openUrl(url);
}

void AppMainCntlrUI::openLicenceFolder(QObject*) {
    if (const auto bundle = QmkUtilsMethod::appBundle()) {
        QmkUtilsMethod::openLinkPath(
            QString::fromStdString((bundle->resourcesPath() / kLicenseFilesFolder).string()));
    }
}

// --- first-run guide

std::vector<QWidget*> AppMainCntlrUI::balloons() const {
    // Returns only balloons that still exist: the guarded pointers turn null when a balloon is
    // destroyed together with its parent.
    std::vector<QWidget*> out;
    for (const QPointer<QWidget>& b : mBalloons) {
        if (b) {
            out.push_back(b);
        }
    }
    return out;
}

void AppMainCntlrUI::showQmkNavigation() {
    // A widget without a parent is its own window. A shield whose window is another widget is
    // therefore in place already, and a second set of balloons must not be made.
    if (mDarkShieldView != nullptr && mDarkShieldView->window() != mDarkShieldView) {
        return;
    }
    showDarkShield();
    QWidget* shield = mDarkShieldView;
    if (shield == nullptr) {
        return;
    }
    for (QWidget* grid : {mOutlets.InputPanel_IBView, mOutlets.OutputPanel_IBView}) {
        if (auto* view = dynamic_cast<ztq::PanelIBView*>(grid)) {
            // Panel tool tips would appear among the balloons, so they are removed while the guide
            // is showing. hideQmkNavigation sets them up again for the same two grids.
            view->removeAllToolTips();
        }
    }
    mBalloons.clear();

    const QFont titleFont = ztq::boldSystemFont(kBalloonTitleFontSize);
    const QFont messageFont = ztq::systemFont(kBalloonMessageFontSize);
    const QColor titleColour = ztq::colorWithDeviceRGB(0xFF7800);
    const QColor messageColour = ztq::colorWithDeviceRGB(0x101010);
    // The balloons become siblings of the shield, not its children. That lets raise() put them
    // above it, and it is why hideQmkNavigation has to delete them itself.
    QWidget* content = shield->parentWidget();
    for (const BallonInfo& info : sBallonInfos) {
        const QString title = info.titleKey != nullptr ? loc(info.titleKey) : QString();
        const QString message = info.messageKey != nullptr ? loc(info.messageKey) : QString();
        // The widths are measured with the same fonts the labels get, otherwise the layout would
        // not fit the texts. A title or message missing from the layout gets no label.
        const BalloonLayout layout = balloonLayout(info, QFontMetricsF(titleFont).horizontalAdvance(title),
                                                   QFontMetricsF(messageFont).horizontalAdvance(message));
        auto* balloon = new ztq::VuPopoverWindowContentView(content);
        balloon->setObjectName(QStringLiteral("NavigationBalloon"));
        balloon->setRectEdge(info.arrowEdge);
        balloon->setValueFromCorner(info.valueFromCorner);
        // Only the size counts here, and it has to be set before the labels are placed inside. The
        // position follows once the target has been found; without a target or an origin the
        // balloon stays at 0, 0.
        ViewFrames::setFrame(balloon, {0, 0, layout.width, layout.height});
        if (layout.title) {
            ViewFrames::setFrame(balloonLabel(balloon, title, titleFont, titleColour), *layout.title);
        }
        if (layout.message) {
            QLabel* label = balloonLabel(balloon, message, messageFont, messageColour);
            label->setWordWrap(layout.messageWraps);
            if (layout.messageWraps) {
                label->setAlignment(Qt::AlignCenter);
            }
            ViewFrames::setFrame(label, *layout.message);
        }
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        balloon->show();
        balloon->raise();
        if (QWidget* target = byTag(content, info.targetTag)) {
            const RectU frame = frameIn(target, content);
            double inset = 0;
            if (auto* label = qobject_cast<QLabel*>(target); label != nullptr && !label->text().isEmpty()) {
                // The part of the label its text leaves empty, so the balloon can point at the
                // text and not at blank space: a label 200 wide with a text of 140 gives 60. Other
                // targets use 0.
                inset = frame.width - QFontMetricsF(label->font()).horizontalAdvance(label->text());
            }
            if (const std::optional<ztq::PointU> origin = balloonOrigin(info, layout.width, frame, inset)) {
                ViewFrames::setFrame(balloon, {origin->x, origin->y, layout.width, layout.height});
            }
        }
        mBalloons.emplace_back(balloon);
    }
    if (auto* coloured = dynamic_cast<ztq::VuColoedView*>(shield)) {
        coloured->setClickActionBlock([this] { hideQmkNavigation(); });
    }
}

void AppMainCntlrUI::hideQmkNavigation() {
    for (const QPointer<QWidget>& balloon : mBalloons) {
        // A balloon already destroyed with its parent is null here, and deleting null does
        // nothing. The vector itself does not change during the loop, only its guarded pointers
        // do.
        delete balloon.data();
    }
    mBalloons.clear();
    hideDarkShield();
    for (QWidget* grid : {mOutlets.InputPanel_IBView, mOutlets.OutputPanel_IBView}) {
        if (auto* view = dynamic_cast<ztq::PanelIBView*>(grid)) {
            view->recalcToolTipArea();
        }
    }
}

}  // namespace qmk
