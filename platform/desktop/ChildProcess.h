// A program started by us and kept track of by its process id: its standard input can
// be written, and stop() ends exactly this process, never another of the same name.
// Use an object from one thread (it owns a QProcess); no event loop is needed.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <chrono>
#include <memory>

class QProcess;

namespace ztq::desktop {

class ChildProcess {
public:
    ChildProcess();
    // Stops the program if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` (absolute, or found on PATH) with `arguments` as its argument
    // vector. False, with `error` set, when it could not be started or one is already
    // running.
    bool start(const QString& program, const QStringList& arguments, QString* error = nullptr);

    // Process id while started and not yet reaped; 0 otherwise.
    pid_t pid() const;
    bool isRunning() const;

    // Writes to the program's standard input; false when it is not running or the
    // write failed. closeStdin() sends end of file.
    bool writeStdin(const QByteArray& data);
    void closeStdin();

    // Waits up to `timeout` for the program to end; true when it has ended.
    bool waitForExit(std::chrono::milliseconds timeout);
    // Exit code after a normal end; -1 after a crash or while running.
    int exitCode() const;

    // Ends the program: SIGTERM, then SIGKILL when it has not ended after `grace`.
    // Waits for it and returns once it is gone. Nothing happens when it is not running.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(10));

private:
    std::unique_ptr<QProcess> m_process;
};

}  // namespace ztq::desktop
