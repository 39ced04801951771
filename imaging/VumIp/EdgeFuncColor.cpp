// Colour edge emphasis: colour stored one plane per line through three plane
// functors, and the level rules of the interleaved kernels.
#include <new>

#include "VumIp/EdgeFunc.h"

using namespace Vum::Rastro;

namespace {

// The red, green and blue functors of a plane code 1 to 5 (throwing allocation).
void makePlanes(int32_t code, CEdgeFuncGray*& r, CEdgeFuncGray*& g, CEdgeFuncGray*& b) {
    // Each pointer is written as soon as its functor exists, since the commas run the assignments
    // left to right. If the green allocation throws, r is already set and b is still as the caller
    // passed it. Any other code leaves all three untouched.
    switch (code) {
        case 1:
            r = new CEdgeFuncR1, g = new CEdgeFuncG1, b = new CEdgeFuncB1;
            break;
        case 2:
            r = new CEdgeFuncR2, g = new CEdgeFuncG2, b = new CEdgeFuncB2;
            break;
        case 3:
            r = new CEdgeFuncR3, g = new CEdgeFuncG3, b = new CEdgeFuncB3;
            break;
        case 4:
            r = new CEdgeFuncR4, g = new CEdgeFuncG4, b = new CEdgeFuncB4;
            break;
        case 5:
            r = new CEdgeFuncR5, g = new CEdgeFuncG5, b = new CEdgeFuncB5;
            break;
        default:
            break;
    }
}

// Division truncates towards zero, so the result is symmetric: with div 16, 17 gives 1 and -17
// gives -1.
int32_t dead1(int32_t d, int32_t div) {
    return d >= -1 && d <= 1 ? 0 : d / div;
}

// With the knee at INT16_MAX no 16-bit magnitude lies beyond it, so the second slope is never
// used; the same shift is passed for both.
bool oneStepForm(EdgeLevelForm& f, int32_t dead, int32_t shift) {
    return detail::edgeTwoStepForm(f, dead, shift, INT16_MAX, shift);
}

}  // namespace

// The functors made in Start belong to this object; delete on a null pointer does nothing.
CEdgeFuncColor::~CEdgeFuncColor() {
    delete m_pRed;
    delete m_pGreen;
    delete m_pBlue;
}

int CEdgeFuncColor::Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info) {
    tagVUMIMAGEINFO d[3] = {};
    tagVUMIMAGEINFO s[3] = {};
    VUMIMAGEINFO_Color2Gray(dst, &d[0], &d[1], &d[2]);
    VUMIMAGEINFO_Color2Gray(src, &s[0], &s[1], &s[2]);
    // Rejecting the mode here, before anything is allocated, means makePlanes never reaches its
    // default case and never hands back null pointers.
    if (info->lMode < 1 || info->lMode > 5) {
        return 0;
    }
    // The functors are created once and reused by later calls to Start.
    if (m_pRed == nullptr) {
        // Each child is kept as soon as it exists, so a failure frees what was made.
        CEdgeFuncGray* planes[3] = {};
        try {
            makePlanes(info->lMode, planes[0], planes[1], planes[2]);
        } catch (...) {
            // Entries not yet made are still null from the initialisation, so deleting all three
            // is correct at whichever allocation failed.
            for (CEdgeFuncGray* p : planes) {
                delete p;
            }
            throw;
        }
        // The members are set only when all three functors exist. Testing m_pRed alone is
        // therefore enough, here and in forPlanes, and after a failure the next Start tries again.
        m_pRed = planes[0];
        m_pGreen = planes[1];
        m_pBlue = planes[2];
    }
    // The width is taken from the first band of a page that has lines. The test must run before
    // info->lLine is written back below.
    if (info->lLine == 0 && src->lHeight > 0) {
        m_lPageWidth = src->lWidth;
    }
    CEdgeFuncGray* children[3] = {m_pRed, m_pGreen, m_pBlue};
    tagEDGEINFO copy = *info;
    for (int32_t p = 0; p < 3; ++p) {
        // Every plane starts from the caller's values. Without this reset green would begin at the
        // line count red left behind.
        copy = *info;
        if (children[p]->Start(&d[p], &s[p], &copy) == 0) {
            // Planes before the failing one have already been started, but lLine and lHeight are
            // not written back.
            return 0;
        }
    }
    // The planes cover the same lines, so the last one's line count and height stand for the whole
    // colour image. This is why copy is declared outside the loop.
    info->lLine = copy.lLine;
    dst->lHeight = d[2].lHeight;
    return 1;
}

