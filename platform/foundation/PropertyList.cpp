// Property-list values, and their coding over libplist 2.2.
//
// libplist 2.2 keeps every integer as 64 raw bits and only remembers internally whether
// the bits were read as a signed or as an unsigned number above INT64_MAX; the public
// calls give the bits alone. Negative numbers are therefore read back by asking the node
// for its XML text, and an unsigned number above INT64_MAX is written as a node parsed
// from its decimal text. Its readers recurse once per nesting level (the binary reader,
// and freeing a tree), so input is checked for its nesting depth before it reaches them.
#include "foundation/PropertyList.h"
#include "foundation/PropertyListLibrary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <plist/plist.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace ztq::plist {

// ---------------------------------------------------------------- Dictionary, Value

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
    // Goes through set, so a key listed twice keeps its first position and takes the last value.
    for (const auto& e : entries) {
        set(e.first, e.second);
    }
}

// Walks the entries one by one, so a lookup takes time in proportion to the number of keys, and
// set and operator[] pay that too.
const Value* Dictionary::find(std::string_view key) const {
    for (const auto& e : mEntries) {
        if (e.first == key) {
            return &e.second;
        }
    }
    return nullptr;
}

Value* Dictionary::find(std::string_view key) {
    return const_cast<Value*>(static_cast<const Dictionary*>(this)->find(key));
}

// Adds a default Value at the end when the key is missing, so merely reading through it can create
// an entry; use find to test for a key. An existing key keeps its place, which is why set
// overwrites without reordering.
Value& Dictionary::operator[](std::string_view key) {
    if (Value* v = find(key)) {
        return *v;
    }
    mEntries.emplace_back(std::string(key), Value());
    return mEntries.back().second;
}

void Dictionary::set(std::string_view key, Value value) {
    (*this)[key] = std::move(value);
}

bool Dictionary::erase(std::string_view key) {
    for (auto it = mEntries.begin(); it != mEntries.end(); ++it) {
        if (it->first == key) {
            mEntries.erase(it);
            return true;
        }
    }
    return false;
}

// Order does not count. Since operator[] adds a key only when it is absent, equal sizes and every
// key of one side found with an equal value in the other are enough; no second pass the other way
// is needed.
bool Dictionary::operator==(const Dictionary& other) const {
    if (size() != other.size()) {
        return false;
    }
    for (const auto& e : mEntries) {
        const Value* o = other.find(e.first);
        if (o == nullptr || !(*o == e.second)) {
            return false;
        }
    }
    return true;
}

// isUnsigned is raised just for numbers that do not fit a signed 64-bit integer. For
// 9223372036854775808 the stored value is the same bits read as INT64_MIN, with the flag on; 5 is
// stored as 5 with the flag off. Code that reads value must look at the flag before relying on its
// sign.
Value::Value(unsigned long long v) {
    if (v > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
        mV = Integer{static_cast<std::int64_t>(v), true};
    } else {
        mV = Integer{static_cast<std::int64_t>(v), false};
    }
}

bool Value::isNumber() const {
    Kind k = kind();
    return k == Kind::boolean || k == Kind::integer || k == Kind::real;
}

std::optional<bool> Value::asBool() const {
    if (const bool* b = std::get_if<bool>(&mV)) {
        return *b;
    }
    if (const Integer* i = asInteger()) {
        return i->value != 0;
    }
    if (const double* d = std::get_if<double>(&mV)) {
        return *d != 0.0;
    }
    return std::nullopt;
}

namespace {

// Converts with truncation toward zero and clamps what does not fit, because casting an
// out-of-range double to an integer is undefined behaviour. NaN has no nearest integer and gives
// 0.
template <typename T>
T saturate(double d) {
    if (std::isnan(d)) {
        return 0;
    }
    if (d <= static_cast<double>(std::numeric_limits<T>::min())) {
        return std::numeric_limits<T>::min();
    }
    // As a double, INT64_MAX rounds up to 2^63, one above the real maximum. Comparing with >=
    // therefore catches 2^63 itself, and the next smaller double, 2^63 - 1024, still fits the cast
    // below.
    if (d >= static_cast<double>(std::numeric_limits<T>::max())) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(d);
}

}  // namespace

