// A plug-in bundle folder for tests of the frame's code linked into the test program:
// Info.plist ("CFBundleShortVersionString" "2.5", "CFBundleIconFile" "Sendrift.png"), the
// icon and an English strings table, made the plug-in's bundle while it lives.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "TempDir.h"
#include "VuSendriftPluginFunc.h"
#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"

namespace ztq::test {

class TestPluginBundle {
public:
    explicit TestPluginBundle(const std::map<std::string, std::string>& strings) {
        const std::filesystem::path contents = path() / "Contents";
        std::filesystem::create_directories(contents / "Resources/en.lproj");
        ztq::plist::writeFileAtomic(contents / "Info.plist",
                                    ztq::plist::Dictionary{{"CFBundleExecutable", "libTest.so"},
                                                           {"CFBundleShortVersionString", "2.5"},
                                                           {"CFBundleIconFile", "Sendrift.png"}});
        ztq::test::writeFile(contents / "Resources/Sendrift.png", "png");
        ztq::plist::Dictionary table;
        for (const auto& [key, text] : strings) {
            table.set(key, text);
        }
        ztq::plist::writeFileAtomic(contents / "Resources/en.lproj/Localizable.strings", table);
        VuSendriftPluginFunc::setPluginBundle(ztq::Bundle::atPath(path()));
    }
    ~TestPluginBundle() { VuSendriftPluginFunc::setPluginBundle(nullptr); }
    TestPluginBundle(const TestPluginBundle&) = delete;
    TestPluginBundle& operator=(const TestPluginBundle&) = delete;

    std::filesystem::path path() const { return mDir.path() / "Test.plugin"; }

private:
    ztq::test::TempDir mDir;
};

}  // namespace ztq::test
