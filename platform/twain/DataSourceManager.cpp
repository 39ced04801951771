// Our TWAIN data source manager (contract in DataSourceManager.h).
//
//   finding sources    defaultFolder, candidateFiles, loadSource, refreshSources
//   identities         applications and sources share one Id space, handed out here
//   the entry          DSM_Entry: the manager's own triplets, messages from sources,
//                      forwarding to a source's DS_Entry
//   memory             DSM_Mem*: zeroed blocks behind a small header
//
// One process-wide Manager behind a mutex. The mutex only guards the tables: it is
// released before every call into a source or an application's callback.
#include "twain/DataSourceManager.h"

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/Preferences.h"

namespace fs = std::filesystem;

namespace {

// Entries directly in a search folder have depth 0. A folder at depth 16 is seen but not entered,
// so the walk ends even in a very deep tree.
constexpr int kMaxFolderDepth = 16;

// The entry points handed to sources. Internal, so that another manager loaded into the
// process (or a second copy of this one) never stands in for them.
TW_UINT16 managerEntry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                       TW_MEMREF data);
TW_HANDLE memAllocate(TW_UINT32 size);
void memFree(TW_HANDLE handle);
TW_MEMREF memLock(TW_HANDLE handle);
void memUnlock(TW_HANDLE handle);
TW_UINT32 memSize(TW_HANDLE handle);

// Filled in member order, starting with the structure's size. These are the same functions the
// exported DSM_ calls use, so a block allocated through one route can be freed through the other.
TW_ENTRYPOINT entryPoint() {
    return TW_ENTRYPOINT{sizeof(TW_ENTRYPOINT), managerEntry, memAllocate, memFree, memLock, memUnlock};
}

// Added once its library is loaded and has a DS_Entry, identified when it answers, and open while
// openedBy is set. Since entries stay in the table behind unique_ptr, a Source pointer remains
// valid after the mutex is released and the vector grows.
struct Source {
    fs::path path;  // canonical
    void* library = nullptr;
    DSENTRYPROC entry = nullptr;
    TW_IDENTITY identity{};  // as the source answered it, with the manager's Id
    // While false, sourceLocked does not find the source, and loadSource asks for its identity
    // again the next time it meets the path.
    bool identified = false;
    TW_UINT32 openedBy = 0;  // application Id, 0 while closed
    bool hasCallback = false;
    TW_CALLBACK callback{};
};

// Lives from MSG_OPENDSM to MSG_CLOSEDSM. Unlike a Source it can be erased, so a pointer to it is
// good just while the mutex is held; code that lets go of the mutex looks it up again.
struct Application {
    TW_IDENTITY identity{};
    bool hasCallback = false;
    TW_CALLBACK callback{};
    std::vector<TW_UINT32> listing;  // source Ids of the last MSG_GETFIRST
    // Index in listing of the next Id to hand out; equal to the size when the list is used up.
    std::size_t next = 0;
};

struct Manager {
    std::mutex mutex;
    std::vector<std::unique_ptr<Source>> sources;  // never removed: libraries stay loaded
    std::vector<std::unique_ptr<Application>> apps;
    std::set<std::string> logged;  // "path\nreason" already reported
    TW_UINT32 lastId = 0;
    // One condition code for the whole process, shared by all applications; status() reads and
    // resets it.
    TW_UINT16 condition = TWCC_SUCCESS;

    // The Locked suffix means that the caller holds the mutex. The mutex is not recursive, so such
    // a caller must use this and not fail(), which would lock it again.
    TW_UINT16 failLocked(TW_UINT16 code) {
        condition = code;
        return TWRC_FAILURE;
    }
    // Skips 0 when the counter wraps: after 0xFFFFFFFF the increment gives 0, and a second pass
    // gives 1. Zero has to stay free because it stands for "no Id" and for a closed source.
    TW_UINT32 newIdLocked() {
        do {
            ++lastId;
        } while (lastId == 0);
        return lastId;
    }
    // Matches by Id alone, so the caller's other fields may differ from the stored copy. A null
    // identity or an Id of 0 matches nothing.
    Application* appLocked(const TW_IDENTITY* identity) {
        for (auto& a : apps) {
            if (identity != nullptr && identity->Id != 0 && a->identity.Id == identity->Id) {
                return a.get();
            }
        }
        return nullptr;
    }
    Source* sourceLocked(TW_UINT32 id) {
        for (auto& s : sources) {
            if (id != 0 && s->identified && s->identity.Id == id) {
                return s.get();
            }
        }
        return nullptr;
    }
    // Compares paths as they are written, so the argument must be canonical. Sources that have not
    // answered are found too, which keeps their libraries from being loaded again.
    Source* sourceAtPathLocked(const fs::path& path) {
        for (auto& s : sources) {
            if (s->path == path) {
                return s.get();
            }
        }
        return nullptr;
    }
};