// A number above INT64_MAX, kept with isUnsigned on, gives INT64_MAX rather than the negative
// value its bits would show. Reals are cut toward zero, so -2.9 gives -2; strings, containers and
// other kinds give nothing.
std::optional<std::int64_t> Value::asInt() const {
    if (const bool* b = std::get_if<bool>(&mV)) {
        return *b ? 1 : 0;
    }
    if (const Integer* i = asInteger()) {
        return i->isUnsigned ? std::numeric_limits<std::int64_t>::max() : i->value;
    }
    if (const double* d = std::get_if<double>(&mV)) {
        return saturate<std::int64_t>(*d);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Value::asUInt() const {
    if (const Integer* i = asInteger()) {
        // A negative number keeps its bits, as a C cast would (-1 is 0xFFFF...).
        return static_cast<std::uint64_t>(i->value);
    }
    if (const double* d = std::get_if<double>(&mV)) {
        // Negative reals go through the signed conversion first to match the integer rule: -1.5
        // becomes -1 and then 0xFFFFFFFFFFFFFFFF. Converting them straight to unsigned would clamp
        // them to 0.
        return *d < 0 ? static_cast<std::uint64_t>(saturate<std::int64_t>(*d)) : saturate<std::uint64_t>(*d);
    }
    if (const bool* b = std::get_if<bool>(&mV)) {
        return *b ? 1u : 0u;
    }
    return std::nullopt;
}

// Whole numbers beyond 2^53 may be rounded, as a double has 53 bits of precision. An integer
// flagged unsigned is reinterpreted before the conversion, so stored bits of -1 come out as about
// 1.8e19 and not as -1.0.
std::optional<double> Value::asReal() const {
    if (const double* d = std::get_if<double>(&mV)) {
        return *d;
    }
    if (const Integer* i = asInteger()) {
        return i->isUnsigned ? static_cast<double>(static_cast<std::uint64_t>(i->value))
                             : static_cast<double>(i->value);
    }
    if (const bool* b = std::get_if<bool>(&mV)) {
        return *b ? 1.0 : 0.0;
    }
    return std::nullopt;
}

// Gives null both for a value of another kind and for a stored null address; callers that need to
// tell them apart must check kind().
void* Value::asPointer() const {
    const Pointer* p = std::get_if<Pointer>(&mV);
    return p ? p->address : nullptr;
}

// ---------------------------------------------------------------- nesting checks

namespace {

void setError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

// Each step shifts the earlier bytes up by eight bits: 01 02 gives 0x0102, which is 258. n may be
// at most 8, or the first bytes fall out of the result, and the caller must have checked that the
// n bytes exist.
std::uint64_t readBigEndian(const std::uint8_t* p, unsigned n) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// Checks a binary property list's object graph: every reference inside the file, no
// cycle, no path from the root deeper than kMaxDepth containers, no string with a NUL.
bool checkBinaryStructure(std::span<const std::uint8_t> b, std::string* error) {
    const std::size_t n = b.size();
    if (n < 8 + 32) {
        setError(error, "binary property list too short");
        return false;
    }
    const std::uint8_t* t = b.data() + n - 32;
    const unsigned offSize = t[6];
    const unsigned refSize = t[7];
    const std::uint64_t count = readBigEndian(t + 8, 8);
    const std::uint64_t root = readBigEndian(t + 16, 8);
    const std::uint64_t table = readBigEndian(t + 24, 8);
    const std::uint64_t bodyEnd = n - 32;
    // These checks are what makes objectOffset valid for every ref below count. The table must fit
    // between the header and the trailer, and dividing the room by offSize instead of multiplying
    // count keeps a huge count from overflowing. They also bound count by the file's size before
    // height is allocated with that many entries.
    if (offSize < 1 || offSize > 8 || refSize < 1 || refSize > 8 || count == 0 || root >= count ||
        table < 8 || table > bodyEnd || count > (bodyEnd - table) / offSize) {
        setError(error, "binary property list has a damaged trailer");
        return false;
    }
    auto objectOffset = [&](std::uint64_t ref) {
        return readBigEndian(b.data() + table + ref * offSize, offSize);
    };

    // Children of a container object: the span of its references, or empty for scalars.
    struct Refs {
        std::uint64_t first = 0;  // file offset of the first reference
        std::uint64_t count = 0;
    };
    // Reads an object's marker and, for containers, finds its references without following them.
    // False means that the object is refused; true with an empty out means a scalar or a string,
    // which has no children.
    auto childrenOf = [&](std::uint64_t ref, Refs& out) -> bool {
        std::uint64_t off = objectOffset(ref);
        if (off < 8 || off >= table) {
            return false;
        }
        const std::uint8_t marker = b[off];
        const unsigned high = marker >> 4;
        out = Refs{};
        const bool text = high == 0x5 || high == 0x6 || high == 0x7;
        if (!text && high != 0xA && high != 0xC && high != 0xD) {
            return true;
        }
        // The low four bits give the count up to 14; 15 means that an integer with the real count
        // follows. For the bytes AF 10 14, width is 1 << 0 = 1, items becomes 0x14 = 20 and pos
        // moves to the first reference, three bytes after off.
        std::uint64_t items = marker & 0x0F;
        std::uint64_t pos = off + 1;
        if (items == 0x0F) {
            if (pos >= table || (b[pos] >> 4) != 0x1) {
                return false;
            }
            const unsigned width = 1u << (b[pos] & 0x0F);
            if (width > 8 || pos + 1 + width > table) {
                return false;
            }
            items = readBigEndian(b.data() + pos + 1, width);
            pos += 1 + width;
        }
        if (text) {
            // libplist aborts the process on a string holding a NUL character.
            const std::uint64_t unit = high == 0x6 ? 2 : 1;
            // Divides rather than multiplying items by unit, since items may be a huge number read
            // from the file and the product could wrap round to a small one.
            if (items > (table - pos) / unit) {
                return false;
            }
            for (std::uint64_t k = 0; k < items; ++k) {
                // UTF-16 text is full of zero bytes (the letter A is 00 41), so there a character
                // counts as NUL only when both its bytes are zero.
                if (b[pos + k * unit] == 0 && (unit == 1 || b[pos + k * unit + 1] == 0)) {
                    return false;
                }
            }
            return true;
        }
        // A dictionary stores its key references and then its value references, two for each
        // entry. Both are walked alike, so the keys are checked as well.
        const std::uint64_t perItem = high == 0xD ? 2 : 1;
        if (items > (table - pos) / (refSize * perItem)) {
            return false;
        }
        out.first = pos;
        out.count = items * perItem;
        return true;
    };

    // Iterative depth-first walk; height[] is 0 unvisited, kInProgress on the path,
    // else 1 + the container height below the object.
    constexpr std::uint16_t kInProgress = 0xFFFF;
    // Lets an object shared by several containers be walked once. Without it a small file whose
    // containers refer to the same children again and again could take exponential time.
    std::vector<std::uint16_t> height(count, 0);
    struct Frame {
        std::uint64_t ref;
        Refs refs;
        std::uint64_t next;
        std::uint16_t below;
        bool container;
    };
    std::vector<Frame> stack;
    auto push = [&](std::uint64_t ref) -> bool {
        Refs refs;
        if (!childrenOf(ref, refs)) {
            setError(error, "binary property list has a damaged object");
            return false;
        }
        const std::uint8_t marker = b[objectOffset(ref)];
        const unsigned high = marker >> 4;
        const bool container = high == 0xA || high == 0xC || high == 0xD;
        // Only containers have children, so each frame already on the stack is a container and the
        // stack's size is the number of containers above this object. kMaxDepth containers may be
        // nested; the next one is refused.
        if (container && stack.size() >= static_cast<std::size_t>(kMaxDepth)) {
            setError(error, "property list nested too deeply");
            return false;
        }
        height[ref] = kInProgress;
        stack.push_back(Frame{ref, refs, 0, 0, container});
        return true;
    };
    if (!push(root)) {
        return false;
    }
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.refs.count) {
            const std::uint64_t child = readBigEndian(b.data() + f.refs.first + f.next * refSize, refSize);
            // Moved on before push, which may reallocate the stack and leave f dangling; f is not
            // used after that call.
            ++f.next;
            if (child >= count) {
                setError(error, "binary property list has a reference outside the file");
                return false;
            }
            if (height[child] == kInProgress) {
                setError(error, "binary property list refers to itself");
                return false;
            }
            // Already finished: its stored height less one is the nesting it adds. The value is
            // needed for the depth limit too, as an object first reached by a short path may be
            // reached again by a longer one.
            if (height[child] != 0) {
                f.below = std::max<std::uint16_t>(f.below, static_cast<std::uint16_t>(height[child] - 1));
                continue;
            }
            if (!push(child)) {
                return false;
            }
            continue;
        }
        // A container whose deepest finished child has height 3 gets h = 4 and is stored as 5; a
        // scalar gets 0 and is stored as 1.
        const std::uint16_t h = static_cast<std::uint16_t>(f.below + (f.container ? 1 : 0));
        // The stack test in push sees just the first path to an object; this one catches nesting
        // that comes from joining a finished subtree further down.
        if (h > kMaxDepth) {
            setError(error, "property list nested too deeply");
            return false;
        }
        height[f.ref] = static_cast<std::uint16_t>(h + 1);  // stored +1 so that 0 means unvisited
        stack.pop_back();
        if (!stack.empty()) {
            stack.back().below = std::max(stack.back().below, h);
        }
    }
    return true;
}

// An upper bound of the XML document's nesting of <array> and <dict> elements, and no
// NUL character (libplist aborts the process on a string holding one).
bool checkXmlStructure(std::string_view x, std::string* error) {
    bool nul = x.find('\0') != std::string_view::npos;
    // Character references are searched over the whole text, comments and CDATA included. &#0; and
    // &#x00; match: after the optional x comes at least one zero and then the semicolon. &#10; has
    // no leading zero and &#010; has a 1 where the semicolon would be, so neither does.
    for (std::size_t at = x.find("&#"); !nul && at != std::string_view::npos; at = x.find("&#", at + 2)) {
        std::size_t k = at + 2;
        const bool hex = k < x.size() && (x[k] == 'x' || x[k] == 'X');
        k += hex ? 1 : 0;
        std::size_t digits = k;
        while (digits < x.size() && x[digits] == '0') {
            ++digits;
        }
        nul = digits > k && digits < x.size() && x[digits] == ';';
    }
    if (nul) {
        setError(error, "XML property list holds a NUL character");
        return false;
    }
    int depth = 0;
    std::size_t i = 0;
    auto skipPast = [&](std::string_view end) {
        std::size_t p = x.find(end, i);
        i = p == std::string_view::npos ? x.size() : p + end.size();
    };
    while ((i = x.find('<', i)) != std::string_view::npos) {
        std::string_view rest = x.substr(i);
        // The order of the tests matters: comments and CDATA sections also start with <! and may
        // hold a > of their own, so they must be recognised before the general case. What they
        // contain is skipped, and a <dict> inside a comment does not count.
        if (rest.starts_with("<!--")) {
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skipPast("]]>");
        } else if (rest.starts_with("<?")) {
            skipPast("?>");
        } else if (rest.starts_with("<!")) {
            skipPast(">");
        } else {
            const bool closing = rest.starts_with("</");
            std::size_t nameStart = closing ? 2 : 1;
            std::size_t nameEnd = nameStart;
            while (nameEnd < rest.size() && std::isalnum(static_cast<unsigned char>(rest[nameEnd]))) {
                ++nameEnd;
            }
            std::string_view name = rest.substr(nameStart, nameEnd - nameStart);
            std::size_t close = rest.find('>');
            if (close == std::string_view::npos) {
                break;
            }
            if (name == "array" || name == "dict") {
                if (closing) {
                    // Stray closing tags cannot push the count below zero, where they would win
                    // room for later nesting.
                    depth = std::max(0, depth - 1);
                } else if (rest[close - 1] != '/' && ++depth > kMaxDepth) {
                    setError(error, "property list nested too deeply");
                    return false;
                }
            }
            i += close + 1;
        }
    }
    return true;
}

// ---------------------------------------------------------------- libplist conversion

struct PlistFree {
    // unique_ptr calls this just for non-null pointers. Freeing a node frees the whole tree under
    // it, so a child handed to a parent must first be released from its own PlistPtr.
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Seconds between 1970-01-01 and the property-list epoch 2001-01-01.
constexpr std::int64_t kEpochOffset = 978307200;

// Tells a negative number from a large unsigned one by the sign in the node's XML text. Building
// that text is costly, so fromNode asks only when the top bit is set.
bool isNegativeNode(plist_t node) {
    char* xml = nullptr;
    std::uint32_t len = 0;
    plist_to_xml(node, &xml, &len);
    bool negative = xml != nullptr && std::strstr(xml, "<integer>-") != nullptr;
    if (xml != nullptr) {
        plist_to_xml_free(xml);
    }
    return negative;
}

bool storableText(std::string_view s, const char* what, std::string* error);

// Copies a libplist tree into Values, freeing the buffers the library hands out but not the nodes,
// which stay with the root's owner. On failure out is not to be used. depth counts the containers
// above node, so with the root at 0 up to kMaxDepth containers may be nested.
bool fromNode(plist_t node, int depth, Value& out, std::string* error) {
    const plist_type type = plist_get_node_type(node);
    if ((type == PLIST_ARRAY || type == PLIST_DICT) && depth >= kMaxDepth) {
        setError(error, "property list nested too deeply");
        return false;
    }
    switch (type) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            out = Value(b != 0);
            return true;
        }
        case PLIST_UINT: {
            std::uint64_t bits = 0;
            plist_get_uint_val(node, &bits);
            // Both -1 and 18446744073709551615 arrive here as 64 one bits. For the first the XML
            // text shows a minus and the flag stays off; for the second the flag is set. Numbers
            // up to INT64_MAX skip the question.
            const bool high = bits > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            out = Value(Integer{static_cast<std::int64_t>(bits), high && !isNegativeNode(node)});
            return true;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            out = Value(d);
            return true;
        }
        case PLIST_STRING: {
            char* s = nullptr;
            plist_get_string_val(node, &s);
            std::string text(s ? s : "");
            std::free(s);
            // Read only what can be written back: a file that loads must also save.
            if (!storableText(text, "string", error)) {
                return false;
            }
            out = Value(std::move(text));
            return true;
        }
        case PLIST_DATA: {
            char* d = nullptr;
            std::uint64_t len = 0;
            plist_get_data_val(node, &d, &len);
            const auto* p = reinterpret_cast<const std::uint8_t*>(d);
            out = Value(Data(p, p + (d ? len : 0)));
            std::free(d);
            return true;
        }
        case PLIST_DATE: {
            std::int32_t sec = 0;
            std::int32_t usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // The library gives a negative time as a negative second count and a
            // positive microsecond magnitude.
            // A damaged file can give anything here: keep the fraction below a second.
            std::int64_t fraction = std::min<std::int64_t>(std::abs(std::int64_t{usec}), 999999);
            // With sec = -2 and usec = 250000 this gives -2250000, the fraction moving the time
            // further from the epoch. The work is done in 64 bits, as a second count times a
            // million soon outgrows 32.
            std::int64_t micros = std::int64_t{sec} * 1000000 + (sec < 0 ? -fraction : fraction);
            out = Value(Date(std::chrono::microseconds(micros + kEpochOffset * 1000000)));
            return true;
        }
        case PLIST_ARRAY: {
            Array a;
            const std::uint32_t size = plist_array_get_size(node);
            a.reserve(size);
            for (std::uint32_t i = 0; i < size; ++i) {
                Value v;
                if (!fromNode(plist_array_get_item(node, i), depth + 1, v, error)) {
                    return false;
                }
                a.push_back(std::move(v));
            }
            out = Value(std::move(a));
            return true;
        }
        case PLIST_DICT: {
            Dictionary d;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            bool ok = true;
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                // A null item ends the dictionary. The loop is left by its breaks and not by
                // returns, so that the key of the round and the iterator are freed on failure as
                // well.
                if (item == nullptr) {
                    std::free(key);
                    break;
                }
                Value v;
                ok = storableText(key ? key : "", "key", error) && fromNode(item, depth + 1, v, error);
                if (ok) {
                    d.set(key ? key : "", std::move(v));
                }
                std::free(key);
                if (!ok) {
                    break;
                }
            }
            std::free(it);
            if (ok) {
                out = Value(std::move(d));
            }
            return ok;
        }
        case PLIST_UID:
            setError(error, "keyed-archive UID values are not supported");
            return false;
        default:
            setError(error, "unknown property-list element");
            return false;
    }
}

