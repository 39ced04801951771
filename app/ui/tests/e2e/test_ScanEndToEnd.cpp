// The application end to end against the virtual scanner, driven through its window:
//   - the main thread serves queued calls while the data source waits for the scanner;
//   - a black-and-white page keeps black as black from the transfer to the written TIFF;
//   - a jam on the second sheet: the data source's alert in our alert panel over the
//     dark shield, the process window out of its way, the pages before the jam kept;
//   - a first start: the guide, panels made from the create menus and joined into a
//     job, a reviewed two-sided batch, a page deleted, the PDF and the completion window.
#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "E2EApp.h"
#include "ImageInfoModel.h"
#include "InputModel.h"
#include "OutputModel.h"
#include "PreviewBaseView.h"
#include "VuFlatWindow.h"
#include "foundation/qt/MainThread.h"
#include "imageio/ImageIO.h"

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
    // hold ends, which is when the call has run (or a generous limit has passed). The
    // scanner's holds wait only while it is plugged in, which one served on a socket is
    // not by itself.
    mScanner->plugIn();
    std::atomic<bool> ran{false};
    std::atomic<int> pagesAtCall{-1};
    std::atomic<bool> ranWhileHeld{false};
    AppMainCntlr& app = cntlr();
    std::thread watcher([&] {
        const auto start = std::chrono::steady_clock::now();
        while (app.appState() != kAppStateTransferring) {
            if (std::chrono::steady_clock::now() - start > 120s) {
                return;
            }
            std::this_thread::sleep_for(1ms);
        }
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

}  // namespace
}  // namespace qmk::e2e
