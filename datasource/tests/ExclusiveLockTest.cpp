// The device lock across processes: refusal and the release delay, a killed holder,
// a non-holder's unlock, bounded semaphore waits, the lock file's safe open and the
// create/destroy race. Every test uses a private name; only the DeviceLockName test
// touches the real "zt_q417" objects.
#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "lock/ExclusiveLock.h"

namespace fs = std::filesystem;
using ztq::test::readFile;
using ztq::test::TempDir;
using ztq::test::writeFile;

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time cannot disturb the bounds in the
// tests.
long msSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The record as another program sees it: the bytes at offsets 0, 4 and 8 of the
// segment that ftok(lock file, 1) names.
struct RecordView {
    // The flag is one byte and the next field starts at offset 4, so bytes 1 to 3 are not looked
    // at. readRecord fills the fields one by one, which keeps this struct's own layout out of it.
    uint8_t inUse;
    uint32_t owner;
    uint32_t delay;
};

// ftok derives the key from the file's identity, so the file must exist. Size 0 without IPC_CREAT
// only looks a segment up and never makes one; a negative result means that file or segment is
// absent.
int segmentOf(const std::string& path) {
    const key_t key = ::ftok(path.c_str(), 1);
    return key == -1 ? -1 : ::shmget(key, 0, 0);
}

// Attaches read-only, copies 12 bytes and detaches, so the result stays valid after the segment is
// gone. It takes no semaphore, so the tests call it when no other process is changing the record.
std::optional<RecordView> readRecord(const std::string& path) {
    const int id = segmentOf(path);
    if (id < 0) {
        return std::nullopt;
    }
    void* address = ::shmat(id, nullptr, SHM_RDONLY);
    if (address == reinterpret_cast<void*>(-1)) {
        return std::nullopt;
    }
    unsigned char bytes[12];
    std::memcpy(bytes, address, sizeof bytes);
    ::shmdt(address);
    RecordView view{bytes[0], 0, 0};
    std::memcpy(&view.owner, bytes + 4, 4);
    std::memcpy(&view.delay, bytes + 8, 4);
    return view;
}

// lstat describes a link itself and not its target. A missing path gives 0, which matches none of
// the expected modes.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A forked child running `body`; its result is the child's exit status (0 = as
// expected). The two pipes let parent and child wait for each other's steps.
class Child {
public:
    explicit Child(const std::function<int(Child&)>& body) {
        if (::pipe(m_toChild) != 0 || ::pipe(m_toParent) != 0) {
            // m_pid stays -1 here, so wait() returns -1 and a test expecting 0 fails.
            return;
        }
        // The pipes must exist before the fork so that both sides inherit them. The child works on
        // a copy of the parent's memory: what it changes there is not seen by the parent, and its
        // result travels only through the exit status.
        m_pid = ::fork();
        // Each side closes the ends it does not use. With the parent's copy of the write end gone,
        // a dead child shows up in receive() as end of file, not as a 10 s wait.
        if (m_pid == 0) {
            ::close(m_toChild[1]);
            ::close(m_toParent[0]);
            // send() and receive() choose their pipe ends by this flag, so it must be set before
            // the body runs. The child then leaves through _exit, which skips destructors, so the
            // fixture copy in the child does not remove the lock parts.
            m_inChild = true;
            ::_exit(body(*this));
        }
        ::close(m_toChild[0]);
        ::close(m_toParent[1]);
    }
    ~Child() {
        // Positive only while the child has not been waited for. After wait() it is -1, so no
        // signal can hit a process that got the same pid later.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
        ::close(m_inChild ? m_toChild[0] : m_toChild[1]);
        ::close(m_inChild ? m_toParent[1] : m_toParent[0]);
    }

    // Becomes -1 once wait() has been called, so a test needing the pid must ask before that.
    pid_t pid() const { return m_pid; }
    void send(char c) { (void)!::write(m_inChild ? m_toParent[1] : m_toChild[1], &c, 1); }
    // The next step's character, or 0 after 10 s.
    char receive() {
        pollfd p{m_inChild ? m_toChild[0] : m_toParent[0], POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, 10000) == 1 && ::read(p.fd, &c, 1) == 1) {
            return c;
        }
        return 0;
    }
    // Exit status, or -1 when the child was killed.
    int wait() {
        int status = 0;
        const pid_t pid = m_pid;
        // Cleared before the waitpid, so a second wait() returns -1 and the destructor neither
        // kills nor waits again.
        m_pid = -1;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) {
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    bool m_inChild = false;
    int m_toChild[2] = {-1, -1};
    int m_toParent[2] = {-1, -1};
};

