// A thread-safe record of calls for the recording stubs: "name" or "name arguments".
//
//   log.record("copyID Mail.plugin rec-1");
//   log.calls()            every call in order
//   log.count("copyID")    the calls of that name, with any arguments
#pragma once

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
