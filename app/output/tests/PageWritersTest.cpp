/*
 * Runs the PDF, TIFF, JPEG and PNG writers through one output object and checks the framework
 * calls, the files on disk and the error keys raised. A fixture gives each test a temporary
 * folder, a test bundle and a scanned job with one output, whose options the writers read at each
 * page. PDF tests either install a table of recording functions with scripted answers or leave the
 * real framework in place. Pages go in by index from 0: a page that starts a file brings its path,
 * and a continuing page passes an empty one. The controller's open-document flag outlives a single
 * write, so tests that loop over cases close the document or reset the flag.
 */
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppMainCntlr.h"
#include "AppMainCntlrOutput.h"
#include "OutputModel.h"
#include "PageWriterOptions.h"
#include "PdfTools.h"
#include "QmkException.h"
#include "QmkUtilsMethod.h"
#include "RecordingAlert.h"
#include "RecordingMainWindow.h"
#include "TempDir.h"
#include "TestAppBundle.h"
#include "TiffFileUtils.h"
#include "foundation/qt/tests/support/QtTestSupport.h"
#include "imageio/ImageIO.h"
#include "support/ImageFixtures.h"

namespace fs = std::filesystem;
namespace imageio = ztq::imageio;
using qmk::AppMainCntlrCreatePDF;
using qmk::AppMainCntlrCreateTIFF;
using qmk::JobModel;
using qmk::OutputModel;
using Log = std::vector<std::string>;

namespace {

// The framework's document calls, recorded; each answers its scripted result (0 unless set).
struct RecordingQlmc {
    // One line per call, the name first and then its numbers, in the order made; the checks below
    // compare whole lines or cut them at the first space.
    Log calls;
    std::map<std::string, int> answers;  // by call name: "exmodeset", "exopen", "sub150", ...
    // Copies of the structs, so they can be checked after the call has returned. The image pointer
    // inside is copied as a pointer only, so the bitmap must still be alive when a test looks at
    // it.
    std::vector<QLMCPAGE> pages;
    std::vector<QLMCAREA> areas;

    // Looks up with find, so asking for an unscripted name adds no entry and the method can stay
    // const.
    int answer(const std::string& name) const {
        const auto it = answers.find(name);
        return it == answers.end() ? 0 : it->second;
    }

    // The functions are matched to the table by position. Each holds `this`, so the recorder must
    // stay at its address for as long as the table may be called.
    qmk::QlmcTable table() {
        return {
            [this](int mode, std::uint32_t lang, std::uint32_t sub) {
                calls.push_back("exmodeset " + std::to_string(mode) + " " + std::to_string(lang) + " " +
                                std::to_string(sub));
                return answer("exmodeset");
            },
            [this](const char* path, int kind, int flags) {
                calls.push_back("exopen " + std::string(path) + " " + std::to_string(kind) + " " +
                                std::to_string(flags));
                return answer("exopen");
            },
            [this](int id, const void* record) {
                // The record is read as two 16-bit words followed by a 32-bit value at offset 4.
                // Copying with memcpy avoids any demand on the alignment or type of the pointer.
                // Words 1 and 16 with value 497 under id 150 are logged as "sub150 1 16 497".
                std::uint16_t head[2];
                std::int32_t value = 0;
                std::memcpy(head, record, sizeof head);
                std::memcpy(&value, static_cast<const char*>(record) + 4, sizeof value);
                calls.push_back("sub" + std::to_string(id) + " " + std::to_string(head[0]) + " " +
                                std::to_string(head[1]) + " " + std::to_string(value));
                // The id is part of the answer's name, so a test can fail "sub50" while "sub150"
                // still succeeds.
                return answer("sub" + std::to_string(id));
            },
            [this](const QLMCPAGE* page, const QLMCAREA* area) {
                calls.push_back("spmake");
                pages.push_back(*page);
                areas.push_back(*area);
                return answer("spmake");
            },
            [this](int flags) {
                calls.push_back("exclose " + std::to_string(flags));
                return answer("exclose");
            },
        };
    }
    // Only the document's opens, pages and closes.
    Log documentSteps() const {
        // The mode and option calls are dropped, so split tests need not repeat the settings sent
        // for each document.
        Log steps;
        for (const std::string& c : calls) {
            // rfind with position 0 is a prefix test. The file name runs from after the last slash
            // to the next space: in "exopen /tmp/t/doc0.pdf 0 0" the slash is at 13 and the space
            // at 22, which leaves the 8 characters "doc0.pdf". File names must therefore hold no
            // space.
            if (c.rfind("exopen", 0) == 0)
                steps.push_back("open " +
                                c.substr(c.rfind('/') + 1, c.find(' ', c.rfind('/')) - c.rfind('/') - 1));
            else if (c == "spmake")
                steps.push_back("page");
            else if (c.rfind("exclose", 0) == 0)
                steps.push_back("close");
        }
        return steps;
    }
};

// Runs the step and answers the name of the QmkException it threw, or an empty string when it
// threw nothing. Exceptions of other types pass through and fail the test.
std::string raisedKey(const std::function<void()>& step) {
    try {
        step();
    } catch (const qmk::QmkException& e) {
        return e.name();
    }
    return "";
}

// A 1-bit page as the read-back hands it to PDF and TIFF (1 = black), black in its top-left
// quarter, at `dpi`.
imageio::PageBitmap inkedPage(int width, int height, double dpi = 100) {
    // The loop below only sets bits, so the white part of the page is whatever create hands out,
    // which must be zeros.
    imageio::PageBitmap page = imageio::PageBitmap::create(width, height, 1, 1).value();
    // Pixels are packed with the leftmost in the highest bit: x = 10 lands in byte 1 under the
    // mask 0x80 >> 2 = 0x20. Halves round down, so a page one row high gets no ink.
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x)
            page.row(y)[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    page.setResolution(dpi, dpi);
    return page;
}

// Holds the controller and the output object under test. A test picks its framework by calling
// useRecording or not, sets options through out(), and then writes pages.
class PageWriters : public ztq::test::MainLoopTest {
protected:
    // The window's state function reads the controller, which is declared after the window; that
    // works because all members exist before this body runs.
    PageWriters() {
        window.appState = [this] { return cntlr.appState(); };
        app.setInfoValue("VUDeviceName", ztq::plist::Value("WriterDev"));
        // The finish-button test looks for this text in the alert, so the key must match the one a
        // failed close raises.
        app.setStrings({{"Err_PDFNotOpen", ztq::plist::Value("The PDF file could not be finished.")}});
        app.install();
        EXPECT_TRUE(QmkUtilsMethod::createTmpFolder());
        // The writers take their options from the scanned job's output, and out() indexes its
        // first entry, so the list must hold one before any test body starts.
        auto scanned = std::make_shared<JobModel>();
        scanned->setJobOutputModel_List({std::make_shared<OutputModel>()});
        cntlr.setTmpCopyJobModel_Scan(scanned);
        // Continuing TIFF pages look up their file in this list, so it is set up before the first
        // page.
        output.writeFiles().initWriteFilePathArray(false);
    }
    // Alerts installed by a test are put back here. The folder removal also runs after the
    // child-path test, which has already removed the folder itself.
    ~PageWriters() override {
        qmk::test::RecordingAlert::resetAlerts();
        QmkUtilsMethod::removeTmpFolder();
    }

