// Shared pieces of the window-model tests: running the deferred end steps, windows that
// count what reaches them, and clean-up of every window a test made.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QWheelEvent>

#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "VuWindow.h"
#include "foundation/qt/tests/support/QtTestSupport.h"

namespace ztq::test {

// Runs the Qt loop for a little while: the fades' end steps and close blocks are
// delayed calls, activation changes arrive from the platform.
inline void settle(std::chrono::milliseconds time = std::chrono::milliseconds(30)) {
    spinUntil([] { return false; }, time);
}

class WheelCounter : public QWidget {
public:
    using QWidget::QWidget;
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* event) override {
        ++wheels;
        event->accept();
    }
};

inline void sendWheel(QWidget* target) {
    QWheelEvent wheel(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

// A parent window with a button, a text field and a wheel-counting view.
struct ParentWindow {
    ParentWindow() {
        window = std::make_unique<VuWindow>();
        window->setGeometry(100, 100, 400, 300);
        button = new QPushButton("Press", window.get());
        button->setGeometry(10, 10, 100, 30);
        field = new QLineEdit(window.get());
        field->setGeometry(10, 50, 200, 30);
        wheel = new WheelCounter(window.get());
        wheel->setGeometry(10, 100, 100, 100);
        window->show();
    }
    std::unique_ptr<VuWindow> window;
    QPushButton* button = nullptr;
    QLineEdit* field = nullptr;
    WheelCounter* wheel = nullptr;
};

class WindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& w : mWindows) {
            if (w) {
                VuWindow::endModalWindow(w.get(), false);
            }
        }
        mWindows.clear();
        settle(std::chrono::milliseconds(5));
    }
    template <class W = VuWindow>
    W* make(int x = 600, int y = 200) {
        auto w = std::make_unique<W>();
        w->setGeometry(x, y, 200, 150);
        W* raw = w.get();
        mWindows.push_back(std::move(w));
        return raw;
    }

    std::vector<std::unique_ptr<QWidget>> mWindows;
};

}  // namespace ztq::test
