/*
 * Logs each call as name and line count, keeps its image or settings pointer, and answers with the
 * result preset for that operation.
 */
#include "support/RecordingStep.h"

namespace ztq::test {

RecordingStep::~RecordingStep() {
    if (m_destroyed != nullptr) {
        ++*m_destroyed;
    }
}

int32_t RecordingStep::record(const std::string& op, Vum::Rastro::CImg& img, void* info) {
    const auto& h = *static_cast<Vum::tagIMAGEINFO*>(img);
    if (!trace.empty()) {
        trace += ' ';
    }
    trace += op + ':' + (img.isNull() ? std::string("-") : std::to_string(h.lHeight));
    // Only processing names start with IP, so setInfo calls leave lastImage alone.
    if (op.starts_with("IP")) {
        lastImage = img;
    } else {
        lastInfo = info;
    }
    const auto it = results.find(op);
    return it == results.end() ? 0 : it->second;
}

}  // namespace ztq::test
