// The application end to end against the virtual scanner, driven through its window:
//   - the main thread serves queued calls while the data source waits for the scanner;
//   - a black-and-white page keeps black as black from the transfer to the written TIFF;
//   - a jam on the second sheet: the data source's alert in our alert panel over the
//     dark shield, the process window out of its way, the pages before the jam kept;
//   - a first start: the guide, panels made from the create menus and joined into a
//     job, a reviewed two-sided batch, a page deleted, the PDF and the completion window.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "AppModel.h"
#include "E2EApp.h"
#include "ImageIBView.h"
#include "ImageInfoModel.h"
#include "InputModel.h"
#include "OutputModel.h"
#include "PreviewBaseView.h"
#include "QmkUtilsMethod.h"
#include "SettingPopUpButtons.h"
#include "SettingWindow.h"
#include "StoredForm.h"
#include "VuFields.h"
#include "VuFlatWindow.h"
#include "VuPopoverWindow.h"
#include "foundation/qt/MainThread.h"
#include "imageio/ImageIO.h"
#include "uikit/ViewTags.h"

namespace qmk::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Output file formats and save types of OutputModel; the input's scan choices.
constexpr int kFormatTIFF = 1;
constexpr int kSaveToFolder = 3;
constexpr int kColourBW = 5;
constexpr int kColour = 1;
constexpr int kResolution150 = 1;
constexpr int kSimplex = 1;
constexpr int kDuplex = 2;

std::shared_ptr<JobModel> makeJob(int colour, int side, int format, const fs::path& folder, bool review) {
    auto input = std::make_shared<InputModel>();
    input->setScnStColorType(colour);
    input->setScnStResolutionType(kResolution150);
    input->setScnStReaderSideType(side);
    auto output = std::make_shared<OutputModel>();
    output->setFileFormatType(format);
    output->setSaveType(kSaveToFolder);
    output->setFileSavePath(folder.string());
    auto job = std::make_shared<JobModel>();
    job->setDispTitle("Test job");
    job->setJobInputModel_List({input});
    job->setJobOutputModel_List({output});
    job->setIsImageProcess(review);
    job->setIsContinueScan(false);
    return job;
}

// The share of black pixels in the part [x0, x1) x [y0, y1) (fractions of the page) of a
// page whose pixels `black` tells apart.
double blackShare(int width, int height, double x0, double y0, double x1, double y1,
                  const std::function<bool(int, int)>& black) {
    int count = 0;
    int dark = 0;
    for (int y = int(y0 * height); y < int(y1 * height); ++y) {
        for (int x = int(x0 * width); x < int(x1 * width); ++x) {
            ++count;
            dark += black(x, y) ? 1 : 0;
        }
    }
    return count == 0 ? 0 : double(dark) / count;
}

// The black square of a page: inside it, and the paper around it.
void expectBlackSquare(int width, int height, const std::function<bool(int, int)>& black,
                       const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_GT(blackShare(width, height, 0.42, 0.42, 0.58, 0.58, black), 0.95);
    EXPECT_LT(blackShare(width, height, 0.08, 0.08, 0.25, 0.92, black), 0.05);
    EXPECT_LT(blackShare(width, height, 0.75, 0.08, 0.92, 0.92, black), 0.05);
}

class ScanEndToEnd : public E2EApp {};

TEST_F(ScanEndToEnd, TheMainThreadServesQueuedCallsWhileTheSourceWaits) {
    const fs::path out = mDir / "out";
    fs::create_directories(out);
    loadSheets(sampleSheets(mDir / "sheets", 1, 3.0, 4.0));
    storeJobs({makeJob(kColour, kSimplex, kFormatTIFF, out, false)});
    startApp();

    // Once the scanner has accepted the scan (state 101, set on the main thread inside
    // the source's image-information call), the scanner holds back the rest of the page
    // and a call is queued for the main thread; the source can answer only after the
    // hold ends, which is when the call has run (or a generous limit has passed).
    std::atomic<bool> ran{false};
    std::atomic<int> pagesAtCall{-1};
    std::atomic<bool> ranWhileHeld{false};
    std::atomic<bool> started{false};
    AppMainCntlr& app = cntlr();
    std::thread watcher([&] {
        const auto start = std::chrono::steady_clock::now();
        while (app.appState() != kAppStateTransferring) {
            if (std::chrono::steady_clock::now() - start > 120s) {
                return;
            }
            std::this_thread::sleep_for(1ms);
        }
        started = true;
        mScanner->holdImageData(0);
        ztq::MainThread::perform(
            [&] {
                pagesAtCall = app.countOfImgInfoDict();
                ran = true;
            },
            false);
        const auto limit = std::chrono::steady_clock::now() + 30s;
        while (!ran && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(5ms);
        }
        ranWhileHeld = ran.load();
        mScanner->releaseImageHold();
    });
    clickItem(o().JobPanel_IBView, 0);
    const bool written = spinUntil([&] { return !filesIn(out).empty() && cntlr().isMainTopState(); });
    watcher.join();
    ASSERT_TRUE(started) << "the scan never started; state " << cntlr().appState();
    EXPECT_TRUE(ranWhileHeld);
    EXPECT_EQ(pagesAtCall.load(), 0);
    EXPECT_TRUE(written);
}

