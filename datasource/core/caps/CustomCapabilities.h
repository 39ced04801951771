// The data source's own capabilities (identifiers from CAP_CUSTOMBASE up) and the item
// type of its own. They are not listed in CAP_SUPPORTEDCAPS.
//
// A capability that has a back-side twin keeps the back value at its identifier with the
// bits kBackSideTwinBits set; CCAP_VUM_SIDESELECT chooses which side a request addresses
// (1 front, -1 back, 0 both at once, reading the front).
#pragma once

#include "twain/TWAIN.h"

// A 32-bit float inside the data source, shown to clients as TWTY_FIX32.
inline constexpr TW_UINT16 TWTY_VUM_FLOAT = 256;

// Of the two bits, 0x8000 is already set in custom identifiers, so for them only 0x0800 changes:
// 0x8001 becomes 0x8801. A standard identifier gains both, so ICAP_BRIGHTNESS, 0x1101, becomes
// 0x9901. Identifiers that differ only in these bits share one twin: 0x0001 and 0x8001 both give
// 0x8801.
inline constexpr TW_UINT16 kBackSideTwinBits = 0x8800;

// The identifiers below all keep bit 0x0800 clear. One that had it set would be its own twin and
// could not hold separate front and back values. Clients address capabilities by these numbers, so
// a value in use must not be renumbered; the gaps are harmless.
inline constexpr TW_UINT16 CCAP_VUM_DETECTPAGESIZE = 0x8000;
inline constexpr TW_UINT16 CCAP_VUM_BLANKSKIP = 0x8001;
inline constexpr TW_UINT16 CCAP_VUM_MANUALFEED = 0x8003;
inline constexpr TW_UINT16 CCAP_VUM_AUTOSTARTDELAY = 0x8004;
inline constexpr TW_UINT16 CCAP_VUM_MARGINLENGTH = 0x8007;
inline constexpr TW_UINT16 CCAP_VUM_DROPOUT = 0x8008;
inline constexpr TW_UINT16 CCAP_VUM_EDGEEMPHASIS = 0x8009;
inline constexpr TW_UINT16 CCAP_VUM_DESKEW = 0x800D;
inline constexpr TW_UINT16 CCAP_VUM_REVERSESCANTYPE = 0x800E;
inline constexpr TW_UINT16 CCAP_VUM_PRESCAN = 0x8018;
inline constexpr TW_UINT16 CCAP_VUM_TEXTENHANCE = 0x8029;
inline constexpr TW_UINT16 CCAP_VUM_COLORENHANCE = 0x8032;
inline constexpr TW_UINT16 CCAP_VUM_SIDESELECT = 0x8034;
inline constexpr TW_UINT16 CCAP_VUM_FOLDLARGESIZE = 0x8037;
inline constexpr TW_UINT16 CCAP_VUM_RECOGNIZE_DIRECTION = 0x803B;
inline constexpr TW_UINT16 CCAP_VUM_DETECTDBLFEED_LENGTH = 0x803F;
inline constexpr TW_UINT16 CCAP_VUM_DETECTDBLFEED_ULTRASONIC = 0x8040;
inline constexpr TW_UINT16 CCAP_VUM_TEXTENHANCE_BRIGHTNESS = 0x8057;
inline constexpr TW_UINT16 CCAP_VUM_FEEDER_JAMLESS = 0x8068;
inline constexpr TW_UINT16 CCAP_VUM_DATAORIENTATION = 0x8069;
inline constexpr TW_UINT16 CCAP_VUM_TEXTENHANCE_CONTRAST = 0x806B;
inline constexpr TW_UINT16 CCAP_VUM_DETECTPAGETYPE = 0x806C;
inline constexpr TW_UINT16 CCAP_VUM_DETECTPAGETYPE_AMOUNT = 0x806E;
inline constexpr TW_UINT16 CCAP_VUM_DETECTPAGETYPE_THRESHOLD = 0x806F;
inline constexpr TW_UINT16 CCAP_VUM_REDUCE_MOIRE = 0x8070;
inline constexpr TW_UINT16 CCAP_VUM_BLANKSKIPSLICE3 = 0x8076;
inline constexpr TW_UINT16 CCAP_VUM_BLEEDTHROUGH = 0x8077;
inline constexpr TW_UINT16 CCAP_VUM_BLEEDTHROUGH_THRESHOLD = 0x8078;
inline constexpr TW_UINT16 CCAP_VUM_AUTORESOLUTION = 0x80C8;
inline constexpr TW_UINT16 CCAP_VUM_REMOVESHADOW = 0x80C9;
inline constexpr TW_UINT16 CCAP_VUM_COLORSATURATION = 0x80CA;
inline constexpr TW_UINT16 CCAP_VUM_ROTATEFEEDINGDIRECTION = 0x80CB;
inline constexpr TW_UINT16 CCAP_VUM_DETECTPAGETYPE_MODE = 0x80CC;
inline constexpr TW_UINT16 CCAP_VUM_DETECTPAGETYPE_GRAY_AMOUNT = 0x80CD;
inline constexpr TW_UINT16 CCAP_VUM_DETECTPAGETYPE_GRAY_THRESHOLD = 0x80CE;
inline constexpr TW_UINT16 CCAP_VUM_EPUBFILTER = 0x812C;
inline constexpr TW_UINT16 CCAP_VUM_SKEWMETHOD = 0x8190;

