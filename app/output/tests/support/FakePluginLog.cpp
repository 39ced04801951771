// The call record shared by the fake plug-ins and the test program: one shared library,
// so both see the same list.
#include <mutex>
#include <utility>

#include "FakePlugins.h"

namespace qmk::test {

namespace {

// This one mutex guards the call list, the scripted result and the hooks. Being a local static, it
// is set up on first use, even if several threads arrive together.
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

// Hands out the list itself, so callers must hold logMutex for as long as they use the reference.
std::vector<FakePluginCall>& log() {
    static std::vector<FakePluginCall> calls;
    return calls;
}

std::optional<std::int32_t> gSendResult;
std::function<void(const std::vector<std::string>&)> gSendHook;
std::function<std::optional<std::int32_t>(const std::string&)> gSettingHook;
std::function<void(const std::string&)> gCallHook;

}  // namespace

void recordFakePluginCall(std::string text) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(logMutex());
        log().push_back({text, std::this_thread::get_id()});
        // The hook is copied under the lock and run after its release. A hook that reads the log
        // or sets another hook takes the same non-recursive mutex and would otherwise deadlock.
        hook = gCallHook;
    }
    if (hook) {
        hook(text);
    }
}

void setFakeCallHook(std::function<void(const std::string& call)> hook) {
    std::lock_guard lock(logMutex());
    gCallHook = std::move(hook);
}

std::vector<std::string> fakePluginCalls(std::string_view prefix) {
    std::lock_guard lock(logMutex());
    std::vector<std::string> texts;
    for (const FakePluginCall& call : log()) {
        // An empty prefix matches every call.
        if (std::string_view(call.text).starts_with(prefix)) {
            texts.push_back(call.text);
        }
    }
    return texts;
}

std::vector<FakePluginCall> fakePluginCallRecords() {
    std::lock_guard lock(logMutex());
    // The returned copy is made before the lock is released.
    return log();
}

void clearFakePluginCalls() {
    std::lock_guard lock(logMutex());
    // Hooks and the scripted result stay in place; they have to be reset separately.
    log().clear();
}

void setFakeSendResult(std::optional<std::int32_t> status) {
    std::lock_guard lock(logMutex());
    gSendResult = status;
}

std::optional<std::int32_t> fakeSendResult() {
    std::lock_guard lock(logMutex());
    return gSendResult;
}

void setFakeSendHook(std::function<void(const std::vector<std::string>&)> hook) {
    std::lock_guard lock(logMutex());
    gSendHook = std::move(hook);
}

void runFakeSendHook(const std::vector<std::string>& files) {
    std::function<void(const std::vector<std::string>&)> hook;
    {
        std::lock_guard lock(logMutex());
        // The copy also lets a running hook be replaced without being destroyed under itself.
        hook = gSendHook;
    }
    if (hook) {
        hook(files);
    }
}

void setFakeSettingHook(std::function<std::optional<std::int32_t>(const std::string& recordID)> hook) {
    std::lock_guard lock(logMutex());
    gSettingHook = std::move(hook);
}

std::optional<std::int32_t> runFakeSettingHook(const std::string& recordID) {
    std::function<std::optional<std::int32_t>(const std::string&)> hook;
    {
        std::lock_guard lock(logMutex());
        hook = gSettingHook;
    }
    // No hook and a hook without an opinion look the same to the caller.
    return hook ? hook(recordID) : std::nullopt;
}

}  // namespace qmk::test
