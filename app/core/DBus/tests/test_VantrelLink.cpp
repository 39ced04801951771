// The controller's link with the resident helper on a private session bus: the test
// program is the application; fake_vantrel, staged as the helper in a throw-away
// application bundle, is started by the link itself (or by the test beforehand).
#include <signal.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "AppMainCntlr.h"
#include "FakeVantrel.h"
#include "PrefsCntlr.h"
#include "QmkUtilsMethod.h"
#include "RecordingMainWindow.h"
#include "StoredForm.h"
#include "TestAppBundle.h"
#include "dbus/AppSettingRecord.h"
#include "dbus/CheckStatusReply.h"
#include "dbus/DBusLink.h"
#include "foundation/NotificationCenter.h"
#include "foundation/qt/tests/support/QtTestSupport.h"

namespace {

namespace fs = std::filesystem;
namespace plist = ztq::plist;
using namespace std::chrono_literals;
using namespace ztq::dbus;
using ztq::test::FakeVantrel;
using ztq::test::spinUntil;

const QString kHelper = QString::fromLatin1(kHelperBusName);
const QString kAccessDenied = QStringLiteral("error org.freedesktop.DBus.Error.AccessDenied");
constexpr char kHelperProgram[] = "VantrelZT-Q417";

QDBusConnection bus() {
    return QDBusConnection::sessionBus();
}

bool hasOwner(const QString& name) {
    return bus().interface()->isServiceRegistered(name).value();
}

// The pid of the name's owner, 0 when none.
pid_t ownerPid(const QString& name) {
    const QDBusReply<uint> pid = bus().interface()->servicePid(name);
    return pid.isValid() ? static_cast<pid_t>(pid.value()) : 0;
}

class VantrelLinkTest : public ztq::test::MainLoopTest {
protected:
    VantrelLinkTest() {
        qmk::test::clearUserDefaults();
        std::error_code ec;
        fs::remove(qmk::AppMainCntlr::appSettingFilePath(), ec);
        window.appState = [this] { return cntlr->appState(); };
    }
    void SetUp() override {
        ASSERT_TRUE(bus().isConnected()) << "no session bus: run under run-in-session.sh";
    }
    void TearDown() override {
        stopHelper();
        for (const char* name : {"ZTQ_FAKE_VANTREL_CKST", "ZTQ_FAKE_VANTREL_NO_CKST_REPLY",
                                 "ZTQ_FAKE_VANTREL_LOG", "ZTQ_FAKE_VANTREL_NAME"}) {
            qunsetenv(name);
        }
        ztq::NotificationCenter::defaultCenter().removeObservers(this);
        MainLoopTest::TearDown();
    }

    fs::path helperBundle() const { return app->path() / "Contents/SharedSupport/VantrelApp.app"; }

    // A new application bundle and controller: bundles are cached by folder, and the
    // start-up runs once per controller.
    void freshStart() {
        stopHelper();
        cntlr.reset();
        app.reset();
        app = std::make_unique<qmk::test::TestAppBundle>();
        cntlr = std::make_unique<qmk::AppMainCntlr>();
    }

    // The helper bundle in the application's shared-support folder, its program the fake
    // (or `script`, a shell script, in its place); then the application bundle goes live.
    void stageHelper(const std::optional<std::string>& script = std::nullopt,
                     const fs::path& program = FakeVantrel::programPath().toStdString()) {
        app->setInfoValue("VUTaskAppName", plist::Value("VantrelApp.app"));
        const fs::path contents = helperBundle() / "Contents";
        fs::create_directories(contents / "bin");
        ASSERT_TRUE(
            plist::writeFileAtomic(contents / "Info.plist",
                                   plist::Value(plist::Dictionary{{"CFBundleIdentifier", kHelperBusName},
                                                                  {"CFBundleExecutable", kHelperProgram}})));
        const fs::path staged = contents / "bin" / kHelperProgram;
        if (script) {
            std::ofstream(staged) << "#!/bin/sh\n" << *script << "\n";
        } else {
            fs::copy_file(program, staged);
        }
        fs::permissions(staged, fs::perms::owner_all);
        app->install();
    }

