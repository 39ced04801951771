// The input model: its table, its stored form against a golden file, the widths of
// stored numbers, copies, and the values the panels show.
#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "DeviceType.h"
#include "InputModel.h"
#include "StoredKeys.h"
#include "TestAppBundle.h"

using namespace qmk;
using qmk::test::keysOf;
using qmk::test::TestAppBundle;
using ztq::plist::Data;
using ztq::plist::Dictionary;
using ztq::plist::Value;

namespace {

// A new input holds no data for these three names, so their keys are left out when it is written.
// The golden file therefore lacks them, and the round-trip test adds them back to its expected
// set.
constexpr std::string_view kNameRecordKeys[] = {"Input_CCAP_VUMM_CUSTOMPAGESIZENAMEKey",
                                                "Input_CCAP_VUMM_CUSTOMGAMMANAMEKey",
                                                "Input_CCAP_VUMM_FAVORITENAMEKey"};

// Reads the stored form of a new input. A missing or malformed file is reported once here and then
// read as an empty dictionary, so the callers fail on their comparison and never dereference an
// empty result.
Dictionary goldenDefaultInput() {
    const auto golden =
        ztq::plist::readFile(std::filesystem::path(QMK_MODEL_TEST_DATA_DIR) / "DefaultInput.plist");
    EXPECT_TRUE(golden && golden->asDictionary());
    return golden && golden->asDictionary() ? *golden->asDictionary() : Dictionary{};
}

InputData bytes(std::initializer_list<std::uint8_t> list) {
    return std::make_shared<const Data>(list);
}

// The bytes of the text alone, without a terminating zero, so a comparison also covers the exact
// length.
InputData text(std::string_view s) {
    return std::make_shared<const Data>(s.begin(), s.end());
}

// A 66-byte name record as the data source gives it.
InputData nameRecord(std::u16string_view name) {
    // Byte 0 holds the number of UTF-16 units and the units follow from byte 1, with zeros after
    // them. For u"Mine" that is a 4, 8 bytes of text and 57 zeros. At most 32 units fit into the
    // 65 bytes after the count, and the copy below does not check this.
    Data record(66, 0);
    record[0] = static_cast<std::uint8_t>(name.size());
    // The units start at an odd offset, so they are copied as bytes and not written through a
    // char16_t pointer.
    std::memcpy(record.data() + 1, name.data(), name.size() * sizeof(char16_t));
    return std::make_shared<const Data>(std::move(record));
}

// Every value of `a` equals that of `b`, row by row, by the table.
void expectSameValues(const InputModel& a, const InputModel& b) {
    // Going by the table means that a new property is compared without a change here. The
    // selection flag and the whole model are not rows of the table, so callers check those
    // themselves.
    for (std::size_t i = 0; i < kInputPropertyCount; ++i) {
        const auto prop = static_cast<InputProp>(i);
        const InputProperty& row = inputProperty(prop);
        if (row.width == InputWidth::Data) {
            const InputData x = a.dataValue(prop), y = b.dataValue(prop);
            // Null and empty data count as different. The contents are compared only when both
            // exist, and by value, since a copy has buffers of its own.
            EXPECT_EQ(x == nullptr, y == nullptr) << row.name;
            if (x && y) {
                EXPECT_EQ(*x, *y) << row.name;
            }
        } else if (row.width == InputWidth::Real) {
            EXPECT_EQ(a.realValue(prop), b.realValue(prop)) << row.name;
        } else {
            EXPECT_EQ(a.integerValue(prop), b.integerValue(prop)) << row.name;
        }
    }
}

// Sets every property to a value unlike its default and at the edge of its width where
// that matters: 16-bit unsigned 65535, 32-bit unsigned above INT32_MAX, negative 16-bit.
void setEveryProperty(InputModel& input) {
    for (std::size_t i = 0; i < kInputPropertyCount; ++i) {
        const auto prop = static_cast<InputProp>(i);
        switch (inputProperty(prop).width) {
            case InputWidth::Integer:
                // Adding the row index gives neighbouring rows different values, so two fields
                // swapped in reading or writing would show up.
                input.setIntegerValue(prop, 3 + static_cast<int>(i));
                break;
            case InputWidth::Boolean:
                input.setIntegerValue(prop, 1);
                break;
            case InputWidth::Int16:
                input.setIntegerValue(prop, -32768);
                break;
            case InputWidth::UInt16:
                input.setIntegerValue(prop, 65535);
                break;
            case InputWidth::Int32:
                // Every value lies below -32768, so a field cut to 16 bits on the way would not
                // come back equal.
                input.setIntegerValue(prop, -100000 - static_cast<int>(i));
                break;
            case InputWidth::UInt32:
                input.setIntegerValue(prop, 4000000000LL);
                break;
            case InputWidth::Real:
                // 0.1 has no exact binary form, so these values show whether a real keeps its
                // single-precision bits through storage.
                input.setRealValue(prop, 0.1f + static_cast<float>(i));
                break;
            case InputWidth::Data: {
                // Name items get the full 66 bytes of a name record and the other data items 256
                // bytes, the size of a curve.
                Data value(inputProperty(prop).itemType == TWTY_STR64 ? 66 : 256);
                for (std::size_t b = 0; b < value.size(); ++b) {
                    // The bytes run downwards and shift with the row, so no two neighbouring rows
                    // hold the same data. The arithmetic is unsigned and the cast keeps the low 8
                    // bits: row 97 at b = 200 gives 214.
                    value[b] = static_cast<std::uint8_t>(255 - b - i);
                }
                input.setDataValue(prop, std::make_shared<const Data>(std::move(value)));
                break;
            }
        }
    }
    // This has to follow the loop, which would otherwise overwrite it with its own value.
    input.setScnStColorType(5);  // not a photo mode, which some families correct
}

}  // namespace

