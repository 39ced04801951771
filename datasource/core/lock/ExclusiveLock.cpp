// The device lock: lock file, shared record and semaphore, and the four exports.
#include "lock/ExclusiveLock.h"

#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <thread>

struct tagLOCKOBJECT {
    int32_t lShmId = -1;
    sem_t* pSemaphore = nullptr;
    tagLOCKRECORD* pRecord = nullptr;
    int nFile = -1;
};

namespace ztq::ds {
namespace {

constexpr mode_t kSharedMode = 0666;  // every local user may drive the scanner
constexpr int kKeyId = 1;
// "sem." is what the C library puts before a semaphore's name in /dev/shm.
constexpr size_t kMaxNameLength = NAME_MAX - 5;

std::atomic<uint32_t> g_semaphoreWaitMs{kLockSemaphoreWaitMs};
std::atomic<uint32_t> g_maxDelayMs{kLockMaxDelayMs};

bool isValidName(const char* name) {
    if (name == nullptr) {
        return false;
    }
    const size_t length = std::strlen(name);
    return length > 0 && length <= kMaxNameLength && std::strchr(name, '/') == nullptr &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// Opens the lock file for writing, creating it when missing. No O_TRUNC: the file
// may be someone else's and its content is never used. An existing file is opened
// without O_CREAT, because the kernel refuses O_CREAT on another user's file in a
// sticky folder when protected_regular is on.
int openLockFile(const std::string& path) {
    int fd = -1;
    bool created = false;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0 || errno != ENOENT) {
            break;
        }
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                    kSharedMode);
        created = fd >= 0;
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // The umask narrows a new file; only our own file is ours to widen.
    if ((created || st.st_uid == ::geteuid()) && (st.st_mode & 07777) != kSharedMode) {
        (void)::fchmod(fd, kSharedMode);
    }
    return fd;
}

// The key ftok(path, 1) gives, taken from the open descriptor so that a file swapped
// in under the name after the open cannot change it.
key_t keyOfFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return -1;
    }
    return static_cast<key_t>((st.st_ino & 0xffffU) | ((st.st_dev & 0xffU) << 16) |
                              ((static_cast<unsigned>(kKeyId) & 0xffU) << 24));
}

// sem_open's mode passes through the umask; widen our own semaphore to the shared mode.
void widenSemaphoreMode(const char* name) {
    const std::string path = std::string("/dev/shm/sem.") + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 07777) != kSharedMode) {
        (void)::fchmod(fd, kSharedMode);
    }
    ::close(fd);
}

