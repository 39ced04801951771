// The panel setting window's members of the controller.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "AppMainCntlrPart.h"
#include "SettingWindow.h"
#include "SettingWindowActions.h"
#include "uikit/RectU.h"

class QImage;
class QObject;

namespace qmk {

class ImageInfoModel;
class PanelModel;

class AppMainCntlrAction : public AppMainCntlrPart {
public:
    AppMainCntlrAction(AppMainCntlr& cntlr, MainOutlets& outlets);

    // Once the window's groups exist.
    void prepareSettingWindow();
    SettingWindow& settingWindow() { return mSettingWindow; }
    SettingWindowActions& settingActions() { return mSettingActions; }

    bool isSettingWindowVisible() const;
    // The scan job's outputs (any sender).
    void openSettingWindow(QObject* sender);
    // A start-screen panel: its type (0 input, 1 output, 2 job) and index.
    void openSettingWindow(int panelType, std::size_t index);
    // The setting window's control actions, text fields 2206 and 2302 included.
    void actionFromSettingWindow(QObject* sender);
    // The closing procedure, run when the balloon has closed.
    void closeSettingWindow();
    bool checkSettingValue(QObject* sender, const PanelModel* panelModel);
    // NO when the JPEG output does not fit a black-and-white input (sender may be null).
    bool checkFileFormat(QObject* sender, const PanelModel* panelModel);
    // A create-panel menu's item (tag type * 65536 + preset position).
    void createPanel(QObject* sender);

private:
    SettingWindow mSettingWindow;
    SettingWindowActions mSettingActions;
};

}  // namespace qmk
