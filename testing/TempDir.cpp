/*
 * Makes a uniquely named folder under the system's temporary path, and moves whole files to and
 * from strings without newline translation.
 */
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ztq::test {

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "ztq-tmp-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so `templ` holds the real name afterwards.
    if (::mkdtemp(templ.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace ztq::test