bool takeSemaphore(sem_t* sem, bool wait) {
    if (!wait) {
        int rc;
        do {
            rc = ::sem_trywait(sem);
        } while (rc != 0 && errno == EINTR);
        return rc == 0;
    }
    struct timespec deadline {};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    const uint32_t waitMs = g_semaphoreWaitMs.load();
    deadline.tv_sec += static_cast<time_t>(waitMs / 1000);
    deadline.tv_nsec += static_cast<long>(waitMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (::sem_clockwait(sem, CLOCK_MONOTONIC, &deadline) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

void releaseSemaphore(sem_t* sem) {
    (void)::sem_post(sem);
}

// False only when the recorded owner surely no longer exists. A process of another
// user answers EPERM and counts as alive; a value that is no process id counts as dead.
bool ownerIsAlive(uint32_t owner) {
    if (owner == 0 || owner > static_cast<uint32_t>(INT_MAX)) {
        return false;
    }
    return ::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH;
}

// Attaches the record; under the semaphore, so it cannot meet a removal by the last
// detacher of another process half-way.
bool attachRecord(tagLOCKOBJECT& lock, key_t key) {
    if (!takeSemaphore(lock.pSemaphore, true)) {
        return false;
    }
    bool attached = false;
    const int id = ::shmget(key, sizeof(tagLOCKRECORD), IPC_CREAT | kSharedMode);
    struct shmid_ds ds {};
    // A segment of another size under our key belongs to some other program.
    if (id >= 0 && ::shmctl(id, IPC_STAT, &ds) == 0 && ds.shm_segsz == sizeof(tagLOCKRECORD)) {
        void* address = ::shmat(id, nullptr, 0);
        if (address != reinterpret_cast<void*>(-1)) {
            lock.lShmId = id;
            lock.pRecord = static_cast<tagLOCKRECORD*>(address);
            attached = true;
        }
    }
    releaseSemaphore(lock.pSemaphore);
    return attached;
}

// Detaches the record and removes the segment when nobody is attached any more. The
// removal needs the semaphore; without it the segment is left for the next user.
void detachRecord(tagLOCKOBJECT& lock) {
    if (lock.pRecord == nullptr) {
        return;
    }
    const bool serialised = lock.pSemaphore != nullptr && takeSemaphore(lock.pSemaphore, true);
    (void)::shmdt(lock.pRecord);
    lock.pRecord = nullptr;
    if (serialised) {
        struct shmid_ds ds {};
        if (::shmctl(lock.lShmId, IPC_STAT, &ds) == 0 && ds.shm_nattch == 0) {
            (void)::shmctl(lock.lShmId, IPC_RMID, nullptr);
        }
        releaseSemaphore(lock.pSemaphore);
    }
    lock.lShmId = -1;
}

void destroy(tagLOCKOBJECT* lock) {
    detachRecord(*lock);
    if (lock->pSemaphore != nullptr) {
        (void)::sem_close(lock->pSemaphore);
    }
    if (lock->nFile >= 0) {
        ::close(lock->nFile);
    }
    delete lock;
}

tagLOCKOBJECT* create(const char* name) {
    if (!isValidName(name)) {
        return nullptr;
    }
    auto* lock = new (std::nothrow) tagLOCKOBJECT;
    if (lock == nullptr) {
        return nullptr;
    }
    lock->nFile = openLockFile(std::string("/tmp/") + name);
    const key_t key = lock->nFile >= 0 ? keyOfFile(lock->nFile) : -1;
    if (key != -1) {
        const std::string semName = std::string("/") + name;
        sem_t* sem = ::sem_open(semName.c_str(), O_CREAT, kSharedMode, 1U);
        if (sem != SEM_FAILED) {
            lock->pSemaphore = sem;
            widenSemaphoreMode(name);
        }
    }
    if (lock->pSemaphore == nullptr || !attachRecord(*lock, key)) {
        destroy(lock);
        return nullptr;
    }
    return lock;
}

}  // namespace

void setLockLimitsForTesting(uint32_t semaphoreWaitMs, uint32_t maxDelayMs) {
    g_semaphoreWaitMs = semaphoreWaitMs == 0 ? kLockSemaphoreWaitMs : semaphoreWaitMs;
    g_maxDelayMs = maxDelayMs == 0 ? kLockMaxDelayMs : maxDelayMs;
}

}  // namespace ztq::ds

using namespace ztq::ds;

tagLOCKOBJECT* CreateExclusiveLockObject(const char* name) {
    try {
        return create(name);
    } catch (...) {
        return nullptr;
    }
}

void DestroyExclusiveLockObject(tagLOCKOBJECT* lock) {
    if (lock != nullptr) {
        destroy(lock);
    }
}

bool LockObject(tagLOCKOBJECT* lock, bool wait, uint32_t delayMs) {
    if (lock == nullptr || lock->pRecord == nullptr || !takeSemaphore(lock->pSemaphore, wait)) {
        return false;
    }
    tagLOCKRECORD& record = *lock->pRecord;
    if (record.bInUse != 0 && !ownerIsAlive(record.ulOwner)) {
        record.bInUse = 0;
    }
    bool granted = false;
    if (record.bInUse != 0) {
        record.ulDelay = delayMs;
    } else {
        record.bInUse = 1;
        record.ulOwner = static_cast<uint32_t>(::getpid());
        record.ulDelay = 0;
        granted = true;
    }
    releaseSemaphore(lock->pSemaphore);
    return granted;
}

void UnlockObject(tagLOCKOBJECT* lock) {
    if (lock == nullptr || lock->pRecord == nullptr || !takeSemaphore(lock->pSemaphore, true)) {
        return;
    }
    tagLOCKRECORD& record = *lock->pRecord;
    uint32_t delayMs = 0;
    const bool holder = record.bInUse != 0 && record.ulOwner == static_cast<uint32_t>(::getpid());
    if (holder) {
        delayMs = record.ulDelay;
        record.bInUse = 0;
        record.ulDelay = 0;
    }
    releaseSemaphore(lock->pSemaphore);
    if (delayMs != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(delayMs, g_maxDelayMs.load())));
    }
}
