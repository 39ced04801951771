/*
 * Finds the dark band between a scan's border and the document, column by column, and paints it
 * over in place. RemoveShadow drives a fixed chain of steps over one shared workspace, whose
 * arrays S, E and D hold for each column the line where the shadow starts, where it ends and where
 * the document begins, or a marker. The search fills them, a median and slope limits clean them,
 * gaps and side margins are filled in, and a plausibility check follows. Pixels change only in the
 * last step, so a chain that stops early leaves the image as it was.
 */
#include "VumIp/RemoveShadow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/Alloc.h"

namespace RemoveShadowSpace {

namespace {

// Lengths taken from the record are held to this many lines, so that sums of
// lengths and line numbers stay within 32 bits; any longer reach already spans
// every image the library takes.
constexpr int64_t kMaxLines = int64_t{1} << 20;

// The clamp is done in 64 bits before narrowing, so an oversized product from the record cannot
// wrap into a small or negative length.
int32_t Held(int64_t lines) {
    return int32_t(std::clamp(lines, -kMaxLines, kMaxLines));
}

// The record's 32-bit word at `offset`, or `absent` when the record ends before it.
int32_t Word(const tagREMOVE_SHADOW_INFO* info, uint32_t offset, int32_t absent) {
    // ulSize is the record's own byte count, so a shorter record is still accepted: the word at
    // offset 28 needs ulSize of at least 32. The copy goes through memcpy, which puts no alignment
    // demand on the address.
    if (info->ulSize < offset + 4) {
        return absent;
    }
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(info) + offset, sizeof v);
    return v;
}

// A stored resolution of 0 counts as 300 here. CompareDistance and StepAllowance read the stored
// value directly and come out as 1 line for it.
int32_t Resolution(const tagVUMIMAGEINFO& img) {
    return img.lYResolution != 0 ? img.lYResolution : 300;
}

int32_t AtLeastOne(int32_t v) {
    return v < 2 ? 1 : v;
}

// Distance between the two lines compared: 0.4 mm at the stored resolution.
int32_t CompareDistance(const tagVUMIMAGEINFO& img) {
    // Integer division rounds down: at 300 it is 120000 / 25400 = 4 lines, at 600 it is 9. The
    // floor of 1 keeps a line from being compared with itself.
    return AtLeastOne(img.lYResolution * 400 / 25400);
}

// Lines by which the outline may move from one column to the next; 2 at a resolution of 300. The
// callers add their own slack to it.
int32_t StepAllowance(const tagVUMIMAGEINFO& img) {
    return AtLeastOne(img.lYResolution / 127);
}

// Band along the top and bottom in which a given edge is not accepted: 5 lines at a resolution of
// 300.
int32_t EntryMargin(const tagVUMIMAGEINFO& img) {
    return Resolution(img) * 500 / 25400;
}

// Negative resolutions are refused because the line distances derived from them would turn
// negative.
bool Readable(const tagVUMIMAGEINFO* img) {
    return IsByteImage(img) && img->lHeight > 0 && img->lXResolution >= 0 && img->lYResolution >= 0 &&
           WithinMaxResolution(*img);
}

// Answers null instead of throwing when there is no memory. The entries are uninitialised, and the
// caller owns the array and must free it with delete[].
int32_t* NewLine(int32_t n) {
    if (Vum::Rastro::detail::allocationShouldFail()) {
        return nullptr;
    }
    return new (std::nothrow) int32_t[size_t(n)];
}

// The factors are widened before multiplying, so the offset of a large image does not overflow 32
// bits. Nothing is checked: x and y must lie inside the image.
uint8_t* Pixel(const tagVUMIMAGEINFO& img, int32_t x, int32_t y) {
    return img.lpImage + size_t(y) * size_t(img.lSync) + size_t(x) * size_t(img.lSpp);
}

// The differences of one column between line p and line q (both pixel pointers).
struct Compare {
    int32_t sigma = 0;      // sum of p - q
    int32_t gap = 0;        // largest |p - q|
    bool coloured = false;  // 2 * smallest sample of p < largest
};

// hi and lo come from p alone, so the colour test describes the outer line only. Samples 200, 90,
// 150 are coloured, as 2 * 90 < 200. With one sample hi equals lo and the result is false.
Compare Measure(const uint8_t* p, const uint8_t* q, int32_t spp) {
    Compare c;
    int32_t hi = p[0];
    int32_t lo = p[0];
    for (int32_t i = 0; i < spp; ++i) {
        const int32_t diff = int32_t(p[i]) - int32_t(q[i]);
        c.sigma += diff;
        c.gap = std::max(c.gap, std::abs(diff));
        hi = std::max<int32_t>(hi, p[i]);
        lo = std::min<int32_t>(lo, p[i]);
    }
    c.coloured = 2 * lo < hi;
    return c;
}

// One column's state step of the edge search on line y (compared with the line
// `toward` d lines farther in). dir is +1 on the front, -1 on the back.
void StepColumn(REMOVE_SHADOW_PROCESS_INFO& w, int32_t x, int32_t y, int32_t d, int32_t dir,
                const Compare& c) {
    // sigma adds up spp differences, so its threshold is spp times the per-sample one.
    const int32_t T = w.image->lSpp * w.t;
    const int32_t height = w.image->lHeight;
    int32_t& S = w.S[x];
    int32_t& E = w.E[x];
    int32_t& D = w.D[x];
    // The document line, kept apart from the marks and inside the image.
    auto document = [&] {
        const int32_t seen = y + dir * d;
        if (dir > 0) {
            D = seen <= E + w.b ? std::min(seen + w.k, height - 1) : kShadowFar;
        } else {
            D = seen >= E - w.b ? std::max(seen - w.k, 0) : kShadowFar;
        }
    };
    if (S == kShadowNone) {
        // Line y is clearly brighter than the line farther in, so the picture darkens inward and a
        // shadow begins here.
        if (c.sigma > T) {
            S = y;
        } else if (c.sigma < -T) {
            // The picture brightens inward before any shadow began. Setting D ends the search for
            // this column while S and E stay unset, so the search itself gives it nothing to
            // paint.
            D = kShadowBrighter;
        }
    } else if (E == kShadowNone) {
        if (c.sigma >= T && c.gap >= w.t && !c.coloured) {
            return;  // the shadow goes on
        }
        // A shadow must last beyond the line after its start. Otherwise S is cleared and the
        // column seeks a new start from the next line.
        if (dir * (y - S) <= 1) {
            S = kShadowNone;  // a false start
            return;
        }
        // The shadow ends just before the inner line compared, but no more than d + a - 1 lines
        // past its start. On the front with S = 20, d = 4 and a = 10, a fall that stops at y = 26
        // gives E = min(33, 29) = 29; one that stops at y = 40 gives 33.
        E = dir > 0 ? std::min(S + d + w.a - 1, y + d - 1) : std::max(S - d - w.a + 1, y - d + 1);
        // The line that ended the shadow may already show the document. If it does not, later
        // lines are tested in the last branch until one does.
        if (c.gap > w.t || c.coloured) {
            document();
        }
    } else if (c.gap > w.t || c.coloured) {
        document();
    }
}

// Columns looked at together by the edge search's quick test.
constexpr int32_t kQuietBlock = 32;

// True when a step of the edge search would leave every column of the block as it is:
// all of them still seek the shadow's start (S and D unset) and no sample differs by
// more than t, so no column's sum of differences passes spp * t either way.
bool QuietBlock(const uint8_t* p, const uint8_t* q, const int32_t* S, const int32_t* D, int32_t spp,
                int32_t t) {
    int32_t unset = kShadowNone;
    for (int32_t i = 0; i < kQuietBlock; ++i) {
        // The AND of all entries keeps all its bits only if each entry has all bits set, so one
        // comparison after the loop answers for the whole block.
        unset &= S[i] & D[i];  // both are kShadowNone (all bits set) only when unset
    }
    if (unset != kShadowNone) {
        return false;
    }
    const int32_t n = kQuietBlock * spp;
    int32_t loud = 0;
    for (int32_t i = 0; i < n; ++i) {
        loud |= int32_t(std::abs(int32_t(p[i]) - int32_t(q[i])) > t);
    }
    return loud == 0;
}

// Walks from the border inward, dir +1 from the first line and -1 from the last, and gives each
// column one StepColumn per line until its D is set. The walk stops d lines short of the far
// border, so the inner line compared stays in the image.
uint32_t SearchEdges(REMOVE_SHADOW_PROCESS_INFO* w, int32_t dir) {
    const tagVUMIMAGEINFO& img = *w->image;
    const int32_t d = CompareDistance(img);
    const int32_t width = img.lWidth;
    const int32_t spp = img.lSpp;
    // The search depends on this start state: unset S and E select the branch in StepColumn, and
    // unset D means the column is still open.
    std::fill_n(w->D, width, kShadowNone);
    std::fill_n(w->E, width, kShadowNone);
    std::fill_n(w->S, width, kShadowNone);
    // A column whose document line is set is never looked at again: blocks of such
    // columns are passed over whole.
    std::vector<uint8_t> settled(size_t(width / kQuietBlock + 1), 0);
    for (int32_t y = dir > 0 ? 0 : img.lHeight - 1; dir > 0 ? y < img.lHeight - d : y >= d; y += dir) {
        const uint8_t* p = Pixel(img, 0, y);
        const uint8_t* q = Pixel(img, 0, y + dir * d);
        bool active = false;
        for (int32_t x0 = 0; x0 < width; x0 += kQuietBlock) {
            uint8_t& blockSettled = settled[size_t(x0 / kQuietBlock)];
            if (blockSettled) {
                continue;
            }
            const int32_t x1 = std::min(width, x0 + kQuietBlock);
            // Only full blocks may take the quick test, since it reads kQuietBlock columns. At
            // width 100 the last block holds columns 96 to 99 and goes column by column.
            if (x1 - x0 == kQuietBlock &&
                QuietBlock(p + size_t(x0) * spp, q + size_t(x0) * spp, w->S + x0, w->D + x0, spp, w->t)) {
                // A quiet block is unfinished, not settled: its columns still seek a start.
                // Without this mark a uniform line would end the whole search.
                active = true;
                continue;
            }
            bool open = false;
            for (int32_t x = x0; x < x1; ++x) {
                if (w->D[x] != kShadowNone) {
                    continue;
                }
                open = true;
                // Seeking the document the test runs on |q - p|, the same magnitudes.
                StepColumn(*w, x, y, d, dir, Measure(p + x * spp, q + x * spp, spp));
            }
            active = active || open;
            blockSettled = open ? 0 : 1;
        }
        // Each block is settled, or became so on this line, so the remaining lines cannot change
        // anything.
        if (!active) {
            break;
        }
    }
    return 0;
}

// The peak of `line` by side; false when there is none.
bool LineTop(const REMOVE_SHADOW_PROCESS_INFO& w, const int32_t* line, int32_t& index) {
    int32_t value = 0;
    const tagVUMIMAGEINFO& img = *w.image;
    return (w.side ? GetLineTop_Front(line, img.lWidth, img.lHeight, img.lYResolution, &value, &index)
                   : GetLineTop_Back(line, img.lWidth, img.lHeight, img.lYResolution, &value, &index)) != 0;
}

// Finds the best usable entry of line while ignoring a stretch at each end of the usable range.
// `better` must be strict, so the first of equal entries is kept. On failure value and index are
// left untouched.
template <class Better>
uint32_t PeakOf(const int32_t* line, int32_t n, int32_t resolution, int32_t initial, bool bounded,
                int32_t height, Better better, int32_t* value, int32_t* index) {
    // The stretch is 5 mm worth of entries, or a sixteenth of the line if that is less: 59 entries
    // at a resolution of 300 when n is at least 944.
    const int32_t skip = std::min(resolution * 5000 / 25400, n / 16);
    auto valid = [&](int32_t v) { return v >= 0 && (!bounded || v < height); };
    // One scan over i = from, from + step, ... up to `to` (inclusive).
    auto scan = [&](int32_t from, int32_t to, int32_t step, int32_t& best, int32_t& at) {
        bool jumped = false;
        for (int32_t i = from; step > 0 ? i <= to : i >= to; i += step) {
            const int32_t v = line[i];
            if (!valid(v)) {
                continue;
            }
            if (!jumped) {
                jumped = true;
                // The first usable entry is passed over together with the skip entries behind it,
                // and the loop's own step adds one more: from entry 10 with skip 59, the next one
                // looked at is 70.
                i += step * skip;
                continue;
            }
            if (better(v, best)) {
                best = v;
                at = i;
            }
        }
    };
    int32_t forward = initial;
    int32_t forwardAt = -1;
    scan(0, n - 1, 1, forward, forwardAt);
    int32_t backward = initial;
    int32_t backwardAt = -1;
    scan(n - 1, std::max(forwardAt, 0), -1, backward, backwardAt);
    int32_t best = forward;
    int32_t at = forwardAt;
    if (better(backward, forward)) {
        best = backward;
        at = backwardAt;
    }
    // Both callers pass an `initial` that fails this test (height on the front, -1 on the back),
    // so finding no entry ends here too.
    if (best >= height || best < 0) {
        return 0;
    }
    *value = best;
    *index = at;
    return 1;
}

// Line position `i` of a column, painted from the pixel of `from`.
void CopyPixel(const tagVUMIMAGEINFO& img, int32_t x, int32_t from, int32_t to) {
    std::memcpy(Pixel(img, x, to), Pixel(img, x, from), size_t(img.lSpp));
}

// The lowest byte of colour goes to the first sample, the same order in which GetBackGroundColor
// packs it.
void FillPixel(const tagVUMIMAGEINFO& img, int32_t x, int32_t y, uint32_t colour) {
    uint8_t* p = Pixel(img, x, y);
    for (int32_t i = 0; i < img.lSpp; ++i) {
        p[i] = uint8_t(colour >> (8 * i));
    }
}

// Paints one column: dir +1 on the front (lines grow from the border inward),
// -1 on the back.
void PaintColumn(const REMOVE_SHADOW_PROCESS_INFO& w, int32_t x, int32_t dir, uint32_t first, uint32_t second,
                 bool copy) {
    const tagVUMIMAGEINFO& img = *w.image;
    const int32_t last = img.lHeight - 1;
    // 2 mm in lines, 23 at a resolution of 300. Painting starts this far outside the shadow, and
    // copying begins as far outside again.
    const int32_t h = img.lYResolution * 2000 / 25400;
    // Every line painted lies inside the image, whatever the cleaning made of them.
    const int32_t S = std::clamp(w.S[x], 0, last);
    const int32_t E = std::clamp(w.E[x], 0, last);
    const bool document = w.D[x] >= 0;
    const int32_t D = std::clamp(w.D[x], 0, last);
    int32_t start;
    int32_t src;
    if (dir > 0) {
        start = std::max(S - h, 0);
        src = std::max(start - h, 0);
    } else {
        start = std::min(S + h, last);
        src = std::min(start + h, last);
    }
    int32_t dst = start;
    // `count` lines from dst on, copied from src on when copying, else filled.
    auto run = [&](int32_t count, bool copying, uint32_t colour) {
        for (int32_t i = 0; i < count; ++i) {
            if (copying) {
                CopyPixel(img, x, src, dst);
                src += dir;
            } else {
                FillPixel(img, x, dst, colour);
            }
            dst += dir;
        }
    };
    const int32_t r1 = dir * (E - start);
    // src equals start when no line lies farther out to copy from, for example with S = 10 and h =
    // 23, where both are 0. The stretch is then filled with the first colour. The run stops one
    // line before E and leaves dst on E.
    run(r1, src != start && copy, first);
    if (!document) {
        return;
    }
    // E lies outside the start line, so the first run did nothing. Moving both positions to E
    // makes the next run begin there and fill instead of copy.
    if (r1 < 0) {
        dst = E;
        src = dst;
    }
    const int32_t r2 = dir * (D - E);
    if (r2 > 0) {
        run(r2 + 1, src != dst && copy, second);
    }
}

// Paints every column whose shadow start and end were found.
void PaintColumns(const REMOVE_SHADOW_PROCESS_INFO& w, int32_t dir, uint32_t first, uint32_t second,
                  bool copy) {
    for (int32_t x = 0; x < w.image->lWidth; ++x) {
        if (w.S[x] >= 0 && w.E[x] >= 0) {
            PaintColumn(w, x, dir, first, second, copy);
        }
    }
}

// Writes val into line[from], line[from + dir], ... for count entries, stopping at
// the first entry that holds kShadowBrighter.
void Spread(int32_t* line, int32_t from, int32_t dir, int32_t count, int32_t val) {
    // The entry at `from` is the first of the count, so count - 1 neighbours beyond it are
    // reached.
    for (int32_t i = 0, j = from; i < count; ++i, j += dir) {
        if (line[j] == kShadowBrighter) {
            break;
        }
        line[j] = val;
    }
}

// Carries the shadow lines of column `at` out to the image border in direction dir.
void SpreadEnd(REMOVE_SHADOW_PROCESS_INFO& w, int32_t at, int32_t dir, int32_t count, int32_t M) {
    const int32_t height = w.image->lHeight;
    int32_t val = w.S[at];
    // A shadow start within M lines of the top or bottom is not trusted to continue sideways.
    // kShadowNone is spread in its place, and PaintColumns then passes these columns over.
    if (!(M < val && val <= height - M)) {
        val = kShadowNone;
    }
    Spread(w.S, at, dir, count, val);
    if (val > 0) {
        val = w.E[at];
        Spread(w.E, at, dir, count, val);
        if (val > 0) {
            val = w.D[at];
            Spread(w.D, at, dir, count, val);
        }
    }
}

// D[j] from the straight line between E at `e` and D at `dd`, kept within reach of
// the shadow.
void BridgeDocument(REMOVE_SHADOW_PROCESS_INFO& w, int32_t j, int32_t e, int32_t dd, int32_t num,
                    int32_t den) {
    // num / den is the share of the way from column e to column dd. With E = 100, D = 120 and 2 /
    // 5 the result is 108. The product is formed in 64 bits so that it cannot overflow.
    const int32_t v = w.E[e] - int32_t(int64_t{w.E[e] - w.D[dd]} * num / den);
    const int32_t reach = w.b + w.k;
    w.D[j] = w.side ? std::min(v, w.S[j] + reach) : std::max(v, w.S[j] - reach);
}

}  // namespace

