// First-generation duplex edge detector: option mapping onto the shared
// shadow-edge runner, band pairs, and the per-side fit with the lag correction.
#include "VumIp/DetectSizeWithDuplex.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include "VumIp/DetectEx.h"
#include "VumIp/slant_fnc.h"

namespace {

// Saturates at the 32-bit limits, so an oversized product or difference cannot wrap to the other
// sign.
int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Tests only the format. The pixel pointer and the height belong to each band and are checked in
// piece.
bool usable(const ::CImg::tagIMGSET& s) {
    return s.width >= 1 && (s.bpp == 8 || s.bpp == 24) && CheckDetectResolution(s.xdpi, s.ydpi) == 0;
}

// The pixel order counts only for 24-bit images, and only as 1 or not 1, because that alone
// decides the channel offset in piece.
bool sameLayout(const ::CImg::tagIMGSET& a, const ::CImg::tagIMGSET& b) {
    return a.width == b.width && a.bpp == b.bpp && a.xdpi == b.xdpi && a.ydpi == b.ydpi &&
           (a.bpp != 24 || (a.pixelorder == 1) == (b.pixelorder == 1));
}

bool emptyBand(const ::CImg::tagIMGSET& s) {
    return s.img == nullptr && s.height == 0;
}

}  // namespace

// Checks both sides, fills in the defaults and sets up the runner. m_bReady is cleared first and
// set last, so a failed call leaves an object that piece refuses.
int32_t CDetectSizeWithDuplex::Initialize(const ::CImg::tagIMGSET& front, const ::CImg::tagIMGSET& back,
                                          const tagOPTION& option, bool swap) {
    m_bReady = false;
    // The filters compare both sides line by line, column by column.
    if (option.size != kOptionSize || !usable(front) || !usable(back) || !sameLayout(front, back)) {
        return kDetectBadParameter;
    }
    m_bSwap = swap;
    m_info[0] = tagDETECTSIZEINFO{};
    m_info[1] = tagDETECTSIZEINFO{};
    m_option = option;
    // Negative settings ask for the default; 0 is a real value and is kept.
    if (m_option.trimLength < 0) {
        m_option.trimLength = 5;
    }
    for (int i = 0; i < 2; ++i) {
        if (m_option.edgeDiff[i] < 0) {
            m_option.edgeDiff[i] = 40;
        }
        if (m_option.brightLimit[i] < 0) {
            m_option.brightLimit[i] = 100;
        }
    }
    // The runner indexes its thresholds by side (A, B); this option by filter
    // (top on B, bottom on A). The offset keeps its sign when the sides swap.
    CDetectSizeWithDuplex2::tagOPTION run{};
    run.cbsize = CDetectSizeWithDuplex2::kOptionSize;
    run.trimLength = m_option.trimLength;
    run.duplex_offset = m_option.duplexOffset;
    run.duplex_edge_th[0] = m_option.edgeDiff[1];
    run.duplex_edge_th[1] = m_option.edgeDiff[0];
    run.duplex_br_th[0] = m_option.brightLimit[1];
    run.duplex_br_th[1] = m_option.brightLimit[0];
    bool ok = false;
    try {
        // With swap the back becomes the runner's side A. piece and result must apply the same
        // m_bSwap to match lines and edges to the right side.
        ok = swap ? m_runner.init(back, front, run) : m_runner.init(front, back, run);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) {
        // A fresh runner replaces the half-built one and releases what it had allocated.
        m_runner = CEdgeFltRunner();
        return kDetectNoMemory;
    }
    const ::CImg::tagIMGSET& a = swap ? back : front;
    // 5 mm in rows and, for a negative margin option, 1 mm in columns: 59 and 11 at 300 dpi.
    m_len5mm = clamp32(int64_t{a.ydpi} * 50 / 254);
    m_margin = m_option.margin >= 0 ? m_option.margin : clamp32(int64_t{a.xdpi} * 10 / 254);
    m_bReady = true;
    return 0;
}