    // A reference into the live job, not a copy: a change made through it applies from the next
    // page written.
    OutputModel& out() { return *cntlr.tmpCopyJobModel_Scan()->jobOutputModel_List()[0]; }
    // Without this call the output object keeps its own table, and the PDF tests then produce real
    // files.
    void useRecording() { output.createPDF().setQlmcTable(qlmc.table()); }

    // Writes `pages` 1-bit pages as the output run does: a new path on a page that starts a
    // file ("doc<i>.pdf"), the last page flagged.
    void writePdfPages(int pages, int height = 40) {
        // Any nonzero stored value means the pages are split over several documents.
        const bool split = out().fileOp_MultiType_PDF() != 0;
        for (int i = 0; i < pages; ++i) {
            const auto page = inkedPage(64, height);
            // With two pages a document and five pages, indexes 0, 2 and 4 start files, named
            // doc0, doc2 and doc4; pages 1 and 3 get an empty path.
            const bool starts = qmk::pageSplit(split, qmk::multiPageNum_PDF(out()), i).startsFile;
            const std::string path = starts ? (dir / ("doc" + std::to_string(i) + ".pdf")).string() : "";
            output.createPDF().writeToPDF(page, 1, 64, height, 100.0f, 100.0f, path, i, i == pages - 1);
            // The path is listed only after the write returned, so a page that throws leaves no
            // entry.
            if (starts)
                output.writeFiles().addWriteFilePath(path);
        }
    }

    // Writes one page with the last argument false and returns the path it used, which is empty
    // for a page that continues a file.
    std::string writeTiffPage(const imageio::PageBitmap& page, int bpp, int index) {
        const bool starts =
            qmk::pageSplit(out().fileOp_MultiType_TIFF() != 0, qmk::multiPageNum_TIFF(out()), index)
                .startsFile;
        const std::string path = starts ? (dir / ("file" + std::to_string(index) + ".tiff")).string() : "";
        output.createTIFF().writeToTIFF(page, bpp, path, index, false);
        // Later pages of the group find their file through this list, so leaving the entry out
        // would make the next continuing page fail.
        if (starts)
            output.writeFiles().addWriteFilePath(path);
        return path;
    }

