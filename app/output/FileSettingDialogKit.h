// What the naming and file-option dialogs share to build and close their panels.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <string_view>

#include "QmkUtilsMethod.h"
#include "VuWindow.h"
#include "uikit/ViewTags.h"

namespace qmk::dialog_kit {

inline QString text(std::string_view key) {
    return QString::fromStdString(QmkUtilsMethod::localizedString(key));
}

// The control inside `content` at a y-down frame, with its tag.
template <class W>
W* place(QWidget* content, int tag, const QRect& frame, W* control) {
    control->setParent(content);
    control->setGeometry(frame);
    ztq::setTag(control, tag);
    return control;
}

// The panel gives up its first responder.
inline void clearFocusIn(QWidget* window) {
    if (QWidget* focus = window->focusWidget()) {
        focus->clearFocus();
    }
}

// The close block of a modal child: its parent becomes key again, if it still exists.
inline std::function<void()> makeKeyAgain(QWidget* parent) {
    QPointer<QWidget> back = parent;
    return [back] {
        if (back) {
            ztq::VuWindow::makeKeyAndOrderFront(back);
        }
    };
}

}  // namespace qmk::dialog_kit
