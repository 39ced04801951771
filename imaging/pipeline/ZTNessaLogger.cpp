// The settings-record logger (see ZTNessaLogger.h). The line texts are fixed: tools
// that read the log compare them, tabs and padding included.
#include "pipeline/ZTNessaLogger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/VumLogger.h"

namespace Vum::Rastro::ZTQ417 {

namespace {

using Vum::VumLogger;

// The 32-bit pattern a field prints as.
template <class T>
unsigned u32(T value) {
    if constexpr (std::is_pointer_v<T>) {
        // Only the low 32 bits of an address are kept, so on a 64-bit platform the number tells a
        // null pointer from a usual one but does not give the full address.
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    } else {
        // Negative values wrap: -1 prints as 4294967295. A one-byte field comes out as a number,
        // not as a character.
        return static_cast<uint32_t>(value);
    }
}

unsigned lowBits(double value) {
    uint64_t bits = 0;
    // Copies the bit pattern instead of converting the number. The low half alone is returned, so
    // 1.0 gives 0, as its set bits all lie in the high half.
    std::memcpy(&bits, &value, sizeof bits);
    return static_cast<uint32_t>(bits);
}

void logLine(const char* text) {
    // The text goes in as an argument, so a percent sign in it would not be taken as a format.
    VumLogger::writeLog("%s", text);
}

// The label as the line begins, then the value in ten columns.
template <class T>
void logValue(const char* label, T value) {
    // Ten columns hold the largest 32-bit value, 4294967295, so values under labels of equal width
    // stay aligned.
    VumLogger::writeLog("%s%10u", label, u32(value));
}

void writeSubSize(uint32_t size) {
    logValue("\t    .ulSize                   ", size);
}

void writeSide(const char* side, const tagSIDEADJUSTINFO& s) {
    // ".<Side>AdjustInfo.<field>" padded to 28 characters, as the other lines.
    const auto line = [side](const char* field, unsigned value) {
        char name[64];
        std::snprintf(name, sizeof name, ".%sAdjustInfo.%s", side, field);
        // The longest name, ".FrontAdjustInfo.Reserved1", has 26 characters and gets two spaces;
        // ".BackAdjustInfo.Gain1" has 21 and gets seven. A field name long enough to pass 28 would
        // push its value out of the column.
        VumLogger::writeLog("    %-28s%10u", name, value);
    };
    // Of Gain1, and of Offset1 below, only the first element is logged.
    line("Gain1", s.Gain1[0]);
    line("Reserved1", s.Reserved1);
    line("Offset1", s.Offset1[0]);
    line("Reserved2", s.Reserved2);
    line("RedLED", s.RedLED);
    line("GreenLED", s.GreenLED);
    line("BlueLED", s.BlueLED);
    line("Reserved3", s.Reserved3);
    line("Reserved4", s.Reserved4);
    line("Reserved5", s.Reserved5);
}

void writeColorRecord(const char* label, const tagDROPOUTCOLORINFO* p) {
    // The pointer's own line is written for null as well, so the log shows that the record was
    // absent; its fields follow only when there is something to read.
    VumLogger::writeLog("%s%10u", label, u32(p));
    if (p == nullptr) {
        return;
    }
    writeSubSize(p->ulSize);
    // lpColor and lpNewColors are printed as addresses; the colours they point to are not read, so
    // nColorCount needs no check here.
    logValue("\t    .lpColor                  ", p->lpColor);
    logValue("\t    .lpNewColors              ", p->lpNewColors);
    logValue("\t    .nColorCount              ", p->nColorCount);
    logValue("\t    .nRange                   ", p->nRange);
}

void writePoint(const char* label, const Vum::tagPOINT& p) {
    VumLogger::writeLog("%s%10u, %10u", label, u32(p.x), u32(p.y));
}

void writeNormal(const Vum::Rastro::tagNORMALFILTERINFO& n) {
    logLine("<NORMALFILTERINFO>");
    // Each optional record below follows one pattern: first a line with its pointer, then its
    // fields if the pointer is not null. The number of lines therefore varies with the settings,
    // while their order is fixed.
    logValue("\t.ulSize                   ", n.ulSize);
    logValue("\t.bReduceMoire             ", n.bReduceMoire);

    logValue("\t.pDetectColorOrGrayInfo   ", n.pDetectColorOrGrayInfo);
    if (const auto* p = n.pDetectColorOrGrayInfo) {
        writeSubSize(p->ulSize);
        logValue("\t    .lSensitivityOfAutoColor  ", p->lSensitivityOfAutoColor);
        logValue("\t    .ulIntensityOfAutoColor   ", p->ulIntensityOfAutoColor);
        // The short form ends here; the longer forms' fields are read only when present.
        if (p->ulSize >= kDetectColorOrGrayInfoSizeMargins) {
            logValue("\t    .Mode                 ", p->Mode);
            logValue("\t    .lLength              ", p->lLength);
            logValue("\t    .lTopMargin           ", p->lTopMargin);
            logValue("\t    .lBottomMargin        ", p->lBottomMargin);
        }
    }

    writeColorRecord("\t.pDropOutColorInfo        ", n.pDropOutColorInfo);
    writeColorRecord("\t.pEmphasisColorInfo       ", n.pEmphasisColorInfo);

    logValue("\t.pEraseBackPageInfo       ", n.pEraseBackPageInfo);
    if (const auto* p = n.pEraseBackPageInfo) {
        writeSubSize(p->ulSize);
        logValue("\t    .ulCoefficient            ", p->ulCoefficient);
        logValue("\t    .ulThreshold              ", p->ulThreshold);
    }

    logValue("\t.pGRCInfo                 ", n.pGRCInfo);
    if (const auto* p = n.pGRCInfo) {
        writeSubSize(p->ulSize);
        logValue("\t    .ucBrightness             ", p->ucBrightness);
        logValue("\t    .ucContrast               ", p->ucContrast);
    }

    logValue("\t.pEmphasisEdgeInfo        ", n.pEmphasisEdgeInfo);
    if (const auto* p = n.pEmphasisEdgeInfo) {
        writeSubSize(p->ulSize);
        logValue("\t    .ulEmphasisLevel          ", p->ulEmphasisLevel);
    }

    logValue("\t.bAutoSize                ", n.bAutoSize);
    logValue("\t.bSkewCorrection          ", n.bSkewCorrection);

    logValue("\t.pTextImageDirectionInfo  ", n.pTextImageDirectionInfo);
    if (const auto* p = n.pTextImageDirectionInfo) {
        writeSubSize(p->ulSize);
        logValue("\t    .tidlang                  ", p->tidlang);
        logValue("\t    .tidcodepage              ", p->tidcodepage);
        logValue("\t    .nDeg                     ", p->nDeg);
        // logValue would convert the angle to a whole number, so 1.57 would print as 1. lowBits
        // keeps part of its bit pattern instead, and the result is an unsigned value that fits the
        // format.
        VumLogger::writeLog("\t    .dRad                     %10u", lowBits(p->dRad));
    }

    logValue("\t.pRotate90xInfo           ", n.pRotate90xInfo);
    if (const auto* p = n.pRotate90xInfo) {
        writeSubSize(p->ulSize);
        logValue("\t    .lDegree                  ", p->lDegree);
    }

    logValue("\t.pGrayToBinaryInfo        ", n.pGrayToBinaryInfo);
    if (const auto* p = n.pGrayToBinaryInfo) {
        writeSubSize(p->ulSize);
        logValue("\t    .Method                   ", p->Method);
        logValue("\t    .ulBrightness             ", p->ulBrightness);
        logValue("\t    .ulContrast               ", p->ulContrast);
    }

    logValue("\t.bInverse                 ", n.bInverse);

    logValue("\t.pBlankPageInfo\t\t      ", n.pBlankPageInfo);
    if (const auto* p = n.pBlankPageInfo) {
        writeSubSize(p->ulSize);
        logValue("\t    .lBlankSkipSlice          ", p->lBlankSkipSlice);
        logValue("\t    .bBlankPage               ", p->bBlankPage);
    }

    namespace at = Vum::Rastro::NormalFilterInfoOffset;
    using Vum::Rastro::isNormalFieldPresent;
    // From here on a field is read only when ulSize says that the caller's record reaches it;
    // reading without the test could run past the end of a shorter record. This one test, made for
    // bColorSaturation, covers bDetectResolution as well.
    if (isNormalFieldPresent(n.ulSize, at::bColorSaturation)) {
        logValue("\t.bDetectResolution    ", n.bDetectResolution);
        logValue("\t.bColorSaturation     ", n.bColorSaturation);
    }
    if (isNormalFieldPresent(n.ulSize, at::pEPubFilterInfo)) {
        logValue("\t.pEPubFilterInfo      ", n.pEPubFilterInfo);
        if (const auto* p = n.pEPubFilterInfo) {
            // This record, like the two after it, gets no size line, and its field is indented by
            // a single tab like the outer fields.
            logValue("\t.ulLevel                  ", p->ulLevel);
        }
    }
    // bPhotoMode, which shares the 76-byte form, is not written.
    if (isNormalFieldPresent(n.ulSize, at::bPhotoMode)) {
        // The test is made on bPhotoMode, but this pointer is the field it lets through.
        logValue("\t.pSkewCorrectionInfo  ", n.pSkewCorrectionInfo);
        if (const auto* p = n.pSkewCorrectionInfo) {
            logValue("\t.type                     ", p->type);
        }
    }
    if (isNormalFieldPresent(n.ulSize, at::pBinIPFilterInfo)) {
        logValue("\t.pBinIPFilterInfo  ", n.pBinIPFilterInfo);
        if (const auto* p = n.pBinIPFilterInfo) {
            logValue("\t.type                     ", p->type);
        }
    }
    logLine("</NORMALFILTERINFO>");
}

void writeImage(const Vum::tagIMAGEINFO& i) {
    logLine("<IMAGEINFO>");
    // The block leaves out ulSize and lpImage, so it cannot show whether the image has pixels.
    // tImageSize is the header's own figure and is not checked against the buffer.
    logValue("    .lXpos         ", i.lXpos);
    logValue("    .lYpos         ", i.lYpos);
    logValue("    .lWidth        ", i.lWidth);
    logValue("    .lHeight       ", i.lHeight);
    logValue("    .lSync         ", i.lSync);
    logValue("    .tImageSize    ", i.tImageSize);
    logValue("    .lBps          ", i.lBps);
    logValue("    .lSpp          ", i.lSpp);
    logValue("    .ulRGBOrder    ", i.ulRGBOrder);
    logValue("    .lXResolution  ", i.lXResolution);
    logValue("    .lYResolution  ", i.lYResolution);
    logLine("</IMAGEINFO>");
}

void writeSpecial(const tagSPECIALFILTERINFO& s) {
    logLine("<SPECIALFILTER>");
    logValue("\t.ulSize                   ", s.ulSize);

    logValue("\t.pShadingInfo             ", s.pShadingInfo);
    if (const auto* p = s.pShadingInfo) {
        writeSubSize(p->ulSize);
        // Only the header fields of the white and black images are logged, white first; their
        // pixels are not touched.
        writeImage(*static_cast<const Vum::tagIMAGEINFO*>(p->imgWhite));
        writeImage(*static_cast<const Vum::tagIMAGEINFO*>(p->imgBlack));
    }

    logValue("\t.pSRGBConversionInfo        ", s.pSRGBConversionInfo);
    if (const auto* p = s.pSRGBConversionInfo) {
        writeSubSize(p->ulSize);
        logValue("\t    .Type                     ", p->Type);
        // The name stands on the first row only. The other two labels are blanks of the same
        // width, a tab and 30 characters, so that the three columns of the matrix line up.
        const char* const labels[3] = {"\t    .Matrix                   ", "\t                              ",
                                       "\t                              "};
        for (int row = 0; row < 3; ++row) {
            VumLogger::writeLog("%s%10u, %10u, %10u", labels[row], u32(p->Matrix[row][0]),
                                u32(p->Matrix[row][1]), u32(p->Matrix[row][2]));
        }
    }

    logValue("\t.pDetect4PointsInfo       ", s.pDetect4PointsInfo);
    if (const auto* p = s.pDetect4PointsInfo) {
        writeSubSize(p->ulSize);
        writePoint("\t    .LeftTop                  ", p->LeftTop);
        writePoint("\t    .RightTop                 ", p->RightTop);
        writePoint("\t    .LeftBottom               ", p->LeftBottom);
        writePoint("\t    .RightBottom              ", p->RightBottom);
        // One line carries the four edges in the order left, top, right, bottom; a negative edge
        // wraps as in u32.
        VumLogger::writeLog("\t    .rectDoc                  %10u, %10u, %10u, %10u", u32(p->rectDoc.left),
                            u32(p->rectDoc.top), u32(p->rectDoc.right), u32(p->rectDoc.bottom));
        writePoint("\t    .vectorSlant              ", p->vectorSlant);
        VumLogger::writeLog("\t    .Size                     %10u, %10u", u32(p->Size.cx), u32(p->Size.cy));
        logValue("\t    .lTopMargin               ", p->lTopMargin);
        logValue("\t    .lBottomMargin            ", p->lBottomMargin);
        logValue("\t    .lLeftMargin              ", p->lLeftMargin);
        logValue("\t    .lRightMargin             ", p->lRightMargin);
        logValue("\t    .lTopTrim                 ", p->lTopTrim);
        logValue("\t    .lBottomTrim              ", p->lBottomTrim);
        logValue("\t    .lLeftTrim                ", p->lLeftTrim);
        logValue("\t    .lRightTrim               ", p->lRightTrim);
    }

    logValue("\t.pFeedingDirectionInfo    ", s.pFeedingDirectionInfo);
    if (const auto* p = s.pFeedingDirectionInfo) {
        writeSubSize(p->ulSize);
        logValue("\t    .ulDirection              ", p->ulDirection);
        logValue("\t    .lLength                  ", p->lLength);
        logValue("\t    .lTopMargin               ", p->lTopMargin);
        logValue("\t    .lBottomMargin            ", p->lBottomMargin);
    }

    logValue("\t.pRemoveShadowInfo        ", s.pRemoveShadowInfo);
    if (const auto* p = s.pRemoveShadowInfo) {
        writeSubSize(p->ulSize);
        logValue("\t    .lLength                  ", p->lLength);
        logValue("\t    .lScannerTopMargin        ", p->lScannerTopMargin);
        logValue("\t    .lScannerBottomMargin     ", p->lScannerBottomMargin);
    }

    // A plain field of the outer record, written whether or not the records before it were
    // present.
    logValue("\t.bCardScan                ", s.bCardScan);
    logLine("</SPECIALFILTER>");
}

// Little-endian 32-bit word.
void putWord(std::vector<uint8_t>& out, uint32_t v) {
    // The lowest byte goes first whatever the machine's own byte order: 0x01020304 is stored as 04
    // 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        // One call may take fewer bytes than asked, so the loop moves on by what was taken: 1000
        // bytes of which 600 were written leave 400 for the next round. A count of 0 is treated as
        // a failure, since otherwise the loop might not end. A size of 0 succeeds without a call.
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The raw dump: the 13 header words with the pixel pointer as 0, then the pixels.
void saveVum(const Vum::tagIMAGEINFO& info, const char* path) {
    std::vector<uint8_t> header;
    // This only saves regrowth. The header's length comes from the 13 putWord calls below, 52
    // bytes, and their order is the file's layout.
    header.reserve(Vum::kImageInfoSize);
    putWord(header, info.ulSize);
    // An address means nothing to a later reader of the file, but the word must stay to keep the
    // following ones in place.
    putWord(header, 0);
    putWord(header, u32(info.lXpos));
    putWord(header, u32(info.lYpos));
    putWord(header, u32(info.lWidth));
    putWord(header, u32(info.lHeight));
    putWord(header, u32(info.lSync));
    // Also the number of pixel bytes that follow. With a null lpImage the word keeps its value
    // although the file ends after the header.
    putWord(header, info.tImageSize);
    putWord(header, u32(info.lBps));
    putWord(header, u32(info.lSpp));
    putWord(header, info.ulRGBOrder);
    putWord(header, u32(info.lXResolution));
    putWord(header, u32(info.lYResolution));
    // A new file only: a name that appeared since the probe, or a dangling link, is
    // not written through.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // When the name has been taken in the meantime the dump is dropped; no further number is tried
    // and nothing is logged.
    if (fd < 0) {
        return;
    }
    // The pixels are tried only after the whole header went out. lpImage must point to at least
    // tImageSize readable bytes, as the count is taken from the header unchecked.
    const bool ok = writeAll(fd, header.data(), header.size()) &&
                    (info.lpImage == nullptr || writeAll(fd, info.lpImage, info.tImageSize));
    ::close(fd);
    if (!ok) {
        ::unlink(path);  // no half dump under a name the next dump would skip
    }
}

}  // namespace

void ZTNessaLogger::writeIMAGEINFO(const Vum::tagIMAGEINFO* info) {
    // The log switch is tested in the public methods only. The helpers above do not test it, so a
    // new caller must do so first. This is also the one record writer here that takes a pointer
    // and accepts null, writing nothing.
    if (!VumLogger::isLogOn() || info == nullptr) {
        return;
    }
    writeImage(*info);
}

void ZTNessaLogger::writeADJUSTINFO(const tagADJUSTINFO& info) {
    if (!VumLogger::isLogOn()) {
        return;
    }
    logLine("<ADJUSTINFO>");
    logValue("    .bDuplex                    ", info.bDuplex);
    logValue("    .lXResolution               ", info.lXResolution);
    logValue("    .ScanMode                   ", info.ScanMode);
    logValue("    .FrontLightSorce            ", info.FrontLightSorce);
    logValue("    .BackLightSorce             ", info.BackLightSorce);
    // Both sides are written whatever bDuplex says, so the block has the same number of lines for
    // one-sided scans.
    writeSide("Front", info.FrontAdjustInfo);
    writeSide("Back", info.BackAdjustInfo);
    logValue("    .ScanInfo\t                 ", info.ScanInfo);
    logLine("</ADJUSTINFO>");
}

void ZTNessaLogger::writeNORMALFILTERINFO(const Vum::Rastro::tagNORMALFILTERINFO& info) {
    if (VumLogger::isLogOn()) {
        writeNormal(info);
    }
}

void ZTNessaLogger::writeSPECIALFILTERINFO(const tagSPECIALFILTERINFO& info) {
    if (VumLogger::isLogOn()) {
        writeSpecial(info);
    }
}

void ZTNessaLogger::writeFILTERSIMPLEXINFO(const tagFILTERSIMPLEXINFO& info) {
    if (!VumLogger::isLogOn()) {
        return;
    }
    logLine("<FILTERSIMPLEXINFO>");
    logValue("\t.ulSize                   ", info.ulSize);
    // Both images are written, then one set of normal and one of special settings. The helpers
    // bring their own opening and closing lines, which thus stand nested inside this block.
    writeImage(info.ImageInfo[0]);
    writeImage(info.ImageInfo[1]);
    writeNormal(info.NormalFilterInfo);
    writeSpecial(info.SpecialFilterInfo);
    logLine("</FILTERSIMPLEXINFO>");
}

void ZTNessaLogger::writeFILTERDUPLEXINFO(const tagFILTERDUPLEXINFO& info) {
    if (!VumLogger::isLogOn()) {
        return;
    }
    logLine("<FILTERDUPLEXINFO>");
    logValue("\t.ulSize                   ", info.ulSize);
    writeImage(info.ImageInfo[0]);
    writeImage(info.ImageInfo[1]);
    // The records are grouped by kind, not by side: both images, both normal settings, then both
    // special ones, with index 0 before index 1. A reader has to pair the first of each group with
    // the first of the others.
    writeNormal(info.NormalFilterInfo[0]);
    writeNormal(info.NormalFilterInfo[1]);
    writeSpecial(info.SpecialFilterInfo[0]);
    writeSpecial(info.SpecialFilterInfo[1]);
    logLine("</FILTERDUPLEXINFO>");
}

void ZTNessaLogger::writeVum(const CImg& img, const char* prefix) {
    if (!VumLogger::isLogOn() || prefix == nullptr) {
        return;
    }
    // Takes the lowest free number: with 000 and 002 present the dump becomes 001. Once 000 to 999
    // are all taken, nothing is written.
    for (int n = 0; n < 1000; ++n) {
        char name[4096];
        // snprintf returns the length the full name would need, so a result of 4096 or more means
        // it was cut. Giving up at once is right because the number always has three digits, and
        // no later name would be shorter.
        if (std::snprintf(name, sizeof name, "%s%03d.vum", prefix, n) >= static_cast<int>(sizeof name)) {
            return;
        }
        // access follows links, so a link to nothing looks like a free name here; the exclusive
        // open in saveVum then refuses it.
        if (::access(name, F_OK) == 0) {
            continue;
        }
        saveVum(*static_cast<const Vum::tagIMAGEINFO*>(img), name);
        // At most one file per call: the search ends here even if saveVum could not write.
        return;
    }
}

void ZTNessaLogger::createLogger(const char* path) {
    VumLogger::createLogger(path);
}

}  // namespace Vum::Rastro::ZTQ417
