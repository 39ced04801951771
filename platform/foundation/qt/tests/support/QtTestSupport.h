// Helpers of Qt tests without a window:
//   spinUntil         runs the Qt event loop until a condition holds
//   MainLoopTest      a fixture that puts the steady clock back and drains the loop
#pragma once

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "foundation/qt/MainThread.h"

namespace ztq::test {

// True when `done` became true before `limit`.
inline bool spinUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start(1);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

class MainLoopTest : public ::testing::Test {
protected:
    void TearDown() override {
        MainThread::setClock(nullptr);
        mainRunLoop().runFor(std::chrono::milliseconds(0));
    }
};

}  // namespace ztq::test
