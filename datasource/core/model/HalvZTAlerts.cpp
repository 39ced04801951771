// The model data source's alerts: scanner result codes shown to the user, the
// continue-mode dialog and the roller and pad replacement reminders.
#include <cstdio>
#include <cstring>

#include "caps/CapRecord.h"
#include "caps/CapSetup.h"
#include "entry/ClientApp.h"
#include "model/AlertTable.h"
#include "model/HalvZTDS.h"
#include "vscanner/ScannerProtocol.h"

namespace plist = ztq::plist;
namespace sc = ztq::scanner;

namespace ztq::ds {

namespace {

// Pairs a result code with string keys rather than texts, so the table can be constant while the
// wording comes from the bundle when an alert is built.
struct SAlertRow {
    uint32_t code;
    SAlertKeys keys;
};

// AlertKeysForCode takes the first row that matches, so a code repeated further down would never
// be reached. kErrDoubleFeedContinue has no row of its own; ShowContinueModeAlert gives that code
// the double-feed title itself.
constexpr SAlertRow kAlertRows[] = {
    {sc::kErrNoMemory, {"Memory Error Message", "Memory Error Info"}},
    {sc::kErrUsbTransfer, {"Can Not Talk Message", "Can Not Talk Info"}},
    {sc::kErrNotReady, {"Not Ready Message", "Not Ready Info"}},
    {sc::kErrNoPaper, {"Medium Not Present Message", "Medium Not Present Info"}},
    {sc::kErrPaperJam, {"Paper Jam Message", "Paper Jam Info"}},
    {sc::kErrCoverOpen, {"Cover Open Message", "Cover Open Info"}},
    {sc::kErrDoubleFeed, {"Double Feed Detect Message", "Double Feed Detect Info"}},
    {sc::kErrLamp, {"Lamp Error Message", "Lamp Error Info"}},
    {sc::kErrHardware, {"Hardware Error Message", "Hardware Error Info"}},
    {sc::kErrIllegalRequest, {"Illegal Request Message", "Illegal Request Info"}},
    {sc::kErrTimeout, {"Time out Error Message", "Time out Error Info"}},
    {sc::kErrSequence, {"Command Sequence Error Message", "Command Sequence Error Info"}},
    {sc::kErrResource, {"System Resource Failure Message", "System Resource Failure Info"}},
    {sc::kErrUnknownDevice, {"Unknown DeviceError Message", "Unknown DeviceError Info"}},
    {sc::kErrNoPage, {"No Page Message", "No Page Info"}},
};

// MakeAlertRequest recognises this fallback by the address of its title, so the unknown-error keys
// must keep coming from this one object.
constexpr SAlertKeys kUnknownErrorKeys = {"Unknown Error Message", "Unknown Error Info"};
// Marks codes that carry a number for the unknown-error title; see UnknownErrorNumber.
constexpr uint32_t kUnknownNumberBit = 0x08000000;

}  // namespace

// The three quiet codes are ordinary ends of an operation, not errors. ShowAlert asks here first
// and returns for them without looking up any text.
bool CodeShowsAlert(uint32_t code) {
    return code != sc::kErrNone && code != sc::kErrStopped && code != sc::kErrEndOfBatch;
}

SAlertKeys AlertKeysForCode(uint32_t code) {
    for (const SAlertRow& row : kAlertRows) {
        if (row.code == code) {
            return row.keys;
        }
    }
    return kUnknownErrorKeys;
}

// Code 0x8000001 has the bit set and gives 1. A code without the bit, such as 0x123, gives 0
// rather than itself.
int32_t UnknownErrorNumber(uint32_t code) {
    return (code & kUnknownNumberBit) != 0 ? static_cast<int32_t>(code & ~kUnknownNumberBit) : 0;
}

// Copies the format character by character and substitutes the number once. The text comes from a
// strings file, so it is never handed to printf, where a conversion that does not fit the argument
// would be undefined behaviour. An empty format gives an empty result.
std::string FormatWithInteger(std::string_view format, int64_t number) {
    std::string out;
    bool used = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Skips flags, width and length letters to find the conversion letter, so "%5d" and "%lld"
        // both end at 'd'. A '.' is not skipped, which leaves a format with a precision as plain
        // text.
        size_t j = i + 1;
        while (j < format.size() && std::strchr("-+ #0123456789lhqzjt", format[j]) != nullptr) {
            ++j;
        }
        const char conversion = j < format.size() ? format[j] : '\0';
        // The test for '\0' has to come before strchr, which would find the terminator of its own
        // string and report a match. Since i has not moved, the characters after '%' are copied by
        // the next turns: "50% sure" comes out unchanged.
        if (used || conversion == '\0' || std::strchr("diuxX@", conversion) == nullptr) {
            out += '%';  // not ours: left as it stands
            continue;
        }
        char digits[32];
        // Hex is cut to 32 bits first, so -1 prints as ffffffff and not as sixteen digits. Width
        // and flags of the original conversion are dropped in both branches.
        if (conversion == 'x' || conversion == 'X') {
            std::snprintf(digits, sizeof digits, conversion == 'x' ? "%llx" : "%llX",
                          static_cast<unsigned long long>(static_cast<uint32_t>(number)));
        } else {
            std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(number));
        }
        out += digits;
        used = true;
        // Leaves i on the conversion letter; the loop's own increment then steps past it.
        i = j;
    }
    return out;
}

