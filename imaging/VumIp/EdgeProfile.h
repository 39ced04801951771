// Routines the page-size and duplex edge detectors share over edge profiles
// (one entry per column or line: the row or column of the edge, -1 for none):
//
//   median windows     get_median_range, get_median_range_ex, odd_median_range
//   median filter      revise_median_ex (in place)
//   outline splitting  get_sep_xvec, get_sep_xvec_ex (split a column list at its apex)
//   segments           get_pvec (outline columns to (dx, dy) vectors)
//   geometry           cross_y_x (meeting point of two page edges)
//   functors           CXVecMax, CMaxLengthVec, CMaxLengthVec2, CMinEx, CRemovePVec,
//                      CRemovePVec2, CSumPVec, for the standard algorithms
#pragma once

#include <cstdint>
#include <vector>

#include "core/ImageInfo.h"

// An odd window of +-1 mm at `dpi`, at least 3.
int32_t get_median_range(int32_t dpi);
// An odd window of +-`micrometres` at `dpi`, at least 3.
int32_t get_median_range_ex(int32_t dpi, int32_t micrometres);
// The odd range a median filter uses for `range`: max(range, 1) | 1. Ranges that
// come from settings or from 1 mm at some resolution can be even.
int32_t odd_median_range(int32_t range);

// Median filter of `count` entries in place over a window of `range` (made odd),
// the ends padded with copies of the first and last entry; -1 entries take part
// like any value. Leaves the data unchanged when its work memory cannot be had.
void revise_median_ex(int32_t* data, int32_t count, int32_t range);

// Splits the column list `cols` at the first column with the smallest edge value:
// out0 = cols from the start up to and including it; out1 = cols read from the
// end backwards down to and including the last column with that value.
void get_sep_xvec(const int32_t* edge, const std::vector<int32_t>& cols, std::vector<int32_t>& out0,
                  std::vector<int32_t>& out1);
// As get_sep_xvec at the smallest value when `smallest`, else at the largest.
void get_sep_xvec_ex(const int32_t* edge, const std::vector<int32_t>& cols, std::vector<int32_t>& out0,
                     std::vector<int32_t>& out1, bool smallest);

// Appends (|b - a|, |edge[b] - edge[a]|) for each neighbouring pair a, b of `cols`.
void get_pvec(const int32_t* edge, const std::vector<int32_t>& cols, std::vector<Vum::tagPOINT>& out);

// Meeting point of the line row = u + (b / a) x column and the line
// column = w - (b / a) x row; (0, 0) when a and b are both 0.
Vum::tagPOINT cross_y_x(int32_t a, int32_t b, int32_t u, int32_t w);

// Orders two column indices by their edge values.
class CXVecMax {
public:
    explicit CXVecMax(const int32_t* edge) : m_edge(edge) {}
    bool operator()(int32_t a, int32_t b) const { return m_edge[a] < m_edge[b]; }

private:
    const int32_t* m_edge;
};

// Segments by squared length (for std::max_element: the first of equal maxima wins).
struct CMaxLengthVec {
    bool operator()(const Vum::tagPOINT& a, const Vum::tagPOINT& b) const;
};

// Segments by |dx|, then |dy|.
struct CMaxLengthVec2 {
    bool operator()(const Vum::tagPOINT& a, const Vum::tagPOINT& b) const;
};

// Edge values for std::min_element, a negative value counting as 500000.
struct CMinEx {
    bool operator()(int32_t a, int32_t b) const;
};

// std::remove_if: segments shorter than a minimum length.
class CRemovePVec {
public:
    explicit CRemovePVec(int32_t minLength) : m_lMin(minLength) {}
    bool operator()(const Vum::tagPOINT& v) const;

private:
    int32_t m_lMin;
};

// std::remove_if: segments whose dy / dx lies above `upper` or below `lower`.
class CRemovePVec2 {
public:
    CRemovePVec2(double upper, double lower) : m_dUpper(upper), m_dLower(lower) {}
    bool operator()(const Vum::tagPOINT& v) const;

private:
    double m_dUpper;
    double m_dLower;
};

// std::for_each: the sum of all segments, from (0, 0).
struct CSumPVec {
    Vum::tagPOINT sum{0, 0};
    void operator()(const Vum::tagPOINT& v) {
        sum.x += v.x;
        sum.y += v.y;
    }
};
