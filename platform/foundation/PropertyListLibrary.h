// The property-list library's own encoding of a value, from its node tree. The XML
// writer of PropertyList.cpp forms the same text directly; the tests hold the two equal.
#pragma once

#include <optional>
#include <string>

#include "foundation/PropertyList.h"

namespace ztq::plist::detail {

std::optional<std::string> libraryEncoding(const Value& value, Format format, std::string* error = nullptr);

}  // namespace ztq::plist::detail