// The order matters: the segment's key comes from the file, so the segment has to be removed while
// the file still exists.
void removeLockParts(const std::string& name) {
    const std::string path = "/tmp/" + name;
    struct stat st {};
    // Some tests plant a link, folder or fifo under this path. Only a regular file may lead to a
    // segment, otherwise the key would be that of a link's target.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const int id = segmentOf(path);
        if (id >= 0) {
            ::shmctl(id, IPC_RMID, nullptr);
        }
    }
    // With an error code a missing file does not throw, so this also works before anything was
    // created.
    std::error_code ec;
    fs::remove(path, ec);
    ::sem_unlink(("/" + name).c_str());
}

class ExclusiveLockTest : public ::testing::Test {
protected:
    ExclusiveLockTest() {
        static int counter = 0;
        // The pid keeps test programs running side by side apart, the counter keeps the tests of
        // one program apart. Leftovers of an earlier run that had the same pid are removed just
        // below.
        m_name = "ztq_lock_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
        m_path = "/tmp/" + m_name;
        removeLockParts(m_name);
    }
    ~ExclusiveLockTest() override {
        // The limits belong to the process, not to the fixture, so a test that changed them must
        // not pass them on to the next.
        ztq::ds::setLockLimitsForTesting(0, 0);
        removeLockParts(m_name);
    }

    tagLOCKOBJECT* create() const { return CreateExclusiveLockObject(m_name.c_str()); }

    std::string m_name;
    std::string m_path;
};

TEST_F(ExclusiveLockTest, MakesSharedFileSegmentAndSemaphoreWhateverTheUmask) {
    // This mask would cut a requested 0666 down to 0600, so finding 0666 below shows that the mode
    // does not depend on the umask.
    const mode_t oldMask = ::umask(077);
    tagLOCKOBJECT* lock = create();
    ::umask(oldMask);
    ASSERT_NE(lock, nullptr);

    EXPECT_EQ(modeOf(m_path), 0666U);
    // On Linux a named semaphore is a file in /dev/shm with the prefix "sem.", which makes its
    // mode visible.
    EXPECT_EQ(modeOf("/dev/shm/sem." + m_name), 0666U);
    struct shmid_ds ds {};
    ASSERT_EQ(::shmctl(segmentOf(m_path), IPC_STAT, &ds), 0);
    // 12 bytes hold the record exactly: its last field starts at offset 8 and takes 4.
    EXPECT_EQ(ds.shm_segsz, 12U);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0666U);
    EXPECT_EQ(ds.shm_nattch, 1U);

    ASSERT_TRUE(LockObject(lock, true, 0));
    auto record = readRecord(m_path);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->inUse, 1);
    EXPECT_EQ(record->owner, static_cast<uint32_t>(::getpid()));
    EXPECT_EQ(record->delay, 0U);
    UnlockObject(lock);
    EXPECT_EQ(readRecord(m_path)->inUse, 0);

    // The segment goes with the last attached object; file and semaphore stay.
    tagLOCKOBJECT* second = create();
    ASSERT_NE(second, nullptr);
    DestroyExclusiveLockObject(lock);
    // The second object in this process is still attached, so the segment must remain after the
    // first is destroyed.
    EXPECT_GE(segmentOf(m_path), 0);
    DestroyExclusiveLockObject(second);
    EXPECT_LT(segmentOf(m_path), 0);
    EXPECT_TRUE(fs::is_regular_file(m_path));
    EXPECT_TRUE(fs::exists("/dev/shm/sem." + m_name));
}

// A refused LockObject leaves its delay in the shared record, and the holder's UnlockObject pauses
// for that long before returning. The pause gives the refused process a chance to get the lock,
// and the delay is back to 0 afterwards.
TEST_F(ExclusiveLockTest, RefusedProcessLeavesItsDelayAndTheHolderPausesAfterRelease) {
    tagLOCKOBJECT* lock = create();
    ASSERT_NE(lock, nullptr);
    ASSERT_TRUE(LockObject(lock, true, 0));

    const std::string name = m_name;
    Child refused([&](Child&) {
        tagLOCKOBJECT* mine = CreateExclusiveLockObject(name.c_str());
        const bool granted = LockObject(mine, true, 1000);
        DestroyExclusiveLockObject(mine);
        // LockObject also returns false for a null object, so the creation is checked too;
        // otherwise a failed creation would pass as a refusal.
        return mine != nullptr && !granted ? 0 : 1;
    });
    ASSERT_EQ(refused.wait(), 0);
    auto record = readRecord(m_path);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->inUse, 1);
    EXPECT_EQ(record->owner, static_cast<uint32_t>(::getpid()));
    EXPECT_EQ(record->delay, 1000U);

    const auto start = Clock::now();
    UnlockObject(lock);
    // The bound lies a little under the 1000 ms left by the child, as room for timing.
    EXPECT_GE(msSince(start), 950);
    record = readRecord(m_path);
    EXPECT_EQ(record->inUse, 0);
    EXPECT_EQ(record->delay, 0U);

    Child next([&](Child&) {
        tagLOCKOBJECT* mine = CreateExclusiveLockObject(name.c_str());
        const bool granted = LockObject(mine, true, 1000);
        UnlockObject(mine);
        DestroyExclusiveLockObject(mine);
        return granted ? 0 : 1;
    });
    EXPECT_EQ(next.wait(), 0);
    DestroyExclusiveLockObject(lock);
}