// Takes the closing band, which may be absent. Two empty bands succeed without reaching piece,
// even before Initialize.
int32_t CDetectSizeWithDuplex::last(const ::CImg::tagIMGSET& front, const ::CImg::tagIMGSET& back) {
    if (emptyBand(front) && emptyBand(back)) {
        return 0;
    }
    if (front.img == nullptr || front.height == 0 || back.img == nullptr || back.height == 0) {
        return kErrInvalidData;  // one side has a band, the other none
    }
    return piece(front, back);
}

// Feeds one band of both sides to the runner, line by line in step. The layout must equal that
// given to Initialize, and the two bands must share stride and height because one counter and one
// stride drive both pointers.
int32_t CDetectSizeWithDuplex::piece(const ::CImg::tagIMGSET& front, const ::CImg::tagIMGSET& back) {
    if (!m_bReady) {
        return kDetectBadParameter;
    }
    const ::CImg::tagIMGSET& page = m_runner.imgA();
    if (!sameLayout(front, back) || !sameLayout(front, page) || front.sync != back.sync ||
        front.height != back.height || front.height < 0) {
        return kDetectBadParameter;
    }
    if (front.height == 0) {
        return 0;
    }
    if (front.img == nullptr || back.img == nullptr ||
        int64_t{front.sync} < int64_t{front.width} * (front.bpp == 24 ? 3 : 1)) {
        return kDetectBadParameter;
    }
    // Only one channel of a colour line is used. With pixel order 1 the line holds three planes,
    // so the second starts at sync / 3, 2500 for a stride of 7500; otherwise it is byte 1 of each
    // pixel.
    int32_t green = 0;
    if (front.bpp == 24) {
        green = front.pixelorder == 1 ? front.sync / 3 : 1;
    }
    const uint8_t* lineA = (m_bSwap ? back.img : front.img) + green;
    const uint8_t* lineB = (m_bSwap ? front.img : back.img) + green;
    for (int32_t y = 0; y < front.height; ++y, lineA += front.sync, lineB += front.sync) {
        m_runner.runLine(lineA, lineB);
    }
    m_runner.stackRemainImg();
    return 0;
}

// The sign of the offset names the late side: positive for side 0, negative for side 1. With an
// offset of 0 neither lags.
bool CDetectSizeWithDuplex::lags() const {
    return (m_option.duplexOffset > 0 && m_option.side == 0) ||
           (m_option.duplexOffset < 0 && m_option.side == 1);
}

// Both sides are fed equally, so side A's count serves for either. After 3000 lines with an offset
// of -20, side 1 has 2980 and side 0 has 3000.
int32_t CDetectSizeWithDuplex::lines() const {
    const int32_t fed = m_runner.queueA().received();
    return lags() ? clamp32(int64_t{fed} - std::abs(int64_t{m_option.duplexOffset})) : fed;
}

void CDetectSizeWithDuplex::roll_back_result(tagDETECTSIZEINFO& info, const ::CImg::tagIMGSET& img) const {
    first_gen_fit::fallback(img.width, lines(), m_option.leftMargin, m_option.topMargin, m_option.rightMargin,
                            info.pt, info.slant, info.rect);
}

