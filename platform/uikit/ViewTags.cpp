/*
 * Keeps integer tags on widgets and actions and finds a widget by its tag with a recursive search
 * of the child tree.
 */
#include "uikit/ViewTags.h"

#include <QVariant>

namespace ztq {

void setTag(QWidget* view, int tag) {
    view->setProperty("tag", tag);
}

int tag(const QWidget* view) {
    const QVariant v = view->property("tag");
    return v.isValid() ? v.toInt() : -1;
}

void setTag(QAction* action, int tag) {
    action->setData(tag);
}

int tag(const QAction* action) {
    return action->data().toInt();
}

QWidget* viewWithTag(QWidget* container, int tag) {
    if (container == nullptr) {
        return nullptr;
    }
    // The property is read directly because tag() would turn an unset one into -1, and a search
    // for -1 would then match untagged views.
    const QVariant own = container->property("tag");
    if (own.isValid() && own.toInt() == tag) {
        return container;
    }
    for (QObject* o : container->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (child == nullptr || child->isWindow()) {
            continue;
        }
        if (QWidget* found = viewWithTag(child, tag)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace ztq
