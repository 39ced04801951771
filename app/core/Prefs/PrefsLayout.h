// The preferences panel's sizing rule, and its controls' tags.
#pragma once

#include <QRectF>

#include <vector>

namespace qmk {

// Controls of the general tab.
enum PrefsTag : int {
    kPrefsStartingWayText = 100,
    kPrefsResidingCheckBox = 101,
    kPrefsStationedText = 102,
    kPrefsDisplayText = 103,
    kPrefsShowPlugInScanCheckBox = 104,
    kPrefsHideAppStartCheckBox = 105,
    kPrefsBackupText = 106,
    kPrefsSaveBackupButton = 107,
    kPrefsLoadBackupButton = 108,
    // plug-ins tab
    kPrefsPluginTable = 200,
    kPrefsPluginSettingButton = 201,
    kPrefsPluginValidButton = 202,
    // maintenance tab
    kPrefsInitializeText = 300,
    kPrefsInitializeButton = 301,
    kPrefsInitializeSubText = 302,
};

// A tab's height: the union of its controls' frames, its height rounded up, plus 60
// (60 for a tab without controls).
double prefsTabHeight(const std::vector<QRectF>& controlFrames);
// The panel's height while a tab shows: the title bar (and toolbar) above the tab.
inline double prefsPanelHeight(double tabHeight, double titleBarHeight) {
    return tabHeight + titleBarHeight;
}

}  // namespace qmk
