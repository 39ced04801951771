// Slant and outline helpers over edge profiles.
#include "VumIp/slant_fnc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "VumIp/EdgeProfile.h"

namespace {

// Truncation toward zero that stays defined for values outside 32 bits.
int32_t truncToLong(double v) {
    // std::clamp passes a NaN through, and converting a NaN to an integer is undefined, so it has
    // to be caught before the clamp.
    if (std::isnan(v)) {
        return 0;
    }
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(v, kMin, kMax));
}

int16_t low16(int64_t v) {
    // Keeps the low 16 bits, so a value above 32767 wraps to a negative one: 40000 is stored as
    // -25536. filtering_hist_data reads it back as unsigned.
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

// The meeting point of y = c + k x and y = d - x / k, as (X, Y).
void meet(double k, int32_t c, int32_t d, double& X, double& Y) {
    // Setting c + k x equal to d - x / k gives x = (d - c) / (k + 1 / k). With k = 1, c = 0 and d
    // = 10 the point is (5, 5). k must not be 0, which is why cross and cross2 handle a zero a or
    // b before calling.
    X = (d - c) / (k - (-1.0 / k));
    Y = c + k * X;
}

// Appends |e[i] - e[i + step]| for i from `from` while i < `to`, where both are other than -1.
void stepDifferences(const int32_t* e, int64_t from, int64_t to, int32_t step, std::vector<int16_t>& hist) {
    // The caller must keep `to` at or below the profile length minus step, because e[i + step] is
    // read without a check. A `to` at or below the start, as with a profile shorter than the step,
    // appends nothing.
    for (int64_t i = std::max<int64_t>(from, 0); i < to; ++i) {
        if (e[i] != -1 && e[i + step] != -1) {
            hist.push_back(low16(std::abs(int64_t{e[i]} - e[i + step])));
        }
    }
}

// Sum of the smaller 90 % of a sorted histogram (all of it when that is none).
int32_t lowerSum(std::vector<int16_t>& hist, int64_t& m) {
    std::sort(hist.begin(), hist.end());
    // Dropping the largest tenth keeps outliers out of the slant: 20 entries give m = 18. A single
    // entry would give 0, so it is then counted whole. m goes back to the caller, which needs the
    // number of steps that the sum covers.
    m = static_cast<int64_t>(hist.size()) * 9 / 10;
    if (m == 0) {
        m = static_cast<int64_t>(hist.size());
    }
    int32_t sum = 0;
    for (int64_t i = 0; i < m; ++i) {
        sum += hist[static_cast<size_t>(i)];
    }
    return sum;
}

}  // namespace

// --- Crossings ----------------------------------------------------------------

Vum::tagPOINT cross(int32_t a, int32_t b, int32_t c, int32_t d) {
    // With b = 0 the first line is the row y = c and its perpendicular is the column x = 0, so
    // they meet at (0, c). The general formula would divide by a slope of 0 here.
    if (b == 0) {
        return Vum::tagPOINT{0, c};
    }
    if (a == 0) {
        // The first line is the column x = 0; the perpendicular is the row y = d.
        return Vum::tagPOINT{0, d};
    }
    double X;
    double Y;
    meet(static_cast<double>(b) / a, c, d, X, Y);
    return Vum::tagPOINT{truncToLong(X), truncToLong(Y)};
}

Vum::tagPOINT cross2(int32_t a, int32_t b, int32_t c, int32_t d) {
    // The roles of x and y are exchanged against cross: the lines are x = c + (a / b) y and x = d
    // - (b / a) y. With a = 0 they become x = c and y = 0. For the same reason the result of meet
    // is returned with its coordinates swapped.
    if (a == 0) {
        return Vum::tagPOINT{c, 0};
    }
    if (b == 0) {
        return Vum::tagPOINT{d, 0};
    }
    double X;
    double Y;
    meet(static_cast<double>(a) / b, c, d, X, Y);
    return Vum::tagPOINT{truncToLong(Y), truncToLong(X)};
}

// --- Outlines -------------------------------------------------------------------

