// CIPBase, the interface every filter step of the library implements, and the band
// state and page side enumerations the filter chains pass around.
//
// A step is handed its settings record first and then works on the image in place:
// per whole page (setInfo, IP) or per band of a page (setInfoFirst/IPFirst,
// setInfoMiddle/IPMiddle, setInfoLast/IPLast). CIPController (core/IPController.h)
// decides which pair runs for a band.
#pragma once

#include <cstdint>

#include "core/Img.h"

namespace Vum::Rastro {

// Band state of a call into a filter chain. The chain's filter class makes it its
// own member type (CNormalFilter::tagIMAGESTATE).
enum tagIMAGESTATE : int32_t {
    IMAGESTATE_COMPLETE = 0,  // the whole page
    IMAGESTATE_FIRST = 1,
    IMAGESTATE_MIDDLE = 2,
    IMAGESTATE_LAST = 3,
};

enum tagSIDE : int32_t {
    SIDE_FRONT = 0,
    SIDE_BACK = 1,
};

// A filter step. Virtual slots, in this order: the destructor (two slots), getName,
// IP, IPFirst, IPMiddle, IPLast, setInfo, setInfoFirst, setInfoMiddle, setInfoLast.
// Results are the library's result codes; anything but RTN_OK stops the chain.
// A step may replace the image's buffer, change its height or leave it without a
// buffer; a band without a buffer carries no pixels.
class CIPBase {
public:
    virtual ~CIPBase() = default;

    // The step's name for log lines; a constant string.
    virtual const char* getName() const = 0;
    virtual int32_t IP(CImg& img) = 0;
    virtual int32_t IPFirst(CImg& img) = 0;
    virtual int32_t IPMiddle(CImg& img) = 0;
    virtual int32_t IPLast(CImg& img) = 0;
    // Settings hand-over before the matching call; the record is not kept.
    virtual int32_t setInfo(CImg& img, void* info) = 0;
    virtual int32_t setInfoFirst(CImg& img, void* info) = 0;
    virtual int32_t setInfoMiddle(CImg& img, void* info) = 0;
    virtual int32_t setInfoLast(CImg& img, void* info) = 0;

    // Settings hand-over, then processing when the hand-over answered RTN_OK;
    // the first non-zero result is returned.
    int32_t IPInterface(CImg& img, void* info);
    int32_t IPFirstInterface(CImg& img, void* info);
    int32_t IPMiddleInterface(CImg& img, void* info);
    int32_t IPLastInterface(CImg& img, void* info);
};

}  // namespace Vum::Rastro
