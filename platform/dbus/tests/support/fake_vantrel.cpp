// fake_vantrel: a stand-in for the resident helper in tests of the application.
//
// It owns the helper's bus name and serves com.halvorSystems.evQK (through the real
// EvqkService, so the sender check applies): 'CkSt' answers a scripted property list or
// nothing at all, 'Timr' and 'Cnct' are logged. On request it sends any thZT call to the
// application. Tests drive it over its control object, /FakeVantrel, interface
// com.halvorSystems.test.FakeVantrel:
//   Send(as lines) -> as    each line one call, sent back to back in order:
//                           "Cnct <status> <word> <launched>", "Data", "actW <parm>",
//                           "verI <parm>", "Quit", "Activate"; each result is "sent" for
//                           a call without reply, the answer ("1", "" for an empty one),
//                           or "error <name>: <message>"
//   Log() -> as             what arrived, in order: "CkSt", "Timr <parm>",
//                           "Cnct <status> <word> <launched>"
//   ScriptCheckStatus(s xml, b answer)
//
// Options (each also read from the environment, so a program that launches it as its
// helper can set them; the command line wins):
//   --name NAME        ZTQ_FAKE_VANTREL_NAME      bus name to own (the helper's)
//   --app-name NAME    ZTQ_FAKE_VANTREL_APP_NAME  the application's bus name
//   --ckst XML         ZTQ_FAKE_VANTREL_CKST      'CkSt' answer (default type 0, 0)
//   --ckst-file PATH   ZTQ_FAKE_VANTREL_CKST_FILE 'CkSt' answer read from a file
//   --no-ckst-reply    ZTQ_FAKE_VANTREL_NO_CKST_REPLY=1  leave 'CkSt' unanswered
//   --log PATH         ZTQ_FAKE_VANTREL_LOG       also append every log line to a file
// Log lines also go to standard output. It exits with its parent.
#include <sys/prctl.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QObject>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <memory>

#include "dbus/CheckStatusReply.h"
#include "dbus/DBusLink.h"
#include "dbus/EvqkService.h"
#include "thzt_proxy.h"

namespace {

using namespace ztq::dbus;

class FakeVantrel : public QObject, public EvqkHandler, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.halvorSystems.test.FakeVantrel")
public:
    FakeVantrel(const QString& appName, QString checkStatus, bool answer, QString logPath)
        : mProxy(appName, QString::fromLatin1(kAppObjectPath), QDBusConnection::sessionBus()),
          mCheckStatus(std::move(checkStatus)),
          mAnswer(answer),
          mLogPath(std::move(logPath)) {}

    std::optional<QString> handleCheckStatus() override {
        record(QStringLiteral("CkSt"));
        return mAnswer ? std::optional<QString>(mCheckStatus) : std::nullopt;
    }
    void handleChangeValidWatchingDeviceBtn(std::int32_t parm) override {
        record(QStringLiteral("Timr %1").arg(parm));
    }
    void handleButtonAction(std::int32_t status, std::uint32_t word, std::int32_t launched) override {
        record(QStringLiteral("Cnct %1 %2 %3").arg(status).arg(word).arg(launched));
    }

public slots:
    Q_SCRIPTABLE QStringList Send(const QStringList& lines) {
        auto results = std::make_shared<QStringList>();
        auto pending = std::make_shared<int>(0);
        setDelayedReply(true);
        const QDBusMessage request = message();
        const QDBusConnection connection = this->connection();
        auto finishOne = [results, pending, request, connection] {
            if (--*pending == 0) {
                connection.send(request.createReply(*results));
            }
        };
        ++*pending;  // held until every call is out
        for (const QString& line : lines) {
            const int index = static_cast<int>(results->size());
            results->append(QStringLiteral("sent"));
            std::optional<QDBusPendingCall> call = sendOne(line, (*results)[index]);
            if (!call) {
                continue;
            }
            ++*pending;
            auto* watcher = new QDBusPendingCallWatcher(*call, this);
            connect(watcher, &QDBusPendingCallWatcher::finished, this,
                    [results, index, finishOne](QDBusPendingCallWatcher* w) {
                        const QDBusMessage reply = w->reply();
                        if (reply.type() == QDBusMessage::ErrorMessage) {
                            (*results)[index] =
                                QStringLiteral("error %1: %2").arg(reply.errorName(), reply.errorMessage());
                        } else {
                            (*results)[index] = reply.arguments().isEmpty()
                                                    ? QString()
                                                    : reply.arguments().constFirst().toString();
                        }
                        w->deleteLater();
                        finishOne();
                    });
        }
        finishOne();
        return {};
    }

    Q_SCRIPTABLE QStringList Log() { return mLog; }

