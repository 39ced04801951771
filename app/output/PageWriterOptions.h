// What the page writers and the output run share: the pages-per-file counts read through
// one clamp, the split rule that says which page starts a file, the current output, the
// file test, and the writers' failure by message key.
#pragma once

#include <memory>
#include <string>

namespace qmk {

class AppMainCntlr;
class OutputModel;

inline constexpr int kMinPagesPerFile = 1;
inline constexpr int kMaxPagesPerFile = 9999;

// A stored pages-per-file count (user defaults, a restored backup) as the writers use it:
// below 1 counts as 1, above 9999 as 9999, so no division ever meets 0.
int clampPagesPerFile(int stored);
int multiPageNum_PDF(const OutputModel& output);
int multiPageNum_TIFF(const OutputModel& output);

// Where page `index` falls in a multi-page output: with splitting, files of `count`
// pages (group = index / count); without, one file (group 0) that page 0 starts.
struct PageSplit {
    int group = 0;
    bool startsFile = false;
    bool endsGroup = false;  // the group's last page (only with splitting)
};
PageSplit pageSplit(bool splitOn, int count, int index);

// The current output of the controller's scanned job; raises "Err_UnknownError" when the
// job or its output index is gone.
std::shared_ptr<OutputModel> writerOutput(const AppMainCntlr& cntlr);

// A regular file is there (links followed).
bool isRegularFile(const std::string& path);

// Throws the QmkException named by the key.
[[noreturn]] void raiseWriterError(const char* key);

}  // namespace qmk
