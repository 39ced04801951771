// Moire reduction: resolution lowering with a symmetric low-pass mask applied across
// and down the page before decimation, so printed halftones do not beat.
//   ReduceMoire            the entry point (phases 0 create .. 5 whole page)
//   MakeSpreadCountTable   which source pixels or lines survive a size change
//   CVumReduceMoire        the work object kept in the record between phases
//   MaskFilterH, MaskFilterV, ResolutionConvertH, ResolutionConvertV
//                          its single steps on their own: the mask across or down at
//                          full size, and the decimation across or down without a mask
// The vertical window is centred on the line it filters (the top and bottom of the
// page are padded by repeating their line); the source buffer is never written.
#pragma once

#include <cstdint>
#include <vector>

#include "VumIp/ImageInfo.h"
#include "VumIp/ResolutionAnalysisInfo.h"

constexpr int32_t kReduceMoireBadPair = -1;
constexpr int32_t kReduceMoireBadRecord = -4;
// The images disagree with each other or with the record's sizes.
constexpr int32_t kReduceMoireMismatch = -1;

int32_t ReduceMoire(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info);

// The single steps share ReduceMoire's record and phases 0 create, 1 first band,
// 2 further band, 3 last band (which releases the work object) and 4 release, each
// keeping its work object at its own offset (MaskFilterV at ReduceMoire's).
//   MaskFilterH          each line masked across into the destination line (same width)
//   MaskFilterV          the lines masked down; a band's last lines come out with the next
//                        band, the page's with phase 3 (lRestLines: the lines held back)
//   ResolutionConvertH   each line's pixels kept by the x table (lDstWidth from lSrcWidth)
//   ResolutionConvertV   the lines kept by the y table (lDstHeight from lSrcHeight)
// A band writes the destination from its first line and sets its height to the
// lines written.
int32_t MaskFilterH(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info);
int32_t MaskFilterV(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info);
int32_t ResolutionConvertH(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info);
int32_t ResolutionConvertV(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info);

// Fills table with one entry per source element; returns the entries' sum (= out for
// in, out >= 1). Throws kReduceMoireNoMemory when in is below 1.
int32_t MakeSpreadCountTable(std::vector<uint16_t>& table, int32_t out, int32_t in);

// Index of the built-in mask for a resolution pair; throws kReduceMoireBadPair.
int32_t getIndex(int32_t target, int32_t source);
