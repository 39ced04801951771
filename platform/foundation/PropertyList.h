// Property-list values and their XML and binary forms.
//
//   plist::Value       one value: dictionary, array, string, integer, real, boolean,
//                      data, date, an in-process pointer, or nil
//   plist::Dictionary  string keys in insertion order (written in that order)
//   plist::parse       XML or binary bytes -> Value (the form is detected)
//   plist::toXml, plist::toBinary
//   plist::readFile, plist::writeFileAtomic
//
// Values have value semantics: copying a dictionary copies its contents. Integers are
// 64-bit and keep their sign (-1 stays -1); an unsigned value above INT64_MAX stays
// unsigned. Strings are valid UTF-8 without NUL characters (writers check). A Pointer
// value only lives in memory (parameters handed between objects of one process);
// writers refuse it. Readers take damaged input as an error, never as a crash.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct stat;

namespace ztq::plist {

class Value;
using Array = std::vector<Value>;
using Data = std::vector<std::uint8_t>;
// Dates: the binary form keeps microseconds (to within one, the file holds a double),
// the XML form whole seconds.
using Date = std::chrono::sys_time<std::chrono::microseconds>;

// A raw address carried in a dictionary; never written to a file.
struct Pointer {
    void* address = nullptr;
    bool operator==(const Pointer&) const = default;
};

// An integer with its sign: `value` is the number when `isUnsigned` is false, else
// its bits are an unsigned number above INT64_MAX (the only case that needs it).
struct Integer {
    std::int64_t value = 0;
    bool isUnsigned = false;
    bool operator==(const Integer&) const = default;
};

class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;

    Dictionary() = default;
    Dictionary(std::initializer_list<Entry> entries);

    // The value under `key`, or null.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // The value under `key`, inserted as nil at the end when missing.
    Value& operator[](std::string_view key);
    // Replaces the value in place, or appends the key.
    void set(std::string_view key, Value value);
    // True when the key was there.
    bool erase(std::string_view key);
    void clear();

    // Entries in insertion order.
    std::size_t size() const;
    bool empty() const;
    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;
    std::vector<Entry>::iterator begin();
    std::vector<Entry>::iterator end();

    // Equal when they hold the same keys with equal values, in any order.
    bool operator==(const Dictionary& other) const;

private:
    std::vector<Entry> mEntries;
};

class Value {
public:
    enum class Kind { nil, boolean, integer, real, string, data, date, array, dictionary, pointer };

    Value() = default;
    Value(bool b) : mV(b) {}
    Value(int v) : mV(Integer{v, false}) {}
    Value(long v) : mV(Integer{v, false}) {}
    Value(long long v) : mV(Integer{static_cast<std::int64_t>(v), false}) {}
    Value(unsigned v) : mV(Integer{static_cast<std::int64_t>(v), false}) {}
    Value(unsigned long v) : Value(static_cast<unsigned long long>(v)) {}
    Value(unsigned long long v);
    Value(Integer v) : mV(v) {}
    Value(double v) : mV(v) {}
    Value(float v) : mV(static_cast<double>(v)) {}
    Value(const char* s) : mV(std::string(s)) {}
    Value(std::string_view s) : mV(std::string(s)) {}
    Value(std::string s) : mV(std::move(s)) {}
    Value(Data d) : mV(std::move(d)) {}
    Value(Date d) : mV(d) {}
    Value(Array a) : mV(std::move(a)) {}
    Value(Dictionary d) : mV(std::move(d)) {}
    Value(Pointer p) : mV(p) {}

    Kind kind() const { return static_cast<Kind>(mV.index()); }
    bool isNil() const { return kind() == Kind::nil; }
    // Boolean, Integer or Real: what the platform calls a number.
    bool isNumber() const;

