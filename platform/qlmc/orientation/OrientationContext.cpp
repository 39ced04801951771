// One user's orientation work (see OrientationContext.h).
#include "orientation/OrientationContext.h"

#include <new>
#include <numbers>

#include "orientation/GrayReduce.h"
#include "orientation/OrientationEngine.h"

namespace qlmc {

// Since the context is the thread's own, modeSet, open, detect and close must all come from one
// thread; another thread finds its own context still closed.
OrientationContext& OrientationContext::current() {
    thread_local OrientationContext context;
    return context;
}

int OrientationContext::modeSet(uint32_t lang, uint32_t codepage) {
    if (m_open) {
        return QLMC_ERR_SEQUENCE;
    }
    if (lang == 0) {
        return QLMC_ERR_PARAM;
    }
    // Detection reads the shapes of any script; the language only has to be named.
    m_lang = lang;
    m_codepage = codepage;
    m_modeSet = true;
    return 0;
}

// A failed load leaves the chosen mode in place, so open can be tried again without another
// modeSet.
int OrientationContext::open() {
    if (!m_modeSet || m_open) {
        return QLMC_ERR_SEQUENCE;
    }
    const int status = OrientationEngine::instance().load();
    if (status != 0) {
        return status;
    }
    m_open = true;
    return 0;
}

int OrientationContext::detect(const QLMCPAGE* page, int32_t* degrees, double* radians) {
    // Both results are zeroed before any check, so a caller who ignores an error or warning reads
    // no turn instead of old values.
    if (degrees != nullptr) {
        *degrees = 0;
    }
    if (radians != nullptr) {
        *radians = 0;
    }
    if (!m_open) {
        return QLMC_ERR_SEQUENCE;
    }
    if (page == nullptr || degrees == nullptr || radians == nullptr || !checkPage(*page)) {
        return QLMC_ERR_PARAM;
    }
    ReducedPage reduced;
    try {
        reduced = reducePage(*page);
    } catch (const std::bad_alloc&) {
        return QLMD_ERR_PAGEMEMORY;
    }
    const Orientation found = OrientationEngine::instance().detect(reduced);
    // Warnings are not 0 either, so an unsure page keeps the zeros set above. A turn of 90 degrees
    // gives about 1.5708 radians.
    if (found.answer == 0) {
        *degrees = found.degrees;
        *radians = found.degrees * std::numbers::pi / 180.0;
    }
    return found.answer;
}

// The mode is forgotten too, so the next open needs a new modeSet. The shared engine stays loaded
// for other threads.
int OrientationContext::close() {
    if (!m_open) {
        return QLMC_ERR_SEQUENCE;
    }
    m_open = false;
    m_modeSet = false;
    m_lang = 0;
    m_codepage = 0;
    return 0;
}

}  // namespace qlmc
