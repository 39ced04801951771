// writeAtomically: temporary file beside the target, flushed, then renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "imageio/ImageIO.h"

namespace ztq::imageio {
namespace {

// Replaces a file's content as a whole: the bytes go into a new, randomly named file in the
// target's folder, which is synced, closed and then renamed over the target. Until the rename
// succeeds, the target is untouched. Every failure after the temporary file exists passes through
// the abandon lambda, which removes that file. t_fault belongs to one thread and is checked before
// the create, write, flush and rename steps, where it stands in for a failed system call by
// setting errno.
thread_local testhooks::AtomicWriteFault t_fault = testhooks::AtomicWriteFault::None;

bool faultAt(testhooks::AtomicWriteFault step) {
    return t_fault == step;
}

// Takes the error number as an argument because building the message could change errno.
Error failure(const std::string& what, const std::filesystem::path& path, int error) {
    const ErrorCode code = (error == ENOENT || error == ENOTDIR) ? ErrorCode::NotFound : ErrorCode::IoError;
    return makeError(code, what + " " + path.string() + ": " + std::strerror(error));
}

std::string randomSuffix() {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::string suffix(10, 'x');
    for (char& c : suffix) {
        // sizeof counts the terminating NUL, so one is subtracted to keep it out of the name.
        c = kAlphabet[engine() % (sizeof kAlphabet - 1)];
    }
    return suffix;
}

// On false, errno still holds the reason. An empty input succeeds without a write, leaving an
// empty file.
bool writeAll(int fd, const uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write may take only part: if 600 of 1000 bytes go out, the next round starts at byte 600
        // with 400 left.
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace

namespace testhooks {
// The fault stays set on this thread until another call replaces it, so a test has to inject None
// afterwards.
void injectAtomicWriteFault(AtomicWriteFault fault) {
    t_fault = fault;
}
}  // namespace testhooks

Status writeAtomically(std::span<const uint8_t> bytes, const std::filesystem::path& path) {
    using testhooks::AtomicWriteFault;
    // A path such as "out/" names only a folder and is refused here.
    if (path.empty() || !path.has_filename()) {
        return makeError(ErrorCode::InvalidArgument, "no file name in \"" + path.string() + "\"");
    }
    // A bare "page.tif" has no parent, so "." is used. Sharing the target's folder matters because
    // rename cannot cross file systems.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";

    // O_EXCL with a random name: never reuses or follows an existing file, and the
    // file gets the mode the umask gives a new file, as the renamed target should.
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = folder / ("." + path.filename().string() + "." + randomSuffix() + ".tmp");
        if (faultAt(AtomicWriteFault::Create)) {
            errno = ENOSPC;
            break;
        }
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name collision is worth another random name; any other error would just repeat.
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        return failure("cannot create a temporary file for", path, errno);
    }

    auto abandon = [&](const char* what) {
        // Saved first, since close and unlink may overwrite errno.
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temp.c_str());
        return failure(what, path, error);
    };

    if (faultAt(AtomicWriteFault::Write)) {
        errno = ENOSPC;
        return abandon("cannot write");
    }
    if (!writeAll(fd, bytes.data(), bytes.size())) {
        return abandon("cannot write");
    }
    if (faultAt(AtomicWriteFault::Flush)) {
        errno = EIO;
        return abandon("cannot flush");
    }
    // Must come before the rename, or a crash could leave the target's name on incomplete data.
    if (::fsync(fd) != 0) {
        return abandon("cannot flush");
    }
    const int closed = ::close(fd);
    // Keeps abandon from closing this number again, which another thread may have been given
    // meanwhile.
    fd = -1;
    if (closed != 0) {
        return abandon("cannot close");
    }
    if (faultAt(AtomicWriteFault::Rename)) {
        errno = EXDEV;
        return abandon("cannot rename onto");
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return abandon("cannot rename onto");
    }
    // Make the new directory entry durable too; a failure here loses nothing written.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return success();
}

}  // namespace ztq::imageio
