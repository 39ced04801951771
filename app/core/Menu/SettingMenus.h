// The setting pop-up menus as plain item lists: the fixed tables (localization key, tag,
// image name), which rows a device type or language shows, the per-plug-in file-format
// menus, the OCR-language list under PDF/A and the output-type items. The widgets in
// app/core/Widgets turn these into pop-up buttons.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qmk {

class OutputServices;

// One item: its title's localization key, an image name ("" for none) and its tag.
struct MenuRow {
    std::string_view key;
    std::string_view image;
    int tag = 0;
    friend bool operator==(const MenuRow&, const MenuRow&) = default;
};

// The capability that allows the photo colour modes (tags 2 and 4).
inline constexpr std::uint16_t kPhotoModeCap = 0x819A;

inline constexpr std::array<MenuRow, 6> sColorModeInfo = {{
    {"Color_ColBWDetector", "", 0},
    {"Color_Color", "", 1},
    {"Color_Color_Photo", "", 2},
    {"Color_Gray", "", 3},
    {"Color_Gray_Photo", "", 4},
    {"Color_BW", "", 5},
}};

inline constexpr std::array<MenuRow, 8> sPaperSizeInfo = {{
    {"PaperSize_Auto", "", 0},
    {"PaperSize_A4", "", 1},
    {"PaperSize_A5", "", 2},
    {"PaperSize_A6", "", 3},
    {"PaperSize_B5", "", 4},
    {"PaperSize_B6", "", 5},
    {"PaperSize_Legal", "", 6},
    {"PaperSize_Letter", "", 7},
}};

inline constexpr std::array<MenuRow, 6> sResolutionInfo = {{
    {"Resolution_Auto", "", 0},
    {"Resolution_150", "", 1},
    {"Resolution_200", "", 2},
    {"Resolution_300", "", 3},
    {"Resolution_400", "", 4},
    {"Resolution_600", "", 5},
}};

// The images belong to the input's display; the menu shows none.
inline constexpr std::array<MenuRow, 3> sScanSideInfo = {{
    {"ReadPage_Skip", "RDV_READ_Skip_E", 0},
    {"ReadPage_One", "RDV_READ_Simplex_E", 1},
    {"ReadPage_Both", "RDV_READ_Duplex_E", 2},
}};

inline constexpr std::array<MenuRow, 3> sSkewInfo = {{
    {"Skew_Off", "", 0},
    {"Skew_Paper", "", 1},
    {"Skew_Contents", "", 2},
}};

inline constexpr std::array<MenuRow, 4> sFileFormatInfo = {{
    {"FileFormat_PDF", "icn_pdf", 0},
    {"FileFormat_TIFF", "icn_tiff", 1},
    {"FileFormat_JPEG", "icn_jpeg", 2},
    {"FileFormat_PNG", "icn_png", 3},
}};

// The destination-folder items carry pictures of the desktop rather than named images.
enum class FileSaveImage { PicturesFolder, DocumentsFolder, DesktopFolder, GenericFolder, Empty };
struct FileSaveRow {
    std::string_view key;
    int tag = 0;
    FileSaveImage image = FileSaveImage::Empty;
};
// Tag 3 has no key: the setting window shows the chosen folder's path as its title; tag 4
// lets the user pick that folder.
inline constexpr std::array<FileSaveRow, 5> sFileSaveInfo = {{
    {"FileSave_Picture", 0, FileSaveImage::PicturesFolder},
    {"FileSave_Document", 1, FileSaveImage::DocumentsFolder},
    {"FileSave_Desktop", 2, FileSaveImage::DesktopFolder},
    {"", 3, FileSaveImage::GenericFolder},
    {"FileSave_Action", 4, FileSaveImage::Empty},
}};

inline constexpr std::array<MenuRow, 4> sFileNameDateTimeInfo = {{
    {"DateTime_YYYYMMDD", "", 0},
    {"DateTime_MMDDYYYY", "", 1},
    {"DateTime_DDMMYYYY", "", 2},
    {"DateTime_Jap_YYYYMMDD", "", 3},
}};

inline constexpr std::array<MenuRow, 6> sFileNameNumberInfo = {{
    {"NumberAdd_1digit", "", 0},
    {"NumberAdd_2digit", "", 1},
    {"NumberAdd_3digit", "", 2},
    {"NumberAdd_4digit", "", 3},
    {"NumberAdd_5digit", "", 4},
    {"NumberAdd_6digit", "", 5},
}};

inline constexpr std::array<MenuRow, 2> sPDFCompPopInfo = {{
    {"Compress_Non", "", 0},
    {"Compress_High", "", 1},
}};