// Never destroyed: the loaded sources and a late DSM_Entry outlive static destruction.
Manager& manager() {
    static Manager* m = new Manager;
    return *m;
}

// For callers that do not hold the mutex.
TW_UINT16 fail(TW_UINT16 condition) {
    Manager& m = manager();
    std::lock_guard lock(m.mutex);
    return m.failLocked(condition);
}

// Strings from outside are cut to their fields, so every copy is a C string.
void terminateStrings(TW_IDENTITY& identity) {
    // Overwrites the last byte of each field, so text that fills a whole field loses its final
    // character and shorter text is unchanged.
    identity.Version.Info[sizeof(TW_STR32) - 1] = '\0';
    identity.Manufacturer[sizeof(TW_STR32) - 1] = '\0';
    identity.ProductFamily[sizeof(TW_STR32) - 1] = '\0';
    identity.ProductName[sizeof(TW_STR32) - 1] = '\0';
}

void logLeftOut(const fs::path& path, const std::string& reason) {
    Manager& m = manager();
    {
        std::lock_guard lock(m.mutex);
        // Set ahead of the duplicate test, so a source left out for a known reason still updates
        // the condition code although nothing is printed.
        m.condition = TWCC_OPERATIONERROR;
        if (!m.logged.insert(path.string() + "\n" + reason).second) {
            return;
        }
    }
    std::fprintf(stderr, "ztq_twaindsm: data source \"%s\" left out: %s\n", path.c_str(), reason.c_str());
}

// ---------------------------------------------------------------------------------------
// Finding sources

// `<prefix>/lib/twain`, prefix being the folder above the nearest "lib" folder holding
// this library (so a multiarch lib/<triplet>/ also finds lib/twain).
fs::path defaultFolder() {
    Dl_info info{};
    // Looks up which loaded object contains this function's own address, which gives this
    // library's file and not the host program's.
    if (dladdr(reinterpret_cast<void*>(&defaultFolder), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    std::error_code ec;
    fs::path dir = fs::weakly_canonical(fs::path(info.dli_fname), ec).parent_path();
    // For /opt/x/lib/x86_64-linux-gnu the first folder does not match, its parent "lib" does, and
    // the result is /opt/x/lib/twain. The root ends the loop, since the root's parent is the root
    // itself.
    for (fs::path d = dir; !d.empty() && d != d.root_path(); d = d.parent_path()) {
        if (d.filename() == "lib") {
            return d / "twain";
        }
    }
    // No "lib" above the library: from /opt/x/bin this gives /opt/x/lib/twain.
    return dir.parent_path() / "lib" / "twain";
}

// The default folder comes first and the configured ones follow in their stored order. That order
// decides the order of the listing, and so which source is the default.
std::vector<fs::path> folders() {
    std::vector<fs::path> result;
    if (fs::path d = defaultFolder(); !d.empty()) {
        result.push_back(d);
    }
    if (auto prefs = ztq::Preferences::shared(ztq::twain::kManagerDomain)) {
        // Reloaded for each search instead of being read once per process.
        prefs->reload();
        if (auto value = prefs->get(ztq::twain::kDataSourceFoldersKey)) {
            if (const auto* list = value->asArray()) {
                for (const auto& item : *list) {
                    const std::string* s = item.asString();
                    // Entries that are not strings are skipped, and so are relative paths, whose
                    // meaning would change with the host program's working directory.
                    if (s != nullptr && fs::path(*s).is_absolute()) {
                        result.emplace_back(*s);
                    }
                }
            }
        }
    }
    return result;
}

// Regular files (no links) whose names contain ".ds", each folder walked recursively in
// name order, without following links to folders.
std::vector<fs::path> candidateFiles() {
    std::vector<fs::path> result;
    // Shared by all folders, so a file reached through two of them is listed once, at its first
    // place.
    std::set<fs::path> seen;
    for (const fs::path& folder : folders()) {
        std::error_code ec;
        std::vector<fs::path> found;
        // A folder that does not exist sets ec, and the loop below is skipped for it. An error in
        // the middle of a walk ends that folder's walk but keeps what was already found.
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it.depth() >= kMaxFolderDepth) {
                it.disable_recursion_pending();
            }
            std::error_code sec;
            // ".ds" may stand anywhere in the name, so "scan.ds.so" counts as well. symlink_status
            // does not follow links, which is how a link to a source is told from a regular file.
            if (it->path().filename().string().find(".ds") != std::string::npos &&
                it->symlink_status(sec).type() == fs::file_type::regular) {
                found.push_back(it->path());
            }
        }
        // Directory order is unspecified, so sorting makes the listing repeatable. It is done per
        // folder to keep the order of the folders themselves.
        std::sort(found.begin(), found.end());
        for (auto& p : found) {
            fs::path canonical = fs::weakly_canonical(p, ec);
            if (!ec && seen.insert(canonical).second) {
                result.push_back(canonical);
            }
        }
    }
    return result;
}

