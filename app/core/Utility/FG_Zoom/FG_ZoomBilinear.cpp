// The bilinear engine: parameter tables, row kernels, and the Send/Read protocol.
//
// Units of a reduced axis: a source sample is n (destination size) wide and a
// destination sample m (source size) wide, so every weight is an integer. The last
// partly covered sample of a destination sample gets a smoothed weight
// (Shift_Coefficient); when that sample also starts the next destination sample, the
// vertical pass keeps its row ("pending") and Read re-sends it at once.
#include "FG_ZoomBilinear.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "FG_ZoomBilinear_avx2.h"

namespace {

// Beyond this a reduced axis' denominators could leave the 32-bit table fields.
constexpr int kMaxSide = 1 << 30;

// The eight 0/255 samples of a 1-bit byte, most significant bit first.
constexpr auto kUnpacked = [] {
    std::array<std::array<uint8_t, 8>, 256> table{};
    for (int b = 0; b < 256; ++b) {
        for (int i = 0; i < 8; ++i) {
            // For b = 0xA0 the bits 7 and 5 are set, so samples 0 and 2 become 255 and the other
            // six 0.
            table[size_t(b)][size_t(i)] = (b >> (7 - i)) & 1 ? 255 : 0;
        }
    }
    return table;
}();

template <typename Sample>
inline uint32_t LoadSample(const unsigned char* row, size_t i) {
    // Copying the bytes allows 16-bit samples at odd addresses, since callers' rows carry no
    // alignment promise.
    Sample s;
    std::memcpy(&s, row + i * sizeof(Sample), sizeof(Sample));
    return s;
}

template <typename Sample>
inline void StoreSample(unsigned char* row, size_t i, uint32_t v) {
    // The cast drops high bits without a check. The values stored here are weighted means of
    // samples, so they never exceed the largest sample.
    const Sample s = Sample(v);
    std::memcpy(row + i * sizeof(Sample), &s, sizeof(Sample));
}

// The truncated quotient of a 32-bit sum, by multiplying with the denominator's
// reciprocal: the product's error stays far below 0.5 / denominator, so it is exact
// for every 32-bit sum, and it is much cheaper than an integer division.
inline uint32_t Quotient(uint32_t sum, double reciprocal) {
    // The added half keeps exact multiples from falling one short when the reciprocal was rounded
    // down: 6 over 3 gives 6.5 / 3 = 2.17, so 2, while 5 gives 1.83, so 1.
    return uint32_t((double(sum) + 0.5) * reciprocal);
}

// The same for sums below 2^31, through signed conversions that vectorise.
inline uint32_t QuotientBelow31(uint32_t sum, double reciprocal) {
    return uint32_t(int32_t((double(int32_t(sum)) + 0.5) * reciprocal));
}

// Chosen by the type of the sum: a double sum is divided by the denominator itself. Passing a
// reciprocal here would give a wrong result without any compile error, so the second argument must
// come from Divisor for the same accumulator type.
inline uint32_t Quotient(double sum, double denominator) {
    return uint32_t(sum / denominator);
}

// What Quotient divides by: the reciprocal for 32-bit sums, else the denominator.
template <typename Acc>
inline double Divisor(uint32_t denominator) {
    return std::is_same_v<Acc, uint32_t> ? 1.0 / double(denominator) : double(denominator);
}

// Whether every sum of samples times weights over this denominator stays below 2^31.
template <typename Sample>
inline bool SumsBelow31(int32_t denominator) {
    // With 8-bit samples this holds up to a denominator of 8421504, with 16-bit samples up to
    // 32768 (65535 x 32768 = 2147450880).
    return uint64_t(Sample(~Sample(0))) * uint64_t(uint32_t(denominator)) < (uint64_t(1) << 31);
}

template <typename Acc>
inline Acc Weight(int32_t w) {
    return Acc(uint32_t(w));
}

}  // namespace

FG_ZoomBilinear::~FG_ZoomBilinear() {
    FG_ZoomBilinear::Close();
}

// Turns the covered part of a sample into a weight that starts and ends flat. For unit 10 a
// remainder of 3 gives 18 / 10 = 1, 5 stays 5, and 7 gives (100 - 18) / 10 = 8.
long FG_ZoomBilinear::Shift_Coefficient(long remainder, long unit) {
    if (unit <= 0) {
        return 0;
    }
    // With h = unit / 2: above h, unit - (unit - a)^2 / h; below h, a^2 / h; exactly.
    const long a = remainder;
    const long b = unit;
    if (2 * a > b) {
        return (b * b - 2 * (b - a) * (b - a)) / b;
    }
    // A small remainder can give weight 0, as 2 of 10 does (8 / 10). The sample is then still
    // counted as the last one used, so callers must cope with a zero weight beside a remainder
    // that is not zero.
    if (2 * a < b) {
        return 2 * a * a / b;
    }
    return a;
}