TEST_F(ScanEndToEnd, ABlackSquareStaysBlackFromTransferToTiff) {
    const fs::path out = mDir / "out";
    fs::create_directories(out);
    fs::create_directories(mDir / "sheets");
    // A 3 x 3 inch sheet with a black square of 1 inch in its middle.
    writeBoxPage(mDir / "sheets" / "box.pgm", 900, 900, QRect(300, 300, 300, 300));
    auto folder = ztq::vscanner::sheetsFromFolder(mDir / "sheets");
    ASSERT_EQ(folder.sheets.size(), 1u);
    loadSheets(std::move(folder.sheets));
    storeJobs({makeJob(kColourBW, kSimplex, kFormatTIFF, out, true)});
    startApp();

    clickItem(o().JobPanel_IBView, 0);
    ASSERT_TRUE(spinUntil([&] { return cntlr().appState() == kAppStateScanFinished; }));
    ASSERT_EQ(cntlr().countOfImgInfoDict(), 1);
    const std::shared_ptr<ImageInfoModel> page = cntlr().imgInfoAtIndex(0);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->imgInfo_bpp(), 1);
    const int width = page->imgInfo_Width();
    const int height = page->imgInfo_Height();
    ASSERT_GT(width, 100);
    ASSERT_GT(height, 100);

    // The raw page: a set bit is white.
    ASSERT_TRUE(page->imgInfo_TmpImagePath());
    std::ifstream raw(*page->imgInfo_TmpImagePath(), std::ios::binary);
    const std::vector<unsigned char> bits{std::istreambuf_iterator<char>(raw),
                                          std::istreambuf_iterator<char>()};
    const int rowBytes = (width + 7) / 8;
    ASSERT_EQ(bits.size(), std::size_t(rowBytes) * std::size_t(height));
    expectBlackSquare(
        width, height,
        [&](int x, int y) { return (bits[std::size_t(y * rowBytes + x / 8)] & (0x80 >> (x % 8))) == 0; },
        "raw page");

    // The preview shows the page.
    const QImage preview = o().Scan_PreviewBaseView->previewImage();
    ASSERT_FALSE(preview.isNull());
    expectBlackSquare(
        preview.width(), preview.height(), [&](int x, int y) { return qGray(preview.pixel(x, y)) < 128; },
        "preview");

    // The written file, read back by its own photometric interpretation.
    clickScanControl(kScanScreenOutputButtonTag);
    // The files are written, and the start screen is back.
    ASSERT_TRUE(spinUntil([&] { return cntlr().isMainTopState() && !filesIn(out).empty(); }))
        << "state " << cntlr().appState() << ", files " << filesIn(out).size();
    const std::vector<fs::path> files = filesIn(out);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".tiff");
    auto tiff = ztq::imageio::readImage(files[0]);
    ASSERT_TRUE(tiff.ok());
    const ztq::imageio::PageBitmap& bitmap = tiff.value();
    ASSERT_EQ(bitmap.bitsPerPixel(), 1);
    EXPECT_EQ(bitmap.width(), width);
    EXPECT_EQ(bitmap.height(), height);
    expectBlackSquare(
        int(bitmap.width()), int(bitmap.height()),
        [&](int x, int y) { return (bitmap.row(y)[x / 8] & (0x80 >> (x % 8))) == 0; }, "TIFF");
}

