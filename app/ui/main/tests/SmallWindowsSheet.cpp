// The progress, completion and about windows, and the first-run guide over the start
// screen, with the staged bundle's texts and pictures.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QTemporaryDir>

#include <filesystem>

#include "MainWindowSheetBase.h"
#include "Screenshots.h"
#include "VuAnimationImageView.h"
#include "VuFlatWindow.h"
#include "VuUI.h"
#include "uikit/ViewAnimation.h"
#include "uikit/ViewFrames.h"
#include "uikit/ViewTags.h"

namespace ztq::test {
namespace {

// One of the small windows, moved into the sheet to be grabbed.
class SmallWindowSheet : public MainWindowSheetBase {
public:
    enum class Which { Process, Complete, About };

    // Fills the chosen window while it is still a window of its own, then measures it, moves it
    // into this sheet and shows it there. The filling goes first because the sheet's size comes
    // from the window's size as it stands after that.
    explicit SmallWindowSheet(Which which) {
        ViewAnimation::setDurationScale(0);
        qmk::MainOutlets& o = mUI->outlets();
        mUI->mainWindow()->hide();
        QWidget* window = nullptr;
        switch (which) {
            case Which::Process: {
                window = o.ProcessWindow;
                VuUI::setupSpinnerImage();
                o.AnimationImageView->setKitImagePart(0);
                // One frame is stepped by hand, so the grabbed picture doesn't depend on how much
                // time has passed.
                o.AnimationImageView->incrementCurrentFrame();
                qobject_cast<QLabel*>(viewWithTag(window, 6000))
                    ->setText(QStringLiteral("Scanning… 3 pages"));
                qobject_cast<QLabel*>(viewWithTag(window, 6001))
                    ->setText(QString::fromStdString(
                        ::QmkUtilsMethod::localizedString("ScanInfo_DiplayScanPanel")));
                // The text goes in by property name, so no button class is needed here. Qt accepts
                // an unknown name without showing anything, so the control must really have a
                // "text" property.
                viewWithTag(window, 6002)
                    ->setProperty("text",
                                  QString::fromStdString(::QmkUtilsMethod::localizedString("Cancel")));
                break;
            }
            case Which::Complete: {
                // Only the folder is made. The output files are just paths in the models, one
                // inside Scans and one directly in the temporary folder, so the two outputs name
                // different places.
                std::filesystem::create_directories(mDir / "Scans");
                auto file = std::make_shared<qmk::OutputModel>();
                file->setDispTitle("PDF to Documents");
                file->setWriteFilePathArray(
                    std::vector<std::string>{(mDir / "Scans" / "scan_0001.pdf").string()});
                auto second = std::make_shared<qmk::OutputModel>();
                second->setDispTitle("JPEG to Pictures");
                second->setWriteFilePathArray(std::vector<std::string>{(mDir / "scan_0001.jpg").string()});
                auto job = std::make_shared<qmk::JobModel>();
                job->setJobOutputModel_List({file, second});
                // The job has to be held by the controller before the next call, which takes no
                // job of its own.
                mCntlr.setTmpJobModel_Complete(job);
                mUI->startCompleteWindowByPerform();
                window = o.CompleteWindow;
                break;
            }
            case Which::About:
                window = o.AboutWindow;
                break;
        }
        // The size is read before the window changes parent. The sheet gets 20 points of margin on
        // each side: a 400 x 190 window makes a 440 x 230 sheet.
        const QSize size = window->size();
        resize(size.width() + 40, size.height() + 40);
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, QColor(120, 130, 140));
        setPalette(palette);
        // Qt hides a widget when its parent changes, which is why show() comes last.
        window->setParent(this, Qt::Widget);
        window->setGeometry(20, 20, size.width(), size.height());
        window->setWindowOpacity(1.0);
        if (which == Which::About) {
            // Its own window background, not the sheet's.
            QPalette own = QGuiApplication::palette();
            own.setColor(QPalette::Window, QColor(236, 236, 236));
            window->setPalette(own);
            // As a child the window no longer gets a filled background by itself; without this
            // flag the sheet's grey would show through.
            window->setAutoFillBackground(true);
        }
        window->show();
    }

private:
    // Must stay declared before mDir, which is initialised from its path. The folder is removed
    // with the sheet.
    QTemporaryDir mTemp;
    std::filesystem::path mDir{mTemp.path().toStdString()};
};

// The guide over the start screen in both display modes' common layout.
class GuideSheet : public MainWindowSheetBase {
public:
    GuideSheet() {
        mCntlr.appModel()->setMainTopDispType(1);
        mUI->updateMainTopDisplay(nullptr, false);
    }

protected:
    // As at launch: the guide comes once the window shows and is laid out.
    void showEvent(QShowEvent* event) override {
        MainWindowSheetBase::showEvent(event);
        // A later show event finds the balloons and doesn't start the guide twice.
        if (mUI->balloons().empty()) {
            QCoreApplication::processEvents();
            mUI->showQmkNavigation();
        }
    }
};

using Which = SmallWindowSheet::Which;
// The lambda puts off building the sheet until it is called, since widgets need a running
// QApplication and these objects are constructed at program start.
const ScreenshotRegistration kProcess("process-window", QSize(440, 200),
                                      [] { return std::make_unique<SmallWindowSheet>(Which::Process); });
const ScreenshotRegistration kComplete("complete-window", QSize(460, 230),
                                       [] { return std::make_unique<SmallWindowSheet>(Which::Complete); });
const ScreenshotRegistration kAbout("about-window", QSize(400, 290),
                                    [] { return std::make_unique<SmallWindowSheet>(Which::About); });
const ScreenshotRegistration kGuide("main-window-guide", QSize(982, 720),
                                    [] { return std::make_unique<GuideSheet>(); });

}  // namespace
}  // namespace ztq::test