void FG_ZoomBilinear::Calc_ExpandParam(FG_Zoom2_Param* p, int dst, int src) {
    // With one source sample there is no pair to mix and src - 1 would be 0. Each position takes
    // sample 0 whole, and the single run covers the entire axis.
    if (src == 1) {
        for (int i = 0; i < dst; ++i) {
            p[i] = {0, 1, 0, 0, 0, 1, 0};
        }
        p[0].tail = dst;
        return;
    }
    // Equal sizes: each position is its own run of one and is taken unchanged.
    if (dst == src) {
        for (int i = 0; i < dst; ++i) {
            p[i] = {i, 1, 0, 0, 0, 1, 1};
        }
        return;
    }
    // The first and last positions of both axes coincide, so distances are counted between
    // samples. For 3 to 5, d is 4 and s is 2, and position 1 lies at 2/4, halfway between samples
    // 0 and 1.
    const int64_t d = dst - 1;
    const int64_t s = src - 1;
    int runStart = 0;
    for (int i = 0; i < dst; ++i) {
        int64_t q = int64_t(i) * s / d;
        int64_t r = int64_t(i) * s % d;
        if (r == 0 && i > 0) {
            // An exact hit is the upper sample of the pair below, so q + 1 stays inside.
            q -= 1;
            r = d;
        }
        // Both weights add up to d, so a constant row keeps its value. In the 3 to 5 case the
        // pairs are 4/0, 2/2 and 0/4 on index 0, then 2/2 and 0/4 on index 1.
        p[i] = {int32_t(q), int32_t(d - r), 0, int32_t(r), 0, int32_t(d), 0};
        if (i > 0 && p[i].index != p[runStart].index) {
            runStart = i;
        }
        // Since the source step is below one sample, no index is skipped. The run lengths, 3 and 2
        // in the example, tell Send how many rows a new source row releases.
        ++p[runStart].tail;
    }
}

// Walks along the source and hands each destination sample exactly m units. For 5 to 2, the first
// takes 2 + 2 + 1 units of samples 0 to 2, and the second takes the remaining 1 of sample 2 and
// then 2 + 2. Returns 1 when a denominator calls for double sums.
int FG_ZoomBilinear::Calc_ReducedParam(FG_Zoom2_Param* p, int dst, int src) {
    const int64_t n = dst;
    const int64_t m = src;
    int64_t rem = 0;
    int wide = 0;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t start = i * m / n;
        const int64_t first = n - rem;  // what the previous destination sample left of `start`
        const int64_t k = (m - first) / n;
        const int64_t last = start + k;
        rem = (m - first) - k * n;
        const int64_t w = Shift_Coefficient(rem, n);
        // The sum of the weights really used, which smoothing may have changed: for 13 to 10 the
        // first sample gets 10 + 1 = 11 instead of 13. Dividing by m would darken or brighten the
        // row.
        const int64_t denominator = first + k * n + w;
        p[i] = {int32_t(start),
                int32_t(first),
                int32_t(last),
                int32_t(w),
                int32_t(rem),
                int32_t(denominator),
                int32_t(last + (rem != 0 ? 1 : 0))};
        // A 16-bit sample times 65535 is 4294836225, which still fits a 32-bit sum; beyond this
        // limit the caller changes to double.
        if (denominator > 65535) {
            wide = 1;
        }
    }
    return wide;
}