// A shared object for this machine: 64-bit ELF of the host's architecture.
bool isLoadableObject(const fs::path& path, std::string& reason) {
    // 20 bytes: the 16 of e_ident, then two for the object type and two for the machine, at
    // offsets 18 and 19.
    unsigned char header[EI_NIDENT + 4] = {};
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened also fails here and gets this reason.
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) {
        reason = "too short to be a shared object";
        return false;
    }
    if (std::memcmp(header, ELFMAG, SELFMAG) != 0 || header[EI_CLASS] != ELFCLASS64) {
        reason = "not a 64-bit ELF shared object";
        return false;
    }
#if defined(__x86_64__)
    constexpr unsigned kMachine = EM_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned kMachine = EM_AARCH64;
#else
    // On other hosts 0 turns the machine test off and leaves the decision to dlopen.
    constexpr unsigned kMachine = 0;
#endif
    // Puts the low byte first: 3E 00 becomes 0x3E, or 62, which is EM_X86_64.
    const unsigned machine = header[EI_NIDENT + 2] | (header[EI_NIDENT + 3] << 8);
    if (kMachine != 0 && machine != kMachine) {
        reason = "built for another machine";
        return false;
    }
    return true;
}

// Asks the source's identity with the manager's Id preset. True when it answered.
bool identify(DSENTRYPROC entry, TW_UINT32 id, const TW_IDENTITY* origin, TW_IDENTITY& out) {
    TW_IDENTITY identity{};
    identity.Id = id;
    // The source gets a copy, so it cannot change the caller's identity. Without an origin it sees
    // a zeroed one.
    TW_IDENTITY originCopy{};
    if (origin != nullptr) {
        originCopy = *origin;
    }
    if (entry(&originCopy, DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity) != TWRC_SUCCESS) {
        return false;
    }
    // Set again because the source may have overwritten it with a value of its own; the tables
    // rely on the manager's Id. On failure out is left untouched.
    identity.Id = id;
    terminateStrings(identity);
    out = identity;
    return true;
}

