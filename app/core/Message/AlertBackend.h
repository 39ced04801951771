// The alert panels VU_Message shows, and what shows them: the plain alert (the widget
// library's message box) or the application's own alert class, each an AlertBackend.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qmk {

// Posted around the modal run of an alert, with kIsStartRunmodalKey YES before and NO
// after; the application's controller tracks its window state by it.
inline constexpr char kVuAlertRunModalNotification[] = "kVuAlertRunModalNotification";
inline constexpr char kIsStartRunmodalKey[] = "IsStartRunmodalKey";

// Alert styles, numbered as the panels' callers pass them.
enum AlertStyle : int {
    kWarningAlertStyle = 0,
    kInformationalAlertStyle = 1,
    kCriticalAlertStyle = 2,
};

inline constexpr char kReturnKeyEquivalent[] = "\r";
inline constexpr char kEscapeKeyEquivalent[] = "\x1b";

struct AlertButton {
    std::string title;
    // "\r" (Return), "\x1b" (Escape) or empty: the key that presses the button.
    std::string keyEquivalent;

    bool operator==(const AlertButton&) const = default;
};

struct AlertPanel {
    std::string messageText;      // the bold first line
    std::string informativeText;  // the message under it
    // One to three, in the order they were added: the first is the affirmative one.
    std::vector<AlertButton> buttons;
    int style = kWarningAlertStyle;
};

class AlertBackend {
public:
    virtual ~AlertBackend() = default;
    // Runs the panel modally on the main thread and answers the index of the button
    // pressed, or nullopt when no panel could be made.
    virtual std::optional<std::size_t> runModal(const AlertPanel& panel) = 0;
};

}  // namespace qmk
