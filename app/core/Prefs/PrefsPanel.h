// What the preferences controller needs of its panel: the widget side implements it (a
// dialog with a toolbar over three tabs), the tests use a recording one.
#pragma once

#include <QString>

#include <filesystem>
#include <optional>

#include "PrefsPluginTable.h"

class QWidget;

namespace qmk {

class PrefsPanel {
public:
    virtual ~PrefsPanel() = default;

    virtual bool isPanelVisible() const = 0;
    // Centres the panel on the main window when it is not showing yet, then makes it key
    // and brings it to the front.
    virtual void present() = 0;
    virtual void closePanel() = 0;

    // The check boxes 101, 104 and 105.
    virtual void setSwitchStates(bool isQMKResiding, bool isShowPlugInScan,
                                 bool isHideAppStartFromButton) = 0;

    // The plug-in table: back to no selection with both buttons hidden, scrolled to the
    // top and reloaded; reloaded keeping the selection; the selected row.
    virtual void resetPluginTable() = 0;
    virtual void reloadPluginTable() = 0;
    virtual std::optional<int> selectedPluginRow() const = 0;
    virtual void setPluginButtons(const PrefsPluginTable::Buttons& buttons) = 0;

    // The backup's save dialog and the restore's open dialog, modal, starting in
    // `startFolder`, for "plist" files; nullopt when cancelled.
    virtual std::optional<std::filesystem::path> runSaveDialog(const QString& startFolder) = 0;
    virtual std::optional<std::filesystem::path> runOpenDialog(const QString& startFolder) = 0;

    // The panel's window, the parent of a plug-in's own settings.
    virtual QWidget* panelWindow() = 0;
};

}  // namespace qmk