uint32_t InitRemoveShadowInfo(tagVUMIMAGEINFO* img, const tagREMOVE_SHADOW_INFO* info,
                              REMOVE_SHADOW_PROCESS_INFO* work) {
    // The line pointers must be null on entry: overwriting set ones would lose the arrays they
    // own.
    if (img == nullptr || info == nullptr || work == nullptr || work->D != nullptr || work->E != nullptr ||
        work->S != nullptr) {
        return kRemoveShadowBadParam;
    }
    const int32_t width = img->lWidth;
    std::unique_ptr<int32_t[]> D(NewLine(width));
    // Each array is requested only if the one before succeeded, so testing S alone covers all
    // three. Until release() below, an early return frees whatever was obtained.
    std::unique_ptr<int32_t[]> E(D ? NewLine(width) : nullptr);
    std::unique_ptr<int32_t[]> S(E ? NewLine(width) : nullptr);
    if (!S) {
        return kRemoveShadowNoMemory;
    }
    const int64_t R = Resolution(*img);
    const int32_t length = Word(info, 8, 0);
    const int32_t distance = Word(info, 12, 0);
    const int32_t threshold = Word(info, 16, 0);
    const int32_t reach = Word(info, 28, 0);
    work->size = sizeof(REMOVE_SHADOW_PROCESS_INFO);
    work->side = Word(info, 20, 0) != 0;
    work->D = D.release();
    work->E = E.release();
    work->S = S.release();
    // Lengths in the record are thousandths of a millimetre, 25400 to the inch, with a default for
    // values below 1: 850 at a resolution of 300 gives 10 lines. R is 64 bits wide, so the product
    // does not overflow.
    work->a = Held((length < 1 ? 850 : length) * R / 25400);
    work->b = Held((distance < 1 ? 500 : distance) * R / 25400);
    work->k = int32_t(R / 300 + 1);
    work->t = threshold < 1 ? 15 : threshold;
    work->image = img;
    work->edge = Word(info, 24, 0);
    work->P = Held(R * (reach != 0 ? reach : 2000) / 25400);
    return 0;
}

