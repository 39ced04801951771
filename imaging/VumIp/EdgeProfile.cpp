// Edge-profile routines: median windows and filter, outline splitting, segment
// vectors, the edge crossing and the segment functors.
#include "VumIp/EdgeProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "core/Alloc.h"

namespace {

// Twice the half width plus one is always odd, which gives the median a middle entry; a half width
// of 0 is raised to 3.
int32_t windowOf(int64_t halfWidth) {
    return static_cast<int32_t>(std::max<int64_t>(3, halfWidth * 2 + 1));
}

// Returns null both for a forced failure and for a real one, so callers need a single check. The
// entries are not initialised.
std::unique_ptr<int32_t[]> allocLongs(size_t count) {
    if (Vum::Rastro::detail::allocationShouldFail()) {
        return nullptr;
    }
    return std::unique_ptr<int32_t[]>(new (std::nothrow) int32_t[count]);
}

__extension__ typedef __int128 int128;

int64_t squaredLength(const Vum::tagPOINT& v) {
    return int64_t{v.x} * v.x + int64_t{v.y} * v.y;
}

// Splits at the first (out0) and the last (out1) column that `before` ranks first.
template <class Before>
void separate(const std::vector<int32_t>& cols, std::vector<int32_t>& out0, std::vector<int32_t>& out1,
              Before before) {
    // The outputs are cleared first so that an empty list gives two empty results; cols must
    // therefore not be one of the outputs.
    out0.clear();
    out1.clear();
    if (cols.empty()) {
        return;
    }
    const auto first = std::min_element(cols.begin(), cols.end(), before);
    out0.assign(cols.begin(), first + 1);
    // Searching backwards finds the last of equal values. Edge values 5, 2, 4, 2, 7 in columns 0
    // to 4 give out0 = 0, 1 and out1 = 4, 3; column 2, between the two apexes, lands in neither.
    const auto last = std::min_element(cols.rbegin(), cols.rend(), before);
    out1.assign(cols.rbegin(), last + 1);
}

}  // namespace

// 25400 micrometres make an inch: at 300 dpi, 300000 / 25400 truncates to 11 and the window is 23.
int32_t get_median_range(int32_t dpi) {
    return windowOf(int64_t{dpi} * 1000 / 25400);
}

int32_t get_median_range_ex(int32_t dpi, int32_t micrometres) {
    return windowOf(int64_t{dpi} * micrometres / 25400);
}

int32_t odd_median_range(int32_t range) {
    return std::max(range, 1) | 1;
}

void revise_median_ex(int32_t* data, int32_t count, int32_t range) {
    if (data == nullptr || count < 1) {
        return;
    }
    range = odd_median_range(range);
    const int32_t half = range / 2;
    // Half a window is added at each end, count + 2 x half entries in all, so every position has a
    // full window.
    const size_t padded = static_cast<size_t>(count) + static_cast<size_t>(range) - 1;
    std::unique_ptr<int32_t[]> copy = allocLongs(padded);
    std::unique_ptr<int32_t[]> window = copy ? allocLongs(static_cast<size_t>(range)) : nullptr;
    if (!copy || !window) {
        return;
    }
    // The filter reads from this padded copy, so medians already written to data do not feed later
    // windows. With range 3, the data 9, 1, 5 is padded to 9, 9, 1, 5, 5 and becomes 9, 5, 5.
    std::fill_n(copy.get(), half, data[0]);
    std::copy_n(data, count, copy.get() + half);
    std::fill_n(copy.get() + half + count, half, data[count - 1]);
    for (int32_t i = 0; i < count; ++i) {
        // nth_element reorders its input, so the window is copied afresh for each entry.
        std::copy_n(copy.get() + i, range, window.get());
        std::nth_element(window.get(), window.get() + half, window.get() + range);
        data[i] = window[half];
    }
}

