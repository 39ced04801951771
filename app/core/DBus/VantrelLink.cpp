/*
 * Carries calls both ways between the application's controller and the resident helper. Incoming
 * calls are served once installHandlers holds the application's bus name and has exported the
 * object; those that carry values are rebuilt as variants, read by readHelperMessage and handed to
 * the controller. Outgoing calls are static, take their own connection and need no installed link.
 * The quit handler is shared by the whole process rather than kept per link.
 */
#include "VantrelLink.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QLoggingCategory>
#include <QMetaObject>

#include <utility>

#include "AppMainCntlr.h"
#include "HelperMessage.h"
#include "dbus/DBusLink.h"

namespace qmk {

namespace {

Q_LOGGING_CATEGORY(lcVantrel, "qmk.vantrel")

using namespace ztq::dbus;

// The function-local static is built on first use, so a handler can be set before any link exists
// and outlives every link.
std::function<void()>& quitHandler() {
    static std::function<void()> handler;
    return handler;
}

QString appBusName() {
    return QString::fromLatin1(kAppBusName);
}

// The name's owner, "" when it has none. A plain blocking call, so that no other
// incoming call is served meanwhile.
QString ownerOf(const QDBusConnection& bus, const QString& name) {
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << name;
    const QDBusMessage owner = bus.call(ask, QDBus::Block);
    return owner.type() == QDBusMessage::ReplyMessage && !owner.arguments().isEmpty()
               ? owner.arguments().constFirst().toString()
               : QString();
}

QDBusMessage helperCall(const QString& helperBusName, const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(helperBusName, QString::fromLatin1(kHelperObjectPath),
                                                       QString::fromLatin1(kHelperInterface), method);
    // The helper is started by its bundle path, never by the bus.
    call.setAutoStartService(false);
    return call;
}

}  // namespace

// The controller is held by reference and must outlive the link, since each served call except
// quit goes straight to it.
VantrelLink::VantrelLink(AppMainCntlr& cntlr, QString helperBusName, QDBusConnection bus)
    : mCntlr(cntlr), mBus(std::move(bus)), mService(*this, std::move(helperBusName)) {}

VantrelLink::~VantrelLink() {
    if (mInstalled) {
        mBus.unregisterObject(QString::fromLatin1(kAppObjectPath));
    }
    // A name that the process already held before installHandlers is left in place; only one this
    // link acquired is given back.
    if (mTookAppName) {
        mBus.unregisterService(appBusName());
    }
}

bool VantrelLink::ensureAppBusName(QDBusConnection bus) {
    if (!bus.isConnected()) {
        return false;
    }
    // baseService is this connection's unique name. An unowned name yields an empty string, which
    // cannot equal it, so that case goes on to registration.
    if (ownerOf(bus, appBusName()) == bus.baseService()) {
        return true;
    }
    return bus.registerService(appBusName());
}

bool VantrelLink::installHandlers() {
    if (mInstalled) {
        return true;
    }
    // Ownership is looked up before ensureAppBusName, because that call returns true both for a
    // name already held and for one just taken, and the destructor must tell these apart.
    const bool owned = mBus.isConnected() && ownerOf(mBus, appBusName()) == mBus.baseService();
    if (!owned) {
        if (!ensureAppBusName(mBus)) {
            qCWarning(lcVantrel) << "the application's bus name" << appBusName() << "is not ours";
            return false;
        }
        // Set before the export is tried, so the name is released even if registerOn fails. A
        // later retry then finds the name owned and keeps this flag.
        mTookAppName = true;
    }
    mInstalled = mService.registerOn(mBus);
    if (!mInstalled) {
        qCWarning(lcVantrel) << "cannot serve" << kAppObjectPath << ":" << mBus.lastError().message();
    }
    return mInstalled;
}

std::optional<QVariantList> VantrelLink::checkStatus(const QString& helperBusName,
                                                     std::chrono::milliseconds timeout, QDBusConnection bus) {
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    // Every negative timeout becomes -1, the value Qt reads as its default limit; 500 ms is passed
    // on as 500.
    const int limit = timeout.count() < 0 ? -1 : static_cast<int>(timeout.count());
    const QDBusMessage reply =
        bus.call(helperCall(helperBusName, QStringLiteral("CkSt")), QDBus::Block, limit);
    // A timeout also comes back as an error message rather than a reply, so it ends here as
    // nullopt.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcVantrel) << "no answer to CkSt:" << reply.errorName() << reply.errorMessage();
        return std::nullopt;
    }
    return reply.arguments();
}

void VantrelLink::changeValidWatchingDeviceBtn(const QString& helperBusName, std::int32_t parm,
                                               QDBusConnection bus) {
    QDBusMessage call = helperCall(helperBusName, QStringLiteral("Timr"));
    call << static_cast<int>(parm);
    // The result of send is dropped, so a call that could not be queued goes unnoticed by the
    // caller.
    bus.send(call);
}

void VantrelLink::setQuitHandler(std::function<void()> handler) {
    quitHandler() = std::move(handler);
}

void VantrelLink::handleConnectInfo(std::int32_t status, std::uint32_t buttonWord, std::int32_t launched) {
    // The casts pick the variant types the reader insists on: the button word must be a uint, as a
    // signed one would be rejected and the call dropped.
    if (auto m = readHelperMessage(QStringLiteral("Cnct"), {QVariant(static_cast<int>(status)),
                                                            QVariant(static_cast<uint>(buttonWord)),
                                                            QVariant(static_cast<int>(launched))})) {
        mCntlr.handleConnectInfo(*m);
    }
}

std::int32_t VantrelLink::handleAppDataCheck() {
    const auto m = readHelperMessage(QStringLiteral("Data"), {});
    return m ? mCntlr.handleAppDataCheck(*m) : 0;
}

void VantrelLink::handleAppActiveWindow(std::int32_t parm) {
    if (auto m = readHelperMessage(QStringLiteral("actW"), {QVariant(static_cast<int>(parm))})) {
        mCntlr.handleAppActiveWindow(*m);
    }
}

void VantrelLink::handleVersionPanel(std::int32_t parm) {
    if (auto m = readHelperMessage(QStringLiteral("verI"), {QVariant(static_cast<int>(parm))})) {
        mCntlr.handleVersionPanel(*m);
    }
}

void VantrelLink::handleQuit() {
    if (quitHandler()) {
        // A set handler runs in place, before this method returns, unlike the queued default
        // below.
        quitHandler()();
    } else if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    }
}

// Builds the message directly, with the same fields that readHelperMessage would give for 'actW'
// with 1.
void VantrelLink::handleActivate() {
    // A second start of this copy: the same as the helper's window request.
    mCntlr.handleAppActiveWindow(HelperMessage{.code = kActW, .parm = 1});
}

}  // namespace qmk