// The Id of the source in `path`, loading it first when needed; 0 when it is left out.
TW_UINT32 loadSource(const fs::path& path, const TW_IDENTITY* origin) {
    // Works in three steps: look the path up, load the library if it is new, then ask for the
    // identity. The mutex is free during dlopen and the identity call, because both run the
    // source's code, which may call back into the manager.
    Manager& m = manager();
    Source* source = nullptr;
    TW_UINT32 id = 0;
    {
        std::lock_guard lock(m.mutex);
        source = m.sourceAtPathLocked(path);
        if (source != nullptr && source->identified) {
            return source->identity.Id;
        }
        // Loaded earlier but without an answer: it keeps the Id it was given then and goes
        // straight to the identity question.
        if (source != nullptr) {
            id = source->identity.Id;
        }
    }
    if (source == nullptr) {
        std::string reason;
        if (!isLoadableObject(path, reason)) {
            logLeftOut(path, reason);
            return 0;
        }
        // RTLD_NOW makes a missing symbol fail here, where it can be logged, and not in the middle
        // of a later call. RTLD_LOCAL keeps the sources' symbols, DS_Entry among them, out of each
        // other's lookups.
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            // Read once into a variable, because dlerror clears its message when called.
            const char* error = dlerror();
            logLeftOut(path, error != nullptr ? error : "cannot be loaded");
            return 0;
        }
        auto entry = reinterpret_cast<DSENTRYPROC>(dlsym(library, "DS_Entry"));
        if (entry == nullptr) {
            dlclose(library);  // not a source: nothing of it was called
            logLeftOut(path, "no DS_Entry");
            return 0;
        }
        std::lock_guard lock(m.mutex);
        // Looked up again, since another thread may have added the same path while the mutex was
        // free. The entry already in the table wins, which keeps one Id per path.
        source = m.sourceAtPathLocked(path);
        if (source == nullptr) {
            auto added = std::make_unique<Source>();
            added->path = path;
            added->library = library;
            added->entry = entry;
            added->identity.Id = m.newIdLocked();
            source = added.get();
            m.sources.push_back(std::move(added));
        }
        id = source->identity.Id;
    }
    TW_IDENTITY identity{};
    if (!identify(source->entry, id, origin, identity)) {
        logLeftOut(path, "it refused DG_CONTROL/DAT_IDENTITY/MSG_GET");
        return 0;
    }
    std::lock_guard lock(m.mutex);
    // Replaces the whole identity. The Id does not change, because identify() put the same one
    // back.
    source->identity = identity;
    source->identified = true;
    return id;
}

// The Ids of every source found now, in folder and name order.
std::vector<TW_UINT32> refreshSources(const TW_IDENTITY* origin) {
    std::vector<TW_UINT32> ids;
    for (const fs::path& path : candidateFiles()) {
        if (TW_UINT32 id = loadSource(path, origin); id != 0) {
            ids.push_back(id);
        }
    }
    return ids;
}

// ---------------------------------------------------------------------------------------
// The manager's own triplets

TW_UINT16 openManager(pTW_IDENTITY origin) {
    Manager& m = manager();
    std::lock_guard lock(m.mutex);
    // The caller's Id already belongs to an open application, so this is a second MSG_OPENDSM
    // without a close in between.
    if (m.appLocked(origin) != nullptr) {
        return m.failLocked(TWCC_SEQERROR);
    }
    auto app = std::make_unique<Application>();
    // Written into the caller's own structure: later calls are recognised by this Id. DF_DSM2
    // tells the application that it can ask for the entry points. The stored copy is taken after
    // both changes.
    origin->Id = m.newIdLocked();
    origin->SupportedGroups |= DF_DSM2;
    app->identity = *origin;
    terminateStrings(app->identity);
    m.apps.push_back(std::move(app));
    return TWRC_SUCCESS;
}

TW_UINT16 closeManager(pTW_IDENTITY origin) {
    Manager& m = manager();
    std::lock_guard lock(m.mutex);
    Application* app = m.appLocked(origin);
    if (app == nullptr) {
        return m.failLocked(TWCC_SEQERROR);
    }
    for (auto& s : m.sources) {
        if (s->openedBy == app->identity.Id) {
            return m.failLocked(TWCC_SEQERROR);  // close the sources first
        }
    }
    // Destroys the Application, so app must not be used after this.
    std::erase_if(m.apps, [app](const auto& a) { return a.get() == app; });
    return TWRC_SUCCESS;
}

bool appIsOpen(pTW_IDENTITY origin) {
    Manager& m = manager();
    std::lock_guard lock(m.mutex);
    return m.appLocked(origin) != nullptr;
}

