// The detector frame's default phases, its phase dispatcher and the entry
// points that create, drive and release a detector.
#include "VumIp/DetectEx.h"

#include <new>

#include "VumIp/OneRadiate.h"
#include "VumIp/OneRadiateEx.h"

// Drives page detectors through numbered phases. DetectSlantAndSizeEx turns exceptions into status
// numbers around detect, which checks the record, creates a detector if hDetect is empty and hands
// over to Proc. Proc calls the method for the phase and remembers the phase number, which decides
// what a later page phase does. The default first, middle and last steps all lead to ImageProc, so
// a subclass can override that alone. The detector stays in the caller's record between calls
// until it is released. The resolution check stands apart from this path and accepts both limits.
int32_t CheckDetectResolution(int32_t xdpi, int32_t ydpi) {
    const auto usable = [](int32_t dpi) { return dpi >= kDetectMinResolution && dpi <= kMaxImageResolution; };
    return usable(xdpi) && usable(ydpi) ? kDetectExOk : kDetectBadParameter;
}

// --- Frame ------------------------------------------------------------------

int32_t CDetectSlantAndSizeBase::InitProc(tagVUMIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC*) {
    return 0;
}

int32_t CDetectSlantAndSizeBase::FirstProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) {
    return ImageProc(img, rec);
}

int32_t CDetectSlantAndSizeBase::MidProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) {
    return ImageProc(img, rec);
}

int32_t CDetectSlantAndSizeBase::LastProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) {
    return ImageProc(img, rec);
}

int32_t CDetectSlantAndSizeBase::ResultProc(tagVUMIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC*) {
    return 0;
}

int32_t CDetectSlantAndSizeBase::PageProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) {
    int32_t status = FirstProc(img, rec);
    if (status != 0) {
        return status;
    }
    // FirstProc has already received the whole page, so an override of LastProc must accept a null
    // image.
    status = LastProc(nullptr, rec);
    if (status != 0) {
        return status;
    }
    return ResultProc(img, rec);
}

int32_t CDetectSlantAndSizeBase::ImageProc(tagVUMIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC*) {
    return 0;
}

int32_t CDetectSlantAndSizeBase::Proc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) {
    const uint32_t phase = rec->dwPhase;
    int32_t status;
    switch (phase) {
        case kDetectPhaseInit:
            status = InitProc(img, rec);
            break;
        case kDetectPhaseFirst:
            status = FirstProc(img, rec);
            break;
        case kDetectPhaseMid:
            status = MidProc(img, rec);
            break;
        case kDetectPhaseLast:
            status = LastProc(img, rec);
            break;
        case kDetectPhasePage:
            // After phases 0, 1 and 3 the remembered value is 3, so phase 5 only calls ResultProc.
            // A successful phase 5 is remembered too, so repeating it fetches the result without
            // processing the page again.
            if (m_lLastPhase != -1 && m_lLastPhase != static_cast<int32_t>(kDetectPhaseInit)) {
                // Bands were fed: only the result is left to fetch.
                status = ResultProc(img, rec);
                break;
            }
            // A fresh detector is initialised here; after an explicit phase 0 this is skipped so
            // that InitProc does not run twice.
            if (m_lLastPhase == -1) {
                status = InitProc(img, rec);
                if (status != 0) {
                    return status;
                }
            }
            status = PageProc(img, rec);
            if (status != 0) {
                // Leaves the remembered phase untouched, unlike a failure in the other phases,
                // whose number is still recorded. A detector at -1 therefore runs InitProc and
                // PageProc again on the next try.
                return status;
            }
            break;
        case kDetectPhaseResult:
            status = ResultProc(img, rec);
            break;
        default:
            status = kDetectExInvalidParameter;
            break;
    }
    // An unknown phase is remembered as well, so a following phase 5 only fetches the result.
    m_lLastPhase = static_cast<int32_t>(phase);
    return status;
}

void CDetectSlantAndSizeBase::Release() {
    // Requires an object made with new, and nothing may touch the detector afterwards.
    delete this;
}

