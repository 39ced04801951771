// The plug-in table of the preferences panel: one row per entry of the document's plug-in
// validity list, in its order, read through the output side's plug-in list.
//
//   numberOfRows, pluginIDAtRow, isValidAtRow
//   nameCell / textCell      what each column shows
//   buttonsForSelection      which buttons show, and the enable/disable button's title
#pragma once

#include <optional>
#include <string>

namespace qmk {

class PrefsPluginTable {
public:
    enum Column : int { kNameColumn = 0, kVersionColumn = 1, kStateColumn = 2, kDescriptionColumn = 3 };
    static constexpr int kColumnCount = 4;
    // Column identifiers and header keys, by Column.
    static const char* columnIdentifier(int column);
    static const char* columnTitleKey(int column);
    // Widths of the name, version and state columns; the description fills the rest.
    static constexpr int kNameColumnWidth = 280;
    static constexpr int kVersionColumnWidth = 100;
    static constexpr int kStateColumnWidth = 60;

    // The name column: the row number, the plug-in's icon file (type 4, "" when it names
    // none) and its name ("" when it has none).
    struct NameCell {
        int row = 0;
        std::string iconPath;
        std::string name;
    };
    struct Buttons {
        bool settingShown = false;  // button 201
        bool validShown = false;    // button 202
        std::string validTitleKey;  // its title, "" while hidden
        bool operator==(const Buttons&) const = default;
    };

    // Without an output side there are no rows.
    static int numberOfRows();
    static std::optional<std::string> pluginIDAtRow(int row);
    // "Plugin_IsValid_Key" of the row's plug-in; YES when the entry has no flag.
    static bool isValidAtRow(int row);
    static NameCell nameCell(int row);
    // The localized text of the version, state or description column ("" for a plug-in
    // without that text, or another column).
    static std::string textCell(int column, int row);
    // Nothing selected: both hidden. A row: 201 when the plug-in offers common settings
    // (type 6), 202 titled "Prefs_PluginInValidBtn" for an enabled plug-in and
    // "Prefs_PluginValidBtn" for a disabled one.
    static Buttons buttonsForSelection(std::optional<int> row);
};

}  // namespace qmk