std::string LocalizedAlertString(const Bundle* strings, std::string_view key) {
    return strings != nullptr ? strings->localizedString(key, "") : std::string();
}

AlertRequest MakeAlertRequest(uint32_t code, const Bundle* strings) {
    const SAlertKeys keys = AlertKeysForCode(code);
    AlertRequest request;
    request.messageText = LocalizedAlertString(strings, keys.title);
    // Compares pointers, not text: AlertKeysForCode hands back the fallback's own title pointer
    // when no row matched. Titles from the table are left unformatted, so a '%' in one of them is
    // shown as written.
    if (keys.title == kUnknownErrorKeys.title) {
        request.messageText = FormatWithInteger(request.messageText, UnknownErrorNumber(code));
    }
    request.informativeText = LocalizedAlertString(strings, keys.info);
    request.buttons.push_back(LocalizedAlertString(strings, "OK"));
    // The order of the buttons matters, because ShowAlert reads the presenter's answer as an
    // index: 0 is OK, and Cancel comes second.
    if (code == sc::kErrNoPage) {
        request.buttons.push_back(LocalizedAlertString(strings, "Cancel"));
    }
    request.style = AlertStyle::Critical;
    return request;
}

}  // namespace ztq::ds

namespace {

// The application's own alert class, looked up by name for it as host.
constexpr char kHostAlertPresenter[] = "VuAlert";
constexpr uint32_t kDefaultRollerLimit = 100000;
constexpr uint32_t kDefaultPadLimit = 10000;

// Gives the fallback when there are no preferences, the key is missing, the value is not a number,
// or it cannot be read as an unsigned integer.
uint32_t unsignedPreference(const plist::Dictionary* prefs, const char* key, uint32_t fallback) {
    const plist::Value* value = prefs != nullptr ? prefs->find(key) : nullptr;
    const std::optional<uint64_t> number =
        value != nullptr && value->isNumber() ? value->asUInt() : std::nullopt;
    return number ? static_cast<uint32_t>(*number) : fallback;
}

}  // namespace

std::shared_ptr<const ztq::Bundle> CHalvZTDS::AlertStringsBundle() const {
    return ztq::ds::DataSourceBundle();
}