    // The helper answers 'CkSt' with `xml` (nullopt: never).
    static void scriptCheckStatus(const std::optional<QString>& xml) {
        if (xml) {
            qputenv("ZTQ_FAKE_VANTREL_CKST", xml->toUtf8());
        } else {
            qputenv("ZTQ_FAKE_VANTREL_NO_CKST_REPLY", "1");
        }
    }

    // Ends the helper the link started: the owner of the helper's name, never this process.
    void stopHelper() {
        if (cntlr) {
            cntlr->setTargetDescForAE(std::nullopt);
        }
        const pid_t pid = ownerPid(kHelper);
        if (pid > 0 && pid != ::getpid()) {
            ::kill(pid, SIGTERM);
            EXPECT_TRUE(spinUntil([] { return !hasOwner(kHelper); }));
        }
    }

    // The application's preferences, as the start-up makes them.
    void makePrefs(bool residing, bool plugInScan) {
        prefs = std::make_unique<qmk::PrefsCntlr>(qmk::PrefsCntlr::PanelFactory{});
        auto model = std::make_shared<qmk::PrefsModel>();
        model->setIsQMKResiding(residing);
        model->setIsShowPlugInScan(plugInScan);
        prefs->setPrefsModel(model);
        cntlr->setPrefsCntlr(prefs.get());
    }