int32_t GetContactPoint(const int32_t* v, int32_t first, int32_t last, int side) {
    // An empty or single-entry span has no chord, and dy would be 0 in the division below.
    if (first >= last) {
        return first;
    }
    const int64_t dx = int64_t{v[last]} - v[first];
    const int64_t dy = int64_t{last} - first;
    // Offset of entry i from the chord between the two ends. i is not taken relative to first,
    // which shifts the distances by a common amount and leaves their order alone apart from
    // truncation. For v = {0, 5, 4} over 0 to 2 the distances are 0, 3 and 0, so a nonzero side
    // picks index 1.
    auto distance = [&](int32_t i) { return v[i] - i * dx / dy; };
    int64_t minD = distance(first);
    int64_t maxD = minD;
    int32_t minI = first;
    int32_t maxI = first;
    for (int32_t i = first; i <= last; ++i) {
        // Negative entries cannot become contact points, although the values at first and last
        // still define the chord whatever their sign.
        if (v[i] < 0) {
            continue;
        }
        const int64_t d = distance(i);
        // The strict comparison keeps the earliest index on a tie. When no entry lies beyond the
        // chord on the wanted side, first is returned, and EnumContactPoint takes that as the end
        // of the splitting.
        if (d < minD) {
            minD = d;
            minI = i;
        }
        if (d > maxD) {
            maxD = d;
            maxI = i;
        }
    }
    return side != 0 ? maxI : minI;
}

// Depth-first over the spans with an explicit stack: a strictly convex profile of
// many thousand lines would nest as deep as it is long.
int32_t EnumContactPoint(const int32_t* v, int32_t first, int32_t last, int side, std::vector<int32_t>& out,
                         int32_t& extreme, bool record) {
    struct Item {
        int32_t first;
        int32_t last;
        bool point;  // append `first` instead of splitting
    };
    std::vector<Item> todo{{first, last, false}};
    int32_t count = 0;
    bool outermost = true;
    while (!todo.empty()) {
        const Item item = todo.back();
        todo.pop_back();
        if (item.point) {
            out.push_back(item.first);
            ++count;
            continue;
        }
        const bool top = outermost;
        outermost = false;
        if (item.first == item.last) {
            continue;
        }
        const int32_t q = GetContactPoint(v, item.first, item.last, side);
        // A contact point at an end means that the span needs no further split. Past this test q
        // lies strictly inside, so both halves are shorter than the span and the loop ends.
        if (q == item.first || q == item.last) {
            continue;
        }
        // extreme takes the contact point of the whole span and is left as the caller set it when
        // there is none.
        if (top && record) {
            extreme = q;
        }
        // The stack returns the last item first, so the right half is pushed first and the left
        // half last. With q = 3 in 0 to 8, the points of 0 to 3 come out, then 3, then those of 3
        // to 8, which keeps the appended indices ascending.
        todo.push_back({q, item.last, false});
        todo.push_back({q, 0, true});
        todo.push_back({item.first, q, false});
    }
    return count;
}

void get_outline_ex(const int32_t* v, int32_t first, int32_t last, std::vector<int32_t>& out,
                    int32_t& extreme, bool upper) {
    // EnumContactPoint appends interior points alone, so the two ends are added around it. out is
    // not cleared, and equal first and last put the same index in twice.
    out.push_back(first);
    EnumContactPoint(v, first, last, upper ? 0 : 1, out, extreme, true);
    out.push_back(last);
}

void get_outline(const int32_t* v, int32_t first, int32_t last, std::vector<int32_t>& out, int32_t& extreme) {
    get_outline_ex(v, first, last, out, extreme, true);
}

// --- Medians --------------------------------------------------------------------

int32_t get_median_value(const int32_t* centre, int32_t n) {
    if (centre == nullptr) {
        return 0;
    }
    if (n <= 2) {
        return *centre;
    }
    // The window is a copy, because nth_element reorders it. It covers n entries from centre - n /
    // 2, which the caller must make readable: n = 5 reads two on either side. An even n yields the
    // upper of the two middle values.
    std::vector<int32_t> window(centre - n / 2, centre - n / 2 + n);
    std::nth_element(window.begin(), window.begin() + n / 2, window.end());
    return window[static_cast<size_t>(n / 2)];
}