// Scales one source row to destination width and leaves finished samples, already divided, as
// 32-bit values for the vertical pass. It treats four cases: reduced, equal, a single source
// column, and enlarged.
template <typename Acc, typename Sample, int Spp>
void FG_ZoomBilinear::Expand_Horz(const unsigned char* src, uint32_t* out) const {
    const auto* table = static_cast<const FG_Zoom2_Param*>(m_horzTable);
    const auto* divisor = static_cast<const double*>(m_horzDivisor);
    const int dw = m_dstWidth;
    const int sw = m_srcWidth;
    if (dw < sw) {
        const Acc unit = Acc(uint32_t(dw));
        auto* fullSums = static_cast<uint32_t*>(m_fullSums);
        int fast = 0;
        if constexpr (std::is_same_v<Acc, uint32_t> && sizeof(Sample) == 1) {
            if (fullSums != nullptr) {
                // Returns the number of leading pixels whose full-sample sums are done; the scalar
                // loop below sums the others itself.
                fast = int(
                    fgzoom::reduceHorzFull8_avx2(src, size_t(sw) * Spp, table, size_t(dw), Spp, fullSums));
            }
        }
        for (int i = 0; i < dw; ++i, out += Spp) {
            const FG_Zoom2_Param& e = table[i];
            // The full samples all weigh `unit`: sum them first, multiply once.
            Acc full[Spp] = {};
            if (i < fast) {
                for (int c = 0; c < Spp; ++c) {
                    full[c] = Acc(fullSums[size_t(i) * Spp + c]);
                }
            } else {
                for (int j = e.index + 1; j <= e.lastFull; ++j) {
                    for (int c = 0; c < Spp; ++c) {
                        full[c] += Acc(LoadSample<Sample>(src, size_t(j) * Spp + c));
                    }
                }
            }
            for (int c = 0; c < Spp; ++c) {
                Acc sum = Acc(LoadSample<Sample>(src, size_t(e.index) * Spp + c)) * Weight<Acc>(e.weight) +
                          full[c] * unit;
                // The test is more than a shortcut. The last destination sample ends exactly at
                // the row's end, so lastFull + 1 would lie beyond the row; in the 5 to 2 case that
                // is sample 5.
                if (e.nextWeight != 0) {
                    sum += Acc(LoadSample<Sample>(src, size_t(e.lastFull + 1) * Spp + c)) *
                           Weight<Acc>(e.nextWeight);
                }
                if (i < fast) {
                    // The sum of the full samples was already copied to full[c], so its place can
                    // take the weighted total.
                    fullSums[size_t(i) * Spp + c] = uint32_t(sum);  // divided below
                } else {
                    out[c] = Quotient(sum, divisor[i]);
                }
            }
        }
        if (fast != 0) {
            // The loop moved the pointer past the whole row, while the leading pixels have not
            // been written yet.
            out -= size_t(dw) * Spp;
            const size_t count = size_t(fast) * Spp;
            size_t k = 0;
            if (m_reciprocals != nullptr) {
                // The reciprocals here are stored once per sample. The call returns how many
                // quotients it wrote, and the loop below finishes with the divisor of each pixel.
                k = fgzoom::quotients8_avx2(fullSums, static_cast<const float*>(m_reciprocals), out, count);
            }
            for (; k < count; ++k) {
                out[k] = Quotient(Acc(fullSums[k]), divisor[k / Spp]);
            }
        }
    } else if (dw == sw) {
        for (size_t k = 0; k < size_t(dw) * Spp; ++k) {
            out[k] = LoadSample<Sample>(src, k);
        }
    } else if (sw == 1) {
        // The single column is repeated. The general branch would read a right neighbour that does
        // not exist.
        for (int i = 0; i < dw; ++i, out += Spp) {
            for (int c = 0; c < Spp; ++c) {
                out[c] = LoadSample<Sample>(src, size_t(c));
            }
        }
    } else {
        int i = 0;
        // PrepareFastHorz leaves this 0 when the vector path cannot be used; the loop below then
        // does the whole row.
        if (m_fastHorzSamples != 0) {
            const auto* weights = static_cast<const uint32_t*>(m_fastWeights);
            // When enlarging, each entry has the same denominator, so the first one speaks for the
            // row.
            const auto d = uint32_t(table[0].denominator);
            if constexpr (sizeof(Sample) == 1) {
                fgzoom::expandHorz8_avx2(src, static_cast<const int32_t*>(m_fastOffsets),
                                         static_cast<const uint8_t*>(m_fastShuffles), weights, out,
                                         m_fastHorzSamples, d);
            } else {
                fgzoom::expandHorz16_avx2(src, static_cast<const int32_t*>(m_fastOffsets),
                                          static_cast<const uint8_t*>(m_fastShuffles), weights, out,
                                          m_fastHorzSamples, d);
            }
            // The count covers whole pixels, so the scalar loop can go on at a pixel boundary.
            i = int(m_fastHorzSamples / Spp);
            out += m_fastHorzSamples;
        }
        for (; i < dw; ++i, out += Spp) {
            const FG_Zoom2_Param& e = table[i];
            const size_t lo = size_t(e.index) * Spp;
            for (int c = 0; c < Spp; ++c) {
                // The index never exceeds the second to last pixel, so the right neighbour is
                // always inside the row.
                const Acc sum = Acc(LoadSample<Sample>(src, lo + c)) * Weight<Acc>(e.weight) +
                                Acc(LoadSample<Sample>(src, lo + Spp + c)) * Weight<Acc>(e.nextWeight);
                out[c] = Quotient(sum, divisor[i]);
            }
        }
    }
}

template <typename Acc, typename Sample>
FG_ZoomBilinear::HorzKernel FG_ZoomBilinear::PickHorz(int spp) {
    // Open has already refused formats without a sample count, so the default case is four
    // samples. The count is a template argument, so the inner loops have a fixed length.
    switch (spp) {
        case 1:
            return &FG_ZoomBilinear::Expand_Horz<Acc, Sample, 1>;
        case 3:
            return &FG_ZoomBilinear::Expand_Horz<Acc, Sample, 3>;
        default:
            return &FG_ZoomBilinear::Expand_Horz<Acc, Sample, 4>;
    }
}

