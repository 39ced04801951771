/*
 * Runs one external program at a time in a QProcess and follows it without an event loop. pid()
 * does the polling: isRunning() rests on it, and start(), writeStdin(), waitForExit() and stop()
 * ask it first, so an ended program is noticed at the next such call. The ended QProcess stays in
 * m_process, where exitCode() reads it until a later start() succeeds.
 */
#include "ChildProcess.h"

#include <QProcess>

#include "DesktopServices.h"

namespace ztq::desktop {

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::start(const QString& program, const QStringList& arguments, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (isRunning())
        return fail(QStringLiteral("a program is already running"));
    // A name with a slash is only made absolute here, so a missing file shows up as a failed
    // waitForStarted(); a bare name that is not on PATH fails just below.
    const QString path = program.contains(u'/') ? DesktopServices::absolutePath(program)
                                                : DesktopServices::findProgram(program);
    if (path.isEmpty())
        return fail(QStringLiteral("%1: not found").arg(program));

    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setProgram(path);
    process->setArguments(arguments);
    process->start();
    if (!process->waitForStarted(-1)) {
        return fail(QStringLiteral("%1: %2").arg(path, process->errorString()));
    }
    // Replaced only after a successful start, so a failed one leaves the previous exit code
    // readable.
    m_process = std::move(process);
    return true;
}

pid_t ChildProcess::pid() const {
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return 0;
    // Without an event loop QProcess learns of the end only while waiting: look now.
    m_process->waitForFinished(0);
    return m_process->state() == QProcess::NotRunning ? 0 : pid_t(m_process->processId());
}

bool ChildProcess::isRunning() const {
    return pid() != 0;
}

bool ChildProcess::writeStdin(const QByteArray& data) {
    if (!isRunning())
        return false;
    if (m_process->write(data) != data.size())
        return false;
    // write() only queues the data; without an event loop, this waiting is what moves it into the
    // pipe.
    while (m_process->bytesToWrite() > 0) {
        if (!m_process->waitForBytesWritten(-1))
            return false;
    }
    return true;
}

void ChildProcess::closeStdin() {
    if (m_process)
        m_process->closeWriteChannel();
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (!isRunning())
        return true;
    return m_process->waitForFinished(int(timeout.count()));
}

int ChildProcess::exitCode() const {
    if (!m_process || m_process->state() != QProcess::NotRunning)
        return -1;
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    if (!isRunning())
        return;
    // QProcess signals only its own child, by the process id it still holds unreaped,
    // so the id cannot have passed to another process.
    m_process->terminate();
    if (!m_process->waitForFinished(int(grace.count()))) {
        m_process->kill();
        // SIGKILL cannot be caught or ignored, hence no time limit.
        m_process->waitForFinished(-1);
    }
}

}  // namespace ztq::desktop
