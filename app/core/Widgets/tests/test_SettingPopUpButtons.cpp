// The setting pop-up buttons on the offscreen platform, device type 0: titles from the
// strings table, tags as item data, and the three menus that change at run time.
#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QmkUtilsMethod.h"
#include "RecordingAlert.h"
#include "RecordingMainWindow.h"
#include "RecordingOutput.h"
#include "SettingPopUpButtons.h"
#include "TempDir.h"
#include "TestAppBundle.h"
#include "VuWidgetFunc.h"
#include "uikit/UiResources.h"

using namespace qmk;
using qmk::test::RecordingAlert;

namespace {

// The strings, pictures and alerts are all in place before a test body builds its first button, so
// a button can read its titles as soon as it is made. Each test gets its own bundle, window and
// alert recorder.
class SettingPopUps : public ::testing::Test {
protected:
    void SetUp() override {
        bundle.copyResources(QMK_CORE_RESOURCES_DIR);  // the pictures; the strings follow
        // The table covers the titles the tests compare and the text of the PDF/A alert. In that
        // text %@ gives way to the title of the refused language, so tag 8 yields "No PDF/A for
        // Chinese (Simplified).".
        bundle.setStrings({{"Color_Color", "Colour"},
                           {"PaperSize_A4", "A4 (210 x 297 mm)"},
                           {"Resolution_300", "300 dpi"},
                           {"ReadPage_Both", "Both sides"},
                           {"Skew_Paper", "By paper"},
                           {"FileSave_Desktop", "Desktop"},
                           {"DateTime_MMDDYYYY", "MMDDYYYY"},
                           {"NumberAdd_2digit", "2 digits"},
                           {"Compress_High", "High"},
                           {"NotAllocBtn", "Not Assigned"},
                           {"StartButton", "Start Button"},
                           {"FileFormat_PNG", "PNG"},
                           {"OCRLang_Eng", "English"},
                           {"OCRLang_zhCn", "Chinese (Simplified)"},
                           {"OutputType_ToFile", "Save to File"},
                           {"Error", "Problem"},
                           {"Err_NotCreatePdfAFromOCRLang", "No PDF/A for %@."}});
        bundle.install();
        // The tests read their runs from this recorder alone. The plain alert is replaced as well,
        // but its handle is dropped.
        alert = RecordingAlert::installVuAlert();
        RecordingAlert::installPlain();
    }
    // The recorders are set through static functions and would outlive the fixture, so they are
    // taken out after each test.
    void TearDown() override { RecordingAlert::resetAlerts(); }

    static std::vector<QString> titles(const QComboBox& popup) {
        std::vector<QString> out;
        for (int i = 0; i < popup.count(); ++i) {
            out.push_back(popup.itemText(i));
        }
        return out;
    }

    qmk::test::TestAppBundle bundle;
    qmk::test::RecordingMainWindow window;
    std::shared_ptr<RecordingAlert> alert;
};

}  // namespace

TEST_F(SettingPopUps, FixedButtonsCarryTitlesAndTags) {
    // A row holds a factory instead of a finished button, so each button is built inside the loop,
    // under the trace that names its row. The tags are compared in menu order, not as a set.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<SettingPopUpButton>()> make;
        std::vector<int> tags;
        int index;  // of the item whose title is checked
        QString title;
    };
    const Case cases[] = {
        {"colour", [] { return std::make_unique<ColorModePopUpButton>(); }, {0, 1, 3, 5}, 1, "Colour"},
        {"paper",
         [] { return std::make_unique<PaperSizePopUpButton>(); },
         {0, 1, 2, 3, 4, 5, 6, 7},
         1,
         "A4 (210 x 297 mm)"},
        {"resolution",
         [] { return std::make_unique<ResolutionPopUpButton>(); },
         {0, 1, 2, 3, 4, 5},
         3,
         "300 dpi"},
        {"side", [] { return std::make_unique<ScanSidePopUpButton>(); }, {0, 1, 2}, 2, "Both sides"},
        {"skew", [] { return std::make_unique<SkewPopUpButton>(); }, {0, 1, 2}, 1, "By paper"},
        {"save", [] { return std::make_unique<FileSavePopUpButton>(); }, {0, 1, 2, 3, 4}, 2, "Desktop"},
        {"date", [] { return std::make_unique<FileNameDateTimePopUpButton>(); }, {0, 1, 2}, 1, "MMDDYYYY"},
        {"number",
         [] { return std::make_unique<FileNameNumberPopUpButton>(); },
         {0, 1, 2, 3, 4, 5},
         1,
         "2 digits"},
        {"compress", [] { return std::make_unique<PDFCompPopUpButton>(); }, {0, 1}, 1, "High"},
        {"button", [] { return std::make_unique<ScanBtnStatusPopUpButton>(); }, {-1, 1}, 1, "Start Button"},
        {"format", [] { return std::make_unique<FileFormatPopUpButton>(); }, {0, 1, 2, 3}, 3, "PNG"},
        {"ocr",
         [] { return std::make_unique<PDFOCRLangPopUpButton>(); },
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         2,
         "English"},
        {"output", [] { return std::make_unique<OutputTypePopUpButton>(); }, {-1}, 0, "Save to File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto popup = c.make();
        EXPECT_EQ(popup->itemTags(), c.tags);
        // A menu that is too short stops the test here; itemText past the end would only give an
        // empty string and hide the cause.
        ASSERT_LT(c.index, popup->count());
        EXPECT_EQ(popup->itemText(c.index), c.title);
        // Filling again replaces the items rather than adding to them.
        popup->awakeFromNib();
        EXPECT_EQ(popup->itemTags(), c.tags);
    }
    // Item 3 of the save menu has tag 3 but an empty title. For item 4, value(0) gives an invalid
    // size when the icon has no picture, so a missing picture fails the comparison instead of
    // reading past the end of the list.
    FileSavePopUpButton save;
    EXPECT_EQ(save.itemText(3), QString());
    EXPECT_EQ(save.itemIcon(4).availableSizes().value(0), QSize(16, 16));
}

