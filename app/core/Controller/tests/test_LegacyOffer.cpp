// The offer to import an older edition's jobs, on a family that has that edition (type 3):
// when it is made, its three answers, the job cap and the one-job-per-button rule.
#include <gtest/gtest.h>

#include "AppMainCntlr.h"
#include "PrefsCntlr.h"
#include "QmkUtilsMethod.h"
#include "RecordingAlert.h"
#include "RecordingMainWindow.h"
#include "RecordingOutput.h"
#include "StoredForm.h"
#include "TestAppBundle.h"
#include "foundation/Preferences.h"
#include "foundation/qt/tests/support/QtTestSupport.h"

using namespace qmk;
using qmk::test::RecordingAlert;
using ztq::plist::Dictionary;
using ztq::plist::Value;
namespace fs = std::filesystem;

namespace {

// Callers pass 1 or 2 for a job that holds a scan button and -1 for one that holds none.
Dictionary legacyJob(const std::string& title, int button) {
    return Dictionary{{"JLMdlJList_TitleKey", title}, {"JLMdlJList_ScanBtnStatusKey", button}};
}

// The older edition's preferences with the given jobs.
Dictionary legacyPrefs(const std::vector<Dictionary>& jobs) {
    // Jobs start at key "2". Row "0" carries a title that must never turn up among the imported
    // jobs, and row "1" is empty. Three jobs therefore give the keys "0" to "4", and a reader that
    // started too early would break the exact list in the YES test.
    Dictionary table{{"0", Dictionary{{"JLMdlJList_TitleKey", "never read"}}}, {"1", Dictionary{}}};
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        table.set(std::to_string(i + 2), jobs[i]);
    }
    // The job table is stored as encoded data, not as a nested dictionary. The damaged-file test
    // puts a plain string under the same key instead.
    return Dictionary{{"PrefsIsQMKResidingKey", true},
                      {"PrefsIsShowPlugInScanKey", true},
                      {"MainJobJLMdlKey", *QmkUtilsMethod::encodeDictToData(Value(table))}};
}

