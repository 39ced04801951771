/*
 * Turns a row and a column of the plug-in table into text, a validity flag and button states.
 * Nothing is cached here: a lookup asks OutputServices::current() afresh, so the answer follows
 * the list as it stands at the time of the call. A row is first resolved to a plug-in ID by
 * pluginIDAtRow, and the cell and button methods then look values up by that ID. A missing output
 * side, ID or value ends in an empty or default result, not in an error.
 */
#include "PrefsPluginTable.h"

#include <variant>

#include "AppModel.h"
#include "OutputServices.h"
#include "QmkUtilsMethod.h"

namespace qmk {

namespace {

// A value that holds something other than a string reads as "", just like a missing one.
std::string stringValue(const std::string& pluginID, int type) {
    const OutputServices* out = OutputServices::current();
    const std::optional<PluginValue> value =
        out ? out->valueForPluginIDWithType(pluginID, type) : std::nullopt;
    const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
    return text ? *text : std::string();
}

bool flagValue(const std::string& pluginID, int type) {
    const OutputServices* out = OutputServices::current();
    const std::optional<PluginValue> value =
        out ? out->valueForPluginIDWithType(pluginID, type) : std::nullopt;
    const bool* flag = value ? std::get_if<bool>(&*value) : nullptr;
    return flag != nullptr && *flag;
}

}  // namespace

const char* PrefsPluginTable::columnIdentifier(int column) {
    // Indexed by Column, so the order must follow the enum and the number of entries must match
    // kColumnCount, which bounds the check below.
    static const char* const ids[] = {"PluginName_ID", "PluginVersion_ID", "PluginState_ID",
                                      "PluginDescription_ID"};
    return column >= 0 && column < kColumnCount ? ids[column] : "";
}

const char* PrefsPluginTable::columnTitleKey(int column) {
    static const char* const keys[] = {"Prefs_PluginNameTitle", "Prefs_PluginVersionTitle",
                                       "Prefs_PluginStateTitle", "Prefs_PluginExpTitle"};
    return column >= 0 && column < kColumnCount ? keys[column] : "";
}

int PrefsPluginTable::numberOfRows() {
    const OutputServices* out = OutputServices::current();
    return out ? out->countOfPluginInfoList() : 0;
}

std::optional<std::string> PrefsPluginTable::pluginIDAtRow(int row) {
    const OutputServices* out = OutputServices::current();
    return out ? out->pluginIDAtIndex(row) : std::nullopt;
}

bool PrefsPluginTable::isValidAtRow(int row) {
    OutputServices* out = OutputServices::current();
    const std::optional<std::string> id = pluginIDAtRow(row);
    const plist::Dictionary* info = out && id ? out->pluginSubInfoWithPluginID(*id) : nullptr;
    const plist::Value* valid = info ? info->find(kPluginIsValidKey) : nullptr;
    const std::optional<bool> flag = valid ? valid->asBool() : std::nullopt;
    // A missing entry, a missing flag and a flag that asBool gives no value for all count as
    // valid.
    return flag.value_or(true);
}

PrefsPluginTable::NameCell PrefsPluginTable::nameCell(int row) {
    NameCell cell;
    cell.row = row;
    if (const std::optional<std::string> id = pluginIDAtRow(row)) {
        cell.iconPath = stringValue(*id, OutputServices::kIcon);
        cell.name = stringValue(*id, OutputServices::kName);
    }
    return cell;
}

std::string PrefsPluginTable::textCell(int column, int row) {
    const std::optional<std::string> id = pluginIDAtRow(row);
    if (!id) {
        return {};
    }
    switch (column) {
        case kVersionColumn:
            return stringValue(*id, OutputServices::kVersion);
        case kDescriptionColumn:
            return stringValue(*id, OutputServices::kDescription);
        // The state comes from the validity flag and not from a plug-in value, so a plug-in that
        // supplies no texts still shows a state.
        case kStateColumn:
            return QmkUtilsMethod::localizedString(isValidAtRow(row) ? "Prefs_PluginValidStr"
                                                                     : "Prefs_PluginInValidStr");
        default:
            return {};
    }
}

PrefsPluginTable::Buttons PrefsPluginTable::buttonsForSelection(std::optional<int> row) {
    Buttons buttons;
    const std::optional<std::string> id = row ? pluginIDAtRow(*row) : std::nullopt;
    // A selected row that no longer resolves to an ID gives the same result as no selection.
    if (!id) {
        return buttons;
    }
    buttons.settingShown = flagValue(*id, OutputServices::kShowCommonSettingButton);
    buttons.validShown = true;
    buttons.validTitleKey = isValidAtRow(*row) ? "Prefs_PluginInValidBtn" : "Prefs_PluginValidBtn";
    return buttons;
}

}  // namespace qmk
