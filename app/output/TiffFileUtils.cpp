/*
 * Joins and alters TIFF files in place, on their raw bytes. A TIFF is a chain of directories, each
 * followed by a link to the next, with 0 at the end; walkLinks records and checks those links for
 * the joining code. ConcatTiff appends a whole file, hooks it to the last link and shifts the
 * offsets inside it. It takes little-endian files, and ConvertII turns a big-endian file with one
 * directory into that order. Failures travel up as non-zero codes, which works because kTiffOK is
 * 0.
 */
#include "TiffFileUtils.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

namespace qmk {

// ConcatTiff and ConvertII set this to 0x4949 on a little-endian host and 0x4D4D on a big-endian
// one. The byte helpers below do not depend on it.
std::atomic<int> MyEndian{0};

namespace {

constexpr std::size_t kCopyPiece = 1024;
// Offsets in the file are 32 bits wide, so a joined file must not be longer than this.
constexpr std::int64_t kMaxOffset = std::numeric_limits<std::uint32_t>::max();

// The bytes 31 32 33 34 read as 0x34333231 when the lowest byte comes first. The results are the
// TIFF marks "II" and "MM" as numbers.
int hostEndian() {
    const char probe[4] = {'1', '2', '3', '4'};
    std::uint32_t value = 0;
    std::memcpy(&value, probe, sizeof value);
    return value == 0x34333231u ? 0x4949 : 0x4D4D;
}

// Values are assembled byte by byte, so a file's order is read the same on any host.
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened before the shift: as a plain int, a top byte of 0x80 or more would run into
// the sign bit.
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
std::uint32_t be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
void putLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void putLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A short read, such as one past the end of the file, counts as a failure. The seek also has a
// second job: C requires one between reading and writing on the same update stream.
int readAt(std::FILE* f, std::int64_t pos, void* buf, std::size_t n) {
    if (::fseeko(f, pos, SEEK_SET) != 0)
        return kTiffSeekFailed;
    return std::fread(buf, 1, n, f) == n ? kTiffOK : kTiffReadFailed;
}

// Success means the bytes reached stdio's buffer. A full disk may show up as late as fclose, which
// is why the callers check that too.
int writeAt(std::FILE* f, std::int64_t pos, const void* buf, std::size_t n) {
    if (::fseeko(f, pos, SEEK_SET) != 0)
        return kTiffSeekFailed;
    return std::fwrite(buf, 1, n, f) == n ? kTiffOK : kTiffWriteFailed;
}

int writeLe32At(std::FILE* f, std::int64_t pos, std::uint32_t v) {
    std::uint8_t b[4];
    putLe32(b, v);
    return writeAt(f, pos, b, sizeof b);
}

// Runs `work` on the file opened for update; a failed close turns success into
// kTiffCloseFirstFailed.
int updateInPlace(const char* path, int (*work)(std::FILE*)) {
    std::FILE* f = std::fopen(path, "r+b");
    if (!f)
        return kTiffOpenFirstFailed;
    const int rc = work(f);
    const bool closed = std::fclose(f) == 0;
    return rc == kTiffOK && !closed ? kTiffCloseFirstFailed : rc;
}

// Bytes of one value of a field type; 0 for a type no rule knows.
std::uint32_t typeSize(std::uint16_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:
            return 1;
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
            return 4;
        default:
            return type > 9 || type == 5 ? 8 : 0;
    }
}

// The number must be 42, so a BigTIFF, which carries 43, is refused.
bool littleEndianHeader(const std::uint8_t* h) {
    return h[0] == 'I' && h[1] == 'I' && le16(h + 2) == 42;
}

// A link and the place in the file where it is stored, so that it can be overwritten later.
struct Link {
    std::uint32_t value;
    std::int64_t pos;
};

// Reads up to `steps` links from offset 4 (every link when steps < 0) into `links`; a 0
// link ends the walk and is recorded. A directory outside the file, one met twice or one
// past kMaxTiffDirectories gives 1.
int walkLinks(std::FILE* f, std::int64_t size, std::int64_t steps, std::vector<Link>& links) {
    std::uint8_t header[4];
    if (size < 8 || readAt(f, 0, header, sizeof header) != kTiffOK || !littleEndianHeader(header))
        return kTiffNotExpected;
    std::unordered_set<std::uint32_t> seen;
    std::int64_t pos = 4;
    // A chain of n directories yields n + 1 links, the last being 0. With steps 0 just the header
    // is checked and the list stays empty.
    while (steps < 0 || static_cast<std::int64_t>(links.size()) < steps) {
        std::uint8_t b[4];
        if (int rc = readAt(f, pos, b, 4))
            return rc;
        const std::uint32_t link = le32(b);
        links.push_back({link, pos});
        if (link == 0)
            break;
        // The set stops a chain that loops back on itself, which would otherwise never reach a 0
        // link.
        if (static_cast<std::int64_t>(link) + 2 > size || !seen.insert(link).second ||
            seen.size() > static_cast<std::size_t>(kMaxTiffDirectories))
            return kTiffNotExpected;
        std::uint8_t n[2];
        if (int rc = readAt(f, link, n, 2))
            return rc;
        // The next link follows the 2-byte entry count and the 12-byte entries: a directory at 8
        // with 10 entries has it at 8 + 2 + 120 = 130.
        pos = static_cast<std::int64_t>(link) + 2 + 12 * static_cast<std::int64_t>(le16(n));
        if (pos + 4 > size)
            return kTiffNotExpected;
    }
    return kTiffOK;
}

// Moves one entry's file offsets by `delta`; arrays it points to are rewritten in the file.
int rebaseEntry(std::FILE* f, std::int64_t size, std::uint8_t* e, std::uint32_t delta) {
    const std::uint16_t tag = le16(e);
    const std::uint16_t type = le16(e + 2);
    const std::uint32_t count = le32(e + 4);
    const std::uint32_t value = le32(e + 8);
    // Multiplied in 64 bits, since a large count would wrap in 32.
    const std::uint64_t bytes = static_cast<std::uint64_t>(typeSize(type)) * count;
    bool moveField = false;
    bool moveArray = false;
    switch (tag) {
        case 273:  // StripOffsets
        case 513:  // JPEGInterchangeFormat
        case 519:  // JPEGQTables
        case 520:  // JPEGDCTables
        case 521:  // JPEGACTables
            moveField = true;
            // One offset sits in the field itself. Several sit in an array the field points to, so
            // both the pointer and each element must move.
            moveArray = count > 1;
            break;
        case 258:  // BitsPerSample
            // Two 16-bit values fill the 4-byte field; three take 6 bytes and lie elsewhere, so
            // then the field is an offset.
            moveField = count > 2;
            break;
        default:
            // Only a value held outside the entry has an offset (two SHORT strip byte
            // counts fit in it); types without a size rule are left.
            moveField = type == 5 || (typeSize(type) != 0 && typeSize(type) <= 4 && bytes > 4);
            break;
    }
    if (!moveField)
        return kTiffOK;
    // The joined size fits in 32 bits, so this test also keeps the sum below from wrapping.
    if (static_cast<std::int64_t>(value) + delta > size)
        return kTiffNotExpected;
    const std::uint32_t moved = value + delta;
    putLe32(e + 8, moved);
    if (!moveArray)
        return kTiffOK;
    const std::uint64_t arrayBytes = 4ull * count;
    // Checked before the buffer is made, so a damaged count cannot ask for gigabytes of memory.
    if (moved + arrayBytes > static_cast<std::uint64_t>(size))
        return kTiffNotExpected;
    std::vector<std::uint8_t> array(arrayBytes);
    if (int rc = readAt(f, moved, array.data(), array.size()))
        return rc;
    for (std::uint32_t i = 0; i < count; ++i)
        putLe32(array.data() + 4 * i, le32(array.data() + 4 * i) + delta);
    return writeAt(f, moved, array.data(), array.size());
}

// Rebases every directory of the chain that lies above `delta` (an appended one).
int rebaseAppended(std::FILE* f, std::int64_t size, std::uint32_t delta) {
    std::vector<Link> links;
    if (int rc = walkLinks(f, size, -1, links))
        return rc;
    for (const Link& link : links) {
        // The shift equals the old destination size, so old directories lie below it and appended
        // ones above: with 1000 old bytes, a source directory at 8 is now at 1008.
        if (link.value <= delta)
            continue;
        std::uint8_t n[2];
        if (int rc = readAt(f, link.value, n, 2))
            return rc;
        std::vector<std::uint8_t> entries(12 * static_cast<std::size_t>(le16(n)));
        if (int rc = readAt(f, static_cast<std::int64_t>(link.value) + 2, entries.data(), entries.size()))
            return rc;
        // The entries are saved after all of them have been shifted in memory, so a refused entry
        // leaves this directory's own bytes unwritten.
        for (std::size_t at = 0; at < entries.size(); at += 12)
            if (int rc = rebaseEntry(f, size, entries.data() + at, delta))
                return rc;
        if (int rc = writeAt(f, static_cast<std::int64_t>(link.value) + 2, entries.data(), entries.size()))
            return rc;
    }
    return kTiffOK;
}

int copyAll(std::FILE* from, std::FILE* to, std::int64_t toPos) {
    if (::fseeko(from, 0, SEEK_SET) != 0 || ::fseeko(to, toPos, SEEK_SET) != 0)
        return kTiffSeekFailed;
    std::array<std::uint8_t, kCopyPiece> piece;
    for (;;) {
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), from);
        // fread gives 0 both at the end of the file and on an error, and ferror tells them apart.
        if (got == 0)
            return std::ferror(from) ? kTiffReadFailed : kTiffOK;
        if (std::fwrite(piece.data(), 1, got, to) != got)
            return kTiffWriteFailed;
    }
}

}  // namespace