// This group runs from 0x8400 to 0x8422, so the twin identifiers computed from it fall between
// 0x8C00 and 0x8C22, clear of the groups defined here.
inline constexpr TW_UINT16 CCAP_VUMM_PAPERSIZE = 0x8400;
inline constexpr TW_UINT16 CCAP_VUMM_CUSTOMPAGESIZENAME = 0x8401;
inline constexpr TW_UINT16 CCAP_VUMM_FAVORITENAME = 0x8402;
inline constexpr TW_UINT16 CCAP_VUMM_BACKCONTRASTENABLED = 0x8403;
inline constexpr TW_UINT16 CCAP_VUMM_BACKBRIGHTNESSENABLED = 0x8404;
inline constexpr TW_UINT16 CCAP_VUMM_DETECTPAGETYPE_BWMODE = 0x8405;
inline constexpr TW_UINT16 CCAP_VUMM_UNIT = 0x8406;
inline constexpr TW_UINT16 CCAP_VUMM_CUSTOM_SCANAREA = 0x8407;
// Gray, red, green and blue take consecutive values, and the four gamma identifiers repeat that
// order four higher: red is 0x8411 for the curve and 0x8415 for the gamma. Keep both runs in step
// when changing either.
inline constexpr TW_UINT16 CCAP_VUMM_GRAYCURVE = 0x8410;
inline constexpr TW_UINT16 CCAP_VUMM_REDCURVE = 0x8411;
inline constexpr TW_UINT16 CCAP_VUMM_GREENCURVE = 0x8412;
inline constexpr TW_UINT16 CCAP_VUMM_BLUECURVE = 0x8413;
inline constexpr TW_UINT16 CCAP_VUMM_GRAYGAMMA = 0x8414;
inline constexpr TW_UINT16 CCAP_VUMM_REDGAMMA = 0x8415;
inline constexpr TW_UINT16 CCAP_VUMM_GREENGAMMA = 0x8416;
inline constexpr TW_UINT16 CCAP_VUMM_BLUEGAMMA = 0x8417;
inline constexpr TW_UINT16 CCAP_VUMM_GAMMAMODE = 0x8418;
inline constexpr TW_UINT16 CCAP_VUMM_GAMMAMETHOD = 0x8419;
inline constexpr TW_UINT16 CCAP_VUMM_CUSTOMGAMMANAME = 0x841A;
inline constexpr TW_UINT16 CCAP_VUMM_REMOVESHADOW_ACTION = 0x8422;

// The scan area, in 1/1200 inch.
inline constexpr TW_UINT16 CCAP_VUMM_SCANAREA_X = 0xA000;
inline constexpr TW_UINT16 CCAP_VUMM_SCANAREA_Y = 0xA001;
// In 1/1200 inch a width of 8.5 inches is 10200, and one pixel at 300 dpi is 4 units.
inline constexpr TW_UINT16 CCAP_VUMM_SCANAREA_WIDTH = 0xA002;
inline constexpr TW_UINT16 CCAP_VUMM_SCANAREA_HEIGHT = 0xA003;

// The identifier of a capability's back-side twin.
constexpr TW_UINT16 BackSideTwin(TW_UINT16 capability) {
    // The OR is computed as int, and the cast brings it back to 16 bits without loss. Applying it
    // twice changes nothing: 0xA000 gives 0xA800, and 0xA800 gives itself. It does not check that
    // the capability really has a twin.
    return static_cast<TW_UINT16>(capability | kBackSideTwinBits);
}
