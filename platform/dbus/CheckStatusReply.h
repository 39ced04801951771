// The text of a 'CkSt' answer: an XML property list of two integers,
// {"QMKCom_LaunchType": 0 normal start, 1 scan mode, 2 started by a scanner button;
//  "QMKCom_DataForScan": the button status word for type 2, else the connection status}.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace ztq::dbus {

inline constexpr char kLaunchTypeKey[] = "QMKCom_LaunchType";
inline constexpr char kDataForScanKey[] = "QMKCom_DataForScan";

struct CheckStatusReply {
    std::int64_t launchType = 0;
    std::int64_t dataForScan = 0;  // a button word as its unsigned value, a status signed
    bool operator==(const CheckStatusReply&) const = default;
};

QString checkStatusXml(const CheckStatusReply& reply);

// nullopt unless the text is a property list holding a dictionary; a key that is
// missing or not a number reads as 0.
std::optional<CheckStatusReply> parseCheckStatus(const QString& text);

}  // namespace ztq::dbus
