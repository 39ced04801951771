// The message panels: texts and buttons from the strings table, the one-panel flag, the
// back-ends, the run-modal notifications, and exceptions turned into messages.
#include "VU_Message.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "MainWindowServices.h"
#include "QmkException.h"
#include "QmkUtilsMethod.h"
#include "foundation/NotificationCenter.h"
#include "foundation/qt/MainThread.h"

namespace plist = ztq::plist;

namespace qmk {

namespace {

// The names isQMKErr accepts; showErrorPanel reports an application error with any other name as
// Err_UnknownError. Each name is also the key its text is looked up by. The array size must match
// the list: one name too few would leave an empty entry at the end, and an empty name would then
// count as known.
constexpr std::array<std::string_view, 40> kQmkErrorKeys = {
    "Err_NotFoundScannerDriver",
    "Err_NotLoadScannerDriver",
    "Err_NotUseScannerDriver",
    "Err_DriverSetFault",
    "Err_NotQuitAppInScanning",
    "Err_NotQuitAppInProcessing",
    "Err_NotGetSetting",
    "Err_NotSelectedInput",
    "Err_NotSelectedOutput",
    "Err_NotAddNewSetting",
    "Err_NonSaveFilePath",
    "Err_NotFindSaveFPath",
    "Err_NotCreateJpegFromAutoBW",
    "Err_NotCreateJpegFromFullAuto",
    "Err_NotCreatePdfAFromOCRLang",
    "Err_NonFileNameForJobScan",
    "Err_TooLongPath",
    "Err_RightOfAccessFile",
    "Err_NonFileName",
    "Err_NonFileNameOnlyNum",
    "Err_InValidFileName",
    "Err_HeadCharDotFileName",
    "Err_NotFoundFile",
    "Err_NotMakePath",
    "Err_MakeFileNameFailed",
    "Err_ImportedFailed",
    "Err_FileCreateFailed",
    "Err_FileWriteFailed",
    "Err_LoadModuleFailed",
    "Err_FileDecodeFailed",
    "Err_PDFInitFault",
    "Err_PDFAlreadyOpen",
    "Err_PDFNotOpen",
    "Err_TIFFAddPage",
    "Err_JPEGNotCreate",
    "Err_JPEGInvalidParam",
    "Err_UnableExecute",
    "Err_NotPossibleContinue",
    "Err_MemFullError",
    "Err_UnknownError",
};

constexpr std::string_view kNotPossibleContinue = "Err_NotPossibleContinue";
constexpr std::string_view kNotCreatePdfAFromOCRLang = "Err_NotCreatePdfAFromOCRLang";
constexpr std::string_view kMemFullError = "Err_MemFullError";
constexpr std::string_view kUnknownError = "Err_UnknownError";
// Six texts, the style, the default button and the alert choice, in the order paramShowPanel
// writes them.
constexpr std::size_t kPanelParamCount = 9;

// Only touched on the main thread; atomic so that other threads may ask.
std::atomic<bool> gPanelShown{false};

// Guards the two pointers below, not the running of an alert.
std::mutex gBackendMutex;
std::shared_ptr<AlertBackend> gPlainAlert;
std::shared_ptr<AlertBackend> gVuAlert;

// Returns a copy taken under the lock, so the alert stays alive through its modal run even if a
// setter replaces it meanwhile. The lock is released before the alert is used.
std::shared_ptr<AlertBackend> backend(const std::shared_ptr<AlertBackend>& slot) {
    std::lock_guard lock(gBackendMutex);
    return slot;
}

std::string localized(std::string_view key) {
    return QmkUtilsMethod::localizedString(key);
}

void postRunModal(bool start) {
    ztq::NotificationCenter::defaultCenter().post(kVuAlertRunModalNotification, VU_Message::classObject(),
                                                  plist::Dictionary{{kIsStartRunmodalKey, start}});
}

// The value as the platform's 32-bit integer value; 0 for anything but a number.
std::int32_t int32Value(const plist::Value& v) {
    // Keeps the low 32 bits instead of clamping: 4294967295 becomes -1.
    return static_cast<std::int32_t>(static_cast<std::uint64_t>(v.asInt().value_or(0)));
}

std::string describe(const plist::Value& v) {
    if (const std::string* s = v.asString()) {
        return *s;
    }
    if (const plist::Integer* i = v.asInteger()) {
        // The integer is stored as signed with a flag, so an unsigned one is cast back first: a
        // stored -1 with the flag prints as 18446744073709551615.
        return i->isUnsigned ? std::to_string(static_cast<std::uint64_t>(i->value))
                             : std::to_string(i->value);
    }
    if (v.kind() == plist::Value::Kind::boolean) {
        return *v.asBool() ? "1" : "0";
    }
    // "%g" keeps six significant digits, so 0.1234567 becomes "0.123457"; 32 characters are enough
    // for any such text.
    if (auto r = v.asReal()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", *r);
        return buf;
    }
    return {};
}

// Formats one argument. Sign and digits are kept apart so that zeros can go between them: -5 in
// width 4 gives "-005" with zero padding, "  -5" without and "-5  " when left-aligned. The width
// counts bytes, not characters.
std::string render(char conversion, const plist::Value& arg, int width, bool zeroPad, bool leftAlign) {
    std::string body;
    std::string sign;
    const std::int32_t n = int32Value(arg);
    const auto bits = static_cast<std::uint32_t>(n);
    char buf[16];
    switch (conversion) {
        case '@':
            body = describe(arg);
            zeroPad = false;
            break;
        case 'd':
        case 'i':
            // Widened to 64 bits before negating, because the positive of -2147483648 does not fit
            // in 32.
            body = std::to_string(n < 0 ? -static_cast<std::int64_t>(n) : n);
            sign = n < 0 ? "-" : "";
            break;
        case 'u':
            body = std::to_string(bits);
            break;
        // Takes every other conversion as hexadecimal, so it relies on formatWithArguments to let
        // through only the characters handled here. Eight digits and the terminator fit the
        // buffer.
        default:  // 'x', 'X'
            std::snprintf(buf, sizeof buf, conversion == 'x' ? "%x" : "%X", bits);
            body = buf;
            break;
    }
    const std::size_t used = sign.size() + body.size();
    const std::size_t pad = width > 0 && static_cast<std::size_t>(width) > used ? width - used : 0;
    // Tested before zero padding, so left alignment wins when both flags are given.
    if (leftAlign) {
        return sign + body + std::string(pad, ' ');
    }
    if (zeroPad) {
        return sign + std::string(pad, '0') + body;
    }
    return std::string(pad, ' ') + sign + body;
}

}  // namespace

std::string VU_Message::formatWithArgument(std::string_view format, const plist::Value& arg) {
    return formatWithArguments(format, std::span<const plist::Value>(&arg, 1));
}

// Fills placeholders from `args`, either in turn or by position. A positional one does not use up
// a turn: "%2$@ %@" with a and b gives "b a".
std::string VU_Message::formatWithArguments(std::string_view format, std::span<const plist::Value> args) {
    std::string out;
    std::size_t next = 0;  // the argument of the next placeholder without a position
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::optional<std::size_t> position;
        // Only a single digit counts as a position. "%10$@" is read as width 10 followed by an
        // unknown '$', so it stays in the text as written.
        if (j + 1 < format.size() && format[j] >= '1' && format[j] <= '9' && format[j + 1] == '$') {
            position = static_cast<std::size_t>(format[j] - '1');
            j += 2;
        }
        bool zeroPad = false;
        bool leftAlign = false;
        for (; j < format.size() && (format[j] == '0' || format[j] == '-'); ++j) {
            zeroPad = zeroPad || format[j] == '0';
            leftAlign = leftAlign || format[j] == '-';
        }
        int width = 0;
        for (; j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])); ++j) {
            // Capped at every digit, so a long run of digits cannot overflow: "999" goes 9, 64,
            // 64.
            width = std::min(width * 10 + (format[j] - '0'), 64);
        }
        const bool known =
            j < format.size() && std::string_view("@diuxX").find(format[j]) != std::string_view::npos;
        const std::size_t index = position.value_or(next);
        // Only the '%' is written and `i` stays on it, so the following characters are copied as
        // plain text. "50% off" and a placeholder without an argument thus come out unchanged.
        if (!known || index >= args.size()) {
            out += '%';
            continue;
        }
        out += render(format[j], args[index], width, zeroPad, leftAlign);
        if (!position) {
            ++next;
        }
        // Moves to the conversion character; the loop's own increment then steps past it.
        i = j;
    }
    return out;
}

