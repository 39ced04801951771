// Methods 8 and 11 and the plain entry points DetectSlantAndSize(2).
#include "VumIp/OneRadiate.h"

#include <new>
#include <type_traits>

#include "VumIp/Img2.h"
#include "core/Alloc.h"

namespace {

using Vum::Rastro::detail::newNothrow;
using Rec = tagDETECTSLANTSIZEEX_ONERADIATE;

::CImg::tagIMGSET describe(const tagVUMIMAGEINFO* img) {
    ::CImg::tagIMGSET set{};
    // The set starts zeroed and a null record leaves it unchanged, so a call without an image,
    // such as a release, describes an image with a null pointer and zero geometry.
    Convert_VUMIMAGEINFOtoIMGSET(img, set);
    return set;
}

// Corner names of a result whose corners run by the slant: steep when the
// slant, with x taken at the y resolution, rises more than it runs.
struct Named {
    Vum::tagPOINT leftTop;
    Vum::tagPOINT rightTop;
    Vum::tagPOINT leftBottom;
    Vum::tagPOINT rightBottom;
};

// The four points run round the page in order, and the two namings differ by one step of that
// cycle: pt[0] is the left top of a steep page but the left bottom of a flat one, and the other
// three follow it round.
Named nameCorners(const Vum::tagPOINT* pt, bool steep) {
    if (steep) {
        return Named{pt[0], pt[3], pt[1], pt[2]};
    }
    return Named{pt[3], pt[2], pt[0], pt[1]};
}

// Y x vx / X < vy. An x resolution below the y one takes the same formula; a
// missing one compares the vector as it stands.
bool steepAt(Vum::tagPOINT slant, int32_t xdpi, int32_t ydpi) {
    // A zero or negative resolution must not reach the division below.
    if (xdpi <= 0) {
        return slant.x < slant.y;
    }
    // The product is formed in 64 bits so that a large vector times the resolution cannot
    // overflow, and the quotient truncates. With ydpi 600, xdpi 300 and slant (10, 15), 600 * 10 /
    // 300 = 20, which is not below 15, so the slant is not steep although the bare vector would
    // have compared as steep.
    return int64_t{ydpi} * slant.x / xdpi < slant.y;
}

// Fields not set here stay zero. The four set to -1 are overwritten only by command 0 of
// tagSLANTSIZEINFO2; the other record, and the result command of both, pass them on as -1.
CDetectSize::tagOPTION baseOption(const Vum::tagPOINT* sensorPos) {
    CDetectSize::tagOPTION o{};
    o.size = CDetectSize::kOptionSize;
    o.sensorPos[0] = sensorPos[0];
    o.sensorPos[1] = sensorPos[1];
    o.edgeTh = o.edgeTh2 = o.margin = o.depth = -1;
    return o;
}

// The command protocol both entry points share; the record type decides which
// option words command 0 and 5 pass and how the corners are named.
template <class Info>
int32_t slantAndSize(tagVUMIMAGEINFO* image, Info* info, uint32_t size) {
    // The size is tested before the handle is read, so a mismatched record comes back with its
    // fields and its engine untouched.
    if (info == nullptr || info->size != size) {
        return kDetectTooLittle;
    }
    const ::CImg::tagIMGSET set = describe(image);
    auto* engine = static_cast<CDetectSize*>(info->hEngine);
    int32_t status = 0;
    try {
        switch (info->command) {
            case kSlantSizeInit: {
                // A live engine would be lost with its handle.
                delete engine;
                // Clearing the handle at once keeps it from pointing at the deleted engine if the
                // allocation below fails or throws; the cleanup at the end then deletes null,
                // which does nothing.
                info->hEngine = nullptr;
                engine = newNothrow<CDetectSize>();
                if (engine == nullptr) {
                    status = kDetectNoMemory;
                    break;
                }
                // The handle is stored before Initialize runs because the cleanup at the end finds
                // the engine through the record. Stored later, an engine whose Initialize failed
                // or threw would leak.
                info->hEngine = engine;
                CDetectSize::tagOPTION o = baseOption(info->sensorPos);
                // The branch is discarded at compile time for tagSLANTSIZEINFO, which therefore
                // need not have these members. For that record the margins first reach the engine
                // with the result command.
                if constexpr (std::is_same_v<Info, tagSLANTSIZEINFO2>) {
                    o.bottomMargin = info->bottomMargin;
                    o.topMargin = info->topMargin;
                    o.leftMargin = info->leftMargin;
                    o.rightMargin = info->rightMargin;
                    o.edgeTh = info->edgeTh;
                    o.edgeTh2 = info->edgeTh2;
                    o.margin = info->margin;
                    o.depth = info->depth;
                    o.flags = info->bUniformBands != 0 ? CDetectSize::kFlagUniformBands : 0;
                }
                status = engine->Initialize(set, o);
                break;
            }
            case kSlantSizeFirst:
            case kSlantSizeMid:
            case kSlantSizeLast:
                if (engine == nullptr) {
                    status = kDetectTooLittle;
                } else if (info->command == kSlantSizeFirst) {
                    status = engine->first(set);
                } else if (info->command == kSlantSizeMid) {
                    status = engine->mid(set);
                } else {
                    status = engine->last(set);
                }
                break;
            case kSlantSizeRelease:
                // Deleting null is harmless, so a release without an engine, or a second one, also
                // returns 0.
                delete engine;
                info->hEngine = nullptr;
                return 0;
            case kSlantSizeResult: {
                if (engine == nullptr) {
                    status = kDetectTooLittle;
                    break;
                }
                CDetectSize::tagOPTION o = baseOption(info->sensorPos);
                // Paper size and margins are read from the record again here, so what the caller
                // holds at result time counts, whatever was passed at command 0.
                o.paperWidth = info->paperSize.cx;
                o.paperLength = info->paperSize.cy;
                o.bottomMargin = info->bottomMargin;
                o.topMargin = info->topMargin;
                o.leftMargin = info->leftMargin;
                o.rightMargin = info->rightMargin;
                CDetectSize::tagDETECTSIZEINFO r{};
                r.size = CDetectSize::kDetectSizeInfoSize;
                status = engine->result(r, o);
                // Positive statuses leave here too: the record's result fields keep their old
                // contents, but the engine stays alive, since only a negative status destroys it
                // below.
                if (status != 0) {
                    break;
                }
                // tagSLANTSIZEINFO2 keeps this plain comparison of the vector; only
                // tagSLANTSIZEINFO corrects it for the resolution of the engine's page.
                bool steep = r.slant.x < r.slant.y;
                if constexpr (std::is_same_v<Info, tagSLANTSIZEINFO>) {
                    steep = steepAt(r.slant, engine->page().xdpi, engine->page().ydpi);
                }
                const Named n = nameCorners(r.pt, steep);
                info->leftTop = n.leftTop;
                info->rightTop = n.rightTop;
                info->leftBottom = n.leftBottom;
                info->rightBottom = n.rightBottom;
                // The engine's order is left, bottom, right, top, so the second and fourth values
                // change places: {10, 200, 90, 5} becomes {10, 5, 90, 200}.
                info->rect = Vum::tagRECT{r.rect[0], r.rect[3], r.rect[2], r.rect[1]};
                info->slant = r.slant;
                break;
            }
            default:
                status = kDetectTooLittle;
                break;
        }
    } catch (const std::bad_alloc&) {
        // Only memory exhaustion is turned into a status; another exception type would pass
        // through to the caller and skip the cleanup below.
        status = kDetectNoMemory;
    }
    // A negative status ends the session: the engine is gone, and the caller has to start again
    // with command 0. The handle is used instead of the local pointer because it is kept current
    // on each path through the switch.
    if (status < 0) {
        delete static_cast<CDetectSize*>(info->hEngine);
        info->hEngine = nullptr;
    }
    return status;
}

// The result fields dwFlag asks for.
void writeResults(uint32_t flag, const Vum::tagRECT& r, const Named& n, Vum::tagPOINT slant,
                  Vum::tagSIZE& rectXY, Vum::tagSIZE& rectSize, Vum::tagPOINT& lt, Vum::tagPOINT& rt,
                  Vum::tagPOINT& lb, Vum::tagPOINT& rb, Vum::tagPOINT& slantVector) {
    // Groups whose flag bit is clear keep what the caller had in them. The size is a plain
    // difference of the edges: left 10, top 5, right 90, bottom 200 give position (10, 5) and size
    // 80 x 195.
    if ((flag & kDetectFlagRect) != 0) {
        rectXY = Vum::tagSIZE{r.left, r.top};
        rectSize = Vum::tagSIZE{r.right - r.left, r.bottom - r.top};
    }
    if ((flag & kDetectFlagFourPoints) != 0) {
        lt = n.leftTop;
        rt = n.rightTop;
        lb = n.leftBottom;
        rb = n.rightBottom;
    }
    if ((flag & kDetectFlagSlant) != 0) {
        slantVector = slant;
    }
}

// The duplex main's answer for an engine status: positive statuses (13 for a
// band on one side only) pass, a negative one carrying a system error number
// (facility 7) gives that number, any other failure 8.
int32_t mapDuplexStatus(int32_t status) {
    if (status >= 0) {
        return status;
    }
    // The bits are taken apart unsigned, so that the shift brings in zeros and not copies of the
    // sign.
    const uint32_t u = static_cast<uint32_t>(status);
    // The mask drops the top three bits of the word and leaves the facility. For 0x8007000E the
    // shift gives 0x8007, the mask 7, and the low half 14 is returned; 0x80004005 has facility 0
    // and becomes kErrNotEnoughMemory.
    if (((u >> 16) & 0x1FFFu) == 7) {
        return static_cast<int32_t>(u & 0xFFFFu);
    }
    return kErrNotEnoughMemory;
}

}  // namespace

