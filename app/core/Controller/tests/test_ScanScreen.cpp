// The scanning screen around a run: its set-up when the source is ready, the completion
// window's links, and the page selection and zoom actions.
#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QmkUtilsMethod.h"
#include "ScanRunFixture.h"
#include "TempDir.h"
#include "TestAppBundle.h"
#include "foundation/NotificationCenter.h"

using qmk::AppMainCntlr;
using qmk::MainWindowServices;
using ztq::test::readFile;
using ztq::test::writeFile;
namespace fs = std::filesystem;

namespace {

// Sends the scanning screen's actions to the controller and checks them against the window's call
// log, the properties of its controls and the frame-change notifications. The fixture records the
// sender of each such notification, and framedCount picks out one view afterwards.
// CompletionLinkTest builds on it and puts a script in place of xdg-open, so that opened folders
// can be read back from a file. The call log and the framed list only grow, so tests clear them
// before the step they measure.
class ScanScreenTest : public qmk::test::ScanRunTest {
protected:
    ScanScreenTest() {
        mObserver = ztq::NotificationCenter::defaultCenter().addObserver(
            "ViewFrameDidChangeNotification", nullptr,
            [this](ztq::Notification& n) { framed.push_back(n.sender); });
    }
    // The callback captures this and writes to framed, so it has to be gone before the members are
    // destroyed, which happens right after this body.
    ~ScanScreenTest() override { ztq::NotificationCenter::defaultCenter().removeObserver(mObserver); }

    // Compares addresses only; the recorded senders are never dereferenced.
    int framedCount(MainWindowServices::ScreenView which) const {
        const void* view = const_cast<qmk::test::ScanRunWindow&>(window).screenView(which);
        return static_cast<int>(std::count(framed.begin(), framed.end(), view));
    }
    QVariant controlValue(int tag, const char* property) { return window.control(tag)->property(property); }
    // Makes a sender for an action, not to be confused with window.control(), the window's own
    // control. The object lives in mSenders until the same tag is asked for again, so a pointer
    // from an earlier call with that tag must not be kept.
    QObject* control(int tag, double value) {
        auto& made = mSenders[tag];
        made = std::make_unique<QObject>();
        made->setProperty("tag", tag);
        made->setProperty("value", value);
        return made.get();
    }