namespace {

// The text for an application error; empty when there is nothing to show.
std::string qmkErrorText(const QmkException& e) {
    const std::string text = localized(e.name());
    // These two texts hold a placeholder filled from the user info. Without any user info the
    // result is empty, which makes showErrorPanel show nothing.
    if (e.name() == kNotPossibleContinue || e.name() == kNotCreatePdfAFromOCRLang) {
        if (e.userInfo().empty()) {
            return {};
        }
        if (e.name() == kNotPossibleContinue) {
            // User info without the code still gives a text, with 0 in its place.
            const plist::Value* code = e.userInfo().find(kErrInfoPluginErrCodeKey);
            return VU_Message::formatWithArgument(text,
                                                  code ? plist::Value(int32Value(*code)) : plist::Value(0));
        }
        const plist::Value* lang = e.userInfo().find(kErrInfoOCRLangSetting);
        // A missing language, or one that is not a string, leaves the placeholder empty.
        const std::string* name = lang ? lang->asString() : nullptr;
        return VU_Message::formatWithArgument(text, plist::Value(name ? *name : std::string()));
    }
    return text;
}

// Does not check the index; performShowPanel checks the array's size before calling. Null means
// the entry is not a string.
const std::string* stringAt(const plist::Array& params, std::size_t index) {
    return params[index].asString();
}

}  // namespace

