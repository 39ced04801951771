// Capability containers from a client, through DS_Entry: the source opened once on a
// virtual scanner, then every input is one MSG_SET with fuzzed container bytes and size,
// followed by MSG_RESET of the same capability so inputs do not build on each other.
//
// Input: [0] the capability (an index into the source's capability tables, standard and
// custom), [1] bits 0-1 the container type (one value, array, enumeration, range), bit 2
// the back side (the side selector at -1 around the set), then the container's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "FuzzFile.h"
#include "PluggedScanner.h"
#include "caps/CapDescTables.h"
#include "caps/ContainerMemory.h"
#include "caps/CustomCapabilities.h"
#include "entry/DataSource.h"
#include "lock/ExclusiveLock.h"
#include "twain/DataSourceManager.h"
#include "twain/TWAIN.h"
#include "vscanner/VirtualScanner.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_capability set-up: %s\n", what);
    std::abort();
}

TW_IDENTITY gApp{};
std::vector<TW_UINT16> gCaps;
std::shared_ptr<ztq::vscanner::VirtualScanner> gScanner;

TW_UINT16 call(TW_UINT16 msg, TW_CAPABILITY& cap) {
    return DS_Entry(&gApp, DG_CONTROL, DAT_CAPABILITY, msg, &cap);
}

void setSide(TW_INT32 side) {
    TW_CAPABILITY cap{CCAP_VUM_SIDESELECT, TWON_ONEVALUE, DSM_MemAllocate(sizeof(TW_ONEVALUE))};
    if (cap.hContainer == nullptr)
        return;
    TW_ONEVALUE value{TWTY_INT32, static_cast<TW_UINT32>(side)};
    std::memcpy(cap.hContainer, &value, sizeof value);
    (void)call(MSG_SET, cap);
    DSM_MemFree(cap.hContainer);
}

// A private home, so the source's preferences and the USB configuration stay here.
void usePrivateHome() {
    const auto home = ztq::fuzz::privateDir();
    for (const char* sub : {"config", "data", "cache"}) {
        std::filesystem::create_directories(home / sub);
    }
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    usePrivateHome();
    gScanner = ztq::vscanner::test::plugInVirtualScanner();
    if (!gScanner)
        fail("cannot write the USB configuration");
    // Containers come from our manager, as a client's would: it knows their sizes.
    const ztq::ds::ContainerMemory memory = ztq::ds::managerContainerMemory();
    if (!memory.isComplete() || memory.size == nullptr)
        fail("our manager's container memory is not loaded");
    ztq::ds::setContainerMemory(memory);

    gApp.Id = 1;
    gApp.ProtocolMajor = 2;
    gApp.ProtocolMinor = 4;
    gApp.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(gApp.ProductName, "Fuzz Client");
    TW_IDENTITY source{};
    if (DS_Entry(&gApp, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source) != TWRC_SUCCESS)
        fail("MSG_OPENDS refused (is another process holding the scanner?)");
    // Capabilities are set with the source open, without the scanner: let go of the
    // device lock so tests and other clients are not kept off while this runs.
    if (tagLOCKOBJECT* deviceLock = CreateExclusiveLockObject(kDeviceLockName)) {
        UnlockObject(deviceLock);
        DestroyExclusiveLockObject(deviceLock);
    }

    for (const auto* table : {&sGeneralCapDesc[0], &sZTDSCapDesc[0]}) {
        const std::size_t count = table == sGeneralCapDesc ? CAPDESC_COUNT : ZTDSCAPDESC_COUNT;
        for (std::size_t i = 0; i < count; ++i) {
            if (std::find(gCaps.begin(), gCaps.end(), table[i].capability) == gCaps.end())
                gCaps.push_back(table[i].capability);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || gCaps.empty())
        return 0;
    static constexpr TW_UINT16 kTypes[] = {TWON_ONEVALUE, TWON_ARRAY, TWON_ENUMERATION, TWON_RANGE};
    const bool back = (data[1] & 4) != 0;
    if (back)
        setSide(-1);
    TW_CAPABILITY cap{gCaps[data[0] % gCaps.size()], kTypes[data[1] % 4], nullptr};
    cap.hContainer = DSM_MemAllocate(TW_UINT32(size - 2));
    if (cap.hContainer != nullptr) {
        std::memcpy(cap.hContainer, data + 2, size - 2);
        (void)call(MSG_SET, cap);
        DSM_MemFree(cap.hContainer);
    }

    TW_CAPABILITY reset{cap.Cap, TWON_DONTCARE16, nullptr};
    if (call(MSG_RESET, reset) == TWRC_SUCCESS && reset.hContainer != nullptr)
        DSM_MemFree(reset.hContainer);
    if (back || cap.Cap == CCAP_VUM_SIDESELECT)
        setSide(1);
    return 0;
}
