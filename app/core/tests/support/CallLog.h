// A thread-safe record of calls for the recording stubs: "name" or "name arguments".
//
//   log.record("copyID Mail.plugin rec-1");
//   log.calls()            every call in order
//   log.count("copyID")    the calls of that name, with any arguments
//   tagOf(sender)          a sender as the calls write it
#pragma once

#include <QObject>
#include <QVariant>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qmk::test {

class CallLog {
public:
    // How a flag argument is written.
    static std::string yesNo(bool on) { return on ? "YES" : "NO"; }
    // How a sender is written: its tag, "nil" for none.
    static std::string tagOf(const QObject* sender) {
        return sender == nullptr ? "nil" : std::to_string(sender->property("tag").toInt());
    }

    void record(std::string call) {
        std::lock_guard lock(mCallsMutex);
        mCalls.push_back(std::move(call));
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mCallsMutex);
        return mCalls;
    }
    int count(const std::string& name) const {
        std::lock_guard lock(mCallsMutex);
        return static_cast<int>(std::count_if(mCalls.begin(), mCalls.end(), [&](const std::string& c) {
            return c == name || c.rfind(name + " ", 0) == 0;
        }));
    }
    void clearCalls() {
        std::lock_guard lock(mCallsMutex);
        mCalls.clear();
    }

private:
    mutable std::mutex mCallsMutex;
    std::vector<std::string> mCalls;
};

}  // namespace qmk::test