TEST(InputProperties, TableHoldsTheSimpleChoicesThenTheCapabilities) {
    ASSERT_EQ(kInputPropertyCount, 98u);
    int simple = 0, back = 0, standard = 0;
    // The set starts with the selection flag's key, which is stored beside the table's rows, so a
    // row that reused it would be reported as a duplicate.
    std::set<std::string_view> keys{"Input_IsSelectedKey"};
    for (const InputProperty& row : kInputProperties) {
        EXPECT_TRUE(keys.insert(row.storedKey).second) << "duplicate key " << row.storedKey;
        EXPECT_EQ(row.name.ends_with("_Back"), row.isBack) << row.name;
        // Compares addresses: the lookup must return the row inside the table itself, not a copy
        // or an earlier row of the same name.
        EXPECT_EQ(findInputProperty(row.name), &row);
        if (row.capability == 0) {
            ++simple;
            EXPECT_EQ(row.itemType, kNoItemType);
            // The address difference is the row's index. With seven such rows counted below and
            // none beyond index 6, they fill exactly indexes 0 to 6.
            EXPECT_LE(&row - kInputProperties.data(), 6) << "simple choices come first";
        } else {
            // TWAIN reserves capability numbers from 0x8000 upwards for vendors, so lower numbers
            // count as standard.
            standard += row.capability < 0x8000 ? 1 : 0;
        }
        back += row.isBack ? 1 : 0;
    }
    EXPECT_EQ(simple, 7);
    EXPECT_EQ(back, 12);
    EXPECT_EQ(standard, 11) << "of standard capabilities, back sides included";
    // This key repeats the CCAP_ part. Stored inputs are found by this exact spelling, so making
    // it regular would lose their value.
    EXPECT_EQ(findInputProperty("ccap_VUM_SKEWDETECT")->storedKey, "Input_CCAP_CCAP_VUM_SKEWDETECTKey");
    EXPECT_EQ(findInputProperty("nothing"), nullptr);
    // Back rows share the identifier and item type of their front row.
    for (const InputProperty& row : kInputProperties) {
        if (row.isBack) {
            // Cuts the five characters of "_Back" to get the front name, so
            // ccap_VUMM_BLUECURVE_Back leads to ccap_VUMM_BLUECURVE.
            const InputProperty* front = findInputProperty(row.name.substr(0, row.name.size() - 5));
            ASSERT_NE(front, nullptr) << row.name;
            EXPECT_EQ(front->capability, row.capability);
            EXPECT_EQ(front->itemType, row.itemType);
        }
    }
}

TEST(InputModel, DefaultInputWritesTheGoldenStoredForm) {
    const Dictionary golden = goldenDefaultInput();
    Dictionary written;
    InputModel().saveInputModel(&written);
    EXPECT_EQ(written, golden);
    // The list from keysOf() carries the order of the keys, so a moved table row fails here.
    EXPECT_EQ(keysOf(written), keysOf(golden)) << "keys are written in table order";
    int inputKeys = 0;
    for (const auto& [key, value] : written) {
        // The whole model is written into the same dictionary, so only keys with the input's own
        // prefix are counted.
        inputKeys += key.starts_with("Input_") ? 1 : 0;
    }
    // 98 table rows and the selection flag make 99 keys; without the three names 96 remain.
    EXPECT_EQ(inputKeys, 99 - 3) << "all but the three absent name records";
    for (std::string_view key : kNameRecordKeys) {
        EXPECT_FALSE(written.contains(key)) << key;
    }
}