    Q_SCRIPTABLE void ScriptCheckStatus(const QString& xml, bool answer) {
        mCheckStatus = xml;
        mAnswer = answer;
    }

private:
    // Sends one line; a call with a reply gives its pending call, one without none.
    std::optional<QDBusPendingCall> sendOne(const QString& line, QString& result) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString method = words.value(0);
        auto arg = [&words](int i) { return words.value(i).toInt(); };
        if (method == QLatin1String("Cnct") && words.size() == 4) {
            mProxy.Cnct(arg(1), words.value(2).toUInt(), arg(3));
        } else if (method == QLatin1String("actW") && words.size() == 2) {
            mProxy.actW(arg(1));
        } else if (method == QLatin1String("Quit") && words.size() == 1) {
            mProxy.Quit();
        } else if (method == QLatin1String("Data") && words.size() == 1) {
            return mProxy.Data();
        } else if (method == QLatin1String("verI") && words.size() == 2) {
            return mProxy.verI(arg(1));
        } else if (method == QLatin1String("Activate") && words.size() == 1) {
            return mProxy.Activate();
        } else {
            result = QStringLiteral("error usage: ") + line;
        }
        return std::nullopt;
    }

    void record(const QString& line) {
        mLog.append(line);
        std::printf("fake_vantrel: %s\n", qPrintable(line));
        std::fflush(stdout);
        if (!mLogPath.isEmpty()) {
            QFile file(mLogPath);
            if (file.open(QIODevice::Append | QIODevice::Text)) {
                file.write(line.toUtf8() + '\n');
            }
        }
    }

    ThztProxy mProxy;
    QString mCheckStatus;
    bool mAnswer;
    QString mLogPath;
    QStringList mLog;
};

QString option(const QCommandLineParser& parser, const QString& name, const char* env,
               const QString& fallback) {
    if (parser.isSet(name)) {
        return parser.value(name);
    }
    const QByteArray value = qgetenv(env);
    return value.isNull() ? fallback : QString::fromUtf8(value);
}

}  // namespace

int main(int argc, char** argv) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addOptions({
        {QStringLiteral("name"), QStringLiteral("Bus name to own."), QStringLiteral("name")},
        {QStringLiteral("app-name"), QStringLiteral("The application's bus name."), QStringLiteral("name")},
        {QStringLiteral("ckst"), QStringLiteral("'CkSt' answer."), QStringLiteral("xml")},
        {QStringLiteral("ckst-file"), QStringLiteral("'CkSt' answer from a file."), QStringLiteral("path")},
        {QStringLiteral("no-ckst-reply"), QStringLiteral("Leave 'CkSt' unanswered.")},
        {QStringLiteral("log"), QStringLiteral("Append log lines to a file."), QStringLiteral("path")},
    });
    parser.process(app);

    const QString name =
        option(parser, QStringLiteral("name"), "ZTQ_FAKE_VANTREL_NAME", QString::fromLatin1(kHelperBusName));
    const QString appName = option(parser, QStringLiteral("app-name"), "ZTQ_FAKE_VANTREL_APP_NAME",
                                   QString::fromLatin1(kAppBusName));
    QString checkStatus = option(parser, QStringLiteral("ckst"), "ZTQ_FAKE_VANTREL_CKST", QString());
    const QString checkStatusFile =
        option(parser, QStringLiteral("ckst-file"), "ZTQ_FAKE_VANTREL_CKST_FILE", QString());
    if (!checkStatusFile.isEmpty()) {
        QFile file(checkStatusFile);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "fake_vantrel: cannot read %s\n", qPrintable(checkStatusFile));
            return 2;
        }
        checkStatus = QString::fromUtf8(file.readAll());
    } else if (checkStatus.isNull()) {
        checkStatus = checkStatusXml({});
    }
    const bool answer =
        !parser.isSet(QStringLiteral("no-ckst-reply")) && qgetenv("ZTQ_FAKE_VANTREL_NO_CKST_REPLY") != "1";
    const QString logPath = option(parser, QStringLiteral("log"), "ZTQ_FAKE_VANTREL_LOG", QString());

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "fake_vantrel: no session bus\n");
        return 2;
    }
    FakeVantrel fake(appName, checkStatus, answer, logPath);
    EvqkService service(fake, appName);
    // The name comes last: once it is seen, everything is served.
    if (!service.registerOn(bus) ||
        !bus.registerObject(QStringLiteral("/FakeVantrel"), &fake, QDBusConnection::ExportScriptableSlots) ||
        !bus.registerService(name)) {
        std::fprintf(stderr, "fake_vantrel: cannot serve %s: %s\n", qPrintable(name),
                     qPrintable(bus.lastError().message()));
        return 2;
    }
    return app.exec();
}

#include "fake_vantrel.moc"
