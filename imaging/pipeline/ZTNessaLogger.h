// ZTNessaLogger: the settings records a filter call was given, written into the
// library log one field per line, and raw dumps of images for inspection.
//
// Everything goes through Vum::VumLogger and happens only while the log is on;
// with the log off each function returns after one test. Values are printed with
// "%10u": signed fields as their unsigned 32-bit pattern, addresses as their low
// 32 bits, bytes and 16-bit fields widened.
#pragma once

#include "core/ImageInfo.h"
#include "core/Img.h"
#include "pipeline/FilterRecords.h"

namespace Vum::Rastro::ZTQ417 {

class ZTNessaLogger {
public:
    virtual ~ZTNessaLogger() = default;

    static void writeIMAGEINFO(const Vum::tagIMAGEINFO* info);
    static void writeADJUSTINFO(const tagADJUSTINFO& info);
    // The generic record with the step records it points to; the fields past the
    // record's own ulSize are neither read nor written.
    static void writeNORMALFILTERINFO(const Vum::Rastro::tagNORMALFILTERINFO& info);
    static void writeSPECIALFILTERINFO(const tagSPECIALFILTERINFO& info);
    static void writeFILTERSIMPLEXINFO(const tagFILTERSIMPLEXINFO& info);
    static void writeFILTERDUPLEXINFO(const tagFILTERDUPLEXINFO& info);

    // Dumps img into the first of "<prefix>000.vum" .. "<prefix>999.vum" that does not
    // exist: its 52-byte header in little-endian words (the pixel pointer as 0), then
    // its tImageSize pixel bytes. Nothing when all 1000 exist or the file cannot be
    // made; an existing file or link is never written through.
    static void writeVum(const CImg& img, const char* prefix);
    // Opens the library log on path (only when that file exists already).
    static void createLogger(const char* path);
};

}  // namespace Vum::Rastro::ZTQ417
