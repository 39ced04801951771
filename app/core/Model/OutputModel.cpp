/*
 * Turns an output panel's settings into a flat plist dictionary and back, and copies them from
 * panel to panel. One table of member pointers drives the reading, writing and copying of flags
 * and numbers, while the optional strings are handled one by one beside it. Reading fills a
 * freshly constructed model, so the constructor's language and folder defaults are in place before
 * stored values go over them. The display methods derive names and pictures from the format number
 * or from the WholeModel.
 */
#include "OutputModel.h"

#include <QDir>

#include <array>
#include <utility>

#include "DesktopServices.h"
#include "QmkUtilsMethod.h"

namespace qmk {

namespace {

// Only the selection and the strings have their keys here; those of the flags and numbers stand in
// numberFields().
constexpr std::string_view kIsSelectedKey = "Output_IsSelectedKey";
constexpr std::string_view kPluginIDKey = "Output_PluginIDKey";
constexpr std::string_view kPluginGUIDKey = "Output_PluginGUIDKey";
constexpr std::string_view kFreeFileNameKey = "Output_FreeFileNameKey";
constexpr std::string_view kFileSavePathKey = "Output_FileSavePathKey";

// The OCR language that each application language starts with; the first match counts.
constexpr std::array<std::pair<std::string_view, int>, 13> sOCRParam{{{"ja", 0},
                                                                      {"en", 2},
                                                                      {"es", 3},
                                                                      {"fr", 4},
                                                                      {"de", 5},
                                                                      {"it", 6},
                                                                      {"nl", 7},
                                                                      {"ko", 2},
                                                                      {"zh-Hans", 8},
                                                                      {"zh-Hant", 9},
                                                                      {"pt", 10},
                                                                      {"ru", 11},
                                                                      {"tr", 12}}};

// Indexed by mFileFormatType, as is sFileTypeIcons, so both must keep one order: 2 gives
// "FileFormat_JPEG" here and "panel_jpeg.png" there.
constexpr std::array<std::string_view, 4> sFileFormatNames{"FileFormat_PDF", "FileFormat_TIFF",
                                                           "FileFormat_JPEG", "FileFormat_PNG"};
constexpr std::array<std::string_view, 4> sFileTypeIcons{"panel_pdf.png", "panel_tiff.png", "panel_jpeg.png",
                                                         "panel_png.png"};

// A missing key or a value that is not a string leaves the field alone, so the constructor's
// default survives. A stored empty string does replace it.
void readOptionalString(const StoredSource& src, std::string_view key, std::optional<std::string>& field) {
    if (const plist::Value* v = src.objectForKey(key)) {
        if (const std::string* s = v->asString()) {
            field = *s;
        }
    }
}

// "~" and "~/..." with the home folder put in; any other path as it is.
std::string expandTilde(const std::string& path) {
    // "~/Scans" keeps "/Scans" through substr(1), and "~" alone adds nothing to the home folder. A
    // form such as "~name/Scans" passes through unchanged.
    if (path == "~" || path.starts_with("~/")) {
        return QDir::homePath().toStdString() + path.substr(1);
    }
    return path;
}

// Whole tags are compared, so a longer tag such as "en-GB" gets 2, not the 1 of "en".
int dateTimeTypeFor(const std::string& language) {
    if (language == "ja") {
        return 3;
    }
    if (language == "en") {
        return 1;
    }
    if (language == "zh-Hans" || language == "zh-Hant" || language == "ko") {
        return 0;
    }
    return 2;
}

// "zh-Hant" gives 9; a tag missing from the table, such as "sv", gives 2, the same as "en".
int ocrLangTypeFor(const std::string& language) {
    for (const auto& [tag, type] : sOCRParam) {
        if (tag == language) {
            return type;
        }
    }
    return 2;
}

}  // namespace

// A stored number or BOOL, in the order the stored form writes them.
struct OutputModel::NumberField {
    std::string_view key;
    // Exactly one of the two pointers is set in a row. The loops test only flag and otherwise go
    // through number, so a row with neither would dereference a null member pointer.
    bool OutputModel::*flag;
    int OutputModel::*number;
};

// A new bool or int setting needs one row here to be read, saved and copied; without it the
// setting silently keeps its default in all three.
std::span<const OutputModel::NumberField> OutputModel::numberFields() {
    // The size must match the rows: too many rows do not compile, but too few leave empty ones at
    // the end, with both pointers null.
    static constexpr std::array<NumberField, 18> kFields{{
        {"Output_IsUseFNSettingKey", &OutputModel::mIsUseFNSetting, nullptr},
        {"Output_IsAddDateTimeKey", &OutputModel::mIsAddDateTime, nullptr},
        {"Output_DateTimeTypeKey", nullptr, &OutputModel::mDateTimeType},
        {"Output_IsAddNumberKey", &OutputModel::mIsAddNumber, nullptr},
        {"Output_DigitTypeKey", nullptr, &OutputModel::mDigitType},
        {"Output_StartNumKey", nullptr, &OutputModel::mStartNum},
        {"Output_FileFormatTypeKey", nullptr, &OutputModel::mFileFormatType},
        {"Output_FileOp_MultiType_PDFKey", nullptr, &OutputModel::mFileOpMultiTypePDF},
        {"Output_MultiPageNum_PDFKey", nullptr, &OutputModel::mMultiPageNumPDF},
        {"Output_IsPDFAKey", &OutputModel::mIsPDFA, nullptr},
        {"Output_FileOp_CompTypeKey", nullptr, &OutputModel::mFileOpCompType},
        {"Output_CompRate_PDFKey", nullptr, &OutputModel::mCompRatePDF},
        {"Output_IsAddOCRKey", &OutputModel::mIsAddOCR, nullptr},
        {"Output_FileOp_OCRLangTypeKey", nullptr, &OutputModel::mFileOpOCRLangType},
        {"Output_FileOp_MultiType_TIFFKey", nullptr, &OutputModel::mFileOpMultiTypeTIFF},
        {"Output_MultiPageNum_TIFFKey", nullptr, &OutputModel::mMultiPageNumTIFF},
        {"Output_CompRate_JPEGKey", nullptr, &OutputModel::mCompRateJPEG},
        {"Output_SaveTypeKey", nullptr, &OutputModel::mSaveType},
    }};
    return kFields;
}

// The member initializers run first; the body then replaces the two language-dependent numbers and
// sets the folder.
OutputModel::OutputModel() {
    const std::string language = QmkUtilsMethod::currentLocaleStr();
    mDateTimeType = dateTimeTypeFor(language);
    mFileOpOCRLangType = ocrLangTypeFor(language);
    const QString desktop = ztq::desktop::DesktopServices::userFolder(ztq::desktop::UserFolder::Desktop);
    // Without a Desktop folder the path stays nullopt rather than becoming an empty string.
    if (!desktop.isEmpty()) {
        mFileSavePath = desktop.toStdString();
    }
}

int OutputModel::defaultDateTimeType() {
    return dateTimeTypeFor(QmkUtilsMethod::currentLocaleStr());
}

int OutputModel::defaultOCRLangType() {
    return ocrLangTypeFor(QmkUtilsMethod::currentLocaleStr());
}

// The static empty string gives the returned reference something lasting to point to when the
// optional is unset.
const std::string& OutputModel::valueOrEmpty(const std::optional<std::string>& s) {
    static const std::string kEmpty;
    return s ? *s : kEmpty;
}

// Expansion happens on each call and mFileSavePath keeps its "~", so callers see the full path
// while the member stays as it was set.
std::optional<std::string> OutputModel::fileSavePath() const {
    if (!mFileSavePath || mFileSavePath->empty()) {
        return std::nullopt;
    }
    return expandTilde(*mFileSavePath);
}

std::shared_ptr<OutputModel> OutputModel::initWithOutputModelDict(const plist::Value* dict) {
    auto model = std::make_shared<OutputModel>();
    StoredSource src(dict);
    model->readFrom(src);
    return model;
}

void OutputModel::readFrom(const StoredSource& src) {
    // The base class keeps its selection private, so the value goes through a local that starts as
    // unselected.
    bool selected = false;
    readBool(src, kIsSelectedKey, selected);
    setIsSelected(selected);
    // Needs a WholeModel, which a newly constructed model has. The setter can make it null later,
    // which is why saving tests for it.
    mWholeModel->readFrom(src);
    readOptionalString(src, kPluginIDKey, mPluginID);
    readOptionalString(src, kPluginGUIDKey, mPluginGUID);
    readOptionalString(src, kFreeFileNameKey, mFreeFileName);
    for (const NumberField& field : numberFields()) {
        if (field.flag != nullptr) {
            readBool(src, field.key, this->*field.flag);
        } else {
            readInt(src, field.key, this->*field.number);
        }
    }
    readOptionalString(src, kFileSavePathKey, mFileSavePath);
}

void OutputModel::saveOutputModel(plist::Dictionary* dict) const {
    StoredTarget dst(dict);
    dst.setObject(kIsSelectedKey, isSelected());
    if (mWholeModel) {
        mWholeModel->writeTo(dst);
    }
    // The pairs hold pointers, so no string is copied for the loop: *value is the optional and
    // **value its text. An empty string is written; only nullopt is left out.
    for (const auto& [key, value] : {std::pair{kPluginIDKey, &mPluginID},
                                     {kPluginGUIDKey, &mPluginGUID},
                                     {kFreeFileNameKey, &mFreeFileName}}) {
        if (*value) {
            dst.setObject(key, **value);
        }
    }
    for (const NumberField& field : numberFields()) {
        if (field.flag != nullptr) {
            dst.setObject(field.key, this->*field.flag);
        } else {
            dst.setObject(field.key, this->*field.number);
        }
    }
    // The expanded path is stored, so "~/Scans" is written with the home folder in it. With no key
    // written, a later read keeps the constructor's Desktop folder.
    if (std::optional<std::string> path = fileSavePath()) {
        dst.setObject(kFileSavePathKey, std::move(*path));
    }
    dst.commit();
}

std::vector<std::shared_ptr<OutputModel>> OutputModel::modelListFromDictList(const plist::Value* list) {
    // The qmk:: prefix is needed: inside the class the bare name would find this member instead of
    // the shared template.
    return qmk::modelListFromDictList<OutputModel>(list, &OutputModel::initWithOutputModelDict);
}

plist::Array OutputModel::dictListFromModelList(const std::vector<std::shared_ptr<OutputModel>>& models) {
    return qmk::dictListFromModelList(models, &OutputModel::saveOutputModel);
}

// Lets code holding only a PanelModel pointer copy an output; copy() gives the same result with
// its own type.
std::shared_ptr<PanelModel> OutputModel::copyWithZone() const {
    return copy();
}

std::shared_ptr<OutputModel> OutputModel::copy() const {
    auto model = std::make_shared<OutputModel>();
    // The copy gets its own WholeModel, and a null one stays null instead of leaving the
    // constructor's in place.
    model->mWholeModel = mWholeModel ? mWholeModel->copyWithZone() : nullptr;
    model->copyStoredFields(*this);
    return model;
}

void OutputModel::copydataOutputModel(const OutputModel* src, OutputModel* dst) {
    if (src != nullptr && dst != nullptr && src != dst) {
        dst->copyStoredFields(*src);
    }
}

// Selection, WholeModel and run-time lists are left out, which lets copydataOutputModel refill an
// output in place.
void OutputModel::copyStoredFields(const OutputModel& from) {
    mPluginID = from.mPluginID;
    mPluginGUID = from.mPluginGUID;
    mFreeFileName = from.mFreeFileName;
    for (const NumberField& field : numberFields()) {
        if (field.flag != nullptr) {
            this->*field.flag = from.*field.flag;
        } else {
            this->*field.number = from.*field.number;
        }
    }
    // Takes the raw member, not fileSavePath(), so a "~" or an unset path is carried over as it
    // is.
    mFileSavePath = from.mFileSavePath;
}

std::string OutputModel::dispFileFormatType() const {
    // The number may come straight from a stored dictionary, so it is checked before it is used as
    // an index.
    if (mFileFormatType < 0 || mFileFormatType >= static_cast<int>(sFileFormatNames.size())) {
        return {};
    }
    return QmkUtilsMethod::localizedString(sFileFormatNames[static_cast<std::size_t>(mFileFormatType)]);
}

std::string OutputModel::dispFileFormatImageName() const {
    if (mFileFormatType < 0 || mFileFormatType >= static_cast<int>(sFileTypeIcons.size())) {
        return {};
    }
    return std::string(sFileTypeIcons[static_cast<std::size_t>(mFileFormatType)]);
}

QImage OutputModel::dispFileFormatImage() const {
    return WholeModel::iconImageWithPath(dispFileFormatImageName());
}

QImage OutputModel::dispIcon() const {
    // An output whose WholeModel was set to null answers a null image.
    if (!mWholeModel) {
        return {};
    }
    return WholeModel::iconImageWithPath(mWholeModel->useAlternateIcon() ? mWholeModel->alternateIconPath()
                                                                         : mWholeModel->iconPath());
}

}  // namespace qmk