class LegacyOfferTest : public ztq::test::MainLoopTest {
protected:
    // The defaults are cleared before and after each test, because the answer to the offer is
    // remembered there and would otherwise silence the question in the next test.
    LegacyOfferTest() {
        app.install();
        qmk::test::clearUserDefaults();
        prefs.setPrefsModel(std::make_shared<PrefsModel>());
        cntlr.setPrefsCntlr(&prefs);
        alert = RecordingAlert::installPlain();
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~LegacyOfferTest() override {
        RecordingAlert::resetAlerts();
        std::error_code ec;
        fs::remove(legacyFile(), ec);
        qmk::test::clearUserDefaults();
    }

    // The older edition's file lies beside the current domain's own preferences file, so only the
    // file name differs.
    static fs::path legacyFile() {
        return ztq::Preferences::pathForDomain(kQuillmarkDomain).parent_path() /
               "com.halvorSystems.Quillmark ZT-K301.plist";
    }
    void writeLegacy(const Dictionary& prefsDict) {
        fs::create_directories(legacyFile().parent_path());
        ASSERT_TRUE(ztq::plist::writeFileAtomic(legacyFile(), Value(prefsDict)));
    }
    // A missing key and a value that is not a boolean both count as not settled.
    bool settled() const {
        const auto v = standardUserDefaults()->get("IsShowedImportWinKey");
        return v && v->asBool().value_or(false);
    }
    // Gives each job as title and button, such as "A:1", so one comparison checks order, titles
    // and buttons together.
    std::vector<std::string> jobTitles() const {
        std::vector<std::string> out;
        for (const auto& job : cntlr.appModel()->jobModel_List()) {
            out.push_back(job->dispTitle() + ":" + std::to_string(job->scanBtnStatus()));
        }
        return out;
    }

    qmk::test::TestAppBundle app;
    qmk::test::RecordingMainWindow window;
    qmk::test::RecordingOutput output;
    // Declared before the controller, which is handed its address: members are destroyed in
    // reverse order, so this one outlives it.
    PrefsCntlr prefs{nullptr};
    AppMainCntlr cntlr;
    std::shared_ptr<RecordingAlert> alert;
};

TEST_F(LegacyOfferTest, NoFileNoQuestion) {
    cntlr.setLaunchType(2);
    cntlr.checkImportLegacyData();
    EXPECT_TRUE(alert->runs().empty());
    EXPECT_EQ(cntlr.launchType(), 2);
}

TEST_F(LegacyOfferTest, CancelAsksAgainAndNoNeverDoes) {
    writeLegacy(legacyPrefs({legacyJob("Old", 1)}));
    cntlr.setLaunchType(2);
    // Answers are button positions: 0 is YES, 1 is Cancel and 2 is NO.
    alert->answerNext(1);  // "Cancel"
    cntlr.checkImportLegacyData();
    ASSERT_EQ(alert->runs().size(), 1u);
    const AlertPanel panel = alert->runs()[0].panel;
    EXPECT_EQ(panel.messageText, "Quillmark");
    EXPECT_EQ(panel.informativeText, "Cnfm_ImportData_Yes_No_Cancel");
    ASSERT_EQ(panel.buttons.size(), 3u);
    EXPECT_EQ(panel.buttons[0].keyEquivalent, "\r");  // "YES" is the default
    // Cancel drops the launch type from 2 to 0 but leaves the key unset, which is why the next
    // call asks again.
    EXPECT_EQ(cntlr.launchType(), 0);
    EXPECT_FALSE(settled());

    alert->answerNext(2);  // "NO"
    cntlr.checkImportLegacyData();
    EXPECT_TRUE(settled());
    // A settled offer returns without a panel, so the count stays at two: one run for Cancel and
    // one for NO.
    cntlr.checkImportLegacyData();
    EXPECT_EQ(alert->runs().size(), 2u);
    EXPECT_TRUE(cntlr.appModel()->jobModel_List().empty());
}

// Three jobs claim button 1. The first imported one, A, takes it from the existing job "Mine", and
// B comes too late and falls to -1. C is alone on button 2 and keeps it.
TEST_F(LegacyOfferTest, YesAppendsTheJobsAndTheFirstKeepsAButton) {
    auto mine = std::make_shared<JobModel>();
    mine->setDispTitle("Mine");
    mine->setScanBtnStatus(1);
    cntlr.appModel()->jobModel_List().push_back(mine);
    writeLegacy(legacyPrefs({legacyJob("A", 1), legacyJob("B", 1), legacyJob("C", 2)}));
    alert->answerNext(0);
    cntlr.checkImportLegacyData();
    EXPECT_EQ(jobTitles(), (std::vector<std::string>{"Mine:-1", "A:1", "B:-1", "C:2"}));
    EXPECT_TRUE(prefs.prefsModel()->isQMKResiding());
    EXPECT_TRUE(prefs.prefsModel()->isShowPlugInScan());
    EXPECT_EQ(alert->runs().size(), 1u);
    EXPECT_TRUE(settled());
}

// 80 jobs plus 25 would make 105. The import fills the list up to the limit and keeps what fitted,
// yet still reports a failure and leaves the offer open.
TEST_F(LegacyOfferTest, TheImportStopsAtTheJobLimit) {
    for (int i = 0; i < 80; ++i) {
        cntlr.appModel()->jobModel_List().push_back(std::make_shared<JobModel>());
    }
    std::vector<Dictionary> jobs;
    for (int i = 0; i < 25; ++i) {
        jobs.push_back(legacyJob("L" + std::to_string(i), -1));
    }
    writeLegacy(legacyPrefs(jobs));
    alert->answerNext(0);
    cntlr.checkImportLegacyData();
    EXPECT_EQ(cntlr.appModel()->jobModel_List().size(), AppMainCntlr::kMaxSettingCount);
    ASSERT_EQ(alert->runs().size(), 2u);
    EXPECT_EQ(alert->runs()[1].panel.informativeText, "Err_ImportedFailed");
    EXPECT_FALSE(settled());
}

// The property list itself is readable and only the job entry cannot be decoded. The question is
// therefore still asked, and the failure appears as a second panel after YES.
TEST_F(LegacyOfferTest, ADamagedFileFailsAndIsOfferedAgain) {
    writeLegacy(Dictionary{{"MainJobJLMdlKey", "not an archive"}});
    alert->answerNext(0);
    cntlr.checkImportLegacyData();
    ASSERT_EQ(alert->runs().size(), 2u);
    EXPECT_EQ(alert->runs()[1].panel.informativeText, "Err_ImportedFailed");
    EXPECT_FALSE(settled());
}

}  // namespace