template <typename Acc>
void FG_ZoomBilinear::Add_ReduceVert(const uint32_t* row, Acc* acc, uint32_t weight) const {
    const size_t count = m_lineSamples;  // a local: `out` may alias the members
    // Happens when the smoothed weight was rounded to 0; adding the row would change nothing.
    if (weight == 0) {
        return;
    }
    const Acc w = Acc(weight);
    for (size_t k = 0; k < count; ++k) {
        acc[k] += Acc(row[k]) * w;
    }
}

template <typename Acc, typename Sample>
void FG_ZoomBilinear::Expand_Vert(const uint32_t* older, const uint32_t* newer, unsigned char* out,
                                  const FG_Zoom2_Param& p) const {
    const size_t count = m_lineSamples;  // a local: `out` may alias the members
    const Acc low = Weight<Acc>(p.weight);
    const Acc high = Weight<Acc>(p.nextWeight);
    const double divisor = Divisor<Acc>(uint32_t(p.denominator));
    size_t k = 0;
    if constexpr (std::is_same_v<Acc, uint32_t>) {
        const uint32_t d = uint32_t(p.denominator);
        if constexpr (sizeof(Sample) == 1) {
            // The vector routine returns how many samples it finished, and the scalar loops
            // continue from there. Above its denominator limit k stays 0 and they do the whole
            // row.
            if (m_simd && d <= fgzoom::kMaxDenominator8) {
                k = fgzoom::expandVert8_avx2(older, newer, out, count, low, high, d);
            }
        } else if (m_simd && d <= fgzoom::kMaxDenominator16) {
            k = fgzoom::expandVert16_avx2(older, newer, out, count, low, high, d);
        }
    }
    // The second condition is known only at run time, so this is a plain if and its body is
    // compiled for double as well; the casts make that possible.
    if (std::is_same_v<Acc, uint32_t> && SumsBelow31<Sample>(p.denominator)) {
        for (; k < count; ++k) {
            StoreSample<Sample>(
                out, k, QuotientBelow31(older[k] * uint32_t(low) + newer[k] * uint32_t(high), divisor));
        }
        return;
    }
    for (; k < count; ++k) {
        StoreSample<Sample>(out, k, Quotient(Acc(older[k]) * low + Acc(newer[k]) * high, divisor));
    }
}

// Divides the weighted sums that Add_ReduceVert gathered over several source rows by the sum of
// their weights.
template <typename Acc, typename Sample>
void FG_ZoomBilinear::Reduce_Vert(const Acc* acc, unsigned char* out, uint32_t denominator) const {
    const size_t count = m_lineSamples;  // a local: `out` may alias the members
    const double divisor = Divisor<Acc>(denominator);
    if constexpr (std::is_same_v<Acc, uint32_t>) {
        if (SumsBelow31<Sample>(int32_t(denominator))) {
            for (size_t k = 0; k < count; ++k) {
                StoreSample<Sample>(out, k, QuotientBelow31(acc[k], divisor));
            }
            return;
        }
    }
    for (size_t k = 0; k < count; ++k) {
        StoreSample<Sample>(out, k, Quotient(acc[k], divisor));
    }
}

template <typename Sample>
void FG_ZoomBilinear::CopyRow(const uint32_t* row, unsigned char* out) const {
    const size_t count = m_lineSamples;  // a local: `out` may alias the members
    for (size_t k = 0; k < count; ++k) {
        // No division is needed: with equal heights the horizontal pass has already produced final
        // samples.
        StoreSample<Sample>(out, k, row[k]);
    }
}

