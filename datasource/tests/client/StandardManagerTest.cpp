// The source under a TWAIN manager that is not ours, as the standard Linux manager treats
// it: the installed TWAIN folder walked for every regular x86-64 file with ".ds" in its
// name, the identity asked before any open (no origin) and the library unloaded, then
// loaded again twice for the session, DAT_ENTRYPOINT sent before the open to a source
// announcing DF_DS2, and MSG_XFERREADY expected through that entry point. This program
// never loads our manager: its entry and memory functions are the test's own.
#include <dlfcn.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/PluggedScanner.h"
#include "twain/TWAIN.h"

namespace fs = std::filesystem;

namespace {

constexpr TW_UINT32 kAppId = 41;
constexpr TW_UINT32 kSourceId = 42;

// What the test's manager saw the source send back.
struct Message {
    TW_UINT32 from;
    TW_UINT32 to;
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
};
std::mutex gMutex;
std::vector<Message> gMessages;
std::set<void*> gBlocks;  // blocks of the test's allocator still alive

TW_UINT16 managerEntry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                       TW_MEMREF) {
    std::lock_guard lock(gMutex);
    gMessages.push_back({origin != nullptr ? origin->Id : 0, dest != nullptr ? dest->Id : 0, dg, dat, msg});
    return TWRC_SUCCESS;
}
TW_HANDLE memAllocate(TW_UINT32 size) {
    void* block = std::calloc(1, size);
    std::lock_guard lock(gMutex);
    gBlocks.insert(block);
    return block;
}
void memFree(TW_HANDLE handle) {
    {
        std::lock_guard lock(gMutex);
        gBlocks.erase(handle);
    }
    std::free(handle);
}
TW_MEMREF memLock(TW_HANDLE handle) {
    return handle;
}
void memUnlock(TW_HANDLE) {}

bool isX8664Elf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    file.read(reinterpret_cast<char*>(&header), sizeof header);
    return file && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
           header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_machine == EM_X86_64;
}

// The files the standard manager would try to load below `folder`.
std::vector<fs::path> candidates(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_symlink() || !entry.is_regular_file()) {
            continue;
        }
        if (entry.path().filename().string().find(".ds") != std::string::npos && isX8664Elf(entry.path())) {
            found.push_back(entry.path());
        }
    }
    return found;
}

struct Library {
    explicit Library(const fs::path& path) : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (handle != nullptr) {
            entry = reinterpret_cast<DSENTRYPROC>(dlsym(handle, "DS_Entry"));
        }
    }
    ~Library() {
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
    void* handle;
    DSENTRYPROC entry = nullptr;
};

TEST(StandardManagerTest, OnlyTheBundlesObjectIsACandidate) {
    const auto found = candidates(fs::path(ZTQ_STAGE_LIB_DIR) / "twain");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(fs::canonical(found[0]), fs::canonical(ZTQ_DS_BINARY));
    EXPECT_EQ(found[0].parent_path().filename(), "bin");
    EXPECT_EQ(found[0].parent_path().parent_path().parent_path().filename(), "ZTQ417.ds");
}

TEST(StandardManagerTest, ScansThroughTheEntryPointItWasGiven) {
    auto scanner = ztq::vscanner::test::plugInVirtualScanner();
    ASSERT_NE(scanner, nullptr);
    const fs::path path = candidates(fs::path(ZTQ_STAGE_LIB_DIR) / "twain").at(0);

    // Listing: the identity with no origin, then the library goes.
    TW_IDENTITY source{};
    {
        Library listing(path);
        ASSERT_NE(listing.entry, nullptr) << dlerror();
        ASSERT_EQ(listing.entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GET, &source), TWRC_SUCCESS);
        EXPECT_EQ(source.ProtocolMajor, 1);
        EXPECT_EQ(source.ProtocolMinor, 9);
        EXPECT_NE(source.SupportedGroups & DF_DS2, 0u);
        EXPECT_NE(source.SupportedGroups & DG_IMAGE, 0u);
    }
    EXPECT_EQ(dlopen("libztq_twaindsm.so", RTLD_NOW | RTLD_NOLOAD), nullptr) << "our manager came in";

    // The session: loaded twice, the entry point handed over, then opened.
    Library first(path);
    Library second(path);
    ASSERT_NE(second.entry, nullptr);
    DSENTRYPROC ds = second.entry;
    TW_IDENTITY app{};
    app.Id = kAppId;
    std::strcpy(app.Manufacturer, "Another Maker");
    std::strcpy(app.ProductName, "Standard Manager Client");
    app.ProtocolMajor = 2;
    app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2 | DF_DSM2;
    source.Id = kSourceId;
    ASSERT_EQ(ds(&app, DG_CONTROL, DAT_IDENTITY, MSG_GET, &source), TWRC_SUCCESS);
    EXPECT_EQ(source.Id, kSourceId);
    TW_ENTRYPOINT entry{};
    entry.Size = sizeof entry;
    entry.DSM_Entry = &managerEntry;
    entry.DSM_MemAllocate = &memAllocate;
    entry.DSM_MemFree = &memFree;
    entry.DSM_MemLock = &memLock;
    entry.DSM_MemUnlock = &memUnlock;
    ASSERT_EQ(ds(&app, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &entry), TWRC_SUCCESS);
    ASSERT_EQ(ds(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);

    // A capability comes in a block of the manager's allocator, freed by the client.
    TW_CAPABILITY cap{ICAP_XRESOLUTION, 0, nullptr};
    ASSERT_EQ(ds(&app, DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &cap), TWRC_SUCCESS);
    {
        std::lock_guard lock(gMutex);
        EXPECT_EQ(gBlocks.count(cap.hContainer), 1u);
    }
    memFree(cap.hContainer);

    TW_USERINTERFACE ui{};
    ui.ShowUI = FALSE_TW;
    gMessages.clear();
    EXPECT_EQ(ds(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    bool ready = false;
    for (const Message& m : gMessages) {
        if (m.msg == MSG_XFERREADY) {
            ready = true;
            EXPECT_EQ(m.from, kSourceId);
            EXPECT_EQ(m.to, kAppId);
            EXPECT_EQ(m.dg, static_cast<TW_UINT32>(DG_CONTROL));
            EXPECT_EQ(m.dat, DAT_NULL);
        }
    }
    EXPECT_TRUE(ready) << "no MSG_XFERREADY through the entry point";
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(ds(&app, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(ds(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(ds(&app, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
    EXPECT_EQ(dlopen("libztq_twaindsm.so", RTLD_NOW | RTLD_NOLOAD), nullptr) << "our manager came in";
    scanner->unplug();
}

}  // namespace
