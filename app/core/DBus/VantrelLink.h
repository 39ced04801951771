// The application's end of the session-bus link with the resident helper.
//
//   VantrelLink(cntlr, helperName)   the handlers of the helper's calls: the thZT service
//                                    on the application's object path, passing each call
//                                    the helper's name owner makes, read by
//                                    readHelperMessage, to the controller
//   installHandlers                  exports it, taking the application's bus name first
//                                    when this process does not own it yet
//   checkStatus                      'CkSt', waiting for the answer
//   changeValidWatchingDeviceBtn     'Timr', without waiting
//   setQuitHandler                   what the helper's quit request runs
//
// Main thread only.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "dbus/ThztService.h"

namespace qmk {

class AppMainCntlr;

class VantrelLink final : public ztq::dbus::ThztHandler {
public:
    VantrelLink(AppMainCntlr& cntlr, QString helperBusName,
                QDBusConnection bus = QDBusConnection::sessionBus());
    // Withdraws the service, and the application's name when this link took it.
    ~VantrelLink() override;
    VantrelLink(const VantrelLink&) = delete;
    VantrelLink& operator=(const VantrelLink&) = delete;

    const QString& helperBusName() const { return mService.helperBusName(); }
    // The application's name is this connection's (taken here when nobody owns it) and
    // the service is exported on it. False when the name belongs to another process or
    // the object path is taken.
    bool installHandlers();
    bool isInstalled() const { return mInstalled; }

    // 'CkSt' to the helper named `helperBusName`, waiting up to `timeout` (negative: the
    // bus's default); the answer's arguments, nullopt when there is none.
    static std::optional<QVariantList> checkStatus(const QString& helperBusName,
                                                   std::chrono::milliseconds timeout,
                                                   QDBusConnection bus = QDBusConnection::sessionBus());
    // 'Timr' with `parm`, sent without waiting for an answer.
    static void changeValidWatchingDeviceBtn(const QString& helperBusName, std::int32_t parm,
                                             QDBusConnection bus = QDBusConnection::sessionBus());
    // Takes the application's bus name for this connection unless it has it already.
    static bool ensureAppBusName(QDBusConnection bus = QDBusConnection::sessionBus());

    // The helper's quit request runs `handler`; empty puts back the default, which asks
    // the Qt application to quit from the event loop.
    static void setQuitHandler(std::function<void()> handler);

    // ThztHandler: the values go through readHelperMessage to the controller.
    void handleConnectInfo(std::int32_t status, std::uint32_t buttonWord, std::int32_t launched) override;
    std::int32_t handleAppDataCheck() override;
    void handleAppActiveWindow(std::int32_t parm) override;
    void handleVersionPanel(std::int32_t parm) override;
    void handleQuit() override;
    void handleActivate() override;

private:
    AppMainCntlr& mCntlr;
    QDBusConnection mBus;
    ztq::dbus::ThztService mService;
    bool mInstalled = false;
    bool mTookAppName = false;
};

}  // namespace qmk