TEST(InputModel, EmptyOrForeignSourcesReadAsANewInput) {
    const InputModel fresh;
    EXPECT_EQ(fresh.scnStColorType(), 1);
    EXPECT_EQ(fresh.scnStPaperSizeType(), 0);
    EXPECT_EQ(fresh.scnStResolutionType(), 2);
    EXPECT_EQ(fresh.scnStReaderSideType(), 0);
    EXPECT_EQ(fresh.scnStSkewType(), 1);
    EXPECT_FALSE(fresh.isRecCharDir());
    EXPECT_FALSE(fresh.isUseDriverSetting());
    EXPECT_EQ(fresh.cap_XFERCOUNT(), -1);
    EXPECT_EQ(fresh.icap_XRESOLUTION(), 200.0f);
    EXPECT_EQ(fresh.ccap_VUMM_PAPERSIZE(), -2);
    EXPECT_EQ(*fresh.icap_HALFTONES(), *text("None"));
    ASSERT_EQ(fresh.ccap_VUMM_BLUECURVE_Back()->size(), 256u);
    // One byte from inside the curve: entry 200 must hold 200, so the default leaves that level
    // unchanged.
    EXPECT_EQ((*fresh.ccap_VUMM_BLUECURVE_Back())[200], 200);
    EXPECT_EQ(fresh.ccap_VUMM_REDGAMMA_Back(), 1.0f);
    EXPECT_EQ(fresh.ccap_VUMM_FAVORITENAME(), nullptr);
    EXPECT_FALSE(fresh.isSelected());

    // All three sources are non-null pointers to a value that offers no keys. A null pointer means
    // something else: it selects the user defaults, as a later test shows.
    for (const Value& source : {Value(Dictionary{}), Value("not a dictionary"), Value(ztq::plist::Array{})}) {
        auto input = InputModel::initWithInputModelDict(&source);
        expectSameValues(*input, fresh);
        Dictionary written;
        input->saveInputModel(&written);
        EXPECT_EQ(written, goldenDefaultInput());
    }
}

TEST(InputModel, WriteThenReadGivesBackEveryValue) {
    InputModel input;
    setEveryProperty(input);
    input.setIsSelected(true);
    input.input_WholeModel()->setTitle("Receipts");
    Dictionary written;
    input.saveInputModel(&written);

    // Every key of the default form, and the three name records now present.
    std::set<std::string> expected(std::begin(kNameRecordKeys), std::end(kNameRecordKeys));
    for (const auto& [key, value] : goldenDefaultInput()) {
        expected.insert(key);
    }
    const std::vector<std::string> keys = keysOf(written);
    // Compared as sets because the expected keys are gathered in sorted order; the written order
    // is checked against the golden file.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), expected);
    EXPECT_EQ(*written.find("Input_CAP_XFERCOUNTKey"), Value(-32768));
    EXPECT_EQ(*written.find("Input_ICAP_PIXELTYPEKey"), Value(65535));
    // The number must be stored as unsigned. Passed through a signed 32-bit integer it would come
    // out as -294967296.
    EXPECT_EQ(*written.find("Input_CCAP_VUMM_GAMMAMETHODKey"), Value(4000000000u));
    EXPECT_EQ(*written.find("Input_CCAP_CCAP_VUM_SKEWDETECTKey"), Value(65535));
    EXPECT_EQ(written.find("Input_ICAP_BRIGHTNESS_BackKey")->kind(), Value::Kind::real);

    const Value stored(written);
    auto read = InputModel::initWithInputModelDict(&stored);
    expectSameValues(*read, input);
    EXPECT_TRUE(read->isSelected());
    EXPECT_EQ(read->input_WholeModel()->title(), "Receipts");
    // A real survives the trip as the same single-precision value.
    EXPECT_EQ(read->icap_BRIGHTNESS_Back(), input.icap_BRIGHTNESS_Back());
}

