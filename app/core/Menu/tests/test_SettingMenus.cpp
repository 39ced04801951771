// The setting menus' tables and rules on device type 0.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QmkUtilsMethod.h"
#include "RecordingOutput.h"
#include "SettingMenus.h"

using namespace qmk;

namespace {

// "key:tag" for each row, joined by spaces.
template <class Rows>
std::string keysAndTags(const Rows& rows) {
    // Needs only a key and a tag, so MenuRow, FileSaveRow and ButtonRow can share it. A row with
    // an empty key still shows up, as ":3" in the save table.
    std::string out;
    for (const auto& r : rows) {
        out += (out.empty() ? "" : " ") + std::string(r.key) + ":" + std::to_string(r.tag);
    }
    return out;
}

std::vector<int> tagsOf(const std::vector<MenuRow>& rows) {
    std::vector<int> tags;
    for (const MenuRow& r : rows) {
        tags.push_back(r.tag);
    }
    return tags;
}

// Sets the locale for a block and passes nullopt on leaving it. The destructor also runs when an
// ASSERT leaves the test early, so the language does not carry over into the next test.
struct LocaleScope {
    explicit LocaleScope(std::string tag) { QmkUtilsMethod::setCurrentLocaleStr(std::move(tag)); }
    ~LocaleScope() { QmkUtilsMethod::setCurrentLocaleStr(std::nullopt); }
};

}  // namespace

