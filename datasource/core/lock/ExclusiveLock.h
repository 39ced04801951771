// The device lock: a named cross-process lock that keeps the TWAIN client holding the
// data source and the button poller of the resident helper off the scanner at the
// same time. It is made of
//   - a lock file "/tmp/<name>", whose identity gives the shared-memory key (id 1),
//   - a 12-byte System V shared-memory record saying who holds the lock,
//   - a POSIX named semaphore "/<name>" (initial value 1) guarding that record.
// The file, the semaphore name and (while attached) the segment outlive the processes;
// a holder that died without unlocking is replaced by the next LockObject.
//
// Exports (plain C names):
//   CreateExclusiveLockObject   open or create the parts for one name
//   DestroyExclusiveLockObject  close them; the last detacher removes the segment
//   LockObject                  take the lock, or leave a release delay for the holder
//   UnlockObject                release it (holder only), then pause as asked
#pragma once

#include <cstddef>
#include <cstdint>

#include "DSExport.h"

// The lock name both the data source and the button export use.
inline constexpr const char kDeviceLockName[] = "zt_q417";

// The shared record, in the host's byte order.
struct tagLOCKRECORD {
    uint8_t bInUse;  // 1 while some process holds the lock
    uint8_t bUnused[3];
    uint32_t ulOwner;  // process id of the holder
    uint32_t ulDelay;  // ms the holder is asked to pause after releasing
};
static_assert(sizeof(tagLOCKRECORD) == 12);
static_assert(offsetof(tagLOCKRECORD, ulOwner) == 4 && offsetof(tagLOCKRECORD, ulDelay) == 8);

// One process's handle on the lock; owned by whoever created it.
struct tagLOCKOBJECT;

// A new lock object for `name` (no '/', at most 250 bytes), or null when the file,
// the segment or the semaphore cannot be made. The lock file is opened without
// following links and never truncated; it is refused unless it is a regular file.
ZTQ_DS_EXPORT tagLOCKOBJECT* CreateExclusiveLockObject(const char* name);

// Closes and frees the object (null is ignored). The segment is removed when no
// process is attached any more; the lock file and the semaphore name remain.
ZTQ_DS_EXPORT void DestroyExclusiveLockObject(tagLOCKOBJECT* lock);

// True when this call made the calling process the holder. With `wait` the call waits
// (a bounded time) for the semaphore, else it gives up at once when it is taken. When
// the lock is held, `delayMs` is left as the holder's pause after release. Not
// recursive: a second call from the holding process is refused too.
ZTQ_DS_EXPORT bool LockObject(tagLOCKOBJECT* lock, bool wait, uint32_t delayMs);

// Releases the lock when the calling process holds it, then sleeps the delay that a
// refused party left (outside the semaphore). From any other process: no effect.
ZTQ_DS_EXPORT void UnlockObject(tagLOCKOBJECT* lock);

namespace ztq::ds {

// Bound on every semaphore wait, so a party that died inside the semaphore cannot
// wedge its users: a wait that runs out counts as a refusal.
inline constexpr uint32_t kLockSemaphoreWaitMs = 5000;

// Upper bound on the pause after release. The record is shared with every local
// user, so a stray value must not stall the holder for hours.
inline constexpr uint32_t kLockMaxDelayMs = 10000;

// Test hook: changes both bounds for this process (0 restores a default).
void setLockLimitsForTesting(uint32_t semaphoreWaitMs, uint32_t maxDelayMs);

}  // namespace ztq::ds