uint32_t UnInitRemoveShadowInfo(REMOVE_SHADOW_PROCESS_INFO* work) {
    if (work == nullptr) {
        return kRemoveShadowBadParam;
    }
    // delete[] accepts null and the pointers are cleared afterwards, so this also works on a
    // workspace whose setup failed and may be called twice.
    delete[] work->D;
    delete[] work->E;
    delete[] work->S;
    work->D = work->E = work->S = nullptr;
    return 0;
}

uint32_t GetShadowEdge(REMOVE_SHADOW_PROCESS_INFO* work) {
    return work->side ? GetShadowEdgeFront(work) : GetShadowEdgeBack(work);
}

uint32_t GetShadowEdgeFront(REMOVE_SHADOW_PROCESS_INFO* work) {
    return SearchEdges(work, 1);
}

uint32_t GetShadowEdgeBack(REMOVE_SHADOW_PROCESS_INFO* work) {
    return SearchEdges(work, -1);
}

// Running median of src into dst between the first and last set entries. src and dst must be
// different arrays, because later windows need unfiltered values. work needs room for window
// entries and is overwritten.
uint32_t MedeianFilterCore(const int32_t* src, int32_t* dst, int32_t n, int32_t* work, int32_t window) {
    int32_t f = 0;
    while (f < n && src[f] == kShadowNone) {
        ++f;
    }
    int32_t l = n - 1;
    while (l >= 0 && src[l] == kShadowNone) {
        --l;
    }
    // With no set entry, or a set range no longer than the window, dst is left as the caller
    // prepared it.
    if (f >= n || l == 0 || l - f < window) {
        return 0;
    }
    const int32_t middle = window / 2;
    // Entries near both ends of the range are not written. With window 11, f = 0 and l = 99, j
    // runs from 0 to 87 and entries 5 to 92 are replaced. Markers inside the range take part as
    // ordinary numbers.
    for (int32_t j = f; j < l - window; ++j) {
        std::copy_n(src + j, window, work);
        std::nth_element(work, work + middle, work + window);
        dst[j + middle] = work[middle];
    }
    return 0;
}

