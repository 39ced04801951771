// One input panel: a scan setting. Seven simple choices and one property for every
// capability the device controller sends, front and back side, as the property table
// (InputProperties.h) lists them. Stored as one flat dictionary: "Input_IsSelectedKey",
// the WholeModel's keys, then one key per property in table order (a data value only
// when present).
//
//   InputModel()             every default of the table, unselected
//   initWithInputModelDict   read the stored form (null: the user defaults); a stored
//                            photo colour mode becomes plain colour or gray on device
//                            types without the photo capability 0x819A
//   saveInputModel           write it (null: the user defaults, WholeModel included)
//   copy                     an independent input: own WholeModel (use count 0) and own
//                            data values; unselected, no display image
//   current* / disp*         what the panel grid and the setting window show
//   one getter and setter per property, named as the table names it
//   (ccap_VUM_BLANKSKIP(), setCcap_VUM_BLANKSKIP()), and by table row for walks over
//   the table (integerValue, realValue, dataValue and their setters)
//
// Data values are read and replaced atomically; scalars are plain fields.
#pragma once

#include <QImage>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "InputProperties.h"
#include "PanelModel.h"
#include "StoredForm.h"
#include "WholeModel.h"

namespace qmk {

class InputModel : public PanelModel {
public:
    InputModel();

    static std::shared_ptr<InputModel> initWithInputModelDict(const plist::Value* dict);
    void saveInputModel(plist::Dictionary* dict) const;
    static std::vector<std::shared_ptr<InputModel>> modelListFromDictList(const plist::Value* list);
    static plist::Array dictListFromModelList(const std::vector<std::shared_ptr<InputModel>>& models);

    std::shared_ptr<PanelModel> copyWithZone() const override;
    std::shared_ptr<InputModel> copy() const;

    WholeModel* wholeModel() const override { return mWholeModel.get(); }
    const std::shared_ptr<WholeModel>& input_WholeModel() const { return mWholeModel; }
    void setInput_WholeModel(std::shared_ptr<WholeModel> model) { mWholeModel = std::move(model); }

#define QMK_INPUT_PROPERTY(name, Name, id, type, width, number, data, key, back) \
    InputValueType<InputWidth::width> name() const {                             \
        return get<InputWidth::width>(InputProp::name);                          \
    }                                                                            \
    void set##Name(InputValueType<InputWidth::width> value) {                    \
        put<InputWidth::width>(InputProp::name, std::move(value));               \
    }
#include "InputProperties.def"
#undef QMK_INPUT_PROPERTY

    // By table row. A number is narrowed to the row's width as an assignment to the field
    // would; integerValue of a real row truncates, realValue of an integer row converts.
    // Data rows answer 0 and ignore numbers; number rows answer null and ignore data.
    std::int64_t integerValue(InputProp prop) const;
    void setIntegerValue(InputProp prop, std::int64_t value);
    float realValue(InputProp prop) const;
    void setRealValue(InputProp prop, float value);
    InputData dataValue(InputProp prop) const;
    void setDataValue(InputProp prop, InputData value);
    // The row's value as the stored form writes it; nil for an absent data value.
    plist::Value storedValue(InputProp prop) const;

    // 0 automatic detection, 1 colour, 2 colour photo, 3 gray, 4 gray photo, 5 black and
    // white, 6 error diffusion, 7 text enhancement.
    int currentColorMode() const;
    // 0 automatic, 1 A4, 2 A5, 3 A6, 4 B5, 5 B6, 6 Legal, 7 Letter, 8 A5R, 9 A6R, 10 B6R,
    // 11 maximum, 12 custom size.
    int currentPaperSize() const;
    // Dots per inch, -1 for automatic.
    int currentResolution() const;
    // 0 blank pages skipped, 1 one side, 2 both sides, 3 folio.
    int currentReaderSide() const;

    std::string dispColorMode() const;
    std::string dispPaperSize() const;
    // nullopt without driver settings for a resolution outside the simple table.
    std::optional<std::string> dispResolution() const;
    std::string dispReaderSide() const;
    // The picture names behind the icons ("" for none).
    std::string dispIconPath() const;
    std::string dispReaderSideIconName() const;
    std::string dispDeskewIconName() const;
    std::string dispRecognizeDirectionIconName() const;
    QImage dispIcon() const override;
    QImage dispReaderSideIcon() const;
    QImage dispDeskewIcon() const;
    QImage dispRecognizeDirectionIcon() const;

    // The characters of a name record (count in byte 0, 16-bit units in host order from
    // byte 1) as UTF-8; "" for none. Never reads past the record.
    static std::string nameFromNameRecord(const plist::Data& record);

private:
    struct Slot {
        std::int64_t integer = 0;
        float real = 0;
        std::atomic<InputData> data;
    };

    Slot& slot(InputProp prop) {
        return mSlots[static_cast<std::size_t>(prop)];
    }
    const Slot& slot(InputProp prop) const {
        return mSlots[static_cast<std::size_t>(prop)];
    }

    template <InputWidth W>
    InputValueType<W> get(InputProp prop) const {
        const Slot& s = slot(prop);
        if constexpr (W == InputWidth::Data) {
            return s.data.load();
        } else if constexpr (W == InputWidth::Real) {
            return s.real;
        } else if constexpr (W == InputWidth::Boolean) {
            return s.integer != 0;
        } else {
            return static_cast<InputValueType<W>>(s.integer);
        }
    }

    template <InputWidth W>
    void put(InputProp prop, InputValueType<W> value) {
        Slot& s = slot(prop);
        if constexpr (W == InputWidth::Data) {
            s.data.store(std::move(value));
        } else if constexpr (W == InputWidth::Real) {
            s.real = value;
        } else {
            s.integer = static_cast<std::int64_t>(value);
        }
    }

    void readFrom(const StoredSource& src);
    void correctPhotoColorMode();

    std::array<Slot, kInputPropertyCount> mSlots;
    std::shared_ptr<WholeModel> mWholeModel = std::make_shared<WholeModel>();
};

using InputModelList = std::vector<std::shared_ptr<InputModel>>;

}  // namespace qmk