TW_UINT16 nextIdentity(pTW_IDENTITY origin, TW_UINT16 msg, pTW_IDENTITY out) {
    if (out == nullptr) {
        return fail(TWCC_BADVALUE);
    }
    // Tested before the refresh, so a caller that never opened the manager does not cause
    // libraries to be loaded.
    if (!appIsOpen(origin)) {
        return fail(TWCC_SEQERROR);
    }
    std::vector<TW_UINT32> ids;
    // MSG_GETFIRST and MSG_GETDEFAULT search the folders anew, while MSG_GETNEXT continues the
    // stored list. The refresh runs without the mutex since it calls into sources.
    if (msg != MSG_GETNEXT) {
        ids = refreshSources(origin);
    }
    Manager& m = manager();
    std::lock_guard lock(m.mutex);
    // The application may have closed while the sources were being asked.
    Application* app = m.appLocked(origin);
    if (app == nullptr) {
        return m.failLocked(TWCC_SEQERROR);
    }
    if (msg != MSG_GETNEXT) {
        app->listing = std::move(ids);
        app->next = 0;
    }
    // With a listing of {3, 5}, MSG_GETFIRST returns 3 and moves next to 1, MSG_GETNEXT returns 5,
    // and another MSG_GETNEXT reaches the end. Ids that no longer resolve are passed over.
    while (app->next < app->listing.size()) {
        Source* s = m.sourceLocked(app->listing[app->next++]);
        if (s != nullptr) {
            *out = s->identity;
            if (msg == MSG_GETDEFAULT) {
                // Asking for the default does not use up an entry: the next MSG_GETNEXT starts
                // with the first source.
                app->next = 0;
            }
            return TWRC_SUCCESS;
        }
    }
    if (msg == MSG_GETDEFAULT) {
        return m.failLocked(TWCC_NODS);
    }
    // Running out is not a failure, so the condition code is left alone. An empty listing gives
    // this for MSG_GETFIRST but TWCC_NODS for MSG_GETDEFAULT.
    return TWRC_ENDOFLIST;
}

// The source `wanted` names: by Id, else by ProductName; none named means the first found.
Source* resolveLocked(Manager& m, const Application& app, const TW_IDENTITY& wanted) {
    if (Source* s = m.sourceLocked(wanted.Id)) {
        return s;
    }
    // The caller's name may fill its field without a terminator. Copying one byte less than the
    // zeroed buffer holds guarantees one for strcmp.
    char name[sizeof(TW_STR32)] = {};
    std::memcpy(name, wanted.ProductName, sizeof name - 1);
    // An Id that is not found falls through to the name. If several sources share a name, the one
    // loaded first wins.
    for (auto& s : m.sources) {
        if (s->identified && name[0] != '\0' && std::strcmp(s->identity.ProductName, name) == 0) {
            return s.get();
        }
    }
    // Needs both the Id and the name to be empty, so a request for an unknown Id fails instead of
    // opening some other source.
    if (wanted.Id == 0 && name[0] == '\0' && !app.listing.empty()) {
        return m.sourceLocked(app.listing.front());
    }
    return nullptr;
}

TW_UINT16 openSource(pTW_IDENTITY origin, pTW_IDENTITY wanted) {
    if (wanted == nullptr) {
        return fail(TWCC_BADVALUE);
    }
    if (!appIsOpen(origin)) {
        return fail(TWCC_SEQERROR);
    }
    Manager& m = manager();
    bool listed = false;
    {
        std::lock_guard lock(m.mutex);
        Application* app = m.appLocked(origin);
        listed = app != nullptr && !app->listing.empty();
    }
    // An application may open a source without listing any first. The search is then made here,
    // because resolveLocked looks at loaded sources and takes the default from the listing.
    if (!listed) {
        std::vector<TW_UINT32> ids = refreshSources(origin);
        std::lock_guard lock(m.mutex);
        if (Application* app = m.appLocked(origin)) {
            app->listing = std::move(ids);
        }
    }
    Source* source = nullptr;
    {
        std::lock_guard lock(m.mutex);
        Application* app = m.appLocked(origin);
        source = app != nullptr ? resolveLocked(m, *app, *wanted) : nullptr;
        if (source == nullptr) {
            return m.failLocked(TWCC_NODS);
        }
        // A source serves one application at a time. Opening it twice from the same application is
        // a sequence error; from another one the connection limit is reached.
        if (source->openedBy != 0) {
            return m.failLocked(source->openedBy == origin->Id ? TWCC_SEQERROR : TWCC_MAXCONNECTIONS);
        }
        source->openedBy = origin->Id;  // reserved while the source opens
    }
    // The source may have forgotten its Id since it was listed (a new session object).
    TW_IDENTITY identity{};
    const bool answered = identify(source->entry, source->identity.Id, origin, identity);
    // Sources that declare DF_DS2 get the manager's functions before MSG_OPENDS, so they can
    // already allocate memory through them while opening.
    if (answered && (identity.SupportedGroups & DF_DS2) != 0) {
        TW_ENTRYPOINT entry = entryPoint();
        source->entry(origin, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &entry);
    }
    {
        std::lock_guard lock(m.mutex);
        // Without an answer the identity from the listing stays in use.
        if (answered) {
            source->identity = identity;
        }
        *wanted = source->identity;
    }
    const TW_UINT16 rc = source->entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, wanted);
    // A source that failed to open cannot be asked any more: its reason becomes the
    // manager's condition code.
    TW_STATUS why{};
    // The status is requested just after TWRC_FAILURE, and while the source is still reserved, so
    // no other application can open it in between.
    const bool explained =
        rc == TWRC_FAILURE && source->entry(origin, DG_CONTROL, DAT_STATUS, MSG_GET, &why) == TWRC_SUCCESS;
    std::lock_guard lock(m.mutex);
    // The source was given this structure and may have changed it, so the Id and the string ends
    // are restored before the application sees it.
    wanted->Id = source->identity.Id;
    terminateStrings(*wanted);
    // Any result other than success ends the reservation, a cancelled open as well; otherwise the
    // source would count as open for good.
    if (rc != TWRC_SUCCESS) {
        source->openedBy = 0;
    }
    if (explained) {
        m.condition = why.ConditionCode;
    }
    return rc;
}

