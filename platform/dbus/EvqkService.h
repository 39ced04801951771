// The resident helper's side of the helper link: the com.halvorSystems.evQK interface at
// kHelperObjectPath, served to an EvqkHandler.
//
// Every call is passed on only when its sender owns the application's bus name
// (kAppBusName unless given otherwise); any other sender gets AccessDenied and the
// handler is not called. Calls arrive on the thread of the service, in the order sent.
#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

#include "dbus/DBusLink.h"

class QDBusConnection;

namespace ztq::dbus {

class EvqkHandler {
public:
    virtual ~EvqkHandler() = default;
    // 'CkSt': the XML property list text (CheckStatusReply.h). nullopt leaves the call
    // unanswered, so the caller runs into its time-out.
    virtual std::optional<QString> handleCheckStatus() = 0;
    // 'Timr' with its 'Parm': polling is on exactly when it is 1.
    virtual void handleChangeValidWatchingDeviceBtn(std::int32_t parm) = 0;
    // 'Cnct' passed to the helper: status, button status word, launched-by-button value.
    virtual void handleButtonAction(std::int32_t status, std::uint32_t buttonWord, std::int32_t launched) = 0;
};

class EvqkService : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // `handler` must outlive the service.
    explicit EvqkService(EvqkHandler& handler, QString appBusName = QString::fromLatin1(kAppBusName),
                         QObject* parent = nullptr);
    ~EvqkService() override;

    // Exports the interface at kHelperObjectPath on `connection`. The caller owns the
    // helper's bus name. False when the path is taken.
    bool registerOn(QDBusConnection connection);

    const QString& appBusName() const { return mAppBusName; }

    // Entry points of the generated adaptor.
    QString CkSt();
    void Timr(int parm);
    void Cnct(int status, uint buttonWord, int launched);

private:
    bool fromApp() const;

    EvqkHandler& mHandler;
    QString mAppBusName;
};

}  // namespace ztq::dbus
