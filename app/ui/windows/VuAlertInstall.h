// Makes VuAlert the message panels' alert back-end and the process's "VuAlert"
// presenter. Inline, so it lands in the program that links the message panels.
#pragma once

#include <memory>

#include "VU_Message.h"
#include "VuAlert.h"

namespace ztq {

inline void installVuAlert() {
    qmk::VU_Message::setVuAlert(std::make_shared<VuAlertBackend>());
    registerAlertPresenter(kVuAlertPresenter, std::make_shared<VuAlertPresenter>());
}

inline void uninstallVuAlert() {
    qmk::VU_Message::setVuAlert(nullptr);
    registerAlertPresenter(kVuAlertPresenter, nullptr);
}

}  // namespace ztq
