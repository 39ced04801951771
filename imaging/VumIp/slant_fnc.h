// Free functions the slant detectors share over edge profiles (32-bit entries,
// -1 = no value; short profiles have 16-bit entries and indices):
//
//   crossings      cross, cross2
//   outlines       GetContactPoint, EnumContactPoint, get_outline, get_outline_ex
//   medians        get_median_value, revise_median
//   fragments      filtering_edge_data (short runs; all but the longest run)
//   edge slant     slant_from_outline (the slant of a page edge from its outline)
//   step histograms and slope
//                  filtering_hist_data, get_hist, get_hist2, get_slant, leftindex,
//                  rightindex, dump_hist, CIndexesMax
//
// None keeps state or a pointer after it returns. Container growth may throw
// std::bad_alloc; the caller's arrays may then be partly processed.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ImageInfo.h"

// Meeting point of the line of slope b / a through (0, c) and the line
// perpendicular to it through (0, d), each coordinate truncated toward zero.
Vum::tagPOINT cross(int32_t a, int32_t b, int32_t c, int32_t d);
// The same construction with the axes exchanged (slope a / b; x and y swapped).
Vum::tagPOINT cross2(int32_t a, int32_t b, int32_t c, int32_t d);

// The index in first..last whose entry lies farthest beyond the chord from first
// to last: on the large-value side when `side` is non-zero, else on the small-value
// side; negative entries are skipped and the earliest extreme wins.
int32_t GetContactPoint(const int32_t* profile, int32_t first, int32_t last, int side);
// Appends, in increasing order, the indices strictly between first and last on
// which a straight edge laid against the profile from `side` rests. When `record`,
// `extreme` receives the outermost one. Returns the count appended.
int32_t EnumContactPoint(const int32_t* profile, int32_t first, int32_t last, int side,
                         std::vector<int32_t>& out, int32_t& extreme, bool record);
// first, the contact points seen from the small-value side (`upper`) or the
// large-value side, then last; `extreme` as EnumContactPoint records it.
void get_outline_ex(const int32_t* profile, int32_t first, int32_t last, std::vector<int32_t>& out,
                    int32_t& extreme, bool upper);
void get_outline(const int32_t* profile, int32_t first, int32_t last, std::vector<int32_t>& out,
                 int32_t& extreme);

// Median of the n values centred on `centre` (from centre - n / 2); the value at
// centre when n <= 2, 0 for a null pointer.
int32_t get_median_value(const int32_t* centre, int32_t n);
// Running median in place over `range` (made odd), the ends padded with copies
// of the end entries; every median is taken from the unfiltered values.
void revise_median(int32_t* profile, int32_t count, int32_t range);

// Clears (to -1) every run of entries other than -1 no longer than maxLen.
void filtering_edge_data(int32_t* profile, uint32_t n, int32_t maxLen);
// Keeps only the longest run of entries >= 0 (the first of equals); others become -1.
void filtering_edge_data(int32_t* profile, uint32_t n);

// Removes entries above the (unsigned) mean + `add`; nothing when the mean is 0.
void filtering_hist_data(std::vector<int16_t>& hist, int32_t add);
// Step differences |e[i] - e[i + step]| left of the first minimum into hist[0] and
// right of the last minimum into hist[1], then filtered; only for mode 2.
void get_hist2(const int32_t* profile, uint32_t n, int32_t step, std::vector<int16_t> hist[2], int32_t mode);
// As get_hist2 around the first and the last maximum, unfiltered; only for mode 2.
void get_hist(const int32_t* profile, uint32_t n, int32_t step, std::vector<int16_t> hist[2], int32_t mode);
// Signed step differences of a short profile around its minima; info receives
// {first valid index, left minimum, right minimum, last valid index}.
void get_hist(const int16_t* profile, uint32_t n, int16_t unused, int16_t step, std::vector<int16_t> hist[2],
              int16_t info[4]);
// Slope num / den from the longer step histogram (den 0: no slope).
void get_slant(std::vector<int16_t> hist[2], int unused, int32_t step, int32_t* num, int32_t* den);

// First (last) index of a short profile whose entry is not -1; 0 (n - 1) when none.
int32_t leftindex(const int16_t* profile, int32_t n);
int32_t rightindex(const int16_t* profile, int32_t n);

// Writes each entry as decimal, a space and a line end to the file at `path`
// (created or emptied); nothing when it cannot be opened.
void dump_hist(const int16_t* profile, uint32_t n, const char* path);
void dump_hist(const std::vector<int16_t>& hist, const char* path);

// For std::max_element over index lists: the first of the longest lists.
struct CIndexesMax {
    bool operator()(const std::vector<int32_t>& a, const std::vector<int32_t>& b) const {
        return a.size() < b.size();
    }
};

// How slant_from_outline reads an outline; the page-size and the duplex detectors
// differ only in these.
struct tagOUTLINESLANT {
    int32_t minSegment;     // outline segments no longer than this are dropped
    bool flatGivesSpan;     // a flat edge gives (flat span, 0), else (1, 0)
    bool longestByColumns;  // the reference segment is the widest (CMaxLengthVec2),
                            // else the longest (CMaxLengthVec)
};

// The slant of the page edge `edge` between columns first and last (the top edge
// when `top`, else the bottom edge): the outline seen from outside the page, split
// at its apex; the longer side's segments, less the short ones and those more than
// 0.1 off the reference segment's slope, summed. A flat outline gives the flat
// vector. False when first >= last or no segment is left; slant is then unchanged.
bool slant_from_outline(const int32_t* edge, int32_t first, int32_t last, bool top,
                        const tagOUTLINESLANT& how, Vum::tagPOINT& slant);