uint32_t MedianFilter(REMOVE_SHADOW_PROCESS_INFO* work) {
    const tagVUMIMAGEINFO& img = *work->image;
    const int32_t xres = img.lXResolution != 0 ? img.lXResolution : 300;
    // Doubling and adding 1 makes the window odd, so it has a true middle: 5 * 2 + 1 = 11 columns
    // at a resolution of 300.
    const int32_t window = xres * 500 / 25400 * 2 + 1;
    const int32_t width = img.lWidth;
    std::unique_ptr<int32_t[]> sorted(NewLine(window));
    std::unique_ptr<int32_t[]> copy(sorted ? NewLine(width) : nullptr);
    if (!copy) {
        return kRemoveShadowNoMemory;
    }
    for (int32_t* line : {work->S, work->D, work->E}) {
        std::copy_n(line, width, copy.get());
        MedeianFilterCore(copy.get(), line, width, sorted.get(), window);
    }
    return 0;
}

// Follows the line outward from start in both directions and cuts it where it stops being
// continuous; from the cut on, entries become kShadowNone. The entry at start is taken as right
// and never changed.
uint32_t DecideLine(int32_t* line, int32_t n, int32_t start, int32_t threshold) {
    for (const int32_t dir : {1, -1}) {
        int32_t prev = line[start];
        int32_t jumps = 0;
        for (int32_t i = start + dir; i >= 0 && i < n; i += dir) {
            if (prev == kShadowNone) {
                line[i] = kShadowNone;
                continue;
            }
            const int32_t v = line[i];
            const int32_t delta = std::abs(v - prev);
            // Jumps add up while they follow one another, and one small step resets the sum. With
            // threshold 2, two jumps of 3 give 6 and pass, a third gives 9 > 8 and cuts, and a
            // single jump of 9 cuts at once.
            jumps = delta > threshold ? jumps + delta : 0;
            if (delta <= threshold || jumps <= 4 * threshold) {
                if (v < 0) {
                    line[i] = kShadowNone;
                }
                prev = line[i];
            } else {
                line[i] = kShadowNone;
                prev = kShadowNone;
            }
        }
    }
    return 1;
}

