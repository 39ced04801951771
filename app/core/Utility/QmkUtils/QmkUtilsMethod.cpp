/*
 * Supplies the application's file, temporary-folder, image, version and archive helpers as free
 * functions. The temporary-folder functions build on one another: privateTempBase makes the
 * per-user base, tmpImageFolderPath names the device's folder in it, and createTmpFolder has to
 * run before createAndSubFolderPath can add to that folder. The overloads without a device name
 * pass on ownDeviceName. Failures come back as false, 0 or nullopt, except in the archive pair,
 * which throws QmkException.
 */
#include "QmkUtilsMethod.h"

#include "QmkException.h"

#include <QSysInfo>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

namespace fs = std::filesystem;

namespace QmkUtilsMethod {

std::string appName() {
    return kAppName;
}

std::string uuidString() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

bool isValidNameInString(const std::string& name) {
    // Searched as a whole sequence: find_first_of would match either byte alone and so refuse
    // other characters that share one of them.
    if (name.find("\xC2\xA5") != std::string::npos)  // yen sign, UTF-8
        return false;
    return name.find_first_of("/:*?<>|\"") == std::string::npos;
}

bool isHeadCharDotInString(const std::string& name) {
    return !name.empty() && name.front() == '.';
}

std::optional<std::string> deleteString(const std::string& what, const std::string& in) {
    // An empty text would be found at position 0 and count as a removal, so it is reported as
    // absent.
    if (what.empty())
        return std::nullopt;
    const auto at = in.find(what);
    if (at == std::string::npos)
        return std::nullopt;
    std::string out = in;
    out.erase(at, what.size());
    return out;
}

std::uint64_t maxDigNumForFileWrite(int digits) {
    std::uint64_t n = 0;
    // Stops at 19 digits because nineteen nines still fit in 64 bits and twenty do not. For 3 the
    // value runs 9, 99, 999; a negative count gives 0.
    for (int i = 0; i < digits && i < 19; ++i)
        n = n * 10 + 9;
    return n;
}

// 0 stands for an empty file as well as for a missing, unreadable or non-regular one, so callers
// cannot tell these apart.
std::uint64_t fileBytesByPath(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return 0;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

std::optional<ztq::plist::Data> dataFromPath(const fs::path& path) {
    std::error_code ec;
    if (path.empty() || fs::is_directory(path, ec)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    ztq::plist::Data data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return data;
}

namespace {

ztq::SizeU fitSize(ztq::SizeU size, ztq::SizeU base, bool enlarge) {
    // Written as a negation so that a NaN side, which fails every comparison, also returns the
    // size unchanged.
    if (!(size.width > 0 && size.height > 0 && base.width > 0 && base.height > 0)) {
        return size;
    }
    // The smaller ratio keeps both sides inside the base: 4000 x 3000 into 800 x 800 gives
    // min(0.2, 0.267) = 0.2, hence 800 x 600.
    const double scale = std::min(base.width / size.width, base.height / size.height);
    if (!enlarge && scale >= 1) {
        return size;
    }
    // Very flat images would otherwise lose a side: 10000 x 2 into 100 x 100 scales to 100 x 0.02,
    // which becomes 100 x 1.
    return {std::max(1.0, size.width * scale), std::max(1.0, size.height * scale)};
}

}  // namespace

ztq::SizeU sizeForPreviewFitImage(ztq::SizeU size, ztq::SizeU base) {
    return fitSize(size, base, false);
}

ztq::SizeU resizeKeepRatio(ztq::SizeU size, ztq::SizeU base) {
    return fitSize(size, base, true);
}

int osVersionNumber(std::string_view version) {
    int parts[3] = {0, 0, 0};
    std::size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        const std::size_t begin = at;
        // At most four digits are taken per part, which keeps the result within int. The fifth
        // digit of a longer run is not a dot, so parsing ends there: "20231.5" counts as 2023.
        while (at < version.size() && version[at] >= '0' && version[at] <= '9' && at - begin < 4) {
            parts[k] = parts[k] * 10 + (version[at] - '0');
            ++at;
        }
        // No digit at the very start means no version. A later empty part just ends the text, so
        // "11." gives 110000.
        if (at == begin) {
            if (k == 0) {
                return 0;
            }
            break;
        }
        if (at >= version.size() || version[at] != '.') {
            break;
        }
        ++at;
    }
    // The caps stop one part from spilling into the next: "10.150" gives 109900 instead of 115000,
    // which would read as major version 11.
    return parts[0] * 10000 + std::min(parts[1], 99) * 100 + std::min(parts[2], 99);
}

int currentOSVersion() {
    // The system does not change while the program runs.
    static const int version = osVersionNumber(QSysInfo::productVersion().toStdString());
    return version;
}

bool checkAndMakeTargetDirectory(const std::string& path) {
    if (path.empty() || path.front() != '/')
        return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    // create_directories returns false for a folder that already exists, so the answer comes from
    // looking at the path afterwards.
    return fs::is_directory(path, ec);
}

// The copy step of enhancedMovePath for moves between file systems. The type and mode are read
// from the open descriptor, so they belong to the very file whose bytes are copied.
static bool copyExclusive(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    // O_EXCL fails if anything has the destination's name, even a dangling link, which keeps the
    // no-replace rule. The umask may still reduce the permission bits taken from the source.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        // write may accept fewer bytes than asked, so the rest of the buffer is offered again
        // until all n are out.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    // Late write errors can surface in fsync or close, and the caller deletes the source on
    // success, so both must succeed first.
    ok = ok && ::fsync(out) == 0;
    // close stands on the left so that it runs even when an earlier step has failed.
    ok = (::close(out) == 0) && ok;
    ::close(in);
    // The exclusive open proved that this call created the destination, so deleting a partial copy
    // cannot remove someone else's file.
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

// Tries three ways in turn: a hard link for regular files, a no-replace rename, then a copy when
// the two paths lie on different file systems. A false from the last unlink of a link or copy
// leaves the file under both names.
bool enhancedMovePath(const fs::path& from, const fs::path& to) {
    if (from.empty() || to.empty())
        return false;
    struct stat st {};
    // lstat looks at the source itself, so a symbolic link is not a regular file here and is moved
    // by the rename as a link.
    if (::lstat(from.c_str(), &st) != 0)
        return false;
    // Hard-link then unlink never replaces an existing destination.
    if (S_ISREG(st.st_mode) && ::link(from.c_str(), to.c_str()) == 0)
        return ::unlink(from.c_str()) == 0;
    if (errno == EEXIST)
        return false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Just a regular file has the copy fallback; a folder or link bound for another file system
    // fails here.
    if (errno != EXDEV || !S_ISREG(st.st_mode))
        return false;
    if (!copyExclusive(from, to))
        return false;
    return ::unlink(from.c_str()) == 0;
}

// lstat makes a link in the folder's place fail the directory test. The mode must be exactly 0700,
// so a folder with any group or other access is refused.
static bool safeOwnDir(const fs::path& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0777) == 0700;
}

std::optional<fs::path> privateTempBase() {
    fs::path root;
    // The variable counts if it holds an absolute path; a relative one would make the base depend
    // on the working directory.
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/')
        root = run;
    else {
        std::error_code ec;
        root = fs::temp_directory_path(ec);
        if (ec)
            root = "/tmp";
    }
    const fs::path base = root / ("quillmark-" + std::to_string(::getuid()));
    // An existing entry is accepted for now, since safeOwnDir judges a found folder and a new one
    // alike.
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!safeOwnDir(base))
        return std::nullopt;
    return base;
}

bool removeTreeNoFollow(const fs::path& path) {
    // std::filesystem::remove_all removes a link itself and never descends through it.
    std::error_code ec;
    fs::remove_all(path, ec);
    return !ec;
}

std::optional<fs::path> tmpImageFolderPath(const std::string& deviceName) {
    // The name becomes part of a single path component, so a slash must not get in. "Cam1" gives
    // "Qmk_Cam1_Tmp" under the base; the folder itself need not exist yet.
    if (!isValidNameInString(deviceName) || deviceName.empty() || isHeadCharDotInString(deviceName))
        return std::nullopt;
    const auto base = privateTempBase();
    if (!base)
        return std::nullopt;
    return *base / ("Qmk_" + deviceName + "_Tmp");
}

bool removeTmpFolder(const std::string& deviceName) {
    const auto folder = tmpImageFolderPath(deviceName);
    return folder && removeTreeNoFollow(*folder);
}

bool createTmpFolder(const std::string& deviceName) {
    const auto folder = tmpImageFolderPath(deviceName);
    // Whatever an earlier run left goes first, so calling this again discards all images in the
    // folder.
    if (!folder || !removeTreeNoFollow(*folder))
        return false;
    if (::mkdir(folder->c_str(), 0700) != 0)
        return false;
    // "Multi" is not made here; createAndMultiFolderPath adds it when asked for.
    return ::mkdir((*folder / "tmpImg").c_str(), 0700) == 0 &&
           ::mkdir((*folder / "dstImg").c_str(), 0700) == 0;
}

std::optional<fs::path> createAndSubFolderPath(const std::string& deviceName, const std::string& sub) {
    const auto folder = tmpImageFolderPath(deviceName);
    if (!folder || !isValidNameInString(sub) || sub.empty() || isHeadCharDotInString(sub))
        return std::nullopt;
    struct stat st {};
    // The device's folder is not created on demand: without an earlier createTmpFolder, or after
    // removeTmpFolder, the call ends here.
    if (::lstat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    const fs::path path = *folder / sub;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    // mkdir reports EEXIST for a file or link of that name too, so this second look confirms a
    // real folder.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return path;
}

namespace {

// Without the plist entry the name is empty, which tmpImageFolderPath refuses, so the overloads
// below fail instead of sharing a nameless folder.
std::string ownDeviceName() {
    const std::optional<ztq::plist::Value> name = objectFromInfoDict("VUDeviceName");
    const std::string* text = name ? name->asString() : nullptr;
    return text ? *text : std::string();
}

std::optional<std::string> pathFormat(const std::optional<fs::path>& folder, const char* name) {
    if (!folder) {
        return std::nullopt;
    }
    // Nothing is formatted here; "%d" stays in the text for the caller to fill in with an image
    // number.
    return (*folder / name).string();
}

}  // namespace

std::optional<fs::path> tmpImageFolderPath() {
    return tmpImageFolderPath(ownDeviceName());
}

bool createTmpFolder() {
    return createTmpFolder(ownDeviceName());
}

bool removeTmpFolder() {
    return removeTmpFolder(ownDeviceName());
}

std::optional<fs::path> createAndTmpImgFolderPath() {
    return createAndSubFolderPath(ownDeviceName(), "tmpImg");
}

std::optional<fs::path> createAndDstImgFolderPath() {
    return createAndSubFolderPath(ownDeviceName(), "dstImg");
}

std::optional<fs::path> createAndMultiFolderPath() {
    return createAndSubFolderPath(ownDeviceName(), "Multi");
}

bool removeMultiFolder() {
    const std::optional<fs::path> folder = tmpImageFolderPath();
    // Removing a folder that is not there counts as success, so true also means there was no
    // "Multi".
    return folder && removeTreeNoFollow(*folder / "Multi");
}

std::optional<std::string> tmpBaseImageFilePathFormat() {
    return pathFormat(createAndTmpImgFolderPath(), "tmpImg_%d");
}

std::optional<std::string> tmpDstImageFilePathFormat() {
    return pathFormat(createAndDstImgFolderPath(), "dstImg_%d");
}

namespace {

[[noreturn]] void throwArchiveError(std::string reason) {
    ztq::plist::Dictionary info;
    info.set(kArchiveErrorReasonKey, std::move(reason));
    throw qmk::QmkException("Err_UnknownError", std::move(info));
}

}  // namespace

std::optional<ztq::plist::Data> encodeDictToData(const std::optional<ztq::plist::Value>& value) {
    if (!value || value->isNil()) {
        return std::nullopt;
    }
    std::string error;
    std::optional<ztq::plist::Data> data = ztq::plist::encodeArchive(*value, &error);
    if (!data) {
        throwArchiveError(std::move(error));
    }
    return data;
}

std::optional<ztq::plist::Value> decodeDataToDict(const std::optional<ztq::plist::Data>& data) {
    // Missing data is the sole case that gives nullopt; data that is present but empty still goes
    // to the decoder, and a failure there throws.
    if (!data) {
        return std::nullopt;
    }
    std::string error;
    std::optional<ztq::plist::Value> value = ztq::plist::decodeArchive(*data, &error);
    if (!value) {
        throwArchiveError(std::move(error));
    }
    return value;
}

bool isEqualToLocaleStr(const std::string& locale) {
    return !locale.empty() && currentLocaleStr() == locale;
}

void rotate_Image1Bpp(std::uint8_t* dst, int dstLine, const std::uint8_t* src, int srcW, int srcH,
                      int direct) {
    if (!dst || !src || srcW <= 0 || srcH <= 0 || direct < 0 || direct > 2) {
        return;
    }
    const std::size_t rowBytes = (static_cast<std::size_t>(srcW) + 7) / 8;
    // Bit 7 is the leftmost pixel: x = 10 reads byte 10 >> 3 = 1, shifted right by 7 - 2 = 5.
    auto pixel = [&](const std::uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; };
    auto setPixel = [&](int i) { dst[i >> 3] = static_cast<std::uint8_t>(dst[i >> 3] | (0x80 >> (i & 7))); };
    if (direct == 2) {
        // setPixel can only turn bits on, so old contents of the line would show through without
        // this clearing.
        std::fill_n(dst, rowBytes, std::uint8_t{0});
        for (int i = 0; i < srcW; ++i) {
            // `src` already points at the wanted row in this direction, so `dstLine` plays no
            // part. With srcW = 10, output pixel 0 comes from source pixel 9.
            if (pixel(src, srcW - 1 - i)) {
                setPixel(i);
            }
        }
        return;
    }
    std::fill_n(dst, (static_cast<std::size_t>(srcH) + 7) / 8, std::uint8_t{0});
    const int x = direct == 1 ? srcW - 1 - dstLine : dstLine;
    if (x < 0 || x >= srcW) {
        return;  // no such column: reading it would leave the image
    }
    for (int i = 0; i < srcH; ++i) {
        // Direct 0 climbs from the last row, so with srcH = 4 the rows are read 3, 2, 1, 0.
        const int y = direct == 1 ? i : srcH - 1 - i;
        if (pixel(src + static_cast<std::size_t>(y) * rowBytes, x)) {
            setPixel(i);
        }
    }
}

}  // namespace QmkUtilsMethod