// The shows and hides of a window, in order (true: shown).
class ShowHideLog : public QObject {
public:
    explicit ShowHideLog(QWidget* window) { window->installEventFilter(this); }
    std::vector<bool> events;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            events.push_back(event->type() == QEvent::Show);
        }
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(ScanEndToEnd, AJamShowsTheSourcesAlertInOurPanelAndKeepsThePagesBeforeIt) {
    std::vector<ztq::vscanner::Sheet> sheets = sampleSheets(mDir / "sheets", 3, 3.0, 4.0);
    ASSERT_EQ(sheets.size(), 3u);
    sheets[1].fault = ztq::vscanner::SheetFault::Jam;
    loadSheets(std::move(sheets));
    storeJobs({makeJob(kColour, kDuplex, kFormatTIFF, mDir.path(), true)});
    startApp();
    ShowHideLog process(o().ProcessWindow);

    struct Seen {
        QStringList texts;
        bool shield = false;
        bool processShown = true;
        std::size_t processEventsBefore = 0;
        int panels = 0;
    } seen;
    const auto asked = std::chrono::steady_clock::now();
    setAlertHandler([&](QWidget* panel, const QStringList& texts) {
        // The dark shield comes by a call queued into the panel's own loop.
        const bool shield = ui().darkShieldView() != nullptr && ui().darkShieldView()->isVisible();
        if (!shield && std::chrono::steady_clock::now() - asked < 60s) {
            return true;  // looked at again at the next tick
        }
        ++seen.panels;
        seen.texts = texts;
        seen.shield = shield;
        seen.processShown = ui().isShowProcWindow() || o().ProcessWindow->isVisible();
        seen.processEventsBefore = process.events.size();
        pressAlertButton(panel);
        return true;
    });
    clickItem(o().JobPanel_IBView, 0);
    ASSERT_TRUE(spinUntil([&] {
        return seen.panels > 0 && cntlr().isFinishScnState() && !cntlr().isRunningScanThread();
    })) << "state "
        << cntlr().appState();

    EXPECT_EQ(seen.panels, 1);
    EXPECT_TRUE(seen.texts.join(QStringLiteral(" ")).contains(QStringLiteral("jam"), Qt::CaseInsensitive))
        << seen.texts.join(QStringLiteral(" / ")).toStdString();
    EXPECT_TRUE(seen.shield);
    EXPECT_FALSE(seen.processShown);
    // The shield went with the panel; the process window came back once it had closed.
    EXPECT_TRUE(ui().darkShieldView() == nullptr || !ui().darkShieldView()->isVisible());
    const std::vector<bool> after(process.events.begin() + std::ptrdiff_t(seen.processEventsBefore),
                                  process.events.end());
    EXPECT_NE(std::find(after.begin(), after.end(), true), after.end());
    ASSERT_FALSE(process.events.empty());
    EXPECT_TRUE(process.events.front());

    // Both sides of the first sheet stay in the strip.
    EXPECT_EQ(cntlr().countOfImgInfoDict(), 2);
    ASSERT_TRUE(cntlr().preImageModel_List());
    EXPECT_EQ(cntlr().preImageModel_List()->size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const std::shared_ptr<ImageInfoModel> page = cntlr().imgInfoAtIndex(i);
        ASSERT_TRUE(page && page->imgInfo_TmpImagePath());
        EXPECT_TRUE(fs::exists(*page->imgInfo_TmpImagePath()));
    }
}

// The create menu's item of the preset at `position` in the grid of `panelType`.
QAction* presetItem(AppMainCntlrUI& ui, int buttonTag, int panelType, std::size_t position) {
    QMenu* menu = ui.startScreenButtonMenu(buttonTag);
    if (menu == nullptr) {
        return nullptr;
    }
    for (QAction* item : menu->actions()) {
        if (ztq::tag(item) == (panelType << 16 | int(position))) {
            return item;
        }
    }
    return nullptr;
}

// The position of the first preset whose `key` holds `value`.
std::optional<std::size_t> presetWith(const ztq::plist::Array& presets, const char* key, std::int64_t value) {
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const ztq::plist::Dictionary* dict = presets[i].asDictionary();
        const ztq::plist::Value* v = dict != nullptr ? dict->find(key) : nullptr;
        if (v != nullptr && v->asInt() == value) {
            return i;
        }
    }
    return std::nullopt;
}

int run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            text += buffer;
        }
        ::pclose(pipe);
    }
    return text;
}