// Smooths a line outward from start: bridges kShadowFar runs, limits the step between neighbours,
// then levels kinks. Bridged values stay within limit lines of reference, which must be indexed
// like line.
uint32_t CorrectLine(int32_t* line, const int32_t* reference, int32_t n, int32_t start, int32_t threshold,
                     int32_t limit) {
    const bool below = line[start] > reference[start];
    for (const int32_t dir : {1, -1}) {
        int32_t prev = line[start];
        int32_t gap = -1;  // index of the entry before an open kShadowFar run
        for (int32_t i = start + dir; i >= 0 && i < n; i += dir) {
            if (prev == kShadowNone) {
                line[i] = kShadowNone;
            }
            const int32_t v = line[i];
            if (v < 0) {
                if (v == kShadowFar) {
                    if (gap < 0) {
                        gap = i - dir;
                    }
                } else {
                    line[i] = kShadowNone;
                }
                // prev takes the marker just stored: kShadowNone erases the rest in this
                // direction, while kShadowFar only keeps the run open.
                prev = line[i];
                continue;
            }
            if (gap >= 0) {
                const int32_t from = line[gap];
                const int32_t steps = dir * (i - gap);
                // Straight line across the run, ending on entry i itself: from 100 at entry 10 to
                // 108 at entry 14, entries 11 to 14 become 102, 104, 106 and 108. A run that meets
                // no set entry keeps its kShadowFar marks.
                for (int32_t j = gap + dir, s = 1; s <= steps; j += dir, ++s) {
                    int32_t u = from + int32_t(int64_t{v - from} * s / steps);
                    u = below ? std::min(u, reference[j] + limit) : std::max(u, reference[j] - limit);
                    line[j] = u;
                }
                gap = -1;
                prev = v;
                continue;
            }
            if (std::abs(v - prev) > threshold) {
                // The next entry is measured against this corrected value, so a sudden step
                // becomes a ramp of at most threshold per column.
                line[i] = v > prev ? prev + threshold : prev - threshold;
            }
            prev = line[i];
        }
    }
    // Smooth kinks of more than the threshold, forward then backward from start.
    auto kink = [&](int32_t a, int32_t m, int32_t c) {
        // Compares the middle entry with its neighbours' average: 10, 13, 12 differ by |22 - 26| =
        // 4, so with threshold 1 the middle becomes 11. The answer is how far to move, and 3 steps
        // past the triple just changed.
        if (std::abs(line[a] + line[c] - 2 * line[m]) > threshold) {
            line[m] = (line[a] + line[c]) / 2;
            return 3;
        }
        return 1;
    };
    for (int32_t i = start; i < n - 2;) {
        if (line[i + 2] < 0) {
            break;
        }
        i += kink(i, i + 1, i + 2);
    }
    for (int32_t i = start; i > 1;) {
        if (line[i - 2] < 0) {
            break;
        }
        i -= kink(i, i - 1, i - 2);
    }
    return 1;
}

