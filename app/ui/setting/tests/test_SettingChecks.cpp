// The setting value checks over a small context: the chain by sender and tab, the plug-in,
// name, format and save-folder checks with their messages and control effects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "JobModel.h"
#include "QmkException.h"
#include "RecordingOutput.h"
#include "SettingChecks.h"

namespace qmk {
namespace {

// Save type 3 makes the save check use the output's own path, here "/out"; types 0 and 2 take a
// folder from standardFolder instead. With the default name "scan" and the Recorder's defaults,
// such an output passes the name and folder checks, so a test has to break just the value it is
// about.
std::shared_ptr<OutputModel> output(int format, const std::string& name = "scan") {
    auto o = std::make_shared<OutputModel>();
    o->setFileFormatType(format);
    o->setFreeFileName(name);
    o->setSaveType(3);
    o->setFileSavePath("/out");
    return o;
}

// Builds one input and one output per entry in formats, in that order. Job tabs count from there:
// tab 0 is the input and tab n the output at index n - 1. Format 0 is PDF and 2 is JPEG; color
// type 5 is black and white, which JPEG is refused for, while 1 is colour.
std::shared_ptr<JobModel> job(int colorType, std::vector<int> formats) {
    auto input = std::make_shared<InputModel>();
    input->setScnStColorType(colorType);
    auto j = std::make_shared<JobModel>();
    j->setJobInputModel_List({input});
    OutputModelList outputs;
    for (int f : formats) {
        outputs.push_back(output(f));
    }
    j->setJobOutputModel_List(outputs);
    return j;
}

// A context whose effects are recorded; every folder exists and is writable.
struct Recorder {
    std::vector<std::string> messages;
    std::vector<std::string> named;    // outputs the naming rule saw, by free name
    std::vector<std::string> folders;  // folders tested
    std::vector<std::string> shownNames;
    std::vector<int> reselected;
    int putBacks = 0;
    bool folderExists = true;
    bool folderWritable = true;