    std::vector<const void*> framed;

private:
    ztq::NotificationCenter::ObserverId mObserver = 0;
    std::map<int, std::unique_ptr<QObject>> mSenders;
};

TEST_F(ScanScreenTest, ScanReadySetsUpTheScreenFolderAndControls) {
    qmk::test::TestAppBundle app;
    app.setInfoValue("VUDeviceName", ztq::plist::Value("ZT-Q417"));
    app.install();
    struct Case {
        bool review;
        bool continueScan;
        bool hidden;
    };
    // Review alone, continue alone, then both together in a hidden start.
    for (const Case c : {Case{true, false, false}, Case{false, true, false}, Case{true, true, true}}) {
        SCOPED_TRACE(std::to_string(c.review) + std::to_string(c.continueScan) + std::to_string(c.hidden));
        auto job = std::make_shared<qmk::JobModel>();
        job->setIsImageProcess(c.review);
        job->setIsContinueScan(c.continueScan);
        cntlr.setTmpCopyJobModel_Scan(job);
        cntlr.setIsStartedHidden(c.hidden);
        window.clearCalls();
        framed.clear();

        cntlr.scanReadyByTwainCB();

        const std::optional<fs::path> folder = QmkUtilsMethod::tmpImageFolderPath();
        ASSERT_TRUE(folder);
        EXPECT_TRUE(fs::is_directory(*folder / "tmpImg"));
        EXPECT_TRUE(fs::is_directory(*folder / "dstImg"));
        // A hidden start outranks the job: the third case asks for review and continue, yet both
        // controls must stay off and the window must not come to the front.
        const bool review = c.review && !c.hidden;
        EXPECT_EQ(controlValue(4039, "visible").toBool(), review);
        EXPECT_EQ(controlValue(4040, "enabled").toBool(), c.continueScan && !c.hidden);
        EXPECT_EQ(controlValue(4037, "text").toString(), "1");
        EXPECT_EQ(window.count("setIsValidMouseDragged " + qmk::test::CallLog::yesNo(review)), 1);
        EXPECT_EQ(window.count("setMainContentView Scan"), 1);
        EXPECT_EQ(framedCount(MainWindowServices::ScreenView::Scan), 2);  // the swap, then the ready screen
        EXPECT_EQ(framedCount(MainWindowServices::ScreenView::PreviewScroll), 1);
        EXPECT_EQ(window.count("orderFrontMainWindow"), c.hidden ? 0 : 1);
        EXPECT_EQ(cntlr.appState(), 100);

        // Only the frame list is emptied here. The call log still holds the set-up, which is
        // harmless because that part shows Scan and not Top.
        framed.clear();
        cntlr.clearProcessAndShiftToMain(nullptr, true);
        // The path was read while the run was up; clearing the run must remove the whole folder
        // with both subfolders.
        EXPECT_FALSE(fs::exists(*folder));
        EXPECT_EQ(window.count("setMainContentView Top"), 1);
        EXPECT_EQ(framedCount(MainWindowServices::ScreenView::Top), 1);
    }
}

class CompletionLinkTest : public ScanScreenTest {
protected:
    // xdg-open replaced by a script that writes down what it was asked to open.
    CompletionLinkTest() : mOldPath(std::getenv("PATH") ? std::getenv("PATH") : "") {
        fs::create_directories(bin / "bin");
        // Each opening appends its first argument as one line, so the file shows how often as well
        // as what was opened.
        writeFile(bin / "bin/xdg-open",
                  "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + (bin / "opened").string() + "\"\n");
        // Without the execute permission the search through PATH would pass over the script and go
        // on to a real xdg-open.
        fs::permissions(bin / "bin/xdg-open", fs::perms::owner_all);
        ::setenv("PATH", ((bin / "bin").string() + ":" + mOldPath).c_str(), 1);
    }
    // PATH belongs to the whole process, so later tests would otherwise still find the script's
    // folder in it.
    ~CompletionLinkTest() override { ::setenv("PATH", mOldPath.c_str(), 1); }

    // The same object is returned each time with a new tag and model, and it shares ownership of
    // the model until the next call.
    QObject* link(int tag, std::shared_ptr<qmk::OutputModel> model) {
        mLink.setProperty("tag", tag);
        mLink.setProperty("outputModel", QVariant::fromValue(std::move(model)));
        return &mLink;
    }
    // The tests count on a missing file reading as an empty string, which stands for "nothing
    // opened yet".
    std::string opened() const { return readFile(bin / "opened"); }