// The address of the static serves as an identity, both as the sender of the run-modal
// notifications and as the target of delayed requests; the value stored there means nothing.
const void* VU_Message::classObject() {
    static const char tag = 0;
    return &tag;
}

// Takes effect from the next panel, as a running one holds its own reference. With null set and no
// application alert to use, showPanel answers kPanelNotShown.
void VU_Message::setPlainAlert(std::shared_ptr<AlertBackend> backend) {
    std::lock_guard lock(gBackendMutex);
    gPlainAlert = std::move(backend);
}

// With null, panels that ask for the application's alert use the plain one instead.
void VU_Message::setVuAlert(std::shared_ptr<AlertBackend> backend) {
    std::lock_guard lock(gBackendMutex);
    gVuAlert = std::move(backend);
}

// True from the moment showPanel claims the flag, before the texts are looked up, until it
// returns.
bool VU_Message::isDisplayedMessageNow() {
    return gPanelShown.load();
}

bool VU_Message::isQMKErr(std::string_view name) {
    return std::find(kQmkErrorKeys.begin(), kQmkErrorKeys.end(), name) != kQmkErrorKeys.end();
}

// Shows one modal panel and answers the role of the button pressed. kPanelNotShown stands for
// another panel being up, no alert to show it, or an alert that gives no usable button index.
int VU_Message::showPanel(std::string_view titleKey, std::string_view msgKey, std::string_view localizedMsg,
                          std::string_view btn1, std::string_view btn2, std::string_view btn3, int style,
                          int defBtnType, bool isUseVuAlert) {
    if (!ztq::MainThread::isMainThread()) {
        // Common modes, so a request made while a panel is up is answered (-2) at once.
        return ztq::MainThread::call(
                   [&] {
                       return showPanel(titleKey, msgKey, localizedMsg, btn1, btn2, btn3, style, defBtnType,
                                        isUseVuAlert);
                   },
                   ztq::kCommonRunModes)
            .value_or(kPanelNotShown);
    }
    // Tests and sets in one step. A request arriving from within the modal run finds the flag set
    // and is refused instead of stacking a second panel.
    if (gPanelShown.exchange(true)) {
        return kPanelNotShown;
    }
    // Declared only after the flag was won: a refused call must not clear the flag of the panel
    // that is up. From here on, each return and exception clears it.
    struct ClearFlag {
        ~ClearFlag() { gPanelShown.store(false); }
    } clearFlag;

    AlertPanel panel;
    panel.messageText = titleKey.empty() ? std::string(" ") : localized(titleKey);
    // A ready text wins over a key; with neither, a single space is passed rather than an empty
    // string.
    panel.informativeText = !localizedMsg.empty() ? std::string(localizedMsg)
                            : msgKey.empty()      ? std::string(" ")
                                                  : localized(msgKey);
    panel.style = style;
    // The first button always exists ("OK" unless named); answers follow the role.
    std::vector<int> answers;
    panel.buttons.push_back({localized(btn1.empty() ? std::string_view("OK") : btn1), {}});
    answers.push_back(kPanelFirstButton);
    if (!btn2.empty()) {
        panel.buttons.push_back({localized(btn2), {}});
        answers.push_back(kPanelSecondButton);
    }
    // Without a second button this one sits at index 1 while answers[1] is kPanelThirdButton, so
    // callers get the role and not the position.
    if (!btn3.empty()) {
        panel.buttons.push_back({localized(btn3), {}});
        answers.push_back(kPanelThirdButton);
    }
    const std::size_t count = panel.buttons.size();
    int def = defBtnType;
    // The default is an index into the buttons actually added, and one that does not fit falls
    // back to the first. With three buttons, 2 gives Return to the third; with two buttons, 2
    // becomes 0.
    if (count == 1 || (count == 2 && def == 2) || def < 0 || static_cast<std::size_t>(def) >= count) {
        def = 0;
    }
    panel.buttons[static_cast<std::size_t>(def)].keyEquivalent = kReturnKeyEquivalent;
    // Escape is assigned only with two buttons and the first as default. If the second is the
    // default it holds Return, and no button gets Escape.
    if (count == 2 && def == 0) {
        panel.buttons[1].keyEquivalent = kEscapeKeyEquivalent;
    }

    std::shared_ptr<AlertBackend> shower = isUseVuAlert ? backend(gVuAlert) : nullptr;
    // The application's alert class posts the run-modal pair itself.
    const bool plain = shower == nullptr;
    // Also reached when the application's alert was asked for but none is set; the notifications
    // are then posted from here as well.
    if (plain) {
        shower = backend(gPlainAlert);
    }
    // Leaves before the modal scope, so no start notification goes out for a panel that cannot be
    // shown.
    if (!shower) {
        return kPanelNotShown;
    }

    std::optional<std::size_t> pressed;
    {
        ztq::ModalRunScope scope;
        // Destroyed before `scope`, so the end notification goes out while the modal scope still
        // exists. Being set up before the start is posted, it also sends the end when the alert
        // throws.
        struct PostEnd {
            bool on;
            ~PostEnd() {
                if (on) {
                    postRunModal(false);
                }
            }
        } postEnd{plain};
        if (plain) {
            postRunModal(true);
        }
        pressed = shower->runModal(panel);
    }
    // An index past the buttons counts as not shown and keeps the lookup in `answers` within
    // range.
    if (!pressed || *pressed >= count) {
        return kPanelNotShown;
    }
    return answers[*pressed];
}