void get_sep_xvec(const int32_t* edge, const std::vector<int32_t>& cols, std::vector<int32_t>& out0,
                  std::vector<int32_t>& out1) {
    // CXVecMax is a less-than on edge values, so the split falls at the smallest one. An entry of
    // -1 would count as the smallest if its column were in cols.
    separate(cols, out0, out1, CXVecMax(edge));
}

void get_sep_xvec_ex(const int32_t* edge, const std::vector<int32_t>& cols, std::vector<int32_t>& out0,
                     std::vector<int32_t>& out1, bool smallest) {
    if (smallest) {
        separate(cols, out0, out1, CXVecMax(edge));
    } else {
        // The reversed comparison makes std::min_element find the largest value, with ties handled
        // as before.
        separate(cols, out0, out1, [edge](int32_t a, int32_t b) { return edge[a] > edge[b]; });
    }
}

void get_pvec(const int32_t* edge, const std::vector<int32_t>& cols, std::vector<Vum::tagPOINT>& out) {
    // Starting at 1 makes lists of no or one column add nothing. Absolute differences give the
    // same vectors whichever way the list runs.
    for (size_t i = 1; i < cols.size(); ++i) {
        const int32_t a = cols[i - 1];
        const int32_t b = cols[i];
        out.push_back(Vum::tagPOINT{std::abs(b - a), std::abs(edge[b] - edge[a])});
    }
}

// Products in 128 bits: long edges overflow 32-bit (and even 64-bit) forms, and
// the results are the same wherever those did not overflow.
Vum::tagPOINT cross_y_x(int32_t a, int32_t b, int32_t u, int32_t w) {
    const int128 n = static_cast<int128>(a) * a + static_cast<int128>(b) * b;
    if (n == 0) {
        return Vum::tagPOINT{0, 0};
    }
    // Putting the first line into the second gives column = a(aw - bu) / (a² + b²). For a = 2, b =
    // 1, u = 10, w = 100 this is 2 x 190 / 5 = 76, and the row is 2 x 120 / 5 = 48. Quotients
    // truncate towards zero, and a = 0 alone also gives (0, 0).
    const int128 x = a * (static_cast<int128>(a) * w - static_cast<int128>(b) * u) / n;
    const int128 y = a * (static_cast<int128>(a) * u + static_cast<int128>(b) * w) / n;
    return Vum::tagPOINT{static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

bool CMaxLengthVec::operator()(const Vum::tagPOINT& a, const Vum::tagPOINT& b) const {
    // Squares order the same way as lengths, so no root is needed.
    return squaredLength(a) < squaredLength(b);
}

bool CMaxLengthVec2::operator()(const Vum::tagPOINT& a, const Vum::tagPOINT& b) const {
    // Widened before std::abs, because the magnitude of INT32_MIN does not fit in 32 bits.
    const int64_t ax = std::abs(int64_t{a.x});
    const int64_t bx = std::abs(int64_t{b.x});
    if (ax != bx) {
        return ax < bx;
    }
    return std::abs(int64_t{a.y}) < std::abs(int64_t{b.y});
}

bool CMinEx::operator()(int32_t a, int32_t b) const {
    constexpr int32_t kMissing = 500000;
    // Missing edges rank behind every real edge below 500000. If all entries are negative,
    // std::min_element still returns the first, so the value found must be checked.
    return (a < 0 ? kMissing : a) < (b < 0 ? kMissing : b);
}

bool CRemovePVec::operator()(const Vum::tagPOINT& v) const {
    const float length = std::sqrt(static_cast<float>(squaredLength(v)));
    // The comparison is strict: a segment (3, 4) has length 5 and stays when the minimum is 5.
    return length < static_cast<float>(m_lMin);
}

bool CRemovePVec2::operator()(const Vum::tagPOINT& v) const {
    if (v.x == 0) {
        // dy / 0: beyond every ratio when dy is not 0, no ratio at all when it is.
        return v.y != 0;
    }
    const double ratio = static_cast<double>(v.y) / v.x;
    // Ratios equal to either bound are kept.
    return ratio > m_dUpper || ratio < m_dLower;
}
