// Vum::Rastro::CImg, the owned image that crosses between the data source and the
// library, and CImgList, the band list a filter-step controller collects a page in.
//
//   CImg       header record plus a pixel buffer it owns; buffers are zero-filled
//              byte arrays (or filled whole by the caller of detail::createToFill)
//              made and freed only by these members
//   CImgList   bands in arrival order plus a running header; spliced into one page
//
// Ownership moves only by attachImg (and by CImgList::PushBack, which attaches the
// caller's band). Creation members never throw: they answer false and leave the
// image empty. CImgList::SpliceAndPopAll is the one member that throws
// (std::bad_alloc), which the library's entry points catch.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Export.h"
#include "core/ImageInfo.h"

namespace Vum::Rastro {

class CImg;

namespace detail {
// img.createImg(info) without clearing the buffer, for a caller that writes every
// byte; kept out of the exported interface.
bool createToFill(CImg& img, const Vum::tagIMAGEINFO& info);
}  // namespace detail

class RASTRO_EXPORT CImg {
public:
    CImg();
    CImg(const CImg& other);  // deep copy; empty when no buffer can be made
    virtual ~CImg();
    CImg& operator=(const CImg& other);

    operator Vum::tagIMAGEINFO*();
    operator const Vum::tagIMAGEINFO*() const;

    bool isNull() const;
    void deleteImg();
    // Takes over src's header and buffer; src is left empty.
    void attachImg(CImg& src);

    static int32_t calcMinSync(int32_t width, int32_t bps, int32_t spp, uint32_t order);
    static uint32_t calcSize(int32_t sync, int32_t height, int32_t spp, uint32_t order);
    // Geometry check of a header; ulSize and lpImage are not looked at.
    static bool checkInfo(const Vum::tagIMAGEINFO& info);

    bool allocImgData();
    bool createImg(Vum::tagIMAGEINFO& info);
    bool createImg(CImg& other);
    bool createImg(int32_t xpos, int32_t ypos, int32_t width, int32_t height, int32_t sync, int32_t bps,
                   int32_t spp, uint32_t order, int32_t xres, int32_t yres);
    bool createImg(int32_t width, int32_t height, int32_t sync, int32_t bps, int32_t spp, uint32_t order,
                   int32_t xres, int32_t yres);
    bool createImg(int32_t width, int32_t height, int32_t sync, int32_t bps, int32_t spp, uint32_t order);
    bool createImg(int32_t width, int32_t height, int32_t bps, int32_t spp, uint32_t order, int32_t xres,
                   int32_t yres);
    bool createImg(int32_t width, int32_t height, int32_t bps, int32_t spp, uint32_t order);
    // Buffer of `size` bytes for a compressed stream (order 3, lHeight and lSync -1).
    bool createJpg(int32_t width, int32_t bps, int32_t spp, int32_t xres, int32_t yres, uint32_t size);
    // Joins other's lines below this image; false leaves both images unchanged.
    bool appendImg(CImg& other);
    bool convertToJpg(int quality);

private:
    friend class CImgList;  // its splice fills a page it makes without clearing
    friend bool detail::createToFill(CImg& img, const Vum::tagIMAGEINFO& info);

    Vum::tagIMAGEINFO m_info;
};

class CImgList {
public:
    CImgList();
    ~CImgList();
    CImgList(const CImgList&) = delete;
    CImgList& operator=(const CImgList&) = delete;

    // Moves a band with pixels into the list; false when it was refused or could
    // not be stored, the caller's band then unchanged.
    bool PushBack(CImg& band);
    // PushBack's answer as a result code: RTN_OK, RTN_PAR for a band whose
    // geometry differs from the list's, RTN_RES when memory ran out.
    int32_t pushBand(CImg& band);
    // Makes `page` from the held bands and empties the list. Throws std::bad_alloc
    // when the page cannot be allocated; the bands then stay in the list.
    void SpliceAndPopAll(CImg& page);
    void PopAll();

    const std::vector<CImg*>& bands() const { return m_listImg; }
    const Vum::tagIMAGEINFO& info() const { return m_imgInfo; }

private:
    void deleteBands();  // the last first

    std::vector<CImg*> m_listImg;
    Vum::tagIMAGEINFO m_imgInfo;
};

}  // namespace Vum::Rastro
