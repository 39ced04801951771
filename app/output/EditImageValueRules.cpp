/*
 * Turns what the page editor's fields, sliders and buttons deliver into bounded numbers, and gives
 * back the texts the paired controls then show. Typed text goes through two parsers that fall back
 * to 0 when there are no digits, and the results are clamped before use. Nothing is kept between
 * calls. The two angle methods share one convention, the text "-0", which carries a sign that the
 * integer 0 cannot hold.
 */
#include "EditImageValueRules.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>

namespace qmk {

namespace {

std::string printed(const char* format, double value) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, format, value);
    return n < 0 ? std::string()
                 : std::string(buffer, std::min<std::size_t>(std::size_t(n), sizeof buffer - 1));
}

std::string printedInt(int value) {
    return std::to_string(value);
}

// Skips the blanks and the sign at `at`; whether the sign was a minus.
bool leadingSign(const std::string& text, std::size_t& at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    return negative;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

double EditImageValueRules::floatValue(const std::string& text) {
    std::size_t at = 0;
    const bool negative = leadingSign(text, at);
    double value = 0;
    // Tells a number from text without digits: "-" or "." alone gives plain 0, while "-12.5x"
    // reads 12, adds 5 * 0.1 and returns -12.5.
    bool any = false;
    for (; at < text.size() && isDigit(text[at]); ++at) {
        value = value * 10 + (text[at] - '0');
        any = true;
    }
    if (at < text.size() && text[at] == '.') {
        double scale = 0.1;
        for (++at; at < text.size() && isDigit(text[at]); ++at) {
            value += (text[at] - '0') * scale;
            scale /= 10;
            any = true;
        }
    }
    if (!any) {
        return 0;
    }
    return negative ? -value : value;
}

int EditImageValueRules::intValue(const std::string& text) {
    std::size_t at = 0;
    const bool negative = leadingSign(text, at);
    long long value = 0;
    for (; at < text.size() && isDigit(text[at]); ++at) {
        // Capping at each digit keeps a long run of digits from overflowing. The cap is one above
        // INT_MAX so that "-2147483648" still reaches INT_MIN; the final clamp brings the positive
        // case back.
        value = std::min<long long>(value * 10 + (text[at] - '0'), 1LL + INT_MAX);
    }
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

EditImageValueRules::BriCont EditImageValueRules::briCont(double value) {
    // NaN is replaced first because clamp would pass it through and converting it to int is
    // undefined.
    const double v = std::isnan(value) ? 0.0 : std::clamp(value, -100.0, 100.0);
    const int stored = static_cast<int>(v);
    return {v, stored, printedInt(stored)};
}

float EditImageValueRules::angleFromFields(const std::string& whole, const std::string& tenths) {
    const int w = std::clamp(intValue(whole), -10, 10);
    const int t = w >= -9 && w <= 9 ? std::clamp(intValue(tenths), 0, 9) : 0;
    // Joining the parts as text lets the sign of the whole degrees cover the tenths too: -3 and 5
    // become "-3.5", not -3 + 0.5.
    const std::string written = printedInt(w) + "." + printedInt(t);
    float a = static_cast<float>(floatValue(written));
    // intValue turns "-0" into 0 and loses the sign, so the raw text is compared: "-0" with "5"
    // reads 0.5 and becomes -0.5.
    if (whole == "-0") {
        a = -a;
    }
    return a;
}

EditImageValueRules::AngleFields EditImageValueRules::angleFields(float angle) {
    if (std::isnan(angle)) {
        angle = 0;
    }
    // Truncation goes toward zero, so the fraction keeps the angle's sign: -0.47 splits into 0 and
    // -0.47, which is how the "-0" case is recognised.
    const float i = std::trunc(angle);
    const float f = angle - i;
    AngleFields out;
    out.angle = angle;
    out.whole = i == 0 && f < 0 ? "-0" : printedInt(static_cast<int>(i));
    const double magnitude = std::fabs(static_cast<double>(f));
    const std::string digits = printed("%f", magnitude);  // "0.470000"
    int tenths = 0;
    if (digits.size() >= 4) {
        // Float division, so that 47 gives 4.7 and rounds to 5.
        tenths = static_cast<int>(std::stoi(digits.substr(2, 2)) / 10.0 + 0.5);
    } else {
        tenths = static_cast<int>(magnitude * 10);
    }
    // A fraction of 0.96 rounds to 10 tenths; it is held at 9 instead of carrying into the whole
    // degrees, so 3.96 shows as "3" and "9".
    out.tenths = printedInt(std::min(tenths, 9));
    if (out.whole == "-0" && out.tenths == "0") {
        out.whole = "0";
        out.angle = 0;
    }
    if (out.angle == 0) {
        out.angle = 0;  // never -0: the straighten string prints the sign
    }
    return out;
}

namespace {

// One axis of the crop: origin and length in fractions.
void setSide(float& origin, float& length, double percent, double minimum, double& setPercent) {
    const double p = std::isnan(percent) ? 0.0 : std::clamp(percent, 0.0, 100.0);
    double r = p / 100;
    setPercent = p;
    // `minimum` is a fraction while `percent` is 0..100: 10 percent with a minimum of 0.25 sets
    // 0.25 and reports 25. It must not exceed 1, or the origin would fall below 0.
    if (minimum > r) {
        r = minimum;
        setPercent = 100 * r;
    }
    // The old centre is taken before either value is overwritten. Origin 0.6 and length 0.2 set to
    // 80 percent give 0.7 - 0.4 = 0.3, which would end at 1.1, so the origin moves back to 0.2.
    double x = double(origin) + double(length) / 2 - r / 2;
    if (x < 0) {
        x = 0;
    }
    if (x + r > 1) {
        x = 1 - r;
    }
    origin = static_cast<float>(x);
    length = static_cast<float>(r);
}

}  // namespace

EditImageValueRules::CropSide EditImageValueRules::cropWidth(CropRatio crop, double percent, double minimum) {
    CropSide out;
    setSide(crop.x, crop.width, percent, minimum, out.percent);
    out.crop = crop;
    out.field = printedInt(static_cast<int>(out.percent));
    return out;
}

EditImageValueRules::CropSide EditImageValueRules::cropHeight(CropRatio crop, double percent,
                                                              double minimum) {
    // The same rule on the other axis: y and height as x and width.
    std::swap(crop.x, crop.y);
    std::swap(crop.width, crop.height);
    CropSide out = cropWidth(crop, percent, minimum);
    // Swapping back returns the result to its real axes; percent and field belong to no axis and
    // stay.
    std::swap(out.crop.x, out.crop.y);
    std::swap(out.crop.width, out.crop.height);
    return out;
}

int EditImageValueRules::rotation(int tag) {
    return tag == kRotateRightTag ? 90 : 270;
}

int EditImageValueRules::effectiveDepth(const ImageInfoModel* page) {
    if (page == nullptr) {
        return 24;
    }
    if (page->isConvertedBW()) {
        return 1;
    }
    if (page->isConvertedGray()) {
        return 8;
    }
    const int bpp = page->imgInfo_bpp();
    // Depths in between fall to the next lower step: 16 counts as 8, and 4 as 1.
    return bpp >= 24 ? 24 : bpp >= 8 ? 8 : 1;
}

EditImageValueRules::SampleGrid EditImageValueRules::sampleGrid(int depth) {
    SampleGrid grid;
    grid.sample = EditImageInfoModel::initialSampleType(depth);
    grid.manualEnabled = depth > 7;
    grid.grayEnabled = depth == 24;
    if (depth == 8) {
        grid.shown = {3, 4, 5, 6, 7, 8};  // the gray and black-and-white rows
    } else if (depth > 1) {
        grid.shown = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    }
    return grid;
}

}  // namespace qmk