// Prepares the tables for the vector path of an enlarged row. It reads the horizontal table,
// m_horzDouble and m_simd, so Open must have set these first. Each early return leaves
// m_fastHorzSamples at 0, and the scalar loop takes over.
void FG_ZoomBilinear::PrepareFastHorz() {
    const auto* table = static_cast<const FG_Zoom2_Param*>(m_horzTable);
    const uint32_t maxDenominator = m_sampleBytes == 2 ? fgzoom::kMaxDenominator16 : fgzoom::kMaxDenominator8;
    if (!m_simd || m_horzDouble || m_srcWidth < 2 || m_dstWidth <= m_srcWidth ||
        uint32_t(table[0].denominator) > maxDenominator) {
        return;
    }
    const size_t samples = m_lineSamples;
    const size_t spp = size_t(m_spp);
    const size_t next = spp * size_t(m_sampleBytes);  // bytes from a sample to the one on its right
    const size_t rowBytes = size_t(m_srcWidth) * next;
    // 8-bit samples: one window of source bytes holds a lane's a and b samples;
    // 16-bit: one window the a samples and another the b samples.
    const size_t windows = m_sampleBytes == 1 ? 1 : 2;
    const size_t groups = samples / 8;
    // Every window is loaded as 16 bytes, so a shorter row could not be read without passing its
    // end.
    if (rowBytes < 16 || groups == 0) {
        return;
    }
    if (FG_Zoom_MemAlloc(&m_fastWeights, samples * sizeof(uint32_t)) != 0 ||
        FG_Zoom_MemAlloc(&m_fastOffsets, groups * 2 * windows * sizeof(int32_t)) != 0 ||
        FG_Zoom_MemAlloc(&m_fastShuffles, groups * 32 * windows) != 0) {
        // Only speed is lost.
        FG_Zoom_MemFree(&m_fastWeights);
        FG_Zoom_MemFree(&m_fastOffsets);
        FG_Zoom_MemFree(&m_fastShuffles);
        return;
    }
    auto* weights = static_cast<uint32_t*>(m_fastWeights);
    for (size_t k = 0; k < samples; ++k) {
        const FG_Zoom2_Param& e = table[k / spp];
        // Both weights share one word, the left sample's in the low half. Neither exceeds the
        // denominator, so the limits checked above must stay below 65536.
        weights[k] = uint32_t(e.weight) | uint32_t(e.nextWeight) << 16;
    }
    auto* bases = static_cast<int32_t*>(m_fastOffsets);
    auto* shuffles = static_cast<uint8_t*>(m_fastShuffles);
    // Four neighbouring samples of an enlarged row lie within two source pixels, so
    // what a window needs fits in 16 bytes; the last windows start back from the row's end.
    size_t safe = groups * 8;
    // One group is a vector of eight samples in two lanes of four. The loop ends as soon as a
    // group has lowered the safe count.
    for (size_t g = 0; g < groups && safe == groups * 8; ++g) {
        for (size_t w = 0; w < windows; ++w) {
            for (size_t lane = 0; lane < 2; ++lane) {
                // Source byte of each byte of the lane's four 32-bit pairs (a low, b high).
                std::array<size_t, 16> from{};
                std::array<bool, 16> used{};
                for (size_t i = 0; i < 4; ++i) {
                    const size_t k = 8 * g + 4 * lane + i;
                    // The byte position of the left sample: with three 8-bit samples per pixel,
                    // index 5 and channel 1 give byte 16, and the right one is at 19.
                    const size_t a = (size_t(table[k / spp].index) * spp + k % spp) * size_t(m_sampleBytes);
                    for (size_t byte = 0; byte < 4; ++byte) {
                        const bool isB = byte >= 2;
                        // With 8-bit samples, bytes 0 and 2 of each pair are filled, so both
                        // samples are widened to 16 bits. With 16-bit samples the first window
                        // supplies bytes 0 and 1, the second bytes 2 and 3.
                        const bool wanted = windows == 1 ? byte % 2 == 0 : isB == (w == 1);
                        if (wanted) {
                            used[4 * i + byte] = true;
                            from[4 * i + byte] = a + (isB ? next : 0) + (windows == 1 ? 0 : byte % 2);
                        }
                    }
                }
                size_t first = rowBytes;
                size_t last = 0;
                for (size_t b = 0; b < 16; ++b) {
                    if (used[b]) {
                        first = std::min(first, from[b]);
                        last = std::max(last, from[b]);
                    }
                }
                // Near the end of the row the window moves back so that its 16 bytes stop at the
                // last byte. For 30 bytes and a first byte of 20 the base is 14, and the shuffle
                // picks position 6.
                const size_t base = std::min(first, rowBytes - 16);
                // The window cannot hold all it needs, so the vector path ends before this group.
                // The shuffle bytes written for it below are never used.
                if (last >= base + 16) {
                    safe = 8 * g;
                }
                bases[(g * windows + w) * 2 + lane] = int32_t(base);
                uint8_t* mask = shuffles + (g * windows + w) * 32 + 16 * lane;
                for (size_t b = 0; b < 16; ++b) {
                    // A shuffle byte with its high bit set writes zero, which clears the places
                    // that another window or the widening leaves empty.
                    mask[b] = used[b] ? uint8_t(from[b] - base) : 0x80;
                }
            }
        }
    }
    const size_t group = 8 * spp;  // whole pixels in whole vectors
    // Rounded down to whole pixels: 100 pixels of three samples are 300 samples, 296 in full
    // vectors, and 288 in blocks of 24. The scalar loop does the last 4 pixels.
    m_fastHorzSamples = safe / group * group;
}

