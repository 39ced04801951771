// The application's side of the helper link: the com.halvorSystems.thZT interface at
// kAppObjectPath, served to a ThztHandler.
//
// Every call but Activate is passed on only when its sender owns the helper's bus name
// (given at construction); any other sender gets AccessDenied and the handler is not
// called. Activate comes from a second start of the same copy, which owns no name.
// Calls arrive on the thread of the service (the main thread), in the order sent.
#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>

#include <cstdint>

class QDBusConnection;

namespace ztq::dbus {

class ThztHandler {
public:
    virtual ~ThztHandler() = default;
    // 'Cnct': connection status, button status word, launched-by-button value.
    virtual void handleConnectInfo(std::int32_t status, std::uint32_t buttonWord, std::int32_t launched) = 0;
    // 'Data': writes the app-data record; the answer goes back to the helper (1).
    virtual std::int32_t handleAppDataCheck() = 0;
    // 'actW' and 'verI' with their 'Parm'.
    virtual void handleAppActiveWindow(std::int32_t parm) = 0;
    virtual void handleVersionPanel(std::int32_t parm) = 0;
    // The helper's quit request.
    virtual void handleQuit() = 0;
    // A second start of this copy.
    virtual void handleActivate() = 0;
};

class ThztService : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // `handler` must outlive the service. `helperBusName` is the helper's bundle
    // identifier, the only sender accepted.
    ThztService(ThztHandler& handler, QString helperBusName, QObject* parent = nullptr);
    ~ThztService() override;

    // Exports the interface at kAppObjectPath on `connection`. The caller owns the bus
    // name. False when the path is taken.
    bool registerOn(QDBusConnection connection);

    const QString& helperBusName() const { return mHelperBusName; }

    // Entry points of the generated adaptor.
    void Cnct(int status, uint buttonWord, int launched);
    int Data();
    void actW(int parm);
    void verI(int parm);
    void Quit();
    void Activate();

private:
    bool fromHelper() const;

    ThztHandler& mHandler;
    QString mHelperBusName;
};

}  // namespace ztq::dbus
