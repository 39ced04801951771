// A scripted sender behind VuPluginWindowController for the principal class's tests:
//
//   fakeSender()         the sender's class members; records get "FakeUser.Default" = 7
//   fakeSenderScript()   what its controllers answer and where they throw; reset() it
//   fakeSenderCalls()    every controller call in order ("make <id>", "make common",
//                        "runModal YES", "executeOperation 2 YES", ...)
//
// One script and one call list a process (or a plug-in's shared object).
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VuPluginWindowController.h"

namespace ztq::test {

struct FakeSenderScript {
    std::optional<QString> summary = QStringLiteral("/home/user/Scans");
    int runModalPrefsAnswer = 1;
    bool renameStateAfter = false;  // what the controller hands back
    std::int32_t executeStatus = 0;
    bool supportLink = true;
    QString linkLabel = QStringLiteral("Open the folder");
    std::int32_t clickedStatus = 0;
    // The call that throws ("summaryString", "runModal", "runModalPrefs", ...): a
    // VuPluginException of `throwName`, or an exception of no name when that is empty.
    std::string throwAt;
    std::string throwName;
    bool throwInSetupData = false;

    void reset() { *this = FakeSenderScript{}; }
};

FakeSenderScript& fakeSenderScript();
std::vector<std::string>& fakeSenderCalls();
VuPluginWindowControllerClass fakeSender();

}  // namespace ztq::test
