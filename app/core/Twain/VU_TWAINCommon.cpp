/*
 * Converts between fixed-size TWAIN fields and ordinary C++ values, checks an identity against
 * entries of the info dictionary, and keeps the first failure of a series of results. The string
 * writers zero the field first and then copy what fits, so longer input is cut without notice.
 * TW_STR64 is used in two ways: as a length byte followed by UTF-16 units, or as raw bytes. A
 * field must be read back with the counterpart of the function that wrote it.
 */
#include "VU_TWAINCommon.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "QmkUtilsMethod.h"

namespace VU_TWAINCommon {

namespace {

// The field's text: up to its terminator, at most 33 bytes.
std::string_view fieldText(const TW_STR32& field) {
    return std::string_view(field, ::strnlen(field, kStr32MaxBytes));
}

std::string infoString(std::string_view key) {
    auto value = QmkUtilsMethod::objectFromInfoDict(key);
    const std::string* text = value ? value->asString() : nullptr;
    return text != nullptr ? *text : std::string();
}

// The field zeroed, then as much of the data as it holds.
template <std::size_t N>
void fillField(char (&field)[N], const Data& data) {
    std::memset(field, 0, N);
    if (!data.empty()) {
        std::memcpy(field, data.data(), std::min(data.size(), N));
    }
}

bool matches(const TW_STR32& field, std::string_view key) {
    const std::string expected = infoString(key);
    // A missing or empty info entry matches nothing, not even an empty field.
    return !expected.empty() && fieldText(field) == expected;
}

}  // namespace

bool isVUDS_Identity(const TW_IDENTITY* identity) {
    return identity != nullptr && matches(identity->Manufacturer, "VUDSManufacturer") &&
           matches(identity->ProductFamily, "VUDSProductFamily") &&
           matches(identity->ProductName, "VUDSProductName");
}

void setResult(TW_INT16 result, TW_INT16* firstFailure, bool* isSuccess) {
    // Only the first failure counts: once *isSuccess is false, later results are ignored. The
    // caller must therefore start with *isSuccess true and *firstFailure 0.
    if (result != 0 && *isSuccess) {
        *isSuccess = false;
        if (*firstFailure == 0) {
            *firstFailure = result;
        }
    }
}

float fix32ToFloat(TW_FIX32 fix) {
    // Frac counts 65536ths and is added even when Whole is negative: -2 and 32768 give -1.5.
    return static_cast<float>(fix.Whole) + static_cast<float>(fix.Frac) / 65536.0f;
}

void floatToFix32(TW_FIX32* fix, float value) {
    // For 1.5 this is 98304.5 cut to 98304, which splits below into Whole 1 and Frac 32768.
    const double scaled = std::trunc(static_cast<double>(value) * 65536.0 + 0.5);
    std::int32_t n = 0;
    // NaN and out-of-range values are handled before the cast, which would be undefined for them.
    // 40000, for instance, is held at Whole 32767 and Frac 65535.
    if (std::isnan(scaled)) {
        n = 0;
    } else if (scaled >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        n = std::numeric_limits<std::int32_t>::max();
    } else if (scaled <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        n = std::numeric_limits<std::int32_t>::min();
    } else {
        n = static_cast<std::int32_t>(scaled);
    }
    const auto bits = static_cast<std::uint32_t>(n);
    fix->Whole = static_cast<TW_INT16>(static_cast<std::uint16_t>(bits >> 16));
    fix->Frac = static_cast<TW_UINT16>(bits & 0xFFFFu);
}

void str32FromNSData(TW_STR32& field, const Data& data) {
    std::memset(field, 0, sizeof field);
    if (!data.empty()) {
        std::memcpy(field, data.data(), std::min(data.size(), kStr32MaxBytes));
    }
}

std::optional<Data> nsDataFromStr32(const TW_STR32& field) {
    const std::string_view text = fieldText(field);
    if (text.empty()) {
        return std::nullopt;
    }
    return Data(text.begin(), text.end());
}

void str64FromNSStr(TW_STR64& field, std::string_view text) {
    std::memset(field, 0, sizeof field);
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    std::size_t units = std::min<std::size_t>(static_cast<std::size_t>(string.size()), kNameMaxUnits);
    // If the cut would fall between the halves of a surrogate pair, the first half is dropped too.
    if (units > 0 && units < static_cast<std::size_t>(string.size()) &&
        string.at(static_cast<qsizetype>(units - 1)).isHighSurrogate()) {
        --units;
    }
    // Byte 0 holds the number of UTF-16 units, not bytes: "AB" stores 2, followed by four bytes.
    field[0] = static_cast<char>(units);
    if (units > 0) {
        std::memcpy(field + 1, string.utf16(), units * sizeof(char16_t));
    }
}

std::optional<std::string> nsStrFromStr64(const TW_STR64& field) {
    // Read as unsigned, so a large count does not turn negative, and capped so that the copy below
    // stays within the buffer.
    const std::size_t units = std::min<std::size_t>(static_cast<unsigned char>(field[0]), kNameMaxUnits);
    if (units == 0) {
        return std::nullopt;
    }
    char16_t buffer[kNameMaxUnits];
    // Copied out first because field + 1 need not be aligned for char16_t.
    std::memcpy(buffer, field + 1, units * sizeof(char16_t));
    return QString::fromUtf16(buffer, static_cast<qsizetype>(units)).toStdString();
}

void str64FromNSData(TW_STR64& field, const Data& data) {
    fillField(field, data);
}

Data nsDataFromStr64(const TW_STR64& field) {
    // Returns the whole field, including the zero bytes after shorter data.
    return Data(field, field + sizeof field);
}

void str255FromNSData(TW_STR255& field, const Data& data) {
    fillField(field, data);
}

Data nsDataFromStr255(const TW_STR255& field) {
    return Data(field, field + sizeof field);
}

}  // namespace VU_TWAINCommon

void pstrcopy(TW_STR32& destination, std::string_view source) {
    // Clears any remains of a longer earlier text before copying.
    std::memset(destination, 0, sizeof destination);
    if (!source.empty()) {
        std::memcpy(destination, source.data(), std::min(source.size(), VU_TWAINCommon::kStr32MaxBytes));
    }
}
