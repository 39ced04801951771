// com.halvorSystems.thZT over the generated adaptor, with the sender check.
#include "dbus/ThztService.h"

#include <QDBusConnection>

#include "dbus/DBusLink.h"
#include "thzt_adaptor.h"

namespace ztq::dbus {

ThztService::ThztService(ThztHandler& handler, QString helperBusName, QObject* parent)
    : QObject(parent), mHandler(handler), mHelperBusName(std::move(helperBusName)) {
    // The adaptor is this object's child, so QObject deletes it, and registerOn's ExportAdaptors
    // looks for adaptors among the children. It has to exist before registration.
    new ThztAdaptor(this);
}

ThztService::~ThztService() = default;

bool ThztService::registerOn(QDBusConnection connection) {
    return connection.registerObject(QString::fromLatin1(kAppObjectPath), this,
                                     QDBusConnection::ExportAdaptors);
}

// Meaningful only while a bus call is being served, since the sender is read from this object's
// QDBusContext. Each guarded entry point asks it before touching the handler.
bool ThztService::fromHelper() const {
    return DBusLink::refuseUnlessOwner(*this, mHelperBusName);
}

void ThztService::Cnct(int status, uint buttonWord, int launched) {
    if (fromHelper()) {
        mHandler.handleConnectInfo(status, buttonWord, launched);
    }
}

int ThztService::Data() {
    // The 0 only fills the return value: a refused sender sees AccessDenied, not a number.
    return fromHelper() ? mHandler.handleAppDataCheck() : 0;
}

void ThztService::actW(int parm) {
    if (fromHelper()) {
        mHandler.handleAppActiveWindow(parm);
    }
}

void ThztService::verI(int parm) {
    if (fromHelper()) {
        mHandler.handleVersionPanel(parm);
    }
}

void ThztService::Quit() {
    if (fromHelper()) {
        mHandler.handleQuit();
    }
}

void ThztService::Activate() {
    mHandler.handleActivate();
}

}  // namespace ztq::dbus
