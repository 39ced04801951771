// The values the helper sends, read without a bus, and the scanner-button rule of the
// controller with recording neighbours.
#include <QObject>
#include <QVariant>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppMainCntlr.h"
#include "HelperMessage.h"
#include "ScanRunFixture.h"
#include "dbus/CheckStatusReply.h"
#include "dbus/DBusLink.h"
#include "foundation/NotificationCenter.h"
#include "foundation/qt/MainThread.h"

namespace {

using qmk::AppMainCntlr;
using qmk::HelperMessage;
using qmk::readHelperMessage;
using namespace ztq::dbus;

// Both values are long long so that a case can hold numbers wider than the message's fields, such
// as 0x100000000.
QString ckst(long long type, long long data) {
    const ztq::plist::Dictionary dict{{kLaunchTypeKey, ztq::plist::Value(type)},
                                      {kDataForScanKey, ztq::plist::Value(data)}};
    return QString::fromStdString(ztq::plist::toXml(ztq::plist::Value(dict)).value());
}

// The message expected for an accepted answer. Callers pass 0 for a field the launch type leaves
// alone, so a value stored in the wrong field fails the comparison.
HelperMessage checkStatus(int type, int connect, std::uint32_t btn) {
    HelperMessage m;
    m.code = kCkSt;
    m.launchType = type;
    m.connectStatus = connect;
    m.btnStatus = btn;
    return m;
}

TEST(HelperMessageRead, CallsAndCheckStatusAnswers) {
    HelperMessage cnct;
    cnct.code = kCnct;
    cnct.parm = -2;
    cnct.buttonStatus = 0x10004;
    cnct.launchedByButton = 1;
    HelperMessage actW;
    actW.code = kActW;
    actW.parm = 1;
    HelperMessage data;
    data.code = kData;

    struct Case {
        const char* member;
        QVariantList args;
        std::optional<HelperMessage> expected;
    };
    // Most rejected calls differ from an accepted one in a single respect, such as a signed button
    // word or a missing third argument, so each shows which check turned it away. The range cases
    // sit at the edges: 0xFFFFFFFF is the largest button word accepted and 0x100000000 the first
    // one too large.
    const std::vector<Case> cases = {
        {"Cnct", {QVariant(-2), QVariant(0x10004u), QVariant(1)}, cnct},
        {"Cnct", {QVariant(-2), QVariant(0x10004), QVariant(1)}, std::nullopt},  // word signed
        {"Cnct", {QVariant(-2), QVariant(4u)}, std::nullopt},
        {"Data", {}, data},
        {"Data", {QVariant(1)}, std::nullopt},
        {"actW", {QVariant(1)}, actW},
        {"actW", {QVariant(QStringLiteral("1"))}, std::nullopt},
        {"verI", {}, std::nullopt},
        {"Quit", {}, std::nullopt},
        // 'CkSt' answers: type 0 carries the connection status, type 2 the button word,
        // any other type neither.
        {"CkSt", {QVariant(ckst(0, -2))}, checkStatus(0, -2, 0)},
        {"CkSt", {QVariant(ckst(2, 0x10004))}, checkStatus(2, 0, 0x10004)},
        {"CkSt", {QVariant(ckst(2, 0xFFFFFFFFLL))}, checkStatus(2, 0, 0xFFFFFFFFu)},
        {"CkSt", {QVariant(ckst(1, 3))}, checkStatus(1, 0, 0)},
        {"CkSt", {QVariant(QStringLiteral("<plist>junk"))}, std::nullopt},
        {"CkSt", {QVariant(42)}, std::nullopt},
        {"CkSt", {}, std::nullopt},
        // Values that do not fit their field.
        {"CkSt", {QVariant(ckst(2, -1))}, std::nullopt},
        {"CkSt", {QVariant(ckst(2, 0x100000000LL))}, std::nullopt},
        {"CkSt", {QVariant(ckst(0, 0x80000000LL))}, std::nullopt},
        {"CkSt", {QVariant(ckst(std::numeric_limits<long long>::max(), 0))}, std::nullopt},
    };
    for (const Case& c : cases) {
        // HelperMessage's defaulted equality compares every field, so this also catches a field
        // that should have stayed 0. A nullopt result equals only an expected nullopt.
        EXPECT_EQ(readHelperMessage(QString::fromLatin1(c.member), c.args), c.expected)
            << c.member << " " << c.args.size() << " args, first "
            << (c.args.isEmpty() ? std::string() : c.args[0].toString().toStdString());
    }
}

TEST(DeviceButtonPress, LowTwelveBitsAndTheFeederBitOnTypeOneOnly) {
    struct Case {
        std::uint32_t word;
        int type;
        std::uint32_t bits;
        bool documentReady;
    };
    // In 0x1F100 the low twelve bits are 0x100 and bit 0x10000 is set, so type 1 gives button bits
    // 0x100 and a ready document. 0xFFFF lacks that bit and keeps only 0xFFF. On type 3 the word
    // 0x10004 still gives button 4, but the feeder bit is ignored.
    for (const Case& c : {Case{4, 0, 4, false}, Case{0x10000, 0, 0, false}, Case{0x10000, 1, 0, true},
                          Case{0x10004, 1, 4, true}, Case{0x10004, 3, 4, false},
                          Case{0xFFFF, 1, 0xFFF, false}, Case{0x1F100, 1, 0x100, true}}) {
        const auto press = AppMainCntlr::deviceButtonPress(c.word, c.type);
        EXPECT_EQ(press.buttonBits, c.bits) << std::hex << c.word << " type " << c.type;
        EXPECT_EQ(press.isDocumentReady, c.documentReady) << std::hex << c.word << " type " << c.type;
    }
}

// The controller with two job panels; the job starts it asks for are recorded.
class ButtonStartTest : public qmk::test::ScanRunTest {
protected:
    // Job starts are seen only as notifications. The null second argument leaves the sender open,
    // and the last one, this, is the token by which the destructor removes the observer.
    ButtonStartTest() {
        ztq::NotificationCenter::defaultCenter().addObserver(
            "kPanelIBViewClickCellNotification", nullptr,
            [this](ztq::Notification& n) {
                const ztq::plist::Value* index = n.userInfo.find("ClickCellIndexKey");
                // A missing index and one that is not an integer are both recorded as -1, so a
                // malformed notification shows up as a wrong list instead of a crash.
                started.push_back(index != nullptr ? static_cast<int>(index->asInt().value_or(-1)) : -1);
                senders.push_back(n.sender);
            },
            this);
    }
    // The callback captures this and the default centre is shared, so an observer left behind
    // would write into a destroyed fixture when a later test posts the notification.
    ~ButtonStartTest() override { ztq::NotificationCenter::defaultCenter().removeObservers(this); }

