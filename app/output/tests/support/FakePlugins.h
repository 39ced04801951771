// Fake send-to plug-ins for tests, real bundles loaded with dlopen:
//
//   fakePluginsFolder()    a plug-ins folder holding every fake (built by CMake) but the
//                          single-case ones:
//     FakeFailCopy.plugin  all four file types; copyID throws, getDescription throws
//     FakePng.plugin       accepts only "png"
//     FakeRecord.plugin    all four file types
//     FakeNoFactory.plugin a shared object without QmkPluginCreate
//     FakeOtherAbi.plugin  answers null: built for another ABI version
//   fakePluginBundle(name) one of them or a single-case one, to copy into a folder of a
//                          test's own:
//     FakeFailCreate.plugin  all four file types; createID fails (kCreateIDFailed)
//
// Every fake keeps its records in memory ("<Name>-<n>" for created ones, "<id>-copy" for
// copies), reads them from "Plugins" in the application's user defaults at connect
// ({"UserList": [ids]} under its name) and writes them back at disconnect, keeping the
// other entries. It sets the file-type flag only for a type it accepts, leaving it as
// given otherwise. Its texts are "<Name> name", "<Name> title", "<Name> description",
// "<Name> version", "/icons/<Name>.png"; its flags 5-10 are YES, NO, YES, NO, YES, NO.
//
// Each call is recorded, in order, with the thread it ran on: "<Name> <operation>" and
// its arguments after spaces ("FakeRecord copyID FakeRecord-1"; "FakeRecord create" for
// the factory).
//
// The settings dialog (showSettingWithID) runs the setting hook with the record id while it
// is "open" and answers the hook's status, or without one 0 for a known record and
// kNotFoundID otherwise.
//
// A send (executeOperationWithID) calls the send hook with its file list, then answers the
// scripted send result, or without one 0 for a known record and kNotFoundID otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qmk::test {

struct FakePluginCall {
    std::string text;
    std::thread::id thread;
};

void recordFakePluginCall(std::string text);
// Runs after every recorded call, on the caller's thread, with its text (cleared by an empty
// hook).
void setFakeCallHook(std::function<void(const std::string& call)> hook);
// The texts of the calls recorded since the last clear; with a prefix only those of one
// plug-in ("FakePng ").
std::vector<std::string> fakePluginCalls(std::string_view prefix = {});
std::vector<FakePluginCall> fakePluginCallRecords();
void clearFakePluginCalls();

// The send's scripted answer and hook (both cleared by nullopt and an empty hook).
void setFakeSendResult(std::optional<std::int32_t> status);
std::optional<std::int32_t> fakeSendResult();
void setFakeSendHook(std::function<void(const std::vector<std::string>&)> hook);
void runFakeSendHook(const std::vector<std::string>& files);

// The settings dialog's hook (cleared by an empty one); nullopt from it: the usual answer.
void setFakeSettingHook(std::function<std::optional<std::int32_t>(const std::string& recordID)> hook);
std::optional<std::int32_t> runFakeSettingHook(const std::string& recordID);

inline std::filesystem::path fakePluginsFolder() {
    return QMK_FAKE_PLUGINS_DIR;
}
inline std::filesystem::path fakePluginBundle(const std::string& name) {
    const std::filesystem::path single =
        std::filesystem::path(QMK_SINGLE_FAKE_PLUGINS_DIR) / (name + ".plugin");
    return std::filesystem::exists(single) ? single : fakePluginsFolder() / (name + ".plugin");
}

}  // namespace qmk::test
