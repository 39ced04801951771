// Which events are the user's input (pointer, keys, wheel, touch, tablet, context menu):
// what blocking animations hold back and shielded windows drop.
#pragma once

#include <QEvent>

namespace ztq {

bool isUserInputEvent(QEvent::Type type);

}  // namespace ztq
