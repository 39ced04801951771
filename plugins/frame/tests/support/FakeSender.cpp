/*
 * Stands in for a real sender by logging what it is asked to do and answering from a shared
 * script. The class members either prepare a record or build a controller around one, and each
 * controller method logs its call before it reads its answer. The script is read at the time of
 * the call, so a test can change it after the controller has been made. The log and the script
 * outlive the controllers, so a test has to clear both between cases.
 */
#include "FakeSender.h"

#include <stdexcept>

namespace ztq::test {

namespace {

class FakeController final : public VuPluginWindowController {
public:
    explicit FakeController(ztq::plist::Dictionary* record) : mRecord(record) {}

    std::optional<QString> summaryString() override {
        call("summaryString");
        return fakeSenderScript().summary;
    }
    void setRenameWindowState(bool state) override {
        call(std::string("setRenameWindowState ") + (state ? "YES" : "NO"));
    }
    bool getRenameWindowState() override {
        call("getRenameWindowState");
        return fakeSenderScript().renameStateAfter;
    }
    int runModal(QWidget*, bool isCheckInstall) override {
        call(std::string("runModal ") + (isCheckInstall ? "YES" : "NO"));
        // A scripted throw leaves the record unedited, since call() comes first. A common
        // controller has no record to edit.
        if (mRecord) {
            mRecord->set("FakeUser.Edited", true);  // edits the live record
        }
        return 5;
    }
    int runModalPrefs(QWidget*) override {
        call("runModalPrefs");
        return fakeSenderScript().runModalPrefsAnswer;
    }
    std::int32_t executeOperation(const QStringList& files, bool fileDelete, QWidget*) override {
        call("executeOperation " + std::to_string(files.size()) + (fileDelete ? " YES" : " NO"));
        return fakeSenderScript().executeStatus;
    }
    bool isSupportLinkButton() override {
        call("isSupportLinkButton");
        return fakeSenderScript().supportLink;
    }
    QString linkLable() override {
        call("linkLable");
        return fakeSenderScript().linkLabel;
    }
    std::int32_t clickedLink() override {
        call("clickedLink");
        return fakeSenderScript().clickedStatus;
    }

private:
    // Logs before it throws, so a failed call still shows in the list. throwAt is compared as a
    // prefix: "runModal" matches "runModal YES" and also "runModalPrefs", while "runModal YES"
    // matches just that one.
    void call(const std::string& text) {
        fakeSenderCalls().push_back(text);
        const FakeSenderScript& script = fakeSenderScript();
        if (!script.throwAt.empty() && text.rfind(script.throwAt, 0) == 0) {
            if (script.throwName.empty()) {
                throw std::runtime_error("unnamed");
            }
            throw VuPluginException(script.throwName);
        }
    }

    // Borrowed, null for a common controller; the record must outlive this object.
    ztq::plist::Dictionary* mRecord;
};

}  // namespace

FakeSenderScript& fakeSenderScript() {
    static FakeSenderScript script;
    return script;
}

std::vector<std::string>& fakeSenderCalls() {
    static std::vector<std::string> calls;
    return calls;
}

VuPluginWindowControllerClass fakeSender() {
    VuPluginWindowControllerClass sender;
    sender.setupData = [](ztq::plist::Dictionary& record) {
        // Throws before the default is written, and leaves no entry in the call list.
        if (fakeSenderScript().throwInSetupData) {
            throw std::runtime_error("setupData");
        }
        record.set("FakeUser.Default", 7);
    };
    sender.make = [](ztq::plist::Dictionary* record) -> std::unique_ptr<VuPluginWindowController> {
        const ztq::plist::Value* id = nullptr;
        if (record) {
            for (const auto& [key, value] : *record) {
                // The size test passes over a bare ".ID"; with several matches the last one
                // visited wins.
                if (key.size() > 3 && key.compare(key.size() - 3, 3, ".ID") == 0) {
                    id = &value;
                }
            }
        }
        // Pushed directly and not through call(), so throwAt has no effect on making a controller.
        // An id that is absent or not a string is logged as "make ?".
        fakeSenderCalls().push_back(record == nullptr
                                        ? std::string("make common")
                                        : "make " + (id && id->asString() ? *id->asString() : "?"));
        return std::make_unique<FakeController>(record);
    };
    return sender;
}

}  // namespace ztq::test
