// Test fixture: the fake_vantrel program (fake_vantrel.cpp) as a child process on the
// test's session bus, and its control calls.
//
//   FakeVantrel::programPath()   the program, for tests that stage it as the helper
//   start / stop                 runs it and waits until it owns its bus name
//   send                         has it send thZT calls to the application
//   log / waitForLog             what it received
//   scriptCheckStatus            its next 'CkSt' answers
//
// Control calls wait with the event loop running, so services of the test process
// answer the calls the fake makes meanwhile.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace ztq::test {

class FakeVantrel {
public:
    struct Options {
        QString name;                        // default: the helper's bus name
        QString appName;                     // default: the application's bus name
        std::optional<QString> checkStatus;  // default: launch type 0, data 0
        bool answerCheckStatus = true;
        QString logFile;
    };

    static QString programPath();
    static QStringList arguments(const Options& options);

    FakeVantrel();
    explicit FakeVantrel(Options options);
    ~FakeVantrel();
    FakeVantrel(const FakeVantrel&) = delete;
    FakeVantrel& operator=(const FakeVantrel&) = delete;

    // Starts the program; true once it owns its name within `limit`.
    bool start(std::chrono::milliseconds limit = std::chrono::seconds(10));
    void stop();
    const QString& name() const { return mName; }

    // One result per line, as fake_vantrel.cpp describes; "error ..." when the control
    // call itself failed.
    QStringList send(const QStringList& lines);
    QString send(const QString& line);
    QStringList log();
    // True once at least `count` entries are logged within `limit`.
    bool waitForLog(int count, std::chrono::milliseconds limit = std::chrono::seconds(10));
    void scriptCheckStatus(const QString& xml, bool answer = true);

private:
    Options mOptions;
    QString mName;
    QProcess mProcess;
};

}  // namespace ztq::test
