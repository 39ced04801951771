// The completion window's three rows as plain data: which title and link each row
// shows for a finished job, and how the shown rows pack upwards (y-up frames).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "uikit/RectU.h"

namespace qmk {

inline constexpr int kCompleteRowCount = 3;
// Tags: the close button, the window's title, then each row's title and link field.
inline constexpr int kCompleteCloseTag = 7000;
inline constexpr int kCompleteTitleTag = 7001;
inline constexpr std::array<int, kCompleteRowCount> kCompleteRowTitleTags = {7002, 7004, 7006};
inline constexpr std::array<int, kCompleteRowCount> kCompleteRowLinkTags = {7003, 7005, 7007};
// The gap between two packed rows.
inline constexpr double kCompleteRowGap = 8;

// One output of the finished job: its display title and its link text (none: no link).
struct CompleteOutput {
    std::string title;
    std::optional<std::string> link;
};

struct CompleteRow {
    std::string title;
    bool titleShown = false;
    std::string link;
    bool linkShown = false;
    int outputIndex = -1;  // the output the link opens, -1 for none
};

// The rows of a job made from a job panel (`jobTitle` heads the first row) or from
// separate panels (each output titles its own row); the first output fills row 1, the
// second row 2 and every further one row 3.
std::array<CompleteRow, kCompleteRowCount> completeRows(bool isJobPanel, const std::string& jobTitle,
                                                        const std::vector<CompleteOutput>& outputs);

struct CompleteRowFrames {
    ztq::RectU title;
    ztq::RectU link;
};
// The rows whose link shows follow one another from row 1's place, each title and link
// 8 below the previous one's; the other rows keep their frames.
std::array<CompleteRowFrames, kCompleteRowCount> packCompleteRows(
    const std::array<CompleteRowFrames, kCompleteRowCount>& frames,
    const std::array<bool, kCompleteRowCount>& linkShown);

}  // namespace qmk
