// Opening of existing log files without following links.
#include "core/SafeLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vum::detail {

std::FILE* openExistingLogFile(const char* path, LogFileMode mode) {
    if (path == nullptr) {
        return nullptr;
    }
    // Never O_CREAT: the file's existence is the switch. O_NONBLOCK keeps a planted
    // FIFO from stalling the open; fstat then refuses it.
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                      (mode == LogFileMode::Append ? O_APPEND : 0);
    const int fd = ::open(path, flags);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (mode == LogFileMode::Truncate && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, mode == LogFileMode::Append ? "a" : "w");
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
}

}  // namespace Vum::detail