TEST(InputModel, StoredNumbersAreTakenInTheirFieldsWidth) {
    // One stored value under one key, with a reader for the field it belongs to. The readers widen
    // to 64 bits so that signed, unsigned and boolean fields can share one expected type.
    struct Case {
        const char* key;
        Value stored;
        std::function<std::int64_t(const InputModel&)> field;
        std::int64_t expected;
    };
    const auto xfer = [](const InputModel& m) -> std::int64_t { return m.cap_XFERCOUNT(); };
    const auto autofeed = [](const InputModel& m) -> std::int64_t { return m.cap_AUTOFEED(); };
    const auto unit = [](const InputModel& m) -> std::int64_t { return m.ccap_VUMM_UNIT(); };
    const auto method = [](const InputModel& m) -> std::int64_t { return m.ccap_VUMM_GAMMAMETHOD(); };
    const auto skew = [](const InputModel& m) -> std::int64_t { return m.ccap_VUM_SKEWDETECT(); };
    const auto driver = [](const InputModel& m) -> std::int64_t { return m.isUseDriverSetting(); };
    // A number that does not fit is dropped for the field's default and never wrapped: 40000 in a
    // signed 16-bit field gives -1, its default, not -25536, and -1 in an unsigned one gives 1,
    // not 65535. Strings and data are not parsed as numbers. For a boolean field any nonzero
    // number, such as 2, reads as 1.
    const std::vector<Case> cases{
        {"Input_CAP_XFERCOUNTKey", Value(-1), xfer, -1},
        {"Input_CAP_XFERCOUNTKey", Value(-32768), xfer, -32768},
        {"Input_CAP_XFERCOUNTKey", Value(40000), xfer, -1},  // outside 16 bits: default
        {"Input_CAP_AUTOFEEDKey", Value(65535), autofeed, 65535},
        {"Input_CAP_AUTOFEEDKey", Value(-1), autofeed, 1},
        {"Input_CAP_AUTOFEEDKey", Value(false), autofeed, 0},
        {"Input_CCAP_VUMM_UNITKey", Value(-7), unit, -7},
        {"Input_CCAP_VUMM_UNITKey", Value(7.9), unit, 7},  // numbers convert as numbers do
        {"Input_CCAP_VUMM_UNITKey", Value(1LL << 40), unit, 2},
        {"Input_CCAP_VUMM_UNITKey", Value("7"), unit, 2},
        {"Input_CCAP_VUMM_UNITKey", Value(Data{7}), unit, 2},
        {"Input_CCAP_VUMM_GAMMAMETHODKey", Value(4294967295u), method, 4294967295LL},
        {"Input_CCAP_VUMM_GAMMAMETHODKey", Value(-1), method, 0},
        {"Input_CCAP_CCAP_VUM_SKEWDETECTKey", Value(1), skew, 1},
        {"Input_CCAP_VUM_SKEWDETECTKey", Value(1), skew, 0},  // the regular spelling is not read
        {"Input_IsUseDriverSettingKey", Value(true), driver, 1},
        {"Input_IsUseDriverSettingKey", Value(2), driver, 1},
        {"Input_IsUseDriverSettingKey", Value("YES"), driver, 0},
    };
    for (const Case& c : cases) {
        // The dictionary holds only the key under test, so a value that is refused shows as the
        // default of a new input.
        const Value stored(Dictionary{{c.key, c.stored}});
        EXPECT_EQ(c.field(*InputModel::initWithInputModelDict(&stored)), c.expected) << c.key;
    }

    // Reals: any finite number in single range; data only as data.
    const Value reals(Dictionary{{"Input_ICAP_XRESOLUTIONKey", 300},
                                 {"Input_ICAP_YRESOLUTIONKey", 1e300},
                                 {"Input_ICAP_CONTRASTKey", -12.5},
                                 {"Input_ICAP_BRIGHTNESSKey", "5"},
                                 {"Input_ICAP_HALFTONESKey", "Error Diffusion"},
                                 {"Input_CCAP_VUMM_GRAYCURVEKey", Data{1, 2, 3}}});
    auto input = InputModel::initWithInputModelDict(&reals);
    EXPECT_EQ(input->icap_XRESOLUTION(), 300.0f);
    EXPECT_EQ(input->icap_YRESOLUTION(), 200.0f);
    EXPECT_EQ(input->icap_CONTRAST(), -12.5f);
    EXPECT_EQ(input->icap_BRIGHTNESS(), 0.0f);
    EXPECT_EQ(*input->icap_HALFTONES(), *text("None"));
    // Stored data is kept as it is, whatever its length; the wire fits it to its field.
    EXPECT_EQ(*input->ccap_VUMM_GRAYCURVE(), *bytes({1, 2, 3}));
}

TEST(InputModel, UserDefaultsHoldTheInputWithItsWholeModel) {
    // User defaults outlast a single test, so they are emptied first to keep earlier contents out
    // and again at the end to leave none behind.
    qmk::test::clearUserDefaults();
    InputModel input;
    input.setScnStResolutionType(5);
    input.setCcap_VUMM_FAVORITENAME(nameRecord(u"Mine"));
    input.input_WholeModel()->setTitle("Default");
    // Null stands for the user defaults in both directions: this writes to them and the null
    // source below reads them back.
    input.saveInputModel(nullptr);
    auto read = InputModel::initWithInputModelDict(nullptr);
    EXPECT_EQ(read->scnStResolutionType(), 5);
    EXPECT_EQ(*read->ccap_VUMM_FAVORITENAME(), *nameRecord(u"Mine"));
    EXPECT_EQ(read->input_WholeModel()->title(), "Default");
    qmk::test::clearUserDefaults();
}

