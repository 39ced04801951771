// The framework's C calls (see Qlmc.h): each picks the work it belongs to by its mode
// or kind and never lets an exception out. The document work will sit beside the
// orientation work with its own state; nothing here is shared between the two.
#include <new>

#include "Qlmc.h"
#include "orientation/OrientationContext.h"
#include "orientation/OrientationEngine.h"

namespace {

// Modes and open kinds of the document work, not part of this build.
bool isDocumentMode(int mode) {
    return mode == 0 || mode == 2;
}
bool isDocumentKind(int kind) {
    return kind == 0 || kind == 5;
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
        return isDocumentMode(mode) ? QLMC_ERR_NOMODULE : QLMC_ERR_PARAM;
    });
}

int QLMC_exopen(const char* path, int kind, int /*flags*/) {
    return guarded([&] {
        if (kind == QLMC_OPEN_ORIENTATION) {
            return path == nullptr ? qlmc::OrientationContext::current().open() : QLMC_ERR_PARAM;
        }
        return isDocumentKind(kind) ? QLMC_ERR_NOMODULE : QLMC_ERR_PARAM;
    });
}

int QLMD_spdetect(const QLMCPAGE* page, int32_t* degrees, double* radians) {
    return guarded([&] { return qlmc::OrientationContext::current().detect(page, degrees, radians); });
}

int QLMC_exclose(int /*flags*/) {
    return guarded([&] {
        qlmc::OrientationContext& orientation = qlmc::OrientationContext::current();
        return orientation.isOpen() ? orientation.close() : QLMC_ERR_SEQUENCE;
    });
}

}  // extern "C"