uint32_t GetLineTop_Front(const int32_t* line, int32_t n, int32_t height, int32_t resolution, int32_t* value,
                          int32_t* index) {
    return PeakOf(
        line, n, resolution, height, true, height, [](int32_t v, int32_t best) { return v < best; }, value,
        index);
}

uint32_t GetLineTop_Back(const int32_t* line, int32_t n, int32_t height, int32_t resolution, int32_t* value,
                         int32_t* index) {
    return PeakOf(
        line, n, resolution, -1, false, height, [](int32_t v, int32_t best) { return v > best; }, value,
        index);
}

// Cuts the shadow start line where it breaks off, working outward from its peak. Lines narrower
// than 64 columns are left alone.
uint32_t CorrectShadowLine(REMOVE_SHADOW_PROCESS_INFO* work) {
    if (work == nullptr) {
        return kRemoveShadowBadParam;
    }
    const int32_t width = work->image->lWidth;
    if (width < 64) {
        return 0;
    }
    int32_t i = 0;
    if (!LineTop(*work, work->S, i)) {
        return kRemoveShadowNotFound;
    }
    int32_t* S = work->S;
    const int32_t q = std::min(i, width - i);
    // A peak near either side leaves one long run, judged by one strict threshold. Otherwise the
    // line is split at the peak, the longer part gets threshold 2 and the shorter 6: at width 2400
    // with the peak at 1800, columns 0 to 1800 use 2. The split calls start at their own end, so
    // only one direction has entries.
    if (q < width / 8) {
        DecideLine(S, width, i, 2);
    } else if (i >= width / 2) {
        DecideLine(S, i + 1, i, 2);
        DecideLine(S + i, width - i, 0, 6);
    } else {
        DecideLine(S + i, width - i, 0, 2);
        DecideLine(S, i + 1, i, 6);
    }
    DecideLine(S, width, i, StepAllowance(*work->image) + 4);
    return 0;
}