TEST(InputModel, CopyIsIndependentAndStartsUnselected) {
    InputModel source;
    setEveryProperty(source);
    source.setIsSelected(true);
    source.setDispImageTitle("shown");
    source.input_WholeModel()->setTitle("Receipts");
    // The use count is set so that the copy has something to drop: the title is carried over, but
    // the count starts again at 0.
    source.input_WholeModel()->setPanelUseCount(7);

    auto copy = source.copy();
    expectSameValues(*copy, source);
    EXPECT_FALSE(copy->isSelected());
    EXPECT_EQ(copy->dispImageTitle(), "");
    EXPECT_EQ(copy->input_WholeModel()->title(), "Receipts");
    EXPECT_EQ(copy->input_WholeModel()->panelUseCount(), 0);
    // Both the whole model and the data must be new objects. With shared pointers, an equal value
    // alone would not show that the two inputs are separate.
    EXPECT_NE(copy->input_WholeModel(), source.input_WholeModel());
    EXPECT_NE(copy->ccap_VUMM_REDCURVE(), source.ccap_VUMM_REDCURVE()) << "own copies of the data";

    // Takes the bytes by value, so the later check compares against the state before the copy was
    // changed.
    const Data before = *source.ccap_VUMM_REDCURVE();
    copy->setCcap_VUMM_REDCURVE(bytes({9, 9, 9}));
    copy->setIcap_BRIGHTNESS_Back(-3.0f);
    copy->input_WholeModel()->setTitle("Copy");
    EXPECT_EQ(*source.ccap_VUMM_REDCURVE(), before);
    EXPECT_NE(source.icap_BRIGHTNESS_Back(), -3.0f);
    EXPECT_EQ(source.input_WholeModel()->title(), "Receipts");

    // Through the panel base as well.
    auto panel = std::dynamic_pointer_cast<InputModel>(source.copyWithZone());
    ASSERT_NE(panel, nullptr);
    expectSameValues(*panel, source);
}

TEST(InputModel, TableAccessNarrowsToTheFieldsWidth) {
    InputModel input;
    // Setting through the table keeps the low bits, unlike reading a stored form, where a number
    // that does not fit gives the default. Here -1 becomes 65535 in an unsigned 16-bit field, and
    // 65535 becomes -1 in a signed one.
    input.setIntegerValue(InputProp::cap_AUTOFEED, -1);
    EXPECT_EQ(input.cap_AUTOFEED(), 65535);
    input.setIntegerValue(InputProp::cap_XFERCOUNT, 65535);
    EXPECT_EQ(input.cap_XFERCOUNT(), -1);
    input.setIntegerValue(InputProp::isRecCharDir, 5);
    EXPECT_TRUE(input.isRecCharDir());
    EXPECT_EQ(input.integerValue(InputProp::isRecCharDir), 1);
    // A real set on an integer field loses its fraction, 3.7 to 3, and an integer set on a real
    // field is converted. Boolean fields keep only whether the number was zero.
    input.setRealValue(InputProp::ccap_VUMM_UNIT, 3.7f);
    EXPECT_EQ(input.ccap_VUMM_UNIT(), 3);
    input.setIntegerValue(InputProp::icap_XRESOLUTION, 600);
    EXPECT_EQ(input.icap_XRESOLUTION(), 600.0f);
    EXPECT_EQ(input.integerValue(InputProp::icap_XRESOLUTION), 600);
    // Data and numbers do not cross.
    input.setDataValue(InputProp::ccap_VUMM_UNIT, text("x"));
    EXPECT_EQ(input.ccap_VUMM_UNIT(), 3);
    EXPECT_EQ(input.dataValue(InputProp::ccap_VUMM_UNIT), nullptr);
    input.setIntegerValue(InputProp::icap_HALFTONES, 1);
    EXPECT_EQ(*input.icap_HALFTONES(), *text("None"));
}

