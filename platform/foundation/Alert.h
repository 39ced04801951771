// Alert panels that a loaded object (a data source) can show without linking a window
// toolkit: the host registers presenters by name, the object looks them up.
//
//   AlertRequest        title, informative text, button titles, style
//   AlertPresenter      runs one request modally and answers the button pressed
//   registerAlertPresenter / alertPresenterNamed   the process's presenters by name
//
// Names in use: kStandardAlertPresenter (the toolkit's plain alert), the application's
// own alert class ("VuAlert", registered by the application), kUserNotificationPresenter
// (a desktop notification for hosts without windows). One registry per process, in this
// shared library, so a host and the objects it loads meet.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ztq {

inline constexpr char kStandardAlertPresenter[] = "StandardAlert";
inline constexpr char kUserNotificationPresenter[] = "UserNotification";

enum class AlertStyle { Warning, Informational, Critical };

struct AlertRequest {
    std::string messageText;      // the bold first line
    std::string informativeText;  // the text under it
    // Button titles in order; the first is the default button.
    std::vector<std::string> buttons;
    AlertStyle style = AlertStyle::Warning;
};

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Shows `request` and answers the index of the button chosen, or nullopt when no
    // panel could be shown. Main thread only.
    virtual std::optional<std::size_t> runModal(const AlertRequest& request) = 0;
};

// Registers `presenter` under `name`; null removes the name. Thread-safe.
void registerAlertPresenter(std::string_view name, std::shared_ptr<AlertPresenter> presenter);
// The presenter of `name`, or null.
std::shared_ptr<AlertPresenter> alertPresenterNamed(std::string_view name);

}  // namespace ztq