// Strict UTF-8: no overlong forms, surrogates or code points above U+10FFFF. The
// binary writer turns other bytes into a file that no reader accepts.
bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's top bits give the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3
        // and 11110xxx is 4. A continuation byte in lead position, or FE and FF, gives 0 and
        // fails.
        unsigned len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            return false;
        }
        // The mask keeps the lead byte's payload: 5, 4 or 3 bits for lengths 2, 3 and 4. For C3 A9
        // that is 3, and the next byte makes (3 << 6) | 0x29 = 0xE9.
        std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (unsigned k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 0x2) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Smallest code point each length may carry. C0 80 decodes to 0, below the 0x80 needed for
        // two bytes, and so is refused as overlong.
        static constexpr std::uint32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinForLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

// The one test for text going either way: fromNode, toNode, PlainXmlReader and XmlWriter share it,
// so reading and writing agree on which strings are acceptable. what names the offender in the
// message.
bool storableText(std::string_view s, const char* what, std::string* error) {
    if (s.find('\0') != std::string_view::npos) {
        setError(error, std::string("a ") + what + " holds a NUL character");
        return false;
    }
    if (!validUtf8(s)) {
        setError(error, std::string("a ") + what + " is not valid UTF-8");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- the plain XML form

// Reads the XML form as the writer above and other plain writers lay it out: a prolog
// of declaration, document type and comments, one <plist> root, elements without
// attributes, whitespace between them. Anything else (comments or CDATA among values,
// unusual numbers or dates, duplicate keys, damage of any kind) makes it decline, and
// the document goes to libplist, whose reading and errors then stand.
class PlainXmlReader {
public:
    explicit PlainXmlReader(std::string_view x) : mX(x) {}

    // Returns nothing for whatever it does not recognise, without an error text; parse then gives
    // the document to libraryParse. Helpers move mAt past what they accept, and after a failure
    // the position means nothing, as the whole attempt is dropped.
    std::optional<Value> document() {
        if (!prolog() || !take("<plist") || !attributesToClose()) {
            return std::nullopt;
        }
        skipSpace();
        Value v;
        if (!value(v, 0)) {
            return std::nullopt;
        }
        skipSpace();
        if (!take("</plist>")) {
            return std::nullopt;
        }
        while (skipSpace(), mAt < mX.size()) {
            if (!comment()) {
                return std::nullopt;
            }
        }
        return v;
    }

private:
    bool take(std::string_view s) {
        if (mX.substr(mAt, s.size()) != s) {
            return false;
        }
        mAt += s.size();
        return true;
    }
    void skipSpace() {
        // A carriage return is not taken as space. Text with CRLF line ends thus fails at the next
        // tag and goes to libplist, so this reader need not carry out XML's line-end
        // normalisation.
        while (mAt < mX.size() && (mX[mAt] == ' ' || mX[mAt] == '\n' || mX[mAt] == '\t')) {
            ++mAt;
        }
    }
    bool comment() {
        if (!take("<!--")) {
            return false;
        }
        const std::size_t end = mX.find("-->", mAt);
        if (end == std::string_view::npos) {
            return false;
        }
        mAt = end + 3;
        return true;
    }
    // The declaration (UTF-8 only), a document type without an internal subset, comments.
    bool prolog() {
        for (;;) {
            skipSpace();
            std::string_view rest = mX.substr(mAt);
            if (rest.starts_with("<?xml")) {
                const std::size_t end = rest.find("?>");
                if (end == std::string_view::npos) {
                    return false;
                }
                std::string decl(rest.substr(0, end));
                std::transform(decl.begin(), decl.end(), decl.begin(),
                               [](unsigned char c) { return char(std::tolower(c)); });
                const std::size_t enc = decl.find("encoding");
                // A declaration without an encoding passes, since UTF-8 is XML's default. Another
                // named encoding would have to be converted before the bytes mean the right
                // characters.
                if (enc != std::string::npos && decl.find("utf-8", enc) == std::string::npos) {
                    return false;
                }
                mAt += end + 2;
            } else if (rest.starts_with("<!DOCTYPE")) {
                const std::size_t end = rest.find('>');
                // An opening bracket starts an internal subset, which could declare entities that
                // this reader does not know.
                if (end == std::string_view::npos ||
                    rest.substr(0, end).find('[') != std::string_view::npos) {
                    return false;
                }
                mAt += end + 1;
            } else if (rest.starts_with("<!--")) {
                if (!comment()) {
                    return false;
                }
            } else {
                return true;
            }
        }
    }
    // The rest of an opening <plist ...> tag; an empty root declines.
    bool attributesToClose() {
        const std::size_t end = mX.find('>', mAt);
        // end - 1 is in range because the tag's first characters have already been consumed. The
        // last test turns away longer names such as <plists>, while <plist> itself has end == mAt
        // and passes.
        if (end == std::string_view::npos || mX[end - 1] == '/' ||
            (end > mAt && mX[mAt] != ' ' && mX[mAt] != '\n' && mX[mAt] != '\t')) {
            return false;
        }
        mAt = end + 1;
        return true;
    }
    // The tag name at an opening '<', with its form: 0 <name>, 1 <name/>; false otherwise.
    bool openTag(std::string_view& name, bool& empty) {
        // mAt moves only on success. The name must be followed at once by > or />, so the space
        // that attributes need makes the tag fail.
        if (mAt >= mX.size() || mX[mAt] != '<') {
            return false;
        }
        std::size_t k = mAt + 1;
        while (k < mX.size() && std::isalpha(static_cast<unsigned char>(mX[k]))) {
            ++k;
        }
        name = mX.substr(mAt + 1, k - mAt - 1);
        if (name.empty() || k >= mX.size()) {
            return false;
        }
        if (mX[k] == '>') {
            empty = false;
            mAt = k + 1;
            return true;
        }
        if (mX.substr(k, 2) == "/>") {
            empty = true;
            mAt = k + 2;
            return true;
        }
        return false;
    }
    // Text up to "</name>", entities decoded; false at markup, CR or an entity it does not know.
    bool text(std::string_view name, std::string& out) {
        // Cutting at the first < means that a comment, CDATA section or child element inside the
        // text leaves closeTag facing something other than </name>, and the reader declines.
        const std::size_t end = mX.find('<', mAt);
        if (end == std::string_view::npos) {
            return false;
        }
        std::string_view raw = mX.substr(mAt, end - mAt);
        if (raw.find('\r') != std::string_view::npos) {
            return false;
        }
        out.clear();
        out.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size();) {
            const std::size_t amp = raw.find('&', i);
            // For a&amp;b this appends a, then entity adds &, and i moves past the semicolon so
            // that the next round appends b.
            out.append(raw.substr(i, amp == std::string_view::npos ? std::string_view::npos : amp - i));
            if (amp == std::string_view::npos) {
                break;
            }
            const std::size_t semi = raw.find(';', amp);
            if (semi == std::string_view::npos || !entity(raw.substr(amp + 1, semi - amp - 1), out)) {
                return false;
            }
            i = semi + 1;
        }
        mAt = end;
        return closeTag(name);
    }
    bool entity(std::string_view e, std::string& out) {
        static constexpr std::pair<std::string_view, char> named[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& [n, c] : named) {
            if (e == n) {
                out += c;
                return true;
            }
        }
        if (e.size() < 2 || e[0] != '#') {
            return false;
        }
        // Just the lower-case x is read as hexadecimal, as XML requires; an X stays among the
        // digits and from_chars rejects it.
        const bool hex = e[1] == 'x';
        std::string_view digits = e.substr(hex ? 2 : 1);
        std::uint32_t cp = 0;
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
        // from_chars stops at the first bad character without an error, so its end must be
        // compared too. Zero, surrogates and numbers above 0x10FFFF are not characters that
        // storableText would pass.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || cp == 0 ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        // Writes the code point as UTF-8. For &#233; cp is 0xE9: 0xC0 | 3 gives C3 and 0x80 | 0x29
        // gives A9. &#x20AC; takes the three-byte branch and gives E2 82 AC.
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
        return true;
    }
    bool closeTag(std::string_view name) {
        if (!take("</") || !take(name) || !take(">")) {
            return false;
        }
        return true;
    }
    // Reads one element at mAt, which the caller has moved past any space. Containers go to dict
    // or array, which call back here with depth + 1; depth counts the containers around this
    // element.
    bool value(Value& out, int depth) {
        std::string_view name;
        bool empty = false;
        if (!openTag(name, empty)) {
            return false;
        }
        if (name == "dict" || name == "array") {
            if (depth >= kMaxDepth) {
                return false;
            }
            return name == "dict" ? dict(out, empty, depth) : array(out, empty, depth);
        }
        if (name == "true" || name == "false") {
            out = Value(name == "true");
            // A boolean carries no text, so just <true/> and <false/> pass; the spelled-out
            // <true></true> declines.
            return empty;
        }
        if (empty) {
            // <string/> is the empty string. An empty element of another scalar kind is left to
            // libplist to judge.
            if (name != "string") {
                return false;
            }
            out = Value(std::string());
            return true;
        }
        std::string t;
        if (!text(name, t)) {
            return false;
        }
        if (name == "string") {
            if (!storableText(t, "string", nullptr)) {
                return false;
            }
            out = Value(std::move(t));
            return true;
        }
        if (name == "integer") {
            return integer(t, out);
        }
        if (name == "real") {
            return real(t, out);
        }
        if (name == "data") {
            return data(t, out);
        }
        if (name == "date") {
            return date(t, out);
        }
        return false;
    }
    bool dict(Value& out, bool empty, int depth) {
        Dictionary d;
        if (!empty) {
            std::string key;
            for (;;) {
                skipSpace();
                if (take("</dict>")) {
                    break;
                }
                // text fills key before the later tests look at it. A repeated key declines rather
                // than letting set replace the earlier value, so libplist settles which one
                // counts.
                if (!take("<key>") || !text("key", key) || !storableText(key, "key", nullptr) ||
                    d.contains(key)) {
                    return false;
                }
                skipSpace();
                Value v;
                if (!value(v, depth + 1)) {
                    return false;
                }
                d.set(key, std::move(v));
            }
        }
        out = Value(std::move(d));
        return true;
    }
    bool array(Value& out, bool empty, int depth) {
        Array a;
        if (!empty) {
            for (;;) {
                skipSpace();
                if (take("</array>")) {
                    break;
                }
                Value v;
                if (!value(v, depth + 1)) {
                    return false;
                }
                a.push_back(std::move(v));
            }
        }
        out = Value(std::move(a));
        return true;
    }
    // Decimal digits with an optional minus, no leading zeros, within 64 bits.
    static bool integer(std::string_view t, Value& out) {
        const bool negative = t.starts_with('-');
        std::string_view digits = t.substr(negative ? 1 : 0);
        // An empty text, 007, +7 and 0x10 fail here and go to libplist. -0 passes and gives 0.
        if (digits.empty() || (digits.size() > 1 && digits[0] == '0') ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        // The sign decides the type to parse into: negative numbers go down to INT64_MIN, others
        // up to 18446744073709551615. Beyond that from_chars reports an overflow and the reader
        // declines.
        if (negative) {
            std::int64_t v = 0;
            const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
            if (ec != std::errc() || end != t.data() + t.size()) {
                return false;
            }
            out = Value(Integer{v, false});
            return true;
        }
        std::uint64_t v = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (ec != std::errc() || end != digits.data() + digits.size()) {
            return false;
        }
        out = Value(v);
        return true;
    }
    // -?digits[.digits][e[+-]digits], as the writer forms finite reals.
    static bool real(std::string_view t, Value& out) {
        std::size_t i = t.starts_with('-') ? 1 : 0;
        auto digits = [&] {
            const std::size_t from = i;
            while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
                ++i;
            }
            return i > from;
        };
        if (!digits()) {
            return false;
        }
        if (i < t.size() && t[i] == '.') {
            ++i;
            if (!digits()) {
                return false;
            }
        }
        if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
            ++i;
            if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
                ++i;
            }
            if (!digits()) {
                return false;
            }
        }
        // The walk above is needed because from_chars on its own also takes inf, nan, .5 and 5. as
        // numbers. For 1.5e+3 the walk ends at i = 6, the full length, and d is 1500; 1e999
        // overflows and declines.
        double d = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
        if (i != t.size() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(d)) {
            return false;
        }
        out = Value(d);
        return true;
    }
    // Base64 in groups of four, whitespace anywhere, padding only at the end.
    static bool data(std::string_view t, Value& out) {
        auto sextet = [](char c) -> int {
            if (c >= 'A' && c <= 'Z')
                return c - 'A';
            if (c >= 'a' && c <= 'z')
                return c - 'a' + 26;
            if (c >= '0' && c <= '9')
                return c - '0' + 52;
            if (c == '+')
                return 62;
            if (c == '/')
                return 63;
            return -1;
        };
        Data bytes;
        bytes.reserve(t.size() * 3 / 4);
        std::uint32_t group = 0;
        int count = 0;
        int padding = 0;
        // Every four digits collect 24 bits in group. TWFu gives 19, 22, 5 and 46, packed as
        // 0x4D616E, the bytes of Man. TQ== gives 0x4D0000 with padding 2, and just the top byte is
        // stored.
        for (char c : t) {
            if (c == ' ' || c == '\n' || c == '\t') {
                continue;
            }
            if (c == '=') {
                ++padding;
                group <<= 6;
            } else {
                const int s = sextet(c);
                // A digit after a padding sign is refused here, so TQ=A does not pass.
                if (s < 0 || padding != 0) {
                    return false;
                }
                group = (group << 6) | std::uint32_t(s);
            }
            if (++count == 4) {
                if (padding > 2) {
                    return false;
                }
                bytes.push_back(std::uint8_t(group >> 16));
                if (padding < 2) {
                    bytes.push_back(std::uint8_t(group >> 8));
                }
                if (padding < 1) {
                    bytes.push_back(std::uint8_t(group));
                }
                count = 0;
                group = 0;
                if (padding != 0) {
                    break;
                }
            }
        }
        // Digits left over do not fill a group of four: the text was cut short. Text of nothing
        // but whitespace leaves count at 0 and gives empty data.
        if (count != 0) {
            return false;
        }
        // Nothing but whitespace may follow the padded group.
        const std::size_t last = t.find_last_not_of(" \n\t");
        if (padding != 0 && (last == std::string_view::npos || t[last] != '=')) {
            return false;
        }
        out = Value(std::move(bytes));
        return true;
    }
    // YYYY-MM-DDTHH:MM:SSZ, within the years the library's 32-bit second count holds.
    static bool date(std::string_view t, Value& out) {
        if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
            t[19] != 'Z') {
            return false;
        }
        auto field = [&](std::size_t at, std::size_t n, int& v) {
            const auto [end, ec] = std::from_chars(t.data() + at, t.data() + at + n, v);
            // from_chars accepts a leading minus for int, so without the sign test a field of -5
            // would parse as a two-character number.
            return ec == std::errc() && end == t.data() + at + n && t[at] != '-' && t[at] != '+';
        };
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        if (!field(0, 4, y) || !field(5, 2, mo) || !field(8, 2, d) || !field(11, 2, h) || !field(14, 2, mi) ||
            !field(17, 2, s) || y < 1902 || y > 2037 || mo < 1 || mo > 12 || h > 23 || mi > 59 || s > 59) {
            return false;
        }
        const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(unsigned(mo)),
                                              std::chrono::day(unsigned(d))};
        // The tests above leave the day to the calendar: ok() turns away 30 February and day 0.
        if (!ymd.ok()) {
            return false;
        }
        const auto seconds = std::chrono::sys_days(ymd).time_since_epoch() + std::chrono::hours(h) +
                             std::chrono::minutes(mi) + std::chrono::seconds(s);
        // The Date keeps time since 1970, while the range is tested from 2001.
        // 2001-01-01T00:00:00Z is 978307200 and gives 0; a year such as 1910 passes the test above
        // but lies too far below and declines here.
        const std::int64_t sinceEpoch =
            std::chrono::duration_cast<std::chrono::seconds>(seconds).count() - kEpochOffset;
        if (sinceEpoch < std::numeric_limits<std::int32_t>::min() ||
            sinceEpoch > std::numeric_limits<std::int32_t>::max()) {
            return false;
        }
        out = Value(Date(std::chrono::duration_cast<std::chrono::microseconds>(seconds)));
        return true;
    }

    std::string_view mX;
    std::size_t mAt = 0;
};