TEST_F(ExclusiveLockTest, HolderKilledWhileHoldingIsReplaced) {
    const std::string name = m_name;
    Child holder([&](Child& self) {
        tagLOCKOBJECT* mine = CreateExclusiveLockObject(name.c_str());
        self.send(LockObject(mine, true, 0) ? 'L' : 'x');
        // receive() gives up after 10 s, so the parent has to finish its refused attempt and the
        // kill within that time.
        self.receive();  // held until killed
        return 0;
    });
    ASSERT_EQ(holder.receive(), 'L');
    EXPECT_EQ(readRecord(m_path)->owner, static_cast<uint32_t>(holder.pid()));

    tagLOCKOBJECT* lock = create();
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(LockObject(lock, true, 0));
    ::kill(holder.pid(), SIGKILL);
    // A killed child remains as a zombie until it is waited for, and kill(pid, 0) still finds a
    // zombie. It must therefore be reaped before the next attempt can count the owner as dead.
    EXPECT_EQ(holder.wait(), -1);

    EXPECT_TRUE(LockObject(lock, true, 0));
    EXPECT_EQ(readRecord(m_path)->owner, static_cast<uint32_t>(::getpid()));
    UnlockObject(lock);
    DestroyExclusiveLockObject(lock);
}

TEST_F(ExclusiveLockTest, UnlockFromAnotherProcessChangesNothing) {
    tagLOCKOBJECT* lock = create();
    ASSERT_NE(lock, nullptr);
    ASSERT_TRUE(LockObject(lock, true, 0));

    const std::string name = m_name;
    Child other([&](Child&) {
        tagLOCKOBJECT* mine = CreateExclusiveLockObject(name.c_str());
        const bool refused = !LockObject(mine, true, 300);
        UnlockObject(mine);
        // A second refusal after the foreign unlock shows that the record was not freed.
        const bool stillRefused = !LockObject(mine, false, 300);
        DestroyExclusiveLockObject(mine);
        return mine != nullptr && refused && stillRefused ? 0 : 1;
    });
    ASSERT_EQ(other.wait(), 0);
    auto record = readRecord(m_path);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->inUse, 1);
    EXPECT_EQ(record->owner, static_cast<uint32_t>(::getpid()));
    // The other process's delay is still there. The holder's own unlock would have set it to 0, so
    // the foreign one did not touch this field either.
    EXPECT_EQ(record->delay, 300U);

    UnlockObject(lock);
    EXPECT_EQ(readRecord(m_path)->inUse, 0);
    DestroyExclusiveLockObject(lock);
}

// A second LockObject by the holder is refused like a stranger's and leaves its delay too, so the
// holder then waits 200 ms for itself.
TEST_F(ExclusiveLockTest, NotRecursiveAndTheHolderPausesForItsOwnDelay) {
    tagLOCKOBJECT* lock = create();
    ASSERT_NE(lock, nullptr);
    ASSERT_TRUE(LockObject(lock, true, 0));
    EXPECT_FALSE(LockObject(lock, true, 200));
    EXPECT_EQ(readRecord(m_path)->delay, 200U);

    const auto start = Clock::now();
    UnlockObject(lock);
    EXPECT_GE(msSince(start), 190);
    // One unlock is enough to free the lock, as the refused second attempt was not counted.
    EXPECT_TRUE(LockObject(lock, false, 0));
    UnlockObject(lock);
    DestroyExclusiveLockObject(lock);
}