void revise_median(int32_t* profile, int32_t count, int32_t range) {
    if (profile == nullptr || count < 1) {
        return;
    }
    range = odd_median_range(range);
    const int32_t half = range / 2;
    // Repeating the end values by half a window lets the first and last entries have a full
    // window. The medians are read from this copy, so results already written to profile do not
    // influence later ones.
    std::vector<int32_t> padded(static_cast<size_t>(half), profile[0]);
    padded.insert(padded.end(), profile, profile + count);
    padded.insert(padded.end(), static_cast<size_t>(half), profile[count - 1]);
    for (int32_t i = 0; i < count; ++i) {
        profile[i] = get_median_value(padded.data() + i + half, range);
    }
}

// --- Fragments --------------------------------------------------------------------

void filtering_edge_data(int32_t* profile, uint32_t n, int32_t maxLen) {
    if (profile == nullptr) {
        return;
    }
    // The lengths are compared unsigned, so a negative maxLen becomes a very large limit and
    // clears all runs.
    const auto limit = static_cast<uint32_t>(maxLen);
    uint32_t start = 0;
    auto close = [&](uint32_t end) {
        if (end - start <= limit) {
            std::fill(profile + start, profile + end, -1);
        }
    };
    // Runs are separated by the exact value -1. With maxLen = 2, {5, 6, -1, 7, 8, 9} loses the 5
    // and 6 and keeps the last three. Adjacent separators give a run of length 0, for which the
    // fill does nothing.
    for (uint32_t i = 0; i < n; ++i) {
        if (profile[i] == -1) {
            close(i);
            start = i + 1;
        }
    }
    // The last run has no -1 behind it when the profile ends in data, so it is closed here.
    close(n);
}

void filtering_edge_data(int32_t* profile, uint32_t n) {
    if (profile == nullptr) {
        return;
    }
    std::vector<std::vector<int32_t>> runs;
    bool inRun = false;
    for (uint32_t i = 0; i < n; ++i) {
        // Any negative value ends a run here, whereas the overload with maxLen splits at -1 alone.
        if (profile[i] < 0) {
            inRun = false;
            continue;
        }
        if (!inRun) {
            runs.emplace_back();
            inRun = true;
        }
        runs.back().push_back(static_cast<int32_t>(i));
    }
    if (runs.empty()) {
        return;
    }
    // max_element returns the first of equally ranked runs, so one run survives and the others are
    // overwritten with -1.
    const auto keep = std::max_element(runs.begin(), runs.end(), CIndexesMax());
    for (auto run = runs.begin(); run != runs.end(); ++run) {
        if (run != keep) {
            for (const int32_t i : *run) {
                profile[i] = -1;
            }
        }
    }
}

// --- Step histograms ------------------------------------------------------------------

void filtering_hist_data(std::vector<int16_t>& hist, int32_t add) {
    if (hist.empty()) {
        return;
    }
    int32_t sum = 0;
    for (const int16_t h : hist) {
        sum += h;
    }
    const uint32_t mean = static_cast<uint32_t>(sum) / static_cast<uint32_t>(hist.size());
    if (mean == 0) {
        return;
    }
    // For {2, 3, 40} and add = 10 the mean is 15 and the limit 25, so 40 is removed. Comparing as
    // unsigned makes a difference that low16 wrapped to a negative number count as the large value
    // it was.
    const uint32_t limit = mean + static_cast<uint32_t>(add);
    hist.erase(std::remove_if(hist.begin(), hist.end(),
                              [limit](int16_t h) { return static_cast<uint16_t>(h) > limit; }),
               hist.end());
}

void get_hist2(const int32_t* e, uint32_t n, int32_t step, std::vector<int16_t> hist[2], int32_t mode) {
    if (mode != 2 || e == nullptr || hist == nullptr || step < 0) {
        return;
    }
    constexpr int32_t kLimit = 0x7FFFFFF;
    const int64_t count = n;
    auto usable = [&](int64_t i) { return e[i] >= 0 && e[i] < kLimit; };
    int64_t leftMin = -1;
    for (int64_t i = 0; i < count; ++i) {
        // The forward scan stops at the first of equal minima and the backward scan below at the
        // last, so a flat bottom between them belongs to neither side. For {9, 6, 3, 3, 3, 6, 9}
        // they are 2 and 4, and step 1 gives {3} on the left and {3, 3} on the right.
        if (usable(i) && (leftMin < 0 || e[i] < e[leftMin])) {
            leftMin = i;
        }
    }
    if (leftMin < 0) {
        leftMin = count - 1;
    }
    // The upper bound makes i + step stay below leftMin, so the minimum itself is not part of a
    // left pair.
    stepDifferences(e, 0, leftMin - step, step, hist[0]);
    int64_t rightMin = -1;
    for (int64_t i = count - 1; i >= 0; --i) {
        if (usable(i) && (rightMin < 0 || e[i] < e[rightMin])) {
            rightMin = i;
        }
    }
    if (rightMin < 0) {
        rightMin = 0;
    }
    stepDifferences(e, rightMin, count - step, step, hist[1]);
    filtering_hist_data(hist[0], 10);
    filtering_hist_data(hist[1], 10);
}

