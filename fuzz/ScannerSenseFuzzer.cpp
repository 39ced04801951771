// The scanner's 14-byte sense data and the error code its sense key decodes to.
#include <cstddef>
#include <cstdint>
#include <span>

#include "vscanner/ScannerProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ztq::scanner;
    if (size < kSenseSize)
        return 0;
    const Sense sense = parseSense(std::span<const std::uint8_t, kSenseSize>(data, kSenseSize));
    (void)decodeSense(sense.code());
    if (encodeSense(sense) != encodeSense(parseSense(encodeSense(sense))))
        __builtin_trap();
    return 0;
}
