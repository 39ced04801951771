// The multi-page TIFF join on files it did not write: the first two bytes give the
// destination's length, the rest is split into the destination and the source page.
// A failed join must leave the destination as it was; a successful one a chain that
// walks to its end through more pages than before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "FuzzFile.h"
#include "TiffFileUtils.h"

namespace {

std::vector<char> readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file's directory count, -1 when its chain does not walk.
int pages(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    int count = -1;
    std::uint32_t link = 0;
    std::int64_t linkPos = 0, endPos = 0;
    const int rc = qmk::SearchLinkPos(f, count, link, linkPos, endPos);
    std::fclose(f);
    return rc == qmk::kTiffOK ? count : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const bool convertFirst = (data[0] & 0x80) != 0;
    std::size_t dstSize = (static_cast<std::size_t>(data[0] & 0x7F) << 8) | data[1];
    data += 2;
    size -= 2;
    if (dstSize > size)
        dstSize = size;
    const auto dst = ztq::fuzz::writeInput("dst.tif", data, dstSize);
    const auto src = ztq::fuzz::writeInput("src.tif", data + dstSize, size - dstSize);

    // The writer turns a big-endian page little-endian before joining it.
    if (convertFirst)
        (void)qmk::ConvertII(src.c_str());

    const std::vector<char> before = readAll(dst);
    const int dstPages = pages(dst);
    const int rc = qmk::ConcatTiff(dst.c_str(), src.c_str());
    if (rc != qmk::kTiffOK) {
        if (readAll(dst) != before)
            std::abort();
        return 0;
    }
    if (dstPages < 0 || pages(dst) <= dstPages)
        std::abort();
    return 0;
}
