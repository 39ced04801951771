// The light calibration machine (see AdjustLight.h).
#include "pipeline/AdjustLight.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/ImageInfo.h"
#include "core/ResultCodes.h"

namespace Vum::Rastro::ZTQ417 {

namespace {

// kGainScale equals kGainNumerator / kGainPole, so GainFactor is 1 at register 0 and amounts to
// 288.3 / (288.3 - gain). The pole lies above 255, so the divisor stays positive for every
// register value; 255 gives about 8.66.
constexpr double kGainNumerator = 416.0;
constexpr double kGainPole = 288.3;
constexpr double kGainScale = 1.4429413805064168;
constexpr double kOffsetLevelStep = 0.000244140625;  // 1 / 4096
constexpr double kOffsetNumerator = 1350.0;
constexpr double kOffsetSlope = -2.4;
constexpr int32_t kGrayProcessPercent = 90;
constexpr int32_t kTargetLevelPercent = 85;

// Loops pass 0 and 1 as the side and pair them with {&front, &back}, so they rely on FRONT being
// 0.
tagSIDEADJUSTINFO& sideBlock(tagADJUSTINFO* info, int side) {
    return side == CAdjustLight::FRONT ? info->FrontAdjustInfo : info->BackAdjustInfo;
}

uint32_t lightSource(const tagADJUSTINFO* info, int side) {
    return side == CAdjustLight::FRONT ? info->FrontLightSorce : info->BackLightSorce;
}

// A register value from a real-valued formula: truncated toward zero, 0 or less
// gives 0, 255 or more gives 255.
uint8_t toRegister(double value) {
    // The negated test also catches NaN, which would pass a plain `value <= 0.0` check and reach a
    // cast with no defined result.
    if (!(value > 0.0)) {
        return 0;
    }
    if (value >= 255.0) {
        return 255;
    }
    return static_cast<uint8_t>(std::trunc(value));
}

// Truncates toward zero into the 32-bit range (NaN gives 0).
int32_t truncToInt32(double value) {
    // NaN must leave before std::clamp, which would hand it on unchanged to the cast. Clamping
    // first keeps the cast defined for values outside the 32-bit range.
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::trunc(std::clamp(value, lo, hi)));
}

int32_t saturateToInt32(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// An LED field takes only what 16 bits hold.
uint16_t toLedField(int32_t current) {
    // A bare cast would wrap: -1 would become 65535 and 65536 would become 0.
    return static_cast<uint16_t>(std::clamp<int32_t>(current, 0, 0xFFFF));
}

// One-sample images in line order count as not planar; with a single sample per pixel both orders
// have the same layout.
bool isPlanar(const Vum::tagIMAGEINFO& info) {
    return info.ulRGBOrder == Vum::LINE_ORDER && info.lSpp == 3;
}

// A one-line calibration image the steps can measure: pixels, at least one line and
// one pixel of 16-bit samples, one or three per pixel in pixel or line order, and a
// buffer that holds its lines.
bool isMeasurable(const CImg& img) {
    if (img.isNull()) {
        return false;
    }
    const Vum::tagIMAGEINFO& info = *static_cast<const Vum::tagIMAGEINFO*>(img);
    if (info.lBps != 16 || info.lWidth < 1 || info.lHeight < 1 || (info.lSpp != 1 && info.lSpp != 3) ||
        (info.ulRGBOrder != Vum::PIXEL_ORDER && info.ulRGBOrder != Vum::LINE_ORDER)) {
        return false;
    }
    // In line order lSync is the length of one colour's row and each line has three such rows. At
    // 100 pixels of three colours, pixel order needs 600 bytes per row, line order three rows of
    // 200. The 64-bit products keep a large header from overflowing the comparison.
    const int64_t lineSamples = isPlanar(info) ? info.lWidth : int64_t{info.lWidth} * info.lSpp;
    const int64_t planes = isPlanar(info) ? 3 : 1;
    return int64_t{info.lSync} >= lineSamples * 2 &&
           int64_t{info.lSync} * info.lHeight * planes <= int64_t{info.tImageSize};
}

uint16_t sampleAt(const uint8_t* line, int64_t index) {
    uint16_t v;
    // The index counts samples, not bytes. Copying avoids an unaligned 16-bit read, as the row
    // address need not be even.
    std::memcpy(&v, line + index * 2, sizeof v);
    return v;
}

// Starts inverted so that the first sample sets both ends. With no samples min stays above max,
// which isMeasurable rules out by requiring a line and a pixel.
struct MinMax {
    int32_t min = std::numeric_limits<int32_t>::max();
    int32_t max = std::numeric_limits<int32_t>::min();
    void add(int32_t v) {
        min = std::min(min, v);
        max = std::max(max, v);
    }
};

// The extremes of one colour (or of all colours when `colour` is -1) of a
// measurable image, over all its lines or only its first.
MinMax extremes(const CImg& img, int colour, bool allLines) {
    // Rows in line order are interleaved by line: colour c of line y is row y * 3 + c. In pixel
    // order the colours share a row, and colour c is every lSpp-th sample starting at c.
    const Vum::tagIMAGEINFO& info = *static_cast<const Vum::tagIMAGEINFO*>(img);
    const int32_t lines = allLines ? info.lHeight : 1;
    const int32_t first = colour < 0 ? 0 : colour;
    const int32_t last = colour < 0 ? info.lSpp - 1 : colour;
    MinMax mm;
    for (int32_t y = 0; y < lines; ++y) {
        for (int32_t c = first; c <= last; ++c) {
            if (isPlanar(info)) {
                const uint8_t* plane = info.lpImage + (int64_t{y} * 3 + c) * info.lSync;
                for (int32_t x = 0; x < info.lWidth; ++x) {
                    mm.add(sampleAt(plane, x));
                }
            } else {
                const uint8_t* line = info.lpImage + int64_t{y} * info.lSync;
                for (int32_t x = 0; x < info.lWidth; ++x) {
                    mm.add(sampleAt(line, int64_t{x} * info.lSpp + c));
                }
            }
        }
    }
    return mm;
}

int32_t widthOf(const CImg& img) {
    return img.isNull() ? 0 : static_cast<const Vum::tagIMAGEINFO*>(img)->lWidth;
}

const uint8_t* pixelsOf(const CImg& img) {
    return static_cast<const Vum::tagIMAGEINFO*>(img)->lpImage;
}

}  // namespace

// ---------------------------------------------------------------------------
// Constants and formulas
// ---------------------------------------------------------------------------

std::array<int32_t, 3> referenceCurrents(int32_t resolution) {
    switch (resolution) {
        case 300:
            return {470, 580, 520};
        case 600:
            return {910, 1150, 1020};
        default:
            // An unknown resolution gives zero currents here and a zero limit in ledLimit; the LED
            // decision then uses the zero limit to refuse the run.
            return {0, 0, 0};
    }
}

int32_t ledLimit(int32_t resolution) {
    switch (resolution) {
        case 300:
            return 900;
        case 600:
            return 2000;
        default:
            return 0;
    }
}

double GainFactor(int32_t gain) {
    return kGainNumerator / (kGainPole - gain) / kGainScale;
}

uint8_t GetOffsetRegister_Feeder(int32_t level, int32_t offset, int32_t gain) {
    // The shift is scaled down by the gain factor, so the same error moves the register less at
    // high gain. The slope is negative, so a black level above the target raises the register: at
    // gain 0, 256 levels too high give a shift of 256 / 4096 * 1350 / -2.4 = -35.16, and offset
    // 128 becomes 163.
    const double shift = ((level - kOffsetTargetLevel) * kOffsetLevelStep) *
                         (kOffsetNumerator / (GainFactor(gain) * kOffsetSlope));
    return toRegister(offset - shift);
}

uint8_t GetGainRegister(int32_t level, int32_t gain, int32_t target) {
    // Dividing the level by the present gain factor gives the level at gain 0; the result is the
    // register whose factor lifts that to the target. For level 20000, gain 0 and target 30000 it
    // is 288.3 - 192.2 = 96.1, stored as 96. Level 0 gives 288.3, which is capped at 255. The
    // target must not be 0.
    return toRegister(level * -kGainPole / (GainFactor(gain) * target) + kGainPole);
}

double GetRate(int32_t s1, int32_t s2, int32_t p1, int32_t p2, int32_t d, int32_t percent, int32_t target) {
    // One colour aims at a third of the wanted level after the dark value d is taken off. The
    // integer divisions truncate: target 10000, percent 90 and d 100 give 8900 / 3 = 2966.
    const int32_t aim = (((target * percent) / 100) - d) / 3;
    // Draws a line through the dark-corrected points (s1, p1 - d) and (s2, p2 - d): b is its value
    // at current 0 and a its rise from there to s2. The result is therefore a multiple of s2, not
    // a current. With s1 100, p1 1100, s2 500, p2 5100 and d 100, b is 0 and a 5000, so an aim of
    // 2966 gives 0.5932. Equal currents fix no line, so b is taken as 0.
    const double b = s1 != s2 ? (double{1.0} * s1 * (p2 - d) - double{1.0} * (p1 - d) * s2) / (s1 - s2) : 0.0;
    const double a = (p2 - d) - b;
    return a == 0.0 ? 0.0 : (aim - b) / a;
}

// Finds the current for a wanted level on the line through two measured pairs (current s, level
// m). Pairs (100, 1500) and (500, 5500) with target 3500 give 350 - 50 = 300. Each part truncates
// separately, so the sum can differ slightly from the exact value. Equal levels define no line and
// give 0.
int32_t GetTargetX(int32_t s1, int32_t m1, int32_t s2, int32_t m2, int32_t target) {
    if (m1 == m2) {
        return 0;
    }
    const int64_t slopePart = (int64_t{s1} - s2) * target / (int64_t{m1} - m2);
    const int64_t interceptPart = (int64_t{s1} * m2 - int64_t{s2} * m1) / (int64_t{m2} - m1);
    return saturateToInt32(slopePart + interceptPart);
}

// ---------------------------------------------------------------------------
// Record accessors
// ---------------------------------------------------------------------------

void AdjustLightData_SetGain(tagADJUSTINFO* info, bool front, uint8_t value) {
    if (info != nullptr) {
        // One value fills all three entries, which is why the getters can read entry 0 alone.
        std::fill_n(sideBlock(info, front ? CAdjustLight::FRONT : CAdjustLight::BACK).Gain1, 3, value);
    }
}

void AdjustLightData_SetOffset(tagADJUSTINFO* info, bool front, uint8_t value) {
    if (info != nullptr) {
        std::fill_n(sideBlock(info, front ? CAdjustLight::FRONT : CAdjustLight::BACK).Offset1, 3, value);
    }
}

uint8_t AdjustLightData_GetGain(const tagADJUSTINFO* info, bool front) {
    if (info == nullptr) {
        return 0;
    }
    return (front ? info->FrontAdjustInfo : info->BackAdjustInfo).Gain1[0];
}

uint8_t AdjustLightData_GetOffset(const tagADJUSTINFO* info, bool front) {
    if (info == nullptr) {
        return 0;
    }
    return (front ? info->FrontAdjustInfo : info->BackAdjustInfo).Offset1[0];
}

void AdjustLightData_SetLEDCurrent(tagADJUSTINFO*, bool, uint32_t) {}

// ---------------------------------------------------------------------------
// The machine
// ---------------------------------------------------------------------------

CAdjustLight::CAdjustLight() = default;

int32_t CAdjustLight::targetLevel() const {
    // Only index 0 exists; a larger index (mode 2) reads the last entry.
    const auto last = static_cast<int32_t>(LIGHT_ADJUST_GAIN_ADJ_TARGET_LIST.size()) - 1;
    return LIGHT_ADJUST_GAIN_ADJ_TARGET_LIST[static_cast<size_t>(std::clamp(m_lTargetIndex, 0, last))];
}

// Must run before the first AdjustLightNext: it restarts the step count, clears the measured
// levels and sets up the dark scan that step 1 expects. The split lines in m_Split are kept until
// the later steps overwrite them. A null info still resets the machine's own state.
void CAdjustLight::AdjustLightFirst(tagADJUSTINFO* info, int32_t mode) {
    m_ucCount = 0;
    if (mode == 2) {
        m_lTargetIndex = 1;
    }
    std::memset(m_Level, 0, sizeof m_Level);
    if (info != nullptr) {
        AdjustAnaproOffsetInit(info);
        info->bAdjustComplete = 0;
    }
}

// Each call evaluates the scan made with the settings the previous call left in info, then writes
// the settings for the next scan. The caller must scan once between calls and pass the same
// record. The order is offset, dark, saturate, light-dark, reference with LED decision, gain, then
// offset again.
int32_t CAdjustLight::AdjustLightNext(CImg& front, CImg& back, tagADJUSTINFO* info) {
    if (info == nullptr) {
        return RTN_PAR;
    }
    // The count stops at 8: every call after the seventh step is refused.
    if (m_ucCount < 8) {
        ++m_ucCount;
    }
    if (m_ucCount > 7) {
        return RTN_SEQ;
    }
    int32_t result = RTN_OK;
    switch (m_ucCount) {
        case 1:
            result = AdjustAnaproOffset(front, back, info);
            // The next scan is prepared even when this step failed, and the count has already
            // moved on, so a failed step cannot be repeated; the run has to restart with
            // AdjustLightFirst.
            prepareLitRead(info, kDarkReadCurrent, kDarkReadCurrent, kDarkReadCurrent);
            break;
        case 2:
            result = AdjustLight_GetSensorDarkLevel(front, back, info);
            prepareLitRead(info, kSaturateReadCurrent, kSaturateReadCurrent, kSaturateReadCurrent);
            break;
        case 3:
            result = AdjustLight_GetSensorSaturateLevel(front, back, info);
            prepareLitRead(info, kLightDarkReadCurrent, kLightDarkReadCurrent, kLightDarkReadCurrent);
            break;
        case 4: {
            result = AdjustLight_GetLightDarkLevel(front, back, info);
            const std::array<int32_t, 3> ref = referenceCurrents(info->lXResolution);
            prepareLitRead(info, ref[RED], ref[GREEN], ref[BLUE]);
            break;
        }
        case 5:
            // The decision writes the LED fields itself, so only ScanInfo is set for the next
            // scan. The white level measured in step 6 thus comes from the decided currents.
            result = AdjustLight(front, back, info);
            AdjustAnaproGainInit(info);
            break;
        case 6:
            result = AdjustAnaproGain(front, back, info);
            info->ScanInfo = kScanInfoDark;
            break;
        default:
            // The offset is measured again because its formula depends on the gain that step 6 has
            // just changed. LEDs are switched off by light source only now; doing so earlier would
            // change the light on which the gain was measured.
            result = AdjustAnaproOffset(front, back, info);
            if (result == RTN_OK) {
                AdjustDecideData(info);
            }
            break;
    }
    // Tells that the seventh step has run, not that it succeeded; the result carries that. Later
    // calls return before this line and leave the flag as it is.
    info->bAdjustComplete = m_ucCount == 7 ? 1 : 0;
    return result;
}

// Replacing both blocks discards the registers and LED values of an earlier run. The offset starts
// at 128, the middle of the register range, so the first correction can move it either way.
void CAdjustLight::AdjustAnaproOffsetInit(tagADJUSTINFO* info) {
    info->FrontAdjustInfo = tagSIDEADJUSTINFO{};
    info->BackAdjustInfo = tagSIDEADJUSTINFO{};
    std::fill_n(info->FrontAdjustInfo.Offset1, 3, uint8_t{128});
    std::fill_n(info->BackAdjustInfo.Offset1, 3, uint8_t{128});
    info->ScanInfo = kScanInfoDark;
}

void CAdjustLight::AdjustAnaproGainInit(tagADJUSTINFO* info) {
    info->ScanInfo = kScanInfoLit;
}

// Runs `setRegister` (side block, image) on the front image and, in duplex, on the
// back image; 2 for an image that cannot be measured.
template <class SetRegister>
int32_t forEachSide(CImg& front, CImg& back, tagADJUSTINFO* info, SetRegister setRegister) {
    CImg* images[2] = {&front, &back};
    // In simplex neither the back image nor the back block is touched, so the back image may be
    // empty.
    const int sides = info->bDuplex != 0 ? 2 : 1;
    for (int side = 0; side < sides; ++side) {
        // Sides are checked one at a time: when the back image is refused, the front registers
        // have already been changed.
        if (!isMeasurable(*images[side])) {
            return RTN_PAR;
        }
        setRegister(sideBlock(info, side), *images[side]);
    }
    return RTN_OK;
}

// The darkest sample of any colour and line sets a single offset for all three entries. The new
// value is computed from entry 0 before the fill overwrites it.
int32_t CAdjustLight::AdjustAnaproOffset(CImg& front, CImg& back, tagADJUSTINFO* info) {
    return forEachSide(front, back, info, [](tagSIDEADJUSTINFO& block, const CImg& img) {
        const int32_t black = extremes(img, -1, true).min;
        std::fill_n(block.Offset1, 3, GetOffsetRegister_Feeder(black, block.Offset1[0], block.Gain1[0]));
    });
}

// The brightest sample of any colour is brought to the target, so the other samples end at or
// below it. Register truncation leaves the result slightly under: 96 instead of 96.1 takes a level
// of 20000 to about 29984 for a target of 30000.
int32_t CAdjustLight::AdjustAnaproGain(CImg& front, CImg& back, tagADJUSTINFO* info) {
    const int32_t target = targetLevel();
    return forEachSide(front, back, info, [target](tagSIDEADJUSTINFO& block, const CImg& img) {
        const int32_t white = extremes(img, -1, true).max;
        std::fill_n(block.Gain1, 3, GetGainRegister(white, block.Gain1[0], target));
    });
}

// ---------------------------------------------------------------------------
// Read preparations
// ---------------------------------------------------------------------------

void CAdjustLight::setCurrents(tagADJUSTINFO* info, int32_t red, int32_t green, int32_t blue) {
    // m_Current keeps the requested values because measureRead stores them beside the levels they
    // produced; the LED fields hold the same values limited to 16 bits. Both sides are written,
    // even in simplex.
    m_Current = {red, green, blue};
    for (int side = 0; side < 2; ++side) {
        tagSIDEADJUSTINFO& block = sideBlock(info, side);
        block.RedLED = toLedField(red);
        block.GreenLED = toLedField(green);
        block.BlueLED = toLedField(blue);
    }
}

void CAdjustLight::prepareLitRead(tagADJUSTINFO* info, int32_t red, int32_t green, int32_t blue) {
    setCurrents(info, red, green, blue);
    info->ScanInfo = kScanInfoLit;
}

void CAdjustLight::AdjustLight_GetSensorDarkLevelInit(tagADJUSTINFO* info) {
    prepareLitRead(info, kDarkReadCurrent, kDarkReadCurrent, kDarkReadCurrent);
}

void CAdjustLight::AdjustLight_GetSensorSaturateLevelInit(tagADJUSTINFO* info) {
    prepareLitRead(info, kSaturateReadCurrent, kSaturateReadCurrent, kSaturateReadCurrent);
}

void CAdjustLight::AdjustLight_GetLightDarkLevelInit(tagADJUSTINFO* info) {
    prepareLitRead(info, kLightDarkReadCurrent, kLightDarkReadCurrent, kLightDarkReadCurrent);
}

void CAdjustLight::AdjustLightInit(tagADJUSTINFO* info) {
    const std::array<int32_t, 3> ref = referenceCurrents(info->lXResolution);
    AdjustLight_GetSensorReferenceLevelInit(info, ref[RED], ref[GREEN], ref[BLUE]);
}

void CAdjustLight::AdjustLight_GetSensorLevelInit(tagADJUSTINFO* info, int32_t red, int32_t green,
                                                  int32_t blue) {
    // Sets currents only; ScanInfo keeps its value, so the caller must already have chosen a lit
    // scan.
    setCurrents(info, red, green, blue);
}

void CAdjustLight::AdjustLight_GetSensorReferenceLevelInit(tagADJUSTINFO* info, int32_t red, int32_t green,
                                                           int32_t blue) {
    // Anything below -1 is recorded as -1; the LED fields show 0 for it either way.
    setCurrents(info, std::max(red, -1), std::max(green, -1), std::max(blue, -1));
}

// ---------------------------------------------------------------------------
// Measured reads
// ---------------------------------------------------------------------------

int32_t CAdjustLight::ColorToRGB(const CImg& src, CImg (&rgb)[3]) {
    const Vum::tagIMAGEINFO& info = *static_cast<const Vum::tagIMAGEINFO*>(src);
    // Splitting handles exactly one line, although isMeasurable accepts more. The caller must have
    // checked for three samples per pixel, since the indexing below assumes them.
    if (info.lHeight != 1 || (info.ulRGBOrder != Vum::PIXEL_ORDER && info.ulRGBOrder != Vum::LINE_ORDER)) {
        return RTN_PAR;
    }
    for (int c = 0; c < 3; ++c) {
        if (!rgb[c].createImg(info.lXpos, info.lYpos, info.lWidth, 1,
                              CImg::calcMinSync(info.lWidth, 16, 1, 0), 16, 1, Vum::PIXEL_ORDER,
                              info.lXResolution, info.lYResolution)) {
            return RTN_PAR;
        }
        // createImg can accept the geometry and still leave no pixels, so exhausted memory is told
        // apart from bad parameters here.
        if (rgb[c].isNull()) {
            return RTN_RES;
        }
        uint8_t* out = static_cast<Vum::tagIMAGEINFO*>(rgb[c])->lpImage;
        if (info.ulRGBOrder == Vum::LINE_ORDER) {
            std::memcpy(out, info.lpImage + int64_t{c} * info.lSync, size_t(info.lWidth) * 2);
        } else {
            for (int32_t x = 0; x < info.lWidth; ++x) {
                const uint16_t v = sampleAt(info.lpImage, int64_t{x} * 3 + c);
                std::memcpy(out + int64_t{x} * 2, &v, sizeof v);
            }
        }
    }
    return RTN_OK;
}

int32_t CAdjustLight::measureRead(Read read, CImg& front, CImg& back, const tagADJUSTINFO* info) {
    CImg* images[2] = {&front, &back};
    const int sides = info->bDuplex != 0 ? 2 : 1;
    for (int side = 0; side < sides; ++side) {
        // All sides are checked before any level is stored, so a bad back image leaves the levels
        // of both sides as they were.
        if (!isMeasurable(*images[side]) || static_cast<const Vum::tagIMAGEINFO*>(*images[side])->lSpp != 3) {
            return RTN_PAR;
        }
    }
    for (int side = 0; side < sides; ++side) {
        for (int c = 0; c < 3; ++c) {
            const MinMax mm =
                extremes(*images[side], c, !isPlanar(*static_cast<const Vum::tagIMAGEINFO*>(*images[side])));
            // Stores current, maximum and minimum in that order. m_Current must still hold what
            // was set for this scan, so no preparation may run between the scan and this call;
            // otherwise the lines fitted later would pair levels with the wrong currents.
            m_Level[read].side[side][c] = {m_Current[static_cast<size_t>(c)], mm.max, mm.min};
        }
    }
    for (int side = 0; side < sides; ++side) {
        // Levels are already stored here, so a failed split leaves new levels beside old or partly
        // replaced split lines.
        const int32_t result = ColorToRGB(*images[side], m_Split[read][side]);
        if (result != RTN_OK) {
            return result;
        }
    }
    return RTN_OK;
}

int32_t CAdjustLight::AdjustLight_GetSensorDarkLevel(CImg& front, CImg& back, tagADJUSTINFO* info) {
    return measureRead(DARK, front, back, info);
}

int32_t CAdjustLight::AdjustLight_GetSensorSaturateLevel(CImg& front, CImg& back, tagADJUSTINFO* info) {
    return measureRead(SATURATE, front, back, info);
}

int32_t CAdjustLight::AdjustLight_GetLightDarkLevel(CImg& front, CImg& back, tagADJUSTINFO* info) {
    return measureRead(LIGHTDARK, front, back, info);
}

int32_t CAdjustLight::AdjustLight_GetSensorReferenceLevel(CImg& front, CImg& back, tagADJUSTINFO* info) {
    return measureRead(REFERENCE, front, back, info);
}

int32_t CAdjustLight::AdjustLight(CImg& front, CImg& back, tagADJUSTINFO* info) {
    // The reference read must come first: both decision methods fit a line through the light-dark
    // and the reference measurement. The back side is decided only in duplex and only after the
    // front succeeded.
    int32_t result = AdjustLight_GetSensorReferenceLevel(front, back, info);
    if (result != RTN_OK) {
        return result;
    }
    result = AdjustLight_DecideLightAdjustValue(info, FRONT);
    if (result == RTN_OK && info->bDuplex != 0) {
        result = AdjustLight_DecideLightAdjustValue(info, BACK);
    }
    return result;
}

// ---------------------------------------------------------------------------
// LED decision
// ---------------------------------------------------------------------------

int32_t CAdjustLight::AdjustLight_DecideLightAdjustValue(tagADJUSTINFO* info, Side side) {
    std::array<int32_t, 3> currents{};
    // White light outside ScanMode 2 is decided pixel by pixel from the split lines; everything
    // else uses the levels stored per colour.
    const int32_t result = info->ScanMode != 2 && lightSource(info, side) == LIGHTSOURCE_WHITE
                               ? decideGrayProcess(side, currents)
                               : decideTargetLevel(info, side, currents);
    if (result != RTN_OK) {
        return result;
    }
    const int32_t limit = ledLimit(info->lXResolution);
    if (limit == 0) {
        return RTN_SEQ;
    }
    // The largest current is taken before the loop changes any, so all three shrink by one ratio
    // and the colour balance holds. At 300 dpi, where the limit is 900, currents of 1000, 1200 and
    // 600 become 750, 900 and 450. The product needs 64 bits because the formulas can return
    // values near the 32-bit limit.
    const int32_t largest = *std::max_element(currents.begin(), currents.end());
    for (int32_t& current : currents) {
        if (largest > limit) {
            current = static_cast<int32_t>(int64_t{current} * limit / largest);
        }
        // Odd reads (reference at or below dark) can decide a negative current, which
        // the 16-bit LED field would turn into a huge one: the device gets 0..limit.
        current = std::clamp(current, 0, limit);
    }
    // Only lCurrent is replaced; the target that decideTargetLevel put in lMax stays. The
    // finishing call then copies these currents to the LED fields.
    for (int c = 0; c < 3; ++c) {
        m_Level[DECIDED].side[side][c].lCurrent = currents[static_cast<size_t>(c)];
    }
    AdjustLight_DecideLightAdjustValue_Finish(info, side);
    return RTN_OK;
}

void CAdjustLight::AdjustLight_DecideLightAdjustValue_Finish(tagADJUSTINFO* info, Side side) {
    tagSIDEADJUSTINFO& block = sideBlock(info, side);
    const auto& decided = m_Level[DECIDED].side[side];
    block.RedLED = toLedField(decided[RED].lCurrent);
    block.GreenLED = toLedField(decided[GREEN].lCurrent);
    block.BlueLED = toLedField(decided[BLUE].lCurrent);
}

int32_t CAdjustLight::decideGrayProcess(Side side, std::array<int32_t, 3>& currents) const {
    const CImg(&dark)[3] = m_Split[DARK][side];
    const CImg(&lightDark)[3] = m_Split[LIGHTDARK][side];
    const CImg(&reference)[3] = m_Split[REFERENCE][side];
    const int32_t n = widthOf(lightDark[RED]);
    // Width 0 means that the light-dark read has not been split yet, a sequence error. Lines of
    // different widths are a parameter error, and refusing them keeps the pixel loops within every
    // buffer.
    if (n == 0) {
        return RTN_SEQ;
    }
    for (int c = 0; c < 3; ++c) {
        if (widthOf(dark[c]) != n || widthOf(lightDark[c]) != n || widthOf(reference[c]) != n) {
            return RTN_PAR;
        }
    }
    const int32_t s1 = m_Level[LIGHTDARK].side[side][RED].lCurrent;
    const int32_t s2 = m_Level[REFERENCE].side[side][RED].lCurrent;
    const int32_t target = targetLevel();
    const uint8_t* d = pixelsOf(dark[RED]);
    const uint8_t* ld = pixelsOf(lightDark[RED]);
    const uint8_t* ref = pixelsOf(reference[RED]);
    // The smallest rate belongs to the pixel that reaches the aim with the least current; using it
    // for the whole line keeps the other pixels from overshooting. Pixel 0 provides the starting
    // value and is simply evaluated again in the loop.
    double smallest =
        GetRate(s1, s2, sampleAt(ld, 0), sampleAt(ref, 0), sampleAt(d, 0), kGrayProcessPercent, target);
    for (int32_t i = 0; i < n; ++i) {
        smallest = std::min(smallest, GetRate(s1, s2, sampleAt(ld, i), sampleAt(ref, i), sampleAt(d, i),
                                              kGrayProcessPercent, target));
    }
    // The rate is a multiple of red's reference current: 470 at a rate of 1.5 gives 705.
    currents[RED] = truncToInt32(s2 * smallest);
    for (int c = GREEN; c <= BLUE; ++c) {
        const uint8_t* dc = pixelsOf(dark[c]);
        const uint8_t* refc = pixelsOf(reference[c]);
        double sum = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            // Green and blue follow red by the mean ratio of dark-corrected reference levels. If
            // red shows 4000 where green shows 8000, the ratio is 0.5 and a red current of 300
            // gives green 150. Pixels where the colour equals its dark value are left out of the
            // sum to avoid dividing by 0, but still count in n.
            const int32_t below = int32_t{sampleAt(refc, i)} - sampleAt(dc, i);
            if (below != 0) {
                sum += double(int32_t{sampleAt(ref, i)} - sampleAt(d, i)) / below;
            }
        }
        currents[static_cast<size_t>(c)] = truncToInt32(sum / n * currents[RED]);
    }
    return RTN_OK;
}

