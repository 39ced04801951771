// The property-list library's own encoding and reading of a value, through its node
// tree. PropertyList.cpp writes and reads the plain XML form directly; the tests hold
// the two equal.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/PropertyList.h"

namespace ztq::plist::detail {

std::optional<std::string> libraryEncoding(const Value& value, Format format, std::string* error = nullptr);

// The library's reading of either form, as parse gives it where its own XML reader
// declines.
std::optional<Value> libraryParse(std::span<const std::uint8_t> bytes, std::string* error = nullptr);
// The direct reading of the plain XML form; nullopt where it declines.
std::optional<Value> readPlainXml(std::string_view text);

}  // namespace ztq::plist::detail
