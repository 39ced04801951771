// A private temporary folder for a benchmark's files, removed with everything in it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace ztq::bench {

struct TempFolder {
    std::filesystem::path path;  // empty when it could not be made

    explicit TempFolder(const char* prefix) {
        std::string name =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + ".XXXXXX")).string();
        path = ::mkdtemp(name.data()) != nullptr ? std::filesystem::path(name) : std::filesystem::path();
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path.empty()) {
            std::filesystem::remove_all(path, ec);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

}  // namespace ztq::bench