// Leaves the stream at its end, so a caller must seek before it reads. A failure gives -1.
std::int64_t GetFileSize(std::FILE* file) {
    if (::fseeko(file, 0, SEEK_END) != 0)
        return -1;
    return ::ftello(file);
}

// A negative count walks the whole chain and returns the number of directories; otherwise the
// count-th link is looked up. In a file of two pages count 3 finds the closing 0, and count 4 is
// refused. Count 0 leaves link and linkPos as they were.
int SearchLinkPos(std::FILE* file, int& count, std::uint32_t& link, std::int64_t& linkPos,
                  std::int64_t& endPos) {
    const std::int64_t size = GetFileSize(file);
    if (size < 0)
        return kTiffSeekFailed;
    std::vector<Link> links;
    int rc = walkLinks(file, size, count < 0 ? -1 : count, links);
    if (rc == kTiffOK) {
        if (count < 0)
            count = static_cast<int>(links.size()) - 1;
        else if (!links.empty() && links.back().value == 0 && static_cast<int>(links.size()) < count)
            rc = kTiffNotExpected;
        if (!links.empty()) {
            link = links.back().value;
            linkPos = links.back().pos;
        }
    }
    endPos = GetFileSize(file);
    return endPos < 0 && rc == kTiffOK ? kTiffSeekFailed : rc;
}