TEST(InputModel, DerivedValuesAndTheirDisplayKeys) {
    // No application bundle: every text is its key.
    using Setup = std::function<void(InputModel&)>;
    // A setup applied to a new input and everything derived from it: four numbers, the text keys
    // for them and the icon name. A resolution of -1 stands for automatic.
    struct Case {
        const char* what;
        Setup setup;
        int color, paper, resolution, side;
        std::string dispColor, dispPaper;
        std::optional<std::string> dispResolution;
        std::string dispSide, icon;
    };
    // Turns driver settings on before running the case's own setup, so the case lists only what
    // differs from the defaults. The setup is captured by value because the returned function
    // outlives the argument.
    const auto driver = [](Setup more) -> Setup {
        return [more](InputModel& m) {
            m.setIsUseDriverSetting(true);
            more(m);
        };
    };
    // The icon name joins a letter for the colour mode to a step of resolution: 100 and 150 give
    // 150, 200 and 399 give 300, and automatic gives 600. A driver input at 100 in colour
    // therefore shows icn_C150.icns.
    const std::vector<Case> cases{
        {"defaults", [](InputModel&) {}, 1, 0, 200, 0, "Color_Color", "PaperSize_Auto", "Resolution_200",
         "ReadPage_Skip", "icn_C300.icns"},
        {"simple choices",
         [](InputModel& m) {
             m.setScnStColorType(4);
             m.setScnStPaperSizeType(7);
             // The simple resolution is an index and not a number of dots: 1 means 150, 2 means
             // 200 and 0 automatic.
             m.setScnStResolutionType(1);
             m.setScnStReaderSideType(2);
         },
         4, 7, 150, 2, "Color_Gray_Photo", "PaperSize_Letter", "Resolution_150", "ReadPage_Both",
         "icn_G150.icns"},
        {"simple automatic",
         [](InputModel& m) {
             m.setScnStColorType(0);
             m.setScnStResolutionType(0);
         },
         0, 0, -1, 0, "Color_ColBWDetector", "PaperSize_Auto", "Resolution_Auto", "ReadPage_Skip",
         "icn_A600.icns"},
        {"simple out of range",
         [](InputModel& m) {
             // Unknown colour, paper and side numbers are passed through unchanged but have no
             // text. An unknown resolution index is treated as automatic instead, and the icon
             // falls back to the colour letter.
             m.setScnStColorType(9);
             m.setScnStPaperSizeType(13);
             m.setScnStResolutionType(7);
             m.setScnStReaderSideType(4);
         },
         9, 13, -1, 4, "", "", "Resolution_Auto", "", "icn_C600.icns"},
        {"driver defaults", driver([](InputModel&) {}), 1, 0, 200, 0, "Color_DrvColor", "PaperSize_Auto",
         "Resolution_DrvUnit", "ReadPage_Skip", "icn_C300.icns"},
        {"driver error diffusion", driver([](InputModel& m) {
             // Pixel type 0 alone gives mode 5; this exact halftone name turns it into 6.
             m.setIcap_PIXELTYPE(0);
             m.setIcap_HALFTONES(text("Error Diffusion"));
         }),
         6, 0, 200, 0, "Color_DrvED", "PaperSize_Auto", "Resolution_DrvUnit", "ReadPage_Skip",
         "icn_B300.icns"},
        {"driver halftone not exactly error diffusion", driver([](InputModel& m) {
             // The trailing space makes the name a different one, so the mode stays 5. The bytes
             // are compared whole, without trimming.
             m.setIcap_PIXELTYPE(0);
             m.setIcap_HALFTONES(text("Error Diffusion "));
         }),
         5, 0, 200, 0, "Color_DrvBW", "PaperSize_Auto", "Resolution_DrvUnit", "ReadPage_Skip",
         "icn_B300.icns"},
        {"driver text enhancement", driver([](InputModel& m) {
             m.setIcap_PIXELTYPE(0);
             m.setCcap_VUM_TEXTENHANCE(1);
             // Text enhancement gives mode 7 even without halftone data, so the missing pointer
             // must not be followed.
             m.setIcap_HALFTONES(nullptr);
         }),
         7, 0, 200, 0, "Color_DrvKVB2", "PaperSize_Auto", "Resolution_DrvUnit", "ReadPage_Skip",
         "icn_B300.icns"},
        {"driver gray photo", driver([](InputModel& m) {
             m.setIcap_PIXELTYPE(1);
             m.setCcap_VUM_PHOTOMODE(1);
         }),
         4, 0, 200, 0, "Color_DrvGray", "PaperSize_Auto", "Resolution_DrvUnit", "ReadPage_Skip",
         "icn_G300.icns"},
        {"driver detection wins", driver([](InputModel& m) {
             // Page type detection is decided before the pixel type: 0 would otherwise give mode
             // 5, but the result is 0 for automatic.
             m.setCcap_VUM_DETECTPAGETYPE(1);
             m.setIcap_PIXELTYPE(0);
         }),
         0, 0, 200, 0, "Color_DrvColBWDetector", "PaperSize_Auto", "Resolution_DrvUnit", "ReadPage_Skip",
         "icn_A300.icns"},
        {"driver unknown pixel type", driver([](InputModel& m) {
             m.setIcap_PIXELTYPE(3);
             // Pixel type 3 has no mode of its own, so the simple colour choice, here 5, is used
             // in its place. The text still comes from the driver's set of keys.
             m.setScnStColorType(5);
         }),
         5, 0, 200, 0, "Color_DrvBW", "PaperSize_Auto", "Resolution_DrvUnit", "ReadPage_Skip",
         "icn_B300.icns"},
        {"driver paper code 2", driver([](InputModel& m) {
             // Size detection is on by default and would give 0 for automatic, so it has to be off
             // before the paper code counts. The code is not the list index: code 2 becomes entry
             // 8.
             m.setCcap_VUM_DETECTPAGESIZE(0);
             m.setCcap_VUMM_PAPERSIZE(2);
         }),
         1, 8, 200, 0, "Color_DrvColor", "PaperSize_A5R", "Resolution_DrvUnit", "ReadPage_Skip",
         "icn_C300.icns"},
        {"driver maximum size", driver([](InputModel& m) {
             m.setCcap_VUM_DETECTPAGESIZE(0);
             m.setCcap_VUMM_PAPERSIZE(-1);
         }),
         1, 11, 200, 0, "Color_DrvColor", "PaperSize_MAX", "Resolution_DrvUnit", "ReadPage_Skip",
         "icn_C300.icns"},
        {"driver custom size without a name", driver([](InputModel& m) { m.setCcap_VUM_DETECTPAGESIZE(0); }),
         1, 12, 200, 0, "Color_DrvColor", "", "Resolution_DrvUnit", "ReadPage_Skip", "icn_C300.icns"},
        {"driver custom size named", driver([](InputModel& m) {
             m.setCcap_VUM_DETECTPAGESIZE(0);
             // Entry 12 shows the name from the record where one exists and an empty text
             // otherwise. The record holds 9 UTF-16 units, and the accented letter must come back
             // as UTF-8.
             m.setCcap_VUMM_CUSTOMPAGESIZENAME(nameRecord(u"Receipt \u00e9"));
         }),
         1, 12, 200, 0, "Color_DrvColor", "Receipt \u00e9", "Resolution_DrvUnit", "ReadPage_Skip",
         "icn_C300.icns"},
        {"driver unknown paper code", driver([](InputModel& m) {
             m.setCcap_VUM_DETECTPAGESIZE(0);
             m.setCcap_VUMM_PAPERSIZE(10);
             // Code 10 has no entry, so the simple paper choice 3 is returned, even though driver
             // settings are on.
             m.setScnStPaperSizeType(3);
         }),
         1, 3, 200, 0, "Color_DrvColor", "PaperSize_A6", "Resolution_DrvUnit", "ReadPage_Skip",
         "icn_C300.icns"},
        {"driver automatic resolution", driver([](InputModel& m) { m.setCcap_VUM_AUTORESOLUTION(1); }), 1, 0,
         -1, 0, "Color_DrvColor", "PaperSize_Auto", "Resolution_DrvAuto", "ReadPage_Skip", "icn_C600.icns"},
        {"driver resolution truncated", driver([](InputModel& m) { m.setIcap_XRESOLUTION(399.9f); }), 1, 0,
         399, 0, "Color_DrvColor", "PaperSize_Auto", "Resolution_DrvUnit", "ReadPage_Skip", "icn_C300.icns"},
        {"driver folio", driver([](InputModel& m) {
             // Blank page skipping must be off, since it would give side 0 first. Folding is then
             // checked ahead of duplex: duplex is still on by default here, and would give 2 as in
             // the last case.
             m.setCcap_VUM_BLANKSKIP(0);
             m.setCcap_VUM_FOLDLARGESIZE(1);
             m.setIcap_XRESOLUTION(100.0f);
         }),
         1, 0, 100, 3, "Color_DrvColor", "PaperSize_Auto", "Resolution_DrvUnit", "ReadPage_Folio",
         "icn_C150.icns"},
        {"driver one side", driver([](InputModel& m) {
             m.setCcap_VUM_BLANKSKIP(0);
             m.setCap_DUPLEXENABLED(0);
         }),
         1, 0, 200, 1, "Color_DrvColor", "PaperSize_Auto", "Resolution_DrvUnit", "ReadPage_One",
         "icn_C300.icns"},
        {"driver both sides", driver([](InputModel& m) { m.setCcap_VUM_BLANKSKIP(0); }), 1, 0, 200, 2,
         "Color_DrvColor", "PaperSize_Auto", "Resolution_DrvUnit", "ReadPage_Both", "icn_C300.icns"},
    };
    for (const Case& c : cases) {
        // Each case gets a new input, so no setting carries over from the one before.
        InputModel input;
        c.setup(input);
        EXPECT_EQ(input.currentColorMode(), c.color) << c.what;
        EXPECT_EQ(input.currentPaperSize(), c.paper) << c.what;
        EXPECT_EQ(input.currentResolution(), c.resolution) << c.what;
        EXPECT_EQ(input.currentReaderSide(), c.side) << c.what;
        EXPECT_EQ(input.dispColorMode(), c.dispColor) << c.what;
        EXPECT_EQ(input.dispPaperSize(), c.dispPaper) << c.what;
        EXPECT_EQ(input.dispResolution(), c.dispResolution) << c.what;
        EXPECT_EQ(input.dispReaderSide(), c.dispSide) << c.what;
        EXPECT_EQ(input.dispIconPath(), c.icon) << c.what;
    }
}