plist_t hugeUnsignedNode(std::uint64_t v) {
    std::string xml = "<plist version=\"1.0\"><integer>" + std::to_string(v) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &node);
    return node;
}

// Builds a libplist tree that the caller owns, or returns null. A container is held in a PlistPtr
// while its children are made, so a child that fails takes the part built so far with it; a
// finished child belongs to its parent once it has been added.
plist_t toNode(const Value& v, int depth, std::string* error) {
    switch (v.kind()) {
        case Value::Kind::nil:
            setError(error, "nil cannot be stored in a property list");
            return nullptr;
        case Value::Kind::pointer:
            setError(error, "a pointer cannot be stored in a property list");
            return nullptr;
        case Value::Kind::boolean:
            return plist_new_bool(*v.asBool() ? 1 : 0);
        case Value::Kind::integer: {
            const Integer& i = *v.asInteger();
            return i.isUnsigned ? hugeUnsignedNode(static_cast<std::uint64_t>(i.value))
                                : plist_new_uint(static_cast<std::uint64_t>(i.value));
        }
        case Value::Kind::real:
            return plist_new_real(*v.asReal());
        case Value::Kind::string: {
            const std::string& s = *v.asString();
            // Checked first, because plist_new_string takes a C string, which would end at the
            // first NUL.
            return storableText(s, "string", error) ? plist_new_string(s.c_str()) : nullptr;
        }
        case Value::Kind::data: {
            const Data& d = *v.asData();
            return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
        }
        case Value::Kind::date: {
            // Moves the 1970-based time to the 2001 epoch before the 32-bit range is tested:
            // 978307201 seconds since 1970 becomes 1 second.
            std::int64_t micros = v.asDate()->time_since_epoch().count() - kEpochOffset * 1000000;
            std::int64_t sec = micros / 1000000;
            if (sec < std::numeric_limits<std::int32_t>::min() ||
                sec > std::numeric_limits<std::int32_t>::max()) {
                setError(error, "a date lies outside 1933..2069");
                return nullptr;
            }
            return plist_new_date(static_cast<std::int32_t>(sec),
                                  static_cast<std::int32_t>(micros % 1000000));
        }
        case Value::Kind::array:
        case Value::Kind::dictionary:
            break;
    }
    // Reached only by arrays and dictionaries, as every other kind has returned above, so scalars
    // do not count towards the depth.
    if (depth >= kMaxDepth) {
        setError(error, "property list nested too deeply");
        return nullptr;
    }
    if (const Array* a = v.asArray()) {
        PlistPtr node(plist_new_array());
        for (const Value& item : *a) {
            plist_t child = toNode(item, depth + 1, error);
            if (child == nullptr) {
                return nullptr;
            }
            plist_array_append_item(node.get(), child);
        }
        return node.release();
    }
    PlistPtr node(plist_new_dict());
    for (const auto& [key, item] : *v.asDictionary()) {
        if (!storableText(key, "key", error)) {
            return nullptr;
        }
        plist_t child = toNode(item, depth + 1, error);
        if (child == nullptr) {
            return nullptr;
        }
        plist_dict_set_item(node.get(), key.c_str(), child);
    }
    return node.release();
}