// Appends srcPath to dstPath. "First" in the error codes stands for the destination and "second"
// for the source. A failure during copying or relinking cuts the destination back to its old size.
int ConcatTiff(const char* dstPath, const char* srcPath) {
    MyEndian = hostEndian();
    std::FILE* dst = std::fopen(dstPath, "r+b");
    if (!dst)
        return kTiffOpenFirstFailed;
    // Negative asks for the whole chain, which puts the page count here and the closing 0 link's
    // position in lastLinkPos.
    int dirs = -1;
    std::uint32_t lastLink = 0;
    std::int64_t lastLinkPos = 0;
    std::int64_t dstSize = 0;
    if (int rc = SearchLinkPos(dst, dirs, lastLink, lastLinkPos, dstSize)) {
        std::fclose(dst);
        return rc;
    }
    std::FILE* src = std::fopen(srcPath, "rb");
    if (!src) {
        std::fclose(dst);
        return kTiffOpenSecondFailed;
    }
    auto closeBoth = [&](int rc) {
        std::fclose(dst);
        std::fclose(src);
        return rc;
    };

    // The whole source chain is checked before a byte is copied.
    const std::int64_t srcSize = GetFileSize(src);
    std::vector<Link> srcLinks;
    if (srcSize < 0)
        return closeBoth(kTiffSeekFailed);
    if (int rc = walkLinks(src, srcSize, -1, srcLinks))
        return closeBoth(rc);
    // A source without a page would join as a success that adds nothing.
    if (srcLinks.front().value == 0)
        return closeBoth(kTiffNotExpected);
    // Every source offset grows by the destination size, so limiting the joined size keeps the
    // shifted offsets within 32 bits.
    if (dstSize + srcSize > kMaxOffset)
        return closeBoth(kTiffTooLarge);
    const auto delta = static_cast<std::uint32_t>(dstSize);

    int rc = copyAll(src, dst, dstSize);
    // The first link goes into the destination's closing link, later ones into their own copied
    // places. With 1000 old bytes and source directories at 8 and 500, 1008 is written at
    // lastLinkPos and 1500 at 1000 plus the second link's position. The closing 0 is skipped, or
    // the shift would make it point somewhere.
    for (std::size_t k = 0; rc == kTiffOK && k < srcLinks.size() && srcLinks[k].value != 0; ++k) {
        const std::int64_t at = k == 0 ? lastLinkPos : dstSize + srcLinks[k].pos;
        rc = writeLe32At(dst, at, srcLinks[k].value + delta);
    }
    if (rc == kTiffOK)
        rc = rebaseAppended(dst, dstSize + srcSize, delta);
    if (rc == kTiffOK) {
        // In a damaged source an array can overlap a directory, so rebasing it moves a
        // link: the joined chain must still walk through every page.
        std::vector<Link> joined;
        std::fflush(dst);
        rc = walkLinks(dst, dstSize + srcSize, -1, joined);
        // Two old pages and three new ones give 2 + 4 = 6 links, as srcLinks includes the closing
        // 0.
        if (rc == kTiffOK && joined.size() != static_cast<std::size_t>(dirs) + srcLinks.size())
            rc = kTiffNotExpected;
    }
    if (rc != kTiffOK) {
        // Back to the old pages: the old size and the old last link, so the file stays readable.
        std::fflush(dst);
        // ftruncate works on the descriptor, beneath stdio. Bytes still in the buffer have to be
        // flushed first, or they would be written later and lengthen the file again.
        if (::ftruncate(::fileno(dst), dstSize) == 0)
            writeLe32At(dst, lastLinkPos, 0);
        return closeBoth(rc);
    }
    // Both files are closed before either result is looked at, so neither stays open when the
    // other fails.
    const bool dstClosed = std::fclose(dst) == 0;
    const bool srcClosed = std::fclose(src) == 0;
    if (!dstClosed)
        return kTiffCloseFirstFailed;
    return srcClosed ? kTiffOK : kTiffCloseSecondFailed;
}

