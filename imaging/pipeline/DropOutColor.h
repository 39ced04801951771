// Three small streaming steps (mode 0), all in place:
//   CDropOutColor   one colour vanishes: every sample takes that colour's own
//                   channel, so ink of the colour reads as paper
//   CEmphasisColor  one colour stands out dark: every sample takes the mean of the
//                   two other channels (rounded down)
//   CInverse        gray and black-and-white pages inverted
// Drop-out and emphasis leave three equal samples in every pixel, so a later step
// can turn the page gray without loss. Their record's lpColor is the colour code:
// 0 none (the band passes with 0), 1 red, 2 green, 3 blue, 4 not supported (1);
// a code above 4 is refused with 2.
#pragma once

#include <cstdint>

#include "core/Img.h"
#include "pipeline/BandwiseStep.h"
#include "pipeline/FilterRecords.h"

namespace Vum::Rastro {

class CDropOutColor : public CBandwiseStep<> {
public:
    CDropOutColor();
    ~CDropOutColor() override = default;

    const char* getName() const override { return "DropOutColor"; }
    // info is a tagDROPOUTCOLORINFO*: 2, the settings kept, when it is null, its
    // ulSize is not 24 or its code is above 4; otherwise it is copied; 0.
    int32_t setInfo(CImg& img, void* info) override;

    // 2 for a band that is not 8-bit colour, 1 for other than pixel order or code 4;
    // otherwise 0. The band is unchanged unless the answer is 0.
    int32_t DropOutColor(CImg& img) const;

    const tagDROPOUTCOLORINFO& Info() const { return m_info; }

protected:
    int32_t run(CImg& img) override { return DropOutColor(img); }

private:
    tagDROPOUTCOLORINFO m_info;
};

class CEmphasisColor : public CBandwiseStep<> {
public:
    CEmphasisColor();
    ~CEmphasisColor() override = default;

    const char* getName() const override { return "EmphasisColor"; }
    // info is a tagEMPHASISCOLORINFO*: 2, the settings kept, when it is null, its
    // ulSize is not 24, its code is above 4 or img is not 8-bit colour; otherwise it
    // is copied; 0.
    int32_t setInfo(CImg& img, void* info) override;

    // As CDropOutColor::DropOutColor, with the mean of the two other channels.
    int32_t EmphasisColor(CImg& img) const;

    const tagEMPHASISCOLORINFO& Info() const { return m_info; }

protected:
    int32_t run(CImg& img) override { return EmphasisColor(img); }

private:
    tagEMPHASISCOLORINFO m_info;
};

class CInverse : public CBandwiseStep<> {
public:
    CInverse() = default;
    ~CInverse() override = default;

    const char* getName() const override { return "Inverse"; }
    // No settings: 0.
    int32_t setInfo(CImg& img, void* info) override;

    // Flips every bit of the first (lWidth x lBps + 7) / 8 bytes of each row (for
    // one-bit pages the padding bits of the last byte too): 0; 2 for more than one
    // sample per pixel.
    int32_t Inverse(CImg& img) const;

protected:
    int32_t run(CImg& img) override { return Inverse(img); }
};

}  // namespace Vum::Rastro
