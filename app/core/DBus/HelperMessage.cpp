/*
 * Turns a bus member name and its raw arguments into one HelperMessage, whose code tells the
 * receiver which other fields count. Argument count and exact types are checked before anything is
 * converted, so a half-filled message never leaves. The 'CkSt' answer takes a longer path: its
 * single string is parsed into a launch type and a data value, and these 64-bit numbers are
 * range-checked before they are narrowed.
 */
#include "HelperMessage.h"

#include <QMetaType>

#include <limits>

#include "dbus/CheckStatusReply.h"
#include "dbus/DBusLink.h"

namespace qmk {

namespace {

using namespace ztq::dbus;

// Compares the exact type, since QVariant's own conversions would turn the string "1" into the int
// 1 without complaint.
bool isOf(const QVariant& value, QMetaType::Type type) {
    return value.metaType().id() == type;
}

bool fitsInt(std::int64_t v) {
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

std::optional<HelperMessage> readCheckStatus(const QVariantList& arguments) {
    if (arguments.size() != 1 || !isOf(arguments[0], QMetaType::QString)) {
        return std::nullopt;
    }
    const std::optional<CheckStatusReply> reply = parseCheckStatus(arguments[0].toString());
    if (!reply || !fitsInt(reply->launchType)) {
        return std::nullopt;
    }
    HelperMessage m;
    m.code = kCkSt;
    m.launchType = static_cast<int>(reply->launchType);
    const std::int64_t data = reply->dataForScan;
    // The launch type decides where the data goes. With type 1 and data 3 neither branch runs, so
    // both status fields stay 0 and the data is not range-checked.
    if (m.launchType == 0) {
        if (!fitsInt(data)) {
            return std::nullopt;
        }
        m.connectStatus = static_cast<int>(data);
    } else if (m.launchType == 2) {
        // The sign is tested before the cast because -1 would become 0xFFFFFFFF, which is also an
        // accepted button word.
        if (data < 0 || data > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
        m.btnStatus = static_cast<std::uint32_t>(data);
    }
    return m;
}

}  // namespace

std::optional<HelperMessage> readHelperMessage(const QString& member, const QVariantList& arguments) {
    HelperMessage m;
    if (member == QLatin1String("CkSt")) {
        return readCheckStatus(arguments);
    }
    if (member == QLatin1String("Cnct")) {
        if (arguments.size() != 3 || !isOf(arguments[0], QMetaType::Int) ||
            !isOf(arguments[1], QMetaType::UInt) || !isOf(arguments[2], QMetaType::Int)) {
            return std::nullopt;
        }
        m.code = kCnct;
        m.parm = arguments[0].toInt();
        m.buttonStatus = arguments[1].toUInt();
        m.launchedByButton = arguments[2].toInt();
        return m;
    }
    if (member == QLatin1String("Data")) {
        if (!arguments.isEmpty()) {
            return std::nullopt;
        }
        m.code = kData;
        return m;
    }
    const bool actW = member == QLatin1String("actW");
    if (actW || member == QLatin1String("verI")) {
        if (arguments.size() != 1 || !isOf(arguments[0], QMetaType::Int)) {
            return std::nullopt;
        }
        m.code = actW ? kActW : kVerI;
        m.parm = arguments[0].toInt();
        return m;
    }
    return std::nullopt;
}

}  // namespace qmk
