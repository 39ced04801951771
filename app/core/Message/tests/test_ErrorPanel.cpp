// Exceptions turned into messages: the application's error keys, the two formatted
// texts, the silent unwind, memory exhaustion, the alert chosen by the setting window,
// the progress window's state line, and the shipped English texts.
#include <atomic>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QmkException.h"
#include "QmkUtilsMethod.h"
#include "RecordingAlert.h"
#include "RecordingMainWindow.h"
#include "TestAppBundle.h"
#include "VU_Message.h"
#include "foundation/qt/tests/support/QtTestSupport.h"

namespace plist = ztq::plist;
using qmk::QmkException;
using qmk::VU_Message;
using qmk::test::RecordingAlert;
using qmk::test::RecordingMainWindow;

namespace {

// Two tests walk this list: each key must be recognised by isQMKErr and must also have a non-empty
// text in the shipped strings table, so a key added here needs both.
const char* const kErrorKeys[] = {
    "Err_NotFoundScannerDriver",
    "Err_NotLoadScannerDriver",
    "Err_NotUseScannerDriver",
    "Err_DriverSetFault",
    "Err_NotQuitAppInScanning",
    "Err_NotQuitAppInProcessing",
    "Err_NotGetSetting",
    "Err_NotSelectedInput",
    "Err_NotSelectedOutput",
    "Err_NotAddNewSetting",
    "Err_NonSaveFilePath",
    "Err_NotFindSaveFPath",
    "Err_NotCreateJpegFromAutoBW",
    "Err_NotCreateJpegFromFullAuto",
    "Err_NotCreatePdfAFromOCRLang",
    "Err_NonFileNameForJobScan",
    "Err_TooLongPath",
    "Err_RightOfAccessFile",
    "Err_NonFileName",
    "Err_NonFileNameOnlyNum",
    "Err_InValidFileName",
    "Err_HeadCharDotFileName",
    "Err_NotFoundFile",
    "Err_NotMakePath",
    "Err_MakeFileNameFailed",
    "Err_ImportedFailed",
    "Err_FileCreateFailed",
    "Err_FileWriteFailed",
    "Err_LoadModuleFailed",
    "Err_FileDecodeFailed",
    "Err_PDFInitFault",
    "Err_PDFAlreadyOpen",
    "Err_PDFNotOpen",
    "Err_TIFFAddPage",
    "Err_JPEGNotCreate",
    "Err_JPEGInvalidParam",
    "Err_UnableExecute",
    "Err_NotPossibleContinue",
    "Err_MemFullError",
    "Err_UnknownError",
};
// Pins the length at build time, so a key dropped from the list cannot quietly shrink what the
// loops below cover.
static_assert(std::size(kErrorKeys) == 40);

// The top bit is set, so signed and unsigned readings differ: 2415657475 unsigned, and 2415657475
// - 4294967296 = -1879309821 as a signed 32-bit number. The hex letters also tell "%x" from "%X".
constexpr unsigned kPluginStatus = 0x8ffc0203u;

// Wraps a value as a caught exception without a throw in the test. E is deduced from the argument,
// so the pointer holds exactly that type, and passing 42 gives an int that no handler for an
// exception class catches.
template <class E>
std::exception_ptr thrown(E e) {
    return std::make_exception_ptr(std::move(e));
}

// Installs both back-ends, so a test can tell from the recorded runs which of the two
// showErrorPanel picked.
class ErrorPanels : public ztq::test::MainLoopTest {
protected:
    void SetUp() override {
        // Every text differs from its key. A panel that showed the bare key instead of looking it
        // up would therefore fail the comparisons.
        bundle.setStrings({{"Error", "Problem"},
                           {"OK", "Okay"},
                           {"Err_NotPossibleContinue", "Stopped (0x%08X)."},
                           {"Err_NotCreatePdfAFromOCRLang", "No PDF/A for %@."},
                           {"Err_TooLongPath", "Too long."},
                           {"Err_MemFullError", "Memory full."},
                           {"Err_UnknownError", "Unknown."}});
        bundle.install();
        plain = RecordingAlert::installPlain();
        vuAlert = RecordingAlert::installVuAlert();
    }
    void TearDown() override {
        // The back-ends are static state of VU_Message and would otherwise still be in place when
        // the next test starts.
        RecordingAlert::resetAlerts();
        MainLoopTest::TearDown();
    }

