// The app-data record the application writes for the resident helper, which reads it to
// build its menu: a dictionary of five values, archived (binary property list of plist
// values), kept as the application's user default kAppSettingKey and as the one entry
// kAppSettingKey of the extension-less file named by the application's bundle identifier
// in the user's configuration folder. The helper reads that file when it exists, else
// the user-defaults file.
#pragma once

namespace ztq::dbus {

inline constexpr char kAppSettingKey[] = "ZT_AppSetting";
inline constexpr char kAppSettingIsInitializedKey[] = "ZT_IsInitialized";          // BOOL
inline constexpr char kAppSettingIsModalKey[] = "ZT_IsModal";                      // BOOL
inline constexpr char kAppSettingAppStateKey[] = "ZT_AppState";                    // integer
inline constexpr char kAppSettingIsResidingKey[] = "ZT_IsResiding";                // BOOL
inline constexpr char kAppSettingStartAppPlugInScnKey[] = "ZT_StartAppPlugInScn";  // BOOL

}  // namespace ztq::dbus