namespace {

// ConvertII's work on the file opened for update.
int convertIIOpen(std::FILE* f) {
    std::uint8_t header[8];
    if (int rc = readAt(f, 0, header, sizeof header))
        return rc;
    // Already in the wanted order: the file is left as it is and reported as a success.
    if (header[0] == 'I' && header[1] == 'I')
        return kTiffOK;
    if (header[0] != 'M' || header[1] != 'M' || be16(header + 2) != 42)
        return kTiffNotExpected;

    // Everything is read and checked before the first write, so a refused file stays whole.
    const std::int64_t size = GetFileSize(f);
    const std::uint32_t ifd = be32(header + 4);
    std::uint8_t nb[2];
    // The header takes the first 8 bytes, so a directory cannot start before offset 8.
    if (size < 0 || ifd < 8 || static_cast<std::int64_t>(ifd) + 2 > size)
        return kTiffNotExpected;
    if (int rc = readAt(f, ifd, nb, 2))
        return rc;
    const std::uint16_t n = be16(nb);
    const std::int64_t entriesPos = static_cast<std::int64_t>(ifd) + 2;
    if (entriesPos + 12 * static_cast<std::int64_t>(n) + 4 > size)
        return kTiffNotExpected;
    // The extra 4 bytes hold the link to the next directory, which is tested below.
    std::vector<std::uint8_t> entries(12 * static_cast<std::size_t>(n) + 4);
    if (int rc = readAt(f, entriesPos, entries.data(), entries.size()))
        return rc;
    // A second directory would stay big-endian behind a little-endian header.
    if (be32(entries.data() + 12 * n) != 0)
        return kTiffNotExpected;

    // An array of values stored away from its entry, noted now and turned once all entries have
    // passed.
    struct Outside {
        std::uint32_t offset;
        std::uint32_t words;  // values to swap
        std::uint32_t width;  // 2 or 4 bytes
    };
    std::vector<Outside> outside;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* e = entries.data() + 12 * i;
        const std::uint16_t type = be16(e + 2);
        const std::uint32_t count = be32(e + 4);
        const std::uint64_t bytes = static_cast<std::uint64_t>(typeSize(type)) * count;
        // Tag, type and count are turned in memory. From here on the local copies hold the values,
        // since the big-endian readers no longer fit these bytes.
        putLe16(e, be16(e));
        putLe16(e + 2, type);
        putLe32(e + 4, count);
        // Up to 4 bytes are the value itself. Two 16-bit values are swapped one by one, because
        // reversing all 4 bytes would also exchange the two.
        if (bytes <= 4) {
            if (typeSize(type) == 2) {
                std::swap(e[8], e[9]);
                std::swap(e[10], e[11]);
            } else if (typeSize(type) == 4) {
                putLe32(e + 8, be32(e + 8));
            }
            continue;
        }
        const std::uint32_t offset = be32(e + 8);
        putLe32(e + 8, offset);
        Outside o{offset, 0, 0};
        if (type == 3 || type == 8)
            o = {offset, count, 2};
        else if (type == 4 || type == 9)
            o = {offset, count, 4};
        else if (type == 5 || type == 10)
            o = {offset, 2 * count, 4};
        // Text and other byte-wide data have no byte order, so turning their offset is enough.
        if (o.words == 0)
            continue;
        if (static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(o.words) * o.width >
            static_cast<std::uint64_t>(size))
            return kTiffNotExpected;
        outside.push_back(o);
    }