// Keeps the three lines consistent: without a start there is no end or document, and a start with
// neither of those is dropped. CorrectDocumentLine runs it first, so that columns cut from S drop
// out of E and D as well.
uint32_t CorrectDocumentLineFromShadow(REMOVE_SHADOW_PROCESS_INFO* work) {
    for (int32_t x = 0; x < work->image->lWidth; ++x) {
        if (work->S[x] == kShadowNone) {
            work->D[x] = kShadowNone;
            work->E[x] = kShadowNone;
        } else if (work->D[x] == kShadowNone && work->E[x] == kShadowNone) {
            work->S[x] = kShadowNone;
        }
    }
    return 1;
}

uint32_t CorrectDocumentLine(REMOVE_SHADOW_PROCESS_INFO* work) {
    if (work == nullptr) {
        return kRemoveShadowBadParam;
    }
    CorrectDocumentLineFromShadow(work);
    const tagVUMIMAGEINFO& img = *work->image;
    const int32_t width = img.lWidth;
    if (width < 64) {
        return 0;
    }
    const int32_t d = CompareDistance(img);
    const int32_t s = StepAllowance(img);
    // The same reach as in StepColumn: an end lies less than d + a lines past its start, and a
    // document at most b + k lines past the end. At a resolution of 300 with the defaults these
    // are 14 and 21.
    const int32_t L1 = d + work->a;
    const int32_t L2 = d + work->a + work->b + work->k;
    int32_t i = 0;
    if (!LineTop(*work, work->D, i)) {
        return kRemoveShadowNotFound;
    }
    const int32_t* S = work->S;
    const int32_t q = std::min(i, width - i);
    const std::pair<int32_t*, int32_t> lines[] = {{work->E, L1}, {work->D, L2}};
    // Both lines are split at the peak of D. Where a part begins at column i, the line and S are
    // shifted together so that their entries still belong to the same column.
    for (const auto& [line, limit] : lines) {
        if (q < width / 8) {
            CorrectLine(line, S, width, i, 1, limit);
        } else if (i >= width / 2) {
            CorrectLine(line, S, i + 1, i, 1, limit);
            CorrectLine(line + i, S + i, width - i, 0, s + 2, limit);
        } else {
            CorrectLine(line + i, S + i, width - i, 0, 1, limit);
            CorrectLine(line, S, i + 1, i, s + 2, limit);
        }
    }
    return 0;
}

// Fills what the search left open at the two sides. Where E reaches farther out than D, D is
// bridged; then the outermost column with an end is carried on towards the border for up to 5 mm.
uint32_t ExtendDocumentLine(REMOVE_SHADOW_PROCESS_INFO* work) {
    REMOVE_SHADOW_PROCESS_INFO& w = *work;
    const tagVUMIMAGEINFO& img = *w.image;
    const int32_t width = img.lWidth;
    const int32_t e = img.lXResolution * 5000 / 25400;
    const int32_t M = std::max(img.lYResolution * 1000 / 25400, w.a + w.b + w.k);
    auto first = [&](const int32_t* line) {
        int32_t i = 0;
        while (i < width && line[i] < 0) {
            ++i;
        }
        return i < width ? i : -1;
    };
    auto last = [&](const int32_t* line) {
        int32_t i = width - 1;
        while (i >= 0 && line[i] < 0) {
            --i;
        }
        return i;
    };
    const int32_t iD = first(w.D);
    const int32_t iE = first(w.E);
    if (iD < 0 || iE < 0) {
        return kRemoveShadowNotFound;
    }
    // Starts at iD itself, where the share is 1, so D[iD] is first brought within reach of the
    // shadow and the later steps interpolate from that value.
    for (int32_t j = iD; j > iE && iD > iE; --j) {
        BridgeDocument(w, j, iE, iD, j - iE, iD - iE);
    }
    if (iE > 0) {
        SpreadEnd(w, iE, -1, std::min(iE, e), M);
    }
    const int32_t jD = last(w.D);
    const int32_t jE = last(w.E);
    if (jD < 0 || jE < 0) {
        return kRemoveShadowNotFound;
    }
    for (int32_t j = jD; j < jE && jE > jD; ++j) {
        BridgeDocument(w, j, jE, jD, jE - j, jE - jD);
    }
    if (jE < width - 1) {
        SpreadEnd(w, jE, 1, std::min(width - 1 - jE, e), M);
    }
    return 0;
}

uint32_t CheckShadowLine(REMOVE_SHADOW_PROCESS_INFO* work) {
    const tagVUMIMAGEINFO& img = *work->image;
    const int32_t* low = work->side ? work->S : work->D;
    const int32_t* high = work->side ? work->D : work->S;
    int32_t lo = img.lHeight;
    int32_t hi = 0;
    for (int32_t x = 0; x < img.lWidth; ++x) {
        if (low[x] >= 0) {
            lo = std::min(lo, low[x]);
        }
        if (high[x] >= 0) {
            hi = std::max(hi, high[x]);
        }
    }
    if (work->edge < lo - work->P || work->edge > hi + work->P) {
        return kRemoveShadowNotFound;
    }
    return 0;
}

