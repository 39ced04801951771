// What the resident helper sends the application, read from a bus message's raw values.
//
//   readHelperMessage(member, arguments)   the one reader of every value the helper
//                                          sends: the calls 'Cnct', 'Data', 'actW',
//                                          'verI' and the answer to 'CkSt'
//
// No bus is needed: the arguments are what QDBusMessage::arguments() holds. Anything but
// the exact shape of the interface (argument count and types, an answer that is no
// property-list dictionary, a value that does not fit its field) gives nullopt, and the
// application then changes nothing.
#pragma once

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <optional>

namespace qmk {

struct HelperMessage {
    // The four-character code of the call ('Cnct', 'Data', 'actW', 'verI'), or 'CkSt'
    // for the answer to the application's check.
    std::uint32_t code = 0;

    // 'Parm': the connection status of 'Cnct' (0 connected and free, -1 no scanner, -2
    // the data source is in use, -3 no answer), the request flag of 'actW' and 'verI'.
    std::int32_t parm = 0;
    // 'PmSt' and 'PmLa' of 'Cnct': the button status word, the launched-by-button value.
    std::uint32_t buttonStatus = 0;
    std::int32_t launchedByButton = 0;

    // The 'CkSt' answer as the application keeps it: the launch type, with the
    // connection status for type 0 and the button status word for type 2 (0 otherwise).
    int launchType = 0;
    int connectStatus = 0;
    std::uint32_t btnStatus = 0;

    bool operator==(const HelperMessage&) const = default;
};

std::optional<HelperMessage> readHelperMessage(const QString& member, const QVariantList& arguments);

}  // namespace qmk
