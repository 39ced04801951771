/*
 * Checks the application bundle staged by the build through the same utility functions the
 * application calls. The fixture loads the bundle and installs it as the current one, so the
 * lookups of information values, texts and the device name in the tests read from it. The
 * temporary-folder test also redirects the runtime directory through the environment and walks the
 * layout from absent to made to removed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "QmkUtilsMethod.h"
#include "TempDir.h"
#include "usb/ZTQ417Ids.h"

namespace fs = std::filesystem;
using namespace QmkUtilsMethod;

namespace {

// The bundle the build stages, as the installed application finds itself.
class StagedBundle : public ::testing::Test {
protected:
    // Stops at a bundle that fails to load and prints the loader's reason, since the tests use the
    // pointer without a further check.
    void SetUp() override {
        std::string error;
        bundle = ztq::Bundle::atPath(QMK_APP_BUNDLE, &error);
        ASSERT_TRUE(bundle) << error;
        setAppBundle(bundle);
    }
    // The current bundle is shared by the whole test program, so it is reset for the tests that
    // follow.
    void TearDown() override { setAppBundle(nullptr); }
    std::shared_ptr<const ztq::Bundle> bundle;
};

}  // namespace

TEST_F(StagedBundle, InfoPlistCarriesTheApplicationsValues) {
    EXPECT_EQ(bundle->identifier(), "com.halvorSystems.Quillmark");
    const std::pair<const char*, ztq::plist::Value> expected[] = {
        {"VUTaskAppName", "VantrelApp.app"},
        {"VUDeviceName", "ZT-Q417"},
        {"VUCurrentFileVersion", 1},
        // The identity the data source answers with, so the source search matches it.
        {"VUDSManufacturer", ztq::ids::kDSManufacturer},
        {"VUDSProductFamily", ztq::ids::kDSProductFamily},
        {"VUDSProductName", ztq::ids::kDSProductName},
    };
    // The value type counts as well as the text: the file version has to be the integer 1.
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(objectFromInfoDict(key), value) << key;
    }
}

TEST_F(StagedBundle, HoldsResourcesTextsAndTheBuiltInFolders) {
    EXPECT_TRUE(bundle->pathForResource("Preset_InputList", "plist"));
    EXPECT_TRUE(bundle->pathForImageResource("panel_duplex.png"));
    EXPECT_EQ(localizedString("Err_NotFoundScannerDriver"),
              "The scanner driver was not found. Install the scanner driver and try again.");
    // A key without a text comes back as itself, which the placeholder test below relies on to
    // spot a missing one.
    EXPECT_EQ(localizedString("No_Such_Key"), "No_Such_Key");
    EXPECT_TRUE(fs::is_directory(installedPluginPath()));
    EXPECT_TRUE(fs::is_directory(bundle->sharedSupportPath()));
}

TEST_F(StagedBundle, TemporaryLayoutOfTheOwnDevice) {
    ztq::test::TempDir dir;
    // The runtime directory is a fresh owner-only folder, so no earlier layout can satisfy the
    // checks that expect none.
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    EXPECT_FALSE(createAndTmpImgFolderPath()) << "no temporary folder yet";
    EXPECT_FALSE(tmpBaseImageFilePathFormat());
    ASSERT_TRUE(createTmpFolder());
    const std::optional<fs::path> folder = tmpImageFolderPath();
    ASSERT_TRUE(folder);
    // The device name in the middle comes from the bundle's information values, not from an
    // argument.
    EXPECT_EQ(folder->filename(), "Qmk_ZT-Q417_Tmp");
    // The %d stays in the returned path for the caller to fill in.
    EXPECT_EQ(tmpBaseImageFilePathFormat(), (*folder / "tmpImg/tmpImg_%d").string());
    EXPECT_EQ(tmpDstImageFilePathFormat(), (*folder / "dstImg/dstImg_%d").string());
    EXPECT_EQ(createAndMultiFolderPath(), *folder / "Multi");
    EXPECT_TRUE(removeMultiFolder());
    EXPECT_FALSE(fs::exists(*folder / "Multi"));
    // The formats make their folder again when it went.
    fs::remove_all(*folder / "dstImg");
    EXPECT_TRUE(tmpDstImageFilePathFormat());
    EXPECT_TRUE(fs::is_directory(*folder / "dstImg"));
    EXPECT_TRUE(removeTmpFolder());
    // A format call remakes its own sub-folder but not the temporary folder above it, so after the
    // removal it gives none.
    EXPECT_FALSE(tmpDstImageFilePathFormat());
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(StagedBundle, FormatTextsCarryTheirOnePlaceholder) {
    const std::pair<const char*, const char*> formats[] = {
        {"Cnfm_RelaunchApp", "%@"},         {"Cnfm_InvalidPluginYesOrNo", "%@"},
        {"Prefs_QuilStationedChkBx", "%@"}, {"Prefs_ShowPlugInScanChkBx", "%@"},
        {"PanelMenu_JobNum_Format", "%d"},
    };
    for (const auto& [key, placeholder] : formats) {
        const std::string text = localizedString(key);
        EXPECT_NE(text, key) << key << " has no English text";
        // Equal first and last positions rule out a second placeholder, but they are also equal
        // when there is none, hence the next check.
        EXPECT_EQ(text.find(placeholder), text.rfind(placeholder)) << key;
        EXPECT_NE(text.find(placeholder), std::string::npos) << key;
    }
    // Texts shown as they are must hold no placeholder.
    for (const char* key : {"Cnfm_QuitAppYesOrNo", "Prefs_StationedExpStr", "Confirm", "YES", "NO"}) {
        // Asked of the bundle directly with an empty fallback, because a text that equals its key,
        // as "YES" might, would look missing through the key fallback.
        const std::string text = bundle->localizedString(key, "");
        EXPECT_FALSE(text.empty()) << key << " has no English text";
        EXPECT_EQ(text.find('%'), std::string::npos) << key;
    }
}
