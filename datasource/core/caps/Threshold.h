// ICAP_THRESHOLD has no value of its own: in black and white it is the brightness
// (ICAP_BRIGHTNESS, -1000..1000 in steps of `step`, the brightness range's step) seen on
// the threshold's 0..255 scale. Brightness 0 is threshold 128, the default.
//
// The two are inverses: for every threshold 1..255, ThresholdForBrightness of
// BrightnessForThreshold gives it back, so a client that reads the threshold and sets it
// again does not move it. Threshold 0 is brightness -1000, read back as 1.
#pragma once

namespace ztq::ds {

// trunc((threshold - 1) x step - 1000) in float, kept inside -1000..1000.
float BrightnessForThreshold(float threshold, float step);

// trunc((brightness + 1000) / step + 1.5) in float. A step that is not a positive finite
// number gives the default threshold 128.
float ThresholdForBrightness(float brightness, float step);

}  // namespace ztq::ds