TEST(InputModel, SideDeskewAndDirectionIcons) {
    InputModel input;
    EXPECT_EQ(input.dispReaderSideIconName(), "panel_blankskip.png");
    EXPECT_EQ(input.dispDeskewIconName(), "panel_deskew.png");
    EXPECT_EQ(input.dispRecognizeDirectionIconName(), "");
    input.setScnStReaderSideType(1);
    input.setScnStSkewType(0);
    input.setIsRecCharDir(true);
    EXPECT_EQ(input.dispReaderSideIconName(), "panel_simplex.png");
    EXPECT_EQ(input.dispDeskewIconName(), "");
    EXPECT_EQ(input.dispRecognizeDirectionIconName(), "panel_textdir.png");
    // Side 4 is outside the known choices, so it has no icon name, and without a name the image
    // must be null.
    input.setScnStReaderSideType(4);
    EXPECT_EQ(input.dispReaderSideIconName(), "");
    EXPECT_TRUE(input.dispReaderSideIcon().isNull());

    // With driver settings the capabilities decide, not the simple choices.
    input.setIsUseDriverSetting(true);
    input.setCcap_VUM_BLANKSKIP(0);
    input.setCcap_VUM_DESKEW(0);
    input.setCcap_VUM_RECOGNIZE_DIRECTION(0);
    input.setScnStSkewType(2);
    EXPECT_EQ(input.dispReaderSideIconName(), "panel_duplex.png");
    EXPECT_EQ(input.dispDeskewIconName(), "");
    EXPECT_EQ(input.dispRecognizeDirectionIconName(), "");
    input.setCcap_VUM_DESKEW(1);
    input.setCcap_VUM_RECOGNIZE_DIRECTION(1);
    EXPECT_EQ(input.dispDeskewIconName(), "panel_deskew.png");
    EXPECT_EQ(input.dispRecognizeDirectionIconName(), "panel_textdir.png");
}