// --- Methods ----------------------------------------------------------------

namespace {

// One method number with its makers; a non-null test maker takes precedence over builtIn.
struct MethodSlot {
    uint32_t method;
    detail::DetectorMaker builtIn;
    detail::DetectorMaker test;
};

// Methods 8 and 11 are the one-radiate detectors, 13 the extended one.
MethodSlot g_methods[] = {
    {8, detail::makeOneRadiate, nullptr},
    {11, detail::makeOneRadiateWithDuplex, nullptr},
    {13, detail::makeOneRadiateEx, nullptr},
};

MethodSlot* findMethod(uint32_t method) {
    for (MethodSlot& slot : g_methods) {
        if (slot.method == method) {
            return &slot;
        }
    }
    return nullptr;
}

// Creates the record's detector into hDetect; 0, 120 or 8.
int32_t createDetector(tagDETECTSLANTSIZEEXBASIC* rec) {
    const MethodSlot* slot = findMethod(rec->dwMethod);
    const detail::DetectorMaker maker = slot == nullptr ? nullptr : (slot->test ? slot->test : slot->builtIn);
    if (maker == nullptr) {
        return kDetectExNotSupported;
    }
    CDetectSlantAndSizeBase* detector = maker();
    if (detector == nullptr) {
        return kDetectExNoMemory;
    }
    // Stored before any phase runs, so the detector remains in the record even if its first phase
    // fails, and the caller still has to release it.
    rec->hDetect = detector;
    return kDetectExOk;
}

int32_t detect(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) {
    if (rec == nullptr || rec->cbsize < kDetectSlantSizeExBasicSize) {
        return kDetectExInvalidParameter;
    }
    // Handled ahead of creation, so releasing an empty record does not build a detector just to
    // delete it.
    if (rec->dwPhase == kDetectPhaseRelease) {
        return ReleaseSlantSizeExHandle(rec);
    }
    // Starting over on a live detector is refused; the caller releases it first.
    if (rec->dwPhase == kDetectPhaseInit && rec->hDetect != nullptr) {
        return kDetectExInvalidParameter;
    }
    if (rec->hDetect == nullptr) {
        const int32_t status = createDetector(rec);
        if (status != kDetectExOk) {
            return status;
        }
    }
    // The cast from void* is valid because createDetector stored a pointer of exactly this base
    // type.
    auto* detector = static_cast<CDetectSlantAndSizeBase*>(rec->hDetect);
    // Relies on first, middle and last being the consecutive values 1 to 3. A refusal leaves the
    // detector in place, so the page phase can still be used.
    const bool bandPhase = rec->dwPhase >= kDetectPhaseFirst && rec->dwPhase <= kDetectPhaseLast;
    if (bandPhase && !detector->CanBandProcess()) {
        return kDetectExInvalidParameter;
    }
    return detector->Proc(img, rec);
}

}  // namespace

int32_t DetectSlantAndSizeEx(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) {
    // No exception leaves this function: exhausted memory gives 8, a thrown int32_t is returned as
    // the status, and anything else becomes 87.
    try {
        return detect(img, rec);
    } catch (const std::bad_alloc&) {
        return kDetectExNoMemory;
    } catch (int32_t code) {
        // A detector stage's own status.
        return code;
    } catch (...) {
        return kDetectExInvalidParameter;
    }
}

int32_t ReleaseSlantSizeExHandle(tagDETECTSLANTSIZEEXBASIC* rec) {
    if (rec != nullptr && rec->hDetect != nullptr) {
        static_cast<CDetectSlantAndSizeBase*>(rec->hDetect)->Release();
        // Clearing the handle makes a second release harmless and lets the next call create a new
        // detector.
        rec->hDetect = nullptr;
    }
    return 0;
}

bool detail::setDetectorMakerForTest(uint32_t method, DetectorMaker maker) {
    MethodSlot* slot = findMethod(method);
    if (slot == nullptr) {
        return false;
    }
    // Affects only detectors created from now on; one already held in a record keeps running.
    slot->test = maker;
    return true;
}
