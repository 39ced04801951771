// The helper link between two processes: this test program plays the application
// (ThztService on the application's name, the generated EvqkProxy) and fake_vantrel the
// helper (EvqkService, the generated ThztProxy). Each case runs on a private bus.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

#include "FakeVantrel.h"
#include "PrivateHome.h"
#include "dbus/CheckStatusReply.h"
#include "dbus/DBusLink.h"
#include "dbus/ThztService.h"
#include "evqk_proxy.h"
#include "foundation/qt/tests/support/QtTestSupport.h"

namespace {

using namespace ztq::dbus;
using namespace std::chrono_literals;
using ztq::test::FakeVantrel;
using ztq::test::spinUntil;

// Each code packs the four characters of its name, first character in the highest byte: 'CkSt' is
// 0x43, 0x6B, 0x53, 0x74, so 0x436B5374. A changed constant stops the build here.
static_assert(kEvQK == 0x6576514Bu && kCkSt == 0x436B5374u && kTimr == 0x54696D72u);
static_assert(kThZT == 0x74685A54u && kCnct == 0x436E6374u && kData == 0x44617461u);
static_assert(kActW == 0x61637457u && kVerI == 0x76657249u);
static_assert(kParm == 0x5061726Du && kPmSt == 0x506D5374u && kPmLa == 0x506D4C61u && kRtrn == 0x5274726Eu);

const QString kHelper = QString::fromLatin1(kHelperBusName);
// The start of what Send reports for a refused call. Tests compare only this prefix, since the
// message text follows it.
const QString kAccessDenied = QStringLiteral("error org.freedesktop.DBus.Error.AccessDenied");

// The application's handlers, recording each call.
struct RecordingApp : ThztHandler {
    // Entries use the same wording as the lines given to Send, so a test can compare what it sent
    // directly with what arrived.
    QStringList calls;
    void handleConnectInfo(std::int32_t status, std::uint32_t word, std::int32_t launched) override {
        calls << QStringLiteral("Cnct %1 %2 %3").arg(status).arg(word).arg(launched);
    }
    std::int32_t handleAppDataCheck() override {
        calls << QStringLiteral("Data");
        // Differs from the 0 that ThztService::Data returns for a refused sender, so a "1" at the
        // helper shows that the handler really ran.
        return 1;
    }
    void handleAppActiveWindow(std::int32_t parm) override { calls << QStringLiteral("actW %1").arg(parm); }
    void handleVersionPanel(std::int32_t parm) override { calls << QStringLiteral("verI %1").arg(parm); }
    void handleQuit() override { calls << QStringLiteral("Quit"); }
    void handleActivate() override { calls << QStringLiteral("Activate"); }
};

// This process as the application: its name and its thZT service.
class HelperLink : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isConnected()) << "no session bus: run under run-in-session.sh";
        // The helper accepts calls only from the owner of this name, so without it every proxy
        // call in these cases would be refused.
        ASSERT_TRUE(bus.registerService(QString::fromLatin1(kAppBusName)));
        ASSERT_TRUE(service.registerOn(bus));
    }
    void TearDown() override {
        // sessionBus() is one connection shared by the whole process and outlives the fixture, so
        // the name would stay owned after the case unless given up here.
        bus.unregisterObject(QString::fromLatin1(kAppObjectPath));
        bus.unregisterService(QString::fromLatin1(kAppBusName));
    }

    // The connection decides who the helper sees as sender: `bus` owns the application's name and
    // is accepted.
    EvqkProxy helperProxy(const QDBusConnection& connection) {
        return EvqkProxy(kHelper, QString::fromLatin1(kHelperObjectPath), connection);
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    // Declared before the service, which keeps a reference to it, and therefore destroyed after
    // it.
    RecordingApp app;
    ThztService service{app, kHelper};
};

