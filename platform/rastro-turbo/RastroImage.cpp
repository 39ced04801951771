#include "RastroImage.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "RastroOps.h"

namespace {

using Json = nlohmann::ordered_json;
using rastro_turbo::Owned;
using rastro_turbo::View;

constexpr int64_t kMaxDpi = 65535;
constexpr int64_t kMaxSide = 65535;  // ResCon targets
constexpr double kMaxDegree = 360;

class Image final : public RastroImage {
public:
    Image(const View& view, Owned owned) : m_view(view), m_owned(std::move(owned)) {}

    void release() override { delete this; }
    long width() const override { return m_view.width; }
    long height() const override { return m_view.height; }
    long bytesPerRow() const override { return static_cast<long>(m_view.sync); }
    int bitsPerPixel() const override { return m_view.bpp; }
    unsigned char* data() const override { return const_cast<unsigned char*>(m_view.pixels); }

    const View& view() const { return m_view; }

private:
    ~Image() override = default;

    View m_view;
    Owned m_owned;  // empty over a caller's buffer
};

// The object's members, each one of the allowed names, nothing else.
bool onlyMembers(const Json& obj, std::initializer_list<std::string_view> names) {
    if (!obj.is_object() || obj.size() != names.size()) {
        return false;
    }
    for (const std::string_view name : names) {
        if (!obj.contains(name)) {
            return false;
        }
    }
    return true;
}

std::optional<int64_t> integerIn(const Json& v, int64_t lo, int64_t hi) {
    int64_t n = 0;
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        n = static_cast<int64_t>(u);
    } else if (v.is_number_integer()) {
        n = v.get<int64_t>();
    } else {
        return std::nullopt;
    }
    if (n < lo || n > hi) {
        return std::nullopt;
    }
    return n;
}

Json parse(const char* text) {
    // No exceptions: a malformed text comes back discarded.
    return Json::parse(text, nullptr, false);
}

std::optional<View> parseDescriptor(const char* text, const unsigned char* pixels) {
    const Json d = parse(text);
    if (!onlyMembers(d, {"width", "height", "sync", "bpp", "xdpi", "ydpi", "metric"})) {
        return std::nullopt;
    }
    const auto bpp = integerIn(d["bpp"], 1, 24);
    const auto width = integerIn(d["width"], 1, INT32_MAX);
    const auto height = integerIn(d["height"], 1, INT32_MAX);
    const auto sync = integerIn(d["sync"], 1, INT32_MAX);
    if (!bpp || (*bpp != 1 && *bpp != 8 && *bpp != 24) || !width || !height || !sync ||
        !integerIn(d["xdpi"], 1, kMaxDpi) || !integerIn(d["ydpi"], 1, kMaxDpi) || !d["metric"].is_string() ||
        d["metric"].get<std::string>() != "minblack") {
        return std::nullopt;
    }
    const int b = static_cast<int>(*bpp);
    if (*sync < rastro_turbo::rowBytes(*width, b) || *sync * *height > rastro_turbo::kMaxImageBytes) {
        return std::nullopt;
    }
    return View{static_cast<int32_t>(*width), static_cast<int32_t>(*height), *sync, b, pixels};
}

// One checked step of an operation string.
struct Step {
    enum Kind { Brightness, CvtColor, Binarize, Straighten, Rotate, ResCon } kind;
    double degree = 0;
    int32_t a = 0;  // brightness, quarter, target width, trim top
    int32_t b = 0;  // contrast, target height, trim bottom
    int32_t l = 0;
    int32_t r = 0;
};

// Geometry a step leaves, to check the next step's trims against.
struct Size {
    int64_t width;
    int64_t height;
};