int FG_ZoomBilinear::Open(int dstWidth, int dstHeight, int srcWidth, int srcHeight, int bits, int type) {
    // Called directly, the engine drops its earlier state instead of answering "already open" as
    // the facade does.
    Close();
    const int spp = FG_Zoom_SamplePerPixel(bits);
    if (dstWidth < 1 || dstHeight < 1 || srcWidth < 1 || srcHeight < 1 || spp == 0 ||
        type != kFGZoomTypeBilinear) {
        return kFGZoomBadArgument;
    }
    if (std::max({dstWidth, dstHeight, srcWidth, srcHeight}) > kMaxSide) {
        return kFGZoomBadArgument;
    }
    const int bps = FG_Zoom_BitsPerSample(bits);
    // Above these sizes a 32-bit sum of samples times weights could overflow.
    const int threshold = bps == 16 ? 65536 : 16777216;
    // An axis of equal sizes has weight and denominator 1 and cannot overflow, so its length does
    // not matter.
    m_horzDouble = m_forceDouble || (dstWidth != srcWidth && std::max(dstWidth, srcWidth) >= threshold);
    m_vertDouble = m_forceDouble || (dstHeight != srcHeight && std::max(dstHeight, srcHeight) >= threshold);

    Record(type, dstWidth, dstHeight, srcWidth, srcHeight, bits);
    // 1-bit images are processed as 8-bit samples of 0 and 255; Send unpacks them and Read packs
    // them again.
    m_workBits = bits == 1 ? 8 : bits;
    m_spp = spp;
    m_sampleBytes = bps == 16 ? 2 : 1;
    // Rounded up to whole bytes, which matters at 1 bit: 10 pixels take 2 bytes.
    m_dstRowBytes = (size_t(bits) * size_t(dstWidth) + 7) / 8;
    m_srcRowBytes = (size_t(bits) * size_t(srcWidth) + 7) / 8;
    m_lineSamples = size_t(dstWidth) * size_t(spp);

    // A failure stops the chain; Close then frees whatever was allocated before it.
    if (FG_Zoom_MemAlloc(&m_horzTable, sizeof(FG_Zoom2_Param) * size_t(dstWidth)) != 0 ||
        FG_Zoom_MemAlloc(&m_horzDivisor, sizeof(double) * size_t(dstWidth)) != 0 ||
        FG_Zoom_MemAlloc(&m_vertTable, sizeof(FG_Zoom2_Param) * size_t(dstHeight)) != 0) {
        Close();
        return kFGZoomNoMemory;
    }
    auto* horz = static_cast<FG_Zoom2_Param*>(m_horzTable);
    auto* vert = static_cast<FG_Zoom2_Param*>(m_vertTable);
    if (dstWidth < srcWidth) {
        // The call stands on the left so that it always runs. With the operands exchanged, a flag
        // already set would skip it and leave the table empty.
        m_horzDouble = Calc_ReducedParam(horz, dstWidth, srcWidth) == 1 || m_horzDouble;
    } else {
        Calc_ExpandParam(horz, dstWidth, srcWidth);
    }
    if (dstHeight < srcHeight) {
        m_vertDouble = Calc_ReducedParam(vert, dstHeight, srcHeight) == 1 || m_vertDouble;
    } else {
        Calc_ExpandParam(vert, dstHeight, srcHeight);
    }

    auto* divisor = static_cast<double*>(m_horzDivisor);
    for (int i = 0; i < dstWidth; ++i) {
        const uint32_t d = uint32_t(horz[i].denominator);
        // Must follow the final value of m_horzDouble: the 32-bit kernel multiplies by this number
        // and the double kernel divides by it.
        divisor[i] = m_horzDouble ? Divisor<double>(d) : Divisor<uint32_t>(d);
    }

    // Buffer A is the accumulator when reducing vertically.
    const size_t aSample = ReducesVert() && m_vertDouble ? sizeof(double) : sizeof(uint32_t);
    // The unpacking buffer serves the source row in Send and the destination row in Read, so it
    // gets the wider of the two widths.
    if (FG_Zoom_MemAlloc(&m_lineA, m_lineSamples * aSample) != 0 ||
        FG_Zoom_MemAlloc(&m_lineB, m_lineSamples * sizeof(uint32_t)) != 0 ||
        (bits == 1 && FG_Zoom_MemAlloc(&m_unpack, size_t(std::max(dstWidth, srcWidth))) != 0)) {
        Close();
        return kFGZoomNoMemory;
    }
    if (m_sampleBytes == 2) {
        m_horzKernel = m_horzDouble ? PickHorz<double, uint16_t>(spp) : PickHorz<uint32_t, uint16_t>(spp);
    } else {
        m_horzKernel = m_horzDouble ? PickHorz<double, uint8_t>(spp) : PickHorz<uint32_t, uint8_t>(spp);
    }
    // Set before PrepareFastHorz, which depends on it. The two force flags are not reset by Close,
    // so a choice made before Open survives the Close at its start.
    m_simd = !m_forcePlain && fgzoom::Avx2Available();
    PrepareFastHorz();
    // Only the reducing kernel for 8-bit samples with 32-bit sums uses this buffer; a null pointer
    // makes it sum in the scalar loop.
    if (m_simd && !m_horzDouble && m_sampleBytes == 1 && dstWidth < srcWidth &&
        FG_Zoom_MemAlloc(&m_fullSums, m_lineSamples * sizeof(uint32_t)) != 0) {
        FG_Zoom_MemFree(&m_fullSums);  // only speed is lost
    }
    // Single-precision reciprocals give the exact quotients below 8192 (FG_ZoomBilinear_avx2.h).
    bool smallDenominators = m_fullSums != nullptr;
    // One larger denominator is enough to leave the reciprocals out; the kernel then divides that
    // row in double precision.
    for (int i = 0; i < dstWidth && smallDenominators; ++i) {
        smallDenominators = uint32_t(horz[i].denominator) <= fgzoom::kMaxDenominator8;
    }
    if (smallDenominators && FG_Zoom_MemAlloc(&m_reciprocals, m_lineSamples * sizeof(float)) == 0) {
        auto* r = static_cast<float*>(m_reciprocals);
        for (size_t k = 0; k < m_lineSamples; ++k) {
            // Stored per sample instead of per pixel, so the vector routine can read them in step
            // with the sums.
            r[k] = 1.0f / float(horz[k / size_t(spp)].denominator);
        }
    }
    m_readyRows = 0;
    m_srcRow = 0;
    m_bufferIndex = 0;
    m_pending = false;
    m_vertIndex = 0;
    return kFGZoomOK;
}