    // Numbers convert among themselves as the platform's number object does: true is 1,
    // a real is truncated toward zero and saturates, an unsigned above INT64_MAX gives
    // INT64_MAX from asInt, a negative integer gives its bits from asUInt (-1 is
    // UINT64_MAX). Other kinds give nullopt.
    std::optional<bool> asBool() const;
    std::optional<std::int64_t> asInt() const;
    std::optional<std::uint64_t> asUInt() const;
    std::optional<double> asReal() const;
    // Exact kinds only; null for any other kind.
    const Integer* asInteger() const { return std::get_if<Integer>(&mV); }
    const std::string* asString() const { return std::get_if<std::string>(&mV); }
    const Data* asData() const { return std::get_if<Data>(&mV); }
    const Date* asDate() const { return std::get_if<Date>(&mV); }
    const Array* asArray() const { return std::get_if<Array>(&mV); }
    Array* asArray() { return std::get_if<Array>(&mV); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&mV); }
    Dictionary* asDictionary() { return std::get_if<Dictionary>(&mV); }
    void* asPointer() const;

    // Kind and contents equal; an Integer 5 equals an unsigned 5, never a Real 5.0.
    bool operator==(const Value& other) const { return mV == other.mV; }

private:
    std::variant<std::monostate, bool, Integer, double, std::string, Data, Date, Array, Dictionary, Pointer>
        mV;
};

// Defined here, where Value is complete.
inline void Dictionary::clear() {
    mEntries.clear();
}
inline std::size_t Dictionary::size() const {
    return mEntries.size();
}
inline bool Dictionary::empty() const {
    return mEntries.empty();
}
inline std::vector<Dictionary::Entry>::const_iterator Dictionary::begin() const {
    return mEntries.begin();
}
inline std::vector<Dictionary::Entry>::const_iterator Dictionary::end() const {
    return mEntries.end();
}
inline std::vector<Dictionary::Entry>::iterator Dictionary::begin() {
    return mEntries.begin();
}
inline std::vector<Dictionary::Entry>::iterator Dictionary::end() {
    return mEntries.end();
}

enum class Format { Xml, Binary };

// Deepest nesting of arrays and dictionaries that the readers accept.
inline constexpr int kMaxDepth = 512;

// Reads an XML or binary property list. nullopt on damaged input, deeper nesting than
// kMaxDepth, or an unsupported element (keyed-archive UIDs); `error` gets the reason.
std::optional<Value> parse(std::span<const std::uint8_t> bytes, std::string* error = nullptr);
std::optional<Value> parse(std::string_view bytes, std::string* error = nullptr);

// The value's encoded form, or nullopt when it holds a Pointer, a Nil, a string or key
// with a NUL character or invalid UTF-8, or too deep a nesting (`error` says which).
std::optional<std::string> toXml(const Value& value, std::string* error = nullptr);
std::optional<std::string> toBinary(const Value& value, std::string* error = nullptr);
std::optional<std::string> serialize(const Value& value, Format format, std::string* error = nullptr);

// Archives: a value kept as bytes inside settings (a binary property list of plist values
// only, at most kMaxArchiveBytes). nullopt with `error` for nil, a value that cannot be
// written, too large a result, or bytes that are no binary property list within the cap.
inline constexpr std::size_t kMaxArchiveBytes = std::size_t{16} << 20;
std::optional<Data> encodeArchive(const Value& value, std::string* error = nullptr);
std::optional<Value> decodeArchive(std::span<const std::uint8_t> bytes, std::string* error = nullptr);

// Whole files. readFile refuses files above `maxBytes`. writeFileAtomic writes a
// temporary file beside `path` (mode 0600), flushes it and renames it over `path`, so a
// crash leaves either the old or the new file; false with `error` on failure, and the
// old file is then untouched.
std::optional<Value> readFile(const std::filesystem::path& path, std::string* error = nullptr,
                              std::size_t maxBytes = std::size_t{64} << 20);
bool writeFileAtomic(const std::filesystem::path& path, const Value& value, Format format = Format::Xml,
                     std::string* error = nullptr);

// Writes `bytes` to `path` the same way; shared with the other writers of this library.
// `written`, when given, receives the status of the file written (taken before the
// rename, so its inode tells whether `path` still names that file).
bool writeBytesAtomic(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr,
                      struct ::stat* written = nullptr);

}  // namespace ztq::plist
