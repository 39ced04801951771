// The capability push before a session and the pull after the driver window's OK. The
// order is the source's: it applies the side selector to what follows, and several
// capabilities constrain later ones, so the order is neither the property table's nor the
// same both ways.
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "DeviceType.h"
#include "QmkDeviceCntlr.h"
#include "VU_TWAINCommon.h"

namespace qmk {

namespace {

using P = InputProp;

// The selected side stays in force until the next selector step, so each walk sends it first and
// goes back to the front after the back-side values.
constexpr TW_UINT16 kSideSelect = 0x8034;  // CCAP_VUM_SIDESELECT
// Both sides are non-zero because Step uses 0 to mark a property step.
constexpr TW_INT32 kFront = 1;
constexpr TW_INT32 kBack = -1;

// One step of the push or the pull: a property (sent or read under its capability, only
// where the device type supports it when gated), or the side selector set to a side.
struct Step {
    // A filler in a side step: both walks test the side first and do not read this then.
    InputProp prop;
    TW_INT32 side;  // 0: a property step
    // Read by isTaken only, which asks the device type just for steps that set it.
    bool gated;
};

constexpr Step prop(InputProp p) {
    return {p, 0, false};
}
constexpr Step gated(InputProp p) {
    return {p, 0, true};
}
// The property given here is not sent; the field merely needs a value.
constexpr Step side(TW_INT32 s) {
    return {P::scnStColorType, s, false};
}

// The gated capabilities at the end of both walks.
#define QMK_GATED_TAIL                                                                                     \
    gated(P::ccap_VUM_PHOTOMODE), gated(P::ccap_VUMM_MANUALFEED_AUTOBATCH), gated(P::ccap_VUMM_TRIMMING),  \
        gated(P::ccap_VUMM_REMOVESHADOW_ACTION), gated(P::ccap_VUM_DFDINDIFFERENT_START_POSOFY),           \
        gated(P::ccap_VUM_DFDINDIFFERENT_END_POSOFY), gated(P::ccap_VUM_SEPARATIONRETRY),                  \
        gated(P::ccap_VUM_SKEWDETECT), gated(P::ccap_VUM_THINPAPER), gated(P::ccap_VUM_NONSEPARATIONFEED), \
        gated(P::ccap_VUM_BINIPFILTER)

// The back-side values, sent and read between the side selector's -1 and 1.
#define QMK_BACK_STEPS                                                                              \
    side(kBack), prop(P::ccap_VUMM_GRAYCURVE_Back), prop(P::ccap_VUMM_REDCURVE_Back),               \
        prop(P::ccap_VUMM_GREENCURVE_Back), prop(P::ccap_VUMM_BLUECURVE_Back),                      \
        prop(P::ccap_VUMM_GRAYGAMMA_Back), prop(P::ccap_VUMM_REDGAMMA_Back),                        \
        prop(P::ccap_VUMM_GREENGAMMA_Back), prop(P::ccap_VUMM_BLUEGAMMA_Back),                      \
        prop(P::icap_BRIGHTNESS_Back), prop(P::icap_CONTRAST_Back), prop(P::ccap_VUM_DROPOUT_Back), \
        prop(P::ccap_VUM_COLORENHANCE_Back), side(kFront)

// These sit directly before the back steps in both walks, while the front is still selected, so
// they set the front's curves and gammas. Moved behind the back selector they would land on the
// other side.
#define QMK_TONE_STEPS                                                                           \
    prop(P::ccap_VUMM_GRAYCURVE), prop(P::ccap_VUMM_REDCURVE), prop(P::ccap_VUMM_GREENCURVE),    \
        prop(P::ccap_VUMM_BLUECURVE), prop(P::ccap_VUMM_GRAYGAMMA), prop(P::ccap_VUMM_REDGAMMA), \
        prop(P::ccap_VUMM_GREENGAMMA), prop(P::ccap_VUMM_BLUEGAMMA)

// From the pixel type to the third blank-skip slice, in both walks.
#define QMK_IMAGE_STEPS                                                                                    \
    prop(P::icap_PIXELTYPE), prop(P::ccap_VUM_TEXTENHANCE), prop(P::ccap_VUM_TEXTENHANCE_BRIGHTNESS),      \
        prop(P::ccap_VUM_TEXTENHANCE_CONTRAST), prop(P::icap_HALFTONES), prop(P::ccap_VUM_DETECTPAGETYPE), \
        prop(P::ccap_VUM_DETECTPAGETYPE_THRESHOLD), prop(P::ccap_VUM_DETECTPAGETYPE_AMOUNT),               \
        prop(P::ccap_VUM_DETECTPAGETYPE_GRAY_AMOUNT), prop(P::ccap_VUM_DETECTPAGETYPE_GRAY_THRESHOLD),     \
        prop(P::ccap_VUMM_DETECTPAGETYPE_BWMODE), prop(P::icap_XRESOLUTION), prop(P::icap_YRESOLUTION),    \
        prop(P::cap_DUPLEXENABLED), prop(P::ccap_VUM_BLANKSKIP), prop(P::ccap_VUM_FOLDLARGESIZE),          \
        prop(P::ccap_VUM_BLANKSKIPSLICE3)

// From the custom page-size name to the end, in both walks.
#define QMK_LATER_STEPS                                                                                      \
    prop(P::ccap_VUMM_CUSTOMPAGESIZENAME), prop(P::ccap_VUM_DESKEW), prop(P::ccap_VUM_REDUCE_MOIRE),         \
        prop(P::icap_BRIGHTNESS), prop(P::ccap_VUMM_BACKBRIGHTNESSENABLED), prop(P::icap_CONTRAST),          \
        prop(P::ccap_VUMM_BACKCONTRASTENABLED), prop(P::ccap_VUM_EDGEEMPHASIS),                              \
        prop(P::ccap_VUM_DATAORIENTATION), prop(P::ccap_VUM_REVERSESCANTYPE),                                \
        prop(P::ccap_VUM_RECOGNIZE_DIRECTION), prop(P::ccap_VUM_BLEEDTHROUGH),                               \
        prop(P::ccap_VUM_BLEEDTHROUGH_THRESHOLD), prop(P::ccap_VUM_DROPOUT), prop(P::ccap_VUM_COLORENHANCE), \
        prop(P::ccap_VUM_FEEDER_JAMLESS), prop(P::ccap_VUM_DETECTDBLFEED_LENGTH),                            \
        prop(P::ccap_VUM_DETECTDBLFEED_ULTRASONIC), prop(P::ccap_VUM_MANUALFEED),                            \
        prop(P::ccap_VUM_AUTOSTARTDELAY), prop(P::ccap_VUM_PRESCAN), QMK_TONE_STEPS, QMK_BACK_STEPS,         \
        prop(P::ccap_VUMM_GAMMAMODE), prop(P::ccap_VUMM_GAMMAMETHOD), prop(P::ccap_VUMM_CUSTOMGAMMANAME),    \
        prop(P::ccap_VUMM_FAVORITENAME), prop(P::ccap_VUM_DETECTPAGETYPE_MODE),                              \
        prop(P::ccap_VUM_AUTORESOLUTION), prop(P::ccap_VUM_REMOVESHADOW), prop(P::ccap_VUM_COLORSATURATION), \
        gated(P::ccap_VUM_ROTATEFEEDINGDIRECTION), prop(P::ccap_VUM_EPUBFILTER),                             \
        prop(P::ccap_VUM_SKEWMETHOD), QMK_GATED_TAIL

// The push, in the order the source takes it.
constexpr Step kPushSteps[] = {
    side(kFront),
    prop(P::cap_XFERCOUNT),
    prop(P::cap_AUTOFEED),
    prop(P::ccap_VUMM_PAPERSIZE),
    prop(P::ccap_VUMM_CUSTOM_SCANAREA),
    prop(P::ccap_VUMM_SCANAREA_X),
    prop(P::ccap_VUMM_SCANAREA_Y),
    prop(P::ccap_VUMM_SCANAREA_WIDTH),
    prop(P::ccap_VUMM_SCANAREA_HEIGHT),
    prop(P::ccap_VUMM_UNIT),
    prop(P::ccap_VUM_MARGINLENGTH),
    QMK_IMAGE_STEPS,
    prop(P::ccap_VUM_DETECTPAGESIZE),
    QMK_LATER_STEPS,
};
// 11 steps come before the image steps, then 17 image steps, one for page-size detection and 65
// later ones: 11 + 17 + 1 + 65 = 94. Three of them are side selectors. A step lost from or added
// to a shared macro stops the build here, so change the number together with the list.
static_assert(std::size(kPushSteps) == 94);

// The pull: the scan area before the custom-area flag, the paper size after the slice.
constexpr Step kPullSteps[] = {
    side(kFront),
    prop(P::cap_XFERCOUNT),
    prop(P::cap_AUTOFEED),
    prop(P::ccap_VUMM_SCANAREA_X),
    prop(P::ccap_VUMM_SCANAREA_Y),
    prop(P::ccap_VUMM_SCANAREA_WIDTH),
    prop(P::ccap_VUMM_SCANAREA_HEIGHT),
    prop(P::ccap_VUMM_UNIT),
    prop(P::ccap_VUMM_CUSTOM_SCANAREA),
    prop(P::ccap_VUM_MARGINLENGTH),
    QMK_IMAGE_STEPS,
    prop(P::ccap_VUMM_PAPERSIZE),
    prop(P::ccap_VUM_DETECTPAGESIZE),
    QMK_LATER_STEPS,
};
// Both walks name the same properties and differ only in where the scan area and the paper size
// stand. The check compares lengths, so a property added to one table has to be added to the other
// by hand, at the place its direction needs.
static_assert(std::size(kPullSteps) == std::size(kPushSteps));

#undef QMK_LATER_STEPS
#undef QMK_IMAGE_STEPS
#undef QMK_GATED_TAIL
#undef QMK_BACK_STEPS
#undef QMK_TONE_STEPS

// Push and pull share this test, so a gated property the device type lacks is neither sent nor
// asked for. Callers test for a side step beforehand.
bool isTaken(const Step& step) {
    return !step.gated || isSupportedCAP(inputProperty(step.prop).capability);
}

// The signed step keeps the two's complement bits: -1 becomes 0xFFFFFFFF, which a 32-bit signed
// item reads as -1 again. Bits above the lower 32 are dropped.
TW_UINT32 wordOf(std::int64_t value) {
    return static_cast<TW_UINT32>(static_cast<TW_INT32>(value));
}

// Sends one value of the input setting, or one given in its place, in the row's wire form.
class Sender {
public:
    // Holds the handler and the failure code without owning them, so both must outlive the sender.
    // The code's address must not be null; both callers put a local in its place when they were
    // given none.
    Sender(VU_TWAINHandler& twain, TW_INT16* firstFailure) : mTwain(twain), mFirstFailure(firstFailure) {}