void get_hist(const int32_t* e, uint32_t n, int32_t step, std::vector<int16_t> hist[2], int32_t mode) {
    if (mode != 2 || e == nullptr || hist == nullptr || step < 0) {
        return;
    }
    const int64_t count = n;
    // Works like get_hist2 but splits the profile at its largest value, the first one for the left
    // side and the last one for the right, and does not filter the histograms.
    int64_t leftMax = 0;
    int32_t maxValue = std::numeric_limits<int32_t>::min();
    for (int64_t i = 0; i < count; ++i) {
        if (e[i] > maxValue) {
            maxValue = e[i];
            leftMax = i;
        }
    }
    stepDifferences(e, 0, leftMax - step, step, hist[0]);
    int64_t rightMax = 0;
    // This scan starts from 0, so it accepts positive values alone. Without one, rightMax stays 0
    // and the right side covers the whole profile.
    maxValue = 0;
    for (int64_t i = count - 1; i >= 0; --i) {
        if (e[i] > maxValue) {
            maxValue = e[i];
            rightMax = i;
        }
    }
    stepDifferences(e, rightMax, count - step, step, hist[1]);
}

void get_hist(const int16_t* e, uint32_t n, int16_t, int16_t step, std::vector<int16_t> hist[2],
              int16_t info[4]) {
    if (info == nullptr || hist == nullptr || e == nullptr) {
        return;
    }
    constexpr int32_t kLimit = 2047;
    // Indices are 16-bit: a short profile holds at most 32767 entries.
    const int32_t count = static_cast<int32_t>(std::min<uint32_t>(n, 32767));
    auto usable = [&](int32_t i) { return e[i] >= 0 && e[i] < kLimit; };
    int32_t leftMin = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (usable(i) && (leftMin < 0 || e[i] < e[leftMin])) {
            leftMin = i;
        }
    }
    int32_t rightMin = -1;
    for (int32_t i = count - 1; i >= 0; --i) {
        if (usable(i) && (rightMin < 0 || e[i] < e[rightMin])) {
            rightMin = i;
        }
    }
    if (leftMin < 0) {
        leftMin = count - 1;
    }
    if (rightMin < 0) {
        rightMin = 0;
    }
    const int32_t start = leftindex(e, count);
    const int32_t end = rightindex(e, count);
    if (step >= 0) {
        // Differences keep their sign here: they are positive where the profile falls towards the
        // minimum on the left, and where it rises away from it on the right. Pairs with a negative
        // entry are skipped.
        for (int32_t p = start; p + step <= leftMin - 1; ++p) {
            if (e[p] >= 0 && e[p + step] >= 0) {
                hist[0].push_back(static_cast<int16_t>(e[p] - e[p + step]));
            }
        }
        for (int32_t p = rightMin + 1; p + step <= end; ++p) {
            if (e[p] >= 0 && e[p + step] >= 0) {
                hist[1].push_back(static_cast<int16_t>(e[p + step] - e[p]));
            }
        }
    }
    // The four positions are stored even when a negative step has left the histograms untouched.
    info[0] = static_cast<int16_t>(start);
    info[1] = static_cast<int16_t>(leftMin);
    info[2] = static_cast<int16_t>(rightMin);
    info[3] = static_cast<int16_t>(end);
}

