// The panel setting window's members of the controller.
#pragma once

#include <memory>
#include <vector>

#include "AppMainCntlrPart.h"
#include "uikit/RectU.h"

class QImage;
class QObject;

namespace qmk {

class ImageInfoModel;
class PanelModel;

class AppMainCntlrAction : public AppMainCntlrPart {
public:
    using AppMainCntlrPart::AppMainCntlrPart;

    bool isSettingWindowVisible() const;
    // [panel type, index] of the clicked panel, or none: the scan job's outputs.
    void openSettingWindow(QObject* sender);
    // The setting window's control actions, text fields 2206 and 2302 included.
    void actionFromSettingWindow(QObject* sender);
    bool checkSettingValue(QObject* sender, const PanelModel* panelModel);
    // NO when the JPEG output does not fit a black-and-white input (sender may be null).
    bool checkFileFormat(QObject* sender, const PanelModel* panelModel);
    // A create-panel menu's item (tag type * 65536 + preset position).
    void createPanel(QObject* sender);
};

}  // namespace qmk
