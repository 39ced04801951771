/*
 * Keeps one scan panel as an array of slots, one per row of kInputProperties, where the row's
 * width decides whether a slot's integer, real or data field counts. Construction fills the slots
 * with the table's defaults, reading lays the stored values over them, and saving turns each slot
 * back into a keyed value. For display, isUseDriverSetting() picks between the simple choices and
 * the driver capabilities; the current* methods reduce the chosen side to one small code or
 * number, which is then the index or key for texts and picture names.
 */
#include "InputModel.h"

#include <QString>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "DeviceType.h"
#include "QmkUtilsMethod.h"

namespace qmk {

namespace {

// Part of the stored format, like the storedKey of each table row: under another name the flag
// would not be found in dictionaries saved earlier.
constexpr std::string_view kIsSelectedKey = "Input_IsSelectedKey";
constexpr std::uint16_t kPhotoModeCapability = 0x819A;

// Built once, on first use, and then shared by every model that keeps this default. Sharing is
// possible because the bytes are const: a setter replaces the pointer in one slot and leaves the
// bytes alone.
const InputData& halftoneNone() {
    static const InputData kNone = std::make_shared<const plist::Data>(plist::Data{'N', 'o', 'n', 'e'});
    return kNone;
}

const InputData& identityCurve() {
    static const InputData kIdentity = [] {
        plist::Data curve(256);
        for (std::size_t i = 0; i < curve.size(); ++i) {
            // The largest index is 255, so the cast to a byte loses nothing.
            curve[i] = static_cast<std::uint8_t>(i);
        }
        return std::make_shared<const plist::Data>(std::move(curve));
    }();
    return kIdentity;
}

InputData defaultData(InputDataDefault kind) {
    switch (kind) {
        case InputDataDefault::HalftoneNone:
            return halftoneNone();
        case InputDataDefault::IdentityCurve:
            return identityCurve();
        case InputDataDefault::None:
            break;
    }
    return nullptr;
}

// The range of integers a field of this width holds.
std::pair<std::int64_t, std::int64_t> integerRange(InputWidth width) {
    // Used when reading stored numbers, to refuse what does not fit. Real, Data and Boolean rows
    // are handled before readFrom asks for a range. Integer shares the 32-bit range, since
    // storedValue writes it as a 32-bit number.
    switch (width) {
        case InputWidth::Boolean:
            return {0, 1};
        case InputWidth::Int16:
            return {std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
        case InputWidth::UInt16:
            return {0, std::numeric_limits<std::uint16_t>::max()};
        case InputWidth::UInt32:
            return {0, std::numeric_limits<std::uint32_t>::max()};
        case InputWidth::Integer:
        case InputWidth::Int32:
        case InputWidth::Real:
        case InputWidth::Data:
            break;
    }
    return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
}

// What an assignment of `value` to a field of this width leaves in it.
std::int64_t narrowed(InputWidth width, std::int64_t value) {
    // Wraps where integerRange refuses: 70000 put into a UInt16 field becomes 70000 - 65536 =
    // 4464, and 40000 put into an Int16 field becomes -25536. A Boolean is tested against zero
    // instead of cut, so 256 gives 1 and not the 0 of its low byte.
    switch (width) {
        case InputWidth::Boolean:
            return value != 0 ? 1 : 0;
        case InputWidth::Int16:
            return static_cast<std::int16_t>(value);
        case InputWidth::UInt16:
            return static_cast<std::uint16_t>(value);
        case InputWidth::UInt32:
            return static_cast<std::uint32_t>(value);
        case InputWidth::Integer:
        case InputWidth::Int32:
            return static_cast<std::int32_t>(value);
        case InputWidth::Real:
        case InputWidth::Data:
            break;
    }
    return value;
}

// A real truncated toward zero into an int, saturating; 0 for NaN.
int truncatedToInt(float value) {
    // NaN has to leave first: clamp would pass it through, and converting NaN to int is undefined.
    if (std::isnan(value)) {
        return 0;
    }
    // The limits are compared in double because a float cannot hold 2147483647; it would round up
    // to 2147483648, which no longer fits an int. Infinities end at the limits as well, and -2.7
    // gives -2.
    const double v = std::trunc(static_cast<double>(value));
    return static_cast<int>(std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

// `format` with its first "%d" replaced by `number`.
std::string formatWithInteger(std::string format, int number) {
    // A text without "%d" comes back unchanged, so a translation that lacks the placeholder shows
    // no number but does no harm. With 300, "%d dpi" becomes "300 dpi".
    if (auto at = format.find("%d"); at != std::string::npos) {
        format.replace(at, 2, std::to_string(number));
    }
    return format;
}

}  // namespace

// Compares the names row by row. The result points into the constant table itself, so it stays
// valid for the whole run and must not be freed.
const InputProperty* findInputProperty(std::string_view name) {
    for (const InputProperty& row : kInputProperties) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

// Slot i belongs to table row i, and slot() relies on the same numbering through InputProp. Only
// the field that the row's width selects is set here; the others keep their zero or null.
InputModel::InputModel() {
    for (std::size_t i = 0; i < kInputPropertyCount; ++i) {
        const InputProperty& row = kInputProperties[i];
        Slot& s = mSlots[i];
        if (row.width == InputWidth::Real) {
            s.real = static_cast<float>(row.defaultNumber);
        } else if (row.width == InputWidth::Data) {
            // Stores a pointer to the shared default bytes, not a copy of them.
            s.data.store(defaultData(row.defaultData));
        } else {
            s.integer = static_cast<std::int64_t>(row.defaultNumber);
        }
    }
}

std::int64_t InputModel::integerValue(InputProp prop) const {
    const Slot& s = slot(prop);
    switch (inputProperty(prop).width) {
        case InputWidth::Real:
            return truncatedToInt(s.real);
        case InputWidth::Data:
            return 0;
        default:
            return s.integer;
    }
}

// A value out of range wraps as narrowed() describes, while readFrom would drop the same value. A
// real row takes the nearest float, so whole numbers above 16777216 may be rounded.
void InputModel::setIntegerValue(InputProp prop, std::int64_t value) {
    const InputWidth width = inputProperty(prop).width;
    if (width == InputWidth::Real) {
        slot(prop).real = static_cast<float>(value);
    } else if (width != InputWidth::Data) {
        slot(prop).integer = narrowed(width, value);
    }
}

float InputModel::realValue(InputProp prop) const {
    const Slot& s = slot(prop);
    switch (inputProperty(prop).width) {
        case InputWidth::Real:
            return s.real;
        case InputWidth::Data:
            return 0;
        default:
            return static_cast<float>(s.integer);
    }
}

void InputModel::setRealValue(InputProp prop, float value) {
    const InputWidth width = inputProperty(prop).width;
    if (width == InputWidth::Real) {
        slot(prop).real = value;
    } else if (width != InputWidth::Data) {
        // Truncation comes before narrowing, so 0.9 written to a Boolean row becomes 0 and then
        // false, and 70000.9 written to a UInt16 row becomes 70000 and then 4464.
        slot(prop).integer = narrowed(width, truncatedToInt(value));
    }
}

InputData InputModel::dataValue(InputProp prop) const {
    // The returned pointer shares ownership of the bytes, so they stay alive for the caller even
    // if another value is stored in the slot meanwhile.
    return inputProperty(prop).width == InputWidth::Data ? slot(prop).data.load() : nullptr;
}

void InputModel::setDataValue(InputProp prop, InputData value) {
    if (inputProperty(prop).width == InputWidth::Data) {
        slot(prop).data.store(std::move(value));
    }
}

plist::Value InputModel::storedValue(InputProp prop) const {
    const Slot& s = slot(prop);
    // The width also fixes the kind of the written number, which readFrom checks when it reads the
    // value back.
    switch (inputProperty(prop).width) {
        case InputWidth::Boolean:
            return s.integer != 0;
        case InputWidth::UInt32:
            // Kept unsigned so that a value such as 3000000000 does not turn negative; the 32-bit
            // signed result at the end would not hold it.
            return static_cast<std::uint32_t>(s.integer);
        case InputWidth::Real:
            return s.real;
        case InputWidth::Data:
            // Loaded once into a local pointer, so the test and the copy see the same bytes even
            // if the slot is replaced in between. A present but empty value is still written; only
            // a null one gives nil.
            if (InputData bytes = s.data.load()) {
                return plist::Data(*bytes);
            }
            return {};
        case InputWidth::Integer:
        case InputWidth::Int16:
        case InputWidth::UInt16:
        case InputWidth::Int32:
            break;
    }
    return static_cast<std::int32_t>(s.integer);
}

// The model is built with its defaults first, because readFrom only overwrites what it finds and
// accepts.
std::shared_ptr<InputModel> InputModel::initWithInputModelDict(const plist::Value* dict) {
    auto model = std::make_shared<InputModel>();
    StoredSource src(dict);
    model->readFrom(src);
    return model;
}

// Expects a freshly constructed model: mWholeModel is used without a null test, and a slot whose
// key is missing simply keeps what it already holds.
void InputModel::readFrom(const StoredSource& src) {
    bool selected = false;
    readBool(src, kIsSelectedKey, selected);
    setIsSelected(selected);
    mWholeModel->readFrom(src);
    for (std::size_t i = 0; i < kInputPropertyCount; ++i) {
        const InputProperty& row = kInputProperties[i];
        Slot& s = mSlots[i];
        // A missing key, or a value of a kind or range the field cannot hold, keeps the
        // default.
        if (const plist::Value* v = src.objectForKey(row.storedKey)) {
            if (row.width == InputWidth::Data) {
                if (const plist::Data* bytes = v->asData()) {
                    // The slot gets its own copy of the bytes, so it does not depend on the
                    // lifetime of the dictionary being read.
                    s.data.store(std::make_shared<const plist::Data>(*bytes));
                }
            } else if (row.width == InputWidth::Real) {
                // The value arrives as a double, so it is checked against the float range before
                // the cast. A stored 1e39, an infinity or a NaN leaves the default in place.
                if (auto real = v->isNumber() ? v->asReal() : std::nullopt;
                    real && std::isfinite(*real) && std::fabs(*real) <= FLT_MAX) {
                    s.real = static_cast<float>(*real);
                }
            } else if (row.width == InputWidth::Boolean) {
                if (auto b = v->asBool()) {
                    s.integer = *b ? 1 : 0;
                }
            } else if (auto number = v->isNumber() ? v->asInt() : std::nullopt) {
                // An integer outside the field's range is dropped, not wrapped: 70000 for a UInt16
                // row keeps the default, where setIntegerValue would store 4464.
                const auto [low, high] = integerRange(row.width);
                if (*number >= low && *number <= high) {
                    s.integer = *number;
                }
            }
        }
        // Runs once the colour row has its final value; any earlier, the stored value would
        // overwrite the correction. The test stands outside the key lookup, so a default left by a
        // missing key is corrected too.
        if (static_cast<InputProp>(i) == InputProp::scnStColorType) {
            correctPhotoColorMode();
        }
    }
}

void InputModel::correctPhotoColorMode() {
    // With the capability present the mode stays as it is. Otherwise 2 becomes 1 and 4 becomes 3,
    // and other modes are untouched. Only the simple choice changes; the driver's photo property
    // is left alone.
    if (isSupportedCAP(kPhotoModeCapability)) {
        return;
    }
    if (scnStColorType() == 2) {
        setScnStColorType(1);
    } else if (scnStColorType() == 4) {
        setScnStColorType(3);
    }
}

// The flag and the WholeModel's keys go in before the table rows, the order in which readFrom
// takes them. A null WholeModel writes no keys.
void InputModel::saveInputModel(plist::Dictionary* dict) const {
    StoredTarget dst(dict);
    dst.setObject(kIsSelectedKey, isSelected());
    if (mWholeModel) {
        mWholeModel->writeTo(dst);
    }
    for (std::size_t i = 0; i < kInputPropertyCount; ++i) {
        // An absent data value writes no key. On reading, a missing key means the row's default.
        if (plist::Value value = storedValue(static_cast<InputProp>(i)); !value.isNil()) {
            dst.setObject(kInputProperties[i].storedKey, std::move(value));
        }
    }
    dst.commit();
}

std::vector<std::shared_ptr<InputModel>> InputModel::modelListFromDictList(const plist::Value* list) {
    // The qmk:: prefix is needed to reach the shared template, since the plain name would find
    // this member function first.
    return qmk::modelListFromDictList<InputModel>(list, &InputModel::initWithInputModelDict);
}

plist::Array InputModel::dictListFromModelList(const std::vector<std::shared_ptr<InputModel>>& models) {
    return qmk::dictListFromModelList(models, &InputModel::saveInputModel);
}

// Gives callers that hold only a PanelModel the same full copy; copy() itself returns the concrete
// type.
std::shared_ptr<PanelModel> InputModel::copyWithZone() const {
    return copy();
}

// Goes slot by slot because an atomic member makes Slot impossible to copy as a whole. All three
// fields are taken whatever the row's width, so no table lookup is needed. A null WholeModel and
// null data stay null in the copy.
std::shared_ptr<InputModel> InputModel::copy() const {
    auto model = std::make_shared<InputModel>();
    model->mWholeModel = mWholeModel ? mWholeModel->copyWithZone() : nullptr;
    for (std::size_t i = 0; i < kInputPropertyCount; ++i) {
        const Slot& from = mSlots[i];
        Slot& to = model->mSlots[i];
        to.integer = from.integer;
        to.real = from.real;
        InputData bytes = from.data.load();
        to.data.store(bytes ? std::make_shared<const plist::Data>(*bytes) : nullptr);
    }
    return model;
}

int InputModel::currentColorMode() const {
    if (!isUseDriverSetting()) {
        return scnStColorType();
    }
    // Page type detection outranks the pixel type, so with it on the answer is 0 whatever the
    // other driver properties say.
    if (ccap_VUM_DETECTPAGETYPE() != 0) {
        return 0;
    }
    const bool photo = ccap_VUM_PHOTOMODE() == 1;
    // Follows TWAIN's pixel types: 2 is RGB, 1 is gray and 0 is black and white. Gray with photo
    // mode 1 gives 4, for example. Photo mode has no effect on black and white, and other pixel
    // types fall back to the simple choice.
    switch (icap_PIXELTYPE()) {
        case 2:
            return photo ? 2 : 1;
        case 1:
            return photo ? 4 : 3;
        case 0: {
            // Text enhancement is asked before the halftone, so 7 wins when both are set.
            if (ccap_VUM_TEXTENHANCE() != 0) {
                return 7;
            }
            static const plist::Data kErrorDiffusion{'E', 'r', 'r', 'o', 'r', ' ', 'D', 'i',
                                                     'f', 'f', 'u', 's', 'i', 'o', 'n'};
            const InputData halftone = icap_HALFTONES();
            // The bytes must match in full, length included, so a name with a trailing zero byte
            // would count as plain black and white. An absent halftone gives 5 too.
            return halftone && *halftone == kErrorDiffusion ? 6 : 5;
        }
        default:
            return scnStColorType();
    }
}

int InputModel::currentPaperSize() const {
    if (!isUseDriverSetting()) {
        return scnStPaperSizeType();
    }
    if (ccap_VUM_DETECTPAGESIZE() != 0) {
        return 0;
    }
    // Translates the driver's numbering into the panel's, which differ in order: driver 2 becomes
    // 8 (A5R) while driver 3 stays 3 (A6). The negative codes stand for the maximum and the custom
    // size. An unlisted code falls back to the simple choice.
    switch (ccap_VUMM_PAPERSIZE()) {
        case 0:
            return 1;
        case 1:
            return 2;
        case 2:
            return 8;
        case 3:
            return 3;
        case 4:
            return 9;
        case 5:
            return 4;
        case 6:
            return 5;
        case 7:
            return 10;
        case 8:
            return 6;
        case 9:
            return 7;
        case -1:
            return 11;
        case -2:
            return 12;
        default:
            return scnStPaperSizeType();
    }
}

int InputModel::currentResolution() const {
    if (isUseDriverSetting()) {
        // Only the horizontal resolution is read, and its fraction is dropped.
        return ccap_VUM_AUTORESOLUTION() != 0 ? -1 : truncatedToInt(icap_XRESOLUTION());
    }
    // The simple choice is an index into this list: choice 3 means 300 dpi. Choice 0 and an index
    // outside the list both mean automatic.
    static constexpr std::array<int, 6> kResolutions{-1, 150, 200, 300, 400, 600};
    const int choice = scnStResolutionType();
    return choice >= 0 && choice < static_cast<int>(kResolutions.size()) ? kResolutions[choice] : -1;
}

int InputModel::currentReaderSide() const {
    if (!isUseDriverSetting()) {
        return scnStReaderSideType();
    }
    // The order sets the precedence: blank page skipping hides folio, and folio hides duplex. With
    // skipping and duplex both on, the result is 0.
    if (ccap_VUM_BLANKSKIP() != 0) {
        return 0;
    }
    if (ccap_VUM_FOLDLARGESIZE() != 0) {
        return 3;
    }
    return cap_DUPLEXENABLED() != 0 ? 2 : 1;
}

std::string InputModel::dispColorMode() const {
    // Both tables are indexed by the colour mode, but the range test uses only the first one's
    // size, so they must keep the same length. The driver texts do not tell photo modes apart: 1
    // and 2 share a key, as do 3 and 4.
    static constexpr std::array<std::string_view, 8> kDriverKeys{
        "Color_DrvColBWDetector", "Color_DrvColor", "Color_DrvColor", "Color_DrvGray",
        "Color_DrvGray",          "Color_DrvBW",    "Color_DrvED",    "Color_DrvKVB2"};
    static constexpr std::array<std::string_view, 8> kSimpleKeys{"Color_ColBWDetector",
                                                                 "Color_Color",
                                                                 "Color_Color_Photo",
                                                                 "Color_Gray",
                                                                 "Color_Gray_Photo",
                                                                 "Color_BW",
                                                                 "",
                                                                 ""};
    const int mode = currentColorMode();
    if (mode < 0 || mode >= static_cast<int>(kDriverKeys.size())) {
        return {};
    }
    const std::string_view key = isUseDriverSetting() ? kDriverKeys[mode] : kSimpleKeys[mode];
    // Modes 6 and 7 have no text among the simple choices; their empty key gives an empty string
    // without a lookup.
    return key.empty() ? std::string() : QmkUtilsMethod::localizedString(key);
}

std::string InputModel::dispPaperSize() const {
    static constexpr std::array<std::string_view, 12> kKeys{
        "PaperSize_Auto", "PaperSize_A4",  "PaperSize_A5",    "PaperSize_A6",
        "PaperSize_B5",   "PaperSize_B6",  "PaperSize_Legal", "PaperSize_Letter",
        "PaperSize_A5R",  "PaperSize_A6R", "PaperSize_B6R",   "PaperSize_MAX"};
    const int size = currentPaperSize();
    if (size >= 0 && size < static_cast<int>(kKeys.size())) {
        return QmkUtilsMethod::localizedString(kKeys[size]);
    }
    // Code 12 has no fixed key. Its name comes from the custom size record and is itself used as
    // the localization key; an absent record or an empty name shows nothing.
    if (size == 12) {
        if (InputData record = ccap_VUMM_CUSTOMPAGESIZENAME()) {
            const std::string name = nameFromNameRecord(*record);
            return name.empty() ? std::string() : QmkUtilsMethod::localizedString(name);
        }
    }
    return {};
}

std::optional<std::string> InputModel::dispResolution() const {
    const int resolution = currentResolution();
    if (isUseDriverSetting()) {
        if (resolution == -1) {
            return QmkUtilsMethod::localizedString("Resolution_DrvAuto");
        }
        // A driver resolution can be any number, so it is put into a localized pattern instead of
        // being looked up in a list.
        return formatWithInteger(QmkUtilsMethod::localizedString("Resolution_DrvUnit"), resolution);
    }
    // Must list each value that currentResolution can return for a simple choice; one added there
    // and not here would come out as nullopt.
    static constexpr std::array<std::pair<int, std::string_view>, 6> kKeys{{{-1, "Resolution_Auto"},
                                                                            {150, "Resolution_150"},
                                                                            {200, "Resolution_200"},
                                                                            {300, "Resolution_300"},
                                                                            {400, "Resolution_400"},
                                                                            {600, "Resolution_600"}}};
    for (const auto& [dpi, key] : kKeys) {
        if (dpi == resolution) {
            return QmkUtilsMethod::localizedString(key);
        }
    }
    return std::nullopt;
}

std::string InputModel::dispReaderSide() const {
    static constexpr std::array<std::string_view, 4> kKeys{"ReadPage_Skip", "ReadPage_One", "ReadPage_Both",
                                                           "ReadPage_Folio"};
    const int side = currentReaderSide();
    return side >= 0 && side < static_cast<int>(kKeys.size()) ? QmkUtilsMethod::localizedString(kKeys[side])
                                                              : std::string();
}

std::string InputModel::dispReaderSideIconName() const {
    // Indexed by the same code as the texts in dispReaderSide, so a new side needs an entry in
    // both tables.
    static constexpr std::array<std::string_view, 4> kNames{"panel_blankskip.png", "panel_simplex.png",
                                                            "panel_duplex.png", "panel_folio.png"};
    const int side = currentReaderSide();
    return side >= 0 && side < static_cast<int>(kNames.size()) ? std::string(kNames[side]) : std::string();
}

std::string InputModel::dispDeskewIconName() const {
    const bool on = isUseDriverSetting() ? ccap_VUM_DESKEW() != 0 : scnStSkewType() != 0;
    return on ? "panel_deskew.png" : "";
}

std::string InputModel::dispRecognizeDirectionIconName() const {
    const bool on = isUseDriverSetting() ? ccap_VUM_RECOGNIZE_DIRECTION() != 0 : isRecCharDir();
    return on ? "panel_textdir.png" : "";
}

std::string InputModel::dispIconPath() const {
    // A picture set on the WholeModel comes before the computed one. The alternate path is
    // returned as it stands, even when empty, whereas an empty normal path falls through to the
    // icon built from mode and resolution.
    if (mWholeModel) {
        if (mWholeModel->useAlternateIcon()) {
            return mWholeModel->alternateIconPath();
        }
        if (!mWholeModel->iconPath().empty()) {
            return mWholeModel->iconPath();
        }
    }
    char kind = 'C';  // a mode outside the table shows as colour
    switch (currentColorMode()) {
        case 0:
            kind = 'A';
            break;
        case 3:
        case 4:
            kind = 'G';
            break;
        case 5:
        case 6:
        case 7:
            kind = 'B';
            break;
        default:
            break;
    }
    const int resolution = currentResolution();
    // Groups the resolution into three bands: 400 and up or automatic, 200 to 399, and below 200.
    // -1 needs its own test, or automatic would land in the lowest band. Gray photo (4) at 300 dpi
    // gives "icn_G300.icns".
    const char* band = resolution >= 400 || resolution == -1 ? "600" : resolution >= 200 ? "300" : "150";
    return std::string("icn_") + kind + band + ".icns";
}

QImage InputModel::dispIcon() const {
    return WholeModel::iconImageWithPath(dispIconPath());
}

QImage InputModel::dispReaderSideIcon() const {
    return WholeModel::iconImageWithPath(dispReaderSideIconName());
}

QImage InputModel::dispDeskewIcon() const {
    return WholeModel::iconImageWithPath(dispDeskewIconName());
}

QImage InputModel::dispRecognizeDirectionIcon() const {
    return WholeModel::iconImageWithPath(dispRecognizeDirectionIconName());
}

std::string InputModel::nameFromNameRecord(const plist::Data& record) {
    // Must come before the size arithmetic below, where size() - 1 on an empty record would wrap
    // to a huge number.
    if (record.empty()) {
        return {};
    }
    // Takes the smaller of the announced count and the whole units that really follow: a 7-byte
    // record announcing 5 units holds (7 - 1) / 2 = 3, so 3 are read. An odd last byte is ignored.
    const std::size_t units = std::min<std::size_t>(record[0], (record.size() - 1) / 2);
    std::u16string text(units, u'\0');
    if (units > 0) {
        // Copied bytewise because the units start at byte 1, an address that need not be aligned
        // for char16_t.
        std::memcpy(text.data(), record.data() + 1, units * sizeof(char16_t));
    }
    // The length is passed explicitly, so the text does not need a terminating zero.
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

}  // namespace qmk