inline constexpr std::array<MenuRow, 13> sPDFOCRLangInfo = {{
    {"OCRLang_JE", "", 0},
    {"OCRLang_Jap", "", 1},
    {"OCRLang_Eng", "", 2},
    {"OCRLang_Spa", "", 3},
    {"OCRLang_Fre", "", 4},
    {"OCRLang_Deu", "", 5},
    {"OCRLang_Ity", "", 6},
    {"OCRLang_Ned", "", 7},
    {"OCRLang_zhCn", "", 8},
    {"OCRLang_zhTW", "", 9},
    {"OCRLang_Pt", "", 10},
    {"OCRLang_Ru", "", 11},
    {"OCRLang_Tr", "", 12},
}};

// A job's scanner button: "not assigned", then the button bits.
inline constexpr std::array<int, 10> sScanBtnStatusInfo = {-1, 1, 2, 4, 8, 16, 32, 64, 128, 256};

// The colour rows; tags 2 and 4 only with photo mode.
std::vector<MenuRow> colorModeRows(bool photoMode);
// ... as the current device type allows.
std::vector<MenuRow> colorModeRows();

// The date rows; the Japanese order only when the application runs in Japanese.
std::vector<MenuRow> fileNameDateTimeRows(bool japanese);
// ... for the language the application runs in.
std::vector<MenuRow> fileNameDateTimeRows();

// A button item: its key's text, filled with `number` when that is above 0.
struct ButtonRow {
    std::string_view key;
    int number = 0;
    int tag = 0;
    friend bool operator==(const ButtonRow&, const ButtonRow&) = default;
};
// "NotAllocBtn" (-1), then nine numbered buttons with several job buttons, else
// "StartButton" (1).
std::vector<ButtonRow> scanBtnStatusRows(bool multipleButtons);
// ... for the current device type.
std::vector<ButtonRow> scanBtnStatusRows();

// The OCR languages a PDF/A file can be made with: 2-7 and 10.
bool isConvertableWithPDFA(int ocrLang);

struct OCRLangList {
    bool notAllowed = false;  // the requested language cannot go with PDF/A
    int ocrLang = 0;          // the language to select (2 in place of one not allowed)
    std::vector<MenuRow> rows;
};
// With PDF/A on a button that is in use (enabled and already filled), only the PDF/A
// languages, a language outside them giving way to 2; otherwise every language.
OCRLangList ocrLangList(bool pdfA, bool buttonInUse, int ocrLang);

// The file-format menus: the base menu of every format and one copy per plug-in keeping
// only the formats that plug-in writes. Lookups take the first entry of a name.
inline constexpr char kFileFormatBaseMenuKey[] = "FileFormatBaseMenuKey";
class FileFormatMenus {
public:
    using Menu = std::vector<MenuRow>;

    // Empties the list, then keeps every format as the base entry and shows it.
    void setBase();
    // Appends a copy of the base menu with the rows whose tag is in `formats` under the
    // plug-in id; nothing without an id or a base entry.
    void addOtherMenu(const std::vector<int>& formats, const std::string& pluginID);
    // Shows the entry of the id (the base for none or an empty one). False, and the shown
    // menu stays, for an id without an entry.
    bool changeMenuByPluginID(const std::optional<std::string>& pluginID);
    // Removes the id's first entry, showing the base first when that entry was shown.
    // True when the shown menu changed.
    bool removeMenuByPluginID(const std::string& pluginID);

    // The rows shown now (kept even when their entry is removed).
    const Menu& shownMenu() const { return mShown; }
    const std::vector<std::pair<std::string, Menu>>& entries() const { return mEntries; }

private:
    std::vector<std::pair<std::string, Menu>> mEntries;
    std::optional<std::size_t> mShownIndex;
    Menu mShown;
};

// One plug-in's output-type item: its title, its position in the plug-in list and its
// icon path ("" for none).
struct OutputTypeRow {
    std::string title;
    int tag = 0;
    std::string iconPath;
    friend bool operator==(const OutputTypeRow&, const OutputTypeRow&) = default;
};
inline constexpr char kOutputTypeToFileKey[] = "OutputType_ToFile";
inline constexpr char kOutputTypeToFileImage[] = "icn_folder";
inline constexpr int kOutputTypeToFileTag = -1;
// The plug-in items in list order, from the plug-in host (none answering: empty titles
// and paths, tag -1).
std::vector<OutputTypeRow> outputTypeRows(const std::vector<std::string>& pluginIDs,
                                          const OutputServices* host);

}  // namespace qmk