std::optional<Step> checkStep(const std::string& name, const Json& v, Size& size) {
    Step s{};
    if (name == "Brightness") {
        if (!onlyMembers(v, {"brightness", "contrast"})) {
            return std::nullopt;
        }
        const auto b = integerIn(v["brightness"], -100, 100);
        const auto c = integerIn(v["contrast"], -100, 100);
        if (!b || !c) {
            return std::nullopt;
        }
        s = {Step::Brightness, 0, static_cast<int32_t>(*b), static_cast<int32_t>(*c)};
    } else if (name == "CvtColor") {
        if (!onlyMembers(v, {"type"}) || !integerIn(v["type"], 1, 1)) {
            return std::nullopt;
        }
        s.kind = Step::CvtColor;
    } else if (name == "Binarize") {
        if (!onlyMembers(v, {"whitezero"}) || !v["whitezero"].is_boolean() || v["whitezero"].get<bool>()) {
            return std::nullopt;
        }
        s.kind = Step::Binarize;
    } else if (name == "Straighten") {
        if (!onlyMembers(v, {"degree", "trim_top", "trim_bottom", "trim_left", "trim_right"}) ||
            !v["degree"].is_number()) {
            return std::nullopt;
        }
        const double degree = v["degree"].get<double>();
        const auto t = integerIn(v["trim_top"], 0, INT32_MAX);
        const auto b = integerIn(v["trim_bottom"], 0, INT32_MAX);
        const auto l = integerIn(v["trim_left"], 0, INT32_MAX);
        const auto r = integerIn(v["trim_right"], 0, INT32_MAX);
        if (!std::isfinite(degree) || std::fabs(degree) > kMaxDegree || !t || !b || !l || !r ||
            *t + *b >= size.height || *l + *r >= size.width) {
            return std::nullopt;
        }
        s = {Step::Straighten,         degree,
             static_cast<int32_t>(*t), static_cast<int32_t>(*b),
             static_cast<int32_t>(*l), static_cast<int32_t>(*r)};
        size = {size.width - *l - *r, size.height - *t - *b};
    } else if (name == "Rotate") {
        if (!onlyMembers(v, {"rotate"})) {
            return std::nullopt;
        }
        const auto q = integerIn(v["rotate"], 90, 270);
        if (!q || (*q != 90 && *q != 270)) {
            return std::nullopt;
        }
        s = {Step::Rotate, 0, static_cast<int32_t>(*q)};
        size = {size.height, size.width};
    } else if (name == "ResCon") {
        if (!onlyMembers(v, {"width", "height", "xdpi", "ydpi"}) || !integerIn(v["xdpi"], 1, kMaxDpi) ||
            !integerIn(v["ydpi"], 1, kMaxDpi)) {
            return std::nullopt;
        }
        const auto w = integerIn(v["width"], 1, kMaxSide);
        const auto h = integerIn(v["height"], 1, kMaxSide);
        if (!w || !h) {
            return std::nullopt;
        }
        s = {Step::ResCon, 0, static_cast<int32_t>(*w), static_cast<int32_t>(*h)};
        size = {*w, *h};
    } else {
        return std::nullopt;
    }
    return s;
}

int run(const Step& s, const View& src, Owned& out) {
    switch (s.kind) {
        case Step::Brightness:
            return rastro_turbo::brightness(src, s.a, s.b, out);
        case Step::CvtColor:
            return rastro_turbo::toGray(src, out);
        case Step::Binarize:
            return rastro_turbo::binarize(src, out);
        case Step::Straighten:
            return rastro_turbo::straighten(src, s.degree, s.a, s.b, s.l, s.r, out);
        case Step::Rotate:
            return rastro_turbo::rotate(src, s.a, out);
        case Step::ResCon:
            return rastro_turbo::resize(src, s.a, s.b, out);
    }
    return kRastroBadOperation;
}

int process(const Image& src, RastroImage** dst, const char* op) {
    const Json ops = parse(op);
    if (!ops.is_object() || ops.empty()) {
        return kRastroBadOperation;
    }
    // Every step checked before any pixel is touched.
    std::vector<Step> steps;
    Size size{src.view().width, src.view().height};
    for (const auto& [name, value] : ops.items()) {
        const auto step = checkStep(name, value, size);
        if (!step) {
            return kRastroBadOperation;
        }
        steps.push_back(*step);
    }
    Owned current;
    View view = src.view();
    for (const Step& s : steps) {
        Owned next;
        if (const int rc = run(s, view, next); rc != kRastroOK) {
            return rc;
        }
        current = std::move(next);
        view = rastro_turbo::viewOf(*current);
    }
    *dst = new Image(view, std::move(current));
    return kRastroOK;
}

}  // namespace

int RastroImage::newRastroImage(RastroImage** out, unsigned char* pixels, const char* descriptor) {
    if (out == nullptr || pixels == nullptr || descriptor == nullptr) {
        return kRastroBadArgument;
    }
    try {
        const auto view = parseDescriptor(descriptor, pixels);
        if (!view) {
            return kRastroBadDescriptor;
        }
        *out = new Image(*view, nullptr);
        return kRastroOK;
    } catch (const std::bad_alloc&) {
        return kRastroNoMemory;
    } catch (...) {
        return kRastroBadDescriptor;
    }
}

int Rastro_ImageProcess(RastroImage* src, RastroImage** dst, const char* op, unsigned long flags) {
    auto* image = dynamic_cast<Image*>(src);
    if (image == nullptr || dst == nullptr || op == nullptr || flags != 0) {
        return kRastroBadArgument;
    }
    try {
        return process(*image, dst, op);
    } catch (const std::bad_alloc&) {
        return kRastroNoMemory;
    } catch (...) {
        return kRastroBadOperation;
    }
}
