// The colour threshold tables of the colour-or-gray detection: for each level of the
// brightest channel, the channel spread from which a pixel counts as coloured, built
// through this scanner's tone curve and a sensitivity's offset.
//   ColorOrGrayThresholdBuilder      the abstract builder: sensitivity, offset row,
//                                    GetOffset
//   ColorOrGrayThresholdBuilderImp   this model's curves and offset table
#pragma once

#include <cstdint>

namespace Vum::Rastro {

class ColorOrGrayThresholdBuilder {
public:
    virtual ~ColorOrGrayThresholdBuilder() = default;

    // Fills `count` entries (256 only) for the builder's sensitivity; false when the
    // count is not 256 or the sensitivity has no offset.
    virtual bool BuildThreshold(uint8_t* table, uint32_t count) = 0;
    virtual bool SetGammaTable(const uint8_t* table, uint32_t count) = 0;
    virtual int32_t getMinSensitivity() const { return 1; }
    virtual int32_t getMaxSensitivity() const { return 7; }
    // The offset for a sensitivity, from the builder's offset-table row.
    virtual double getOffsetTable(int32_t sensitivity) const = 0;
    // The tone curve and its inverse, on levels 0..255.
    virtual double gmm(double level) const = 0;
    virtual double gmminv(double level) const = 0;

    // The offset of a sensitivity (0: the builder's own) into *offset: 0; 87 for a
    // sensitivity below 1, 259 above the range; nothing is written for a null offset.
    int32_t GetOffset(double* offset, int32_t sensitivity) const;

    int32_t m_lSensitivity = 1;
    int32_t m_lOffsetRow = 0;  // the light-calibration target index
};

class ColorOrGrayThresholdBuilderImp : public ColorOrGrayThresholdBuilder {
public:
    bool BuildThreshold(uint8_t* table, uint32_t count) override;
    // This model's curve is fixed: false.
    bool SetGammaTable(const uint8_t* table, uint32_t count) override;
    double getOffsetTable(int32_t sensitivity) const override;
    double gmm(double level) const override;
    double gmminv(double level) const override;
};

}  // namespace Vum::Rastro