// The XML text the library writes for a tree, formed directly: the library's own
// writer looks up every key it inserts, which makes large dictionaries quadratic.
// Infinite and NaN reals, dates and the largest unsigned integers still come from the
// library, one element at a time, so their spelling stays the library's.
class XmlWriter {
public:
    explicit XmlWriter(std::string* error) : mError(error) {}

    // Starts mOut anew and hands it over by move. When value fails, mOut is left with a partial
    // document, which the caller does not get to see.
    std::optional<std::string> document(const Value& v) {
        mOut =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
            "1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n";
        if (!value(v, 0)) {
            return std::nullopt;
        }
        mOut += "</plist>\n";
        return std::move(mOut);
    }

private:
    void indent(int depth) {
        static constexpr std::string_view kTabs = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
        for (auto left = static_cast<std::size_t>(depth); left > 0;) {
            const std::size_t n = std::min(left, kTabs.size());
            mOut.append(kTabs.data(), n);
            left -= n;
        }
    }

    // Appends s with the three characters XML reserves escaped; false (with the
    // error) for text the format cannot hold. Plain ASCII needs no UTF-8 check.
    bool text(std::string_view s, const char* what) {
        // 0 plain, 1 escaped, 2 to be checked (NUL and every byte of a multi-byte
        // sequence).
        static constexpr auto kKind = [] {
            std::array<std::uint8_t, 256> k{};
            k[0] = 2;
            k['&'] = k['<'] = k['>'] = 1;
            for (std::size_t c = 0x80; c < 256; ++c) {
                k[c] = 2;
            }
            return k;
        }();
        // Copies runs of plain characters in one go: run marks where the text not yet copied
        // starts. For a<b the escape at i = 1 appends a, then &lt;, and sets run to 2; the final
        // append adds b.
        bool checked = false;
        std::size_t run = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const std::uint8_t kind = kKind[static_cast<unsigned char>(s[i])];
            if (kind == 0) {
                continue;
            }
            if (kind == 2) {
                // storableText tests the whole string at once, so the first byte in doubt is
                // enough to call it and later ones need no new test.
                if (!checked && !storableText(s, what, mError)) {
                    return false;
                }
                checked = true;
                continue;
            }
            const char c = s[i];
            mOut.append(s.data() + run, i - run);
            mOut += c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
            run = i + 1;
        }
        mOut.append(s.data() + run, s.size() - run);
        return true;
    }

    // Base64 lines as the library lays them out: indented by at most eight tabs, of
    // eight columns each, and fewer bytes a line the deeper they stand.
    void data(const Data& d, int depth) {
        static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        indent(depth);
        mOut += "<data>\n";
        const int lineIndent = std::min(depth, 8);
        // Four characters stand for three bytes, so at depth 0 a line has 76 / 4 * 3 = 57 bytes.
        // At depth 1 it is 68 / 4 * 3 = 51, and from depth 8 on 12 / 4 * 3 = 9. A multiple of
        // three means that padding can occur on the last line alone.
        const std::size_t perLine = static_cast<std::size_t>(((76 - (lineIndent << 3)) >> 2) * 3);
        for (std::size_t at = 0; at < d.size(); at += perLine) {
            indent(lineIndent);
            const std::size_t end = std::min(d.size(), at + perLine);
            std::size_t i = at;
            for (; i + 3 <= end; i += 3) {
                const std::uint32_t v =
                    (std::uint32_t{d[i]} << 16) | (std::uint32_t{d[i + 1]} << 8) | d[i + 2];
                const char four[4] = {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63],
                                      kDigits[v & 63]};
                mOut.append(four, 4);
            }
            // One or two bytes are left. A single 4D gives v = 0x4D0000 and the digits T and Q,
            // then ==; with two bytes the third digit carries the rest of the second byte.
            if (i < end) {
                const bool two = i + 1 < end;
                const std::uint32_t v =
                    (std::uint32_t{d[i]} << 16) | (two ? std::uint32_t{d[i + 1]} << 8 : 0);
                const char four[4] = {kDigits[v >> 18], kDigits[(v >> 12) & 63],
                                      two ? kDigits[(v >> 6) & 63] : '=', '='};
                mOut.append(four, 4);
            }
            mOut += '\n';
        }
        indent(depth);
        mOut += "</data>\n";
    }

    // The library's lines for one element at `depth`: written as the only item of
    // `depth` nested arrays, then cut out of that document.
    bool library(const Value& v, int depth) {
        PlistPtr leaf(toNode(v, depth, mError));
        if (!leaf) {
            return false;
        }
        PlistPtr root(leaf.release());
        for (int d = 0; d < depth; ++d) {
            PlistPtr outer(plist_new_array());
            // The array takes over the node, so root must let go of it first; otherwise both would
            // free it.
            plist_array_append_item(outer.get(), root.release());
            root = std::move(outer);
        }
        char* xml = nullptr;
        std::uint32_t len = 0;
        plist_to_xml(root.get(), &xml, &len);
        if (xml == nullptr) {
            setError(mError, "property list could not be encoded");
            return false;
        }
        const std::string_view all(xml, len);
        // Three header lines and the wrappers' openings before it; their closings and
        // the end tag after it.
        std::size_t begin = 0;
        // At depth 1 this skips four lines, the three of the header and <array>, and the loop
        // after it drops two from the end, </array> and </plist>. What is left is the element,
        // already indented by the library for its depth.
        for (int line = 0; line < 3 + depth && begin != std::string_view::npos; ++line) {
            begin = all.find('\n', begin);
            begin = begin == std::string_view::npos ? begin : begin + 1;
        }
        std::size_t end = len;
        for (int line = 0; line < 1 + depth && end != std::string_view::npos && end > 0; ++line) {
            // end stands just after a newline; starting at end - 2 passes over that one and finds
            // the newline before it.
            end = all.rfind('\n', end - 2);
            end = end == std::string_view::npos ? end : end + 1;
        }
        const bool found = begin != std::string_view::npos && end != std::string_view::npos && begin <= end;
        if (found) {
            // all points into xml, so the copy must be made before the buffer is freed.
            mOut.append(all.substr(begin, end - begin));
        } else {
            setError(mError, "property list could not be encoded");
        }
        plist_to_xml_free(xml);
        return found;
    }

    bool value(const Value& v, int depth) {
        switch (v.kind()) {
            case Value::Kind::boolean:
                indent(depth);
                mOut += *v.asBool() ? "<true/>\n" : "<false/>\n";
                return true;
            case Value::Kind::integer: {
                const Integer& i = *v.asInteger();
                if (i.isUnsigned) {
                    return library(v, depth);
                }
                indent(depth);
                mOut += "<integer>";
                char digits[24];
                mOut.append(digits, std::to_chars(digits, digits + sizeof digits, i.value).ptr);
                mOut += "</integer>\n";
                return true;
            }
            case Value::Kind::real: {
                // The library's spelling is that of 17 significant digits, but for
                // zero (either sign), infinities and NaN.
                const double d = *v.asReal();
                if (!std::isfinite(d)) {
                    return library(v, depth);
                }
                if (d == 0) {
                    indent(depth);
                    mOut += "<real>0.0</real>\n";
                    return true;
                }
                // 17 significant digits bring any double back exactly; 0.1 becomes
                // 0.10000000000000001. Sign, point and exponent fit in the 32 characters with room
                // to spare.
                char digits[32];
                const auto end =
                    std::to_chars(digits, digits + sizeof digits, d, std::chars_format::general, 17).ptr;
                indent(depth);
                mOut += "<real>";
                mOut.append(digits, end);
                mOut += "</real>\n";
                return true;
            }
            case Value::Kind::string: {
                const std::size_t start = mOut.size();
                indent(depth);
                mOut += "<string>";
                if (!text(*v.asString(), "string")) {
                    mOut.resize(start);
                    return false;
                }
                mOut += "</string>\n";
                return true;
            }
            case Value::Kind::data:
                data(*v.asData(), depth);
                return true;
            case Value::Kind::array:
            case Value::Kind::dictionary:
                break;
            default:  // nil and pointers fail there as well
                return library(v, depth);
        }
        // The same limit as in fromNode and toNode, empty containers included, so a document
        // written here does not nest deeper than the readers accept.
        if (depth >= kMaxDepth) {
            setError(mError, "property list nested too deeply");
            return false;
        }
        const char* name = v.asArray() != nullptr ? "array" : "dict";
        const bool empty = v.asArray() != nullptr ? v.asArray()->empty()
                                                  : v.asDictionary()->begin() == v.asDictionary()->end();
        indent(depth);
        mOut += '<';
        mOut += name;
        if (empty) {
            mOut += "/>\n";
            return true;
        }
        mOut += ">\n";
        if (const Array* a = v.asArray()) {
            for (const Value& item : *a) {
                if (!value(item, depth + 1)) {
                    return false;
                }
            }
        } else {
            for (const auto& [key, item] : *v.asDictionary()) {
                indent(depth + 1);
                mOut += "<key>";
                if (!text(key, "key")) {
                    return false;
                }
                mOut += "</key>\n";
                if (!value(item, depth + 1)) {
                    return false;
                }
            }
        }
        indent(depth);
        mOut += "</";
        mOut += name;
        mOut += ">\n";
        return true;
    }

    std::string* mError;
    std::string mOut;
};

}  // namespace

