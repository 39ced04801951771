// Standard and cloud folders, the cloud client and the injectable pause, in a private
// desktop.
#include <filesystem>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "VuSendriftPluginFunc.h"

namespace fs = std::filesystem;

namespace {

using Func = VuSendriftPluginFunc;

class PluginFolders : public ztq::desktop::test::DesktopFixture {
protected:
    // The service name is static state of Func and would reach the next test. Resetting it in the
    // destructor also covers a test that an assertion ended early.
    ~PluginFolders() override { Func::setCloudServiceName({}); }
};

TEST_F(PluginFolders, CloudSyncFolderByServiceName) {
    struct Case {
        const char* service;
        fs::path folder;
    };
    const Case cases[] = {{"Dropbox", m_home / "Dropbox"},
                          {"OneDrive", m_home / "OneDrive"},
                          {"SugarSync", m_home / "Documents" / "My SugarSync"},
                          // No strings table here: the key names the folder.
                          {"Google Drive", m_home / "Plugin_CloudApp"}};
    for (const Case& c : cases) {
        Func::setCloudServiceName(c.service);
        // Each folder is asked for once before it exists and once after, which shows that the
        // lookup reports a folder but does not make it.
        EXPECT_EQ(Func::cloudAppFolderForSync(), QString()) << c.service << " before it exists";
        fs::create_directories(c.folder);
        EXPECT_EQ(Func::cloudAppFolderForSync(), q(c.folder)) << c.service;
    }
    // All four folders exist by now, so the empty answer comes from the missing service name
    // alone.
    Func::setCloudServiceName({});
    EXPECT_EQ(Func::cloudAppFolderForSync(), QString());
}

TEST_F(PluginFolders, CloudClientMustSitInAnApplicationsFolder) {
    Func::setCloudServiceName("Dropbox");
    EXPECT_EQ(Func::defaultCloudAppPath(), QString());
    // The expected answer is the path of the desktop entry, not that of the program it starts.
    fs::path entry = writeEntry(m_sys2 / "applications", "dropbox.desktop", "Dropbox", "/bin/true");
    EXPECT_EQ(Func::defaultCloudAppPath(), q(entry));
}

TEST_F(PluginFolders, PictureFolderIsMadeWhenMissing) {
    // Nothing else in this test makes the folder, so the call itself has to create it.
    const QString pictures = Func::defaultPictureFolder();
    EXPECT_EQ(pictures, q(m_home / "Pictures"));
    EXPECT_TRUE(fs::is_directory(m_home / "Pictures"));
}

TEST(PluginPauses, SleeperIsInjectable) {
    std::vector<double> pauses;
    // The lambda holds a reference to pauses, so it is taken out again before the vector goes out
    // of scope.
    Func::setSleeper([&](double s) { pauses.push_back(s); });
    Func::sleepFor(1.0);
    Func::sleepFor(0.5);
    Func::setSleeper(nullptr);
    EXPECT_EQ(pauses, (std::vector<double>{1.0, 0.5}));
}

}  // namespace