int32_t DetectSlantAndSize(tagVUMIMAGEINFO* image, tagSLANTSIZEINFO* info) {
    return slantAndSize(image, info, kSlantSizeInfoSize);
}

int32_t DetectSlantAndSize2(tagVUMIMAGEINFO* image, tagSLANTSIZEINFO2* info) {
    return slantAndSize(image, info, kSlantSizeInfo2Size);
}

// --- Back-shadow driver ---------------------------------------------------------

namespace {

// Runs before both the init and the result command, because the driver's own record is what
// slantAndSize reads. The engine handle in that record is left alone, which is what carries the
// session from call to call.
void copySettings(const Rec& rec, tagSLANTSIZEINFO& e) {
    e.sensorPos[0] = rec.sensorPos[0];
    e.sensorPos[1] = rec.sensorPos[1];
    e.paperSize = rec.paperSize;
    e.topMargin = rec.topMargin;
    e.bottomMargin = rec.bottomMargin;
    e.leftMargin = rec.leftMargin;
    e.rightMargin = rec.rightMargin;
}

}  // namespace

CDetectSlantAndSizeBackShadow::~CDetectSlantAndSizeBackShadow() {
    // Covers a session dropped before ResultProc released it. Only the command is set here;
    // slantAndSize also checks the size, which run wrote on an earlier call.
    if (m_info.hEngine != nullptr) {
        m_info.command = kSlantSizeRelease;
        DetectSlantAndSize(nullptr, &m_info);
    }
}