    // A failed call does not stop a walk. The callers go through all steps and ask here at the
    // end, so the closing selector step to the front is sent even after a failure.
    bool isSuccess() const { return mIsSuccess; }

    // Every call's result passes here: the first non-zero one is kept.
    void result(TW_INT16 rc) { VU_TWAINCommon::setResult(rc, mFirstFailure, &mIsSuccess); }

    // Every numeric item travels as one 32-bit word, whatever its type; the type tells how to read
    // the bits. The address handed over is that of the parameter, valid for this call only.
    void word(TW_UINT16 cap, TW_UINT16 type, TW_UINT32 word) {
        result(mTwain.setDSCapability(cap, type, &word));
    }
    void side(TW_INT32 side) { word(kSideSelect, TWTY_INT32, wordOf(side)); }

    // The item type comes from the property's row, so callers give a plain integer for a flag, a
    // 16-bit or a 32-bit item alike.
    void number(InputProp p, std::int64_t value) {
        const InputProperty& row = inputProperty(p);
        word(row.capability, row.itemType, wordOf(value));
    }
    // A TW_FIX32 is a whole part and a fraction in 65536ths: 200.5 is Whole 200 and Frac 32768.
    // Its bytes are copied into the word as they are, since a numeric conversion would lose the
    // split.
    void real(InputProp p, float value) {
        TW_FIX32 fix{};
        VU_TWAINCommon::floatToFix32(&fix, value);
        TW_UINT32 w = 0;
        std::memcpy(&w, &fix, sizeof fix);
        word(inputProperty(p).capability, TWTY_FIX32, w);
    }
    // Absent data goes as a zeroed field; the conversions cut longer data to the field
    // and pad shorter data with zeros.
    void data(InputProp p, const InputData& value) {
        const InputProperty& row = inputProperty(p);
        // Static, so that the reference below can bind either to it or to the given bytes without
        // copying them.
        static const ztq::plist::Data kNone;
        const ztq::plist::Data& bytes = value ? *value : kNone;
        TW_STR255 field{};  // the largest of the three
        // The row's type picks the conversion and is also sent with the field, so the two agree on
        // the field's size for the three text types used.
        switch (row.itemType) {
            case TWTY_STR32:
                VU_TWAINCommon::str32FromNSData(reinterpret_cast<TW_STR32&>(field), bytes);
                break;
            case TWTY_STR64:
                VU_TWAINCommon::str64FromNSData(reinterpret_cast<TW_STR64&>(field), bytes);
                break;
            default:
                VU_TWAINCommon::str255FromNSData(field, bytes);
                break;
        }
        result(mTwain.setDSCapability(row.capability, row.itemType, field));
    }
    void text(InputProp p, std::string_view text) {
        // No terminator is added here; the padding in data() supplies the zeros after the text.
        data(p, std::make_shared<const ztq::plist::Data>(text.begin(), text.end()));
    }
    void property(const InputModel& input, InputProp p) {
        const InputProperty& row = inputProperty(p);
        // The width is tested first because text rows have no number to fetch. Between the numeric
        // forms the wire type decides: a TWTY_FIX32 row is read as a real, the rest as integers.
        if (row.width == InputWidth::Data) {
            data(p, input.dataValue(p));
        } else if (row.itemType == TWTY_FIX32) {
            real(p, input.realValue(p));
        } else {
            number(p, input.integerValue(p));
        }
    }

private:
    VU_TWAINHandler& mTwain;
    TW_INT16* mFirstFailure;
    bool mIsSuccess = true;
};

// The simple choices' numbers mapped to what they stand for; anything else takes the
// fallback.
int mapped(int choice, std::initializer_list<int> values, int fallback) {
    // The negative test comes first, as the cast would turn -1 into a huge index. With six values,
    // choice 5 gives the last one, and 6 or -1 gives the fallback.
    if (choice < 0 || static_cast<std::size_t>(choice) >= values.size()) {
        return fallback;
    }
    return *(values.begin() + choice);
}

// Runs after the whole table has been pushed, so what is sent here replaces the stored setting's
// values in the source. The input setting itself is not changed. The front side is selected at
// this point, because the back steps end by selecting it.
void sendSimpleChoices(Sender& send, const InputModel& input) {
    const int color = input.scnStColorType();
    // Choice 5 maps to pixel type 0, black and white, below. Halftones and text enhancement are
    // put to neutral before that pixel type is sent.
    if (color == 5) {
        send.text(P::icap_HALFTONES, "None");
        send.number(P::ccap_VUM_TEXTENHANCE, 0);
    }
    // In TWAIN's numbering 2 is RGB, 1 is grey and 0 is black and white. Choices 0 to 2 scan in
    // colour, 3 and 4 in grey, 5 in black and white; an unknown choice scans in colour.
    send.number(P::icap_PIXELTYPE, mapped(color, {2, 2, 2, 1, 1, 0}, 2));
    // Choice 0 is automatic colour: it scans as RGB like 1 and 2 and differs from them by this
    // detection.
    send.number(P::ccap_VUM_DETECTPAGETYPE, color == 0 ? 1 : 0);
    send.number(P::ccap_VUM_DETECTPAGETYPE_MODE, 1);
    // The same gate as in the table: a device type without the capability must not be sent it here
    // either.
    if (isSupportedCAP(inputProperty(P::ccap_VUM_PHOTOMODE).capability)) {
        send.number(P::ccap_VUM_PHOTOMODE, color == 2 || color == 4 ? 1 : 0);
    }

    const int paper = input.scnStPaperSizeType();
    // The table may just have sent a custom area from the stored setting; a preset paper size
    // needs it cleared.
    send.number(P::ccap_VUMM_CUSTOM_SCANAREA, 0);
    send.number(P::ccap_VUMM_SCANAREA_X, 0);
    send.number(P::ccap_VUMM_SCANAREA_Y, 0);
    send.number(P::ccap_VUMM_SCANAREA_WIDTH, 0);
    send.number(P::ccap_VUMM_SCANAREA_HEIGHT, 0);
    // Choices 0 and 1 both send size 0, and so does an unknown one. Only choice 0 also turns on
    // page-size detection, which is what sets it apart.
    send.number(P::ccap_VUMM_PAPERSIZE, mapped(paper, {0, 0, 1, 3, 5, 6, 8, 9}, 0));
    send.number(P::ccap_VUM_DETECTPAGESIZE, paper == 0 ? 1 : 0);

    const int resolution = input.scnStResolutionType();
    // Choice 0 is automatic and sends 300 with the automatic flag; choice 3 sends the same 300
    // without it. Choice 5 gives 600, an unknown choice 200. Both axes get the same value.
    const float dpi = static_cast<float>(mapped(resolution, {300, 150, 200, 300, 400, 600}, 200));
    send.real(P::icap_XRESOLUTION, dpi);
    send.real(P::icap_YRESOLUTION, dpi);
    send.number(P::ccap_VUM_AUTORESOLUTION, resolution == 0 ? 1 : 0);

    const int readerSide = input.scnStReaderSideType();
    // Choice 1 scans one side. Choice 0 scans both and skips blank pages; other values scan both
    // and keep blanks.
    send.number(P::cap_DUPLEXENABLED, readerSide == 1 ? 0 : 1);
    send.number(P::ccap_VUM_BLANKSKIP, readerSide == 0 ? 1 : 0);
    send.number(P::ccap_VUM_FOLDLARGESIZE, 0);

    const int skew = input.scnStSkewType();
    // Choice 1 gives deskew 1 with method 0, choice 2 gives deskew 1 with method 1, and others
    // turn both to 0.
    send.number(P::ccap_VUM_DESKEW, skew == 1 || skew == 2 ? 1 : 0);
    send.number(P::ccap_VUM_SKEWMETHOD, skew == 2 ? 1 : 0);

    // The orientation is sent only when direction recognition is on; otherwise the value the table
    // sent stays in force.
    if (input.isRecCharDir()) {
        send.number(P::ccap_VUM_DATAORIENTATION, 1);
    }
    send.number(P::ccap_VUM_RECOGNIZE_DIRECTION, input.isRecCharDir() ? 1 : 0);
}

// A value read back, held until every read has succeeded.
using Pulled = std::variant<std::int64_t, float, InputData>;

// The reply's value in the form the property keeps; false when the reply's type does not
// fit the property (a text for a number, a number for data, another text field).
bool decode(const InputProperty& row, TW_UINT16 type, const unsigned char* value, Pulled* out) {
    const bool isData = row.width == InputWidth::Data;
    if (type == TWTY_STR32 || type == TWTY_STR64 || type == TWTY_STR255) {
        if (!isData || type != row.itemType) {
            return false;
        }
        if (type == TWTY_STR32) {
            // The reply is a plain byte buffer, so the field is copied into an object of its own
            // type instead of being read through a cast.
            TW_STR32 field;
            std::memcpy(field, value, sizeof field);
            // This conversion can give no bytes at all. That is kept as null data and still counts
            // as a successful read.
            auto bytes = VU_TWAINCommon::nsDataFromStr32(field);
            *out = bytes ? std::make_shared<const ztq::plist::Data>(std::move(*bytes)) : InputData();
        } else if (type == TWTY_STR64) {
            TW_STR64 field;
            std::memcpy(field, value, sizeof field);
            *out = std::make_shared<const ztq::plist::Data>(VU_TWAINCommon::nsDataFromStr64(field));
        } else {
            TW_STR255 field;
            std::memcpy(field, value, sizeof field);
            *out = std::make_shared<const ztq::plist::Data>(VU_TWAINCommon::nsDataFromStr255(field));
        }
        return true;
    }
    if (isData) {
        return false;
    }
    // The first four bytes hold any numeric item. The casts below take the low bits with the
    // type's own sign: 0x0000FFFF is -1 as TWTY_INT16 and 65535 as TWTY_UINT16.
    TW_UINT32 word = 0;
    std::memcpy(&word, value, sizeof word);
    float real = 0;
    std::int64_t integer = 0;
    switch (type) {
        case TWTY_FIX32: {
            TW_FIX32 fix;
            std::memcpy(&fix, &word, sizeof fix);
            real = VU_TWAINCommon::fix32ToFloat(fix);
            // Used when the property keeps an integer: the fraction is cut off, so 300.9 gives
            // 300.
            integer = static_cast<std::int64_t>(real);
            break;
        }
        case TWTY_INT8:
            integer = static_cast<std::int8_t>(word);
            break;
        case TWTY_UINT8:
            integer = static_cast<std::uint8_t>(word);
            break;
        case TWTY_INT16:
            integer = static_cast<std::int16_t>(word);
            break;
        case TWTY_UINT16:
        case TWTY_BOOL:
            integer = static_cast<std::uint16_t>(word);
            break;
        case TWTY_INT32:
            integer = static_cast<std::int32_t>(word);
            break;
        case TWTY_UINT32:
            integer = word;
            break;
        default:
            return false;
    }
    // The property's width, not the reply's type, decides the stored form. A real property
    // answered with the integer 300 keeps 300.0, so a source may reply in either form.
    if (row.width == InputWidth::Real) {
        *out = type == TWTY_FIX32 ? real : static_cast<float>(integer);
    } else {
        *out = integer;
    }
    return true;
}

// The held form picks the setter. decode has already matched it to the property's width, so no
// further check is made.
void store(InputModel& input, InputProp p, const Pulled& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        input.setIntegerValue(p, *integer);
    } else if (const auto* real = std::get_if<float>(&value)) {
        input.setRealValue(p, *real);
    } else {
        input.setDataValue(p, std::get<InputData>(value));
    }
}

}  // namespace

