// The file-name rule: building the name, its check, and the naming dialog's plain rules.
#include "FileNameSettingCntlr.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>

#include "OutputModel.h"
#include "QmkException.h"
#include "QmkUtilsMethod.h"
#include "QmkUtilsText.h"
#include "VU_Message.h"

namespace qmk {
namespace {

// Guards sClock, which setClock may replace while another thread is building a name.
std::mutex sClockMutex;
FileNameClock sClock;

FileNameDateTime localNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // std::tm counts years from 1900 and months from 0, hence the two corrections.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string padded(long long value, int width) {
    char buf[48];
    // The width is a minimum, not a limit: 7 at width 3 gives "007", but 12345 at width 3 stays
    // "12345". Holding the width to 20 keeps the result well inside the buffer.
    std::snprintf(buf, sizeof buf, "%0*lld", std::clamp(width, 1, 20), value);
    return buf;
}

// A translated format filled with three integers; the text never reaches printf.
std::string formatIntegers(const std::string& format, int a, int b, int c) {
    const ztq::plist::Value args[] = {ztq::plist::Value(a), ztq::plist::Value(b), ztq::plist::Value(c)};
    return VU_Message::formatWithArguments(format, args);
}

std::string extensionFor(int fileFormatType) {
    switch (fileFormatType) {
        case 0:
            return "pdf";
        case 1:
            return "tiff";
        case 2:
            return "jpg";
        default:
            return "png";
    }
}

// Cut to at most `bytes` without splitting a UTF-8 sequence.
std::string cutUtf8(const std::string& s, std::size_t bytes) {
    if (s.size() <= bytes) {
        return s;
    }
    std::size_t end = bytes;
    // s[end] is the first byte to be dropped, and it exists because the string is longer than
    // `bytes`. If it is a continuation byte the cut would fall inside a character, so the end
    // moves back to the lead byte: a three-byte character at 253..255 with a limit of 255 is
    // dropped whole, leaving 253.
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) {
        --end;
    }
    return s.substr(0, end);
}

void makeComponentSafe(std::string& s) {
    // Working byte by byte is sound because neither value occurs inside a multi-byte UTF-8
    // sequence. Each replacement is one byte for one, so the length stays the same.
    std::replace(s.begin(), s.end(), '/', '_');
    std::replace(s.begin(), s.end(), '\0', '_');
}

}  // namespace

void FileNameSettingCntlr::setClock(FileNameClock clock) {
    std::lock_guard lock(sClockMutex);
    sClock = std::move(clock);
}

FileNameDateTime FileNameSettingCntlr::now() {
    FileNameClock clock;
    {
        std::lock_guard lock(sClockMutex);
        // The clock is copied under the lock and called outside it, so a clock that itself calls
        // setClock does not deadlock.
        clock = sClock;
    }
    return clock ? clock() : localNow();
}

std::string FileNameSettingCntlr::currentFileName(const OutputModel* output) {
    return output == nullptr ? std::string() : currentFileName(output, now());
}

// The suffix is collected apart from the free name so that shortening can fall on the free name
// first. With only the counter on, "Scan", digit type 2, start number 7 and format 0 give "Scan" +
// "_007" + ".pdf".
std::string FileNameSettingCntlr::currentFileName(const OutputModel* output, const FileNameDateTime& t) {
    if (output == nullptr) {
        return {};
    }
    std::string freeName = output->freeFileName();
    std::string suffix;
    if (output->isUseFNSetting()) {
        if (output->isAddDateTime()) {
            const int type = output->dateTimeType();
            switch (type) {
                case 0:
                    suffix += padded(t.year, 4) + padded(t.month, 2) + padded(t.day, 2);
                    break;
                case 1:
                    suffix += padded(t.month, 2) + padded(t.day, 2) + padded(t.year, 4);
                    break;
                case 2:
                    suffix += padded(t.day, 2) + padded(t.month, 2) + padded(t.year, 4);
                    break;
                case 3:
                    suffix += formatIntegers(QmkUtilsMethod::localizedString("DateTime_Format_YYYYMMDD"),
                                             t.year, t.month, t.day);
                    break;
                default:
                    break;
            }
            // Type 3 takes its time from a translated format as well as its date. Such formats may
            // contain "/", which is one reason the suffix is also made safe below.
            if (type == 3) {
                suffix += formatIntegers(QmkUtilsMethod::localizedString("DateTime_Format_HHMMSS"), t.hour,
                                         t.minute, t.second);
            } else {
                suffix += padded(t.hour, 2) + padded(t.minute, 2) + padded(t.second, 2);
            }
        }
        if (output->isAddNumber()) {
            // A restored setting may hold any digit type; the counter keeps to 1..6 digits.
            suffix += "_" + padded(output->startNum(), std::clamp(output->digitType() + 1, 1, 6));
        }
    }
    suffix += "." + extensionFor(output->fileFormatType());
    // The name becomes one component of a path: settings restored from a backup, and
    // outputs whose plug-in skips the check, may carry anything.
    makeComponentSafe(freeName);
    makeComponentSafe(suffix);
    if (freeName.size() + suffix.size() > kFileNameMaxBytes) {
        // A suffix of 25 bytes leaves 230 for the free name; the guard keeps the unsigned
        // subtraction from wrapping when the suffix alone fills the limit.
        const std::size_t room = suffix.size() < kFileNameMaxBytes ? kFileNameMaxBytes - suffix.size() : 0;
        freeName = cutUtf8(freeName, room);
        // Reached only when the suffix alone is over the limit. The free name is empty by then,
        // and the cut takes the end of the suffix, extension included.
        if (freeName.size() + suffix.size() > kFileNameMaxBytes) {
            suffix = cutUtf8(suffix, kFileNameMaxBytes);
        }
    }
    return freeName + suffix;
}

