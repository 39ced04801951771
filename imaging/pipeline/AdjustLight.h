// Light calibration: the seven-read machine that sets the analogue front end (gain
// and offset registers) and the three LED currents of each sensor side.
//
//   CAdjustLight                the machine: AdjustLightFirst, then AdjustLightNext once
//                               per calibration read, seven times
//   GetOffsetRegister_Feeder,
//   GetGainRegister, GainFactor the register formulas of the analogue front end
//   GetRate, GetTargetX         the two LED-current interpolations
//   AdjustLightData_*           record accessors of the exported interface
//
// Between two steps the caller sends the record's gains, offsets and LED currents to
// the scanner, reads a band (dark or lit by ScanInfo) and hands its one-line images
// to the next step:
//   1 dark              offsets from the black level
//   2 lit, LEDs 0       dark response
//   3 lit, LEDs 8191    saturation response
//   4 lit, LEDs 250     light-dark response
//   5 lit, reference    reference response, then the LED currents are decided
//   6 lit, decided LEDs gains from the white level
//   7 dark, new gains   offsets again, then the light-source masking
// Images are one line of 16-bit samples holding 12-bit levels, one or three samples
// per pixel in pixel or line order; reads 2 to 5 must have three.
//
// Results: 0; 2 for a missing record, an empty image, samples that are not 16-bit,
// a read without three samples where three are needed, images of one side whose
// widths differ between reads, or a split image that cannot be made; 3 when a split
// image gets no buffer; 4 after the seventh step, for a resolution other than 300 or
// 600 dpi when the currents are decided, or a light-dark read without samples.
#pragma once

#include <array>
#include <cstdint>

#include "core/IPBase.h"
#include "core/Img.h"
#include "pipeline/FilterRecords.h"

namespace Vum::Rastro::ZTQ417 {

// White target levels; the index is CAdjustLight's target index.
constexpr std::array<int32_t, 1> LIGHT_ADJUST_GAIN_ADJ_TARGET_LIST = {2700};
constexpr int32_t kOffsetTargetLevel = 96;
constexpr int32_t kDarkReadCurrent = 0;
constexpr int32_t kSaturateReadCurrent = 8191;
constexpr int32_t kLightDarkReadCurrent = 250;

// The LED currents of the reference read at `resolution` dpi (0, 0, 0 for
// resolutions that are not calibrated).
std::array<int32_t, 3> referenceCurrents(int32_t resolution);
// The largest LED current allowed at `resolution` dpi; 0 when not calibrated.
int32_t ledLimit(int32_t resolution);

// Gain factor of gain register g: 416.0 / (288.3 - g) / 1.4429413805064168 (1.0 at 0).
double GainFactor(int32_t gain);
// The offset register that moves black level `level` to 96, from offset register
// `offset` at gain register `gain`; clamped to 0..255.
uint8_t GetOffsetRegister_Feeder(int32_t level, int32_t offset, int32_t gain);
// The gain register that moves white level `level` to `target`, from gain register
// `gain`; clamped to 0..255.
uint8_t GetGainRegister(int32_t level, int32_t gain, int32_t target);
// The gray-process current rate: with the responses p1 at current s1 and p2 at s2
// over dark level d, the factor of s2 that gives (target x percent / 100 - d) / 3.
double GetRate(int32_t s1, int32_t s2, int32_t p1, int32_t p2, int32_t d, int32_t percent, int32_t target);
// The current that gives `target` on the line through (s1, m1) and (s2, m2); 0 when
// m1 equals m2.
int32_t GetTargetX(int32_t s1, int32_t m1, int32_t s2, int32_t m2, int32_t target);

// Record accessors: the front block when `front`, else the back block.
RASTRO_EXPORT void AdjustLightData_SetGain(tagADJUSTINFO* info, bool front, uint8_t value);
RASTRO_EXPORT void AdjustLightData_SetOffset(tagADJUSTINFO* info, bool front, uint8_t value);
RASTRO_EXPORT uint8_t AdjustLightData_GetGain(const tagADJUSTINFO* info, bool front);
RASTRO_EXPORT uint8_t AdjustLightData_GetOffset(const tagADJUSTINFO* info, bool front);
// Kept for callers of the record interface; LED currents are set by the calibration.
RASTRO_EXPORT void AdjustLightData_SetLEDCurrent(tagADJUSTINFO* info, bool front, uint32_t current);

class CAdjustLight {
public:
    enum Side { FRONT = 0, BACK = 1 };
    enum Colour { RED = 0, GREEN = 1, BLUE = 2 };

    // Per side and colour: the current of the read and its largest and smallest
    // sample; in the decided record the chosen current and the target level.
    struct tagLIGHTRESPONSELEVEL {
        struct Level {
            int32_t lCurrent;
            int32_t lMax;  // the target level in the decided record
            int32_t lMin;
        };
        Level side[2][3];
    };

    CAdjustLight();

    // Starts a calibration: mode 2 selects target index 1, other modes keep it.
    void AdjustLightFirst(tagADJUSTINFO* info, int32_t mode);
    // Runs the next step on the read's one-line images (back only in duplex) and
    // prepares the record for the next read, whatever the step's result.
    int32_t AdjustLightNext(CImg& front, CImg& back, tagADJUSTINFO* info);

