// The calibration's shading build of one side (the AdjustLightFix route of the model
// filter object): the light-curve correction of the white reference, then the
// side's shading step makes the tables in the caller's references and keeps the
// platen colour.
#pragma once

#include <cstdint>

#include "core/IPBase.h"
#include "core/IPController.h"
#include "core/Img.h"
#include "pipeline/AdjustLight.h"
#include "pipeline/FilterRecords.h"
#include "pipeline/Shading.h"

namespace Vum::Rastro::ZTQ417 {

constexpr const char* kLightCurveNotLoaded = "AdjustLightCurve data is not loaded.";

// Copies white and black first (the uncorrected references). With a block size
// other than 0 the white reference is corrected by adjust.AdjustLightCurve; its
// failure (a null info included) only writes kLightCurveNotLoaded to the library
// log. The controller gets a shading step in mode 0 when it has none. An 8-bit
// white reference sets the platen colour alone; otherwise the tables are made in
// white and black and, on success, put into the scanner's format.
// Returns the build's result; 3 when memory runs out, 2 for any other failure
// inside. Never throws.
int32_t BuildShadingData(CAdjustLight& adjust, CIPController<CShading>& shading, CImg& white, CImg& black,
                         const tagADJUSTINFO* info, tagSIDE side, const void* block, uint32_t size) noexcept;

}  // namespace Vum::Rastro::ZTQ417