// Shared by Cont and Finish: splits both images into planes, runs call on each with its own copy
// of info, then writes back the last plane's line count and height. Without functors from Start it
// returns with dst and info unchanged.
template <class Call>
void CEdgeFuncColor::forPlanes(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info, Call call) {
    if (m_pRed == nullptr) {
        return;
    }
    tagVUMIMAGEINFO d[3] = {};
    tagVUMIMAGEINFO s[3] = {};
    VUMIMAGEINFO_Color2Gray(dst, &d[0], &d[1], &d[2]);
    VUMIMAGEINFO_Color2Gray(src, &s[0], &s[1], &s[2]);
    CEdgeFuncGray* children[3] = {m_pRed, m_pGreen, m_pBlue};
    tagEDGEINFO copy = *info;
    for (int32_t p = 0; p < 3; ++p) {
        copy = *info;
        call(*children[p], &d[p], &s[p], &copy);
    }
    info->lLine = copy.lLine;
    dst->lHeight = d[2].lHeight;
}

void CEdgeFuncColor::Cont(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info) {
    // Repeats the test in Start, so a page whose first band was empty still gets its width here.
    if (info->lLine == 0 && src->lHeight > 0) {
        m_lPageWidth = src->lWidth;
    }
    forPlanes(dst, src, info, [](CEdgeFuncGray& f, tagVUMIMAGEINFO* d, tagVUMIMAGEINFO* s, tagEDGEINFO* i) {
        f.Cont(d, s, i);
    });
}

void CEdgeFuncColor::Finish(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagEDGEINFO* info) {
    forPlanes(dst, src, info, [](CEdgeFuncGray& f, tagVUMIMAGEINFO* d, tagVUMIMAGEINFO* s, tagEDGEINFO* i) {
        // A source without lines reaches the plane functor as a null pointer rather than as an
        // empty image.
        f.Finish(d, s->lHeight > 0 ? s : nullptr, i);
    });
}

// The level jumps at the edge of the dead zone: 192 gives 0, 193 gives 24 and -200 gives -25.
int32_t CEdgeFuncColorRGBAve::Level(int32_t d) const {
    return d >= -192 && d <= 192 ? 0 : d / 8;
}
// Form must describe the same rule as Level: dead zone 192 and a shift of 3 for the division by 8.
// Change both together.
bool CEdgeFuncColorRGBAve::Form(EdgeLevelForm& f) const {
    return oneStepForm(f, 192, 3);
}
int32_t CEdgeFuncColorRGB1::Level(int32_t) const {
    return 0;
}
// A dead zone of INT16_MAX covers every 16-bit sum, so the level is 0 as in Level and the shift
// has no effect.
bool CEdgeFuncColorRGB1::Form(EdgeLevelForm& f) const {
    return oneStepForm(f, INT16_MAX, 0);
}
int32_t CEdgeFuncColorRGB2::Level(int32_t s) const {
    return detail::edgeRule2(s);
}
// The rule number must match the edgeRule function called in Level; the same holds for the three
// classes that follow.
bool CEdgeFuncColorRGB2::Form(EdgeLevelForm& f) const {
    return detail::edgeRuleForm(2, f);
}
int32_t CEdgeFuncColorRGB3::Level(int32_t s) const {
    return detail::edgeRule3(s);
}
bool CEdgeFuncColorRGB3::Form(EdgeLevelForm& f) const {
    return detail::edgeRuleForm(3, f);
}
int32_t CEdgeFuncColorRGB4::Level(int32_t s) const {
    return detail::edgeRule4(s);
}
bool CEdgeFuncColorRGB4::Form(EdgeLevelForm& f) const {
    return detail::edgeRuleForm(4, f);
}
int32_t CEdgeFuncColorRGB5::Level(int32_t s) const {
    return detail::edgeRule5(s);
}
bool CEdgeFuncColorRGB5::Form(EdgeLevelForm& f) const {
    return detail::edgeRuleForm(5, f);
}
int32_t CEdgeFuncColorRGBAvg_Th1Div8::Level(int32_t d) const {
    return dead1(d, 8);
}
bool CEdgeFuncColorRGBAvg_Th1Div8::Form(EdgeLevelForm& f) const {
    return oneStepForm(f, 1, 3);
}
int32_t CEdgeFuncColorRGBAvg_Th1Div16::Level(int32_t d) const {
    return dead1(d, 16);
}
bool CEdgeFuncColorRGBAvg_Th1Div16::Form(EdgeLevelForm& f) const {
    return oneStepForm(f, 1, 4);
}
// The divisor halves above 192, so the level steps from 192 / 16 = 12 to 193 / 8 = 24.
int32_t CEdgeFuncColorRGBAvg_Th192Div8_Th1Div16::Level(int32_t d) const {
    const int32_t m = d < 0 ? -d : d;
    return m <= 1 ? 0 : m <= 192 ? d / 16 : d / 8;
}
bool CEdgeFuncColorRGBAvg_Th192Div8_Th1Div16::Form(EdgeLevelForm& f) const {
    // In order: dead zone 1, shift 4 up to the knee at 192, shift 3 beyond it, matching the
    // divisors 16 and 8 in Level.
    return detail::edgeTwoStepForm(f, 1, 4, 192, 3);
}

CEdgeFuncColorV3RGB::CEdgeFuncColorV3RGB(const tagEDGEINFO* pEInfo)
    : m_Params(EdgeLevelParams::From(pEInfo)) {}