// The open source `identity` names for application `origin`, or null.
Source* openedSource(const TW_IDENTITY* origin, const TW_IDENTITY* identity) {
    if (origin == nullptr || identity == nullptr) {
        return nullptr;
    }
    Manager& m = manager();
    std::lock_guard lock(m.mutex);
    Source* s = m.sourceLocked(identity->Id);
    // The source must be open, and by this application: one application cannot reach a source that
    // another has opened.
    return s != nullptr && s->openedBy != 0 && s->openedBy == origin->Id ? s : nullptr;
}

TW_UINT16 closeSource(pTW_IDENTITY origin, pTW_IDENTITY identity) {
    if (identity == nullptr) {
        return fail(TWCC_BADVALUE);
    }
    Source* source = openedSource(origin, identity);
    if (source == nullptr) {
        return fail(TWCC_NODS);
    }
    const TW_UINT16 rc = source->entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, identity);
    // A source that refuses to close stays open for the application and keeps its callback. On
    // success the callback is dropped, so the next opener does not inherit it.
    if (rc == TWRC_SUCCESS) {
        Manager& m = manager();
        std::lock_guard lock(m.mutex);
        source->openedBy = 0;
        source->hasCallback = false;
    }
    return rc;
}

TW_UINT16 registerCallback(pTW_IDENTITY origin, pTW_IDENTITY dest, const TW_CALLBACK* callback) {
    if (callback == nullptr) {
        return fail(TWCC_BADVALUE);
    }
    if (!appIsOpen(origin)) {
        return fail(TWCC_SEQERROR);
    }
    Source* source = nullptr;
    // A destination ties the callback to that source, which must be open for the caller. Without
    // one the callback is the application's general one, used for sources that have none of their
    // own.
    if (dest != nullptr && (source = openedSource(origin, dest)) == nullptr) {
        return fail(TWCC_BADDEST);
    }
    Manager& m = manager();
    std::lock_guard lock(m.mutex);
    if (source != nullptr) {
        source->callback = *callback;
        source->hasCallback = true;
    } else if (Application* app = m.appLocked(origin)) {
        app->callback = *callback;
        app->hasCallback = true;
    }
    return TWRC_SUCCESS;
}

