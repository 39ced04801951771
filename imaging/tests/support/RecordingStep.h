// A filter step that records every call it gets, for tests of the band frame and
// of the steps driven through it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/IPBase.h"
#include "core/Img.h"

namespace ztq::test {

class RecordingStep : public Vum::Rastro::CIPBase {
public:
    // `destroyed` (optional) is counted up by the destructor.
    explicit RecordingStep(int* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~RecordingStep() override;

    const char* getName() const override { return "RecordingStep"; }
    int32_t IP(Vum::Rastro::CImg& img) override { return record("IP", img, nullptr); }
    int32_t IPFirst(Vum::Rastro::CImg& img) override { return record("IPFirst", img, nullptr); }
    int32_t IPMiddle(Vum::Rastro::CImg& img) override { return record("IPMiddle", img, nullptr); }
    int32_t IPLast(Vum::Rastro::CImg& img) override { return record("IPLast", img, nullptr); }
    int32_t setInfo(Vum::Rastro::CImg& img, void* info) override { return record("setInfo", img, info); }
    int32_t setInfoFirst(Vum::Rastro::CImg& img, void* info) override {
        return record("setInfoFirst", img, info);
    }
    int32_t setInfoMiddle(Vum::Rastro::CImg& img, void* info) override {
        return record("setInfoMiddle", img, info);
    }
    int32_t setInfoLast(Vum::Rastro::CImg& img, void* info) override {
        return record("setInfoLast", img, info);
    }

    // Calls so far, space-separated, each as "<operation>:<lines>", or
    // "<operation>:-" for an image without pixels.
    std::string trace;
    // What an operation answers (RTN_OK when not listed).
    std::map<std::string, int32_t> results;
    // The image of the last processing call (IP, IPFirst, IPMiddle, IPLast).
    Vum::Rastro::CImg lastImage;
    // The settings record of the last hand-over.
    void* lastInfo = nullptr;

private:
    int32_t record(const std::string& op, Vum::Rastro::CImg& img, void* info);

    int* m_destroyed;
};

}  // namespace ztq::test
