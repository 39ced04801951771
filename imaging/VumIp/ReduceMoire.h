// Moire reduction: resolution lowering with a symmetric low-pass mask applied across
// and down the page before decimation, so printed halftones do not beat.
//   ReduceMoire            the entry point (phases 0 create .. 5 whole page)
//   MakeSpreadCountTable   which source pixels or lines survive a size change
//   CVumReduceMoire        the work object kept in the record between phases
// The vertical window is centred on the line it filters (the top and bottom of the
// page are padded by repeating their line); the source buffer is never written.
#pragma once

#include <cstdint>
#include <vector>

#include "VumIp/ImageInfo.h"
#include "VumIp/ResolutionAnalysisInfo.h"

constexpr int32_t kReduceMoireBadPair = -1;
constexpr int32_t kReduceMoireBadRecord = -4;

int32_t ReduceMoire(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info);

// Fills table with one entry per source element; returns the entries' sum (= out for
// in, out >= 1). Throws kReduceMoireNoMemory when in is below 1.
int32_t MakeSpreadCountTable(std::vector<uint16_t>& table, int32_t out, int32_t in);

// Index of the built-in mask for a resolution pair; throws kReduceMoireBadPair.
int32_t getIndex(int32_t target, int32_t source);