    // The model must already hold at least two jobs, as the list is indexed without a check. The
    // cases use -1 for a job bound to no button.
    void bindButtons(int first, int second) {
        cntlr.appModel()->jobModel_List()[0]->setScanBtnStatus(first);
        cntlr.appModel()->jobModel_List()[1]->setScanBtnStatus(second);
    }

    std::vector<int> started;
    std::vector<const void*> senders;
};

TEST_F(ButtonStartTest, StartScreenStartsTheFirstJobWithThatButton) {
    // The device type is not set by this test, so the expected result for a word with only the
    // feeder bit is worked out from whatever type is in force.
    const bool feederStarts = AppMainCntlr::deviceType() == 1;
    struct Case {
        int first, second;
        std::uint32_t word;
        std::vector<int> expected;
    };
    // When both jobs are bound to button 4, only index 0 starts. The word 0x10000 has no button
    // bits, so on type 1 it starts the first job bound to any button: with bindings -1 and 2 that
    // is index 1. The word 0x10004 still matches button 4 through its low bits.
    const std::vector<Case> cases = {
        {-1, 4, 4, {1}},
        {4, 4, 4, {0}},
        {-1, 2, 4, {}},  // no job with that button
        {-1, 2, 0x10000, feederStarts ? std::vector<int>{1} : std::vector<int>{}},
        {-1, -1, 0x10000, {}},  // no job bound to any button
        {-1, 4, 0x10004, {1}},
        {-1, 4, 0, {}},
    };
    for (const Case& c : cases) {
        // Only the starts are cleared for each case. The senders pile up over the whole table, so
        // the check after the loop looks at the sender of the very first start.
        started.clear();
        bindButtons(c.first, c.second);
        cntlr.scanFromVantrelDeviceBtn(0, c.word, true);
        EXPECT_EQ(started, c.expected) << c.first << "," << c.second << " word " << std::hex << c.word;
    }
    // Stops the test here if nothing was ever started, as the next line reads the first element.
    ASSERT_FALSE(senders.empty());
    EXPECT_EQ(senders[0], window.jobGridView());
}

TEST_F(ButtonStartTest, StatesAndModalWindowsThatRefuseAStart) {
    // Job 0 matches button 4 in every call below, so a missing match cannot be why nothing starts.
    bindButtons(4, -1);
    cntlr.scanFromVantrelDeviceBtn(-1, 4, false);  // no scanner: never a start
    // The status is stored even though the start is refused. The last check relies on this too:
    // the later refused calls bring it back to 0.
    EXPECT_EQ(cntlr.connectStatus(), -1);
    window.settingWindowVisible = true;
    cntlr.scanFromVantrelDeviceBtn(0, 4, false);
    window.settingWindowVisible = false;
    window.modalWindowShown = true;
    cntlr.scanFromVantrelDeviceBtn(0, 4, false);
    window.modalWindowShown = false;
    cntlr.setIsShowedPluginWin(true);
    cntlr.scanFromVantrelDeviceBtn(0, 4, false);
    cntlr.setIsShowedPluginWin(false);
    {
        // The scope object makes the controller report a modal window until the closing brace, so
        // the button call has to stay inside the block.
        ztq::ModalRunScope panel;
        EXPECT_TRUE(cntlr.isModalWindow());
        cntlr.scanFromVantrelDeviceBtn(0, 4, false);
    }
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(cntlr.connectStatus(), 0);
}

TEST_F(ButtonStartTest, JobIndexAboveNinetyNineOrABusyStateIsIgnored) {
    cntlr.exeJobScanByLogin(100);
    // 99 is the highest index let through. One recorded start after both calls shows that 100 was
    // dropped, not cut down to 99.
    cntlr.exeJobScanByLogin(99);
    EXPECT_EQ(started, std::vector<int>{99});
    startRun(false, 0);  // state 100
    cntlr.exeJobScanByLogin(0);
    // Index 0 is within range, so the unchanged list shows that the running state alone held it
    // back.
    EXPECT_EQ(started, std::vector<int>{99});
}

TEST_F(ButtonStartTest, AfterAScanTheButtonContinuesTheRunOnlyWithTheButtonEnabled) {
    bindButtons(4, -1);
    startRun(false, 1);
    cntlr.tmpCopyJobModel_Scan()->setIsContinueScan(true);  // no finish step queued
    cntlr.setAppState(103);
    // Everything below depends on this state, so the test stops if the controller did not stay in
    // it.
    ASSERT_EQ(cntlr.appState(), 103);
    QObject* continueButton = window.control(4040);

    // The same press is sent with the control disabled and later enabled; only the property
    // differs, which ties the refusal to the control and not to the button binding.
    continueButton->setProperty("enabled", false);
    cntlr.scanFromVantrelDeviceBtn(0, 4, false);
    EXPECT_EQ(device.count("openDS"), 0);

    // A busy data source drops the kept shading data and starts nothing.
    continueButton->setProperty("enabled", true);
    cntlr.scanFromVantrelDeviceBtn(-2, 4, false);
    EXPECT_EQ(device.count("setShadingData nil"), 1);
    EXPECT_EQ(device.count("openDS"), 0);
    EXPECT_EQ(cntlr.connectStatus(), -2);

    // Only the feeder bit: a continue on type 1 only.
    cntlr.scanFromVantrelDeviceBtn(0, 0x10000, false);
    // The count has been 0 up to here, so it shows what this one press did: one open on type 1 and
    // none on other types.
    EXPECT_EQ(device.count("openDS"), AppMainCntlr::deviceType() == 1 ? 1 : 0);
    // Clears the possible open from the feeder press, so that the next count is 1 whatever the
    // device type.
    device.clearCalls();

    cntlr.scanFromVantrelDeviceBtn(0, 4, false);
    EXPECT_EQ(device.count("openDS"), 1);
    EXPECT_TRUE(started.empty());  // continued, no new job
}

}  // namespace
