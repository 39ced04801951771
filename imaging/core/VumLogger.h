// Vum::VumLogger, the image library's one trace writer, and CVumRaster, its plain
// owned byte buffer.
//
// Logging is switched on from outside: the logger opens its file only when a file
// of that name already exists, and then empties it. The file is opened without
// following links and only when it is a regular file owned by this user, so a
// link planted in a shared folder cannot redirect the truncation.
#pragma once

#include <cstdint>
#include <cstdio>

namespace Vum {

class VumLogger {
public:
    static constexpr const char* kDefaultPath = "/tmp/Rastro.log";

    VumLogger();
    explicit VumLogger(const char* path);
    virtual ~VumLogger();
    VumLogger(const VumLogger&) = delete;
    VumLogger& operator=(const VumLogger&) = delete;

    static void createLogger(const char* path);
    static bool isLogOn();
    // printf-style; at most 2047 characters of text, then a line end and a flush.
    static void writeLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void releaseLogger();

    static VumLogger* Instance;

private:
    bool isOpen() const { return m_file != nullptr; }

    std::FILE* m_file;
};

}  // namespace Vum

class CVumRaster {
public:
    CVumRaster();
    virtual ~CVumRaster();
    CVumRaster(const CVumRaster&) = delete;
    CVumRaster& operator=(const CVumRaster&) = delete;

    // Replaces the buffer by `size` uncleared bytes; 0 keeps the current buffer.
    bool SetSize(uint32_t size);
    uint32_t GetSize() const { return m_size; }
    unsigned char* GetPtr() const { return m_data; }
    void Clear();

private:
    unsigned char* m_data;
    uint32_t m_size;
};