// ---------------------------------------------------------------- coding

std::optional<Value> parse(std::span<const std::uint8_t> bytes, std::string* error) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);  // a byte-order mark some editors put before the XML
    }
    // Binary input goes straight to the library, and text longer than 32 bits can count is left
    // for libraryParse to refuse as too large. A failed readPlainXml is no error yet: it gives no
    // reason, and the library then has the last word.
    if (!text.starts_with("bplist00") && text.size() <= std::numeric_limits<std::uint32_t>::max()) {
        if (std::optional<Value> v = detail::readPlainXml(text)) {
            return v;
        }
    }
    return detail::libraryParse(bytes, error);
}

std::optional<Value> detail::readPlainXml(std::string_view text) {
    return PlainXmlReader(text).document();
}

std::optional<Value> detail::libraryParse(std::span<const std::uint8_t> bytes, std::string* error) {
    // The library takes 32-bit lengths, so the cast below would cut a larger size short.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        setError(error, bytes.empty() ? "empty property list" : "property list too large");
        return std::nullopt;
    }
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes = bytes.subspan(3);  // a byte-order mark some editors put before the XML
    }
    const char* p = reinterpret_cast<const char*>(bytes.data());
    const auto len = static_cast<std::uint32_t>(bytes.size());
    const bool binary = bytes.size() >= 8 && std::memcmp(p, "bplist00", 8) == 0;
    if (binary ? !checkBinaryStructure(bytes, error) : !checkXmlStructure(std::string_view(p, len), error)) {
        return std::nullopt;
    }
    plist_t raw = nullptr;
    if (binary) {
        plist_from_bin(p, len, &raw);
    } else {
        plist_from_xml(p, len, &raw);
    }
    // Takes ownership at once, so the tree is freed on every return below; v is a full copy and
    // does not refer to it.
    PlistPtr root(raw);
    if (!root) {
        setError(error, binary ? "damaged binary property list" : "damaged XML property list");
        return std::nullopt;
    }
    Value v;
    if (!fromNode(root.get(), 0, v, error)) {
        return std::nullopt;
    }
    return v;
}