// Returns true only if no call failed; without an input setting that means the indicator call
// alone. The caller's failure code is not cleared here, unlike in getCCAPsValues.
bool QmkDeviceCntlr::setCCAPsValues(TW_INT16* firstFailure) {
    TW_INT16 localCode = 0;
    Sender send(*mTWAINHandler, firstFailure != nullptr ? firstFailure : &localCode);
    // Sent ahead of both early returns, so each session and each further scan turns the source's
    // progress display off.
    send.word(CAP_INDICATORS, TWTY_BOOL, 0);
    // A further scan into held pages: the source keeps what it was given for the first.
    if (!mIsOpenScnPanel && countOfImgInfoDict() != 0) {
        return send.isSuccess();
    }
    // The local copy of the pointer keeps the setting alive for the whole walk, even if the member
    // is replaced.
    const std::shared_ptr<InputModel> input = mCurInputModel;
    if (!input) {
        return send.isSuccess();
    }
    const bool useDriverSetting = input->isUseDriverSetting();
    for (const Step& step : kPushSteps) {
        if (step.side != 0) {
            send.side(step.side);
        } else if (step.prop == P::ccap_VUM_PRESCAN && !mIsOpenScnPanel && !useDriverSetting &&
                   input->scnStColorType() == 0) {
            // Automatic colour detection scans ahead itself.
            send.number(step.prop, 0);
        } else if (isTaken(step)) {
            send.property(*input, step.prop);
        }
    }
    // Must follow the table: sent earlier, these values would be overwritten by the stored ones.
    if (!useDriverSetting) {
        sendSimpleChoices(send, *input);
    }
    return send.isSuccess();
}

