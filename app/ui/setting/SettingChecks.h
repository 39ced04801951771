// The checks a panel or job passes before the setting window changes tab or closes, before
// a job is made from the selection, before a scan and before the outputs are written:
//
//   checkSettingValue        the chain; which checks run depends on the sender
//   checkSendToPlugin        a send-to plug-in that says it cannot run
//   checkFileNameTextField   the free file name, stored trimmed, then the naming rule
//   checkFileFormat          a JPEG output fed by black-and-white input settings
//   checkFileFormatForScan   a JPEG output fed by pages already scanned in black and white
//   checkSavePath            the save folder of plain-file outputs
//
// Each one catches the QmkException it raises, shows it through the context and answers
// NO; other thrown objects pass through. The context carries what the window's controls
// show and what the checks may do to them, so the rules run without widgets.
#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qmk {

class OutputModel;
class OutputServices;
class PanelModel;

// The folder tests of the save-folder check; replaceable because tests run as root.
struct SavePathChecks {
    // The folder of save types 0 (pictures), 1 (documents) and 2 (desktop).
    std::function<QString(int saveType)> standardFolder;
    std::function<bool(const QString&)> isDirectory;
    std::function<bool(const QString&)> isReadableWritableDirectory;

    // The desktop's folders and the file system's answers.
    static SavePathChecks system();
};

struct ScannedPageInfo {
    int bitsPerPixel = 0;
    bool isConvertedBW = false;
};

struct SettingCheckContext {
    // The asking control's tag (-1: none) and whether it is the setting balloon.
    int senderTag = -1;
    bool senderIsPopover = false;
    // The sender pop-up's selected tag (2102, 2210) or check box state (2114).
    std::optional<int> senderSelectedTag;
    bool senderChecked = false;
    // 1 after the user confirmed deletion in the balloon: nothing is checked.
    int settingPanelResult = 0;
    // The balloon's working panel; null while it is closed.
    PanelModel* workingPanel = nullptr;
    // The texts and selections of the balloon's controls: field 2206, pop-up 2213.
    std::string fileNameText;
    std::optional<int> saveTypeSelection;
    std::vector<ScannedPageInfo> scannedPages;

    const OutputServices* output = nullptr;
    SavePathChecks paths = SavePathChecks::system();
    // The naming rule; throws QmkException by message key.
    std::function<void(const OutputModel&)> checkFileNameSetting;

    // What the checks do: show a message, show a trimmed name in field 2206, queue the
    // put-back of a refused control, select a save type again in pop-up 2213.
    std::function<void(std::exception_ptr)> showError;
    std::function<void(const std::string&)> showFileName;
    std::function<void()> putBackSender;
    std::function<void(int saveType)> reselectSaveType;
};

bool checkSettingValue(const SettingCheckContext& ctx, PanelModel* panel);
bool checkSendToPlugin(const SettingCheckContext& ctx, PanelModel* panel);
bool checkFileNameTextField(const SettingCheckContext& ctx, PanelModel* panel);
bool checkFileFormat(const SettingCheckContext& ctx, PanelModel* panel);
bool checkFileFormatForScan(const SettingCheckContext& ctx, PanelModel* panel);
bool checkSavePath(const SettingCheckContext& ctx, PanelModel* panel);

// The tags of the controls the checks look at.
inline constexpr int kColorModePopUpTag = 2102;
inline constexpr int kUseDriverCheckTag = 2114;
inline constexpr int kFileFormatPopUpTag = 2210;
inline constexpr int kJobTabBarTag = 2500;
inline constexpr int kOutputButtonTag = 4042;

}  // namespace qmk