    // Lists the folder where child images of continuing TIFF pages live. The iteration order is
    // unspecified, which does not matter because the callers only ask whether the list is empty.
    static std::vector<std::string> multiFolderFiles() {
        std::vector<std::string> names;
        const auto folder = QmkUtilsMethod::createAndMultiFolderPath();
        for (const auto& entry : fs::directory_iterator(*folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    ztq::test::TempDir dir;
    qmk::test::TestAppBundle app;
    qmk::test::RecordingMainWindow window;
    qmk::AppMainCntlr cntlr;
    // Built from the controller, so it must be declared after it; members are destroyed in
    // reverse, which lets it go first.
    qmk::AppMainCntlrOutput output{cntlr};
    RecordingQlmc qlmc;
};

// --- PDF with the recorded framework

TEST_F(PageWriters, PdfDocumentsFollowTheSplitAndTheScanState) {
    // Each case gives the split setting, the pages per document, whether a scan is running, the
    // expected document steps, and whether a document is still open after the last page.
    struct Case {
        const char* name;
        int split;
        int perDocument;
        bool duringScan;
        Log steps;
        bool openAfter;
    };
    // Five pages in twos leave a short last group, so page 4 shows who closes it: the last-page
    // flag does after review, while during a scan the document stays open although the same flag
    // was passed.
    const std::vector<Case> cases{
        {"one document after review",
         0,
         1,
         false,
         {"open doc0.pdf", "page", "page", "page", "page", "page", "close"},
         false},
        {"one document during a scan",
         0,
         1,
         true,
         {"open doc0.pdf", "page", "page", "page", "page", "page"},
         true},
        {"two a document",
         1,
         2,
         false,
         {"open doc0.pdf", "page", "page", "close", "open doc2.pdf", "page", "page", "close", "open doc4.pdf",
          "page", "close"},
         false},
        {"two a document during a scan: the last group waits",
         1,
         2,
         true,
         {"open doc0.pdf", "page", "page", "close", "open doc2.pdf", "page", "page", "close", "open doc4.pdf",
          "page"},
         true},
        // A stored 0 would divide by zero: it counts as one page a document.
        {"a count of 0",
         1,
         0,
         false,
         {"open doc0.pdf", "page", "close", "open doc1.pdf", "page", "close", "open doc2.pdf", "page",
          "close"},
         false},
    };
    useRecording();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is shared by all cases, so the steps of the case before must go.
        qlmc.calls.clear();
        out().setFileOp_MultiType_PDF(c.split);
        out().setMultiPageNum_PDF(c.perDocument);
        // Passing through 100 and 101 puts the controller into the scan state that keeps the last
        // document open.
        if (c.duringScan) {
            cntlr.setAppState(100);
            cntlr.setAppState(101);
        }
        // With a count of 0 every page is its own document, so three pages already show the
        // pattern doc0, doc1, doc2.
        writePdfPages(c.perDocument == 0 ? 3 : 5);
        EXPECT_EQ(qlmc.documentSteps(), c.steps);
        EXPECT_EQ(cntlr.isOpenPDF(), c.openAfter);

        // The scan road closes the last document before the output stage.
        output.checkClosePDF();
        EXPECT_FALSE(cntlr.isOpenPDF());
        // For the cases that ended open this is a new close; for the others it is the one made by
        // the last page.
        EXPECT_EQ(qlmc.documentSteps().back(), "close");
        // Ends the scan state so the next case starts from 0 again.
        cntlr.setAppState(0);
    }
}

TEST_F(PageWriters, PdfOptionsReachTheFramework) {
    // The expected calls are the four made before the page is handed over, with the path replaced
    // by a star.
    struct Case {
        const char* name;
        bool ocr;
        int language;
        int compression;
        int rate;
        bool pdfa;
        Log calls;
    };
    // With text on, the expected mode call carries a language mask and number, and the open call
    // has 1 as its first number; with text off all of these are 0 even though language 12 is
    // stored. PDF/A alone turns the mode into 2. Compression 0 sends 497 and 1 sends 1008. Rates 1
    // to 4 send 100, 75, 50 and 25, and the out-of-range 0 and 5 both send 1.
    const std::vector<Case> cases{
        {"Turkish text",
         true,
         12,
         0,
         2,
         false,
         {"exmodeset 0 8192 5", "exopen * 1 0", "sub150 1 16 497", "sub50 1 8 75"}},
        {"Russian shares French's mask",
         true,
         11,
         0,
         1,
         false,
         {"exmodeset 0 8 3", "exopen * 1 0", "sub150 1 16 497", "sub50 1 8 100"}},
        {"an unknown language is English",
         true,
         13,
         0,
         3,
         false,
         {"exmodeset 0 2 0", "exopen * 1 0", "sub150 1 16 497", "sub50 1 8 50"}},
        {"no text, high compression, PDF/A",
         false,
         12,
         1,
         4,
         true,
         {"exmodeset 2 0 0", "exopen * 0 0", "sub150 1 16 1008", "sub50 1 8 25"}},
        {"quality step 0",
         false,
         0,
         0,
         0,
         false,
         {"exmodeset 0 0 0", "exopen * 0 0", "sub150 1 16 497", "sub50 1 8 1"}},
        {"quality step 5",
         false,
         0,
         0,
         5,
         false,
         {"exmodeset 0 0 0", "exopen * 0 0", "sub150 1 16 497", "sub50 1 8 1"}},
    };
    useRecording();
    const std::string path = (dir / "doc.pdf").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qlmc.calls.clear();
        out().setIsAddOCR(c.ocr);
        out().setFileOp_OCRLangType(c.language);
        out().setFileOp_CompType(c.compression);
        out().setCompRate_PDF(c.rate);
        out().setIsPDFA(c.pdfa);
        const auto page = inkedPage(64, 40);
        // Index 0 with the last-page flag makes each case a complete document, so nothing stays
        // open for the next one.
        output.createPDF().writeToPDF(page, 1, 64, 40, 100.0f, 100.0f, path, 0, true);
        // Stops the test here if the count is off, since the lines below index up to entry 5.
        ASSERT_EQ(qlmc.calls.size(), 6u);
        Log head(qlmc.calls.begin(), qlmc.calls.begin() + 4);
        // The temporary folder differs from run to run, so the path is swapped for a star. The
        // path must be found: replace throws when given npos.
        head[1].replace(head[1].find(path), path.size(), "*");
        EXPECT_EQ(head, c.calls);
        EXPECT_EQ(qlmc.calls[4], "spmake");
        EXPECT_EQ(qlmc.calls[5], "exclose 0");
    }
}

TEST_F(PageWriters, ThePageRecordCarriesTheBitmapAndItsKind) {
    // Pairs a pixel depth and sample count with the kind number expected in the page record.
    struct Case {
        int bpp;
        int samples;
        int kind;
    };
    useRecording();
    for (const Case c : {Case{1, 1, 33}, Case{8, 1, 8}, Case{24, 3, 136}}) {
        SCOPED_TRACE(c.bpp);
        qlmc.pages.clear();
        // The row length is forced to 160 bytes, more than 50 pixels need at any of these depths
        // (7, 50 and 150 bytes). A record that computed its row length from the width would
        // therefore not match.
        auto page = imageio::PageBitmap::create(50, 30, c.bpp == 1 ? 1 : 8, c.samples, 160).value();
        output.createPDF().writeToPDF(page, c.bpp, 50, 30, 300.9f, 150.2f, (dir / "p.pdf").string(), 0, true);
        ASSERT_EQ(qlmc.pages.size(), 1u);
        const QLMCPAGE& r = qlmc.pages[0];
        // The same address, not equal pixels: the record points into the caller's bitmap, which
        // must live until the page call returns.
        EXPECT_EQ(r.lpImage, page.data());
        EXPECT_EQ(r.lSync, 160);
        EXPECT_EQ(r.lWidth, 50);
        EXPECT_EQ(r.lHeight, 30);
        EXPECT_EQ(r.lXResolution, 300);  // truncated
        EXPECT_EQ(r.lYResolution, 150);
        EXPECT_EQ(r.lKind, c.kind);
        // The OR is 0 only when both fields are 0.
        EXPECT_EQ(r.lReserved1 | r.lReserved2, 0);
        // The area covers the whole page from its top-left corner.
        const QLMCAREA& a = qlmc.areas[0];
        EXPECT_EQ((std::vector<int>{a.lLeft, a.lTop, a.lWidth, a.lHeight}), (std::vector<int>{0, 0, 50, 30}));
    }
}

TEST_F(PageWriters, PdfFailuresRaiseTheirKeyAndNeverLeaveADocumentOpen) {
    // Scripts one failing call and names the key it must raise, the calls still made after it, and
    // the open flag left behind.
    struct Case {
        const char* call;
        int result;
        const char* key;
        Log tail;  // the calls after exmodeset
        bool openAfter;
    };
    // A failed mode call or a negative open leaves nothing to close. Once the open has answered 0,
    // any later failure up to the page must be followed by a close. When the close itself fails,
    // the flag stays set, so the document still counts as open.
    const std::vector<Case> cases{
        {"exmodeset", -1004, "Err_LoadModuleFailed", {}, false},
        {"exmodeset", -5, "Err_PDFInitFault", {}, false},
        {"exopen", -1, "Err_FileCreateFailed", {"exopen"}, false},
        // A warning answer is no open document: it is closed and refused.
        {"exopen", 1, "Err_FileCreateFailed", {"exopen", "exclose"}, false},
        {"sub150", 1, "Err_PDFInitFault", {"exopen", "sub150", "exclose"}, false},
        {"sub50", -3, "Err_PDFInitFault", {"exopen", "sub150", "sub50", "exclose"}, false},
        {"spmake", -1, "Err_FileWriteFailed", {"exopen", "sub150", "sub50", "spmake", "exclose"}, false},
        {"exclose", -1, "Err_PDFNotOpen", {"exopen", "sub150", "sub50", "spmake", "exclose"}, true},
    };
    useRecording();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.result));
        qlmc.calls.clear();
        // Assigning the whole map drops the answer of the case before, so one call fails per case.
        qlmc.answers = {{c.call, c.result}};
        // Each case begins with no document counted open, whatever the one before left in the
        // flag.
        cntlr.setIsOpenPDF(false);
        const auto page = inkedPage(64, 40);
        EXPECT_EQ(raisedKey([&] {
                      output.createPDF().writeToPDF(page, 1, 64, 40, 100.0f, 100.0f, (dir / "e.pdf").string(),
                                                    0, true);
                  }),
                  c.key);
        Log tail;
        // Starts at 1 to leave out the mode call, and cuts each line at its first space. "spmake"
        // has none, so find gives npos and the whole word is kept. A run that stopped at the mode
        // call yields an empty list.
        for (std::size_t i = 1; i < qlmc.calls.size(); ++i)
            tail.push_back(qlmc.calls[i].substr(0, qlmc.calls[i].find(' ')));
        EXPECT_EQ(tail, c.tail);
        EXPECT_EQ(cntlr.isOpenPDF(), c.openAfter);
    }
}

