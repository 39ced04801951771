// One output panel: what becomes of the scanned pages, a plain file output (format,
// options, naming rule, destination folder) or one handed to a send plug-in. Stored as
// one flat dictionary: "Output_IsSelectedKey", the WholeModel's keys, then the setting's
// own keys in field order ("Output_PluginIDKey" ... "Output_FileSavePathKey").
//
//   OutputModel()            every default; the date format and the OCR language follow
//                            the language the application runs in, asked at each creation
//   initWithOutputModelDict  read the stored form (null: the user defaults)
//   saveOutputModel          write it: the three id and name strings only when set, the
//                            folder last and only when there is one
//   copy                     an unselected copy with use count 0, without run-time lists;
//                            it keeps the plug-in's settings id
//   copydataOutputModel      the stored fields into an existing output, which keeps its
//                            WholeModel, selection and run-time lists
//   disp*                    what the panel grid and the setting window show
//
// Three run-time lists are never stored or copied: the setting window's editing slots,
// the folder of the current run's files and the files written for this output.
#pragma once

#include <QImage>
#include <QMetaType>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "PanelModel.h"
#include "StoredForm.h"
#include "WholeModel.h"

namespace qmk {

class OutputModel;

// One editing slot of the setting window: the defaults of an output type and the copy the
// window edits. `id` is a plug-in id, or kFileOutputEditingID for the plain file output.
struct EditingPluginInfo {
    std::string id;
    std::shared_ptr<OutputModel> def;  // "Plugin_Def_OutputModel_Key"
    std::shared_ptr<OutputModel> mod;  // "Plugin_Mod_OutputModel_Key"
};

inline constexpr std::string_view kFileOutputEditingID = "-1";

class OutputModel : public PanelModel {
public:
    OutputModel();

    static std::shared_ptr<OutputModel> initWithOutputModelDict(const plist::Value* dict);
    void saveOutputModel(plist::Dictionary* dict) const;
    static std::vector<std::shared_ptr<OutputModel>> modelListFromDictList(const plist::Value* list);
    static plist::Array dictListFromModelList(const std::vector<std::shared_ptr<OutputModel>>& models);

    // The defaults that follow the application's language (QmkUtilsMethod::currentLocaleStr):
    // 3 for "ja", 1 for "en", 0 for Chinese and Korean, else 2; the OCR language of the
    // language table, else 2 (English).
    static int defaultDateTimeType();
    static int defaultOCRLangType();

    std::shared_ptr<PanelModel> copyWithZone() const override;
    std::shared_ptr<OutputModel> copy() const;
    // Nothing happens when either is null or both are one output.
    static void copydataOutputModel(const OutputModel* src, OutputModel* dst);

    // A send plug-in is named.
    bool isValidPlugin() const { return !mPluginID.value_or("").empty(); }
    WholeModel* wholeModel() const override { return mWholeModel.get(); }
    // The localized name of the file format, "" for a format outside 0..3.
    std::string dispFileFormatType() const;
    // The picture of the file format ("panel_pdf.png" ...), "" for another format.
    std::string dispFileFormatImageName() const;
    QImage dispFileFormatImage() const;
    // The user's icon when chosen, else the panel's icon path; null for none.
    QImage dispIcon() const override;

    const std::shared_ptr<WholeModel>& output_WholeModel() const { return mWholeModel; }
    void setOutput_WholeModel(std::shared_ptr<WholeModel> model) { mWholeModel = std::move(model); }

    // The send plug-in's id (its bundle's file name), "" for a plain file output. A
    // string set to nullopt is not written.
    const std::string& pluginID() const { return valueOrEmpty(mPluginID); }
    void setPluginID(std::optional<std::string> id) { mPluginID = std::move(id); }
    // The id of this output's settings record inside the plug-in.
    const std::string& pluginGUID() const { return valueOrEmpty(mPluginGUID); }
    void setPluginGUID(std::optional<std::string> id) { mPluginGUID = std::move(id); }
    // The base file name the user typed.
    const std::string& freeFileName() const { return valueOrEmpty(mFreeFileName); }
    void setFreeFileName(std::optional<std::string> name) { mFreeFileName = std::move(name); }

