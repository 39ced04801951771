// The platform's miniaturise notifications for every top-level window, made from Qt's
// window-state changes: "WindowWillMiniaturizeNotification" when a window becomes
// minimised, "WindowDidDeminiaturizeNotification" when it is restored, each naming the
// window. Qt reports the change once it happened, so "will" comes right after the fact.
//
//   WindowStateFilter filter;
//   qApp->installEventFilter(&filter);   // every window of the process, its own and a
//                                        // loaded data source's alike
#pragma once

#include <QObject>

namespace qmk {

class WindowStateFilter : public QObject {
public:
    explicit WindowStateFilter(QObject* parent = nullptr) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace qmk