TEST_F(PageWriters, PagesTallerThanTheFrameworkTakesAreRefusedNotCut) {
    useRecording();
    // One row over the limit is the smallest height that must be refused. Eight pixels need one
    // byte a row, which keeps the tall bitmap small.
    auto tall = imageio::PageBitmap::create(8, AppMainCntlrCreatePDF::kMaxPageRows + 1, 1, 1).value();
    EXPECT_EQ(raisedKey([&] {
                  output.createPDF().writeToPDF(tall, 1, 8, AppMainCntlrCreatePDF::kMaxPageRows + 1, 100.0f,
                                                100.0f, (dir / "t.pdf").string(), 0, true);
              }),
              "Err_FileWriteFailed");
    // The height is tested before the framework is touched, so a refused first page opens no
    // document and needs no close.
    EXPECT_TRUE(qlmc.calls.empty());

    // On a continuing page the open document is closed.
    const auto page = inkedPage(8, 8);
    // Passing false as the last-page flag leaves the document open for the tall page that follows.
    output.createPDF().writeToPDF(page, 1, 8, 8, 100.0f, 100.0f, (dir / "t.pdf").string(), 0, false);
    ASSERT_TRUE(cntlr.isOpenPDF());
    EXPECT_EQ(raisedKey([&] {
                  output.createPDF().writeToPDF(tall, 1, 8, AppMainCntlrCreatePDF::kMaxPageRows + 1, 100.0f,
                                                100.0f, "", 1, true);
              }),
              "Err_FileWriteFailed");
    EXPECT_FALSE(cntlr.isOpenPDF());
    EXPECT_EQ(qlmc.calls.back(), "exclose 0");
    // The one page call belongs to the small page; no part of the tall one was handed over.
    EXPECT_EQ(std::count(qlmc.calls.begin(), qlmc.calls.end(), "spmake"), 1);
}