    std::unique_ptr<qmk::test::TestAppBundle> app = std::make_unique<qmk::test::TestAppBundle>();
    qmk::test::RecordingMainWindow window;
    std::unique_ptr<qmk::PrefsCntlr> prefs;
    std::unique_ptr<qmk::AppMainCntlr> cntlr = std::make_unique<qmk::AppMainCntlr>();
    FakeVantrel helper;  // the control calls of whichever fake owns the helper's name
};

TEST_F(VantrelLinkTest, CheckStatusAnswerSetsTheLaunchValuesOrNothing) {
    struct Case {
        const char* what;
        std::optional<QString> answer;
        int launchType, connectStatus;
        std::uint32_t btnStatus;
    };
    const Case cases[] = {
        {"type 0", checkStatusXml({0, -3}), 0, -3, 0},
        {"type 2", checkStatusXml({2, 0x10004}), 2, 0, 0x10004},
        {"junk", QStringLiteral("no property list"), 7, 7, 7},
        {"no answer", std::nullopt, 7, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshStart();
        scriptCheckStatus(c.answer);
        cntlr->setLaunchType(7);
        cntlr->setConnectStatus(7);
        cntlr->setBtnStatus(7);
        cntlr->setHelperWaitLimits(10s, 500ms);
        stageHelper();
        cntlr->setAppleEvent();
        EXPECT_EQ(cntlr->launchType(), c.launchType);
        EXPECT_EQ(cntlr->connectStatus(), c.connectStatus);
        EXPECT_EQ(cntlr->btnStatus(), c.btnStatus);
        // Whatever the answer, the helper was reached: it is the target and is served.
        EXPECT_EQ(cntlr->targetDescForAE(), kHelper);
        EXPECT_EQ(helper.log(), QStringList{QStringLiteral("CkSt")});
        EXPECT_EQ(helper.send(QStringLiteral("actW 1")), QStringLiteral("sent"));
        qunsetenv("ZTQ_FAKE_VANTREL_CKST");
        qunsetenv("ZTQ_FAKE_VANTREL_NO_CKST_REPLY");
    }
}

// A process that runs from the helper's bundle counts as the helper: no second start,
// even when it never comes onto the bus under the helper's name.
TEST_F(VantrelLinkTest, RunningHelperIsNotStartedAgain) {
    stageHelper();
    QProcess running;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZTQ_FAKE_VANTREL_NAME"), QStringLiteral("com.example.First"));
    running.setProcessEnvironment(env);
    running.start(QString::fromStdString((helperBundle() / "Contents/bin" / kHelperProgram).string()), {});
    ASSERT_TRUE(DBusLink::waitForName(QStringLiteral("com.example.First"), 10s));

    // A copy the link started would take this name.
    qputenv("ZTQ_FAKE_VANTREL_NAME", "com.example.Second");
    cntlr->setHelperWaitLimits(300ms, 1s);
    cntlr->setAppleEvent();
    EXPECT_FALSE(cntlr->targetDescForAE());
    if (DBusLink::waitForName(QStringLiteral("com.example.Second"), 1s)) {
        ADD_FAILURE() << "the helper was started a second time";
        ::kill(ownerPid(QStringLiteral("com.example.Second")), SIGTERM);
    }
    running.terminate();
    running.waitForFinished(5000);
}

TEST_F(VantrelLinkTest, HelperCallsAreServed) {
    stageHelper();
    cntlr->setAppleEvent();
    ASSERT_EQ(cntlr->targetDescForAE(), kHelper);

    std::vector<int> started;
    ztq::NotificationCenter::defaultCenter().addObserver(
        "kPanelIBViewClickCellNotification", nullptr,
        [&started](ztq::Notification& n) {
            started.push_back(int(n.userInfo.find("ClickCellIndexKey")->asInt().value()));
        },
        this);
    auto job = std::make_shared<qmk::JobModel>();
    job->setScanBtnStatus(4);
    cntlr->appModel()->jobModel_List().push_back(std::make_shared<qmk::JobModel>());
    cntlr->appModel()->jobModel_List().push_back(job);

    const QStringList results =
        helper.send({QStringLiteral("actW 0"), QStringLiteral("actW 1"), QStringLiteral("verI 0"),
                     QStringLiteral("verI 2"), QStringLiteral("Cnct 0 4 1"), QStringLiteral("Activate")});
    EXPECT_EQ(results, (QStringList{QStringLiteral("sent"), QStringLiteral("sent"), QString(), QString(),
                                    QStringLiteral("sent"), QString()}));
    ASSERT_TRUE(spinUntil([&] { return window.count("activateMainWindow") == 2 && !started.empty(); }));
    EXPECT_EQ(window.count("showQmkAbout"), 1);
    EXPECT_EQ(started, std::vector<int>{1});
}

TEST_F(VantrelLinkTest, DataWritesTheRecordInBothPlacesAndAnswersOne) {
    stageHelper();
    cntlr->setAppleEvent();
    ASSERT_TRUE(cntlr->targetDescForAE());
    const fs::path file = qmk::AppMainCntlr::appSettingFilePath();
    auto defaults = qmk::standardUserDefaults();

    // Without preferences there is no record: the answer is still 1.
    EXPECT_EQ(helper.send(QStringLiteral("Data")), QStringLiteral("1"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(defaults->get(kAppSettingKey));

    makePrefs(false, true);
    cntlr->setIsInitialized(true);
    window.settingWindowVisible = true;
    EXPECT_EQ(helper.send(QStringLiteral("Data")), QStringLiteral("1"));

    EXPECT_EQ(file.filename(), "com.halvorSystems.Quillmark");
    const auto stored = plist::readFile(file);
    ASSERT_TRUE(stored && stored->asDictionary());
    ASSERT_EQ(stored->asDictionary()->size(), 1u);
    const plist::Value* archive = stored->asDictionary()->find(kAppSettingKey);
    ASSERT_TRUE(archive && archive->asData());
    const auto fromDefaults = defaults->get(kAppSettingKey);
    ASSERT_TRUE(fromDefaults);
    EXPECT_EQ(*fromDefaults, *archive);
    // The defaults reached their file too, where the helper reads them otherwise.
    const auto defaultsFile = plist::readFile(defaults->path());
    ASSERT_TRUE(defaultsFile && defaultsFile->asDictionary());
    EXPECT_TRUE(defaultsFile->asDictionary()->find(kAppSettingKey));

    const auto record = QmkUtilsMethod::decodeDataToDict(*archive->asData());
    ASSERT_TRUE(record && record->asDictionary());
    const plist::Dictionary expected{{kAppSettingIsInitializedKey, plist::Value(true)},
                                     {kAppSettingIsModalKey, plist::Value(true)},
                                     {kAppSettingAppStateKey, plist::Value(0)},
                                     {kAppSettingIsResidingKey, plist::Value(false)},
                                     {kAppSettingStartAppPlugInScnKey, plist::Value(true)}};
    EXPECT_EQ(*record->asDictionary(), expected);
}

TEST_F(VantrelLinkTest, CallsFromAnotherProcessAreRefused) {
    stageHelper();
    cntlr->setAppleEvent();
    ASSERT_TRUE(cntlr->targetDescForAE());
    makePrefs(true, false);

    FakeVantrel::Options options;
    options.name = QStringLiteral("com.example.NotTheHelper");
    FakeVantrel other(options);
    ASSERT_TRUE(other.start());
    EXPECT_TRUE(other.send(QStringLiteral("Data")).startsWith(kAccessDenied));
    EXPECT_TRUE(other.send(QStringLiteral("verI 1")).startsWith(kAccessDenied));
    other.send({QStringLiteral("actW 1"), QStringLiteral("Cnct 0 4 1")});
    // The helper's own call, sent after the refused ones, is the only one served.
    EXPECT_EQ(helper.send(QStringLiteral("verI 1")), QString());
    EXPECT_EQ(window.calls(), std::vector<std::string>{"showQmkAbout nil"});
    EXPECT_FALSE(fs::exists(qmk::AppMainCntlr::appSettingFilePath()));
}

TEST_F(VantrelLinkTest, PollingPauseAndResumeGoOutInOrderAndOnlyToAHelper) {
    cntlr->sendChangeValidWatchingDeviceBtn(false);  // no helper yet: nothing, no failure

    stageHelper();
    cntlr->setAppleEvent();
    ASSERT_TRUE(cntlr->targetDescForAE());
    // Around a data-source search and open, as the device controller does it.
    cntlr->sendChangeValidWatchingDeviceBtn(false);
    cntlr->setDeviceCntlr(nullptr);
    EXPECT_FALSE(cntlr->executeScanOnCntlr());
    cntlr->sendChangeValidWatchingDeviceBtn(true);
    ASSERT_TRUE(helper.waitForLog(3));
    EXPECT_EQ(helper.log(),
              (QStringList{QStringLiteral("CkSt"), QStringLiteral("Timr 0"), QStringLiteral("Timr 1")}));
}

TEST_F(VantrelLinkTest, NoHelperMeansANormalStartWithoutHandlers) {
    struct Case {
        const char* what;
        std::optional<std::string> script;  // nullopt: no helper folder at all
    };
    // A helper that comes up after the wait, and one whose program cannot run.
    const std::string slow = "sleep 1\nexec '" + FakeVantrel::programPath().toStdString() + "' \"$@\"";
    for (const Case& c :
         {Case{"missing", std::nullopt}, Case{"slow", slow}, Case{"broken", std::string("exit 3")}}) {
        SCOPED_TRACE(c.what);
        freshStart();
        if (c.script) {
            stageHelper(c.script);
        } else {
            app->install();
        }
        cntlr->setHelperWaitLimits(300ms, 1s);
        QElapsedTimer clock;
        clock.start();
        cntlr->setAppleEvent();
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_FALSE(cntlr->targetDescForAE());
        EXPECT_EQ(bus().objectRegisteredAt(QString::fromLatin1(kAppObjectPath)), nullptr);
        EXPECT_FALSE(hasOwner(QString::fromLatin1(kAppBusName)));
        cntlr->sendChangeValidWatchingDeviceBtn(false);
        if (c.what == std::string("slow")) {
            ASSERT_TRUE(DBusLink::waitForName(kHelper, 10s));
            EXPECT_TRUE(helper.log().isEmpty());  // never asked, never told
        }
    }
}

}  // namespace
