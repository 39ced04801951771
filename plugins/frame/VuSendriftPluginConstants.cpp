/*
 * Holds one compile-time table with a row for each plug-in, found by its bundle name.
 */
#include "VuSendriftPluginConstants.h"

#include <array>

namespace {

// The spans in the table refer to these arrays, so they need static storage.
constexpr std::string_view kAllTypes[] = {"pdf", "tiff", "jpg", "png"};
constexpr std::string_view kPngOnly[] = {"png"};

// Fills the members by position; bundle is used twice, as the bundle name and as the "Plugins"
// key.
constexpr VuSendriftPluginConstants cloud(std::string_view bundle, std::string_view principal,
                                          std::string_view idKey, std::string_view service) {
    return {bundle, principal, bundle, idKey, service, true, kAllTypes, true, true, true, true};
}

constexpr std::array<VuSendriftPluginConstants, 7> kConstants = {{
    cloud("SendriftGoogleDocs", "VuSendriftGoogleDocs", "GoogleDocsUser.ID", "Google Drive"),
    cloud("SendriftDropbox", "VuSendriftDropbox", "DropboxUser.ID", "Dropbox"),
    cloud("SendriftSugarSync", "VuSendriftSugarSync", "SugarSyncUser.ID", "SugarSync"),
    cloud("SendriftOneDrive", "VuSendriftOneDrive", "OneDriveUser.ID", "OneDrive"),
    {"SendriftApp", "VuSendriftApp", "SendriftApp", "AppUser.ID", "", false, kAllTypes, true, true, true,
     false},
    {"SendriftMail", "VuSendriftMail", "SendriftMail", "AppUser.ID", "", false, kAllTypes, true, true, true,
     false},
    {"SendriftPrinter", "VuSendriftPrinter", "SendriftPrinter", "AppUser.ID", "", false, kPngOnly, true,
     false, false, false},
}};

}  // namespace

std::span<const VuSendriftPluginConstants> allSendriftPluginConstants() {
    return kConstants;
}

const VuSendriftPluginConstants* sendriftPluginConstants(std::string_view bundleName) {
    // Iterates by reference because the address returned must be that of the table's row, not of a
    // loop copy. Names are compared exactly, case included.
    for (const VuSendriftPluginConstants& c : kConstants) {
        if (c.bundleName == bundleName) {
            return &c;
        }
    }
    return nullptr;
}