// Packs the arguments of showPanel for a later performShowPanel. Empty texts become empty values,
// which are read back as empty texts; the order must match the indexes used there.
plist::Array VU_Message::paramShowPanel(std::string_view titleKey, std::string_view msgKey,
                                        std::string_view localizedMsg, std::string_view btn1,
                                        std::string_view btn2, std::string_view btn3, int style,
                                        int defBtnType, bool isUseVuAlert) {
    plist::Array params;
    for (std::string_view s : {titleKey, msgKey, localizedMsg, btn1, btn2, btn3}) {
        params.push_back(s.empty() ? plist::Value() : plist::Value(s));
    }
    params.emplace_back(style);
    params.emplace_back(defBtnType);
    params.emplace_back(isUseVuAlert);
    return params;
}

// Unpacks the array and shows the panel, dropping the answer. An array of another length is
// ignored, which also keeps the fixed indexes below in range.
void VU_Message::performShowPanel(const plist::Array& params) {
    if (params.size() != kPanelParamCount) {
        return;
    }
    std::array<std::string, 6> texts;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        if (const std::string* s = stringAt(params, k)) {
            texts[k] = *s;
        }
    }
    // An entry that is not a number gets the fallback: critical style for entry 6, the first
    // button for entry 7.
    const auto number = [&](std::size_t k, std::int64_t missing) {
        return params[k].isNumber() ? params[k].asInt().value_or(missing) : missing;
    };
    const auto style = static_cast<int>(number(6, kCriticalAlertStyle));
    const auto def = static_cast<int>(number(7, 0));
    // Unless a numeric entry says otherwise, the application's alert is used.
    const bool useVuAlert = params[8].isNumber() ? params[8].asBool().value_or(true) : true;
    showPanel(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], style, def, useVuAlert);
}