int32_t CAdjustLight::decideTargetLevel(const tagADJUSTINFO* info, Side side,
                                        std::array<int32_t, 3>& currents) {
    const uint32_t source = lightSource(info, side);
    // These range tests need the red, green and blue values of each group to be consecutive, with
    // no other light source between them.
    const bool dropOut = source >= LIGHTSOURCE_DROPOUT_RED && source <= LIGHTSOURCE_DROPOUT_BLUE;
    const bool emphasis = source >= LIGHTSOURCE_EMPHASIS_RED && source <= LIGHTSOURCE_EMPHASIS_BLUE;
    int32_t rate = 90;
    if (info->ScanMode == 1) {
        // The share follows the number of LEDs that AdjustDecideData leaves on: one for drop-out
        // (90), two for emphasis (45), three otherwise (30).
        rate = dropOut ? 90 : emphasis ? 45 : 30;
    }
    const auto& dark = m_Level[DARK].side[side];
    const auto& saturate = m_Level[SATURATE].side[side];
    // The highest dark level and the lowest saturation level bound the range that all three
    // colours can reach. A floor of 1000, a ceiling of 41000 and a rate of 90 give 1000 + 36000 =
    // 37000.
    const int32_t floor = std::max({dark[RED].lMin, dark[GREEN].lMin, dark[BLUE].lMin});
    const int32_t ceiling = std::min({saturate[RED].lMax, saturate[GREEN].lMax, saturate[BLUE].lMax});
    int32_t target = floor + ((ceiling - floor) * rate) / 100;

    const int32_t white = targetLevel();
    // With several LEDs lit together, each colour gets its part of the white level and the
    // measured range is not used. For a white level of 30000, emphasis gives 15000 * 85 / 100 =
    // 12750 and plain light 8500. In the other branch the range target is capped at 25500, so
    // 37000 would become 25500.
    if (info->ScanMode == 1 && !dropOut) {
        target =
            emphasis ? ((white / 2) * kTargetLevelPercent) / 100 : ((white / 3) * kTargetLevelPercent) / 100;
    } else {
        target = std::min((white * kTargetLevelPercent) / 100, target);
    }

    for (int c = 0; c < 3; ++c) {
        const auto& lightDark = m_Level[LIGHTDARK].side[side][c];
        const auto& reference = m_Level[REFERENCE].side[side][c];
        // The maxima are used, so it is each colour's brightest sample that should land on the
        // target. The result may be negative or above the LED limit; the caller scales and clamps
        // it.
        currents[static_cast<size_t>(c)] =
            GetTargetX(lightDark.lCurrent, lightDark.lMax, reference.lCurrent, reference.lMax, target);
        m_Level[DECIDED].side[side][c].lMax = target;
    }
    return RTN_OK;
}