// A message from the open source `origin` to the application that opened it.
TW_UINT16 deliver(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT16 msg) {
    Manager& m = manager();
    // Copies, because the callback runs after the mutex is released, when the application may
    // already be closing and its entry gone.
    TW_IDENTITY from{};
    TW_IDENTITY to{};
    TW_CALLBACK callback{};
    {
        std::lock_guard lock(m.mutex);
        // The roles are reversed here: origin is the source and dest the application.
        Source* source = m.sourceLocked(origin->Id);
        if (source == nullptr || source->openedBy == 0) {
            return m.failLocked(TWCC_SEQERROR);
        }
        // appLocked compares Ids alone, so an identity with just the Id filled in is enough to
        // find the opener.
        TW_IDENTITY opener{};
        opener.Id = source->openedBy;
        Application* app = m.appLocked(&opener);
        // A source may leave dest null. If it names one, it must be the application that opened
        // it.
        if (app == nullptr || (dest != nullptr && dest->Id != app->identity.Id)) {
            return m.failLocked(TWCC_BADDEST);
        }
        if (source->hasCallback && source->callback.CallBackProc != nullptr) {
            callback = source->callback;
        } else if (app->hasCallback && app->callback.CallBackProc != nullptr) {
            callback = app->callback;
        } else {
            return m.failLocked(TWCC_OPERATIONERROR);  // nobody to tell
        }
        from = source->identity;
        to = app->identity;
    }
    // The callback's stored reference value is handed over as the data argument, and its result
    // goes back to the source.
    auto proc = reinterpret_cast<TW_CALLBACKPROC>(callback.CallBackProc);
    return proc(&from, &to, DG_CONTROL, DAT_NULL, msg,
                reinterpret_cast<TW_MEMREF>(static_cast<TW_UINTPTR>(callback.RefCon)));
}

bool isSourceMessage(TW_UINT16 msg) {
    return msg == MSG_XFERREADY || msg == MSG_CLOSEDSREQ || msg == MSG_CLOSEDSOK || msg == MSG_DEVICEEVENT;
}

TW_UINT16 status(pTW_STATUS out) {
    if (out == nullptr) {
        return fail(TWCC_BADVALUE);
    }
    Manager& m = manager();
    std::lock_guard lock(m.mutex);
    out->ConditionCode = m.condition;
    out->Reserved = 0;
    // Reading clears the code, so a second request in a row reports TWCC_SUCCESS.
    m.condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

TW_UINT16 dispatch(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                   TW_MEMREF data) {
    if (origin == nullptr) {
        return fail(TWCC_BADVALUE);
    }
    // A source can send its message in two ways: inside a TW_CALLBACK here, or as MSG with
    // DAT_NULL below. Both are tested before the forwarding step, because their dest is an
    // application and would not be found among the sources.
    if (DG == DG_CONTROL && DAT == DAT_CALLBACK && MSG == MSG_INVOKE_CALLBACK) {
        auto* callback = static_cast<TW_CALLBACK*>(data);
        if (callback == nullptr || !isSourceMessage(static_cast<TW_UINT16>(callback->Message))) {
            return fail(TWCC_BADVALUE);
        }
        return deliver(origin, dest, static_cast<TW_UINT16>(callback->Message));
    }
    if (DG == DG_CONTROL && DAT == DAT_NULL) {
        return isSourceMessage(MSG) ? deliver(origin, dest, MSG) : fail(TWCC_BADPROTOCOL);
    }
    // Also ahead of the forwarding: with a dest, the registration is recorded by the manager and
    // does not reach the source.
    if (DG == DG_CONTROL && DAT == DAT_CALLBACK && MSG == MSG_REGISTER_CALLBACK) {
        return registerCallback(origin, dest, static_cast<TW_CALLBACK*>(data));
    }
    // Everything else that has a destination goes to that source unchanged, and its return code
    // comes back as it is. Below this point dest is null.
    if (dest != nullptr) {
        Source* source = openedSource(origin, dest);
        if (source == nullptr) {
            return fail(TWCC_BADDEST);
        }
        return source->entry(origin, DG, DAT, MSG, data);
    }
    if (DG == DG_CONTROL && DAT == DAT_PARENT && MSG == MSG_OPENDSM) {
        return openManager(origin);
    }
    if (DG == DG_CONTROL && DAT == DAT_PARENT && MSG == MSG_CLOSEDSM) {
        return closeManager(origin);
    }
    if (DG == DG_CONTROL && DAT == DAT_IDENTITY) {
        auto* identity = static_cast<TW_IDENTITY*>(data);
        switch (MSG) {
            case MSG_GETFIRST:
            case MSG_GETNEXT:
            case MSG_GETDEFAULT:
                return nextIdentity(origin, MSG, identity);
            case MSG_OPENDS:
                return openSource(origin, identity);
            case MSG_CLOSEDS:
                return closeSource(origin, identity);
            default:
                break;
        }
    }
    if (DG == DG_CONTROL && DAT == DAT_STATUS && MSG == MSG_GET) {
        return status(static_cast<TW_STATUS*>(data));
    }
    if (DG == DG_CONTROL && DAT == DAT_ENTRYPOINT && MSG == MSG_GET) {
        auto* entry = static_cast<TW_ENTRYPOINT*>(data);
        if (entry == nullptr) {
            return fail(TWCC_BADVALUE);
        }
        // The entry points are given out just to applications that have opened the manager.
        if (!appIsOpen(origin)) {
            return fail(TWCC_SEQERROR);
        }
        *entry = entryPoint();
        return TWRC_SUCCESS;
    }
    return fail(TWCC_BADPROTOCOL);
}

// ---------------------------------------------------------------------------------------
// Memory: [magic, size] then the caller's bytes; the handle is the bytes' address.

constexpr std::uint64_t kBlockMagic = 0x5A54514D454D424Bull;  // "ZTQMEMBK"
constexpr std::uint64_t kFreedMagic = 0x5A54514652454544ull;  // "ZTQFREED"

struct BlockHeader {
    std::uint64_t magic;
    std::uint64_t size;
};
// malloc memory on the supported 64-bit hosts is 16-byte aligned, so a 16-byte header keeps the
// caller's bytes aligned as well. A new field would have to keep the size a multiple of 16.
static_assert(sizeof(BlockHeader) == 16, "blocks stay 16-byte aligned");

BlockHeader* headerOf(TW_HANDLE handle) {
    if (handle == nullptr) {
        return nullptr;
    }
    // The header sits directly before the bytes: handle 0x1010 has its header at 0x1000. A
    // different magic gives null, which memFree and memSize treat as no block.
    auto* header = reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(handle) - sizeof(BlockHeader));
    return header->magic == kBlockMagic ? header : nullptr;
}