// The array is moved into the block, which then owns it until it runs. The caller never learns
// which button was pressed.
void VU_Message::schedulePerformShowPanel(plist::Array params) {
    ztq::MainThread::performAfterDelay(classObject(), "performShowPanel:", std::chrono::milliseconds(0),
                                       [params = std::move(params)] { performShowPanel(params); });
}

// Shows the message for a caught exception. The answer is not whether a panel appeared: it is true
// only for a std::bad_alloc.
bool VU_Message::showErrorPanel(std::exception_ptr error) {
    if (!error) {
        return false;
    }
    if (!ztq::MainThread::isMainThread()) {
        return ztq::MainThread::call([&] { return showErrorPanel(error); }, ztq::kCommonRunModes)
            .value_or(false);
    }
    std::string text;
    bool memoryFull = false;
    try {
        // Thrown again only to sort it by type in the handlers below; the catch-all has to stay
        // last.
        std::rethrow_exception(error);
    } catch (const QmkException& e) {
        // An exception without a name, or with this one, ends here silently.
        if (e.name().empty() || e.name() == kNoErrOnlyThrow) {
            return false;
        }
        text = isQMKErr(e.name()) ? qmkErrorText(e) : localized(kUnknownError);
    } catch (const std::bad_alloc&) {
        memoryFull = true;
        text = localized(kMemFullError);
    } catch (...) {
        text = localized(kUnknownError);
    }
    // Empty when qmkErrorText had no user info to fill in, or when the looked-up text is itself
    // empty. The memory answer is still passed on.
    if (text.empty()) {
        return memoryFull;
    }
    MainWindowServices* window = MainWindowServices::current();
    // While the setting window is visible the plain alert is used; otherwise, and also without a
    // main window, the application's own.
    const bool useVuAlert = !(window && window->isSettingWindowVisible());
    // The text is already localized, so it goes in as the message itself and not as a key.
    showPanel("Error", {}, text, "OK", {}, {}, kCriticalAlertStyle, 0, useVuAlert);
    if (window) {
        // Comes after showPanel has returned, so the window gets the text once the panel is
        // closed, or right away if it was refused. The block refers to the local `text` and so has
        // to run before this function returns.
        ztq::MainThread::perform([window, &text] { window->setStateInfoStrForProcWinForPfm("", text); }, true,
                                 ztq::kCommonRunModes);
    }
    return memoryFull;
}

}  // namespace qmk
