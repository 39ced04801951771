// Sender checks and name waits of the helper link.
#include "dbus/DBusLink.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

namespace ztq::dbus {

namespace {

Q_LOGGING_CATEGORY(lcLink, "ztq.dbus")

bool hasOwner(const QDBusConnection& connection, const QString& name) {
    QDBusConnectionInterface* bus = connection.interface();
    if (bus == nullptr) {
        return false;
    }
    const QDBusReply<bool> reply = bus->isServiceRegistered(name);
    return reply.isValid() && reply.value();
}

}  // namespace

bool DBusLink::callerOwns(const QDBusContext& context, const QString& name) {
    if (!context.calledFromDBus()) {
        return false;
    }
    const QString caller = context.message().service();
    if (caller.isEmpty() || !context.connection().isConnected()) {
        return false;
    }
    // A plain blocking call: the interface's own call would run a local event loop on the
    // main thread and deliver later incoming calls before this one is done, out of order.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << name;
    const QDBusMessage owner = context.connection().call(ask, QDBus::Block);
    return owner.type() == QDBusMessage::ReplyMessage && !owner.arguments().isEmpty() &&
           owner.arguments().first().toString() == caller;
}

bool DBusLink::refuseUnlessOwner(const QDBusContext& context, const QString& name) {
    if (callerOwns(context, name)) {
        return true;
    }
    const QDBusMessage& call = context.calledFromDBus() ? context.message() : QDBusMessage();
    qCWarning(lcLink) << "refused" << call.interface() << call.member() << "from" << call.service()
                      << "(not the owner of" << name << ")";
    if (context.calledFromDBus() && call.isReplyRequired()) {
        context.sendErrorReply(
            QDBusError::AccessDenied,
            QStringLiteral("%1 is accepted only from the owner of %2").arg(call.member(), name));
    }
    return false;
}

bool DBusLink::waitForName(const QString& name, std::chrono::milliseconds timeout) {
    return waitForName(QDBusConnection::sessionBus(), name, timeout);
}

bool DBusLink::waitForName(const QDBusConnection& connection, const QString& name,
                           std::chrono::milliseconds timeout) {
    if (!connection.isConnected() || connection.interface() == nullptr) {
        return false;
    }
    // The watcher exists before the first question, so an owner that arrives in between
    // is not missed.
    QDBusServiceWatcher watcher(name, connection, QDBusServiceWatcher::WatchForRegistration);
    QEventLoop loop;
    bool appeared = false;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, [&] {
        appeared = true;
        loop.quit();
    });
    if (hasOwner(connection, name)) {
        return true;
    }
    if (timeout.count() > 0) {
        QTimer limit;
        limit.setSingleShot(true);
        limit.setTimerType(Qt::PreciseTimer);  // a coarse timer may end the wait up to 5 % early
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(timeout);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return appeared || hasOwner(connection, name);
}

}  // namespace ztq::dbus