int32_t CDetectSlantAndSizeBackShadow::run(tagVUMIMAGEINFO* img, int32_t command) {
    m_info.size = kSlantSizeInfoSize;
    m_info.command = command;
    return DetectSlantAndSize(img, &m_info);
}

int32_t CDetectSlantAndSizeBackShadow::InitProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) {
    if (rec == nullptr) {
        return kErrInvalidParameter;
    }
    // The cast reads fields beyond the basic head, so the caller must pass the head of a full Rec.
    // The size is not checked here; method 8 does that before it forwards.
    copySettings(*reinterpret_cast<Rec*>(rec), m_info);
    return run(img, kSlantSizeInit);
}

int32_t CDetectSlantAndSizeBackShadow::FirstProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC*) {
    return run(img, kSlantSizeFirst);
}

int32_t CDetectSlantAndSizeBackShadow::MidProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC*) {
    return run(img, kSlantSizeMid);
}

int32_t CDetectSlantAndSizeBackShadow::LastProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC*) {
    return run(img, kSlantSizeLast);
}

int32_t CDetectSlantAndSizeBackShadow::ResultProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) {
    if (rec == nullptr) {
        return kErrInvalidParameter;
    }
    // Copied afresh so that paper size and margins changed since InitProc take effect.
    copySettings(*reinterpret_cast<Rec*>(rec), m_info);
    int32_t status = run(img, kSlantSizeResult);
    // After a negative status the engine has already been destroyed; after a positive one it
    // remains until the next init or the destructor.
    if (status != 0) {
        return status;
    }
    // Releasing touches only the handle, so the results stay readable in m_info afterwards.
    status = run(img, kSlantSizeRelease);
    if (status != 0) {
        return status;
    }
    const tagSLANTSIZEINFO& e = m_info;
    // The corners were already named by slantAndSize with the page's resolution, so they are only
    // regrouped here and must not go through nameCorners again.
    const Named n{e.leftTop, e.rightTop, e.leftBottom, e.rightBottom};
    writeResults(rec->dwFlag, e.rect, n, e.slant, rec->rectXY, rec->rectSize, rec->leftTop, rec->rightTop,
                 rec->leftBottom, rec->rightBottom, rec->slantVector);
    return 0;
}

// --- Forwarding -------------------------------------------------------------------

int32_t COneRadiateForwarder::FirstProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) {
    // Without an inner detector, as before a successful allocation in InitProc, the forwarders
    // answer 1.
    return m_pInner ? m_pInner->FirstProc(img, rec) : 1;
}

