#include "pdf/PdfStreamWriter.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "Qlmc.h"

namespace qlmc {
namespace {

// Bytes gathered before they go to the file; larger pieces go straight through.
constexpr size_t kBufferSize = size_t{1} << 20;
// The classic cross-reference table has ten digits for an offset.
constexpr uint64_t kMaxOffset = 9999999999ull;

bool writeAll(int fd, const uint8_t* data, size_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

std::string objectRef(uint32_t object) {
    return std::to_string(object) + " 0 R";
}

}  // namespace

std::string pdfNumber(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    std::string s = text;
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

PdfStreamWriter::~PdfStreamWriter() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int PdfStreamWriter::open(const std::string& path) {
    if (m_fd >= 0) {
        return QLMC_ERR_SEQUENCE;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return QLMC_ERR_FILE;
    }
    m_fd = fd;
    m_failed = false;
    m_position = 0;
    m_buffer.clear();
    m_buffer.reserve(kBufferSize);
    m_offsets.assign(kPages + 1, 0);
    m_pages.clear();
    // The second line's bytes above 127 mark the file as binary for transfer tools.
    put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    if (!flush()) {
        ::close(m_fd);
        m_fd = -1;
        return QLMC_ERR_FILE;
    }
    return 0;
}

void PdfStreamWriter::put(std::string_view text) {
    put(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void PdfStreamWriter::put(std::span<const uint8_t> bytes) {
    if (m_buffer.size() + bytes.size() > kBufferSize) {
        flush();
    }
    if (bytes.size() >= kBufferSize) {
        if (!m_failed && !writeAll(m_fd, bytes.data(), bytes.size(), m_position)) {
            m_failed = true;
        }
    } else {
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    }
    m_position += bytes.size();
}

bool PdfStreamWriter::flush() {
    if (!m_buffer.empty()) {
        const uint64_t at = m_position - m_buffer.size();
        if (!m_failed && !writeAll(m_fd, m_buffer.data(), m_buffer.size(), at)) {
            m_failed = true;
        }
        m_buffer.clear();
    }
    return !m_failed;
}

uint32_t PdfStreamWriter::beginObject() {
    const auto object = static_cast<uint32_t>(m_offsets.size());
    m_offsets.push_back(m_position);
    put(std::to_string(object) + " 0 obj\n");
    return object;
}

void PdfStreamWriter::beginPage(double width, double height) {
    m_pageWidth = width;
    m_pageHeight = height;
    m_placed.clear();
    m_pageStart = m_position;
    m_pageObjects = m_offsets.size();
}

int PdfStreamWriter::addImage(const PdfImage& image, double x, double y, double width, double height) {
    const uint32_t object = beginObject();
    put("<< /Type /XObject /Subtype /Image /Width " + std::to_string(image.width) + " /Height " +
        std::to_string(image.height) + " /ColorSpace " + image.colorSpace + " /BitsPerComponent " +
        std::to_string(image.bitsPerComponent) + " " + image.filter + " /Length " +
        std::to_string(image.data.size()) + " >>\nstream\n");
    put(image.data);
    put("\nendstream\nendobj\n");
    m_placed.push_back(Placed{object, x, y, width, height});
    return m_failed ? QLMC_ERR_FILE : 0;
}

int PdfStreamWriter::endPage() {
    std::string content;
    std::string xobjects;
    for (size_t i = 0; i < m_placed.size(); ++i) {
        const Placed& p = m_placed[i];
        const std::string name = "/Im" + std::to_string(i);
        content += "q " + pdfNumber(p.width) + " 0 0 " + pdfNumber(p.height) + " " + pdfNumber(p.x) + " " +
                   pdfNumber(p.y) + " cm " + name + " Do Q\n";
        xobjects += " " + name + " " + objectRef(p.object);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(content.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(content.data()),
                  static_cast<uLong>(content.size()), Z_BEST_COMPRESSION) != Z_OK) {
        return QLMC_ERR_MEMORY;
    }
    const uint32_t contents = beginObject();
    put("<< /Filter /FlateDecode /Length " + std::to_string(packedSize) + " >>\nstream\n");
    put(std::span<const uint8_t>(packed.data(), packedSize));
    put("\nendstream\nendobj\n");

    const uint32_t page = beginObject();
    put("<< /Type /Page /Parent " + objectRef(kPages) + " /MediaBox [0 0 " + pdfNumber(m_pageWidth) + " " +
        pdfNumber(m_pageHeight) + "] /Resources << /XObject <<" + xobjects + " >> >> /Contents " +
        objectRef(contents) + " >>\nendobj\n");
    // The page is in the file once this flush succeeds; a failure is taken back whole.
    if (!flush() || m_position > kMaxOffset) {
        return QLMC_ERR_FILE;
    }
    m_pages.push_back(page);
    m_placed.clear();
    return 0;
}

void PdfStreamWriter::abandonPage() {
    m_buffer.clear();
    m_offsets.resize(m_pageObjects);
    m_placed.clear();
    m_position = m_pageStart;
    // Cutting the file also frees what a full disk could not hold; a file that cannot be
    // cut stays failed, and so does every later page and the close.
    m_failed = ::ftruncate(m_fd, static_cast<off_t>(m_pageStart)) != 0;
}

int PdfStreamWriter::close() {
    if (m_fd < 0) {
        return QLMC_ERR_SEQUENCE;
    }
    m_offsets[kPages] = m_position;
    std::string kids;
    for (const uint32_t page : m_pages) {
        if (!kids.empty()) {
            kids += ' ';
        }
        kids += objectRef(page);
    }
    put(std::to_string(kPages) + " 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count " +
        std::to_string(m_pages.size()) + " >>\nendobj\n");
    m_offsets[kCatalog] = m_position;
    put(std::to_string(kCatalog) + " 0 obj\n<< /Type /Catalog /Pages " + objectRef(kPages) + " >>\nendobj\n");

    const uint64_t xref = m_position;
    bool ok = xref <= kMaxOffset;
    put("xref\n0 " + std::to_string(m_offsets.size()) + "\n0000000000 65535 f \n");
    char entry[32];
    for (size_t n = 1; n < m_offsets.size(); ++n) {
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                      static_cast<unsigned long long>(m_offsets[n]));
        put(entry);
    }
    put("trailer\n<< /Size " + std::to_string(m_offsets.size()) + " /Root " + objectRef(kCatalog) +
        " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    ok = flush() && ok;
    ok = ::fsync(m_fd) == 0 && ok;
    ok = ::close(m_fd) == 0 && ok;
    m_fd = -1;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_offsets.clear();
    m_pages.clear();
    return ok ? 0 : QLMC_ERR_FILE;
}

}  // namespace qlmc
