// 'CkSt' answers as XML property lists.
#include "dbus/CheckStatusReply.h"

#include "foundation/PropertyList.h"

namespace ztq::dbus {

namespace {

// Folds a missing key and a value without an integer form into 0, so callers cannot tell either
// from a stored 0.
std::int64_t intOf(const plist::Dictionary& dict, const char* key) {
    const plist::Value* value = dict.find(key);
    return value != nullptr ? value->asInt().value_or(0) : 0;
}

}  // namespace

QString checkStatusXml(const CheckStatusReply& reply) {
    const plist::Dictionary dict{{kLaunchTypeKey, plist::Value(static_cast<long long>(reply.launchType))},
                                 {kDataForScanKey, plist::Value(static_cast<long long>(reply.dataForScan))}};
    // When the list cannot be serialised the result is an empty string, with no other sign of
    // failure.
    return QString::fromStdString(plist::toXml(plist::Value(dict)).value_or(std::string()));
}

std::optional<CheckStatusReply> parseCheckStatus(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const std::optional<plist::Value> value = plist::parse(std::string_view(bytes.constData(), bytes.size()));
    // dict points into value, so value has to stay alive until both integers have been read.
    const plist::Dictionary* dict = value ? value->asDictionary() : nullptr;
    if (dict == nullptr) {
        return std::nullopt;
    }
    return CheckStatusReply{intOf(*dict, kLaunchTypeKey), intOf(*dict, kDataForScanKey)};
}

}  // namespace ztq::dbus