// Returns the engine to its unopened state. Open relies on this at its start and after a failed
// allocation, so any buffer added to the class has to be freed here too.
void FG_ZoomBilinear::Close() {
    FG_Zoom_MemFree(&m_lineA);
    FG_Zoom_MemFree(&m_lineB);
    FG_Zoom_MemFree(&m_unpack);
    FG_Zoom_MemFree(&m_horzTable);
    FG_Zoom_MemFree(&m_horzDivisor);
    FG_Zoom_MemFree(&m_vertTable);
    FG_Zoom_MemFree(&m_fastOffsets);
    FG_Zoom_MemFree(&m_fastShuffles);
    FG_Zoom_MemFree(&m_fastWeights);
    FG_Zoom_MemFree(&m_fullSums);
    FG_Zoom_MemFree(&m_reciprocals);
    m_fastHorzSamples = 0;
    m_simd = false;
    m_vertIndex = 0;
    m_horzKernel = nullptr;
    m_readyRows = 0;
    Record(0, 0, 0, 0, 0, 0);
    m_workBits = m_spp = m_sampleBytes = 0;
    m_dstRowBytes = m_srcRowBytes = m_lineSamples = 0;
    m_srcRow = 0;
    m_bufferIndex = 0;
    m_pending = false;
    m_horzDouble = m_vertDouble = false;
}

int FG_ZoomBilinear::Send(const void* row) {
    if (!IsOpen()) {
        return kFGZoomWrongState;
    }
    const bool reuse = m_pending;
    // A null row is accepted only as the request to use the kept row again, which Read makes.
    if (row == nullptr && !reuse) {
        return kFGZoomBadArgument;
    }
    if (m_readyRows > 0) {
        return kFGZoomWrongState;
    }
    // Every source row was sent: a further one would run past the vertical table.
    if (m_srcRow >= m_srcHeight || m_vertIndex >= m_dstHeight) {
        return kFGZoomBadArgument;
    }
    // Cleared only after the checks: a Send refused because a row is waiting must keep the mark
    // for the coming Read.
    m_pending = false;

    const unsigned char* src = static_cast<const unsigned char*>(row);
    if (!reuse && m_bits == 1) {
        auto* unpacked = static_cast<unsigned char*>(m_unpack);
        const size_t whole = size_t(m_srcWidth) / 8;
        for (size_t i = 0; i < whole; ++i) {
            std::memcpy(unpacked + 8 * i, kUnpacked[src[i]].data(), 8);
        }
        // The last byte's unused bits are never looked at.
        if (const size_t rest = size_t(m_srcWidth) % 8) {
            std::memcpy(unpacked + 8 * whole, kUnpacked[src[whole]].data(), rest);
        }
        src = unpacked;
    }

    int n = m_srcRow;
    // The first destination row not yet read; m_vertIndex moves on only in Read.
    const FG_Zoom2_Param& p = static_cast<const FG_Zoom2_Param*>(m_vertTable)[m_vertIndex];
    if (ReducesVert()) {
        // For a kept row the horizontal result is still in buffer B, so only its weight for the
        // new destination row is applied.
        if (!reuse) {
            (this->*m_horzKernel)(src, Line(1));
        }
        // The first source row of a destination row starts a new sum.
        if (n == p.index) {
            std::memset(m_lineA, 0, m_lineSamples * (m_vertDouble ? sizeof(double) : sizeof(uint32_t)));
        }
        // For 5 rows to 2, source rows 0, 1 and 2 get the weights 2, 2 and 1. Row 2 is then sent
        // again with weight 1, followed by rows 3 and 4 with weight 2 each.
        const int32_t weight = n == p.index ? p.weight : n <= p.lastFull ? m_dstHeight : p.nextWeight;
        if (m_vertDouble) {
            Add_ReduceVert(Line(1), static_cast<double*>(m_lineA), uint32_t(weight));
        } else {
            Add_ReduceVert(Line(1), Line(0), uint32_t(weight));
        }
        // Decided by the row number and not by the weight, so a last row whose smoothed weight is
        // 0 still completes the destination row.
        if (n == p.tail) {
            m_readyRows = 1;
            if (p.remainder != 0) {
                // This row also starts the next destination row.
                m_pending = true;
                // Keeps m_srcRow on this row, so the repeat is counted as the same source row and
                // passes the end check.
                --n;
            }
        }
    } else {
        (this->*m_horzKernel)(src, Line(m_bufferIndex));
        if (n == 0) {
            // An enlarged image needs two rows before it can mix, so its first row releases
            // nothing. A single source row or equal heights can be read at once.
            if (m_srcHeight == 1 || m_srcHeight == m_dstHeight) {
                m_readyRows = p.tail;
            }
        } else if (p.index <= n) {
            // The length of the run that lies between the previous source row and this one:
            // enlarging 3 rows to 5 releases 0, 3 and 2 rows.
            m_readyRows = p.tail;
        }
        // With equal heights or a single source row, buffer A must stay the current one, because
        // ReadInto takes the row from there.
        if (m_srcHeight < m_dstHeight && m_srcHeight > 1) {
            m_bufferIndex ^= 1;  // now names the older row
        }
    }
    m_srcRow = n + 1;
    return kFGZoomOK;
}

