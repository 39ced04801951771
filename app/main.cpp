// Quillmark: the process entry. One copy per user: another copy or its helper running from
// another place ends this one at once; a second start of this copy brings the running
// one's window to the front. Then the controller starts up with the main window, the
// output side and the preferences panel (QuillmarkProgram), and the quit sequence runs
// once the event loop has ended.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include "AppMainCntlr.h"
#include "QmkUtilsDesktop.h"
#include "QuillmarkProgram.h"
#include "VantrelLink.h"
#include "WindowPlatform.h"
#include "dbus/DBusLink.h"
#include "foundation/qt/QtRunLoop.h"

namespace {

using namespace qmk;

// The running copy of this program owns the application's bus name: it is asked to
// bring its window up. True when another process owns the name.
bool activateRunningCopy() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || VantrelLink::ensureAppBusName(bus)) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(ztq::dbus::kAppBusName), QString::fromLatin1(ztq::dbus::kAppObjectPath),
        QString::fromLatin1(ztq::dbus::kAppInterface), QStringLiteral("Activate"));
    call.setAutoStartService(false);
    bus.call(call, QDBus::Block, 5000);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ztq::selectWindowPlatform();
    if (QmkUtilsMethod::isAppLaunched()) {
        return 0;
    }
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // Delayed calls, modal runs and the data source's waits all go through it.
    ztq::QtRunLoop runLoop;
    if (activateRunningCopy()) {
        return 0;
    }
    AppMainCntlr::initialize();

    QuillmarkProgram program;
    int status = 0;
    if (program.launch()) {
        status = QApplication::exec();
    }
    program.terminate();
    return status;
}
