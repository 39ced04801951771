/*
 * Keeps at most one process-wide logger, which createLogger installs only once its file has
 * opened, so writeLog can use m_file without testing it. Before creation, after release or when no
 * log file exists, writing does nothing. CVumRaster, which is independent of the logger, keeps
 * m_data and m_size in step.
 */
#include "core/VumLogger.h"

#include <cstdarg>
#include <new>

#include "core/SafeLogFile.h"

namespace Vum {

VumLogger* VumLogger::Instance = nullptr;

VumLogger::VumLogger() : m_file(nullptr) {}

VumLogger::VumLogger(const char* path)
    : m_file(detail::openExistingLogFile(path, detail::LogFileMode::Truncate)) {}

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

bool VumLogger::isLogOn() {
    return Instance != nullptr;
}

void VumLogger::writeLog(const char* format, ...) {
    if (Instance == nullptr) {
        return;
    }
    char buffer[2048];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A negative count means a formatting error, so the buffer is not written; text that is too
    // long arrives here cut but terminated.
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

CVumRaster::~CVumRaster() {
    delete[] m_data;
}

bool CVumRaster::SetSize(uint32_t size) {
    if (size == 0) {
        return false;
    }
    // The old buffer goes first, so a failed allocation leaves the raster empty.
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