int32_t COneRadiateForwarder::MidProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) {
    return m_pInner ? m_pInner->MidProc(img, rec) : 1;
}

int32_t COneRadiateForwarder::LastProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) {
    return m_pInner ? m_pInner->LastProc(img, rec) : 1;
}

int32_t COneRadiateForwarder::ResultProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) {
    return m_pInner ? m_pInner->ResultProc(img, rec) : 1;
}

// --- Method 8 ---------------------------------------------------------------------

int32_t CDetectSlantAndSize_OneRadiate::InitProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) {
    // The size must match exactly, not merely suffice; method 11 sets cbsize to this value before
    // it forwards a simplex record.
    if (rec == nullptr || rec->cbsize != kOneRadiateSize) {
        return kErrInvalidParameter;
    }
    const int32_t side = reinterpret_cast<Rec*>(rec)->shadowSide;
    if (side != 0 && side != 1) {
        return kErrNotSupported;
    }
    // Any earlier detector is destroyed here along with its engine, so a second InitProc starts
    // afresh. The refusals above return before this and leave the earlier one in place.
    m_pInner.reset(newNothrow<CDetectSlantAndSizeBackShadow>());
    if (!m_pInner) {
        return kErrNotEnoughMemory;
    }
    return m_pInner->InitProc(img, rec);
}

// --- Duplex main ------------------------------------------------------------------

int32_t CDetectSlantAndSize_OneRadiate_With_Duplex_Main::InitProc(tagVUMIMAGEINFO* img,
                                                                  tagDETECTSLANTSIZEEXBASIC* basic) {
    if (basic == nullptr) {
        return kErrInvalidParameter;
    }
    const Rec& rec = *reinterpret_cast<Rec*>(basic);
    // Kept beyond this call, because ResultProc needs its resolutions to name the corners.
    m_page = describe(img);
    m_pEngine.reset(newNothrow<CDetectSizeWithDuplex>());
    if (!m_pEngine) {
        return kErrNotEnoughMemory;
    }
    CDetectSizeWithDuplex::tagOPTION o{};
    o.size = CDetectSizeWithDuplex::kOptionSize;
    o.sensorPos[0] = rec.sensorPos[0];
    o.sensorPos[1] = rec.sensorPos[1];
    o.edgeTh = o.edgeTh2 = o.margin = o.trimLength = -1;
    o.duplexOffset = rec.duplexOffset;
    o.side = 0;
    o.edgeDiff[0] = o.edgeDiff[1] = 40;
    o.brightLimit[0] = o.brightLimit[1] = 100;
    // The back side is set up with the front page's description; the back image itself is first
    // looked at when a band arrives.
    return mapDuplexStatus(m_pEngine->Initialize(m_page, m_page, o, rec.shadowSide == 1));
}

int32_t CDetectSlantAndSize_OneRadiate_With_Duplex_Main::band(tagVUMIMAGEINFO* img,
                                                              tagDETECTSLANTSIZEEXBASIC* basic,
                                                              int32_t phase) {
    if (!m_pEngine || basic == nullptr) {
        return kErrNotEnoughMemory;
    }
    // A null img gives an all-zero description. On the last call it also keeps pBackImage from
    // being read, so a pointer left from an earlier band is not followed.
    const ::CImg::tagIMGSET front = describe(img);
    // The frame ends a whole page with a null image: the page is over on both sides.
    const ::CImg::tagIMGSET back = img == nullptr && phase == kSlantSizeLast
                                       ? ::CImg::tagIMGSET{}
                                       : describe(reinterpret_cast<Rec*>(basic)->pBackImage);
    switch (phase) {
        case kSlantSizeFirst:
            return mapDuplexStatus(m_pEngine->first(front, back));
        case kSlantSizeMid:
            return mapDuplexStatus(m_pEngine->mid(front, back));
        default:
            return mapDuplexStatus(m_pEngine->last(front, back));
    }
}

int32_t CDetectSlantAndSize_OneRadiate_With_Duplex_Main::FirstProc(tagVUMIMAGEINFO* img,
                                                                   tagDETECTSLANTSIZEEXBASIC* rec) {
    return band(img, rec, kSlantSizeFirst);
}

int32_t CDetectSlantAndSize_OneRadiate_With_Duplex_Main::MidProc(tagVUMIMAGEINFO* img,
                                                                 tagDETECTSLANTSIZEEXBASIC* rec) {
    return band(img, rec, kSlantSizeMid);
}

