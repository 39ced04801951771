// Shared codec pieces and readImage's dispatch by file content.
#include "imageio/CodecSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace ztq::imageio::detail {
namespace {

// Recognises an image file by its first bytes and hands it to the TIFF, PNG or JPEG reader, and
// supplies the helpers the codecs share. readImage and tiffPageCount both start in openAndSniff,
// which opens the path through openRegularFile and returns the descriptor with the detected kind.
// From then on the descriptor has one owner at a time: it is closed here on a refusal, or passed
// on to a reader. The resolution helpers convert between a bitmap's point size and a file's dpi,
// and makeDecodedBitmap checks a decoded size before anything is allocated.
double snapped(double dpi) {
    const double nearest = std::round(dpi);
    // The tolerance grows with the value: at 300 dpi it is 0.0003, so 299.9999 becomes 300 while
    // 299.999 stays as it is. Below 1 dpi it stays at 1e-6.
    return std::fabs(dpi - nearest) <= 1e-6 * std::max(1.0, nearest) ? nearest : dpi;
}

// The isfinite test rejects NaN and infinity; zero, negative values and anything from 1e7 up are
// refused too.
bool usableDpi(double dpi) {
    return std::isfinite(dpi) && dpi > 0.0 && dpi < 1e7;
}

Error systemError(const std::string& what, const std::filesystem::path& path, int error) {
    const ErrorCode code = (error == ENOENT || error == ENOTDIR) ? ErrorCode::NotFound : ErrorCode::IoError;
    return makeError(code, what + " " + path.string() + ": " + std::strerror(error));
}

enum class FileKind { Tiff, Png, Jpeg, Unknown };

// `size` is the number of bytes really read, so a shorter file is never matched on the zero
// filling of the buffer.
FileKind sniff(const uint8_t* head, ssize_t size) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 8 && std::memcmp(head, kPng, 8) == 0) {
        return FileKind::Png;
    }
    if (size >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) {
        return FileKind::Jpeg;
    }
    // Classic TIFF (42) and BigTIFF (43), in either byte order.
    if (size >= 4 &&
        ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
         (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43)))) {
        return FileKind::Tiff;
    }
    return FileKind::Unknown;
}

// The descriptor is a plain int with no destructor, so whoever receives this must close it or pass
// it on.
struct Sniffed {
    int fd;
    FileKind kind;
};

Result<Sniffed> openAndSniff(const std::filesystem::path& path) {
    auto fd = openRegularFile(path);
    if (!fd) {
        return fd.error();
    }
    uint8_t head[8] = {};
    // pread leaves the file offset at 0, so the reader that gets the descriptor still starts at
    // the first byte.
    const ssize_t got = ::pread(fd.value(), head, sizeof head, 0);
    if (got < 0) {
        const int error = errno;
        ::close(fd.value());
        return systemError("cannot read", path, error);
    }
    const FileKind kind = sniff(head, got);
    if (kind == FileKind::Unknown) {
        ::close(fd.value());
        // An empty file counts as damaged, while one with unrecognised content counts as
        // unsupported.
        return makeError(got == 0 ? ErrorCode::Corrupt : ErrorCode::Unsupported,
                         path.string() + (got == 0 ? " is empty" : " is not a TIFF, PNG or JPEG file"));
    }
    return Sniffed{fd.value(), kind};
}

}  // namespace

Result<Resolution> encodeResolution(const PageBitmap& bitmap) {
    if (bitmap.empty()) {
        return makeError(ErrorCode::InvalidArgument, "empty bitmap");
    }
    const double x = bitmap.xResolution();
    const double y = bitmap.yResolution();
    if (!usableDpi(x) || !usableDpi(y)) {
        return makeError(ErrorCode::InvalidArgument, "bitmap point size gives no usable resolution");
    }
    return Resolution{snapped(x), snapped(y)};
}

Result<PageBitmap> makeDecodedBitmap(uint64_t width, uint64_t height, int bitsPerSample,
                                     int samplesPerPixel) {
    const uint64_t bitsPerPixel =
        static_cast<uint64_t>(bitsPerSample) * static_cast<uint64_t>(samplesPerPixel);
    // Bounding both sides first keeps the multiplication below from overflowing 64 bits, and
    // ruling out a zero height protects the division.
    if (width == 0 || height == 0 || width > kMaxDecodedBytes * 8 || height > kMaxDecodedBytes * 8) {
        return makeError(width == 0 || height == 0 ? ErrorCode::Corrupt : ErrorCode::TooLarge,
                         "image size " + std::to_string(width) + " x " + std::to_string(height));
    }
    // Pixels under 8 bits are packed and the row is rounded up to whole bytes: 2479 one-bit pixels
    // take (2479 + 7) / 8 = 310 bytes.
    const uint64_t rowBytes = bitsPerPixel < 8 ? (width * bitsPerPixel + 7) / 8 : width * (bitsPerPixel / 8);
    // Dividing the limit avoids an overflowing product. An RGB row of 10000 pixels is 30000 bytes,
    // so 71582 rows pass and 71583 are refused.
    if (rowBytes > kMaxDecodedBytes / height) {
        return makeError(ErrorCode::TooLarge, "image of " + std::to_string(width) + " x " +
                                                  std::to_string(height) +
                                                  " pixels is past the decoding limit");
    }
    return PageBitmap::create(static_cast<int64_t>(width), static_cast<int64_t>(height), bitsPerSample,
                              samplesPerPixel);
}

void applyFileResolution(PageBitmap& bitmap, double xDpi, double yDpi) {
    // Both values must be usable; one bad value discards the other as well.
    if (usableDpi(xDpi) && usableDpi(yDpi)) {
        bitmap.setResolution(xDpi, yDpi);
    } else {
        bitmap.setResolution(72.0, 72.0);
    }
}

Result<int> openRegularFile(const std::filesystem::path& path) {
    // O_NOCTTY keeps a terminal device given as the path from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return systemError("cannot open", path, errno);
    }
    struct stat info {};
    // Checks the descriptor, not the path, so the answer concerns the very file that was opened.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return makeError(ErrorCode::InvalidArgument, path.string() + " is not a regular file");
    }
    // O_NONBLOCK only kept a FIFO from blocking the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace ztq::imageio::detail

namespace ztq::imageio {

Result<PageBitmap> readImage(const std::filesystem::path& path, int page) {
    using namespace detail;
    auto opened = openAndSniff(path);
    if (!opened) {
        return opened.error();
    }
    const auto [fd, kind] = opened.value();
    if (kind == FileKind::Tiff) {
        return readTiff(fd, path.string(), page);
    }
    // PNG and JPEG hold a single image, so any other page number, negative ones included, is an
    // error.
    if (page != 0) {
        ::close(fd);
        return makeError(ErrorCode::InvalidArgument,
                         path.string() + " has one page; page " + std::to_string(page) + " asked for");
    }
    // On success the stream owns the descriptor, and closing the stream closes both. On failure
    // the descriptor is still ours to close.
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        return makeError(ErrorCode::IoError, "cannot read " + path.string() + ": " + std::strerror(error));
    }
    return kind == FileKind::Png ? readPng(file, path.string()) : readJpeg(file, path.string());
}

Result<int> tiffPageCount(const std::filesystem::path& path) {
    using namespace detail;
    auto opened = openAndSniff(path);
    if (!opened) {
        return opened.error();
    }
    if (opened->kind != FileKind::Tiff) {
        ::close(opened->fd);
        return makeError(ErrorCode::Unsupported, path.string() + " is not a TIFF file");
    }
    return countTiffPages(opened->fd, path.string());
}

}  // namespace ztq::imageio