// Turns a scanner code into a TWAIN return code, showing it on the way if it has an alert. A stop
// gives TWRC_CANCEL, no error and the end of a batch give TWRC_SUCCESS, and a shown alert gives
// TWRC_CANCEL unless the user chose to retry after the no-page alert.
TW_UINT16 CHalvZTDS::ShowAlert(uint32_t code) {
    mConditionCode = TWCC_SUCCESS;
    if (!ztq::ds::CodeShowsAlert(code)) {
        return code == sc::kErrStopped ? TWRC_CANCEL : TWRC_SUCCESS;
    }
    const std::shared_ptr<const ztq::Bundle> bundle = AlertStringsBundle();
    const ztq::AlertRequest request = ztq::ds::MakeAlertRequest(code, bundle.get());
    const CClientApp* client = CClientApp::Current();

    // A host that cannot ask the user gets the default answer; the no-page alert then
    // answers Cancel, as OK would scan an empty feeder again and again.
    std::optional<size_t> pressed;
    if (client != nullptr && client->IsBackgroundOnly()) {
        if (auto notifier = ztq::alertPresenterNamed(ztq::kUserNotificationPresenter)) {
            notifier->runModal(request);  // a notification only tells
        } else {
            std::fprintf(stderr, "ZTQ417: %s %s\n", request.messageText.c_str(),
                         request.informativeText.c_str());
        }
    } else {
        std::shared_ptr<ztq::AlertPresenter> presenter;
        // The host application gets its own alert class when that is registered. Other clients,
        // and a host without the class, fall through to the standard presenter, and without that
        // one the text goes to stderr.
        if (client != nullptr && client->GetKind() == kClientHostApplication) {
            presenter = ztq::alertPresenterNamed(kHostAlertPresenter);
        }
        if (presenter == nullptr) {
            presenter = ztq::alertPresenterNamed(ztq::kStandardAlertPresenter);
        }
        if (presenter != nullptr) {
            // The scan panel is barred from working while the alert is modal and allowed again
            // right after. The two calls must stay paired around runModal, or the panel would stay
            // disabled.
            if (mWindowController != nullptr) {
                mWindowController->setScanPanelWorksWhenModal(false);
            }
            pressed = presenter->runModal(request);
            if (mWindowController != nullptr) {
                mWindowController->setScanPanelWorksWhenModal(true);
            }
        } else {
            std::fprintf(stderr, "ZTQ417: %s %s\n", request.messageText.c_str(),
                         request.informativeText.c_str());
        }
    }
    mConditionCode = TWCC_SUCCESS;
    // An empty answer does not equal index 0, so the notification and stderr paths end in
    // TWRC_CANCEL.
    if (code == sc::kErrNoPage && pressed == std::optional<size_t>(0)) {
        return TWRC_CHECKSTATUS;  // OK: scan again
    }
    return TWRC_CANCEL;
}

// Asks whether a continue-mode scan goes on and returns the choice as a TWAIN code. Dialog
// response 3 gives TWRC_SUCCESS, 1 gives TWRC_CHECKSTATUS, and anything else, including no window
// at all, gives TWRC_CANCEL.
TW_UINT16 CHalvZTDS::ShowContinueModeAlert(uint32_t code) {
    const char* key = nullptr;
    switch (code) {
        case sc::kErrNoPaper:
            key = "Medium Not Present Message";
            break;
        case sc::kErrCoverOpen:
            key = "Cover Open Message";
            break;
        case sc::kErrDoubleFeed:
        case sc::kErrDoubleFeedContinue:
            key = "Double Feed Detect Message";
            break;
        case sc::kErrPaperJam:
            key = "Paper Jam Message";
            break;
        default:
            break;
    }
    const std::shared_ptr<const ztq::Bundle> bundle = AlertStringsBundle();
    const std::string message =
        key != nullptr
            ? ztq::ds::LocalizedAlertString(bundle.get(), key)
            : ztq::ds::FormatWithInteger(ztq::ds::LocalizedAlertString(bundle.get(), "Unknown Error Message"),
                                         ztq::ds::UnknownErrorNumber(code));
    // The dialog is the window's; without one there is nobody to ask: stop.
    if (mWindowController == nullptr) {
        CreateUserInterface();
    }
    const int response = mWindowController != nullptr ? mWindowController->runModalContinueModeAlert(
                                                            code == sc::kErrDoubleFeedContinue, message)
                                                      : 0;
    TW_UINT16 answer = TWRC_CANCEL;
    if (response == 3) {
        mScanMode = kScanModeContinueDialog;
        // One more sheet is expected: two pages with duplex on, one without. While mPendingPages
        // is above zero, GetPendingDocumentCount can report -1 without asking the scanner.
        mPendingPages = mSheetsLeft = CapSInt(CAP_DUPLEXENABLED) != 0 ? 2 : 1;
        answer = TWRC_SUCCESS;
    } else if (response == 1) {
        mPendingPages = 0;
        answer = TWRC_CHECKSTATUS;
    } else {
        mPendingPages = 0;
    }
    // The error has been answered by now, so it is cleared whatever the choice was.
    if (mScanner != nullptr) {
        mScanner->SetScannerError(0);
        mScanner->Refresh();
    }
    mConditionCode = TWCC_SUCCESS;
    return answer;
}

