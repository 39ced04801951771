// Opening of the library's fixed-name log files. They live in a shared folder,
// so a log is used only when its file already exists, is reached without a
// link, is a regular file and belongs to this user; otherwise logging stays off.
#pragma once

#include <cstdio>

namespace Vum::detail {

enum class LogFileMode {
    Truncate,  // empty the file on opening
    Append,    // keep its contents and write at its end
};

// The existing log at `path` opened for writing, or null when there is no such
// file or it fails the rules above. The caller closes it with fclose.
std::FILE* openExistingLogFile(const char* path, LogFileMode mode);

}  // namespace Vum::detail
