// The shading blob a client hands back to the data source: parsed whole or ignored whole.
// Whatever it keeps must come out again byte for byte and be taken by a fresh session.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "device/HalvZT.h"
#include "usb/ZTQ417Ids.h"

namespace {

SScannerDesc desc() {
    SScannerDesc d;
    d.usVendorID = ztq::ids::kUsbVendorId;
    d.usProductID = ztq::ids::kUsbProductId;
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CHalvZT zt(desc());
    zt.SetShadingData(data, size);
    const std::vector<std::uint8_t> kept = zt.GetShadingData();
    if (kept.empty())
        return 0;
    CHalvZT again(desc());
    again.SetShadingData(kept.data(), kept.size());
    if (again.GetShadingData() != kept)
        std::abort();
    return 0;
}