TEST_F(PageWriters, ClosingAndClearingTheOpenDocument) {
    useRecording();
    const auto page = inkedPage(8, 8);
    // The assertion returns only from this lambda, not from the test. Clearing the log afterwards
    // means the checks see nothing but the closes that follow.
    auto openOne = [&] {
        output.createPDF().writeToPDF(page, 1, 8, 8, 100.0f, 100.0f, (dir / "c.pdf").string(), 0, false);
        ASSERT_TRUE(cntlr.isOpenPDF());
        qlmc.calls.clear();
    };

    // Nothing open: no call.
    EXPECT_EQ(output.createPDF().closePDF(), 0);
    output.clearIsOpenPDF();
    EXPECT_TRUE(qlmc.calls.empty());

    // A failed close is reported and the document still counts open.
    openOne();
    // The scripted failure stays in force for both closes below, until the answers are cleared.
    qlmc.answers = {{"exclose", -1005}};
    EXPECT_EQ(raisedKey([&] { output.checkClosePDF(); }), "Err_PDFNotOpen");
    EXPECT_TRUE(cntlr.isOpenPDF());

    // The controller letting the flag go closes the document, whatever the close answers.
    output.clearIsOpenPDF();
    EXPECT_FALSE(cntlr.isOpenPDF());
    // Two attempts: the one that raised, and the one made when the flag was cleared, whose failure
    // was ignored.
    EXPECT_EQ(qlmc.calls, (Log{"exclose 0", "exclose 0"}));

    // Only a PDF output closes.
    qlmc.answers.clear();
    openOne();
    // Format 1 is not PDF, so the check makes no call and the document stays open until the format
    // is 0 again.
    out().setFileFormatType(1);
    output.checkClosePDF();
    EXPECT_TRUE(qlmc.calls.empty());
    out().setFileFormatType(0);
    output.checkClosePDF();
    EXPECT_EQ(qlmc.calls, Log{"exclose 0"});
    EXPECT_FALSE(cntlr.isOpenPDF());
}

TEST_F(PageWriters, TheFinishButtonShowsAFailedCloseAndStays) {
    useRecording();
    auto alert = qmk::test::RecordingAlert::installVuAlert();
    const auto page = inkedPage(8, 8);
    // The scan state is what keeps the document open below although the page is flagged as the
    // last, leaving the close to the finish action.
    cntlr.setAppState(100);
    cntlr.setAppState(101);
    output.createPDF().writeToPDF(page, 1, 8, 8, 100.0f, 100.0f, (dir / "s.pdf").string(), 0, true);
    cntlr.setAppState(103);
    ASSERT_EQ(cntlr.appState(), 103);
    // Scripted only now, after the page is written, so that the failure hits the close made by the
    // finish action.
    qlmc.answers = {{"exclose", -1005}};
    cntlr.executeFunction(nullptr);
    // A close that fails must not advance the state: the user stays where the finish can be
    // pressed again.
    EXPECT_EQ(cntlr.appState(), 103);
    ASSERT_EQ(alert->runs().size(), 1u);
    EXPECT_EQ(alert->runs()[0].panel.informativeText, "The PDF file could not be finished.");
    // Later closes answer 0 again before the state goes back.
    qlmc.answers.clear();
    cntlr.setAppState(0);
}

