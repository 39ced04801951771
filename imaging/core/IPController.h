// CIPController, the band driver between a filter chain and one filter step.
//
// Modes (m_lMode):
//   0  stream: each band with pixels goes to the step as it comes; a last band
//      without pixels is not handed on
//   2, 3  stream, and the last band always reaches the step, with or without pixels
//   4  collect: the bands are held and the step runs once on the spliced page at
//      the last band
//   any other value acts as 0
// A page whose first band with pixels is its last band gets one whole-page call.
//
// The chain creates the step, sets m_lMode and sets m_bFirst itself; the
// controller owns the step from then on. The template only types the step pointer:
// the band logic works on the step as a CIPBase and lives once in IPController.cpp.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/IPBase.h"
#include "core/Img.h"

namespace Vum::Rastro {

namespace detail {

int32_t controllerComplete(CIPBase* step, bool& first, CImgList& bands, CImg& img, void* info);
int32_t controllerMiddle(CIPBase* step, int32_t mode, bool& first, CImgList& bands, CImg& img, void* info);
int32_t controllerLast(CIPBase* step, int32_t mode, bool& first, CImgList& bands, CImg& img, void* info);

}  // namespace detail

template <class T>
class CIPController {
public:
    CIPController() : m_pIP(nullptr), m_lMode(0), m_bFirst(true) {}
    ~CIPController() { clear(); }
    CIPController(const CIPController&) = delete;
    CIPController& operator=(const CIPController&) = delete;

    // Whole page: drops any bands held and runs setInfo and IP on img.
    int32_t IPComplete(CImg& img, void* info) {
        return detail::controllerComplete(step(), m_bFirst, m_imgList, img, info);
    }

    // First and middle bands (the chain sets m_bFirst before a first band). In
    // mode 4 the band is moved into the list and img is left empty; a band the list
    // refuses answers RTN_PAR (geometry) or RTN_RES (memory).
    int32_t IPMiddle(CImg& img, void* info) {
        return detail::controllerMiddle(step(), m_lMode, m_bFirst, m_imgList, img, info);
    }

    // Last band. In mode 4 img becomes the whole page before the step runs; the
    // splice throws std::bad_alloc when the page cannot be allocated (the bands then
    // stay held until the next page or clear()).
    int32_t IPLast(CImg& img, void* info) {
        return detail::controllerLast(step(), m_lMode, m_bFirst, m_imgList, img, info);
    }

    // Deletes the step and drops the held bands; nothing when there is no step.
    void clear() {
        if (m_pIP == nullptr) {
            return;
        }
        delete m_pIP;
        m_pIP = nullptr;
        m_imgList.PopAll();
    }

    T* m_pIP;
    int32_t m_lMode;
    bool m_bFirst;
    CImgList m_imgList;

private:
    CIPBase* step() const {
        static_assert(std::is_base_of_v<CIPBase, T>, "a controller drives CIPBase steps");
        return m_pIP;
    }
};

}  // namespace Vum::Rastro