TW_UINT16 managerEntry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                       TW_MEMREF data) {
    // Callers come in through a C interface, so exceptions are turned into condition codes here.
    // Both DSM_Entry and the pointer handed to sources pass through this point.
    try {
        return dispatch(origin, dest, DG, DAT, MSG, data);
    } catch (const std::bad_alloc&) {
        return fail(TWCC_LOWMEMORY);
    } catch (...) {
        return fail(TWCC_BUMMER);
    }
}

TW_HANDLE memAllocate(TW_UINT32 size) {
    // A size of 0 is how a source tells a block it cannot measure: an empty block of ours
    // would pass for one of unknown size and have its fields read past its end.
    if (size == 0) {
        return nullptr;
    }
    // For 100 bytes this allocates 116. calloc supplies the zeroing that callers get.
    void* raw = std::calloc(1, sizeof(BlockHeader) + size);
    if (raw == nullptr) {
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(raw);
    header->magic = kBlockMagic;
    header->size = size;
    // One header further on, which is the address headerOf steps back from.
    return header + 1;
}

void memFree(TW_HANDLE handle) {
    BlockHeader* header = headerOf(handle);
    if (header == nullptr) {
        return;  // null, or not one of ours: leaving it is safer than freeing it
    }
    header->magic = kFreedMagic;
    std::free(header);
}

// Blocks do not move, so the handle is already the address and locks need no count. memUnlock
// therefore has nothing to do.
TW_MEMREF memLock(TW_HANDLE handle) {
    return handle;
}

void memUnlock(TW_HANDLE) {}

TW_UINT32 memSize(TW_HANDLE handle) {
    BlockHeader* header = headerOf(handle);
    // The cast loses nothing, since the size came in as a TW_UINT32. A result of 0 cannot be a
    // real block, because memAllocate refuses that size.
    return header != nullptr ? static_cast<TW_UINT32>(header->size) : 0;
}

}  // namespace

extern "C" {

// Goes through managerEntry and not straight to dispatch, so exceptions are caught for
// applications too.
TW_UINT16 DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                    TW_MEMREF pData) {
    return managerEntry(pOrigin, pDest, DG, DAT, MSG, pData);
}

TW_HANDLE DSM_MemAllocate(TW_UINT32 size) {
    return memAllocate(size);
}

void DSM_MemFree(TW_HANDLE handle) {
    memFree(handle);
}

TW_MEMREF DSM_MemLock(TW_HANDLE handle) {
    return memLock(handle);
}

void DSM_MemUnlock(TW_HANDLE handle) {
    memUnlock(handle);
}

TW_UINT32 DSM_MemSize(TW_HANDLE handle) {
    return memSize(handle);
}

}  // extern "C"
