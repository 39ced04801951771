// Holds the scanner's device lock for a test in another process: writes "locked" to its
// standard output once it holds the lock, and lets go when its standard input closes.
#include <unistd.h>

#include <cstdio>

#include "lock/ExclusiveLock.h"

int main() {
    tagLOCKOBJECT* lock = CreateExclusiveLockObject(kDeviceLockName);
    if (lock == nullptr || !LockObject(lock, true, 0)) {
        DestroyExclusiveLockObject(lock);
        return 1;
    }
    std::puts("locked");
    std::fflush(stdout);
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    UnlockObject(lock);
    DestroyExclusiveLockObject(lock);
    return 0;
}
