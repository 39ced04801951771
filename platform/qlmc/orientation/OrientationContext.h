// OrientationContext: one user's orientation work, from choosing the language to
// closing. The C calls keep one a thread; the engine behind them is shared.
#pragma once

#include <cstdint>

#include "Qlmc.h"

namespace qlmc {

class OrientationContext {
public:
    // The calling thread's context.
    static OrientationContext& current();

    int modeSet(uint32_t lang, uint32_t codepage);
    int open();
    int detect(const QLMCPAGE* page, int32_t* degrees, double* radians);
    int close();

    bool isOpen() const { return m_open; }
    uint32_t language() const { return m_lang; }
    uint32_t codePage() const { return m_codepage; }

private:
    bool m_modeSet = false;
    bool m_open = false;
    uint32_t m_lang = 0;
    uint32_t m_codepage = 0;
};

}  // namespace qlmc