    ztq::test::TempDir bin;

private:
    std::string mOldPath;
    QObject mLink;
};

TEST_F(CompletionLinkTest, FileOutputOpensTheFolderOfItsFirstWrittenFile) {
    // Only the folder is made. scan_1.pdf never exists, and the link must open its folder all the
    // same.
    fs::create_directories(bin / "Scans");
    auto model = std::make_shared<qmk::OutputModel>();
    cntlr.actionFromCompleteWindow(link(7003, model));  // nothing written: no list
    model->writeFilePathArray().emplace();
    cntlr.actionFromCompleteWindow(link(7005, model));  // an empty list
    EXPECT_EQ(opened(), "");

    model->writeFilePathArray()->push_back((bin / "Scans/scan_1.pdf").string());
    model->writeFilePathArray()->push_back((bin / "other/scan_2.pdf").string());
    cntlr.actionFromCompleteWindow(link(7007, model));
    // scan_2.pdf lies in another folder, which must not turn up. The file is read straight after
    // the action, so the script must have finished by then.
    EXPECT_EQ(opened(), (bin / "Scans").string() + "\n");
    cntlr.actionFromCompleteWindow(link(7004, model));  // no link of ours
    EXPECT_EQ(opened(), (bin / "Scans").string() + "\n");
    EXPECT_TRUE(output.calls().empty());
}

// With a plug-in ID and a record GUID the click belongs to the plug-in, which is asked for
// support, then given the label, then told of the click. If it is not loaded, none of these calls
// may happen.
TEST_F(CompletionLinkTest, PluginOutputFollowsThePluginsOwnLink) {
    fs::create_directories(bin / "Scans");
    auto model = std::make_shared<qmk::OutputModel>();
    model->setPluginID("SendriftCloud.plugin");
    model->setPluginGUID("rec-1");
    model->writeFilePathArray().emplace({(bin / "Scans/x.pdf").string()});

    cntlr.actionFromCompleteWindow(link(7003, model));  // the plug-in is not loaded
    EXPECT_TRUE(output.calls().empty());

    output.loadedPlugins.insert("SendriftCloud.plugin");
    cntlr.actionFromCompleteWindow(link(7003, model));
    EXPECT_EQ(output.calls(), (std::vector<std::string>{"isSupportLinkButton SendriftCloud.plugin rec-1",
                                                        "copyLinkLable SendriftCloud.plugin rec-1",
                                                        "clickedLinkLabel SendriftCloud.plugin rec-1"}));
    // Covers both clicks above, since the script's file is never emptied.
    EXPECT_EQ(opened(), "");  // the plug-in's files are its own

    // The plug-in is still loaded, so the empty GUID alone must turn the click back into a folder
    // link.
    model->setPluginGUID("");  // no record: a plain output's folder link
    output.clearCalls();
    cntlr.actionFromCompleteWindow(link(7003, model));
    EXPECT_TRUE(output.calls().empty());
    EXPECT_EQ(opened(), (bin / "Scans").string() + "\n");
}

TEST_F(ScanScreenTest, CloseButtonAndScreenCommandsGoToTheWindow) {
    QObject close;
    close.setProperty("tag", 7000);
    cntlr.actionFromCompleteWindow(&close);
    cntlr.actionFromCompleteWindow(nullptr);
    QObject header;
    header.setProperty("tag", 1002);
    cntlr.changeMainTopDisplay(&header);
    // The log shows nil for this call although a sender was passed, so the sender does not reach
    // the window.
    cntlr.showOutputWindow(&header);
    EXPECT_EQ(window.calls(), (std::vector<std::string>{"endCompleteWindow", "updateMainTopDisplay 1002 YES",
                                                        "openSettingWindow nil"}));

    // The edit area toggles; once hidden, an open edit is left.
    cntlr.showHideEditImage(nullptr);
    EXPECT_TRUE(window.editImageShown);
    EXPECT_EQ(output.count("cancelEditingImage"), 0);
    cntlr.showHideEditImage(nullptr);
    EXPECT_FALSE(window.editImageShown);
    EXPECT_EQ(output.count("cancelEditingImage"), 1);
    // One frame notification for each of the two toggles.
    EXPECT_EQ(framedCount(MainWindowServices::ScreenView::Scan), 2);
}

// Tag 4000 selects all pages, 4001 the even indexes (the 1st, 3rd and 5th page) and 4002 the odd
// ones. 4003 is no selection command.
TEST_F(ScanScreenTest, MultiSelectionSets) {
    struct Case {
        int tag;
        int items;
        // An empty string is not the same as nullopt: 4002 with one page finds no odd index, yet
        // must still send an empty selection and the change call. With no pages at all the window
        // must hear nothing.
        std::optional<std::string> selection;  // nullopt: nothing happens
    };
    const Case cases[] = {
        {4000, 5, "0,1,2,3,4"}, {4001, 5, "0,2,4"},      {4002, 5, "1,3"},        {4002, 1, ""},
        {4001, 1, "0"},         {4003, 5, std::nullopt}, {4000, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tag) + " of " + std::to_string(c.items));
        cntlr.preImageModel_List().emplace();
        for (int i = 0; i < c.items; ++i) {
            cntlr.preImageModel_List()->push_back(std::make_shared<qmk::PanelModel>());
        }
        window.clearCalls();
        cntlr.changeMultiSelectScanImage(control(c.tag, 0));
        if (c.selection) {
            EXPECT_EQ(window.calls(),
                      (std::vector<std::string>{"setPageStripSelectionIndexes " + *c.selection,
                                                "imageBrowserSelectionDidChange"}));
        } else {
            EXPECT_TRUE(window.calls().empty());
        }
    }
}