void CHalvZTDS::ShowRollerExchangeAlert() {
    const UIControllerClass controllerClass = LookUpUIControllerClass(kUIControllerClassName);
    // Leaving here keeps mJustOpened set, so the reminders are still due at a later call that
    // finds no window.
    if (controllerClass == nullptr || mJustOpened == 0 || mWindowController != nullptr) {
        return;
    }
    std::optional<plist::Dictionary> prefs;
    if (mPreferences != nullptr) {
        prefs = ztq::ds::GetDataSourcePreference(*mPreferences);
    }
    const plist::Dictionary* values = prefs ? &*prefs : nullptr;
    const uint32_t rollerLimit = unsignedPreference(values, "ExchangeRollerCount", kDefaultRollerLimit);
    const uint32_t padLimit = unsignedPreference(values, "ExchangePadCount", kDefaultPadLimit);
    const plist::Value* check = values != nullptr ? values->find("CheckErrorMessage") : nullptr;
    const bool checkAll = check != nullptr && check->asBool().value_or(false);

    if (mScanner != nullptr) {
        StatusValue info;
        StatusValue service;
        // ScannerInfo has to succeed before ServiceData is asked for, though its value is not
        // used. If either fails, or the answer is not a byte vector, the reminders are skipped.
        const auto* words =
            mScanner->GetStatus("ScannerInfo", info) == 0 && mScanner->GetStatus("ServiceData", service) == 0
                ? std::get_if<std::vector<uint8_t>>(&service)
                : nullptr;
        // Three 32-bit words are needed. They are copied out because a byte vector promises no
        // alignment; word 1 is compared with the roller limit and word 2 with the pad limit.
        if (words != nullptr && words->size() >= 3 * sizeof(uint32_t)) {
            uint32_t counts[3];
            std::memcpy(counts, words->data(), sizeof counts);
            const bool backgroundOnly =
                CClientApp::Current() != nullptr && CClientApp::Current()->IsBackgroundOnly();
            // A controller only for the moment of the alert.
            if (counts[1] >= rollerLimit) {
                if (std::unique_ptr<CUIController> controller = controllerClass()) {
                    controller->runModalRollerExchangeAlert(0, false, backgroundOnly);
                }
            }
            if (counts[2] >= padLimit) {
                if (std::unique_ptr<CUIController> controller = controllerClass()) {
                    controller->runModalRollerExchangeAlert(0, true, backgroundOnly);
                }
            }
        }
    }
    // Cleared even when the scanner gave no counts, so the reminders are tried once per opening.
    mJustOpened = 0;
    if (checkAll) {
        // Answers are ignored here; the loop goes on to the next code even after a Cancel.
        for (const uint32_t code : ztq::ds::kCheckErrorMessageCodes) {
            ShowAlert(code);
        }
    }
}
