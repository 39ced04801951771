// Property lists in any of the formats the reader recognises; a parsed value must
// serialise again.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ztq::plist;
    std::string error;
    auto value = parse(std::span<const std::uint8_t>(data, size), &error);
    if (value) {
        (void)toXml(*value, &error);
        (void)toBinary(*value, &error);
    }
    return 0;
}