// 4006 steps forward, 4003 back, and 4004 takes a typed page number counted from 1, so 3 gives
// index 2. Results are held within 0 to 5: 99 gives 5 and -7 gives 0. With no page shown (-1) both
// steps lead to index 0.
TEST_F(ScanScreenTest, PageStepsAreClampedAndScrolledIntoView) {
    struct Case {
        int shown;  // the page on screen before, -1 none
        int tag;
        double typed;
        int index;
        // The y axis runs upwards, so page 3 lies at 600 to 700. The expected origin leaves 10
        // above the page in a view 300 high: 700 + 10 - 300 = 410. For page 5, at 400 to 500, it
        // is 210.
        const char* scroll;  // "" when the cell is already in view
    };
    // Six pages, 100 high, in a 1000-high strip showing y 700..1000: pages 0 to 2.
    const Case cases[] = {
        {0, 4006, 0, 1, ""},
        {2, 4006, 0, 3, "scrollPageStripToPoint 0 410"},
        {5, 4006, 0, 5, "scrollPageStripToPoint 0 210"},
        {0, 4003, 0, 0, ""},
        {-1, 4003, 0, 0, ""},
        {-1, 4006, 0, 0, ""},
        {0, 4004, 3, 2, ""},
        {0, 4004, 0, 0, ""},
        {0, 4004, 99, 5, "scrollPageStripToPoint 0 210"},
        {3, 4004, -7, 0, ""},
    };
    startRun(true, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.shown) + " " + std::to_string(c.tag) + " " + std::to_string(c.typed));
        cntlr.setPreDisplayIndex(c.shown);
        window.clearCalls();
        cntlr.changeSelectScanImage(control(c.tag, c.typed));
        EXPECT_EQ(cntlr.preDisplayIndex(), c.index);
        std::vector<std::string> expected{"setPageStripSelectionIndexes " + std::to_string(c.index)};
        if (*c.scroll != '\0') {
            expected.emplace_back(c.scroll);
        }
        // A step that ends on the same page still sets the selection and scrolls, but must not
        // make the preview again. From 5, tag 4006 logs two calls: selection and scroll. From 0 it
        // logs three: selection, preview and page display.
        if (c.index != c.shown) {
            expected.push_back("createPreviewImage " + std::to_string(c.index) + " YES");
            expected.emplace_back("updatePageDisplay");
        }
        EXPECT_EQ(window.calls(), expected);
    }
}

TEST_F(ScanScreenTest, PageStepWithoutPagesEmptiesTheNumberField) {
    startRun(true, 0);
    // Filled in beforehand, because a field that was empty from the start would prove nothing.
    window.control(4004)->setProperty("text", "3");
    cntlr.changeSelectScanImage(control(4006, 0));
    EXPECT_EQ(controlValue(4004, "text").toString(), "");
    EXPECT_EQ(window.count("setPageStripSelectionIndexes"), 0);
}

