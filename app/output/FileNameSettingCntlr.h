// The file-name rule of an output and its naming dialog.
//
//   currentFileName        free name [+ date + time] [+ "_" counter] + "." extension, made
//                          safe as one path component ("/" and NUL become "_", at most 255
//                          bytes, the free name cut first)
//   checkFileNameSetting   the rule's check before a scan; throws QmkException by key
//   startNumberWhileTyping / startNumberForDigits / fileNameLayoutWidth
//                          the dialog's plain rules
//
// The static members live in qmk_output; the dialog (sharedFileNameSettingCntlr and the
// instance members) in qmk_output_dialogs. Main thread only for the dialog.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace ztq {
class VuWindow;
}

namespace qmk {

class OutputModel;

// A local date and time as the name shows it.
struct FileNameDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
using FileNameClock = std::function<FileNameDateTime()>;

// Longest name one path component may carry.
inline constexpr std::size_t kFileNameMaxBytes = 255;

// What the check looks at.
struct FileNameCheckValues {
    std::string freeFileName;
    bool isUseFNSetting = true;
    bool isAddDateTime = false;
    bool isAddNumber = false;
};

// The measured widths of the naming dialog's texts and controls (points).
struct FileNameLayoutWidths {
    double panel = 0, label100 = 0, check102 = 0, popup103 = 0, check104 = 0, popup105 = 0, field106 = 0,
           label107 = 0, button108 = 0, button109 = 0;
};

class FileNameSettingCntlr {
public:
    // --- the rule (no widgets) ---

    // The output's file name at the clock's time; "" for null.
    static std::string currentFileName(const OutputModel* output);
    static std::string currentFileName(const OutputModel* output, const FileNameDateTime& now);
    // The clock of currentFileName (null: the local time).
    static void setClock(FileNameClock clock);
    static FileNameDateTime now();

    // Throws QmkException "Err_NonFileNameForJobScan", "Err_HeadCharDotFileName",
    // "Err_NonFileNameOnlyNum", "Err_NonFileName" or "Err_InValidFileName", checked in that
    // order; the free name counts without its leading and trailing blanks.
    static void checkFileNameValues(const FileNameCheckValues& values);
    static void checkFileNameSetting(const OutputModel& output);

    // The start-number field while typing: the typed number clamped to 1..largest of
    // `digits`, zero-padded to the typed length (at most `digits`).
    static std::string startNumberWhileTyping(const std::string& typed, int digits);
    // The start number after the digit count changed: the largest of `digits` when it
    // has more digits, else unchanged.
    static int startNumberForDigits(int startNum, int digits);
    // The dialog's width: never narrower, rounded up to a whole point.
    static double fileNameLayoutWidth(const FileNameLayoutWidths& w);

    // --- the dialog ---

    static FileNameSettingCntlr* sharedFileNameSettingCntlr();
    static void terminateFileNameSettingCntlr();

    ztq::VuWindow* fileNameSettingPanel() const;
    // Opens the dialog over `parent` on `output`; nothing when either is null.
    void runModalFileNameSetting(QWidget* parent, std::shared_ptr<OutputModel> output);
    // The output's rule, or the dialog's values for null.
    void checkFileNameSetting(const OutputModel* output) const;
    const std::shared_ptr<OutputModel>& tmpFileNameOutputModel() const { return mTmpFileNameOutputModel; }

    void changeFileNameSetting(QWidget* sender);
    void closeFileNameSetting(QWidget* sender);
    void changeDigit();
    void controlTextDidChange();
    void controlTextDidEndEditing();

    void initFileNameCntlr();
    void updateFileNameCntlr();
    void updateFileNameDisplay();
    void adjustLayoutInFileName();

    ~FileNameSettingCntlr();

private:
    FileNameSettingCntlr();
    struct Panel;
    std::unique_ptr<Panel> mPanel;
    std::shared_ptr<OutputModel> mTmpFileNameOutputModel;
    QPointer<QWidget> mParent;
};

}  // namespace qmk