    qmk::test::TestAppBundle bundle;
    std::shared_ptr<RecordingAlert> plain;
    std::shared_ptr<RecordingAlert> vuAlert;
};

TEST_F(ErrorPanels, EachKindOfExceptionGivesItsMessage) {
    struct Case {
        const char* what;
        std::exception_ptr error;
        std::string text;  // empty: nothing is shown
        bool answer;
    };
    // For the two formatted keys, user info that lacks the expected entry differs from no user
    // info at all. The first still shows the panel, with 0 ("0x00000000") or an empty language
    // filled in; the second shows nothing.
    const Case cases[] = {
        {"plug-in status",
         thrown(QmkException("Err_NotPossibleContinue", {{"ErrInfo_PluginErrCodeKey", kPluginStatus}})),
         "Stopped (0x8FFC0203).", false},
        {"status missing", thrown(QmkException("Err_NotPossibleContinue", {{"Other", 1}})),
         "Stopped (0x00000000).", false},
        {"status no user info", thrown(QmkException("Err_NotPossibleContinue")), "", false},
        {"OCR language",
         thrown(QmkException("Err_NotCreatePdfAFromOCRLang", {{"ErrInfo_OCRLangSetting", "Deutsch"}})),
         "No PDF/A for Deutsch.", false},
        {"language missing", thrown(QmkException("Err_NotCreatePdfAFromOCRLang", {{"Other", 1}})),
         "No PDF/A for .", false},
        {"language no user info", thrown(QmkException("Err_NotCreatePdfAFromOCRLang")), "", false},
        {"plain key", thrown(QmkException("Err_TooLongPath", {{"Unused", 1}})), "Too long.", false},
        {"only unwinds", thrown(QmkException("NoErr_OnlyThrow")), "", false},
        {"nameless", thrown(QmkException("")), "", false},
        {"other name", thrown(QmkException("Err_Other")), "Unknown.", false},
        {"memory", thrown(std::bad_alloc()), "Memory full.", true},
        {"std exception", thrown(std::runtime_error("boom")), "Unknown.", false},
        {"not an exception class", thrown(42), "Unknown.", false},
        {"none", nullptr, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window for each case, so its state line starts empty and can be compared as a
        // whole.
        RecordingMainWindow window;
        // The alert keeps its runs across the loop, so each case counts from where the previous
        // one stopped.
        const std::size_t before = vuAlert->runs().size();
        EXPECT_EQ(VU_Message::showErrorPanel(c.error), c.answer);
        // A silent case must leave both outputs untouched: no panel and no state line.
        if (c.text.empty()) {
            EXPECT_EQ(vuAlert->runs().size(), before);
            EXPECT_TRUE(window.stateInfo().empty());
            continue;
        }
        // Must be fatal, because back() below needs at least one run.
        ASSERT_EQ(vuAlert->runs().size(), before + 1);
        const qmk::AlertPanel panel = vuAlert->runs().back().panel;
        EXPECT_EQ(panel.messageText, "Problem");
        EXPECT_EQ(panel.informativeText, c.text);
        EXPECT_EQ(panel.style, qmk::kCriticalAlertStyle);
        ASSERT_EQ(panel.buttons.size(), 1u);
        EXPECT_EQ(panel.buttons[0], (qmk::AlertButton{"Okay", "\r"}));
        // Mirrored to the progress window's state line after the panel.
        EXPECT_EQ(window.stateInfo(), (std::vector<std::pair<std::string, std::string>>{{"", c.text}}));
        EXPECT_TRUE(window.stateInfoOnMainThread());
    }
    // None of these cases had the setting window visible, so the plain alert was not used once.
    EXPECT_TRUE(plain->runs().empty());
}

// Raises the same exception twice with only the window's visibility changed, which shows that the
// back-end is chosen anew on each call.
TEST_F(ErrorPanels, TheSettingWindowGetsThePlainAlert) {
    RecordingMainWindow window;
    window.settingWindowVisible = true;
    VU_Message::showErrorPanel(thrown(QmkException("Err_TooLongPath")));
    EXPECT_EQ(plain->runs().size(), 1u);
    EXPECT_TRUE(vuAlert->runs().empty());

    window.settingWindowVisible = false;
    VU_Message::showErrorPanel(thrown(QmkException("Err_TooLongPath")));
    // Still 1 from the first call: the second panel went to the other back-end and was not shown
    // twice.
    EXPECT_EQ(plain->runs().size(), 1u);
    EXPECT_EQ(vuAlert->runs().size(), 1u);
}

TEST_F(ErrorPanels, WithoutAWindowOnlyThePanelIsShown) {
    // A window left over from another test would make the rest meaningless, so its absence is
    // checked first.
    ASSERT_EQ(qmk::MainWindowServices::current(), nullptr);
    EXPECT_TRUE(VU_Message::showErrorPanel(thrown(std::bad_alloc())));
    ASSERT_EQ(vuAlert->runs().size(), 1u);
    EXPECT_EQ(vuAlert->runs()[0].panel.informativeText, "Memory full.");
}

TEST_F(ErrorPanels, AWorkerWaitsForThePanelAndTheStateLine) {
    RecordingMainWindow window;
    // 99 stands for "no answer yet"; the worker stores only 0 or 1.
    std::atomic<int> answer{99};
    // The worker blocks until the main thread has shown the panel. The main loop therefore has to
    // run before the join, or both threads would wait for each other.
    std::thread worker([&] { answer = VU_Message::showErrorPanel(thrown(std::bad_alloc())) ? 1 : 0; });
    EXPECT_TRUE(ztq::test::spinUntil([&] { return answer != 99; }));
    worker.join();
    EXPECT_EQ(answer, 1);
    ASSERT_EQ(vuAlert->runs().size(), 1u);
    EXPECT_TRUE(vuAlert->runs()[0].onMainThread);
    EXPECT_EQ(window.stateInfo().size(), 1u);
    EXPECT_TRUE(window.stateInfoOnMainThread());
}

// The placeholders a text may hold; the text never reaches printf.
TEST(ErrorTexts, TheStatusCodeFillsOnePlaceholder) {
    struct Case {
        const char* text;
        const char* shown;
    };
    // One argument serves every text. "%i" uses it up in "%i/%u", so "%u" stays, while "1$" can
    // name it twice. "%%" and the unsupported "%s %n %p" do not consume it. Widths pad the eight
    // digits: "%12X" adds four spaces in front, "%-10X" two behind.
    const Case cases[] = {
        {"Code %d.", "Code -1879309821."},
        {"Code %i/%u", "Code -1879309821/%u"},
        {"%u", "2415657475"},
        {"%x", "8ffc0203"},
        {"[%12X]", "[    8FFC0203]"},
        {"[%-10X]", "[8FFC0203  ]"},
        {"%1$X or %1$d", "8FFC0203 or -1879309821"},
        {"100%% done, %@", "100% done, -1879309821"},
        {"%s %n %p %X", "%s %n %p 8FFC0203"},
        {"ends with %", "ends with %"},
        {"no placeholder", "no placeholder"},
    };
    for (const Case& c : cases) {
        // Starts each case with a new recorder, so exactly one run is expected every time.
        RecordingAlert::resetAlerts();
        auto alert = RecordingAlert::installPlain();
        qmk::test::TestAppBundle bundle;
        bundle.setStrings({{"Err_NotPossibleContinue", c.text}});
        bundle.install();
        // Goes through showErrorPanel, so the strings table lookup and the reading of the status
        // from the user info are covered along with the formatting.
        VU_Message::showErrorPanel(
            thrown(QmkException("Err_NotPossibleContinue", {{"ErrInfo_PluginErrCodeKey", kPluginStatus}})));
        ASSERT_EQ(alert->runs().size(), 1u) << c.text;
        EXPECT_EQ(alert->runs()[0].panel.informativeText, c.shown) << c.text;
    }
    // There is no fixture here whose TearDown would remove the last back-end.
    RecordingAlert::resetAlerts();
}

TEST(MessageKeys, IsQMKErrKnowsTheFortyApplicationErrors) {
    for (const char* key : kErrorKeys) {
        EXPECT_TRUE(VU_Message::isQMKErr(key)) << key;
    }
    // Near misses: a shared prefix, other letter case or a trailing space is not enough, so the
    // name has to match exactly.
    for (const char* other : {"", "Err_Other", "NoErr_OnlyThrow", "err_toolongpath", "Err_TooLongPath "}) {
        EXPECT_FALSE(VU_Message::isQMKErr(other)) << other;
    }
}

// The application's own strings table has a text for every key the panels show.
TEST(MessageKeys, TheShippedTableHasEveryText) {
    qmk::test::TestAppBundle bundle;
    bundle.copyResources(QMK_CORE_RESOURCES_DIR);
    bundle.install();
    std::vector<const char*> keys(std::begin(kErrorKeys), std::end(kErrorKeys));
    // These two are not error keys, but every error panel needs them for its title and its button.
    keys.insert(keys.end(), {"Error", "OK"});
    auto app = QmkUtilsMethod::appBundle();
    ASSERT_NE(app, nullptr);
    for (const char* key : keys) {
        // Asks for an optional because a panel shows a missing key as itself, which would hide the
        // gap in the table.
        const std::optional<std::string> text = app->findLocalizedString(key);
        ASSERT_TRUE(text.has_value()) << key;
        EXPECT_FALSE(text->empty()) << key;
    }

    auto alert = RecordingAlert::installPlain();
    VU_Message::showErrorPanel(
        thrown(QmkException("Err_NotPossibleContinue", {{"ErrInfo_PluginErrCodeKey", kPluginStatus}})));
    VU_Message::showErrorPanel(
        thrown(QmkException("Err_NotCreatePdfAFromOCRLang", {{"ErrInfo_OCRLangSetting", "Deutsch"}})));
    const auto runs = alert->runs();
    ASSERT_EQ(runs.size(), 2u);
    // Leaves the wording free but fixes the format: the text needs an upper-case hex placeholder,
    // as "%d" would give -1879309821 and fail.
    EXPECT_NE(runs[0].panel.informativeText.find("8FFC0203"), std::string::npos)
        << runs[0].panel.informativeText;
    EXPECT_NE(runs[1].panel.informativeText.find("Deutsch"), std::string::npos)
        << runs[1].panel.informativeText;
    RecordingAlert::resetAlerts();
}

}  // namespace