template <typename Sample>
void FG_ZoomBilinear::ReadInto(unsigned char* out) const {
    const FG_Zoom2_Param& p = static_cast<const FG_Zoom2_Param*>(m_vertTable)[m_vertIndex];
    if (m_dstHeight > m_srcHeight) {
        // With a single source row this is that row at weight 1, and the other buffer, still zero,
        // has weight 0.
        const uint32_t* older = Line(m_bufferIndex);
        const uint32_t* newer = Line(m_bufferIndex ^ 1);
        if (m_vertDouble) {
            Expand_Vert<double, Sample>(older, newer, out, p);
        } else {
            Expand_Vert<uint32_t, Sample>(older, newer, out, p);
        }
    } else if (m_dstHeight < m_srcHeight) {
        if (m_vertDouble) {
            Reduce_Vert<double, Sample>(static_cast<const double*>(m_lineA), out, uint32_t(p.denominator));
        } else {
            Reduce_Vert<uint32_t, Sample>(Line(0), out, uint32_t(p.denominator));
        }
    } else {
        CopyRow<Sample>(Line(0), out);
    }
}

int FG_ZoomBilinear::Read(void* row) {
    if (!IsOpen()) {
        return kFGZoomWrongState;
    }
    if (row == nullptr) {
        return kFGZoomBadArgument;
    }
    if (m_readyRows == 0) {
        return kFGZoomWrongState;
    }
    auto* out = static_cast<unsigned char*>(row);
    if (m_bits == 1) {
        auto* unpacked = static_cast<unsigned char*>(m_unpack);
        // The result is first built as 8-bit samples. The unpacked source row is no longer needed,
        // since its horizontal result is already in a line buffer.
        ReadInto<uint8_t>(unpacked);
        const size_t done = m_simd ? fgzoom::packBits_avx2(unpacked, out, size_t(m_dstWidth)) : 0;
        // The loop below only sets bits, so the bytes that the vector routine did not write must
        // be zero first. This also leaves the unused bits of the last byte at 0.
        std::memset(out + done / 8, 0, m_dstRowBytes - done / 8);
        for (int x = int(done); x < m_dstWidth; ++x) {
            // Mixed grey values become bits again at half of the range; pixel 10, if set, is 0x20
            // in byte 1.
            if (unpacked[x] >= 128) {
                out[x >> 3] |= uint8_t(0x80u >> (x & 7));
            }
        }
    } else if (m_sampleBytes == 2) {
        ReadInto<uint16_t>(out);
    } else {
        ReadInto<uint8_t>(out);
    }
    // Both counters must change before the repeat below: Send looks up the next destination row by
    // m_vertIndex and refuses while a row is still ready.
    ++m_vertIndex;
    --m_readyRows;
    if (m_pending) {
        // A reduced row always reaches past its first source row, so the repeat never completes a
        // row itself. The last destination row ends without a remainder, so there is always a next
        // row to start.
        return Send(nullptr);
    }
    return kFGZoomOK;
}
