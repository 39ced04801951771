// CGRC, the tone step: the page's tone curves as lookup tables, one for gray pages,
// three (red, green, blue) for colour pages. With a brightness and a contrast in the
// caller's record the tables are first computed by the model's curve builder
// (GammaBuilderImp.h) for the colour mode the chain sets, and written back into the
// caller's record; with either of them 0 the caller's tables are used as they are.
// Streaming step: the tables are taken at the whole page or its first band, and
// every band is toned as it passes (mode 0).
#pragma once

#include <cstdint>

#include "core/Img.h"
#include "pipeline/BandwiseStep.h"
#include "pipeline/FilterRecords.h"

namespace Vum::Rastro {

// The kind of page the chain delivers.
enum ColorMode : int32_t {
    COLORMODE_BW = 0,
    COLORMODE_GRAY = 1,
    COLORMODE_COLOR = 2,
};

class CGRC : public CBandwiseStep<> {
public:
    CGRC();
    ~CGRC() override = default;

    const char* getName() const override { return "GRC"; }
    // info is the caller's tagGRCINFO*: 2, the tables kept, when it is null or its
    // ulSize is not 1032; otherwise its tables are computed (setGRCTable) and the
    // whole record taken; 0.
    int32_t setInfo(CImg& img, void* info) override;

    // Called by the chain before every run. photo counts only for gray and colour,
    // errorDiffusion only for black-and-white output; both are cleared otherwise.
    void setMode(ColorMode mode, bool photo, bool errorDiffusion);
    // Fills the record's tables for the set mode from its brightness and contrast;
    // nothing when either is 0. Colour fills the red table and copies it to green
    // and blue; gray and black-and-white fill the gray table.
    void setGRCTable(tagGRCINFO& info) const;
    // Tones the page or band in place through the kept tables, over the columns
    // [lXpos, lXpos + lWidth) that lie inside the row. 0; 2 for other than 8 bits per
    // sample; 1 for line-ordered colour or another sample count. A band without
    // pixels answers 0.
    int32_t GRC(CImg& img) const;

    const tagGRCINFO& Info() const { return m_info; }
    ColorMode Mode() const { return m_mode; }
    bool Photo() const { return m_bPhoto; }
    bool ErrorDiffusion() const { return m_bErrorDiffusion; }

protected:
    int32_t run(CImg& img) override { return GRC(img); }

private:
    tagGRCINFO m_info;
    ColorMode m_mode;
    bool m_bPhoto;
    bool m_bErrorDiffusion;
};

}  // namespace Vum::Rastro