TEST(PagesPerFile, StoredCountsAreClampedAndSplitPagesIntoGroups) {
    // The accepted range is 1 to 9999; values outside move to the nearer end, so a division by the
    // count is always defined.
    EXPECT_EQ(qmk::clampPagesPerFile(-3), 1);
    EXPECT_EQ(qmk::clampPagesPerFile(0), 1);
    EXPECT_EQ(qmk::clampPagesPerFile(9999), 9999);
    EXPECT_EQ(qmk::clampPagesPerFile(10000), 9999);
    OutputModel model;
    model.setMultiPageNum_PDF(0);
    model.setMultiPageNum_TIFF(123456);
    // The read helpers clamp, so writers that use them never see the 0 or the 123456 set on the
    // model.
    EXPECT_EQ(qmk::multiPageNum_PDF(model), 1);
    EXPECT_EQ(qmk::multiPageNum_TIFF(model), 9999);

    // Gives the split flag, the count and a page index, then the expected group, whether the page
    // starts a file, and whether it fills its group.
    struct Case {
        bool split;
        int count;
        int index;
        int group;
        bool starts;
        bool ends;
    };
    // Without a split every index is in group 0, only index 0 starts a file and no page ends the
    // group. With three a file, index 2 is the last of group 0, and index 3 gives 3 / 3 = 1 with
    // remainder 0, so it starts group 1. A count of 0 acts as 1, so index 2 is a group of its own.
    for (const Case c : {Case{false, 3, 0, 0, true, false}, Case{false, 3, 4, 0, false, false},
                         Case{true, 3, 0, 0, true, false}, Case{true, 3, 2, 0, false, true},
                         Case{true, 3, 3, 1, true, false}, Case{true, 1, 5, 5, true, true},
                         Case{true, 0, 2, 2, true, true}}) {
        SCOPED_TRACE(std::to_string(c.split) + " " + std::to_string(c.count) + " " + std::to_string(c.index));
        const qmk::PageSplit s = qmk::pageSplit(c.split, c.count, c.index);
        EXPECT_EQ(s.group, c.group);
        EXPECT_EQ(s.startsFile, c.starts);
        EXPECT_EQ(s.endsGroup, c.ends);
    }
}

// --- PDF with the real framework

TEST_F(PageWriters, SplitDocumentsAreWholePdfFiles) {
    // useRecording is not called, so these pages go through the real framework and end up as
    // files.
    out().setFileOp_MultiType_PDF(1);
    out().setMultiPageNum_PDF(2);
    writePdfPages(5);
    EXPECT_FALSE(cntlr.isOpenPDF());
    const std::vector<std::pair<std::string, int>> documents{
        {"doc0.pdf", 2}, {"doc2.pdf", 2}, {"doc4.pdf", 1}};
    for (const auto& [name, pages] : documents) {
        SCOPED_TRACE(name);
        std::string report;
        // The checker's report is shown only when the check fails.
        EXPECT_TRUE(qlmc::test::qpdfCheck(dir / name, &report)) << report;
        EXPECT_EQ(qlmc::test::pageCount(dir / name), pages);
    }
}

// --- TIFF

TEST_F(PageWriters, MultiPageTiffIsOneLittleEndianG4FileWithNoChildLeft) {
    const auto page = inkedPage(96, 64, 200);
    // Page 0 creates the file; pages 1 and 2 are then joined to it by way of child images, which
    // must be gone afterwards.
    const std::string file = writeTiffPage(page, 1, 0);
    for (int i = 1; i < 3; ++i)
        writeTiffPage(page, 1, i);
    EXPECT_TRUE(multiFolderFiles().empty());

    const imageio::Bytes bytes = imageio::test::readBytes(file);
    // A TIFF header is 8 bytes long, so anything shorter cannot be read further.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), "II");
    EXPECT_EQ(imageio::test::tiffDirectories(bytes).size(), 3u);
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const imageio::test::TiffFields f = imageio::test::inspectTiff(file, p);
        ASSERT_TRUE(f.opened);
        // Compression 4 is CCITT Group 4, and photometric 0 means that zero bits are white, which
        // fits a page where 1 is black.
        EXPECT_EQ(f.compression, 4);
        EXPECT_EQ(f.photometric, 0);
        EXPECT_EQ(f.width, 96u);
        EXPECT_EQ(f.height, 64u);
        EXPECT_FLOAT_EQ(f.xResolution, 200);
        // Guards the two index computations below: three bytes per pixel, rows of 96 pixels. The
        // ink covers columns 0 to 47 and rows 0 to 31, so (10, 10) is inside and (80, 50) outside.
        ASSERT_EQ(f.rgb.size(), 96u * 64u * 3u);
        EXPECT_EQ(f.rgb[(10 * 96 + 10) * 3], 0);    // inside the inked quarter: black
        EXPECT_EQ(f.rgb[(50 * 96 + 80) * 3], 255);  // outside: white
    }
    const auto info = imageio::test::runCommand("tiffinfo '" + file + "'");
    EXPECT_EQ(info.status, 0) << info.err;
    // Warnings about odd tags go to the error stream without changing the exit status, so the
    // stream is checked as well.
    EXPECT_EQ(info.err, "");
}

