// The raw values of a bus message from the resident helper: a member name and its
// arguments, built from the fuzz input. What the reader accepts must have the exact
// shape of the interface and fit its fields; anything else is refused.
//
// Input layout (every read past the end gives zeros):
//   member    byte: 0..7 a known name, else a length byte and that many UTF-16 units
//   arguments byte: count (0..7), then per argument a tag byte and its payload:
//     0 int32  1 uint32  2 int64  3 uint64  4 double  5 bool  6 int16
//     7 QString from UTF-16 units (may be unpaired surrogates)  8 QString from UTF-8 bytes
//     9 QByteArray  10 a nested list  11 an invalid QVariant
//     12 a 'CkSt' answer built from two int64 values  13 one unit repeated up to 1M times
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "HelperMessage.h"
#include "dbus/CheckStatusReply.h"
#include "dbus/DBusLink.h"

namespace {

using namespace ztq::dbus;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    template <typename T>
    T take() {
        T value{};
        const std::size_t n = sizeof(T) <= size_ - pos_ ? sizeof(T) : size_ - pos_;
        std::memcpy(&value, data_ + pos_, n);
        pos_ += n;
        return value;
    }

    // Up to `count` bytes, as many as are left.
    QByteArray bytes(std::size_t count) {
        const std::size_t n = count <= size_ - pos_ ? count : size_ - pos_;
        QByteArray out(reinterpret_cast<const char*>(data_ + pos_), static_cast<qsizetype>(n));
        pos_ += n;
        return out;
    }

    QString utf16(std::size_t units) {
        const QByteArray raw = bytes(units * 2);
        QString out(raw.size() / 2, Qt::Uninitialized);
        std::memcpy(out.data(), raw.constData(), static_cast<std::size_t>(out.size()) * 2);
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

const char* const kMembers[] = {"Cnct", "Data", "actW", "verI", "CkSt", "Quit", "Activate", "Timr"};

QVariant argument(Input& in, int depth);

QVariantList argumentList(Input& in, int depth) {
    QVariantList list;
    const int count = in.take<std::uint8_t>() % 8;
    for (int i = 0; i < count; ++i)
        list.append(argument(in, depth));
    return list;
}

QVariant argument(Input& in, int depth) {
    switch (in.take<std::uint8_t>() % 14) {
        case 0:
            return QVariant(in.take<std::int32_t>());
        case 1:
            return QVariant(in.take<std::uint32_t>());
        case 2:
            return QVariant(static_cast<qint64>(in.take<std::int64_t>()));
        case 3:
            return QVariant(static_cast<quint64>(in.take<std::uint64_t>()));
        case 4:
            return QVariant(in.take<double>());
        case 5:
            return QVariant((in.take<std::uint8_t>() & 1) != 0);
        case 6:
            return QVariant::fromValue(in.take<std::int16_t>());
        case 7:
            return QVariant(in.utf16(in.take<std::uint16_t>()));
        case 8:
            return QVariant(QString::fromUtf8(in.bytes(in.take<std::uint16_t>())));
        case 9:
            return QVariant(in.bytes(in.take<std::uint16_t>()));
        case 10:
            return depth < 4 ? QVariant(argumentList(in, depth + 1)) : QVariant();
        case 11:
            return QVariant();
        case 12: {
            const std::int64_t type = in.take<std::int64_t>();
            return QVariant(checkStatusXml(CheckStatusReply{type, in.take<std::int64_t>()}));
        }
        default: {
            const std::uint32_t times = in.take<std::uint8_t>() * 4096u + 1;
            return QVariant(QString(static_cast<qsizetype>(times), QChar(in.take<char16_t>())));
        }
    }
}

bool isOf(const QVariant& value, QMetaType::Type type) {
    return value.metaType().id() == type;
}

[[noreturn]] void fail() {
    std::abort();
}

// What the reader must give for the calls: their shape is fixed by the interface.
std::optional<qmk::HelperMessage> expectedCall(const QString& member, const QVariantList& args) {
    qmk::HelperMessage m;
    if (member == QLatin1String("Cnct")) {
        if (args.size() != 3 || !isOf(args[0], QMetaType::Int) || !isOf(args[1], QMetaType::UInt) ||
            !isOf(args[2], QMetaType::Int))
            return std::nullopt;
        m.code = kCnct;
        m.parm = args[0].toInt();
        m.buttonStatus = args[1].toUInt();
        m.launchedByButton = args[2].toInt();
    } else if (member == QLatin1String("Data")) {
        if (!args.isEmpty())
            return std::nullopt;
        m.code = kData;
    } else if (member == QLatin1String("actW") || member == QLatin1String("verI")) {
        if (args.size() != 1 || !isOf(args[0], QMetaType::Int))
            return std::nullopt;
        m.code = member == QLatin1String("actW") ? kActW : kVerI;
        m.parm = args[0].toInt();
    } else {
        return std::nullopt;
    }
    return m;
}

void checkAnswer(const QVariantList& args, const std::optional<qmk::HelperMessage>& read) {
    if (args.size() != 1 || !isOf(args[0], QMetaType::QString)) {
        if (read)
            fail();
        return;
    }
    const std::optional<CheckStatusReply> reply = parseCheckStatus(args[0].toString());
    if (!read) {
        // Refused only for no dictionary or a value that does not fit its field.
        if (reply && reply->launchType >= std::numeric_limits<int>::min() &&
            reply->launchType <= std::numeric_limits<int>::max() &&
            ((reply->launchType == 0 && reply->dataForScan >= std::numeric_limits<int>::min() &&
              reply->dataForScan <= std::numeric_limits<int>::max()) ||
             (reply->launchType == 2 && reply->dataForScan >= 0 &&
              reply->dataForScan <= std::numeric_limits<std::uint32_t>::max()) ||
             (reply->launchType != 0 && reply->launchType != 2)))
            fail();
        return;
    }
    if (!reply || read->code != kCkSt || read->parm != 0 || read->buttonStatus != 0 ||
        read->launchedByButton != 0 || read->launchType != reply->launchType)
        fail();
    const bool connect = read->launchType == 0;
    const bool button = read->launchType == 2;
    if (read->connectStatus != (connect ? reply->dataForScan : 0) ||
        read->btnStatus != (button ? static_cast<std::uint64_t>(reply->dataForScan) : 0))
        fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const std::uint8_t pick = in.take<std::uint8_t>();
    const QString member =
        pick < std::size(kMembers) ? QString::fromLatin1(kMembers[pick]) : in.utf16(in.take<std::uint8_t>());
    const QVariantList args = argumentList(in, 0);

    const std::optional<qmk::HelperMessage> read = qmk::readHelperMessage(member, args);
    if (qmk::readHelperMessage(member, args) != read)
        fail();
    if (member == QLatin1String("CkSt"))
        checkAnswer(args, read);
    else if (read != expectedCall(member, args))
        fail();
    return 0;
}
