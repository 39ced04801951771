// The framework's C calls (see Qlmc.h): each picks the work it belongs to by its mode
// or kind and never lets an exception out. The document work and the orientation work
// each keep their own state; nothing here is shared between the two.
#include <new>

#include "Qlmc.h"
#include "orientation/OrientationContext.h"
#include "orientation/OrientationEngine.h"
#include "pdf/DocumentSession.h"

namespace {

bool isDocumentKind(int kind) {
    return kind == QLMC_OPEN_DOCUMENT || kind == QLMC_OPEN_DOCUMENT_OCR || kind == QLMC_OPEN_DOCUMENT_OCR5;
}

template <class F>
int guarded(F&& call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return QLMC_ERR_MEMORY;
    } catch (...) {
        return QLMD_ERR_ENGINE;
    }
}

}  // namespace

extern "C" {

int QLMC_changepath(const char* path) {
    return guarded([&] { return qlmc::OrientationEngine::instance().setDataFolder(path); });
}

int QLMC_exmodeset(int mode, uint32_t lang, uint32_t codepage) {
    return guarded([&] {
        if (mode == QLMC_MODE_ORIENTATION) {
            return qlmc::OrientationContext::current().modeSet(lang, codepage);
        }
        return qlmc::DocumentSession::instance().modeSet(mode, lang, codepage);
    });
}

int QLMC_exopen(const char* path, int kind, int /*flags*/) {
    return guarded([&] {
        if (kind == QLMC_OPEN_ORIENTATION) {
            return path == nullptr ? qlmc::OrientationContext::current().open() : QLMC_ERR_PARAM;
        }
        return isDocumentKind(kind) ? qlmc::DocumentSession::instance().open(path, kind) : QLMC_ERR_PARAM;
    });
}

int QLMC_submodeset(int id, const void* record) {
    return guarded([&] { return qlmc::DocumentSession::instance().subModeSet(id, record); });
}

int QLMC_spmake(const QLMCPAGE* page, const QLMCAREA* area) {
    return guarded([&] { return qlmc::DocumentSession::instance().makePage(page, area); });
}

int QLMD_spdetect(const QLMCPAGE* page, int32_t* degrees, double* radians) {
    return guarded([&] { return qlmc::OrientationContext::current().detect(page, degrees, radians); });
}

int QLMC_exclose(int /*flags*/) {
    return guarded([&] {
        qlmc::OrientationContext& orientation = qlmc::OrientationContext::current();
        return orientation.isOpen() ? orientation.close() : qlmc::DocumentSession::instance().close();
    });
}

}  // extern "C"
