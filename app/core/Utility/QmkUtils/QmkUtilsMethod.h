#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"
#include "uikit/RectU.h"

namespace QmkUtilsMethod {

inline constexpr char kAppName[] = "Quillmark";
std::string appName();
// A new random UUID in its standard form, upper case ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
std::string uuidString();

// True when the name holds none of the characters a file name may not carry here.
bool isValidNameInString(const std::string& name);
bool isHeadCharDotInString(const std::string& name);
// The first string with the first occurrence of the second removed; nullopt when absent.
std::optional<std::string> deleteString(const std::string& what, const std::string& in);
// n nines (3 -> 999), 0 for n = 0.
std::uint64_t maxDigNumForFileWrite(int digits);
std::uint64_t fileBytesByPath(const std::filesystem::path& path);
// The whole contents of a file; nullopt when it cannot be read.
std::optional<ztq::plist::Data> dataFromPath(const std::filesystem::path& path);

// Sizes fitted into a base keeping their ratio, by min(base.w / w, base.h / h), each side
// at least 1; the size unchanged unless all four values are positive.
// sizeForPreviewFitImage only shrinks; resizeKeepRatio also enlarges.
ztq::SizeU sizeForPreviewFitImage(ztq::SizeU size, ztq::SizeU base);
ztq::SizeU resizeKeepRatio(ztq::SizeU size, ztq::SizeU base);

// The system version as major * 10000 + minor * 100 + patch ("12" is 120000, "10.13.6"
// 101306), read once and kept; 0 when it cannot be read.
int currentOSVersion();
// The number of a version text as currentOSVersion counts it; 0 when it has none.
int osVersionNumber(std::string_view version);

// Makes every missing component; false for empty or relative paths.
bool checkAndMakeTargetDirectory(const std::string& path);
// Moves without ever replacing an existing destination; the copy fallback creates the
// destination exclusively and removes the source only after a complete, flushed copy.
bool enhancedMovePath(const std::filesystem::path& from, const std::filesystem::path& to);

// The private per-user base (0700, owned by us, not a link) under $XDG_RUNTIME_DIR or the
// temp folder; nullopt when it cannot be made safe.
std::optional<std::filesystem::path> privateTempBase();
// Removes a tree without following links; false on failure.
bool removeTreeNoFollow(const std::filesystem::path& path);

// The application's temporary layout inside the private base: "Qmk_<device>_Tmp" with
// "tmpImg", "dstImg" and "Multi".
std::optional<std::filesystem::path> tmpImageFolderPath(const std::string& deviceName);
bool createTmpFolder(const std::string& deviceName);
bool removeTmpFolder(const std::string& deviceName);
// nullopt when the temporary folder is missing or the sub-folder cannot be made.
std::optional<std::filesystem::path> createAndSubFolderPath(const std::string& deviceName,
                                                            const std::string& sub);

// The same layout for the application's own device ("VUDeviceName" of its Info.plist).
// The formats are the folders' paths with "tmpImg_%d" or "dstImg_%d" appended, each
// folder made first; nullopt when the temporary folder is gone.
std::optional<std::filesystem::path> tmpImageFolderPath();
bool createTmpFolder();
bool removeTmpFolder();
std::optional<std::filesystem::path> createAndTmpImgFolderPath();
std::optional<std::filesystem::path> createAndDstImgFolderPath();
std::optional<std::filesystem::path> createAndMultiFolderPath();
bool removeMultiFolder();
std::optional<std::string> tmpBaseImageFilePathFormat();
std::optional<std::string> tmpDstImageFilePathFormat();

// One line of a turned 1-bit image (rows of ceil(srcW / 8) bytes, most significant bit
// first) into `dst`, which is cleared first. direct 2: the row at `src` mirrored (a half
// turn of one row, ceil(srcW / 8) bytes); 1: source column srcW - 1 - dstLine from top to
// bottom; 0: column dstLine from bottom to top (both ceil(srcH / 8) bytes). Other
// directions, or a column outside the image, leave `dst` as it is (cleared for 0 and 1).
void rotate_Image1Bpp(std::uint8_t* dst, int dstLine, const std::uint8_t* src, int srcW, int srcH,
                      int direct);

// Archives kept inside settings: a binary property list of plist values, at most 16 MiB.
// nullopt for nil (no value, no data); anything else that cannot be archived or read
// back throws qmk::QmkException "Err_UnknownError" whose user info "Reason" says why.
inline constexpr char kArchiveErrorReasonKey[] = "Reason";
std::optional<ztq::plist::Data> encodeDictToData(const std::optional<ztq::plist::Value>& value);
std::optional<ztq::plist::Value> decodeDataToDict(const std::optional<ztq::plist::Data>& data);

// The application's own bundle: the running program's unless one was set (tests, tools);
// setting null goes back to the program's. Null when neither exists.
std::shared_ptr<const ztq::Bundle> appBundle();
void setAppBundle(std::shared_ptr<const ztq::Bundle> bundle);
// A value of the application's Info.plist, nullopt when missing or without a bundle.
std::optional<ztq::plist::Value> objectFromInfoDict(std::string_view key);
// The key's text in the application's "Localizable" table, the key itself when missing.
std::string localizedString(std::string_view key);
// The language the application runs in: the first of the user's languages for which the
// bundle has a "Localizable" table, as a tag such as "en", "ja", "zh-Hans" or "zh-Hant"
// ("zh_TW" gives "zh-Hant"); "en", the bundle's own language, when none has one.
std::string currentLocaleStr();
// Fixes currentLocaleStr's answer (tests); nullopt goes back to the user's languages.
void setCurrentLocaleStr(std::optional<std::string> tag);
// currentLocaleStr equals `locale` (non-empty).
bool isEqualToLocaleStr(const std::string& locale);
// The bundle's built-in plug-ins folder ("" without a bundle) and the plug-in ids in it:
// the names of its entries that end in ".plugin", sorted.
std::filesystem::path installedPluginPath();
std::vector<std::string> pluginNameList();

}  // namespace QmkUtilsMethod