TEST(CheckStatusReply, RoundTripsAndRefusesJunk) {
    // The second field must carry both -2 and 0xFFFFFFFF (4294967295), which no 32-bit type can
    // do, so a narrower field or a sign mix-up in the text form would show here.
    for (const CheckStatusReply reply :
         {CheckStatusReply{0, 0}, CheckStatusReply{0, -2}, CheckStatusReply{1, 3}, CheckStatusReply{2, 4},
          CheckStatusReply{2, 0x10004}, CheckStatusReply{2, 0xFFFFFFFF}}) {
        const QString xml = checkStatusXml(reply);
        EXPECT_TRUE(xml.contains(QLatin1String("QMKCom_LaunchType"))) << xml.toStdString();
        EXPECT_EQ(parseCheckStatus(xml), reply) << xml.toStdString();
    }
    // The last sample is well-formed XML, but its root is an array where a dictionary is needed.
    for (const char* junk : {"", "not a property list", "<?xml version=\"1.0\"?><plist><array/></plist>"}) {
        EXPECT_FALSE(parseCheckStatus(QString::fromLatin1(junk))) << junk;
    }
    // A dictionary without the keys, or with other kinds, reads as zeros.
    const auto empty = parseCheckStatus(
        QStringLiteral("<?xml version=\"1.0\"?><plist><dict><key>QMKCom_LaunchType</key><string>2</string>"
                       "</dict></plist>"));
    // The launch type is present as the string "2", not as a number, and the other key is absent.
    // Both fields must read as 0 while the parse itself succeeds.
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, (CheckStatusReply{0, 0}));
}

TEST(DBusLinkWait, NameAlreadyOwnedLaterOrNever) {
    FakeVantrel early;
    ASSERT_TRUE(early.start());
    QElapsedTimer clock;
    clock.start();
    // start has already seen the name owned, so a zero limit must succeed without any waiting.
    EXPECT_TRUE(DBusLink::waitForName(kHelper, 0ms));
    early.stop();
    // The bus drops a dead owner's name a moment after the process has gone.
    ASSERT_TRUE(spinUntil(
        [] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(kHelper).value(); }));

    // Never: false, and only after the time-out.
    clock.restart();
    EXPECT_FALSE(DBusLink::waitForName(kHelper, 300ms));
    // The bound is 10 ms under the requested 300 so that coarse timers do not fail the case.
    EXPECT_GE(clock.elapsed(), 290);

    // Later: true as soon as it is owned, well before the time-out.
    FakeVantrel late;
    // The timer can fire only if waitForName keeps the event loop running, so this checks that as
    // well. The zero limit keeps start from doing the waiting itself; the outer wait is the one
    // that must notice the name.
    QTimer::singleShot(200, [&late] { late.start(0ms); });
    clock.restart();
    EXPECT_TRUE(DBusLink::waitForName(kHelper, 20s));
    // The child starts after 200 ms, so 15 seconds leaves room for a slow machine and still tells
    // a noticed name from a wait that ran to its 20 second limit.
    EXPECT_LT(clock.elapsed(), 15000);
}

TEST(DBusLinkCaller, OutsideABusCallNobodyOwnsAnything) {
    // A context that is serving no call has no sender to compare, and the answer must then be no.
    const QDBusContext notFromBus;
    EXPECT_FALSE(DBusLink::callerOwns(notFromBus, QString::fromLatin1(kAppBusName)));
}

TEST_F(HelperLink, CheckStatusAnswersTheScriptedListOrNothing) {
    FakeVantrel::Options options;
    options.checkStatus = checkStatusXml({2, 4});
    FakeVantrel helper(options);
    ASSERT_TRUE(helper.start());
    EvqkProxy proxy = helperProxy(bus);

    QDBusPendingReply<QString> reply = proxy.CkSt();
    reply.waitForFinished();
    ASSERT_TRUE(reply.isValid()) << reply.error().message().toStdString();
    EXPECT_EQ(parseCheckStatus(reply.value()), (CheckStatusReply{2, 4}));

    // The list is empty because it is not sent: with answer false the handler returns nullopt and
    // the call stays open.
    helper.scriptCheckStatus(QString(), false);
    // Shortens the wait for the call that will never be answered; otherwise the case would sit
    // through the default D-Bus time-out.
    proxy.setTimeout(300);
    reply = proxy.CkSt();
    reply.waitForFinished();
    EXPECT_TRUE(reply.isError());
    // The error type tells a time-out from a refusal, which would be AccessDenied.
    EXPECT_EQ(reply.error().type(), QDBusError::NoReply);
    // The unanswered call is logged too, because the fake records 'CkSt' before it looks at
    // whether to answer.
    EXPECT_EQ(helper.log(), (QStringList{QStringLiteral("CkSt"), QStringLiteral("CkSt")}));
}

