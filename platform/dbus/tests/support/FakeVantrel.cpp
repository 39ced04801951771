// The fake_vantrel fixture.
#include "FakeVantrel.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "dbus/DBusLink.h"

namespace ztq::test {

namespace {

// Path and interface must stay the same as those fake_vantrel.cpp registers and declares, or no
// control call reaches the child.
const QString kControlPath = QStringLiteral("/FakeVantrel");
const QString kControlInterface = QStringLiteral("com.halvorSystems.test.FakeVantrel");

}  // namespace

QString FakeVantrel::programPath() {
    return QStringLiteral(ZTQ_FAKE_VANTREL_PATH);
}

// An option left unset is not passed at all, so the child falls back to its environment variable
// and then to its own default. checkStatus is tested for presence, not for content, so an empty
// string still goes out as a scripted answer.
QStringList FakeVantrel::arguments(const Options& options) {
    QStringList args;
    if (!options.name.isEmpty()) {
        args << QStringLiteral("--name") << options.name;
    }
    if (!options.appName.isEmpty()) {
        args << QStringLiteral("--app-name") << options.appName;
    }
    if (options.checkStatus) {
        args << QStringLiteral("--ckst") << *options.checkStatus;
    }
    if (!options.answerCheckStatus) {
        args << QStringLiteral("--no-ckst-reply");
    }
    if (!options.logFile.isEmpty()) {
        args << QStringLiteral("--log") << options.logFile;
    }
    return args;
}

FakeVantrel::FakeVantrel() : FakeVantrel(Options{}) {}

// mName reads mOptions after the move, which works because mOptions is declared, and so
// initialized, first.
FakeVantrel::FakeVantrel(Options options)
    : mOptions(std::move(options)),
      mName(mOptions.name.isEmpty() ? QString::fromLatin1(dbus::kHelperBusName) : mOptions.name) {
    // The child's output goes straight to the test's own output, so its log lines show up among
    // the test messages.
    mProcess.setProcessChannelMode(QProcess::ForwardedChannels);
}

FakeVantrel::~FakeVantrel() {
    stop();
}

// The limit applies to each of the two waits separately, so start can take about twice as long.
// After a false result the child may still be running; stop or the destructor ends it.
bool FakeVantrel::start(std::chrono::milliseconds limit) {
    mProcess.start(programPath(), arguments(mOptions));
    if (!mProcess.waitForStarted(static_cast<int>(limit.count()))) {
        return false;
    }
    if (!dbus::DBusLink::waitForName(mName, limit)) {
        return false;
    }
    // Owned by this copy, not by one left from before (this one then exits).
    const QDBusReply<uint> owner = QDBusConnection::sessionBus().interface()->servicePid(mName);
    return owner.isValid() && static_cast<qint64>(owner.value()) == mProcess.processId();
}

// Does nothing when no child runs, so a test may call it before the destructor does. A child that
// ignores the polite request for 5 seconds is killed.
void FakeVantrel::stop() {
    if (mProcess.state() == QProcess::NotRunning) {
        return;
    }
    mProcess.terminate();
    if (!mProcess.waitForFinished(5000)) {
        mProcess.kill();
        mProcess.waitForFinished(5000);
    }
}

QStringList FakeVantrel::send(const QStringList& lines) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(mName, kControlPath, kControlInterface, QStringLiteral("Send"));
    call << lines;
    // The child holds back its answer until every call that expects a reply has finished, so the
    // 30 seconds cover the whole batch.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::BlockWithGui, 30000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        // A failed control call gives one entry, however many lines were sent.
        return QStringList(QStringLiteral("error control: ") + reply.errorMessage());
    }
    return reply.arguments().constFirst().toStringList();
}

QString FakeVantrel::send(const QString& line) {
    return send(QStringList(line)).value(0);
}

QStringList FakeVantrel::log() {
    const QDBusMessage call =
        QDBusMessage::createMethodCall(mName, kControlPath, kControlInterface, QStringLiteral("Log"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::BlockWithGui, 10000);
    return reply.arguments().isEmpty() ? QStringList() : reply.arguments().constFirst().toStringList();
}

bool FakeVantrel::waitForLog(int count, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    // The log is read before the clock is checked, so even a zero limit gets one look. Between
    // looks a 10 ms event loop lets this process serve incoming calls.
    while (log().size() < count) {
        if (clock.elapsed() >= limit.count()) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void FakeVantrel::scriptCheckStatus(const QString& xml, bool answer) {
    QDBusMessage call = QDBusMessage::createMethodCall(mName, kControlPath, kControlInterface,
                                                       QStringLiteral("ScriptCheckStatus"));
    // Waiting for the reply below means the new script is in force for any 'CkSt' sent after this
    // returns.
    call << xml << answer;
    QDBusConnection::sessionBus().call(call, QDBus::BlockWithGui, 10000);
}

}  // namespace ztq::test