    bool isUseFNSetting() const { return mIsUseFNSetting; }
    void setIsUseFNSetting(bool on) { mIsUseFNSetting = on; }
    bool isAddDateTime() const { return mIsAddDateTime; }
    void setIsAddDateTime(bool on) { mIsAddDateTime = on; }
    // 0 year-month-day, 1 month-day-year, 2 day-month-year, 3 the localized form.
    int dateTimeType() const { return mDateTimeType; }
    void setDateTimeType(int type) { mDateTimeType = type; }
    bool isAddNumber() const { return mIsAddNumber; }
    void setIsAddNumber(bool on) { mIsAddNumber = on; }
    // Digits of the sequence number minus 1 (0..5).
    int digitType() const { return mDigitType; }
    void setDigitType(int type) { mDigitType = type; }
    int startNum() const { return mStartNum; }
    void setStartNum(int number) { mStartNum = number; }
    // 0 PDF, 1 TIFF, 2 JPEG, 3 PNG.
    int fileFormatType() const { return mFileFormatType; }
    void setFileFormatType(int type) { mFileFormatType = type; }
    // 0 one file, 1 a new file every multiPageNum_PDF pages.
    int fileOp_MultiType_PDF() const { return mFileOpMultiTypePDF; }
    void setFileOp_MultiType_PDF(int type) { mFileOpMultiTypePDF = type; }
    int multiPageNum_PDF() const { return mMultiPageNumPDF; }
    void setMultiPageNum_PDF(int pages) { mMultiPageNumPDF = pages; }
    bool isPDFA() const { return mIsPDFA; }
    void setIsPDFA(bool on) { mIsPDFA = on; }
    // 0 normal, 1 high compression.
    int fileOp_CompType() const { return mFileOpCompType; }
    void setFileOp_CompType(int type) { mFileOpCompType = type; }
    int compRate_PDF() const { return mCompRatePDF; }
    void setCompRate_PDF(int rate) { mCompRatePDF = rate; }
    bool isAddOCR() const { return mIsAddOCR; }
    void setIsAddOCR(bool on) { mIsAddOCR = on; }
    // OCR language 0..12.
    int fileOp_OCRLangType() const { return mFileOpOCRLangType; }
    void setFileOp_OCRLangType(int type) { mFileOpOCRLangType = type; }
    int fileOp_MultiType_TIFF() const { return mFileOpMultiTypeTIFF; }
    void setFileOp_MultiType_TIFF(int type) { mFileOpMultiTypeTIFF = type; }
    int multiPageNum_TIFF() const { return mMultiPageNumTIFF; }
    void setMultiPageNum_TIFF(int pages) { mMultiPageNumTIFF = pages; }
    int compRate_JPEG() const { return mCompRateJPEG; }
    void setCompRate_JPEG(int rate) { mCompRateJPEG = rate; }
    // 0 Pictures, 1 Documents, 2 Desktop, 3 fileSavePath.
    int saveType() const { return mSaveType; }
    void setSaveType(int type) { mSaveType = type; }
    // The folder with a leading "~" expanded to the home folder; nullopt when the stored
    // string is unset or empty.
    std::optional<std::string> fileSavePath() const;
    void setFileSavePath(std::optional<std::string> path) { mFileSavePath = std::move(path); }

    // Run-time lists (nullopt when there are none).
    std::optional<std::vector<EditingPluginInfo>>& tmpEditingPluginInfoList() { return mEditingList; }
    const std::optional<std::vector<EditingPluginInfo>>& tmpEditingPluginInfoList() const {
        return mEditingList;
    }
    void setTmpEditingPluginInfoList(std::optional<std::vector<EditingPluginInfo>> list) {
        mEditingList = std::move(list);
    }
    const std::optional<std::string>& tmpDirForSendPlugin() const { return mTmpDirForSendPlugin; }
    void setTmpDirForSendPlugin(std::optional<std::string> dir) { mTmpDirForSendPlugin = std::move(dir); }
    std::optional<std::vector<std::string>>& writeFilePathArray() { return mWriteFilePathArray; }
    const std::optional<std::vector<std::string>>& writeFilePathArray() const { return mWriteFilePathArray; }
    void setWriteFilePathArray(std::optional<std::vector<std::string>> paths) {
        mWriteFilePathArray = std::move(paths);
    }

private:
    struct NumberField;
    static std::span<const NumberField> numberFields();
    static const std::string& valueOrEmpty(const std::optional<std::string>& s);
    void readFrom(const StoredSource& src);
    void copyStoredFields(const OutputModel& from);

    std::shared_ptr<WholeModel> mWholeModel = std::make_shared<WholeModel>();
    std::optional<std::string> mPluginID = std::string();
    std::optional<std::string> mPluginGUID = std::string();
    std::optional<std::string> mFreeFileName = std::string();
    bool mIsUseFNSetting = true;
    bool mIsAddDateTime = true;
    int mDateTimeType = 2;
    bool mIsAddNumber = false;
    int mDigitType = 2;
    int mStartNum = 1;
    int mFileFormatType = 0;
    int mFileOpMultiTypePDF = 0;
    int mMultiPageNumPDF = 1;
    bool mIsPDFA = false;
    int mFileOpCompType = 0;
    int mCompRatePDF = 3;
    bool mIsAddOCR = true;
    int mFileOpOCRLangType = 2;
    int mFileOpMultiTypeTIFF = 0;
    int mMultiPageNumTIFF = 1;
    int mCompRateJPEG = 3;
    int mSaveType = 0;
    std::optional<std::string> mFileSavePath;

    std::optional<std::vector<EditingPluginInfo>> mEditingList;
    std::optional<std::string> mTmpDirForSendPlugin;
    std::optional<std::vector<std::string>> mWriteFilePathArray;
};

using OutputModelList = std::vector<std::shared_ptr<OutputModel>>;

}  // namespace qmk

// A control that stands for one output (a completion-window link) carries it in its
// property "outputModel".
Q_DECLARE_METATYPE(std::shared_ptr<qmk::OutputModel>)
