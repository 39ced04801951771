// Integer tags: controls are found by tag inside their container, not by pointer.
//
//   setTag / tag            the int property "tag" of a widget (-1 when unset), or the
//                           int in a QAction's data()
//   viewWithTag(container, tag)   depth first, the container itself first; null when
//                           no view has the tag
#pragma once

#include <QAction>
#include <QWidget>

namespace ztq {

void setTag(QWidget* view, int tag);
int tag(const QWidget* view);
void setTag(QAction* action, int tag);
int tag(const QAction* action);

QWidget* viewWithTag(QWidget* container, int tag);

template <class T>
T* viewWithTag(QWidget* container, int tag) {
    return qobject_cast<T*>(viewWithTag(container, tag));
}

}  // namespace ztq