void FileNameSettingCntlr::checkFileNameValues(const FileNameCheckValues& values) {
    const std::optional<QString> trimmed =
        QmkUtilsMethod::deleteSpaceHeadAndTail(QString::fromStdString(values.freeFileName));
    const std::string name = trimmed ? trimmed->toStdString() : std::string();
    // Without the naming rule there is no date or counter to build on, so the free name is
    // required.
    if (!values.isUseFNSetting && name.empty()) {
        throw QmkException("Err_NonFileNameForJobScan");
    }
    // Tested on the trimmed name, so blanks in front of a dot do not hide it.
    if (QmkUtilsMethod::isHeadCharDotInString(name)) {
        throw QmkException("Err_HeadCharDotFileName");
    }
    // A date can stand in for a missing free name but a counter cannot; the counter only decides
    // which message is raised.
    if (values.isUseFNSetting && !values.isAddDateTime && name.empty()) {
        throw QmkException(values.isAddNumber ? "Err_NonFileNameOnlyNum" : "Err_NonFileName");
    }
    // The name can be empty here only when the rule is used with a date, and then there are no
    // characters to judge.
    if (!name.empty() && !QmkUtilsMethod::isValidNameInString(name)) {
        throw QmkException("Err_InValidFileName");
    }
}

void FileNameSettingCntlr::checkFileNameSetting(const OutputModel& output) {
    checkFileNameValues(
        {output.freeFileName(), output.isUseFNSetting(), output.isAddDateTime(), output.isAddNumber()});
}

std::string FileNameSettingCntlr::startNumberWhileTyping(const std::string& typed, int digits) {
    digits = std::clamp(digits, 1, 6);
    long long value = 0;
    for (char c : typed) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            // Characters other than digits are skipped, so "1a2" reads as 12. The cap lies above
            // every six-digit number, so it cannot alter a valid value and long input cannot
            // overflow.
            value = std::min<long long>(value * 10 + (c - '0'), 10'000'000);
        }
    }
    const auto largest = static_cast<long long>(QmkUtilsMethod::maxDigNumForFileWrite(digits));
    value = std::clamp<long long>(value, 1, largest);
    // Padding to the typed length keeps zeros the user is still typing: with four digits "007"
    // stays "007", "00071" becomes "0071" and "000" becomes "001".
    return padded(value, std::min(static_cast<int>(typed.size()), digits));
}

int FileNameSettingCntlr::startNumberForDigits(int startNum, int digits) {
    digits = std::clamp(digits, 1, 6);
    const auto largest = static_cast<int>(QmkUtilsMethod::maxDigNumForFileWrite(digits));
    // Compares the count of characters and sets no lower bound, so 0 passes unchanged, unlike in
    // startNumberWhileTyping.
    return std::to_string(startNum).size() > static_cast<std::size_t>(digits) ? largest : startNum;
}

double FileNameSettingCntlr::fileNameLayoutWidth(const FileNameLayoutWidths& w) {
    const double width =
        std::max({w.panel, w.label100 + 50, w.check102 + 38 + w.popup103 + 40, w.check104 + 70,
                  w.popup105 + 40 + w.field106 + 8 + w.label107 + 30, w.button108 + 12 + w.button109 + 40});
    return std::ceil(width);
}

}  // namespace qmk
