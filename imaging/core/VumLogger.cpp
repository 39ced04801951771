#include "core/VumLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <new>

namespace Vum {

VumLogger* VumLogger::Instance = nullptr;

namespace {

// Opens an existing log for writing and empties it; -1 unless it is a regular
// file of this user reached without a link.
int openExistingLog(const char* path) {
    if (path == nullptr) {
        return -1;
    }
    const int fd = ::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

VumLogger::VumLogger() : m_file(nullptr) {}

VumLogger::VumLogger(const char* path) : m_file(nullptr) {
    const int fd = openExistingLog(path);
    if (fd < 0) {
        return;
    }
    m_file = ::fdopen(fd, "w");
    if (m_file == nullptr) {
        ::close(fd);
    }
}

VumLogger::~VumLogger() {
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
}

void VumLogger::createLogger(const char* path) {
    if (Instance != nullptr) {
        return;
    }
    auto* logger = new (std::nothrow) VumLogger(path);
    if (logger == nullptr) {
        return;
    }
    if (logger->isOpen()) {
        Instance = logger;
    } else {
        delete logger;
    }
}

bool VumLogger::isLogOn() { return Instance != nullptr; }

void VumLogger::writeLog(const char* format, ...) {
    if (Instance == nullptr) {
        return;
    }
    char buffer[2048];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) {
        return;
    }
    std::fputs(buffer, Instance->m_file);
    std::fputc('\n', Instance->m_file);
    std::fflush(Instance->m_file);
}

void VumLogger::releaseLogger() {
    if (Instance == nullptr) {
        return;
    }
    VumLogger* logger = Instance;
    Instance = nullptr;
    delete logger;
}

}  // namespace Vum

CVumRaster::CVumRaster() : m_data(nullptr), m_size(0) {}

CVumRaster::~CVumRaster() { delete[] m_data; }

bool CVumRaster::SetSize(uint32_t size) {
    if (size == 0) {
        return false;
    }
    Clear();
    m_data = new (std::nothrow) unsigned char[size];
    if (m_data == nullptr) {
        return false;
    }
    m_size = size;
    return true;
}

void CVumRaster::Clear() {
    delete[] m_data;
    m_data = nullptr;
    m_size = 0;
}