    for (const Outside& o : outside) {
        std::vector<std::uint8_t> values(static_cast<std::size_t>(o.words) * o.width);
        if (int rc = readAt(f, o.offset, values.data(), values.size()))
            return rc;
        for (std::size_t at = 0; at < values.size(); at += o.width) {
            if (o.width == 2)
                putLe16(values.data() + at, be16(values.data() + at));
            else
                putLe32(values.data() + at, be32(values.data() + at));
        }
        if (int rc = writeAt(f, o.offset, values.data(), values.size()))
            return rc;
    }
    putLe16(nb, n);
    std::uint8_t newHeader[8] = {'I', 'I', 42, 0};
    putLe32(newHeader + 4, ifd);
    // The last 4 bytes of the buffer are not written: they are the 0 link, which reads the same in
    // both orders.
    if (int rc = writeAt(f, entriesPos, entries.data(), 12 * static_cast<std::size_t>(n)))
        return rc;
    if (int rc = writeAt(f, ifd, nb, 2))
        return rc;
    // The header goes last. A file marked "II" is returned untouched by a later call, so the mark
    // must not precede the turned contents.
    if (int rc = writeAt(f, 0, newHeader, sizeof newHeader))
        return rc;
    return kTiffOK;
}

}  // namespace

int ConvertII(const char* path) {
    MyEndian = hostEndian();
    return updateInPlace(path, convertIIOpen);
}

namespace {

// FixBilevelTiffPhotometricInterpretation's work on the file opened for update.
int fixBilevelOpen(std::FILE* f) {
    std::uint8_t header[8];
    if (int rc = readAt(f, 0, header, sizeof header))
        return rc;
    const bool little = header[0] == 'I' && header[1] == 'I';
    auto u16 = [little](const std::uint8_t* p) { return little ? le16(p) : be16(p); };
    auto u32 = [little](const std::uint8_t* p) { return little ? le32(p) : be32(p); };
    const std::int64_t size = GetFileSize(f);
    if (size < 0)
        return kTiffSeekFailed;

    // Applies the same loop and size limits as walkLinks, which cannot serve here because it
    // refuses big-endian files.
    std::unordered_set<std::uint32_t> seen;
    std::vector<std::uint8_t> entries;
    for (std::uint32_t ifd = u32(header + 4); ifd != 0;) {
        if (static_cast<std::int64_t>(ifd) + 2 > size || !seen.insert(ifd).second ||
            seen.size() > static_cast<std::size_t>(kMaxTiffDirectories))
            return kTiffNotExpected;
        std::uint8_t nb[2];
        if (int rc = readAt(f, ifd, nb, 2))
            return rc;
        const std::uint16_t n = u16(nb);
        const std::int64_t entriesPos = static_cast<std::int64_t>(ifd) + 2;
        if (entriesPos + 12 * static_cast<std::int64_t>(n) + 4 > size)
            return kTiffNotExpected;
        entries.resize(12 * static_cast<std::size_t>(n) + 4);
        if (int rc = readAt(f, entriesPos, entries.data(), entries.size()))
            return rc;
        std::int64_t valuePos = -1;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* e = entries.data() + 12 * i;
            // Tag 262 is PhotometricInterpretation. Its 16-bit value fills the first half of the
            // value field in both byte orders, so offset 8 fits either. An entry that is already 0
            // causes no write.
            if (u16(e) == 262 && u16(e + 8) != 0)
                valuePos = entriesPos + 12 * static_cast<std::int64_t>(i) + 8;
        }
        if (valuePos >= 0) {
            // Two zero bytes mean 0 in either order, so no conversion is needed.
            const std::uint8_t zero[2] = {0, 0};
            if (int rc = writeAt(f, valuePos, zero, sizeof zero))
                return rc;
        }
        // Taken from the buffer read before the write, so the walk goes on without another read.
        ifd = u32(entries.data() + 12 * static_cast<std::size_t>(n));
    }
    return kTiffOK;
}

}  // namespace

int FixBilevelTiffPhotometricInterpretation(const char* path) {
    return updateInPlace(path, fixBilevelOpen);
}

}  // namespace qmk