TEST_F(ExclusiveLockTest, StrayRecordValuesCountAsADeadHolderAndABoundedPause) {
    tagLOCKOBJECT* lock = create();
    ASSERT_NE(lock, nullptr);
    // A second, writable mapping of the same segment lets the test put values into the record
    // behind the lock's back.
    void* address = ::shmat(segmentOf(m_path), nullptr, 0);
    ASSERT_NE(address, reinterpret_cast<void*>(-1));
    auto* raw = static_cast<unsigned char*>(address);

    // Owner 0 or above the pid range is no process: kill() would probe a group.
    for (const uint32_t owner : {0U, 0x80000000U, 0xFFFFFFFFU}) {
        // In use by an owner that cannot be a process: read as a signed pid, 0x80000000 is
        // negative and 0xFFFFFFFF is -1. Each must be taken over at the first attempt.
        raw[0] = 1;
        std::memcpy(raw + 4, &owner, 4);
        EXPECT_TRUE(LockObject(lock, false, 0)) << owner;
        UnlockObject(lock);
    }

    // A huge delay left in the shared record is cut to the pause limit.
    ztq::ds::setLockLimitsForTesting(0, 300);
    ASSERT_TRUE(LockObject(lock, false, 0));
    // Taken at face value this would be a pause of about 49 days. With the limit of 300 the unlock
    // has to return after roughly 300 ms.
    const uint32_t huge = 0xFFFFFFFFU;
    std::memcpy(raw + 8, &huge, 4);
    const auto start = Clock::now();
    UnlockObject(lock);
    const long elapsed = msSince(start);
    EXPECT_GE(elapsed, 290);
    EXPECT_LT(elapsed, 5000);
    ::shmdt(address);
    DestroyExclusiveLockObject(lock);
}

TEST_F(ExclusiveLockTest, SemaphoreWaitsAreBounded) {
    tagLOCKOBJECT* lock = create();
    ASSERT_NE(lock, nullptr);
    // A party that died between its wait and its post leaves the semaphore taken.
    sem_t* sem = ::sem_open(("/" + m_name).c_str(), 0);
    ASSERT_NE(sem, SEM_FAILED);
    // The test itself takes the semaphore and keeps it, which to every other user looks like a
    // party that died in between.
    ASSERT_EQ(::sem_wait(sem), 0);

    auto start = Clock::now();
    // With false as the second argument LockObject does not wait for the semaphore; with true it
    // waits up to the limit, here 200 ms.
    EXPECT_FALSE(LockObject(lock, false, 0));
    EXPECT_LT(msSince(start), 100);

    ztq::ds::setLockLimitsForTesting(200, 0);
    start = Clock::now();
    EXPECT_FALSE(LockObject(lock, true, 0));
    const long waited = msSince(start);
    EXPECT_GE(waited, 180);
    EXPECT_LT(waited, 3000);
    // Creation needs the semaphore as well, so it gives up with null instead of hanging.
    EXPECT_EQ(CreateExclusiveLockObject(m_name.c_str()), nullptr);
    // Neither failed attempt may have written to the record, since neither got the semaphore that
    // guards it.
    EXPECT_EQ(readRecord(m_path)->inUse, 0);

    ASSERT_EQ(::sem_post(sem), 0);
    ::sem_close(sem);
    EXPECT_TRUE(LockObject(lock, true, 0));
    UnlockObject(lock);
    DestroyExclusiveLockObject(lock);
}

// Bad names must yield null, and destroy, lock and unlock must each accept that null, so a caller
// may go on without a check.
TEST_F(ExclusiveLockTest, BadNamesAndNoObject) {
    const std::string longName(251, 'n');
    for (const char* name : {static_cast<const char*>(nullptr), "", "a/b", ".", "..", longName.c_str()}) {
        tagLOCKOBJECT* lock = CreateExclusiveLockObject(name);
        EXPECT_EQ(lock, nullptr) << (name ? name : "(null)");
        DestroyExclusiveLockObject(lock);
    }
    EXPECT_FALSE(LockObject(nullptr, true, 1000));
    UnlockObject(nullptr);
}

TEST_F(ExclusiveLockTest, LockFileIsNeitherFollowedNorTruncated) {
    TempDir dir;
    const fs::path target = dir / "target";
    struct Case {
        const char* what;
        std::function<void(const std::string&)> plant;
        // Whether creation may succeed: only a regular file already in place is accepted.
        bool made;
    };
    const std::vector<Case> cases = {
        {"existing file", [](const std::string& p) { writeFile(p, "keep"); }, true},
        {"link to a file",
         [&](const std::string& p) {
             writeFile(target, "secret");
             // The target gets mode 0600 so that a mode change made through the link would show in
             // the check at the end.
             fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
             fs::create_symlink(target, p);
         },
         false},
        {"dangling link", [&](const std::string& p) { fs::create_symlink(dir / "absent", p); }, false},
        {"folder", [](const std::string& p) { fs::create_directory(p); }, false},
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before planted, or the next plant would meet an occupied path.
        removeLockParts(m_name);
        c.plant(m_path);
        tagLOCKOBJECT* lock = create();
        EXPECT_EQ(lock != nullptr, c.made);
        DestroyExclusiveLockObject(lock);
    }
    // The last case left a fifo here, so the content check starts again with a regular file.
    removeLockParts(m_name);
    writeFile(m_path, "keep");
    DestroyExclusiveLockObject(create());
    EXPECT_EQ(readFile(m_path), "keep");
    EXPECT_EQ(readFile(target), "secret");
    EXPECT_EQ(modeOf(target), 0600U);
    // Opening with creation through the dangling link would have made this file.
    EXPECT_FALSE(fs::exists(dir / "absent"));
}

