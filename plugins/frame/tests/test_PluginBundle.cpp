// A bundle made by sendrift_plugin, loaded for real by the application's plug-in host.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppMainCntlr.h"
#include "AppMainCntlrPlugin.h"
#include "TestAppBundle.h"
#include "foundation/Bundle.h"
#include "foundation/Preferences.h"

namespace fs = std::filesystem;
namespace plist = ztq::plist;
using Strings = std::vector<std::string>;

namespace {

const fs::path kPlugins = SENDRIFT_TEST_PLUGINS;
// Must stay below kPlugins, because constants at namespace scope are initialised in the order they
// are defined.
const fs::path kBundle = kPlugins / "SendriftMail.plugin";

// Collects what the command writes to its standard output. Its exit status is dropped and a pipe
// that cannot be opened gives an empty string, so a failed command shows up only as missing
// output. Lines longer than the buffer arrive in pieces and are joined again by the appending.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, pipe)) {
            out += buf;
        }
        ::pclose(pipe);
    }
    return out;
}

TEST(SendriftBundle, IsLaidOutWithItsInfoStringsIconAndResources) {
    std::shared_ptr<const ztq::Bundle> bundle = ztq::Bundle::atPath(kBundle);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->infoString("CFBundleExecutable"), "libSendriftMail.so");
    EXPECT_TRUE(fs::is_regular_file(bundle->executablePath()));
    EXPECT_EQ(bundle->infoString("CFBundleShortVersionString"), "3.1");
    EXPECT_EQ(bundle->infoString("NSPrincipalClass"), "VuSendriftMail");
    EXPECT_EQ(bundle->infoString("CFBundleHelpBookFolder"), "Help");
    EXPECT_EQ(bundle->infoString("VUHelpFileName"), "index.html");
    EXPECT_TRUE(fs::is_regular_file(bundle->resourcesPath() / "Help/index.html"));
    EXPECT_TRUE(bundle->pathForImageResource(bundle->infoString("CFBundleIconFile")));

    // Every key the frame looks up has a text of its own.
    auto table = plist::readFile(bundle->resourcesPath() / "en.lproj/Localizable.strings");
    ASSERT_TRUE(table && table->asDictionary());
    for (const char* key : {"Plugin_Name", "Plugin_Title", "Plugin_Description", "Plugin_SummaryFormat",
                            "Plugin_CloudApp", "OK", "Error", "Caution", "Confirm", "Destination",
                            "Err_NeedToReset", "Err_ValueBeforeVersionUp"}) {
        const plist::Value* text = table->asDictionary()->find(key);
        EXPECT_TRUE(text && text->asString() && !text->asString()->empty()) << key;
    }
    // The markup characters in this text must come through the strings file as plain <, > and &.
    EXPECT_EQ(*table->asDictionary()->find("Plugin_Description"), plist::Value("Sends <nothing> & more"));

    // The shared object exports its factory and no code of the frame.
    Strings exported;
    std::string symbols = run("nm -D --defined-only '" + bundle->executablePath().string() + "'");
    // On a 64-bit target nm prints 16 address digits, a blank, the kind letter, a blank and the
    // name. In "0000000000001139 T QmkPluginCreate" the letter is therefore at index 17 and the
    // name starts after the last blank, at index 18. A last line without a newline makes end npos,
    // and substr then takes the rest.
    for (std::size_t at = 0; at < symbols.size();) {
        std::size_t end = symbols.find('\n', at);
        std::string line = symbols.substr(at, end - at);
        at = end == std::string::npos ? symbols.size() : end + 1;
        std::size_t space = line.rfind(' ');
        char kind = line.size() > 17 ? line[17] : ' ';
        // T is a global function and W a weak symbol, the kind that inline functions and template
        // instances get, so frame code leaking out in either form fails the comparison below.
        if (space != std::string::npos && (kind == 'T' || kind == 'W')) {
            exported.push_back(line.substr(space + 1));
        }
    }
    EXPECT_EQ(exported, Strings{"QmkPluginCreate"}) << symbols;
}

TEST(SendriftBundle, LoadsThroughTheHostAndKeepsItsRecordsInTheApplicationsDefaults) {
    qmk::test::clearUserDefaults();
    auto defaults = ztq::Preferences::shared("com.halvorSystems.Quillmark");
    // An entry under a foreign key is stored first, so that the end of the test can show that
    // disconnect() leaves it alone.
    defaults->set("Plugins",
                  plist::Dictionary{{"SendriftOther", plist::Dictionary{{"UserList", plist::Array{}}}}});

    qmk::AppMainCntlr cntlr{std::make_shared<qmk::AppModel>()};
    cntlr.appModel()->setPluginInfoList(plist::Array{});
    qmk::AppMainCntlrPlugin host(cntlr, kPlugins);
    host.setupPluginInfoList();
    // The host's id is the bundle's file name with its extension, whereas the records are stored
    // under "SendriftMail" without it.
    ASSERT_EQ(host.pluginIDList(), Strings{"SendriftMail.plugin"});
    qmk::PluginObject* plugin = host.pluginObjectByID("SendriftMail.plugin");
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(plugin->hasProtocol2());
    EXPECT_EQ(plugin->getName(), "Test Mail");
    EXPECT_EQ(plugin->getVersion(), "3.1");
    EXPECT_EQ(plugin->getIcon(), (kBundle / "Contents/Resources/Sendrift.png").string());
    EXPECT_EQ(plugin->connect(), 0);

    std::string id;
    ASSERT_EQ(plugin->createID(id), 0);
    std::string summary;
    EXPECT_EQ(plugin->showSettingSummaryWithID(id, summary), 0);
    EXPECT_EQ(summary, "Destination: /home/user/Scans");
    bool enabled = false;
    EXPECT_EQ(plugin->isSupportedFileType("tiff", enabled), 0);
    EXPECT_TRUE(enabled);
    // An unknown id must not remove anything: the record made above is still expected in the
    // defaults at the end.
    EXPECT_EQ(plugin->deleteID("NO-SUCH-ID"), VuQMKPluginStatus::kNotFoundID);
    // The records are looked up in the defaults only after this call, since disconnect() is what
    // writes them.
    ASSERT_EQ(plugin->disconnect(), 0);

    std::optional<plist::Value> stored = defaults->get("Plugins");
    ASSERT_TRUE(stored && stored->asDictionary());
    const plist::Value& plugins = *stored;
    EXPECT_EQ(*plugins.asDictionary()->find("SendriftOther"),
              plist::Value(plist::Dictionary{{"UserList", plist::Array{}}}));
    // The one record holds the id handed out by createID() and the value 7 that the fake sender
    // puts into new records. There is no ShowRenameWindow key, because the mail bundle has no
    // rename window.
    EXPECT_EQ(
        *plugins.asDictionary()->find("SendriftMail"),
        plist::Value(plist::Dictionary{
            {"UserList", plist::Array{plist::Dictionary{{"AppUser.ID", id}, {"FakeUser.Default", 7}}}}}));
}

}  // namespace
