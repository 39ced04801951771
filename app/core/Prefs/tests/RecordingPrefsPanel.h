// A preferences panel for the controller's tests: records what the controller shows and
// answers the dialogs from fields.
#pragma once

#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

#include "PrefsPanel.h"

namespace qmk::test {

// The fixture's factory gives the object away as a unique_ptr and keeps only a raw pointer, so a
// test may use these fields only while the receiver keeps the panel alive.
class RecordingPrefsPanel : public PrefsPanel {
public:
    bool visible = true;
    int presents = 0;
    int tableResets = 0;
    int tableReloads = 0;
    // Set by a test to stand in for a click; empty means no row is selected.
    std::optional<int> selectedRow;
    PrefsPluginTable::Buttons buttons;
    // In the order of the setSwitchStates arguments: residing, plug-in scan, hide at start.
    bool switches[3] = {false, false, false};
    // What the dialogs answer, and the folders they were opened in.
    std::optional<std::filesystem::path> saveAnswer;
    std::optional<std::filesystem::path> openAnswer;
    std::vector<QString> saveStarts;
    std::vector<QString> openStarts;

    bool isPanelVisible() const override { return visible; }
    void present() override {
        ++presents;
        visible = true;
    }
    void closePanel() override { visible = false; }
    void setSwitchStates(bool residing, bool showPlugInScan, bool hideAppStart) override {
        switches[0] = residing;
        switches[1] = showPlugInScan;
        switches[2] = hideAppStart;
    }
    // Drops the selection as well, while reloadPluginTable keeps it.
    void resetPluginTable() override {
        ++tableResets;
        selectedRow.reset();
    }
    void reloadPluginTable() override { ++tableReloads; }
    std::optional<int> selectedPluginRow() const override { return selectedRow; }
    void setPluginButtons(const PrefsPluginTable::Buttons& b) override { buttons = b; }
    // Returns at once without a dialog. With saveAnswer left unset the caller gets nullopt, as if
    // no file had been chosen.
    std::optional<std::filesystem::path> runSaveDialog(const QString& start) override {
        saveStarts.push_back(start);
        return saveAnswer;
    }
    std::optional<std::filesystem::path> runOpenDialog(const QString& start) override {
        openStarts.push_back(start);
        return openAnswer;
    }
    QWidget* panelWindow() override { return nullptr; }
};

}  // namespace qmk::test
