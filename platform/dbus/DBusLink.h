// The session-bus link between the scanning application and its resident helper.
//
//   fourCharCode, k* codes   the event and parameter codes, first character in the most
//                            significant byte
//   kApp*, kHelper*          bus names, object paths and interfaces of both sides
//   DBusLink::callerOwns     whether the caller of the current call owns a bus name
//   DBusLink::refuseUnlessOwner
//                            the same, answering a refused call with AccessDenied
//   DBusLink::waitForName    waits, with a time-out, for a bus name to get an owner
//
// The two interfaces are defined once, in com.halvorSystems.thZT.xml (the application's)
// and com.halvorSystems.evQK.xml (the helper's); their services are ThztService and
// EvqkService, their generated proxies ThztProxy ("thzt_proxy.h") and EvqkProxy
// ("evqk_proxy.h").
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <string_view>

class QDBusConnection;
class QDBusContext;

namespace ztq::dbus {

constexpr std::uint32_t fourCharCode(std::string_view code) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && i < code.size(); ++i) {
        value = (value << 8) | static_cast<unsigned char>(code[i]);
    }
    return value;
}

inline constexpr std::uint32_t kEvQK = fourCharCode("evQK");  // events to the helper
inline constexpr std::uint32_t kCkSt = fourCharCode("CkSt");
inline constexpr std::uint32_t kTimr = fourCharCode("Timr");
inline constexpr std::uint32_t kThZT = fourCharCode("thZT");  // events to the application
inline constexpr std::uint32_t kCnct = fourCharCode("Cnct");
inline constexpr std::uint32_t kData = fourCharCode("Data");
inline constexpr std::uint32_t kActW = fourCharCode("actW");
inline constexpr std::uint32_t kVerI = fourCharCode("verI");
inline constexpr std::uint32_t kParm = fourCharCode("Parm");
inline constexpr std::uint32_t kPmSt = fourCharCode("PmSt");
inline constexpr std::uint32_t kPmLa = fourCharCode("PmLa");
inline constexpr std::uint32_t kRtrn = fourCharCode("Rtrn");

// The application: its bundle identifier is its bus name.
inline constexpr char kAppBusName[] = "com.halvorSystems.Quillmark";
inline constexpr char kAppObjectPath[] = "/com/halvorSystems/Quillmark";
inline constexpr char kAppInterface[] = "com.halvorSystems.thZT";
// The helper: its bus name is the bundle identifier of its Info.plist; this is the
// value the project ships.
inline constexpr char kHelperBusName[] = "com.halvorSystems.VantrelApp";
inline constexpr char kHelperObjectPath[] = "/com/halvorSystems/VantrelApp";
inline constexpr char kHelperInterface[] = "com.halvorSystems.evQK";

class DBusLink {
public:
    // True when the call being served came over a bus and its sender's unique name is
    // the current owner of `name`. False outside a bus call, on a connection without a
    // bus (peer to peer), or when nobody owns the name.
    static bool callerOwns(const QDBusContext& context, const QString& name);

    // callerOwns, and when it fails the call gets an AccessDenied error (when its sender
    // waits for a reply) and a warning is logged. The caller then changes nothing.
    static bool refuseUnlessOwner(const QDBusContext& context, const QString& name);

    // True as soon as `name` has an owner on the bus (at once when it has one now);
    // false when `timeout` passes first or the connection is not connected. Runs the
    // event loop meanwhile, without user input.
    static bool waitForName(const QString& name, std::chrono::milliseconds timeout);
    static bool waitForName(const QDBusConnection& connection, const QString& name,
                            std::chrono::milliseconds timeout);
};

}  // namespace ztq::dbus
