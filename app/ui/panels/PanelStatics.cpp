/*
 * Builds the one shared holder on first use; the reset deletes its widgets before overwriting the
 * pointers that lead to them.
 */
#include "PanelStatics.h"

#include "VuButtons.h"
#include "VuFields.h"

namespace ztq {

PanelStatics& PanelStatics::shared() {
    static PanelStatics statics;
    return statics;
}

void PanelStatics::resetForTesting() {
    PanelStatics& s = shared();
    for (auto& button : s.editButtons) {
        delete button.data();
    }
    delete s.fieldEditor.data();
    s = PanelStatics{};
}

}  // namespace ztq