// Reads everything into a list first and changes the setting only after the last read went well.
// True with no input setting, as there is nothing to fill.
bool QmkDeviceCntlr::getCCAPsValues(TW_INT16* firstFailure) {
    TW_INT16 localCode = 0;
    TW_INT16* code = firstFailure != nullptr ? firstFailure : &localCode;
    *code = 0;
    const std::shared_ptr<InputModel> input = mCurInputModel;
    if (!input) {
        return true;
    }
    Sender send(*mTWAINHandler, code);
    std::vector<std::pair<InputProp, Pulled>> pulled;
    for (const Step& step : kPullSteps) {
        if (step.side != 0) {
            send.side(step.side);
            continue;
        }
        if (!isTaken(step)) {
            continue;
        }
        const InputProperty& row = inputProperty(step.prop);
        // Sized for the largest text field and aligned for a 32-bit number. It is zeroed for each
        // step, so a short reply cannot pick up bytes of the one before.
        alignas(TW_UINT32) unsigned char value[sizeof(TW_STR255)] = {};
        TW_UINT16 type = 0;
        TW_INT16 rc =
            mTWAINHandler->getDSCapability(MSG_GETCURRENT, row.capability, value, sizeof value, &type);
        Pulled read;
        // A reply that arrived but does not fit the property counts as a failed read, and so
        // blocks the store below like any other failure.
        if (rc == TWRC_SUCCESS && !decode(row, type, value, &read)) {
            rc = VU_TWAINHandler::kResultBadContainer;
        }
        send.result(rc);
        if (rc == TWRC_SUCCESS) {
            pulled.emplace_back(step.prop, std::move(read));
        }
    }
    // A partial read would mix the source's values with the setting's; keep the setting whole.
    if (!send.isSuccess()) {
        return false;
    }
    for (const auto& [p, value] : pulled) {
        store(*input, p, value);
    }
    return true;
}

}  // namespace qmk