    SettingCheckContext context() {
        SettingCheckContext ctx;
        // The type is written into the path, so type 2 gives "/std2" and a test can tell from
        // folders which standard folder was asked for.
        ctx.paths.standardFolder = [](int type) { return QStringLiteral("/std%1").arg(type); };
        ctx.paths.isDirectory = [this](const QString& p) {
            folders.push_back(p.toStdString());
            return folderExists;
        };
        // Not recorded, so folders gets a single entry per folder even when both the existence and
        // the access test run on it.
        ctx.paths.isReadableWritableDirectory = [this](const QString&) { return folderWritable; };
        ctx.checkFileNameSetting = [this](const OutputModel& o) {
            // Recorded before the empty test, so a refused name still shows up in named. Tests
            // rely on this to tell a check that ran and refused from one that never ran.
            named.push_back(o.freeFileName());
            if (o.freeFileName().empty()) {
                throw QmkException("Err_NonFileName");
            }
        };
        // The error arrives as an exception_ptr and has to be rethrown to read its name. Only
        // QmkException is caught; another type would leave the callback and make the test fail
        // instead of passing as a message.
        ctx.showError = [this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const QmkException& q) {
                messages.push_back(q.name());
            }
        };
        ctx.showFileName = [this](const std::string& n) { shownNames.push_back(n); };
        ctx.putBackSender = [this] { ++putBacks; };
        ctx.reselectSaveType = [this](int t) { reselected.push_back(t); };
        return ctx;
    }
};

TEST(SettingChecksTest, TheTabBeingLeftDecidesWhichChecksRun) {
    struct Case {
        int tab;
        bool passes;
        bool named;  // the name check ran
        bool savePathTested;
    };
    // A JPEG output behind a black-and-white input: the format check always refuses.
    for (const Case& c : {Case{0, false, false, false}, Case{1, false, true, false},
                          Case{4, true, false, false}, Case{5, true, false, false}}) {
        SCOPED_TRACE(c.tab);
        Recorder r;
        SettingCheckContext ctx = r.context();
        ctx.senderTag = kJobTabBarTag;
        auto j = job(5, {2});
        j->setJobTabType(c.tab);
        EXPECT_EQ(checkSettingValue(ctx, j.get()), c.passes);
        EXPECT_EQ(!r.named.empty(), c.named);
        EXPECT_EQ(!r.folders.empty(), c.savePathTested);
        // Exactly one message is expected per refusal: the chain stops at the first failing check
        // rather than collecting errors.
        EXPECT_EQ(r.messages, c.passes ? std::vector<std::string>{}
                                       : std::vector<std::string>{"Err_NotCreateJpegFromAutoBW"});
    }
}

TEST(SettingChecksTest, ConfirmedDeletionAndInputPanelsPassUnchecked) {
    Recorder r;
    SettingCheckContext ctx = r.context();
    auto j = job(5, {2});
    // The job is now wrong twice, with an empty name and a JPEG behind black and white, so the
    // pass below comes from settingPanelResult being 1 and not from valid values.
    j->jobOutputModel_List()[0]->setFreeFileName("");
    ctx.settingPanelResult = 1;
    EXPECT_TRUE(checkSettingValue(ctx, j.get()));
    ctx.settingPanelResult = 0;
    InputModel input;
    EXPECT_TRUE(checkSettingValue(ctx, &input));
    EXPECT_TRUE(checkSettingValue(ctx, nullptr));
    // Empty lists show that the three passes came without any check running; a true result alone
    // would not prove it.
    EXPECT_TRUE(r.messages.empty() && r.named.empty() && r.folders.empty());
}

TEST(SettingChecksTest, TheBalloonChecksItsWorkingPanel) {
    Recorder r;
    SettingCheckContext ctx = r.context();
    auto o = output(0, "");
    // With the popover as sender, the panel to check is workingPanel; the null argument, which
    // passes on its own in the test above, is not what decides here.
    ctx.senderIsPopover = true;
    ctx.workingPanel = o.get();
    // Two blanks trim to an empty name, which the naming rule throws on. The chain ends there, so
    // the valid folder "/out" is never tested.
    ctx.fileNameText = "  ";
    EXPECT_FALSE(checkSettingValue(ctx, nullptr));
    EXPECT_EQ(r.messages, std::vector<std::string>{"Err_NonFileName"});
    EXPECT_TRUE(r.folders.empty());
}

TEST(SettingChecksTest, APluginThatCannotRunIsRefused) {
    test::RecordingOutput services;
    services.loadedPlugins = {"Mail.plugin", "Drop.plugin"};
    // Only an explicit false refuses a plug-in. A missing answer counts as permission, so
    // Drop.plugin passes although it is loaded with no value set.
    services.values[{"Mail.plugin", OutputServices::kIsExecutable}] = false;
    auto mail = output(0);
    mail->setPluginID("Mail.plugin");
    auto drop = output(0);
    drop->setPluginID("Drop.plugin");  // no answer: it may run

    Recorder r;
    SettingCheckContext ctx = r.context();
    ctx.output = &services;
    EXPECT_TRUE(checkSendToPlugin(ctx, drop.get()));
    EXPECT_FALSE(checkSendToPlugin(ctx, mail.get()));
    JobModel j;
    // The plug-in that cannot run is second, so the job check has to go past the first output to
    // find it. The second message below comes from this call, the first from the direct one.
    j.setJobOutputModel_List({drop, mail});
    EXPECT_FALSE(checkSettingValue(ctx, &j));
    EXPECT_EQ(r.messages, (std::vector<std::string>{"Err_UnableExecute", "Err_UnableExecute"}));
}

TEST(SettingChecksTest, NamesAreStoredTrimmed) {
    test::RecordingOutput services;
    services.loadedPlugins = {"Mail.plugin"};
    Recorder r;
    SettingCheckContext ctx = r.context();
    ctx.output = &services;

    // An output panel takes the field's text while it is the one shown.
    auto o = output(0, "old");
    ctx.workingPanel = o.get();
    // Blanks and tabs are cut at the ends only; the space inside "Report 1" stays.
    ctx.fileNameText = " \tReport 1  ";
    EXPECT_TRUE(checkFileNameTextField(ctx, o.get()));
    EXPECT_EQ(o->freeFileName(), "Report 1");
    EXPECT_EQ(r.shownNames, std::vector<std::string>{"Report 1"});

    // A job trims every output's own name; the field shows the tab's one; a plug-in that
    // hides the naming settings is skipped.
    auto a = output(0, "  a ");
    auto b = output(0, " b");
    auto mail = output(0, "  m  ");
    mail->setPluginID("Mail.plugin");
    JobModel j;
    j.setJobOutputModel_List({a, mail, b});
    // Tab 3 is b, at index 2: the skipped mail output still counts in the tab numbering.
    // fileNameText still holds "Report 1" here, so the names below also show that a job trims its
    // stored names and does not take the field's text.
    j.setJobTabType(3);
    r.shownNames.clear();
    r.named.clear();
    ctx.workingPanel = &j;
    EXPECT_TRUE(checkFileNameTextField(ctx, &j));
    EXPECT_EQ(a->freeFileName(), "a");
    EXPECT_EQ(b->freeFileName(), "b");
    EXPECT_EQ(mail->freeFileName(), "  m  ");
    EXPECT_EQ(r.named, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(r.shownNames, std::vector<std::string>{"b"});

    // The naming rule's refusal is shown; the trimmed name stays stored.
    a->setFreeFileName("   ");
    EXPECT_FALSE(checkFileNameTextField(ctx, &j));
    EXPECT_EQ(a->freeFileName(), "");
    EXPECT_EQ(r.messages, std::vector<std::string>{"Err_NonFileName"});
}

TEST(SettingChecksTest, JpegAgainstBlackAndWhiteInputSettings) {
    struct Case {
        const char* what;
        bool driver;
        int detect;
        int mode;
        int pixelType;
        int color;
        bool refused;
    };
    // With driver settings on, detection value 1 refuses in modes 0 and 2 even for colour pixels
    // (2); in mode 1 the pixel type decides, and 0 is black and white. With them off, just the
    // simple color type counts: the last row passes although its detection and pixel values would
    // refuse under the driver.
    const Case cases[] = {
        {"driver, detection mode 0", true, 1, 0, 2, 1, true},
        {"driver, detection mode 2", true, 1, 2, 2, 1, true},
        {"driver, detection mode 1, colour", true, 1, 1, 2, 1, false},
        {"driver, detection mode 1, gray", true, 1, 1, 1, 1, false},
        {"driver, black-and-white pixels", true, 0, 0, 0, 1, true},
        {"driver ignores the simple colour", true, 0, 0, 2, 5, false},
        {"simple black and white", false, 1, 0, 0, 5, true},
        {"simple colour", false, 1, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The JPEG output is second, behind a PDF, so a refusal shows that the check looks beyond
        // the first output.
        auto j = job(c.color, {0, 2});
        InputModel& input = *j->jobInputModel_List()[0];
        input.setIsUseDriverSetting(c.driver);
        input.setCcap_VUM_DETECTPAGETYPE(c.detect);
        input.setCcap_VUM_DETECTPAGETYPE_MODE(c.mode);
        input.setIcap_PIXELTYPE(static_cast<std::uint16_t>(c.pixelType));
        Recorder r;
        EXPECT_EQ(checkFileFormat(r.context(), j.get()), !c.refused);
        EXPECT_EQ(r.messages.size(), c.refused ? 1u : 0u);
        EXPECT_EQ(r.putBacks, 0);  // no control asked
    }
}

TEST(SettingChecksTest, TheAskingControlStandsForItsModelValue) {
    auto j = job(1, {0, 0});
    j->setJobTabType(1);
    Recorder r;
    SettingCheckContext ctx = r.context();

    // JPEG chosen in 2210 for an output of a black-and-white job: refused, put back.
    j->jobInputModel_List()[0]->setScnStColorType(5);
    ctx.senderTag = kFileFormatPopUpTag;
    // The stored format is still 0 and would pass. The refusal comes from the value just selected
    // in the control, which has to win because the model does not hold it yet.
    ctx.senderSelectedTag = 2;
    EXPECT_FALSE(checkFileFormat(ctx, j.get()));
    EXPECT_EQ(r.putBacks, 1);
    // PDF chosen for the other output passes.
    j->setJobTabType(2);
    ctx.senderSelectedTag = 0;
    EXPECT_TRUE(checkFileFormat(ctx, j.get()));

    // Black and white chosen in 2102 while output 1 writes JPEG.
    j->jobInputModel_List()[0]->setScnStColorType(1);
    j->jobOutputModel_List()[0]->setFileFormatType(2);
    // On the input tab a color change affects the whole job, so output 1 is examined. The selected
    // 5 stands in for the stored 1, which would allow JPEG.
    j->setJobTabType(0);
    ctx.senderTag = kColorModePopUpTag;
    ctx.senderSelectedTag = 5;
    EXPECT_FALSE(checkFileFormat(ctx, j.get()));
    // The driver settings switched on with black-and-white pixels.
    ctx.senderTag = kUseDriverCheckTag;
    // A check box reports through senderChecked, so the old selection is cleared; left at 5 it
    // would blur which value caused the refusal. The stored color type is 1, so the
    // black-and-white pixels refuse only once the driver settings count as on.
    ctx.senderSelectedTag.reset();
    ctx.senderChecked = true;
    j->jobInputModel_List()[0]->setIcap_PIXELTYPE(0);
    EXPECT_FALSE(checkFileFormat(ctx, j.get()));
    // A running total: one put-back from the format pop-up, one from the color pop-up and one from
    // the check box.
    EXPECT_EQ(r.putBacks, 3);
    // On the output tab of the PDF output the JPEG one is not looked at.
    j->setJobTabType(2);
    EXPECT_TRUE(checkFileFormat(ctx, j.get()));
    // A job without an input, and an output panel, pass.
    EXPECT_TRUE(checkFileFormat(ctx, output(2).get()));
    JobModel empty;
    EXPECT_TRUE(checkFileFormat(ctx, &empty));
}

TEST(SettingChecksTest, ScannedBlackAndWhitePagesRefuseJpegBeforeOutput) {
    struct Case {
        std::vector<ScannedPageInfo> pages;
        int sender;
        bool passes;
    };
    // The job is set to colour, so its settings alone allow the JPEG output and the pages decide.
    // A page refuses when its first value is 1 or its second is true, and one such page among
    // others is enough. The last row has a refusing page but another sender.
    const Case cases[] = {
        {{{24, false}, {1, false}}, kOutputButtonTag, false},
        {{{24, true}}, kOutputButtonTag, false},
        {{{24, false}, {8, false}}, kOutputButtonTag, true},
        {{{1, false}}, -1, true},  // only the output button looks at the pages
    };
    for (const Case& c : cases) {
        auto j = job(1, {0, 2});
        Recorder r;
        SettingCheckContext ctx = r.context();
        ctx.senderTag = c.sender;
        ctx.scannedPages = c.pages;
        EXPECT_EQ(checkSettingValue(ctx, j.get()), c.passes);
    }
}

TEST(SettingChecksTest, SaveFolderMessages) {
    struct Case {
        int saveType;
        const char* path;
        bool exists;
        bool writable;
        const char* message;  // nullptr: passes
        const char* tested;
    };
    // The order is empty path, existence, then access. An empty path of type 3 is refused before a
    // folder is tested, hence the null in tested. Types 0 and 2 ignore the empty path and test the
    // standard folder. Type 4 passes even with both folder answers false.
    const Case cases[] = {
        {3, "", true, true, "Err_NonSaveFilePath", nullptr},
        {3, "/gone", false, true, "Err_NotFindSaveFPath", "/gone"},
        {3, "/ro", true, false, "Err_RightOfAccessFile", "/ro"},
        {3, "/ok", true, true, nullptr, "/ok"},
        {0, "", true, true, nullptr, "/std0"},
        {2, "", false, true, "Err_NotFindSaveFPath", "/std2"},
        {4, "", false, false, nullptr, nullptr},  // larger types are not tested
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saveType);
        auto o = output(0);
        o->setSaveType(c.saveType);
        o->setFileSavePath(std::string(c.path));
        Recorder r;
        r.folderExists = c.exists;
        r.folderWritable = c.writable;
        EXPECT_EQ(checkSavePath(r.context(), o.get()), c.message == nullptr);
        EXPECT_EQ(r.messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        EXPECT_EQ(r.folders, c.tested ? std::vector<std::string>{c.tested} : std::vector<std::string>{});
    }
}

TEST(SettingChecksTest, TheShownPopUpDecidesTheSaveTypeAndIsPutBack) {
    Recorder r;
    SettingCheckContext ctx = r.context();
    auto o = output(0);
    o->setSaveType(0);
    ctx.workingPanel = o.get();
    // The pop-up's 3 overrides the stored type 0. Type 0 would test "/std0" and pass; type 3 needs
    // the output's own path, which is missing. After the refusal the pop-up is set back to the
    // stored 0.
    ctx.saveTypeSelection = 3;
    o->setFileSavePath(std::nullopt);
    EXPECT_FALSE(checkSavePath(ctx, o.get()));
    EXPECT_EQ(r.messages, std::vector<std::string>{"Err_NonSaveFilePath"});
    EXPECT_EQ(r.reselected, std::vector<int>{0});

    // In a job only the tab's output is tested while the balloon is open; every plain-file
    // output with its own type once it is closed.
    auto first = output(0);
    first->setFileSavePath(std::nullopt);
    auto second = output(0);
    JobModel j;
    j.setJobOutputModel_List({first, second});
    // Tab 2 is the second output, whose "/out" passes, so the first one's missing path goes
    // unnoticed until workingPanel is cleared and the whole job is walked.
    j.setJobTabType(2);
    ctx.workingPanel = &j;
    r.messages.clear();
    EXPECT_TRUE(checkSavePath(ctx, &j));
    ctx.workingPanel = nullptr;
    EXPECT_FALSE(checkSavePath(ctx, &j));
    EXPECT_EQ(r.messages, std::vector<std::string>{"Err_NonSaveFilePath"});
}

TEST(SettingChecksTest, SendToOutputsHaveNoSaveFolder) {
    // The hidden pop-up still shows the last plain-file output's empty folder.
    Recorder r;
    SettingCheckContext ctx = r.context();
    auto mail = output(0);
    mail->setPluginID("Mail.plugin");
    mail->setFileSavePath(std::nullopt);
    ctx.workingPanel = mail.get();
    // For a plain-file output these values, type 3 without a path, give Err_NonSaveFilePath, as in
    // the test above. The plug-in ID exempts this one, whether it is checked directly, inside a
    // job with the panel open, or with it closed.
    ctx.saveTypeSelection = 3;
    EXPECT_TRUE(checkSavePath(ctx, mail.get()));
    JobModel j;
    j.setJobOutputModel_List({mail});
    EXPECT_TRUE(checkSavePath(ctx, &j));
    ctx.workingPanel = nullptr;
    EXPECT_TRUE(checkSavePath(ctx, &j));
    EXPECT_TRUE(r.folders.empty() && r.messages.empty());
}

}  // namespace
}  // namespace qmk
