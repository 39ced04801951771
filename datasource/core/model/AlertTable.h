// The alerts of scanner result codes: which localized texts and buttons each code
// shows, and the order in which "CheckErrorMessage" shows them all.
//
//   AlertKeysForCode     the title and informative keys of a code (the "any other" row
//                        for codes without their own)
//   MakeAlertRequest     the alert of a code with its texts from a strings table
//   UnknownErrorNumber   the number the unknown-error title is formatted with
//   FormatWithInteger    a localized format with one integer, without printf
//
// Texts come from the "Localizable" table of the data source's bundle; a missing key
// shows empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/Alert.h"
#include "foundation/Bundle.h"

namespace ztq::ds {

struct SAlertKeys {
    const char* title;
    const char* info;
};

// Codes 0, 0x400000 and 0x40000000 show no alert.
bool CodeShowsAlert(uint32_t code);
SAlertKeys AlertKeysForCode(uint32_t code);
// The code with bit 0x08000000 cleared when it is set, else 0.
int32_t UnknownErrorNumber(uint32_t code);
// `format` with its first integer conversion (%d, %i, %u, %x, %X, %@, with flags, width
// and length letters) replaced by `number` in decimal (hex for %x/%X) and "%%" by "%";
// any other '%' stays as it is.
std::string FormatWithInteger(std::string_view format, int64_t number);
// A text of the data source's strings table, "" when missing (or without a bundle).
std::string LocalizedAlertString(const Bundle* strings, std::string_view key);
// The alert of `code`: title, informative text, "OK" and, for 0x800000, "Cancel".
AlertRequest MakeAlertRequest(uint32_t code, const Bundle* strings);

// "CheckErrorMessage" shows these, in this order, at the first enable of a session.
inline constexpr uint32_t kCheckErrorMessageCodes[] = {
    0x100,   0x40000, 0x50000, 0x30000, 0x20000,  0x60000, 0x10000, 0x70000,
    0xB0000, 0xC0000, 0xA0000, 0x80000, 0x800000, 0xF0000, 2,       0x8000001,
};

}  // namespace ztq::ds
