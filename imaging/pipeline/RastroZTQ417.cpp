// The exported model interface (see RastroZTQ417.h).
#include "pipeline/RastroZTQ417.h"

#include "core/Alloc.h"

#include <mutex>
#include <new>

#include "core/ResultCodes.h"
#include "pipeline/SpecialFilter.h"

namespace Vum::Rastro::ZTQ417 {

namespace {

// A filter object and the lock that gives it one caller at a time.
struct GuardedFilter {
    // Puts a filter with state behind flat functions that lock it, run one call on it and turn
    // exceptions into result codes. The plain forms share one process-wide filter, the handle
    // forms use one from createRastro, and both run their chains through simplex and duplex. Those
    // choose the band entry from the state, run the chain on the caller's input itself and move
    // the buffers to the outputs only on RTN_OK. The filter carries data from band to band, so the
    // bands of a page must reach the same filter in order, with no other page's bands between
    // them.
    std::mutex mutex;
    CSpecialFilter filter;
};

// Destroyed when the process exits or the library is unloaded: the data source joins
// its image thread before it closes, and a load and unload cycle leaves nothing.
GuardedFilter& specialFilter() {
    // Built on the first call, with concurrent first calls waiting for it, so it is ready for a
    // caller during static initialisation too.
    static GuardedFilter object;
    return object;
}

// The filter is made (and the library log opened) when the library is loaded.
[[maybe_unused]] const bool kMadeAtLoad = (specialFilter(), true);

// Runs body on the object under its lock; no exception leaves.
template <class Body>
int32_t locked(GuardedFilter& g, Body body) noexcept {
    try {
        // Locking inside the try turns a failed lock into a result as well. The mutex is not
        // recursive, so body must not call a function that locks the same filter again.
        std::lock_guard<std::mutex> lock(g.mutex);
        return body(g.filter);
    } catch (const std::bad_alloc&) {
        return RTN_RES;
    } catch (...) {
        // The function is noexcept, so an exception that got past this handler would end the
        // process.
        return RTN_PAR;
    }
}

template <class Body>
int32_t locked(Body body) noexcept {
    return locked(specialFilter(), body);
}

template <class Body>
void lockedVoid(GuardedFilter& g, Body body) noexcept {
    // locked needs a body with a result, so the call is wrapped to give RTN_OK. The result is then
    // dropped: callers of a void function do not learn that an exception was caught.
    locked(g, [&](CSpecialFilter& f) {
        body(f);
        return RTN_OK;
    });
}

// The band entry of a state: settings, then the chain when they were taken.
int32_t runState(CSpecialFilter& f, CImg& img, void* info, int32_t state) {
    switch (state) {
        case IMAGESTATE_FIRST:
            return f.IPFirstInterface(img, info);
        case IMAGESTATE_MIDDLE:
            return f.IPMiddleInterface(img, info);
        case IMAGESTATE_LAST:
            return f.IPLastInterface(img, info);
        // A complete page comes here, and so does a state that is none of the three bands.
        default:
            return f.IPInterface(img, info);
    }
}

int32_t simplex(GuardedFilter& g, CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info, int32_t state) {
    // Tested before the lock, so a null record is answered without waiting for another caller and
    // with both images untouched.
    if (info == nullptr) {
        return RTN_PAR;
    }
    return locked(g, [&](CSpecialFilter& f) {
        const int32_t r = runState(f, in, info, state);
        if (r == RTN_OK) {
            // The chain has worked on in itself, so only the buffer moves here. After a failure
            // out is as before, but in may already have been changed by the steps that ran.
            out.attachImg(in);
        }
        return r;
    });
}

// inBack: the back side's own data (the four-image form), or null (both sides in in).
int32_t duplex(GuardedFilter& g, CImg& outFront, CImg& outBack, CImg& in, CImg* inBack,
               tagFILTERDUPLEXINFO* info, int32_t state) {
    if (info == nullptr) {
        return RTN_PAR;
    }
    return locked(g, [&](CSpecialFilter& f) {
        if (inBack != nullptr) {
            // Handed over before the chain runs, so the caller has given up inBack even if the
            // chain then fails.
            f.setBackImage(*inBack);
        } else {
            // An empty image replaces whatever back image an earlier call left in the filter, so
            // it cannot be taken for this page's back side.
            CImg empty;
            f.setBackImage(empty);
        }
        const int32_t r = runState(f, in, info, state);
        if (r == RTN_OK) {
            outFront.attachImg(in);
            // Fetched under the same lock as the run, so no other call can replace the back image
            // in between.
            f.getBackImage(outBack);
        }
        return r;
    });
}

GuardedFilter* handleOf(void* handle) {
    // A void pointer carries no type to check: the handle must come from createRastro and must not
    // have been deleted.
    return static_cast<GuardedFilter*>(handle);
}

}  // namespace

// ---------------------------------------------------------------------------
// Offsets and sensor
// ---------------------------------------------------------------------------

int32_t getOffset(int32_t resolution) {
    return locked([&](CSpecialFilter& f) { return f.getOffset(resolution); });
}

void setOffset(int32_t micrometres) {
    lockedVoid(specialFilter(), [&](CSpecialFilter& f) { f.setOffset(micrometres); });
}

int32_t getDummyPixelCount(int32_t resolution) {
    // A static member, called without a filter object, so the lock is not taken and this never
    // waits for a running chain.
    const tagDUMMYPIXELS d = CSpecialFilter::getDummyPixels(resolution);
    return d.lCount[0] + d.lCount[1] + d.lCount[2];
}

int32_t setOcrPath(const char* path) {
    return locked([&](CSpecialFilter& f) { return f.setOcrPath(path); });
}

// ---------------------------------------------------------------------------
// Chains on the process-wide filter
// ---------------------------------------------------------------------------

int32_t FilterSimplex(CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info) {
    return simplex(specialFilter(), out, in, info, IMAGESTATE_COMPLETE);
}
// The lock covers one band, not the page. Two threads that each send a page through these
// functions would mix their bands in the one filter; pages that run side by side need handles of
// their own.
int32_t FilterSimplexFirst(CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info) {
    return simplex(specialFilter(), out, in, info, IMAGESTATE_FIRST);
}
int32_t FilterSimplexMiddle(CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info) {
    return simplex(specialFilter(), out, in, info, IMAGESTATE_MIDDLE);
}
int32_t FilterSimplexLast(CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info) {
    return simplex(specialFilter(), out, in, info, IMAGESTATE_LAST);
}

// The null stands for the missing back image and makes duplex expect both sides in the one input.
int32_t FilterDuplex(CImg& outFront, CImg& outBack, CImg& in, tagFILTERDUPLEXINFO* info) {
    return duplex(specialFilter(), outFront, outBack, in, nullptr, info, IMAGESTATE_COMPLETE);
}
int32_t FilterDuplexFirst(CImg& outFront, CImg& outBack, CImg& in, tagFILTERDUPLEXINFO* info) {
    return duplex(specialFilter(), outFront, outBack, in, nullptr, info, IMAGESTATE_FIRST);
}
int32_t FilterDuplexMiddle(CImg& outFront, CImg& outBack, CImg& in, tagFILTERDUPLEXINFO* info) {
    return duplex(specialFilter(), outFront, outBack, in, nullptr, info, IMAGESTATE_MIDDLE);
}
int32_t FilterDuplexLast(CImg& outFront, CImg& outBack, CImg& in, tagFILTERDUPLEXINFO* info) {
    return duplex(specialFilter(), outFront, outBack, in, nullptr, info, IMAGESTATE_LAST);
}

// The form is chosen by the pointer, not by the content: an inBack without pixels still counts as
// the back side's image.
int32_t FilterDuplex(CImg& outFront, CImg& outBack, CImg& inFront, CImg& inBack, tagFILTERDUPLEXINFO* info) {
    return duplex(specialFilter(), outFront, outBack, inFront, &inBack, info, IMAGESTATE_COMPLETE);
}
int32_t FilterDuplexFirst(CImg& outFront, CImg& outBack, CImg& inFront, CImg& inBack,
                          tagFILTERDUPLEXINFO* info) {
    return duplex(specialFilter(), outFront, outBack, inFront, &inBack, info, IMAGESTATE_FIRST);
}
int32_t FilterDuplexMiddle(CImg& outFront, CImg& outBack, CImg& inFront, CImg& inBack,
                           tagFILTERDUPLEXINFO* info) {
    return duplex(specialFilter(), outFront, outBack, inFront, &inBack, info, IMAGESTATE_MIDDLE);
}
int32_t FilterDuplexLast(CImg& outFront, CImg& outBack, CImg& inFront, CImg& inBack,
                         tagFILTERDUPLEXINFO* info) {
    return duplex(specialFilter(), outFront, outBack, inFront, &inBack, info, IMAGESTATE_LAST);
}

// Takes no band state, so it suits whole pages only. As in simplex, out changes only on success.
int32_t NormalFilterSimplex(CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info, bool front) {
    return locked([&](CSpecialFilter& f) {
        const int32_t r = f.NormalFilterSimplex(in, info, front);
        if (r == RTN_OK) {
            out.attachImg(in);
        }
        return r;
    });
}

// Takes the duplex record but gives a single image, so no back image is set before the run or
// fetched after it.
int32_t NormalFilterFolio(CImg& out, CImg& in, tagFILTERDUPLEXINFO* info) {
    return locked([&](CSpecialFilter& f) {
        const int32_t r = f.NormalFilterFolio(in, info);
        if (r == RTN_OK) {
            out.attachImg(in);
        }
        return r;
    });
}

// ---------------------------------------------------------------------------
// Handle forms
// ---------------------------------------------------------------------------

void* createRastro() {
    try {
        // The caller owns the object and returns it through deleteRastro. A failed allocation and
        // an exception from the filter's constructor both end as null.
        return new GuardedFilter;
    } catch (...) {
        return nullptr;
    }
}

void deleteRastro(void* handle) {
    try {
        // Null is allowed, as delete ignores it. No other thread may still be in a call on this
        // handle, because the mutex it holds is destroyed along with the filter.
        delete handleOf(handle);
    } catch (...) {
    }
}

int32_t FilterSimplex(void* handle, CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info) {
    // The handle is tested before it is dereferenced; a null one gives the same result as a null
    // record.
    return handle == nullptr ? RTN_PAR : simplex(*handleOf(handle), out, in, info, IMAGESTATE_COMPLETE);
}
int32_t FilterSimplexFirst(void* handle, CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info) {
    return handle == nullptr ? RTN_PAR : simplex(*handleOf(handle), out, in, info, IMAGESTATE_FIRST);
}
int32_t FilterSimplexMiddle(void* handle, CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info) {
    return handle == nullptr ? RTN_PAR : simplex(*handleOf(handle), out, in, info, IMAGESTATE_MIDDLE);
}
int32_t FilterSimplexLast(void* handle, CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info) {
    return handle == nullptr ? RTN_PAR : simplex(*handleOf(handle), out, in, info, IMAGESTATE_LAST);
}

// There is no handle form with a separate back image, so duplex gets null and in must hold both
// sides.
int32_t FilterDuplex(void* handle, CImg& outFront, CImg& outBack, CImg& in, tagFILTERDUPLEXINFO* info) {
    return handle == nullptr
               ? RTN_PAR
               : duplex(*handleOf(handle), outFront, outBack, in, nullptr, info, IMAGESTATE_COMPLETE);
}
int32_t FilterDuplexFirst(void* handle, CImg& outFront, CImg& outBack, CImg& in, tagFILTERDUPLEXINFO* info) {
    return handle == nullptr
               ? RTN_PAR
               : duplex(*handleOf(handle), outFront, outBack, in, nullptr, info, IMAGESTATE_FIRST);
}
int32_t FilterDuplexMiddle(void* handle, CImg& outFront, CImg& outBack, CImg& in, tagFILTERDUPLEXINFO* info) {
    return handle == nullptr
               ? RTN_PAR
               : duplex(*handleOf(handle), outFront, outBack, in, nullptr, info, IMAGESTATE_MIDDLE);
}
int32_t FilterDuplexLast(void* handle, CImg& outFront, CImg& outBack, CImg& in, tagFILTERDUPLEXINFO* info) {
    return handle == nullptr
               ? RTN_PAR
               : duplex(*handleOf(handle), outFront, outBack, in, nullptr, info, IMAGESTATE_LAST);
}

void Clear() {
    lockedVoid(specialFilter(), [](CSpecialFilter& f) { f.clear(); });
    // Runs after the filter's lock has been released, and also when clear() threw, since
    // lockedVoid lets no exception through.
    detail::dropKeptBuffers();
}

// ---------------------------------------------------------------------------
// Single steps
// ---------------------------------------------------------------------------

int32_t DropOutColor(CImg& img, tagDROPOUTCOLORINFO* info) {
    // img is both input and output here, with no separate image that keeps its content on failure.
    // A caller who may still need the original has to copy it first.
    return locked([&](CSpecialFilter& f) { return f.DropOutColor(img, info); });
}

int32_t EmphasisColor(CImg& img, tagEMPHASISCOLORINFO* info) {
    return locked([&](CSpecialFilter& f) { return f.EmphasisColor(img, info); });
}

int32_t EraseBackPage(CImg& img, tagERASEBACKPAGEINFO* info) {
    return locked([&](CSpecialFilter& f) { return f.EraseBackPage(img, info); });
}

int32_t ColorToGray(CImg& img) {
    return locked([&](CSpecialFilter& f) { return f.ColorToGray(img); });
}

int32_t GRC(CImg& img, tagGRCINFO* info, ColorMode mode, bool errorDiffusion) {
    // The last argument is fixed at false; callers of this function cannot choose it.
    return locked([&](CSpecialFilter& f) { return f.GRC(img, info, mode, errorDiffusion, false); });
}

int32_t EmphasisEdge(CImg& img, tagEMPHASISEDGEINFO* info) {
    return locked([&](CSpecialFilter& f) { return f.EmphasisEdge(img, info); });
}

int32_t GrayToBinary(CImg& img, tagGRAYTOBINARYINFO* info) {
    return locked([&](CSpecialFilter& f) { return f.GrayToBinary(img, info); });
}

int32_t Inverse(CImg& img) {
    return locked([&](CSpecialFilter& f) { return f.Inverse(img); });
}

int32_t PutImageOnSide(CImg& out, CImg& left, CImg& right) {
    // Unlike the steps around it, this one has an output of its own. left and right are passed on
    // as modifiable images, so a caller should not count on them staying unchanged.
    return locked([&](CSpecialFilter& f) { return f.PutImageOnSide(out, left, right); });
}

int32_t TextImageDirection(CImg& img, tagTEXTIMAGEDIRECTIONINFO* info) {
    return locked([&](CSpecialFilter& f) { return f.TextImageDirection(img, info); });
}

int32_t Rotate90x(CImg& img, tagROTATE90XINFO* info) {
    return locked([&](CSpecialFilter& f) { return f.Rotate90x(img, info); });
}

int32_t IsBlankPage(CImg& img, tagBLANKPAGEINFO* info) {
    return locked([&](CSpecialFilter& f) { return f.IsBlankPage(img, info); });
}

// ---------------------------------------------------------------------------
// Light calibration and shading
// ---------------------------------------------------------------------------

void AdjustLightFirst(tagADJUSTINFO* info) {
    // Returns nothing, so an exception here goes unnoticed by the caller. Next and Last must
    // follow on the same process-wide filter.
    lockedVoid(specialFilter(), [&](CSpecialFilter& f) { f.AdjustLightFirst(info, 0); });
}

int32_t AdjustLightNext(CImg& band, tagADJUSTINFO* info) {
    return locked([&](CSpecialFilter& f) { return f.AdjustLightNext(band, info); });
}

int32_t AdjustLightLast(CImg& outFront, CImg& outBack, CImg& band, tagADJUSTINFO* info) {
    // The filter fills both outputs itself; no buffer is moved here as the chain functions do.
    return locked([&](CSpecialFilter& f) { return f.AdjustLightLast(outFront, outBack, band, info); });
}

int32_t AdjustLightFix(CImg& white, CImg& black, tagADJUSTINFO* info, tagSIDE side, unsigned char* block,
                       uint32_t size) {
    // Goes to makeShadingData on the process-wide filter. None of the calibration functions has a
    // handle form.
    return locked(
        [&](CSpecialFilter& f) { return f.makeShadingData(white, black, info, side, block, size); });
}

}  // namespace Vum::Rastro::ZTQ417