void get_slant(std::vector<int16_t> hist[2], int, int32_t step, int32_t* num, int32_t* den) {
    if (hist == nullptr || num == nullptr || den == nullptr) {
        return;
    }
    int64_t m = 0;
    // The longer histogram decides, and a tie goes to the second. The two ratios are inverse to
    // one another: ten entries of 2 with step 8 give m = 9 and sum 18, hence 72 / 18 from the
    // first but 18 / 72 from the second. lowerSum leaves the chosen histogram sorted.
    if (hist[0].size() > hist[1].size()) {
        const int32_t sum = lowerSum(hist[0], m);
        // A sum of 0 leads on to the result 1 / 0 at the end, without trying the other histogram.
        if (sum != 0) {
            *num = static_cast<int32_t>(m * step);
            *den = sum;
            return;
        }
    } else if (!hist[1].empty()) {
        const int32_t sum = lowerSum(hist[1], m);
        if (sum != 0) {
            *num = sum;
            *den = static_cast<int32_t>(step * m);
            return;
        }
    }
    *num = 1;
    *den = 0;
}

int32_t leftindex(const int16_t* e, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        if (e[i] != -1) {
            return i;
        }
    }
    return 0;
}

int32_t rightindex(const int16_t* e, int32_t n) {
    for (int32_t i = n - 1; i >= 0; --i) {
        if (e[i] != -1) {
            return i;
        }
    }
    // When no entry differs from -1 this gives the last index and leftindex gives 0, so together
    // they span the whole profile.
    return n - 1;
}

void dump_hist(const int16_t* e, uint32_t n, const char* path) {
    std::FILE* file = path != nullptr ? std::fopen(path, "w") : nullptr;
    if (file == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        std::fprintf(file, "%d \n", e[i]);
    }
    std::fclose(file);
}

void dump_hist(const std::vector<int16_t>& hist, const char* path) {
    dump_hist(hist.data(), static_cast<uint32_t>(hist.size()), path);
}

bool slant_from_outline(const int32_t* edge, int32_t first, int32_t last, bool top,
                        const tagOUTLINESLANT& how, Vum::tagPOINT& slant) {
    if (last <= first) {
        return false;
    }
    std::vector<int32_t> outline;
    int32_t extreme = first;
    get_outline_ex(edge, first, last, outline, extreme, top);
    std::vector<int32_t> before;
    std::vector<int32_t> after;
    get_sep_xvec_ex(edge, outline, before, after, top);
    const int32_t spanL = before.back() - before.front();
    const int32_t spanR = after.front() - after.back();
    // The flat part is the gap between the inner ends, counted when both have the same edge value.
    // With before = {0, 10}, after = {40, 14} and equal values at 10 and 14, flat is 4, spanL 10
    // and spanR 26, so the after side is used.
    const int32_t flat = edge[before.back()] == edge[after.back()] ? after.back() - before.back() : 0;
    if (spanL <= flat && spanR <= flat) {
        slant = how.flatGivesSpan ? Vum::tagPOINT{flat, 0} : Vum::tagPOINT{1, 0};
        return true;
    }

    const bool useBefore = spanL > spanR;
    std::vector<Vum::tagPOINT> segments;
    get_pvec(edge, useBefore ? before : after, segments);
    segments.erase(std::remove_if(segments.begin(), segments.end(), CRemovePVec(how.minSegment)),
                   segments.end());
    // slant is not written on this path, so the caller's value stays.
    if (segments.empty()) {
        return false;
    }
    if (segments.size() > 1) {
        const Vum::tagPOINT longest =
            how.longestByColumns ? *std::max_element(segments.begin(), segments.end(), CMaxLengthVec2())
                                 : *std::max_element(segments.begin(), segments.end(), CMaxLengthVec());
        // The slope of the longest segment is the reference for the others: (20, 5) gives r = 0.25
        // and the bounds 0.35 and 0.15.
        const double r = static_cast<double>(longest.y) / longest.x;
        segments.erase(std::remove_if(segments.begin(), segments.end(), CRemovePVec2(r + 0.1, r - 0.1)),
                       segments.end());
    }
    // for_each works on its own copy of the functor, so the total has to be taken from the
    // returned object.
    const CSumPVec sum = std::for_each(segments.begin(), segments.end(), CSumPVec());
    // The sum of the before side is returned with x and y exchanged, that of the after side as it
    // is.
    slant = useBefore ? Vum::tagPOINT{sum.sum.y, sum.sum.x} : sum.sum;
    return true;
}