// Running as root, the process would be able to change the mode, so an unchanged 0644 shows that
// it leaves a file it does not own alone and still gets its lock.
TEST_F(ExclusiveLockTest, AnotherUsersFileKeepsItsMode) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to plant a file of another user";
    }
    writeFile(m_path, "theirs");
    ASSERT_EQ(::chown(m_path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(m_path.c_str(), 0644), 0);
    tagLOCKOBJECT* lock = create();
    EXPECT_NE(lock, nullptr);
    DestroyExclusiveLockObject(lock);
    EXPECT_EQ(modeOf(m_path), 0644U);
    EXPECT_EQ(readFile(m_path), "theirs");
}

// Processes that create, lock and destroy at once: the last detacher removes the
// segment while others attach, which must neither fail a creation nor split the lock
// across two segments.
TEST_F(ExclusiveLockTest, ConcurrentCreateLockDestroyNeverSharesTheLock) {
    struct Shared {
        std::atomic<int> holders;
        std::atomic<int> maxHolders;
        std::atomic<int> createFailures;
        std::atomic<int> grants;
    };
    // An anonymous shared mapping made before the forks is the same memory in each worker.
    // Ordinary variables would be copied, and the parent would see none of the counts.
    void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* shared = new (memory) Shared{};

    const std::string name = m_name;
    // Child's destructor kills its process, so the objects sit behind pointers and are not moved
    // when the vector grows.
    std::vector<std::unique_ptr<Child>> workers;
    for (int w = 0; w < 4; ++w) {
        workers.push_back(std::make_unique<Child>([&](Child&) {
            for (int i = 0; i < 150; ++i) {
                tagLOCKOBJECT* lock = CreateExclusiveLockObject(name.c_str());
                if (lock == nullptr) {
                    ++shared->createFailures;
                    continue;
                }
                // Waiting covers the semaphore, not a lock held by another process, so many
                // attempts are refused. Of the 4 x 150 = 600 rounds only some are granted, and the
                // test asks for no more than one.
                if (LockObject(lock, true, 0)) {
                    const int now = ++shared->holders;
                    int seen = shared->maxHolders.load();
                    // Raises the maximum without losing a higher one: a failed exchange reloads
                    // seen, and the loop ends once the stored value is at least now.
                    while (now > seen && !shared->maxHolders.compare_exchange_weak(seen, now)) {
                    }
                    ::usleep(100);
                    // Must come before UnlockObject. Counted down afterwards, a worker could still
                    // be included while the next holder counts itself, giving 2 although the lock
                    // was never shared.
                    --shared->holders;
                    ++shared->grants;
                    UnlockObject(lock);
                }
                DestroyExclusiveLockObject(lock);
            }
            return 0;
        }));
    }
    for (auto& worker : workers) {
        EXPECT_EQ(worker->wait(), 0);
    }
    EXPECT_EQ(shared->createFailures.load(), 0);
    EXPECT_EQ(shared->maxHolders.load(), 1);
    EXPECT_GT(shared->grants.load(), 0);
    // After the last detach no segment may be left, however the creations and removals overlapped.
    EXPECT_LT(segmentOf(m_path), 0);
    ::munmap(memory, sizeof(Shared));
}

// Creates and destroys the object but never locks it, so it does not take the device from a
// running source. The file and semaphore stay afterwards, as other programs may be using them.
TEST(DeviceLockName, UsesTheModelsFileAndSemaphore) {
    EXPECT_STREQ(kDeviceLockName, "zt_q417");
    tagLOCKOBJECT* lock = CreateExclusiveLockObject(kDeviceLockName);
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("/tmp/zt_q417")));
    EXPECT_TRUE(fs::exists("/dev/shm/sem.zt_q417"));
    EXPECT_GE(segmentOf("/tmp/zt_q417"), 0);
    DestroyExclusiveLockObject(lock);
}

}  // namespace
