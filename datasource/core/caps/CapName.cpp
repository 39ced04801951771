/*
 * Converts capability names between UTF-8 strings and fixed-size items that hold a count byte
 * followed by that many UTF-16 units in the machine's byte order. The two directions differ in
 * strictness. Decoding accepts a damaged item, limiting its count and replacing broken surrogates,
 * while encoding refuses malformed UTF-8 and names that do not fit.
 */
#include "caps/CapName.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ztq::ds {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Writes one to four bytes depending on the value, with six bits in each trailing byte: U+20AC
// becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The next code point of `text` from `pos`, or false for malformed UTF-8.
bool nextCodePoint(std::string_view text, size_t& pos, char32_t& c) {
    // The caller must keep pos below the text's size, as EncodeCapName's loop condition does.
    const auto lead = static_cast<unsigned char>(text[pos]);
    size_t length;
    if (lead < 0x80) {
        c = lead;
        length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
        c = lead & 0x1F;
        length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        c = lead & 0x0F;
        length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        c = lead & 0x07;
        length = 4;
    } else {
        return false;
    }
    // The text ends inside the sequence; reading on would pass its end.
    if (pos + length > text.size()) {
        return false;
    }
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // Indexed by sequence length; entry 0 is unused. A value below its length's minimum is an
    // overlong form: C0 80 decodes to 0, which is under 0x80, and is refused. Surrogate values are
    // refused as well.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return false;
    }
    // The position moves only on success, past the whole sequence.
    pos += length;
    return true;
}

}  // namespace

std::string DecodeCapName(const uint8_t* item, size_t itemSize) {
    std::string name;
    if (item == nullptr || itemSize == 0 || item[0] == kAutomaticFavoriteCount) {
        return name;
    }
    size_t count = item[0];
    // The stored count is not relied on: it is limited by the name maximum and by the whole units
    // that fit behind the count byte, 16 for a 34-byte item.
    count = std::min({count, kCapNameMaxUnits, (itemSize - 1) / 2});
    if (count == 0) {
        return name;  // an absent name: a zeroed item
    }
    std::vector<char16_t> units(count);
    // The units start at offset 1 and may be misaligned for char16_t, so they are copied rather
    // than read in place.
    std::memcpy(units.data(), item + 1, count * sizeof(char16_t));
    for (size_t i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        if (unit == 0) {
            break;  // a count past the name's end
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // A high and a low surrogate join into one code point: D83D DE00 gives 0xF400 + 0x200
            // + 0x10000 = U+1F600. The extra increment skips the low half.
            appendUtf8(name, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A surrogate without its partner has no valid UTF-8 form.
            appendUtf8(name, kReplacement);
        } else {
            appendUtf8(name, unit);
        }
    }
    return name;
}

bool EncodeCapName(std::string_view name, uint8_t* item, size_t itemSize) {
    if (item == nullptr || itemSize == 0) {
        return false;
    }
    // Clearing first means a refused name leaves a zeroed item, which decodes as an empty name,
    // and a short name has zeros behind it.
    std::memset(item, 0, itemSize);
    std::vector<char16_t> units;
    for (size_t pos = 0; pos < name.size();) {
        char32_t c = 0;
        if (!nextCodePoint(name, pos, c)) {
            return false;
        }
        if (c >= 0x10000) {
            // Code points from 0x10000 up take two units, each carrying ten bits of the value less
            // 0x10000.
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    // The limit counts UTF-16 units, not characters, so a surrogate pair uses two. Both limits are
    // tested before anything is written behind the count byte.
    if (units.size() > kCapNameMaxUnits || 1 + units.size() * sizeof(char16_t) > itemSize) {
        return false;
    }
    item[0] = static_cast<uint8_t>(units.size());
    std::memcpy(item + 1, units.data(), units.size() * sizeof(char16_t));
    return true;
}

}  // namespace ztq::ds