TEST(InputModel, PanelIconPrefersTheWholeModelsChoice) {
    InputModel input;
    input.input_WholeModel()->setIconPath("mine.png");
    EXPECT_EQ(input.dispIconPath(), "mine.png");
    // With the flag on, only the alternate path counts. It does not fall back to mine.png or to
    // the computed icon name, even while it is empty.
    input.input_WholeModel()->setUseAlternateIcon(true);
    EXPECT_EQ(input.dispIconPath(), "") << "the alternate path even when empty";
    input.input_WholeModel()->setAlternateIconPath("/home/me/alt.png");
    EXPECT_EQ(input.dispIconPath(), "/home/me/alt.png");
    // Without a whole model there is no path to prefer, so the name is computed from colour and
    // resolution again.
    input.setInput_WholeModel(nullptr);
    EXPECT_EQ(input.dispIconPath(), "icn_C300.icns");
}

TEST(InputModel, ShippedResourcesHoldEveryIconAndText) {
    TestAppBundle app;
    // The resources go into the bundle before it is installed as the application's. From then on
    // texts come from the shipped files, where the test of derived values above gets back only the
    // keys.
    app.copyResources(QMK_CORE_RESOURCES_DIR);
    app.install();
    for (int mode : {0, 1, 3, 5}) {
        for (int choice : {0, 1, 3}) {
            InputModel input;
            input.setScnStColorType(mode);
            input.setScnStResolutionType(choice);
            // A missing icon file would show up only as a null image, so the message names the
            // file that was asked for.
            EXPECT_FALSE(input.dispIcon().isNull()) << input.dispIconPath();
        }
    }
    InputModel input;
    input.setIsRecCharDir(true);
    for (int side = 0; side < 4; ++side) {
        input.setScnStReaderSideType(side);
        EXPECT_FALSE(input.dispReaderSideIcon().isNull()) << side;
        EXPECT_NE(input.dispReaderSide(), input.dispReaderSideIconName());
        // An untranslated side would come back as its own key, which starts with these nine
        // characters.
        EXPECT_NE(input.dispReaderSide().substr(0, 9), "ReadPage_") << "a text for side " << side;
    }
    EXPECT_FALSE(input.dispDeskewIcon().isNull());
    EXPECT_FALSE(input.dispRecognizeDirectionIcon().isNull());
    EXPECT_NE(input.dispColorMode(), "Color_Color");

    input.setIsUseDriverSetting(true);
    input.setIcap_XRESOLUTION(300.0f);
    // The resolution text is a pattern with a place for the number. It must contain 300 after
    // filling, and a '%' still in it would mean a placeholder was left over.
    const std::string unit = *input.dispResolution();
    EXPECT_NE(unit.find("300"), std::string::npos) << unit;
    EXPECT_EQ(unit.find('%'), std::string::npos) << unit;
}

TEST(InputModel, NameRecordsAreReadWithinTheirBytes) {
    // The record is 66 bytes long but its count is 7, so the zeros after the name must not become
    // part of it.
    EXPECT_EQ(InputModel::nameFromNameRecord(*nameRecord(u"A4 wide")), "A4 wide");
    EXPECT_EQ(InputModel::nameFromNameRecord({}), "");
    EXPECT_EQ(InputModel::nameFromNameRecord(Data{0}), "");
    // A count beyond the record's bytes reads only the units it holds.
    Data shortRecord{200, 'H', 0, 'i', 0, 'x'};
    EXPECT_EQ(InputModel::nameFromNameRecord(shortRecord), "Hi");
}