// Fits the outline of the side named in option, using the edges gathered by piece. Only paper
// size, margins and side are taken from option here; the thresholds stay as Initialize set them.
int32_t CDetectSizeWithDuplex::result(tagDETECTSIZEINFO& info, const tagOPTION& option) {
    m_option.paperWidth = option.paperWidth;
    m_option.paperLength = option.paperLength;
    m_option.bottomMargin = option.bottomMargin;
    m_option.topMargin = option.topMargin;
    m_option.leftMargin = option.leftMargin;
    m_option.rightMargin = option.rightMargin;
    m_option.side = option.side;
    // Side 0 reads the back image and any other side the front, swapped or not: without swap side
    // 0 is the runner's B, with swap its A, and both are then the back.
    const bool sideB = m_bSwap == (m_option.side != 0);
    const ::CImg::tagIMGSET& img = sideB ? m_runner.imgB() : m_runner.imgA();
    // Without a successful Initialize the caller still gets the fall-back rectangle and a status
    // of 0.
    if (!m_bReady) {
        roll_back_result(info, img);
        return 0;
    }
    try {
        // Must come before the edges are read. It lies inside the try so that a failed allocation
        // ends in the fall-back too.
        m_runner.fixEdge();
        const CEdge& top = sideB ? static_cast<const CEdge&>(m_runner.filterB()) : m_runner.edgeBonA();
        const CEdge& bottom = sideB ? m_runner.edgeAonB() : static_cast<const CEdge&>(m_runner.filterA());
        // An edge with fewer than two columns between its ends gives no direction to fit.
        if (top.getRightEdge() <= top.getLeftEdge() || bottom.getRightEdge() <= bottom.getLeftEdge()) {
            roll_back_result(info, img);
            return 0;
        }
        tagDETECTSIZEINFO& work = m_info[sideB ? 1 : 0];
        // Lengths across are measured in rows when the rows are the coarser axis.
        const bool coarseRows = img.ydpi > 0 && img.ydpi < img.xdpi;
        const int32_t minSegment = coarseRows ? clamp32(int64_t{m_len5mm} * img.ydpi / img.xdpi) : m_len5mm;
        // At 600 x 300 dpi a margin of 23 columns becomes 23 * 300 / 600 = 11 rows.
        const int32_t m = coarseRows ? clamp32(int64_t{m_margin} * img.ydpi / img.xdpi) : m_margin;

        const int32_t left = top.getLeftEdge();
        const int32_t right = top.getRightEdge();
        work.slant = Vum::tagPOINT{1, 0};
        if (left < right) {
            Vum::tagPOINT slant{1, 0};
            const tagOUTLINESLANT how{
                .minSegment = minSegment, .flatGivesSpan = false, .longestByColumns = false};
            // A failed fit is passed on as (0, 0), which keeps it apart from a level (1, 0).
            work.slant = slant_from_outline(top.m_edge.data(), left, right, true, how, slant)
                             ? slant
                             : Vum::tagPOINT{0, 0};
        }
        first_gen_fit::calc_rect(top.m_edge, bottom.m_edge, work.rect);
        first_gen_fit::calc_points(work.slant, m, work.rect, top.m_edge, bottom.m_edge, 1, work.pt, nullptr);
        // The edges were recorded in the runner's common line count, so the late side's corners
        // move up to its own rows: with an offset of -20 on side 1, row 500 becomes 480.
        if (lags()) {
            const int64_t off = std::abs(int64_t{m_option.duplexOffset});
            for (Vum::tagPOINT& p : work.pt) {
                p.y = clamp32(p.y - off);
            }
        }

        first_gen_fit::revise_datas(work.pt, work.slant, img.xdpi, img.ydpi);
        info.slant = work.slant;
        std::copy(std::begin(work.pt), std::end(work.pt), std::begin(info.pt));
        const int32_t n = lines();
        // Each side comes from one corner, in the order left, bottom, right, top, cut to the
        // image's width and the lines of this side.
        info.rect[0] = std::max(0, work.pt[0].x);
        info.rect[1] = std::min(work.pt[1].y, n);
        info.rect[2] = std::min(work.pt[2].x, img.width);
        info.rect[3] = std::max(0, work.pt[3].y);
        // A paper length of 0 turns the test off. The sum is in 64 bits so that a large margin
        // cannot overflow it.
        const bool tooShort =
            m_option.paperLength != 0 && int64_t{m_option.paperLength} > int64_t{n} - m_option.topMargin;
        if (tooShort || !first_gen_fit::corners_ordered(info.pt, info.slant)) {
            roll_back_result(info, img);
        }
    } catch (const std::bad_alloc&) {
        // info is filled even on this error, so the caller has a usable rectangle next to the
        // status.
        roll_back_result(info, img);
        return kDetectNoMemory;
    }
    return 0;
}
