// The views of the main window, its two screens and the setting window's groups, by the
// names the controller's code uses. The screen factories (MainScreens.h) fill them; the
// controls inside are found by tag.
#pragma once

class QMenuBar;
class QScrollArea;
class QSplitter;
class QWidget;

namespace ztq {
class VuAnimationImageView;
class VuColoedView;
class VuFlatWindow;
class VuPopoverWindow;
class VuSettingGridView;
class VuWindow;
}  // namespace ztq

namespace qmk {

class ImageIBView;
class PreviewBaseView;

struct MainOutlets {
    // --- main window
    ztq::VuWindow* MainWindow = nullptr;
    QMenuBar* MainMenu = nullptr;
    QWidget* MainContentView = nullptr;

    // --- start screen
    QWidget* Top_ContentView = nullptr;
    QWidget* Top_HeaderView = nullptr;
    QWidget* Top_StepHeaderView = nullptr;
    QWidget* Top_FavoritHeaderView = nullptr;
    QWidget* Top_StepScan_BaseView = nullptr;
    QWidget* Top_StepScan_SubView = nullptr;
    QSplitter* Top_StepScan_SplitView = nullptr;
    QWidget* Top_StepScan_Step1_SplitSubView = nullptr;
    QWidget* Top_StepScan_Step2_SplitSubView = nullptr;
    QWidget* Top_FavoritScan_BaseView = nullptr;
    QWidget* Top_FavoritScan_SubView = nullptr;
    QWidget* InputPanel_IBView = nullptr;
    QWidget* OutputPanel_IBView = nullptr;
    QWidget* JobPanel_IBView = nullptr;

    // --- scanning screen
    QWidget* Scan_ContentView = nullptr;
    QWidget* Scan_HeaderView = nullptr;
    QWidget* Scan_Preview_HeaderView = nullptr;
    QWidget* Scan_SeparateView = nullptr;
    QWidget* Scan_ImageProc_HeaderView = nullptr;
    QSplitter* Scan_SplitView = nullptr;
    QWidget* Scan_Thumbnail_SplitSubView = nullptr;
    QWidget* Scan_Preview_SplitSubView = nullptr;
    ImageIBView* Scan_PreImage_IBView = nullptr;
    QScrollArea* Scan_PreviewScrollView = nullptr;
    PreviewBaseView* Scan_PreviewBaseView = nullptr;
    QWidget* Scan_ImageProc_BaseView = nullptr;
    QWidget* Scan_ImageProc_SubView = nullptr;
    QWidget* Scan_InfoView = nullptr;
    // The output pager, in the header beside the output title 4033.
    QWidget* Scan_OutputSetting_Pagenation = nullptr;
    ztq::VuColoedView* mCornerView = nullptr;

    // --- setting window and its groups (shown, stacked and filled by the setting window)
    ztq::VuPopoverWindow* SettingWindow = nullptr;
    QWidget* Setting_ContentView = nullptr;
    QWidget* Setting_FooterView = nullptr;
    QWidget* Setting_Tab_View = nullptr;
    QWidget* Setting_Input_View = nullptr;
    QWidget* Setting_InputHeader_View = nullptr;
    ztq::VuSettingGridView* Setting_ColorMode_View = nullptr;
    ztq::VuSettingGridView* Setting_PaperSize_View = nullptr;
    ztq::VuSettingGridView* Setting_Resolution_View = nullptr;
    ztq::VuSettingGridView* Setting_ScanSide_View = nullptr;
    ztq::VuSettingGridView* Setting_DeskewDocument_View = nullptr;
    ztq::VuSettingGridView* Setting_DeskewCharDir_View = nullptr;
    ztq::VuSettingGridView* Setting_UseDriver_View = nullptr;
    QWidget* Setting_Output_View = nullptr;
    QWidget* Setting_OutputHeader_View = nullptr;
    ztq::VuSettingGridView* Setting_OutputType_View = nullptr;
    ztq::VuSettingGridView* Setting_FileName_View = nullptr;
    ztq::VuSettingGridView* Setting_FileFormat_View = nullptr;
    ztq::VuSettingGridView* Setting_FileSave_View = nullptr;
    QWidget* Setting_Whole_View = nullptr;
    QWidget* Setting_WholeHeader_View = nullptr;
    QWidget* Setting_Title_View = nullptr;
    ztq::VuSettingGridView* Setting_WholeIcon_View = nullptr;
    QWidget* Setting_Option_View = nullptr;
    QWidget* Setting_OptionHeader_View = nullptr;
    ztq::VuSettingGridView* Setting_EditImage_View = nullptr;
    ztq::VuSettingGridView* Setting_AddScan_View = nullptr;
    ztq::VuSettingGridView* Setting_AssignContents_View = nullptr;
    ztq::VuSettingGridView* Setting_OrderContents_View = nullptr;

    // --- other windows
    // A plain window; the process and completion windows are flat ones.
    QWidget* AboutWindow = nullptr;
    ztq::VuFlatWindow* ProcessWindow = nullptr;
    ztq::VuFlatWindow* CompleteWindow = nullptr;
    ztq::VuAnimationImageView* AnimationImageView = nullptr;
};

}  // namespace qmk