int32_t CDetectSlantAndSize_OneRadiate_With_Duplex_Main::LastProc(tagVUMIMAGEINFO* img,
                                                                  tagDETECTSLANTSIZEEXBASIC* rec) {
    return band(img, rec, kSlantSizeLast);
}

int32_t CDetectSlantAndSize_OneRadiate_With_Duplex_Main::ResultProc(tagVUMIMAGEINFO*,
                                                                    tagDETECTSLANTSIZEEXBASIC* basic) {
    if (!m_pEngine || basic == nullptr) {
        return kErrNotEnoughMemory;
    }
    Rec& rec = *reinterpret_cast<Rec*>(basic);
    CDetectSizeWithDuplex::tagOPTION o{};
    o.size = CDetectSizeWithDuplex::kOptionSize;
    o.paperWidth = rec.paperSize.cx;
    o.paperLength = rec.paperSize.cy;
    o.topMargin = rec.topMargin;
    o.bottomMargin = rec.bottomMargin;
    o.leftMargin = rec.leftMargin;
    o.rightMargin = rec.rightMargin;
    // Side 1 fills the record's basic fields and side 0 its back fields. Any nonzero status,
    // positive ones included, ends the loop: if side 1 fails nothing is written, while a failure
    // on side 0 leaves the side 1 results in place.
    for (const uint8_t side : {uint8_t{1}, uint8_t{0}}) {
        o.side = side;
        CDetectSizeWithDuplex::tagDETECTSIZEINFO r{};
        r.size = CDetectSize::kDetectSizeInfoSize;
        const int32_t status = mapDuplexStatus(m_pEngine->result(r, o));
        if (status != 0) {
            return status;
        }
        const Vum::tagRECT rect{r.rect[0], r.rect[3], r.rect[2], r.rect[1]};
        // Both sides use the resolution of the page given to InitProc.
        const Named n = nameCorners(r.pt, steepAt(r.slant, m_page.xdpi, m_page.ydpi));
        const uint32_t flag = rec.basic.dwFlag;
        if (side == 1) {
            tagDETECTSLANTSIZEEXBASIC& b = rec.basic;
            writeResults(flag, rect, n, r.slant, b.rectXY, b.rectSize, b.leftTop, b.rightTop, b.leftBottom,
                         b.rightBottom, b.slantVector);
        } else if (rec.basic.cbsize >= kOneRadiateBackResultSize) {
            // A shorter record has no room for the back fields, so nothing is written there. The
            // side 0 result was still computed, and its failure would still have been returned.
            writeResults(flag, rect, n, r.slant, rec.backRectXY, rec.backRectSize, rec.backLeftTop,
                         rec.backRightTop, rec.backLeftBottom, rec.backRightBottom, rec.backSlantVector);
        }
    }
    return 0;
}

// --- Method 11 --------------------------------------------------------------------

int32_t CDetectSlantAndSize_OneRadiate_With_Duplex::InitProc(tagVUMIMAGEINFO* img,
                                                             tagDETECTSLANTSIZEEXBASIC* rec) {
    if (rec == nullptr) {
        return kErrInvalidParameter;
    }
    // bDuplex lies at byte 120: a record that ends before it is simplex.
    const bool duplex = rec->cbsize > kOneRadiateSize && reinterpret_cast<Rec*>(rec)->bDuplex != 0;
    // bDuplex is read only once cbsize shows that the record reaches past the simplex part; the
    // short-circuit keeps a shorter record from being read beyond its end.
    if (duplex) {
        if (rec->cbsize < kOneRadiateDuplexSize) {
            return kErrInvalidParameter;  // no back band or offset to read
        }
        m_pInner.reset(newNothrow<CDetectSlantAndSize_OneRadiate_With_Duplex_Main>());
    } else {
        m_pInner.reset(newNothrow<CDetectSlantAndSize_OneRadiate>());
        // Method 8 accepts exactly this size, so a longer record with bDuplex zero would be
        // refused without the change. It is made in the caller's own record and remains there
        // after the call.
        rec->cbsize = kOneRadiateSize;
    }
    if (!m_pInner) {
        return kErrNotEnoughMemory;
    }
    // The chosen detector stays in place even if this fails, and later calls are still forwarded
    // to it.
    return m_pInner->InitProc(img, rec);
}

// Returns null when memory is exhausted; otherwise the caller owns the object, which has no inner
// detector until its InitProc runs.
CDetectSlantAndSizeBase* detail::makeOneRadiate() {
    return newNothrow<CDetectSlantAndSize_OneRadiate>();
}

CDetectSlantAndSizeBase* detail::makeOneRadiateWithDuplex() {
    return newNothrow<CDetectSlantAndSize_OneRadiate_With_Duplex>();
}