TEST_F(ScanScreenTest, ZoomFollowsThePaneThatShows) {
    startRun(true, 2);
    cntlr.setPreDisplayIndex(1);
    window.clearCalls();
    // Going up to 2.5 makes the preview of page 1 again before the scale is set; going back to 1
    // sets only the scale.
    cntlr.changeScale(control(4009, 2.5));
    cntlr.changeScale(control(4009, 1.0));
    EXPECT_EQ(window.calls(),
              (std::vector<std::string>{"createPreviewImage 1 NO", "setScaleValue 2.5", "setScaleValue 1"}));
    EXPECT_FLOAT_EQ(cntlr.previewScale(), 1.0f);

    // With the preview hidden, the same slider sets the thumbnail cell size. The two values are
    // kept apart, so 120 does not touch the scale.
    window.previewShown = false;
    window.clearCalls();
    cntlr.changeScale(control(4009, 120));
    EXPECT_EQ(window.calls(), (std::vector<std::string>{"setPageStripCellSize 120x120"}));
    EXPECT_FLOAT_EQ(cntlr.previewCellSize(), 120.0f);
    cntlr.changeScale(control(4011, 3));  // not the slider
    EXPECT_EQ(window.calls().size(), 1u);

    // Reset: fitted, unturned, uncropped; the slider shows the mode's own value.
    cntlr.setPreviewScale(3.0f);
    window.clearCalls();
    // A null sender means reset. No cell size call is expected, so the thumbnails keep their 120,
    // and that is what the slider shows until the preview is back.
    cntlr.changeScale(nullptr);
    EXPECT_EQ(window.calls(), (std::vector<std::string>{"setScaleValue 1", "setDegreeForRotate 0",
                                                        "setRatioOfCrop 0 0 1 1", "scanScreenControl 4009"}));
    EXPECT_DOUBLE_EQ(controlValue(4009, "value").toDouble(), 120.0);
    window.previewShown = true;
    cntlr.changeScale(nullptr);
    EXPECT_DOUBLE_EQ(controlValue(4009, "value").toDouble(), 1.0);
}

TEST_F(ScanScreenTest, PreviewSwitchSetsTheSliderRangesAndKeepsEachModesValues) {
    // The zoom is read through a static member. A value left by an earlier test would be restored
    // below in place of the computed 1.0.
    ASSERT_EQ(AppMainCntlr::preImage_IBView_Zoom(), 0.0f);  // nothing remembered yet
    QObject* previous = window.control(4003);
    QObject group;
    // The switch shows and hides the parent of the previous button, so the button needs one that
    // the test can watch.
    previous->setParent(&group);
    const auto slider = [&] {
        return std::vector<double>{controlValue(4009, "minValue").toDouble(),
                                   controlValue(4009, "maxValue").toDouble(),
                                   controlValue(4009, "altIncrementValue").toDouble()};
    };

    window.paneWidth = 146;
    cntlr.switchPreviewDisplay(nullptr);
    EXPECT_FALSE(window.previewShown);
    EXPECT_FLOAT_EQ(window.zoom, 1.0f);  // (126 + 2 * 10) / 146
    EXPECT_EQ(slider(), (std::vector<double>{39, 386, 5}));
    EXPECT_FALSE(group.property("visible").toBool());
    EXPECT_FALSE(controlValue(4007, "visible").toBool());
    EXPECT_EQ(controlValue(4011, "text").toString(), "Tooltip_ShowPreview");
    EXPECT_EQ(controlValue(4011, "toolTip").toString(), "Tooltip_ShowPreview");

    // The user zooms the thumbnails; the pane fills the screen meanwhile.
    window.zoom = 0.4f;
    window.paneWidth = 900;
    cntlr.switchPreviewDisplay(nullptr);
    EXPECT_TRUE(window.previewShown);
    EXPECT_FLOAT_EQ(window.paneWidth, 146);
    EXPECT_EQ(window.count("setCellSizeOfPreImageIBView"), 1);
    // The vectors are compared exactly. The step is a float widened to double, which differs from
    // the double 0.05, so the f has to stay.
    EXPECT_EQ(slider(), (std::vector<double>{1.0, 4.0, 0.05f}));
    EXPECT_TRUE(group.property("visible").toBool());
    EXPECT_TRUE(controlValue(4007, "visible").toBool());
    EXPECT_EQ(controlValue(4011, "text").toString(), "Tooltip_HidePreview");
    EXPECT_FLOAT_EQ(AppMainCntlr::preImage_IBView_Zoom(), 0.4f);

    cntlr.switchPreviewDisplay(nullptr);
    // The remembered zoom wins over the computed one; the width is 146 again, which would give
    // 1.0.
    EXPECT_FLOAT_EQ(window.zoom, 0.4f);
    EXPECT_EQ(framedCount(MainWindowServices::ScreenView::Scan), 3);
    // A QObject deletes its children, so the button must leave the group before the group goes out
    // of scope.
    previous->setParent(nullptr);
}

}  // namespace
