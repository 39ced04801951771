/*
 * Builds the rows of the setting pop-ups by filtering the header's fixed tables, so a row keeps
 * its table order and its tag whichever rows are dropped. The overloads without parameters ask the
 * device type or the locale and hand the answer to the overload that takes it. FileFormatMenus is
 * the part with state: setBase has to run before addOtherMenu, because each plug-in menu is cut
 * from the base entry, and the shown rows are a copy held apart from the entry list.
 */
#include "SettingMenus.h"

#include <algorithm>
#include <variant>

#include "AppMainCntlr.h"
#include "OutputServices.h"
#include "QmkUtilsMethod.h"

namespace qmk {

namespace {

constexpr int kPDFADefaultLang = 2;

// The result owns its rows, but their key and image are still views of the table's string
// literals, which live as long as the program.
template <std::size_t N>
std::vector<MenuRow> rowsWhere(const std::array<MenuRow, N>& table, auto keep) {
    std::vector<MenuRow> rows;
    std::copy_if(table.begin(), table.end(), std::back_inserter(rows), keep);
    return rows;
}

// Gives an empty string both for no value and for a value of another type: get_if answers null on
// a mismatch instead of throwing.
std::string stringValue(const std::optional<PluginValue>& value) {
    const std::string* s = value ? std::get_if<std::string>(&*value) : nullptr;
    return s ? *s : std::string();
}

}  // namespace

// Without photo mode the tags are 0, 1, 3, 5. The gaps stay, so a row's index must not be used as
// its tag.
std::vector<MenuRow> colorModeRows(bool photoMode) {
    return rowsWhere(sColorModeInfo,
                     [photoMode](const MenuRow& r) { return photoMode || (r.tag != 2 && r.tag != 4); });
}

std::vector<MenuRow> colorModeRows() {
    return colorModeRows(AppMainCntlr::isSupportedCAPOnDevice(kPhotoModeCap));
}

std::vector<MenuRow> fileNameDateTimeRows(bool japanese) {
    return rowsWhere(sFileNameDateTimeInfo, [japanese](const MenuRow& r) { return japanese || r.tag != 3; });
}

std::vector<MenuRow> fileNameDateTimeRows() {
    return fileNameDateTimeRows(QmkUtilsMethod::isEqualToLocaleStr("ja"));
}

std::vector<ButtonRow> scanBtnStatusRows(bool multipleButtons) {
    std::vector<ButtonRow> rows{{"NotAllocBtn", 0, sScanBtnStatusInfo[0]}};
    if (!multipleButtons) {
        rows.push_back({"StartButton", 0, 1});
        return rows;
    }
    // Starts at 1 because entry 0 is the "not assigned" row added above. Number and tag differ:
    // button 3 carries tag 4, button 9 tag 256.
    for (int i = 1; i < static_cast<int>(sScanBtnStatusInfo.size()); ++i) {
        rows.push_back({"PanelMenu_JobNum_Format", i, sScanBtnStatusInfo[static_cast<std::size_t>(i)]});
    }
    return rows;
}

std::vector<ButtonRow> scanBtnStatusRows() {
    return scanBtnStatusRows(AppMainCntlr::isSupportedMultiDeviceBtns());
}

bool isConvertableWithPDFA(int ocrLang) {
    return (ocrLang >= 2 && ocrLang <= 7) || ocrLang == 10;
}

OCRLangList ocrLangList(bool pdfA, bool buttonInUse, int ocrLang) {
    OCRLangList list;
    list.ocrLang = ocrLang;
    // Both conditions are needed to narrow the list. Language 8 then becomes 2 with notAllowed
    // set, while 10 stays; with either condition false, 8 is kept and every row is listed.
    if (pdfA && buttonInUse) {
        if (!isConvertableWithPDFA(ocrLang)) {
            list.notAllowed = true;
            list.ocrLang = kPDFADefaultLang;
        }
        list.rows = rowsWhere(sPDFOCRLangInfo, [](const MenuRow& r) { return isConvertableWithPDFA(r.tag); });
    } else {
        list.rows.assign(sPDFOCRLangInfo.begin(), sPDFOCRLangInfo.end());
    }
    return list;
}

void FileFormatMenus::setBase() {
    mEntries.clear();
    mEntries.emplace_back(kFileFormatBaseMenuKey, Menu(sFileFormatInfo.begin(), sFileFormatInfo.end()));
    mShownIndex = 0;
    mShown = mEntries.front().second;
}

void FileFormatMenus::addOtherMenu(const std::vector<int>& formats, const std::string& pluginID) {
    if (pluginID.empty()) {
        return;
    }
    const auto base = std::find_if(mEntries.begin(), mEntries.end(),
                                   [](const auto& e) { return e.first == kFileFormatBaseMenuKey; });
    if (base == mEntries.end()) {
        return;
    }
    // Filled completely before emplace_back, which may reallocate mEntries and invalidate `base`.
    // Rows come out in base order, and a format without a base row is ignored: {0, 2, 7} gives
    // tags 0 and 2.
    Menu copy;
    std::copy_if(base->second.begin(), base->second.end(), std::back_inserter(copy), [&](const MenuRow& r) {
        return std::find(formats.begin(), formats.end(), r.tag) != formats.end();
    });
    mEntries.emplace_back(pluginID, std::move(copy));
}

bool FileFormatMenus::changeMenuByPluginID(const std::optional<std::string>& pluginID) {
    const std::string key = pluginID && !pluginID->empty() ? *pluginID : std::string(kFileFormatBaseMenuKey);
    const auto it =
        std::find_if(mEntries.begin(), mEntries.end(), [&](const auto& e) { return e.first == key; });
    if (it == mEntries.end()) {
        return false;
    }
    mShownIndex = static_cast<std::size_t>(it - mEntries.begin());
    mShown = it->second;
    return true;
}

bool FileFormatMenus::removeMenuByPluginID(const std::string& pluginID) {
    const auto it =
        std::find_if(mEntries.begin(), mEntries.end(), [&](const auto& e) { return e.first == pluginID; });
    if (it == mEntries.end()) {
        return false;
    }
    // Kept as an index because changeMenuByPluginID and the adjustment below work with positions.
    const std::size_t index = static_cast<std::size_t>(it - mEntries.begin());
    bool changed = false;
    if (mShownIndex == index) {
        // When the shown base entry itself is removed, the lookup finds that same entry, so the
        // index is equal and nothing counts as changed.
        changed = changeMenuByPluginID(std::nullopt) && *mShownIndex != index;
    }
    mEntries.erase(mEntries.begin() + static_cast<std::ptrdiff_t>(index));
    // Erasing moves later entries down by one: with entry 2 shown, removing entry 1 makes the
    // shown index 1. An index equal to the removed one is left only in the base case and is
    // cleared.
    if (mShownIndex) {
        if (*mShownIndex == index) {
            mShownIndex.reset();
        } else if (*mShownIndex > index) {
            --*mShownIndex;
        }
    }
    return changed;
}

std::vector<OutputTypeRow> outputTypeRows(const std::vector<std::string>& pluginIDs,
                                          const OutputServices* host) {
    std::vector<OutputTypeRow> rows;
    for (const std::string& id : pluginIDs) {
        OutputTypeRow row{{}, kOutputTypeToFileTag, {}};
        if (host) {
            row.title = stringValue(host->valueForPluginIDWithType(id, OutputServices::kTitle));
            row.iconPath = stringValue(host->valueForPluginIDWithType(id, OutputServices::kIcon));
            row.tag = host->indexOfPluginInfoListByPluginID(id);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace qmk