    // Corrects the white reference of `side` in place with the light-curve block read
    // from the scanner (pipeline/LightCurve.h), choosing the record by the side's light
    // source in info; black is only read. 0, or the first failing result (2 also for
    // a missing record); the references are unchanged on failure.
    int32_t AdjustLightCurve(CImg& white, CImg& black, const tagADJUSTINFO* info, tagSIDE side,
                             const void* block, uint32_t size);

    // Start states of the record.
    static void AdjustAnaproOffsetInit(tagADJUSTINFO* info);
    static void AdjustAnaproGainInit(tagADJUSTINFO* info);

    // The register steps: offsets from the black level, gains from the white level.
    int32_t AdjustAnaproOffset(CImg& front, CImg& back, tagADJUSTINFO* info);
    int32_t AdjustAnaproGain(CImg& front, CImg& back, tagADJUSTINFO* info);

    // Preparations of a read: the current triple, copied into both sides' LEDs.
    void AdjustLight_GetSensorDarkLevelInit(tagADJUSTINFO* info);
    void AdjustLight_GetSensorSaturateLevelInit(tagADJUSTINFO* info);
    void AdjustLight_GetLightDarkLevelInit(tagADJUSTINFO* info);
    void AdjustLightInit(tagADJUSTINFO* info);
    void AdjustLight_GetSensorLevelInit(tagADJUSTINFO* info, int32_t red, int32_t green, int32_t blue);
    void AdjustLight_GetSensorReferenceLevelInit(tagADJUSTINFO* info, int32_t red, int32_t green,
                                                 int32_t blue);

    // The measured reads.
    int32_t AdjustLight_GetSensorDarkLevel(CImg& front, CImg& back, tagADJUSTINFO* info);
    int32_t AdjustLight_GetSensorSaturateLevel(CImg& front, CImg& back, tagADJUSTINFO* info);
    int32_t AdjustLight_GetLightDarkLevel(CImg& front, CImg& back, tagADJUSTINFO* info);
    int32_t AdjustLight_GetSensorReferenceLevel(CImg& front, CImg& back, tagADJUSTINFO* info);
    // The reference read, then the LED decision of each side.
    int32_t AdjustLight(CImg& front, CImg& back, tagADJUSTINFO* info);

    // Decides one side's LED currents into the decided record and the record.
    int32_t AdjustLight_DecideLightAdjustValue(tagADJUSTINFO* info, Side side);
    // Copies one side's decided currents into the record.
    void AdjustLight_DecideLightAdjustValue_Finish(tagADJUSTINFO* info, Side side);
    // The light-source masking of both sides' LEDs.
    static void AdjustDecideData(tagADJUSTINFO* info);

    uint8_t stepCount() const { return m_ucCount; }
    // The selected index, as set; targetLevel() never reads past the list.
    int32_t targetIndex() const { return m_lTargetIndex; }
    int32_t targetLevel() const;
    const tagLIGHTRESPONSELEVEL& darkLevel() const { return m_Level[DARK]; }
    const tagLIGHTRESPONSELEVEL& saturateLevel() const { return m_Level[SATURATE]; }
    const tagLIGHTRESPONSELEVEL& lightDarkLevel() const { return m_Level[LIGHTDARK]; }
    const tagLIGHTRESPONSELEVEL& referenceLevel() const { return m_Level[REFERENCE]; }
    const tagLIGHTRESPONSELEVEL& decidedLevel() const { return m_Level[DECIDED]; }
    const std::array<int32_t, 3>& currentTriple() const { return m_Current; }

private:
    enum Read { DARK = 0, SATURATE = 1, LIGHTDARK = 2, REFERENCE = 3, DECIDED = 4 };

    // Sets the triple and both sides' LED fields.
    void setCurrents(tagADJUSTINFO* info, int32_t red, int32_t green, int32_t blue);
    // The preparation after steps 1 to 4: the triple, both sides' LEDs, a lit read.
    void prepareLitRead(tagADJUSTINFO* info, int32_t red, int32_t green, int32_t blue);
    // Records a read's levels per side and colour and keeps its split images.
    int32_t measureRead(Read read, CImg& front, CImg& back, const tagADJUSTINFO* info);
    // Splits a one-line three-sample image into three one-sample images.
    static int32_t ColorToRGB(const CImg& src, CImg (&rgb)[3]);

    int32_t decideGrayProcess(Side side, std::array<int32_t, 3>& currents) const;
    int32_t decideTargetLevel(const tagADJUSTINFO* info, Side side, std::array<int32_t, 3>& currents);

    uint8_t m_ucCount = 0;
    int32_t m_lTargetIndex = 0;
    std::array<int32_t, 3> m_Current{};
    tagLIGHTRESPONSELEVEL m_Level[5]{};
    // Per measured read, side and colour: the read's one-line, one-sample image.
    CImg m_Split[4][2][3];
};

}  // namespace Vum::Rastro::ZTQ417
