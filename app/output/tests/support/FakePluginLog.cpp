// The call record shared by the fake plug-ins and the test program: one shared library,
// so both see the same list.
#include <mutex>
#include <utility>

#include "FakePlugins.h"

namespace qmk::test {

namespace {

std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

std::vector<FakePluginCall>& log() {
    static std::vector<FakePluginCall> calls;
    return calls;
}

}  // namespace

void recordFakePluginCall(std::string text) {
    std::lock_guard lock(logMutex());
    log().push_back({std::move(text), std::this_thread::get_id()});
}

std::vector<std::string> fakePluginCalls(std::string_view prefix) {
    std::lock_guard lock(logMutex());
    std::vector<std::string> texts;
    for (const FakePluginCall& call : log()) {
        if (std::string_view(call.text).starts_with(prefix)) {
            texts.push_back(call.text);
        }
    }
    return texts;
}

std::vector<FakePluginCall> fakePluginCallRecords() {
    std::lock_guard lock(logMutex());
    return log();
}

void clearFakePluginCalls() {
    std::lock_guard lock(logMutex());
    log().clear();
}

}  // namespace qmk::test