TEST_F(PageWriters, TiffCodingByDepthAndHeight) {
    // Pairs a depth and height with the compression and photometric numbers expected in the file.
    struct Case {
        int bpp;
        int height;
        int compression;
        int photometric;
    };
    // A bilevel page of exactly the row limit is still Group 4; one row more falls back to
    // compression 3. Grey and colour pages are stored uncompressed (1), with photometric 1 and 2.
    for (const Case c :
         {Case{1, AppMainCntlrCreateTIFF::kMaxG4Rows, 4, 0},
          Case{1, AppMainCntlrCreateTIFF::kMaxG4Rows + 1, 3, 0}, Case{8, 20, 1, 1}, Case{24, 20, 1, 2}}) {
        SCOPED_TRACE(std::to_string(c.bpp) + " " + std::to_string(c.height));
        auto page = imageio::test::patternBitmap(16, c.height, c.bpp);
        // All cases share one path, so each write must replace the file of the case before.
        const std::string path = (dir / "single.tiff").string();
        output.createTIFF().writeToTIFF(page, c.bpp, path, 0, true);
        const imageio::test::TiffFields f = imageio::test::inspectTiff(path);
        ASSERT_TRUE(f.opened);
        EXPECT_EQ(f.compression, c.compression);
        EXPECT_EQ(f.photometric, c.photometric);
        EXPECT_EQ(f.height, static_cast<std::uint32_t>(c.height));
        EXPECT_EQ(imageio::test::readBytes(path)[0], 'I');
    }
}

TEST_F(PageWriters, AContinuingTiffPageThatCannotJoinItsFileDeletesItsChild) {
    // In groups of two, page 1 continues group 0 and page 2 starts group 1.
    out().setFileOp_MultiType_TIFF(1);
    out().setMultiPageNum_TIFF(2);
    const auto page = inkedPage(32, 16);

    // Group 0 has no file in the written list.
    EXPECT_EQ(raisedKey([&] { output.createTIFF().writeToTIFF(page, 1, "", 1, false); }),
              "Err_FileWriteFailed");
    // The folder must be empty even after the refusal, so a failed page leaves no child image for
    // a later one to meet.
    EXPECT_TRUE(multiFolderFiles().empty());

    // The group's file vanished.
    const std::string first = writeTiffPage(page, 1, 0);
    // The path stays in the written list, so the lookup succeeds and the failure comes from the
    // file itself.
    fs::remove(first);
    EXPECT_EQ(raisedKey([&] { output.createTIFF().writeToTIFF(page, 1, "", 1, false); }),
              "Err_FileWriteFailed");
    EXPECT_TRUE(multiFolderFiles().empty());

    // The group's file is no TIFF: the concatenation fails and leaves it as it was.
    ztq::test::writeFile(first, "not a tiff");
    // A file that exists but cannot take the page raises a different key from one that is not
    // there.
    EXPECT_EQ(raisedKey([&] { output.createTIFF().writeToTIFF(page, 1, "", 1, false); }), "Err_TIFFAddPage");
    EXPECT_TRUE(multiFolderFiles().empty());
    EXPECT_EQ(qlmc::test::fileBytes(first), "not a tiff");

    // The next group starts its own file.
    const std::string third = writeTiffPage(page, 1, 2);
    // Page 3 belongs to group 1, whose file is the second entry in the list; the failures in group
    // 0 have not shifted it.
    writeTiffPage(page, 1, 3);
    EXPECT_EQ(imageio::tiffPageCount(third).value(), 2);
}

TEST_F(PageWriters, ChildPathsLiveInTheMultiFolder) {
    // The number in the name is the one passed in, so pages with different indexes get different
    // child files.
    const std::string path = AppMainCntlrCreateTIFF::childImgPathForMultiTiff(7);
    EXPECT_EQ(path, (*QmkUtilsMethod::tmpImageFolderPath() / "Multi" / "childImg_7.tiff").string());
    // Without the temporary folder there is no place for a child: the path comes back empty, and a
    // continuing page then fails at creation instead of at joining.
    QmkUtilsMethod::removeTmpFolder();
    EXPECT_EQ(AppMainCntlrCreateTIFF::childImgPathForMultiTiff(7), "");
    EXPECT_EQ(raisedKey([&] { output.createTIFF().writeToTIFF(inkedPage(8, 8), 1, "", 1, false); }),
              "Err_FileCreateFailed");
}

// A hand-made TIFF: header, then directories of one PhotometricInterpretation entry each
// (value 1), linked in order, the last link `lastLink`.
imageio::Bytes photometricChain(bool little, int directories, std::uint32_t lastLink = 0) {
    // The header takes 8 bytes and each directory 18: a 2-byte entry count, one 12-byte entry and
    // a 4-byte link.
    imageio::Bytes b;
    auto put16 = [&](std::uint16_t v) {
        little ? (b.push_back(v & 0xFF), b.push_back(v >> 8)) : (b.push_back(v >> 8), b.push_back(v & 0xFF));
    };
    // The order of the halves follows the byte order too, so the four bytes come out fully
    // reversed between the two forms.
    auto put32 = [&](std::uint32_t v) {
        little ? (put16(v & 0xFFFF), put16(v >> 16)) : (put16(v >> 16), put16(v & 0xFFFF));
    };
    b.push_back(little ? 'I' : 'M');
    b.push_back(little ? 'I' : 'M');
    // The number 42 marks a TIFF, and the offset after it places the first directory at byte 8.
    put16(42);
    put32(8);
    for (int d = 0; d < directories; ++d) {
        // With three directories the links are 26, then 44, then lastLink, where 0 ends the chain.
        const std::uint32_t next =
            d + 1 < directories ? static_cast<std::uint32_t>(8 + (d + 1) * 18) : lastLink;
        // One entry: tag 262, type 3 for a 16-bit value, count 1. The value 1 fills the first two
        // bytes of a 4-byte field, and the 0 after it pads the rest.
        put16(1);
        put16(262);
        put16(3);
        put32(1);
        put16(1);
        put16(0);
        put32(next);
    }
    return b;
}

