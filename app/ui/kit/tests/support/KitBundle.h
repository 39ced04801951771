// A bundle holding the kit's generated pictures, made the UI's bundle for one test.
#pragma once

#include <filesystem>

#include "TempDir.h"
#include "VuUI.h"
#include "foundation/Bundle.h"
#include "uikit/UiResources.h"

namespace ztq::test {

class KitBundle {
public:
    KitBundle() {
        const auto contents = mDir.path() / "Quillmark.app" / "Contents";
        std::filesystem::create_directories(contents / "Resources");
        writeFile(contents / "Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>test.kit</string></dict></plist>)");
        for (const auto& e : std::filesystem::directory_iterator(ZTQ_KIT_RESOURCES_DIR)) {
            // Only the top level of the directory is copied, and a failed copy throws, which fails
            // the test early.
            std::filesystem::copy_file(e.path(), contents / "Resources" / e.path().filename());
        }
        setUiBundle(Bundle::atPath(mDir.path() / "Quillmark.app"));
        VuUI::loadUIImageParts();
    }
    // Runs before mDir is destroyed, so the UI has let go of the bundle when its directory goes.
    ~KitBundle() { setUiBundle(nullptr); }
    // A copy would reset the UI's bundle a second time, under the surviving object.
    KitBundle(const KitBundle&) = delete;
    KitBundle& operator=(const KitBundle&) = delete;

private:
    TempDir mDir;
};

}  // namespace ztq::test