std::optional<Value> parse(std::string_view bytes, std::string* error) {
    return parse(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), error);
}

std::optional<std::string> serialize(const Value& value, Format format, std::string* error) {
    // XML goes through the direct writer, binary through a libplist tree. Both refuse nil,
    // pointers, unstorable text and too deep nesting.
    if (format == Format::Xml) {
        return XmlWriter(error).document(value);
    }
    return detail::libraryEncoding(value, format, error);
}

std::optional<std::string> detail::libraryEncoding(const Value& value, Format format, std::string* error) {
    PlistPtr node(toNode(value, 0, error));
    if (!node) {
        return std::nullopt;
    }
    char* out = nullptr;
    std::uint32_t len = 0;
    if (format == Format::Xml) {
        plist_to_xml(node.get(), &out, &len);
    } else {
        plist_to_bin(node.get(), &out, &len);
    }
    if (out == nullptr || len == 0) {
        setError(error, "property list could not be encoded");
        return std::nullopt;
    }
    std::string result(out, len);
    if (format == Format::Xml) {
        plist_to_xml_free(out);
    } else {
        plist_to_bin_free(out);
    }
    return result;
}

std::optional<std::string> toXml(const Value& value, std::string* error) {
    return serialize(value, Format::Xml, error);
}

std::optional<std::string> toBinary(const Value& value, std::string* error) {
    return serialize(value, Format::Binary, error);
}