// A program that launches the fake as its helper sets it up through the environment.
TEST_F(HelperLink, FakeTakesItsScriptFromTheEnvironment) {
    const QString logFile =
        QString::fromStdString((ztq::test::PrivateHome::root() / "fake_vantrel.log").string());
    QProcess process;
    // Built on the inherited environment so that the child still finds the private session bus.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZTQ_FAKE_VANTREL_CKST"), checkStatusXml({2, 0x10004}));
    env.insert(QStringLiteral("ZTQ_FAKE_VANTREL_LOG"), logFile);
    process.setProcessEnvironment(env);
    // No arguments are given, since the command line would win over the variables under test.
    process.start(FakeVantrel::programPath(), {});
    // The fake takes its name only after exporting its objects, so the call below cannot come too
    // early.
    ASSERT_TRUE(DBusLink::waitForName(kHelper, 10s));

    QDBusPendingReply<QString> reply = helperProxy(bus).CkSt();
    reply.waitForFinished();
    ASSERT_TRUE(reply.isValid()) << reply.error().message().toStdString();
    EXPECT_EQ(parseCheckStatus(reply.value()), (CheckStatusReply{2, 0x10004}));
    QFile log(logFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The fake writes and closes the file before it answers, so the line is there once the reply
    // is. The file gets the bare line, without the prefix used on standard output.
    EXPECT_EQ(log.readAll(), QByteArray("CkSt\n"));
    process.terminate();
    process.waitForFinished(5000);
}

TEST_F(HelperLink, CallsToTheHelperWithoutReplyArriveInOrder) {
    FakeVantrel helper;
    ASSERT_TRUE(helper.start());
    EvqkProxy proxy = helperProxy(bus);
    QStringList expected;
    // Two methods are interleaved so that order is checked across them, not just within one: 0 to
    // 4 give Timr 0, Timr 1, Cnct -2 2 1, Timr 1, Timr 0.
    for (int i = 0; i < 40; ++i) {
        if (i % 3 == 2) {
            proxy.Cnct(-2, static_cast<uint>(i), 1);
            expected << QStringLiteral("Cnct -2 %1 1").arg(i);
        } else {
            proxy.Timr(i % 2);
            expected << QStringLiteral("Timr %1").arg(i % 2);
        }
    }
    // The log is read over another connection, which the bus need not order after these calls.
    EXPECT_TRUE(helper.waitForLog(int(expected.size())));
    EXPECT_EQ(helper.log(), expected);
}

TEST_F(HelperLink, EveryApplicationMethodFromTheHelper) {
    FakeVantrel helper;
    ASSERT_TRUE(helper.start());
    const QStringList results =
        helper.send({QStringLiteral("Cnct -2 65540 1"), QStringLiteral("Data"), QStringLiteral("actW 1"),
                     QStringLiteral("verI 1"), QStringLiteral("Quit"), QStringLiteral("Activate")});
    // Cnct, actW and Quit expect no reply and report "sent"; Data brings back the handler's 1;
    // verI and Activate are answered without a value, hence the empty strings.
    EXPECT_EQ(results, (QStringList{QStringLiteral("sent"), QStringLiteral("1"), QStringLiteral("sent"),
                                    QString(), QStringLiteral("sent"), QString()}));
    const QStringList expected{
        QStringLiteral("Cnct -2 65540 1"), QStringLiteral("Data"), QStringLiteral("actW 1"),
        QStringLiteral("verI 1"),          QStringLiteral("Quit"), QStringLiteral("Activate")};
    EXPECT_TRUE(spinUntil([&] { return app.calls.size() >= expected.size(); }));
    EXPECT_EQ(app.calls, expected);
}

TEST_F(HelperLink, CallsToTheApplicationWithoutReplyArriveInOrder) {
    FakeVantrel helper;
    ASSERT_TRUE(helper.start());
    QStringList lines;
    for (int i = 0; i < 60; ++i) {
        // Every fourth line is an actW: 0 to 3 give Cnct 0 0 1, Cnct 0 1 1, Cnct 0 2 1, actW 3.
        // The running number makes each line unique, so a lost or swapped call shows.
        lines << (i % 4 == 3 ? QStringLiteral("actW %1").arg(i) : QStringLiteral("Cnct 0 %1 1").arg(i));
    }
    helper.send(lines);
    // None of these calls has a reply, so the end of send does not prove that the handlers have
    // run.
    EXPECT_TRUE(spinUntil([&] { return app.calls.size() >= lines.size(); }));
    EXPECT_EQ(app.calls, lines);
}

TEST_F(HelperLink, ApplicationRefusesCallersOtherThanTheHelper) {
    FakeVantrel::Options options;
    // The impostor owns a valid name, just not the helper's, so it is the comparison of names that
    // refuses it.
    options.name = QStringLiteral("com.halvorSystems.NotTheHelper");
    FakeVantrel impostor(options);
    ASSERT_TRUE(impostor.start());
    // The no-reply calls are processed before the last call's answer comes back.
    const QStringList results =
        impostor.send({QStringLiteral("Cnct 0 4 1"), QStringLiteral("actW 1"), QStringLiteral("Quit"),
                       QStringLiteral("verI 1"), QStringLiteral("Data")});
    // Results 0 to 2 read "sent" even though those calls are refused, so only 3 and 4 can show the
    // error. For the others the empty call list is the proof.
    ASSERT_EQ(results.size(), 5);
    EXPECT_TRUE(results[3].startsWith(kAccessDenied)) << results[3].toStdString();
    EXPECT_TRUE(results[4].startsWith(kAccessDenied)) << results[4].toStdString();
    EXPECT_TRUE(app.calls.isEmpty()) << app.calls.join(QLatin1Char(',')).toStdString();

    // Activate is open to a second start, which owns no name.
    EXPECT_EQ(impostor.send(QStringLiteral("Activate")), QString());
    // No spinning is needed: Activate has a reply, so send returns only after the handler has run.
    EXPECT_EQ(app.calls, QStringList(QStringLiteral("Activate")));

    // Once the helper's name is owned by the real helper, the same calls pass.
    FakeVantrel helper;
    ASSERT_TRUE(helper.start());
    EXPECT_EQ(helper.send(QStringLiteral("Data")), QStringLiteral("1"));
}

TEST_F(HelperLink, HelperRefusesCallersOtherThanTheApplication) {
    FakeVantrel helper;
    ASSERT_TRUE(helper.start());
    // A second connection of this same process. The check looks at the connection that sent the
    // call, not at the process, so this one is a stranger although `bus` owns the application's
    // name.
    QDBusConnection outsider =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("outsider"));
    ASSERT_TRUE(outsider.isConnected());
    // Every method, each waiting for its answer so the refusal shows.
    for (const auto& [method, args] : std::initializer_list<std::pair<QString, QVariantList>>{
             {QStringLiteral("CkSt"), {}},
             {QStringLiteral("Timr"), {QVariant(1)}},
             {QStringLiteral("Cnct"), {QVariant(0), QVariant::fromValue(4u), QVariant(1)}}}) {
        QDBusMessage call = QDBusMessage::createMethodCall(kHelper, QString::fromLatin1(kHelperObjectPath),
                                                           QString::fromLatin1(kHelperInterface), method);
        // The button word is passed as unsigned to match the parameter of Cnct. With another type
        // the call would fail for its signature before reaching the sender check.
        call.setArguments(args);
        const QDBusMessage reply = outsider.call(call, QDBus::Block, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << method.toStdString();
        EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"))
            << method.toStdString();
    }
    EXPECT_TRUE(helper.log().isEmpty());

    // The application itself is accepted.
    EvqkProxy proxy = helperProxy(bus);
    proxy.Timr(1);
    EXPECT_EQ(helper.log(), QStringList(QStringLiteral("Timr 1")));
    // Qt keeps a named connection until it is removed by name.
    QDBusConnection::disconnectFromBus(QStringLiteral("outsider"));
}

}  // namespace