TEST_F(ScanEndToEnd, AFirstStartMakesAJobScansReviewsAndWritesThePdf) {
    // The folder the PDF output is told to save in, through the setting window's chooser.
    const fs::path documents = mDir / "pdf folder";
    fs::create_directories(documents);
    loadSheets(sampleSheets(mDir / "sheets", 3, 8.27, 11.69));
    startApp();

    // The guide on the first start; a click on its shield ends it for good.
    ASSERT_FALSE(ui().balloons().empty());
    QWidget* shield = ui().darkShieldView();
    ASSERT_TRUE(shield != nullptr && shield->isVisible());
    QTest::mouseClick(shield, Qt::LeftButton, {}, QPoint(5, 5));
    QApplication::processEvents();
    EXPECT_TRUE(ui().balloons().empty());
    EXPECT_TRUE(ui().darkShieldView() == nullptr || !ui().darkShieldView()->isVisible());
    EXPECT_EQ(standardUserDefaults()->get("IsShowedNavigationKey"), ztq::plist::Value(true));

    // A colour input and a PDF output from the create menus.
    AppModel& doc = *cntlr().appModel();
    const auto colour = presetWith(AppModel::presetInputs(), "Input_ScnStColorTypeKey", kColour);
    const auto pdf =
        presetWith(AppModel::presetOutputs(QmkUtilsMethod::pluginNameList()), "Output_FileFormatTypeKey", 0);
    ASSERT_TRUE(colour && pdf);
    QAction* newInput = presetItem(ui(), 1012, 0, *colour);
    QAction* newOutput = presetItem(ui(), 1022, 1, *pdf);
    ASSERT_TRUE(newInput && newOutput);
    const std::size_t inputs = doc.inputModel_List().size();
    const std::size_t outputs = doc.outputModel_List().size();
    const std::size_t jobs = doc.jobModel_List().size();
    newInput->trigger();
    newOutput->trigger();
    ASSERT_EQ(doc.inputModel_List().size(), inputs + 1);
    ASSERT_EQ(doc.outputModel_List().size(), outputs + 1);
    const std::shared_ptr<InputModel> input = doc.inputModel_List().back();
    const std::shared_ptr<OutputModel> pdfOutput = doc.outputModel_List().back();
    EXPECT_EQ(input->scnStColorType(), kColour);
    EXPECT_EQ(pdfOutput->fileFormatType(), 0);

    // The input's balloon: A4 at 300 dpi, then a click beside it closes it.
    spinUntil([] { return false; }, 800ms);  // past the opening throttle
    ui().action().openSettingWindow(0, inputs);
    ASSERT_TRUE(spinUntil([&] { return o().SettingWindow->isVisible(); }, 10s));
    const auto pick = [&](int tag, const QString& text) {
        auto* popUp = qobject_cast<QComboBox*>(ui().action().settingWindow().control(tag));
        ASSERT_NE(popUp, nullptr) << tag;
        const int index = popUp->findText(text, Qt::MatchContains);
        ASSERT_GE(index, 0) << tag << " " << text.toStdString();
        popUp->setCurrentIndex(index);
        emit popUp->activated(index);
    };
    pick(2104, QStringLiteral("A4"));
    pick(2106, QStringLiteral("300"));
    o().SettingWindow->resignKeyWindow();
    ASSERT_TRUE(spinUntil([&] { return !o().SettingWindow->isVisible(); }, 10s));
    EXPECT_EQ(input->scnStResolutionType(), 3);
    EXPECT_NE(input->scnStPaperSizeType(), 0);
    const int a4 = input->scnStPaperSizeType();

    // The output's save folder: "choose" in the pop-up opens the folder dialog.
    spinUntil([] { return false; }, 800ms);
    ui().action().openSettingWindow(1, outputs);
    ASSERT_TRUE(spinUntil([&] { return o().SettingWindow->isVisible(); }, 10s));
    auto* savePopUp = dynamic_cast<SettingPopUpButton*>(ui().action().settingWindow().control(2213));
    ASSERT_NE(savePopUp, nullptr);
    bool chooserShown = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        chooserShown = true;
        dialog->setDirectory(QString::fromStdString(mDir.path().string()));
        dialog->selectFile(QString::fromStdString(documents.string()));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    ASSERT_TRUE(savePopUp->selectItemWithTag(4));
    emit savePopUp->activated(savePopUp->currentIndex());
    EXPECT_TRUE(chooserShown);
    EXPECT_EQ(pdfOutput->saveType(), 3);
    EXPECT_EQ(pdfOutput->fileSavePath(), std::optional<std::string>(documents.string()));
    o().SettingWindow->resignKeyWindow();
    ASSERT_TRUE(spinUntil([&] { return !o().SettingWindow->isVisible(); }, 10s));

    // Both selected by a click, and joined into a job by the add-to-job button.
    clickItem(o().InputPanel_IBView, int(inputs));
    clickItem(o().OutputPanel_IBView, int(outputs));
    EXPECT_TRUE(input->isSelected());
    EXPECT_TRUE(pdfOutput->isSelected());
    auto* addToJob = qobject_cast<QAbstractButton*>(ztq::viewWithTag(o().Top_ContentView, 1033));
    ASSERT_NE(addToJob, nullptr);
    QTest::mouseClick(addToJob, Qt::LeftButton);
    ASSERT_EQ(doc.jobModel_List().size(), jobs + 1);
    const std::shared_ptr<JobModel> job = doc.jobModel_List().back();
    ASSERT_EQ(job->jobInputModel_List().size(), 1u);
    ASSERT_EQ(job->jobOutputModel_List().size(), 1u);
    EXPECT_EQ(job->jobInputModel_List()[0]->scnStColorType(), kColour);
    EXPECT_EQ(job->jobInputModel_List()[0]->scnStResolutionType(), 3);
    EXPECT_EQ(job->jobInputModel_List()[0]->scnStPaperSizeType(), a4);
    EXPECT_EQ(job->jobOutputModel_List()[0]->fileFormatType(), 0);
    EXPECT_TRUE(job->isImageProcess());

    // The job's panel starts the scan: three sheets, both sides, reviewed.
    std::vector<int> shownPages;
    QTimer follow;
    QObject::connect(&follow, &QTimer::timeout, [&] {
        const int shown = cntlr().preDisplayIndex();
        if (shown >= 0 && (shownPages.empty() || shownPages.back() != shown)) {
            shownPages.push_back(shown);
        }
    });
    follow.start(5);
    clickItem(o().JobPanel_IBView, int(jobs));
    ASSERT_TRUE(spinUntil([&] { return cntlr().appState() == kAppStateScanFinished; }))
        << "state " << cntlr().appState();
    follow.stop();
    ASSERT_EQ(cntlr().countOfImgInfoDict(), 6);
    ASSERT_TRUE(cntlr().preImageModel_List());
    EXPECT_EQ(cntlr().preImageModel_List()->size(), 6u);
    // The preview followed the pages as they came.
    EXPECT_GE(shownPages.size(), 2u);
    EXPECT_FALSE(o().Scan_PreviewBaseView->previewImage().isNull());

    // The third page goes, once the question is answered.
    const std::shared_ptr<ImageInfoModel> third = cntlr().imgInfoAtIndex(2);
    int questions = 0;
    setAlertHandler([&](QWidget* panel, const QStringList&) {
        ++questions;
        pressAlertButton(panel, QStringLiteral("OK"));
        return true;
    });
    clickItem(o().Scan_PreImage_IBView, 2);
    QTest::keyClick(o().Scan_PreImage_IBView, Qt::Key_Delete);
    ASSERT_TRUE(spinUntil([&] { return cntlr().countOfImgInfoDict() == 5; }, 10s));
    setAlertHandler(nullptr);
    EXPECT_EQ(questions, 1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(cntlr().imgInfoAtIndex(i), third);
    }

    // The output: one PDF of five pages in the chosen folder.
    clickScanControl(kScanScreenOutputButtonTag);
    ASSERT_TRUE(spinUntil([&] { return ui().isShowCompleteWindow() && !filesIn(documents).empty(); }))
        << "state " << cntlr().appState();
    const std::vector<fs::path> files = filesIn(documents);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".pdf");
    EXPECT_EQ(run("qpdf --check '" + files[0].string() + "'"), 0);
    EXPECT_NE(output("pdfinfo '" + files[0].string() + "'").find("Pages:           5"), std::string::npos);

    // The completion window links the folder and closes 5 s after the last mouse move.
    QWidget* complete = o().CompleteWindow;
    ASSERT_TRUE(complete->isVisible());
    // The link names the folder (cut short with an ellipsis where it is too long).
    QStringList links;
    bool linked = false;
    const QString folder = QString::fromStdString(documents.string());
    for (auto* link : complete->findChildren<ztq::VuOpenLinkTextField*>()) {
        if (link->isVisible()) {
            QString text = link->text();
            links << text;
            text.remove(QChar(0x2026));
            linked = linked || (text.size() > 10 && folder.startsWith(text));
        }
    }
    EXPECT_TRUE(linked) << links.join(QStringLiteral(" / ")).toStdString();
    auto* content = complete->findChild<ztq::VuFlatWindowContentView*>();
    ASSERT_NE(content, nullptr);
    const auto moveOver = [&] {
        const QPointF at(content->width() / 2.0, content->height() / 2.0);
        QMouseEvent move(QEvent::MouseMove, at, content->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(content, &move);
    };
    moveOver();
    spinUntil([] { return false; }, 3s);
    moveOver();
    const auto lastMove = std::chrono::steady_clock::now();
    ASSERT_TRUE(spinUntil([&] { return !complete->isVisible(); }, 30s));
    EXPECT_GE(std::chrono::steady_clock::now() - lastMove, 4500ms);
    EXPECT_TRUE(spinUntil([&] { return cntlr().isMainTopState(); }, 30s));
}

}  // namespace
}  // namespace qmk::e2e
