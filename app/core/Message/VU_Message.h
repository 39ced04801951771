// The application's message panels: modal alerts whose texts are localization keys, one
// at a time, and the message for an exception.
//
//   showPanel / paramShowPanel / performShowPanel / schedulePerformShowPanel
//   showErrorPanel, isQMKErr, isDisplayedMessageNow
//   setPlainAlert / setVuAlert      the back-ends that show the panels
//
// Panels run modally on the main thread inside a ModalRunScope; a caller on another
// thread hands the call to the main thread and waits for the answer.
#pragma once

#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "AlertBackend.h"
#include "foundation/PropertyList.h"

namespace qmk {

// The answers of showPanel.
enum PanelAnswer : int {
    kPanelFirstButton = 1,
    kPanelSecondButton = 0,
    kPanelThirdButton = -1,
    // Not shown: another panel is up, or no panel could be made.
    kPanelNotShown = -2,
};

class VU_Message {
public:
    VU_Message() = delete;

    // Shows one modal panel: the title key's text (a single space for none) in bold, the
    // ready text `localizedMsg` or else the message key's text (a single space for
    // none), and the buttons of the given keys (the first is "OK" when its key is
    // empty). `style` is an AlertStyle; `defBtnType` 0, 1 or 2 picks the default
    // button, which Return presses. `isUseVuAlert` asks for the application's alert
    // class; the plain alert stands in while none is registered. Empty keys mean none.
    static int showPanel(std::string_view titleKey, std::string_view msgKey, std::string_view localizedMsg,
                         std::string_view btn1, std::string_view btn2, std::string_view btn3, int style,
                         int defBtnType, bool isUseVuAlert);

    // The nine arguments of showPanel as an array for performShowPanel: six strings (nil
    // for empty), style and default button as integers, the class choice as a boolean.
    static ztq::plist::Array paramShowPanel(std::string_view titleKey, std::string_view msgKey,
                                            std::string_view localizedMsg, std::string_view btn1,
                                            std::string_view btn2, std::string_view btn3, int style,
                                            int defBtnType, bool isUseVuAlert);
    // Shows the panel of such an array; any other length is ignored. A missing (nil or
    // not a number) style counts as critical, default button as 0, class choice as YES.
    static void performShowPanel(const ztq::plist::Array& params);
    // performShowPanel after delay 0 in the default run mode, so the panel comes up once
    // the modal dialog now running has ended.
    static void schedulePerformShowPanel(ztq::plist::Array params);

    // Shows the message for an exception (a QmkException by its name, std::bad_alloc as
    // "Err_MemFullError", anything else as "Err_UnknownError") and mirrors it to the
    // progress window's state line. YES only for memory exhaustion. Null: nothing, NO.
    static bool showErrorPanel(std::exception_ptr error);

    // `format` with its placeholders for one argument filled: "%@", "%d", "%i", "%u",
    // "%x" and "%X", each with an optional "1$", '0' and '-' flags and a width; "%%" gives
    // "%". The text never reaches printf, so any other placeholder, or a second one
    // without "1$", stays as written.
    static std::string formatWithArgument(std::string_view format, const ztq::plist::Value& arg);
    // The same with the placeholders taking the arguments in turn, or "n$" the n-th (1 to
    // 9); a placeholder past the last argument stays as written.
    static std::string formatWithArguments(std::string_view format, std::span<const ztq::plist::Value> args);

    // The name is one of the application's error keys.
    static bool isQMKErr(std::string_view name);
    // A panel of showPanel is up.
    static bool isDisplayedMessageNow();

    // The back-ends. The plain alert is installed by the application at start; the
    // application's alert class registers itself with its window. Null removes one.
    static void setPlainAlert(std::shared_ptr<AlertBackend> backend);
    static void setVuAlert(std::shared_ptr<AlertBackend> backend);

    // The sender of the run-modal notifications posted around a plain alert, and the
    // target of the scheduled panels.
    static const void* classObject();
};

}  // namespace qmk