// Compares each table as one string, which pins the order, the keys and the tags together. The
// colour and button rows come from the overloads that ask the device type, hence the short lists.
TEST(SettingMenus, FixedTablesOnTypeZero) {
    struct Case {
        const char* name;
        std::string actual;
        const char* expected;
    };
    const Case cases[] = {
        {"colour", keysAndTags(colorModeRows()),
         "Color_ColBWDetector:0 Color_Color:1 Color_Gray:3 Color_BW:5"},
        {"paper", keysAndTags(sPaperSizeInfo),
         "PaperSize_Auto:0 PaperSize_A4:1 PaperSize_A5:2 PaperSize_A6:3 PaperSize_B5:4 PaperSize_B6:5 "
         "PaperSize_Legal:6 PaperSize_Letter:7"},
        {"resolution", keysAndTags(sResolutionInfo),
         "Resolution_Auto:0 Resolution_150:1 Resolution_200:2 Resolution_300:3 Resolution_400:4 "
         "Resolution_600:5"},
        {"side", keysAndTags(sScanSideInfo), "ReadPage_Skip:0 ReadPage_One:1 ReadPage_Both:2"},
        {"skew", keysAndTags(sSkewInfo), "Skew_Off:0 Skew_Paper:1 Skew_Contents:2"},
        {"format", keysAndTags(sFileFormatInfo),
         "FileFormat_PDF:0 FileFormat_TIFF:1 FileFormat_JPEG:2 FileFormat_PNG:3"},
        {"save", keysAndTags(sFileSaveInfo),
         "FileSave_Picture:0 FileSave_Document:1 FileSave_Desktop:2 :3 FileSave_Action:4"},
        {"number", keysAndTags(sFileNameNumberInfo),
         "NumberAdd_1digit:0 NumberAdd_2digit:1 NumberAdd_3digit:2 NumberAdd_4digit:3 NumberAdd_5digit:4 "
         "NumberAdd_6digit:5"},
        {"compress", keysAndTags(sPDFCompPopInfo), "Compress_Non:0 Compress_High:1"},
        {"ocr", keysAndTags(sPDFOCRLangInfo),
         "OCRLang_JE:0 OCRLang_Jap:1 OCRLang_Eng:2 OCRLang_Spa:3 OCRLang_Fre:4 OCRLang_Deu:5 OCRLang_Ity:6 "
         "OCRLang_Ned:7 OCRLang_zhCn:8 OCRLang_zhTW:9 OCRLang_Pt:10 OCRLang_Ru:11 OCRLang_Tr:12"},
        {"button", keysAndTags(scanBtnStatusRows()), "NotAllocBtn:-1 StartButton:1"},
    };
    for (const Case& c : cases) {
        // The left side is a std::string, so the texts are compared by content; the name tells
        // which table failed.
        EXPECT_EQ(c.actual, c.expected) << c.name;
    }
    EXPECT_EQ(sFileFormatInfo[3].image, "icn_png");
    EXPECT_EQ(sScanSideInfo[2].image, "RDV_READ_Duplex_E");
    EXPECT_EQ(sFileSaveInfo[3].image, FileSaveImage::GenericFolder);
    // The parameter overrides the device type, so all six colour rows are expected here too.
    EXPECT_EQ(tagsOf(colorModeRows(true)), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // The 40 characters are the first row (14), a space and the second row (25). Later button rows
    // are not compared here.
    EXPECT_EQ(keysAndTags(scanBtnStatusRows(true)).substr(0, 40), "NotAllocBtn:-1 PanelMenu_JobNum_Format:1");
}

TEST(SettingMenus, JapaneseDateRowOnlyInJapanese) {
    {
        LocaleScope en("en");
        EXPECT_EQ(tagsOf(fileNameDateTimeRows()), (std::vector<int>{0, 1, 2}));
    }
    LocaleScope ja("ja");
    const std::vector<MenuRow> rows = fileNameDateTimeRows();
    // Stops the test on a wrong count, since rows[3] is read next.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3], (MenuRow{"DateTime_Jap_YYYYMMDD", "", 3}));
}

TEST(SettingMenus, OCRLanguagesUnderPDFA) {
    // The two lists must outlive the cases below, which hold references to them rather than
    // copies.
    const std::vector<int> pdfA{2, 3, 4, 5, 6, 7, 10};
    std::vector<int> all(13);
    for (int i = 0; i < 13; ++i) {
        all[static_cast<std::size_t>(i)] = i;
    }
    struct Case {
        bool pdfA, inUse;
        int lang;
        bool notAllowed;
        int selected;
        const std::vector<int>& tags;
    };
    const Case cases[] = {
        {true, true, 8, true, 2, pdfA},     // zhCn gives way to English
        {true, true, 10, false, 10, pdfA},  // an allowed one stays
        {true, true, 0, true, 2, pdfA},
        {true, false, 8, false, 8, all},  // disabled or empty button: everything, no error
        {false, true, 8, false, 8, all},
    };
    for (const Case& c : cases) {
        const OCRLangList list = ocrLangList(c.pdfA, c.inUse, c.lang);
        EXPECT_EQ(list.notAllowed, c.notAllowed) << c.lang;
        EXPECT_EQ(list.ocrLang, c.selected) << c.lang;
        EXPECT_EQ(tagsOf(list.rows), c.tags) << c.lang;
    }
    // 1 lies just below the range 2 to 7 and 11 just above the single value 10; 7 is the range's
    // inclusive end.
    EXPECT_FALSE(isConvertableWithPDFA(1));
    EXPECT_FALSE(isConvertableWithPDFA(11));
    EXPECT_TRUE(isConvertableWithPDFA(7));
}

TEST(SettingMenus, FileFormatMenusPerPlugin) {
    FileFormatMenus menus;
    menus.addOtherMenu({3}, "Early.plugin");  // no base yet
    EXPECT_TRUE(menus.entries().empty());

    menus.setBase();
    menus.addOtherMenu({3}, "Png.plugin");
    // Format 7 has no row in the base menu, so this entry ends up with tags 0 and 2.
    menus.addOtherMenu({0, 2, 7}, "Two.plugin");
    menus.addOtherMenu({0}, "");  // no id
    // The base, Png.plugin and Two.plugin: the early call and the one with an empty id added
    // nothing.
    ASSERT_EQ(menus.entries().size(), 3u);
    EXPECT_EQ(menus.entries()[0].first, kFileFormatBaseMenuKey);

    EXPECT_TRUE(menus.changeMenuByPluginID("Png.plugin"));
    ASSERT_EQ(menus.shownMenu().size(), 1u);
    EXPECT_EQ(menus.shownMenu()[0], sFileFormatInfo[3]);

    // A failed lookup must leave the one-row menu in place rather than fall back to the base.
    EXPECT_FALSE(menus.changeMenuByPluginID("Unknown.plugin"));
    EXPECT_EQ(menus.shownMenu().size(), 1u);

    // An empty id and, further down, no id at all both lead to the base menu.
    EXPECT_TRUE(menus.changeMenuByPluginID(std::string()));
    EXPECT_EQ(menus.shownMenu().size(), 4u);
    EXPECT_TRUE(menus.changeMenuByPluginID("Two.plugin"));
    EXPECT_EQ(tagsOf(menus.shownMenu()), (std::vector<int>{0, 2}));
    EXPECT_TRUE(menus.changeMenuByPluginID(std::nullopt));
    EXPECT_EQ(menus.shownMenu().size(), 4u);

    // Removing a menu not shown leaves the shown one; removing the shown one shows the base.
    EXPECT_TRUE(menus.changeMenuByPluginID("Two.plugin"));
    // Png.plugin is entry 1 and the shown Two.plugin entry 2, which moves to 1. The answer is
    // false because the shown rows stay the same.
    EXPECT_FALSE(menus.removeMenuByPluginID("Png.plugin"));
    EXPECT_EQ(tagsOf(menus.shownMenu()), (std::vector<int>{0, 2}));
    // Also checks that the shown index followed that move: a stale 2 would not match entry 1, and
    // the removal would answer false without going back to the base.
    EXPECT_TRUE(menus.removeMenuByPluginID("Two.plugin"));
    EXPECT_EQ(menus.shownMenu().size(), 4u);
    ASSERT_EQ(menus.entries().size(), 1u);
    // The entry is already gone, so there is nothing to remove.
    EXPECT_FALSE(menus.removeMenuByPluginID("Two.plugin"));
}

TEST(SettingMenus, OutputTypeRowsFromThePluginHost) {
    test::RecordingOutput host;
    // The order matters: the expected tags are positions in this list, so C.plugin gives 2 and
    // A.plugin 0.
    host.loadedPlugins = {"A.plugin", "B.plugin", "C.plugin"};
    host.values[{"A.plugin", OutputServices::kTitle}] = std::string("Mail");
    host.values[{"A.plugin", OutputServices::kIcon}] = std::string("/x/a.png");
    host.values[{"C.plugin", OutputServices::kTitle}] = true;  // not a string

    // The ids are in another order than the host's list, which shows that rows follow the request
    // while tags follow the host. Gone.plugin is not loaded and still gets a row, with tag -1.
    const std::vector<OutputTypeRow> rows = outputTypeRows({"C.plugin", "A.plugin", "Gone.plugin"}, &host);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (OutputTypeRow{"", 2, ""}));
    EXPECT_EQ(rows[1], (OutputTypeRow{"Mail", 0, "/x/a.png"}));
    EXPECT_EQ(rows[2], (OutputTypeRow{"", -1, ""}));
    // Without a host the id still yields a row, holding the initial values.
    EXPECT_EQ(outputTypeRows({"A.plugin"}, nullptr), (std::vector<OutputTypeRow>{{"", -1, ""}}));
}