// ---------------------------------------------------------------- files

std::optional<Value> readFile(const std::filesystem::path& path, std::string* error, std::size_t maxBytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, path.string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    struct stat st {};
    std::string bytes;
    // Asks the open descriptor and not the path, so the file checked is the one read even if the
    // path is replaced meanwhile.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) {
        setError(error, path.string() + ": not a regular file");
    } else if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ok = false;
        setError(error, path.string() + ": file too large");
    } else {
        char buf[65536];
        ssize_t got;
        // A read broken off by a signal (EINTR) is tried again; zero ends the file. The size is
        // tested again in the loop because the file may grow after fstat, and then at most one
        // buffer is read beyond the limit.
        while ((got = ::read(fd, buf, sizeof buf)) > 0 || (got < 0 && errno == EINTR)) {
            if (got > 0) {
                bytes.append(buf, static_cast<std::size_t>(got));
            }
            if (bytes.size() > maxBytes) {
                break;
            }
        }
        if (got < 0 || bytes.size() > maxBytes) {
            ok = false;
            setError(error, path.string() + (got < 0 ? ": read failed" : ": file too large"));
        }
    }
    ::close(fd);
    if (!ok) {
        return std::nullopt;
    }
    std::string why;
    std::optional<Value> v = parse(bytes, &why);
    if (!v) {
        setError(error, path.string() + ": " + why);
    }
    return v;
}

bool writeBytesAtomic(const std::filesystem::path& path, std::string_view bytes, std::string* error,
                      struct ::stat* written) {
    // The temporary file stands in the target's own folder because rename works only within one
    // file system. For a.plist without a folder this gives ./.a.plist.XXXXXX.
    const std::filesystem::path dir =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string tmp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    // Fills in the six X in place, so tmp then holds the real name. The file is created readable
    // and writable by its owner alone, and the target has those permissions after the rename.
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, path.string() + ": cannot create a temporary file: " + std::strerror(errno));
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    const int savedErrno = errno;
    // The data is flushed before the rename. In the other order a crash could leave the new name
    // on a file whose contents had not reached the disk. fstat fills written from the open file,
    // for callers such as Preferences::save that compare it with the path later.
    const bool complete =
        done == bytes.size() && ::fsync(fd) == 0 && (written == nullptr || ::fstat(fd, written) == 0);
    // The order counts: close comes first, so the descriptor is given up whatever happened before,
    // and rename is reached only when everything was written and flushed. On failure the temporary
    // file is removed.
    if (::close(fd) != 0 || !complete || ::rename(tmp.c_str(), path.c_str()) != 0) {
        setError(error, path.string() + ": write failed: " + std::strerror(complete ? errno : savedErrno));
        ::unlink(tmp.c_str());
        return false;
    }
    // Makes the rename itself durable. It is an extra: the new file is already in place, so a
    // folder that cannot be opened does not make the call fail.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool writeFileAtomic(const std::filesystem::path& path, const Value& value, Format format,
                     std::string* error) {
    // Encoded in full before any file is touched, so a value that cannot be stored leaves the old
    // file as it was.
    std::optional<std::string> bytes = serialize(value, format, error);
    return bytes && writeBytesAtomic(path, *bytes, error);
}

std::optional<Data> encodeArchive(const Value& value, std::string* error) {
    if (value.isNil()) {
        setError(error, "nothing to archive");
        return std::nullopt;
    }
    std::optional<std::string> bytes = toBinary(value, error);
    if (!bytes) {
        return std::nullopt;
    }
    // Tested on the encoded size and with the same limit as in decodeArchive, so an archive made
    // here is not refused there for its length.
    if (bytes->size() > kMaxArchiveBytes) {
        setError(error, "archive larger than 16 MiB");
        return std::nullopt;
    }
    return Data(bytes->begin(), bytes->end());
}

std::optional<Value> decodeArchive(std::span<const std::uint8_t> bytes, std::string* error) {
    if (bytes.size() > kMaxArchiveBytes) {
        setError(error, "archive larger than 16 MiB");
        return std::nullopt;
    }
    // Only the binary form: an XML text or another archiver's bytes is no archive of ours.
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "bplist00", 8) != 0) {
        setError(error, "not a binary property list");
        return std::nullopt;
    }
    return parse(bytes, error);
}

}  // namespace ztq::plist