TEST_F(PageWriters, BilevelFixMarksEveryDirectoryAndStopsOnABrokenChain) {
    struct Case {
        const char* name;
        bool little;
        int directories;
        std::uint32_t lastLink;
        int result;
    };
    // The last link of the third case is 8, the offset of the first directory, so a walk without a
    // loop check would never end. The fourth points far beyond the file.
    for (const Case c : {Case{"II, three directories", true, 3, 0, qmk::kTiffOK},
                         Case{"MM, two directories", false, 2, 0, qmk::kTiffOK},
                         Case{"a loop back to the first", true, 2, 8, qmk::kTiffNotExpected},
                         Case{"a link past the end", false, 1, 0x7FFFFFF0u, qmk::kTiffNotExpected}}) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "fix.tiff";
        const imageio::Bytes bytes = photometricChain(c.little, c.directories, c.lastLink);
        ztq::test::writeFile(path, std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(qmk::FixBilevelTiffPhotometricInterpretation(path.c_str()), c.result);
        const imageio::Bytes fixed = imageio::test::readBytes(path);
        // Broken chains are checked too: directories reached before the break are already changed.
        // The value sits 10 bytes into a directory, so for d = 1 it is at 8 + 18 + 2 + 8 = 36 and
        // 37. Both bytes being 0 means the value is 0 in either byte order.
        for (int d = 0; d < c.directories; ++d)
            EXPECT_EQ(fixed[static_cast<std::size_t>(8 + d * 18 + 2 + 8)] |
                          fixed[static_cast<std::size_t>(8 + d * 18 + 2 + 9)],
                      0)
                << "directory " << d;
    }
}

// --- JPEG and PNG

TEST_F(PageWriters, JpegRefusesBilevelPagesAndCodesAtTheStepsFactor) {
    EXPECT_EQ(
        raisedKey([&] { output.createJPEG().writeToJPEG(inkedPage(16, 16), (dir / "a.jpg").string(), 0); }),
        "Err_JPEGInvalidParam");
    // The refusal comes before any output, so no empty file is left.
    EXPECT_FALSE(fs::exists(dir / "a.jpg"));

    struct Case {
        int rate;
        double factor;
    };
    // Rates 1 to 4 step down from 1.0 to 0.4; values outside that range, such as 0 and 7, get 0.2.
    for (const Case c : {Case{1, 1.0}, Case{2, 0.8}, Case{3, 0.6}, Case{4, 0.4}, Case{0, 0.2}, Case{7, 0.2}})
        EXPECT_DOUBLE_EQ(qmk::AppMainCntlrCreateJPEG::compressionFactor(c.rate), c.factor) << c.rate;

    out().setCompRate_JPEG(7);
    const auto page = imageio::test::patternBitmap(64, 48, 8);
    output.createJPEG().writeToJPEG(page, (dir / "b.jpg").string(), 0);
    const imageio::test::JpegFields f = imageio::test::inspectJpeg(imageio::test::readBytes(dir / "b.jpg"));
    ASSERT_TRUE(f.ok);
    // Rate 7 gives the factor 0.2, which must arrive in the file as libjpeg quality 20; the
    // quantization table shows the quality really used.
    EXPECT_EQ(f.lumaQuantTable, imageio::test::libjpegLumaTable(20));

    // The fault makes the final rename fail. It is a global switch, so it has to be set back to
    // None or later writes would fail as well.
    imageio::testhooks::injectAtomicWriteFault(imageio::testhooks::AtomicWriteFault::Rename);
    EXPECT_EQ(raisedKey([&] { output.createJPEG().writeToJPEG(page, (dir / "c.jpg").string(), 0); }),
              "Err_JPEGNotCreate");
    imageio::testhooks::injectAtomicWriteFault(imageio::testhooks::AtomicWriteFault::None);
}

TEST_F(PageWriters, PngWritesThePageOrRaisesFileCreateFailed) {
    const auto page = imageio::test::patternBitmap(40, 20, 1);
    output.createPNG().writeToPNG(page, (dir / "a.png").string(), 0);
    // A bilevel page stays at one bit per pixel in the file and is not widened to 8.
    EXPECT_EQ(imageio::test::pngChunks(imageio::test::readBytes(dir / "a.png")).bitDepth, 1);

    imageio::testhooks::injectAtomicWriteFault(imageio::testhooks::AtomicWriteFault::Write);
    EXPECT_EQ(raisedKey([&] { output.createPNG().writeToPNG(page, (dir / "b.png").string(), 0); }),
              "Err_FileCreateFailed");
    imageio::testhooks::injectAtomicWriteFault(imageio::testhooks::AtomicWriteFault::None);
    // A failed write leaves nothing under the target name.
    EXPECT_FALSE(fs::exists(dir / "b.png"));
    // A bitmap with no pixels raises the same key as a failed write.
    EXPECT_EQ(
        raisedKey([&] { output.createPNG().writeToPNG(imageio::PageBitmap(), (dir / "c.png").string(), 0); }),
        "Err_FileCreateFailed");
}

}  // namespace