TEST_F(SettingPopUps, FileFormatMenuFollowsThePlugin) {
    // The format pictures are looked up in the bundle that the fixture installed. This setting is
    // global and is cleared on the last line; the checks in this test are all EXPECT, so a failed
    // one still reaches that line.
    ztq::setUiBundle(QmkUtilsMethod::appBundle());
    FileFormatPopUpButton popup;
    for (int i = 0; i < popup.count(); ++i) {
        EXPECT_EQ(popup.itemIcon(i).availableSizes(), QList<QSize>{QSize(16, 16)}) << i;
    }
    // The plug-in is given a menu of its own that holds just tag 3, PNG. Tag 3 is selected before
    // the switch so that the selection can be followed through the later menus.
    popup.addOtherMenu({3}, "Png.plugin");
    popup.selectItemWithTag(3);
    popup.changeMenuByPluginID("Png.plugin");
    EXPECT_EQ(popup.itemTags(), (std::vector<int>{3}));
    EXPECT_EQ(popup.itemText(0), "PNG");

    // An id with no menu registered leaves the current menu as it is: still the single PNG item,
    // not the full list.
    popup.changeMenuByPluginID("Unknown.plugin");
    EXPECT_EQ(popup.itemTags(), (std::vector<int>{3}));

    // An empty id brings back the full list of four formats.
    popup.changeMenuByPluginID(std::string());
    EXPECT_EQ(popup.itemTags(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(popup.selectedTag(), 3);  // the chosen format stays chosen

    // The plug-in's menu is removed while it is the one on show, so the button has to fall back to
    // the full list. One entry is then left in menus().
    popup.changeMenuByPluginID("Png.plugin");
    popup.removeMenuByPluginID("Png.plugin");
    EXPECT_EQ(popup.itemTags(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(popup.menus().entries().size(), 1u);
    ztq::setUiBundle(nullptr);
}

TEST_F(SettingPopUps, PDFALimitsTheOCRLanguages) {
    PDFOCRLangPopUpButton popup;
    EXPECT_EQ(popup.selectedTag(), 2);
    ASSERT_TRUE(popup.selectItemWithTag(8));

    // Tag 8 is not among the languages allowed with PDF/A, so the call raises one alert, falls
    // back to English and returns the tag it really selected, 2. A caller must use the returned
    // tag, not the one it passed in.
    EXPECT_EQ(popup.remakeMenuList(true, 8), 2);
    // This has to stop the test on a mismatch, because the next line reads the first run.
    ASSERT_EQ(alert->runs().size(), 1u);
    EXPECT_EQ(alert->runs()[0].panel.informativeText, "No PDF/A for Chinese (Simplified).");
    EXPECT_EQ(popup.itemTags(), (std::vector<int>{2, 3, 4, 5, 6, 7, 10}));
    EXPECT_EQ(popup.selectedTag(), 2);
    EXPECT_EQ(popup.currentText(), "English");

    // PDF/A off again: every language, the one asked for selected.
    EXPECT_EQ(popup.remakeMenuList(false, 8), 8);
    EXPECT_EQ(popup.count(), 13);
    EXPECT_EQ(popup.selectedTag(), 8);

    // A disabled button shows no error and keeps every language.
    popup.setEnabled(false);
    // The request is the same one that was refused above, yet it returns 8, and the run count
    // stays at the 1 left by the earlier alert.
    EXPECT_EQ(popup.remakeMenuList(true, 8), 8);
    EXPECT_EQ(popup.count(), 13);
    EXPECT_EQ(alert->runs().size(), 1u);
}

TEST_F(SettingPopUps, OutputTypesListThePluginsAfterTheFileItem) {
    ztq::test::TempDir dir;
    // The icon is a real file because the plug-in hands over a path. It is twice the menu's icon
    // size, so it must be scaled down.
    const std::string iconPath = (dir.path() / "mail.png").string();
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(iconPath)));

    qmk::test::RecordingOutput host;
    // The position in this list becomes the item's tag: A.plugin is 0 and B.plugin is 1. B.plugin
    // is given a title but no icon.
    host.loadedPlugins = {"A.plugin", "B.plugin"};
    host.values[{"A.plugin", OutputServices::kTitle}] = std::string("Mail");
    host.values[{"A.plugin", OutputServices::kIcon}] = iconPath;
    host.values[{"B.plugin", OutputServices::kTitle}] = std::string("Cloud");

    OutputTypePopUpButton popup;
    // The argument sets the order of the items, while the tags still point into the loaded list.
    // Asking for B then A gives the file item with -1, then Cloud with 1 and Mail with 0.
    popup.remakeMenuList({"B.plugin", "A.plugin"});
    EXPECT_EQ(popup.itemTags(), (std::vector<int>{-1, 1, 0}));
    EXPECT_EQ(titles(popup), (std::vector<QString>{"Save to File", "Cloud", "Mail"}));
    // Item 2 is Mail, the one with an icon. The picture is one solid colour, so the centre pixel
    // stays pure red after scaling.
    const QImage icon = popup.itemIcon(2).pixmap(16, 16).toImage();
    EXPECT_EQ(icon.size(), QSize(16, 16));
    EXPECT_EQ(icon.pixelColor(8, 8), QColor(Qt::red));

    // Every remake starts again from the base menu.
    popup.remakeMenuList({"A.plugin"});
    EXPECT_EQ(popup.itemTags(), (std::vector<int>{-1, 0}));
}
