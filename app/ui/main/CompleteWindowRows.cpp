/*
 * Turns finished outputs into the titles, links and visibility of the completion rows, and
 * separately moves the linked rows together so that rows without a link leave no gap. Both
 * functions work on values alone and touch no window.
 */
#include "CompleteWindowRows.h"

#include <algorithm>

namespace qmk {

std::array<CompleteRow, kCompleteRowCount> completeRows(bool isJobPanel, const std::string& jobTitle,
                                                        const std::vector<CompleteOutput>& outputs) {
    std::array<CompleteRow, kCompleteRowCount> rows;
    // Outputs beyond the last row share it, a later one overwriting what an earlier one set.
    const auto rowOf = [](std::size_t i) { return std::min<std::size_t>(i, kCompleteRowCount - 1); };
    if (isJobPanel) {
        rows[0].title = jobTitle + " :";
    } else {
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            rows[rowOf(i)].title = outputs[i].title + " :";
        }
    }
    bool anyLink = false;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!outputs[i].link) {
            continue;
        }
        CompleteRow& row = rows[rowOf(i)];
        row.titleShown = true;
        row.linkShown = true;
        row.link = *outputs[i].link;
        row.outputIndex = static_cast<int>(i);
        anyLink = true;
    }
    // The job title speaks for all outputs: it shows if any has a link, even when the first has
    // none.
    if (isJobPanel) {
        rows[0].titleShown = anyLink;
        rows[1].titleShown = false;
        rows[2].titleShown = false;
    }
    return rows;
}

std::array<CompleteRowFrames, kCompleteRowCount> packCompleteRows(
    const std::array<CompleteRowFrames, kCompleteRowCount>& frames,
    const std::array<bool, kCompleteRowCount>& linkShown) {
    std::array<CompleteRowFrames, kCompleteRowCount> out = frames;
    const CompleteRowFrames* previous = nullptr;
    for (int i = 0; i < kCompleteRowCount; ++i) {
        if (!linkShown[i]) {
            continue;
        }
        CompleteRowFrames& row = out[i];
        // If only row 1 is linked, it moves to row 0's place.
        if (previous == nullptr) {
            row.title.x = frames[0].title.x;
            row.title.y = frames[0].title.y;
            row.link.x = frames[0].link.x;
            row.link.y = frames[0].link.y;
        } else {
            // Rows stack towards smaller y: below a title at 100, one 20 high goes to 80 minus the
            // gap.
            row.title.y = previous->title.y - row.title.height - kCompleteRowGap;
            row.link.y = previous->link.y - row.link.height - kCompleteRowGap;
        }
        // Points into the result, so the next row follows the moved position.
        previous = &row;
    }
    return out;
}

}  // namespace qmk