// Averages the pixels 2 mm outside the shadow start. PaintColumn begins painting on that same line
// when it is 2 mm away, so this must run before PaintShadow.
uint32_t GetBackGroundColor(REMOVE_SHADOW_PROCESS_INFO* work) {
    const tagVUMIMAGEINFO& img = *work->image;
    const int32_t o = AtLeastOne(img.lYResolution * 2000 / 25400);
    const int32_t spp = img.lSpp;
    uint64_t sums[3] = {};
    uint64_t count = 0;
    for (int32_t x = 0; x < img.lWidth; ++x) {
        if (work->S[x] < 0) {
            continue;
        }
        const int32_t y = work->side ? work->S[x] - o : work->S[x] + o;
        if (y < 0 || y >= img.lHeight) {
            continue;
        }
        const uint8_t* p = Pixel(img, x, y);
        for (int32_t i = 0; i < spp; ++i) {
            sums[i] += p[i];
        }
        ++count;
    }
    if (count == 0) {
        // No column offered a sample inside the image, so white is used.
        return 0xFFFFFF;
    }
    uint32_t samples[3];
    for (int32_t i = 0; i < 3; ++i) {
        // Rounds up, so a sum of 401 over 2 columns gives 201. A one-sample image repeats its grey
        // in all three bytes.
        samples[i] = uint32_t((sums[i < spp ? i : 0] + count - 1) / count);
    }
    return samples[0] | samples[1] << 8 | samples[2] << 16;
}

// first is for the lines up to the shadow's end, second for those from there to the document. With
// copy set they serve only where PaintColumn has no separate source line.
uint32_t PaintShadow(REMOVE_SHADOW_PROCESS_INFO* work, uint32_t first, uint32_t second, bool copy) {
    return work->side ? PaintShadow_Front(work, first, second, copy)
                      : PaintShadow_Back(work, first, second, copy);
}

uint32_t PaintShadow(REMOVE_SHADOW_PROCESS_INFO* work, uint32_t colour, bool copy) {
    return PaintShadow(work, colour, colour, copy);
}

uint32_t PaintShadow_Front(REMOVE_SHADOW_PROCESS_INFO* work, uint32_t first, uint32_t second, bool copy) {
    PaintColumns(*work, 1, first, second, copy);
    return 0;
}

uint32_t PaintShadow_Back(REMOVE_SHADOW_PROCESS_INFO* work, uint32_t first, uint32_t second, bool copy) {
    PaintColumns(*work, -1, first, second, copy);
    return 0;
}

// A record too short to hold the edge yields 0, which fails whenever the margin is above 0. At a
// resolution of 300 and a height of 3300, edges 5 to 3295 are accepted.
uint32_t CanRemoveShadow(const tagVUMIMAGEINFO* img, const tagREMOVE_SHADOW_INFO* info) {
    if (img == nullptr || info == nullptr || info->ulSize < 4) {
        return 0;
    }
    const int32_t m = EntryMargin(*img);
    const int32_t edge = Word(info, 24, 0);
    return m <= edge && edge <= img->lHeight - m ? 1 : 0;
}

}  // namespace RemoveShadowSpace

using namespace RemoveShadowSpace;

// Answers 0 both when the shadow was painted and when there was nothing suitable to paint. Other
// codes mean bad input or no memory.
uint32_t RemoveShadow(tagVUMIMAGEINFO* img, tagREMOVE_SHADOW_INFO* info) {
    if (info == nullptr || info->ulSize < 4 || !Readable(img)) {
        return kRemoveShadowBadParam;
    }
    if (CanRemoveShadow(img, info) == 0) {
        return 0;
    }
    // The braces null the line pointers, which InitRemoveShadowInfo demands and
    // UnInitRemoveShadowInfo relies on if setup fails.
    REMOVE_SHADOW_PROCESS_INFO work{};
    uint32_t code = InitRemoveShadowInfo(img, info, &work);
    if (code == 0) {
        using Step = uint32_t (*)(REMOVE_SHADOW_PROCESS_INFO*);
        // The order matters: the median needs the raw lines, the document line is corrected
        // against the finished shadow line, and the check judges the extended result. The first
        // nonzero code ends the chain before painting.
        for (const Step step : {Step(GetShadowEdge), Step(MedianFilter), Step(CorrectShadowLine),
                                Step(CorrectDocumentLine), Step(ExtendDocumentLine), Step(CheckShadowLine)}) {
            code = step(&work);
            if (code != 0) {
                break;
            }
        }
        if (code == 0) {
            const uint32_t colour = GetBackGroundColor(&work);
            code = PaintShadow(&work, colour, colour, true);
        }
    }
    UnInitRemoveShadowInfo(&work);
    return code == kRemoveShadowNotFound ? 0 : code;
}
