// com.halvorSystems.evQK over the generated adaptor, with the sender check.
#include "dbus/EvqkService.h"

#include <QDBusConnection>

#include "dbus/DBusLink.h"
#include "evqk_adaptor.h"

namespace ztq::dbus {

EvqkService::EvqkService(EvqkHandler& handler, QString appBusName, QObject* parent)
    : QObject(parent), mHandler(handler), mAppBusName(std::move(appBusName)) {
    // The adaptor becomes a child of this object, which deletes it; registerOn exports adaptors
    // only, so without it the path would offer none of these methods.
    new EvqkAdaptor(this);
}

EvqkService::~EvqkService() = default;

bool EvqkService::registerOn(QDBusConnection connection) {
    return connection.registerObject(QString::fromLatin1(kHelperObjectPath), this,
                                     QDBusConnection::ExportAdaptors);
}

// Reads the context of the call being served, so it works only inside a bus method. After false,
// any error reply is already sent and the method must just return.
bool EvqkService::fromApp() const {
    return DBusLink::refuseUnlessOwner(*this, mAppBusName);
}

QString EvqkService::CkSt() {
    if (!fromApp()) {
        return {};
    }
    std::optional<QString> answer = mHandler.handleCheckStatus();
    if (!answer) {
        // Stops Qt from sending the empty string below as the answer; the caller waits until its
        // own time-out.
        setDelayedReply(true);  // never answered
        return {};
    }
    return *answer;
}

void EvqkService::Timr(int parm) {
    if (fromApp()) {
        mHandler.handleChangeValidWatchingDeviceBtn(parm);
    }
}

void EvqkService::Cnct(int status, uint buttonWord, int launched) {
    if (fromApp()) {
        mHandler.handleButtonAction(status, buttonWord, launched);
    }
}

}  // namespace ztq::dbus
