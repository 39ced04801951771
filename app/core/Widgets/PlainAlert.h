// The plain alert: a QMessageBox that shows VU_Message's panels until the application's
// own alert class registers itself, and whenever a caller asks for the plain one.
#pragma once

#include "AlertBackend.h"

namespace qmk {

class PlainAlert final : public AlertBackend {
public:
    // Buttons laid out right to left from the first; Return presses the button whose key
    // equivalent is "\r", Escape the one with "\x1b" and nothing else. Texts are plain.
    std::optional<std::size_t> runModal(const AlertPanel& panel) override;

    // Makes a PlainAlert VU_Message's plain alert; the application does it at start.
    static void install();
};

}  // namespace qmk
