// The exported model interface of libRastroZTQ417: the flat functions through which
// the data source runs the simplex and duplex chains band by band, the generic chain
// and single steps, the light calibration and shading build, and reads the feed
// offset and the dummy-pixel count.
//
// Behind the plain functions stands one process-wide CSpecialFilter, made when the
// library is loaded and destroyed when it is unloaded or the process exits (callers
// end their threads first). Every call on it holds one mutex, so calls from the
// calibration and the image thread never overlap. The handle forms work on a filter
// object of their own, with its own mutex.
//
// Images are the caller's CImg objects; their buffers are allocated and freed by
// library code. On success a chain's output takes over the input's buffer (the
// input is left empty, the output's old buffer freed); on failure the outputs keep
// what they had. For first and middle bands the chains only collect: they answer 0
// with empty outputs and the page comes out of the last band's call.
//
// Results: 0; 2 parameter error (a null record first of all); 3 memory exhausted;
// 4 band-state error; 5 inconsistent settings; a step may return others. No
// exception leaves a function: memory failures answer 3, anything else 2.
#pragma once

#include <cstdint>

#include "core/Export.h"
#include "core/Img.h"
#include "pipeline/FilterRecords.h"
#include "pipeline/GRC.h"

namespace Vum::Rastro::ZTQ417 {

// Offsets and sensor.
// The feed offset in lines at `resolution` dpi: resolution x offset / 25400 (8670 um
// until set; 600 gives 204).
RASTRO_EXPORT int32_t getOffset(int32_t resolution);
RASTRO_EXPORT void setOffset(int32_t micrometres);
// This sensor has no dummy pixels: 0 at every resolution.
RASTRO_EXPORT int32_t getDummyPixelCount(int32_t resolution);
// The text-orientation engine's data folder: 0; -1 for null or a path too long.
RASTRO_EXPORT int32_t setOcrPath(const char* path);

// Chains on the process-wide filter: whole page, first, middle and last band.
RASTRO_EXPORT int32_t FilterSimplex(CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info);
RASTRO_EXPORT int32_t FilterSimplexFirst(CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info);
RASTRO_EXPORT int32_t FilterSimplexMiddle(CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info);
RASTRO_EXPORT int32_t FilterSimplexLast(CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info);
// Raw two-sided bands: both sides in `in`.
RASTRO_EXPORT int32_t FilterDuplex(CImg& outFront, CImg& outBack, CImg& in, tagFILTERDUPLEXINFO* info);
RASTRO_EXPORT int32_t FilterDuplexFirst(CImg& outFront, CImg& outBack, CImg& in, tagFILTERDUPLEXINFO* info);
RASTRO_EXPORT int32_t FilterDuplexMiddle(CImg& outFront, CImg& outBack, CImg& in, tagFILTERDUPLEXINFO* info);
RASTRO_EXPORT int32_t FilterDuplexLast(CImg& outFront, CImg& outBack, CImg& in, tagFILTERDUPLEXINFO* info);
// Each side apart (JPEG): inBack is taken over by the filter (left empty).
RASTRO_EXPORT int32_t FilterDuplex(CImg& outFront, CImg& outBack, CImg& inFront, CImg& inBack,
                                   tagFILTERDUPLEXINFO* info);
RASTRO_EXPORT int32_t FilterDuplexFirst(CImg& outFront, CImg& outBack, CImg& inFront, CImg& inBack,
                                        tagFILTERDUPLEXINFO* info);
RASTRO_EXPORT int32_t FilterDuplexMiddle(CImg& outFront, CImg& outBack, CImg& inFront, CImg& inBack,
                                         tagFILTERDUPLEXINFO* info);
RASTRO_EXPORT int32_t FilterDuplexLast(CImg& outFront, CImg& outBack, CImg& inFront, CImg& inBack,
                                       tagFILTERDUPLEXINFO* info);
// The generic chain alone on a whole page, for the front or the back settings.
RASTRO_EXPORT int32_t NormalFilterSimplex(CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info, bool front);
RASTRO_EXPORT int32_t NormalFilterFolio(CImg& out, CImg& in, tagFILTERDUPLEXINFO* info);

// Handle forms: a filter object of the caller's own (null when it cannot be made).
RASTRO_EXPORT void* createRastro();
RASTRO_EXPORT void deleteRastro(void* handle);
RASTRO_EXPORT int32_t FilterSimplex(void* handle, CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info);
RASTRO_EXPORT int32_t FilterSimplexFirst(void* handle, CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info);
RASTRO_EXPORT int32_t FilterSimplexMiddle(void* handle, CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info);
RASTRO_EXPORT int32_t FilterSimplexLast(void* handle, CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info);
RASTRO_EXPORT int32_t FilterDuplex(void* handle, CImg& outFront, CImg& outBack, CImg& in,
                                   tagFILTERDUPLEXINFO* info);
RASTRO_EXPORT int32_t FilterDuplexFirst(void* handle, CImg& outFront, CImg& outBack, CImg& in,
                                        tagFILTERDUPLEXINFO* info);
RASTRO_EXPORT int32_t FilterDuplexMiddle(void* handle, CImg& outFront, CImg& outBack, CImg& in,
                                         tagFILTERDUPLEXINFO* info);
RASTRO_EXPORT int32_t FilterDuplexLast(void* handle, CImg& outFront, CImg& outBack, CImg& in,
                                       tagFILTERDUPLEXINFO* info);
// Deletes the process-wide filter's step objects (its shading data stays).
RASTRO_EXPORT void Clear();

// Single steps on a whole image in place, independent of any chain settings.
RASTRO_EXPORT int32_t DropOutColor(CImg& img, tagDROPOUTCOLORINFO* info);
RASTRO_EXPORT int32_t EmphasisColor(CImg& img, tagEMPHASISCOLORINFO* info);
RASTRO_EXPORT int32_t EraseBackPage(CImg& img, tagERASEBACKPAGEINFO* info);
RASTRO_EXPORT int32_t ColorToGray(CImg& img);
RASTRO_EXPORT int32_t GRC(CImg& img, tagGRCINFO* info, ColorMode mode, bool errorDiffusion);
RASTRO_EXPORT int32_t EmphasisEdge(CImg& img, tagEMPHASISEDGEINFO* info);
RASTRO_EXPORT int32_t GrayToBinary(CImg& img, tagGRAYTOBINARYINFO* info);
RASTRO_EXPORT int32_t Inverse(CImg& img);
RASTRO_EXPORT int32_t PutImageOnSide(CImg& out, CImg& left, CImg& right);
RASTRO_EXPORT int32_t TextImageDirection(CImg& img, tagTEXTIMAGEDIRECTIONINFO* info);
RASTRO_EXPORT int32_t Rotate90x(CImg& img, tagROTATE90XINFO* info);
RASTRO_EXPORT int32_t IsBlankPage(CImg& img, tagBLANKPAGEINFO* info);

// Light calibration and shading on the process-wide filter.
RASTRO_EXPORT void AdjustLightFirst(tagADJUSTINFO* info);
RASTRO_EXPORT int32_t AdjustLightNext(CImg& band, tagADJUSTINFO* info);
RASTRO_EXPORT int32_t AdjustLightLast(CImg& outFront, CImg& outBack, CImg& band, tagADJUSTINFO* info);
// The shading data of one side from its white and black references; the light-curve
// block (size 0: none) corrects the white reference first.
RASTRO_EXPORT int32_t AdjustLightFix(CImg& white, CImg& black, tagADJUSTINFO* info, tagSIDE side,
                                     unsigned char* block, uint32_t size);

}  // namespace Vum::Rastro::ZTQ417
