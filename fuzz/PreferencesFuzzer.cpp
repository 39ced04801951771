// A preferences file as found on disk: loaded, read, changed and saved again.
#include <cstddef>
#include <cstdint>

#include "FuzzFile.h"
#include "foundation/Preferences.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = ztq::fuzz::writeInput("prefs.plist", data, size);
    ztq::Preferences prefs(file);
    (void)prefs.loadState();
    for (const auto& entry : prefs.dictionary())
        (void)prefs.get(entry.first);
    prefs.set("FuzzKey", ztq::plist::Value(1));
    (void)prefs.save();
    prefs.reload();
    return 0;
}