// Covers both sides even in simplex. It only switches LEDs off, so the currents left on keep their
// calibrated values, and white light passes through unchanged.
void CAdjustLight::AdjustDecideData(tagADJUSTINFO* info) {
    for (int side = 0; side < 2; ++side) {
        tagSIDEADJUSTINFO& block = sideBlock(info, side);
        switch (lightSource(info, side)) {
            case LIGHTSOURCE_DROPOUT_RED:
                block.GreenLED = block.BlueLED = 0;
                break;
            case LIGHTSOURCE_DROPOUT_GREEN:
                block.RedLED = block.BlueLED = 0;
                break;
            case LIGHTSOURCE_DROPOUT_BLUE:
                block.RedLED = block.GreenLED = 0;
                break;
            // Emphasis works the other way round from drop-out: the named LED goes dark and the
            // other two stay on, whereas drop-out keeps only the named one.
            case LIGHTSOURCE_EMPHASIS_RED:
                block.RedLED = 0;
                break;
            case LIGHTSOURCE_EMPHASIS_GREEN:
                block.GreenLED = 0;
                break;
            case LIGHTSOURCE_EMPHASIS_BLUE:
                block.BlueLED = 0;
                break;
            default:
                break;
        }
    }
}

}  // namespace Vum::Rastro::ZTQ417
