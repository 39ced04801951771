// The page editor's value rules, without widgets: what a control's value becomes in the
// edit state and what the paired controls then show.
//
//   floatValue, intValue   a control's text read as a number (its leading number, else 0)
//   briCont                a brightness or contrast value from its field or slider
//   angleFromFields        the straightening angle typed as whole degrees and tenths
//   angleFields            the two angle fields and the slider for an angle
//   cropWidth, cropHeight  one side of the crop set in percent, keeping the crop's centre
//   rotation               the quarter turn of a rotate button
//   effectiveDepth         the shown page's depth as the editor treats it
//   sampleGrid             what the processing panel offers at a depth
#pragma once

#include <string>
#include <vector>

#include "ImageInfoModel.h"

namespace qmk {

class EditImageValueRules {
public:
    // Tags of the controls the rules speak of.
    static constexpr int kRotateRightTag = 4311;
    static constexpr int kFirstSampleTag = 4110;

    static double floatValue(const std::string& text);
    static int intValue(const std::string& text);

    // v kept within -100..100: the slider takes it, the field shows it truncated ("%d"),
    // the edit state stores it truncated.
    struct BriCont {
        double slider = 0;
        int stored = 0;
        std::string field;
    };
    static BriCont briCont(double value);

    // Whole degrees within -10..10, tenths within 0..9 (0 at +-10), read as "w.t"; a
    // whole-degree field of "-0" negates it, so angles between -1 and 0 can be typed.
    static float angleFromFields(const std::string& whole, const std::string& tenths);

    // The whole-degree field ("-0" for angles between -1 and 0), the tenths field (the
    // first decimal rounded by the second, at most 9) and the angle the slider and the
    // edit state take: 0 when the fields would read "-0" and "0".
    struct AngleFields {
        std::string whole;
        std::string tenths;
        float angle = 0;
    };
    static AngleFields angleFields(float angle);

    // The crop with its width (height) set to `percent` of the picture, kept within
    // 0..100 and at least the preview's smallest crop, about the same centre and inside
    // the picture; `percent` becomes the width (height) set.
    struct CropSide {
        CropRatio crop;
        double percent = 0;
        std::string field;  // the percent truncated
    };
    static CropSide cropWidth(CropRatio crop, double percent, double minimum);
    static CropSide cropHeight(CropRatio crop, double percent, double minimum);

    // 90 for the right turn (4311), 270 for any other button.
    static int rotation(int tag);

    // 24 without a page; 1 once converted to black and white, else 8 once converted to
    // gray, else 24 from 24 bits per pixel, 8 from 8, 1 below.
    static int effectiveDepth(const ImageInfoModel* page);

    // The samples shown (0..8; none at depth 1), the one chosen, and whether the manual
    // controls (and the black-and-white radio) and the gray radio may be used.
    struct SampleGrid {
        std::vector<int> shown;
        int sample = 1;
        bool manualEnabled = false;
        bool grayEnabled = false;
    };
    static SampleGrid sampleGrid(int depth);
};

}  // namespace qmk
