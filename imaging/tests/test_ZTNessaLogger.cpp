/*
 * Compares the text that ZTNessaLogger writes for image and filter records, line by line, with
 * golden strings built from a label and a ten-column number. The NessaLog fixture turns the log on
 * over an empty file; a test fills a record, calls one write method and compares log(), using
 * mark() to hide earlier output. Signed values and addresses appear as unsigned 32-bit numbers,
 * and a record's ulSize decides how many of its fields are logged. The last tests cover writeVum,
 * which dumps an image to a numbered file of its own and does nothing while the log is off.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "TempDir.h"
#include "core/VumLogger.h"
#include "pipeline/ZTNessaLogger.h"

using namespace Vum::Rastro;
using namespace Vum::Rastro::ZTQ417;
using Vum::VumLogger;
using ztq::test::readFile;
using ztq::test::TempDir;
using ztq::test::writeFile;

namespace {

// One golden line: the label as the log shows it, then the value in ten columns.
std::string L(const std::string& label, unsigned value) {
    // A 32-bit value has at most ten digits, so with the terminator 11 of the 16 bytes are used
    // and the width is exactly ten. L("x", 56) gives x, eight spaces, 56 and a newline.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%10u", value);
    return label + digits + "\n";
}

// An address as the log shows it: its low 32 bits.
unsigned addr(const void* p) {
    // The cast goes through uintptr_t because a 64-bit pointer cannot be cast straight to a 32-bit
    // integer. The upper half is then dropped: 0x7ffd12345678 becomes 0x12345678.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// ZTNessaLogger::createLogger switches on the same log that VumLogger reports on and releases, so
// one release in TearDown is enough.
class NessaLog : public ::testing::Test {
protected:
    void SetUp() override {
        // The empty file has to exist before createLogger runs, since a missing file leaves the
        // log off.
        writeFile(path, "");
        ZTNessaLogger::createLogger(path.c_str());
        ASSERT_TRUE(VumLogger::isLogOn());
    }
    void TearDown() override { VumLogger::releaseLogger(); }
    // m_mark is a byte offset into the file and starts at 0, so without a mark() the whole log is
    // returned. The file must not get shorter after a mark(): substr throws when the offset lies
    // past the end.
    std::string log() const { return readFile(path).substr(m_mark); }
    // Later log() calls show only what was written after this call.
    void mark() { m_mark = readFile(path).size(); }

    TempDir dir;
    // Must stay below dir: members are initialised in the order they are declared, and this
    // initialiser uses dir.
    std::filesystem::path path = dir / "Rastro.log";

private:
    size_t m_mark = 0;
};

// The numbers fit together as a real page would: 2552 pixels of 3 bytes make a line of 7656 bytes,
// and 3300 such lines make tImageSize. The position of -1 is there to show how a negative value is
// logged.
Vum::tagIMAGEINFO sampleImage() {
    Vum::tagIMAGEINFO i{};
    i.ulSize = 52;
    i.lXpos = -1;
    i.lYpos = 2;
    i.lWidth = 2552;
    i.lHeight = 3300;
    i.lSync = 7656;
    i.tImageSize = 7656u * 3300u;
    i.lBps = 8;
    i.lSpp = 3;
    i.ulRGBOrder = 1;
    i.lXResolution = 300;
    i.lYResolution = 600;
    return i;
}

// The label order is the order of the log. ulSize has no line here although the sample sets it,
// and the position -1 comes out as 2^32 - 1 = 4294967295.
std::string sampleImageGolden() {
    return "<IMAGEINFO>\n" + L("    .lXpos         ", 4294967295u) + L("    .lYpos         ", 2) +
           L("    .lWidth        ", 2552) + L("    .lHeight       ", 3300) + L("    .lSync         ", 7656) +
           L("    .tImageSize    ", 7656u * 3300u) + L("    .lBps          ", 8) +
           L("    .lSpp          ", 3) + L("    .ulRGBOrder    ", 1) + L("    .lXResolution  ", 300) +
           L("    .lYResolution  ", 600) + "</IMAGEINFO>\n";
}

}  // namespace

TEST_F(NessaLog, ImageDescription) {
    const Vum::tagIMAGEINFO i = sampleImage();
    ZTNessaLogger::writeIMAGEINFO(&i);
    EXPECT_EQ(log(), sampleImageGolden());
}

TEST_F(NessaLog, LightAdjustmentRecord) {
    tagADJUSTINFO a{};
    a.ulSize = 68;
    a.bDuplex = 1;
    a.lXResolution = 600;
    a.ScanMode = 2;
    a.FrontLightSorce = 4;
    a.BackLightSorce = 0;
    // Gain1 and Offset1 hold three values, but the log shows the first of them. The front side has
    // three different ones, so 0x20 (logged as 32) and 0x30 (logged as 48) prove which was picked.
    // The back side numbers its last six fields 1 to 6 to reveal any swap.
    a.FrontAdjustInfo = {{0x20, 0x21, 0x22}, 0, {0x30, 0x31, 0x32}, 0, 900, 800, 700, 0, 0, 0};
    a.BackAdjustInfo = {{0x40, 0x40, 0x40}, 0, {0x50, 0x50, 0x50}, 0, 1, 2, 3, 4, 5, 6};
    a.ScanInfo = 0xFEFE;
    // This flag has no line in the golden text, and neither has ulSize.
    a.bAdjustComplete = 1;
    ZTNessaLogger::writeADJUSTINFO(a);
    const std::string golden =
        "<ADJUSTINFO>\n" + L("    .bDuplex                    ", 1) +
        L("    .lXResolution               ", 600) + L("    .ScanMode                   ", 2) +
        L("    .FrontLightSorce            ", 4) + L("    .BackLightSorce             ", 0) +
        L("    .FrontAdjustInfo.Gain1      ", 0x20) + L("    .FrontAdjustInfo.Reserved1  ", 0) +
        L("    .FrontAdjustInfo.Offset1    ", 0x30) + L("    .FrontAdjustInfo.Reserved2  ", 0) +
        L("    .FrontAdjustInfo.RedLED     ", 900) + L("    .FrontAdjustInfo.GreenLED   ", 800) +
        L("    .FrontAdjustInfo.BlueLED    ", 700) + L("    .FrontAdjustInfo.Reserved3  ", 0) +
        L("    .FrontAdjustInfo.Reserved4  ", 0) + L("    .FrontAdjustInfo.Reserved5  ", 0) +
        L("    .BackAdjustInfo.Gain1       ", 0x40) + L("    .BackAdjustInfo.Reserved1   ", 0) +
        L("    .BackAdjustInfo.Offset1     ", 0x50) + L("    .BackAdjustInfo.Reserved2   ", 0) +
        L("    .BackAdjustInfo.RedLED      ", 1) + L("    .BackAdjustInfo.GreenLED    ", 2) +
        L("    .BackAdjustInfo.BlueLED     ", 3) + L("    .BackAdjustInfo.Reserved3   ", 4) +
        L("    .BackAdjustInfo.Reserved4   ", 5) + L("    .BackAdjustInfo.Reserved5   ", 6) +
        L("    .ScanInfo\t                 ", 0xFEFE) + "</ADJUSTINFO>\n";
    EXPECT_EQ(log(), golden);
}

// The shortest form with a short colour-or-gray record: three sub-lines there and
// none of the lines of the longer forms, whatever the slot holds past 56 bytes.
TEST_F(NessaLog, ShortNormalRecord) {
    tagDETECTCOLORORGRAYINFO colour{};
    // Twelve bytes cover three 32-bit fields, ulSize itself and the two after it, so the record
    // gives three sub-lines. The sensitivity of -3 is logged as 4294967293.
    colour.ulSize = 12;
    colour.lSensitivityOfAutoColor = -3;
    colour.ulIntensityOfAutoColor = 40;
    colour.Mode = 99;  // past its size: not read
    // Two fields of four bytes match the size of 8. The angle -90 appears as 2^32 - 90 =
    // 4294967206.
    tagROTATE90XINFO rotate{8, -90};
    tagNORMALFILTERINFO n{};
    n.ulSize = 56;
    n.pDetectColorOrGrayInfo = &colour;
    n.pRotate90xInfo = &rotate;
    n.bSkewCorrection = 1;
    // Lies past the 56 bytes that ulSize declares, so the golden text has no line for it even
    // though it is set.
    n.bDetectResolution = 1;
    n.pEPubFilterInfo = reinterpret_cast<tagEPUBFILTERINFO*>(0x10);  // never followed
    ZTNessaLogger::writeNORMALFILTERINFO(n);
    const std::string golden =
        "<NORMALFILTERINFO>\n" + L("\t.ulSize                   ", 56) +
        L("\t.bReduceMoire             ", 0) + L("\t.pDetectColorOrGrayInfo   ", addr(&colour)) +
        L("\t    .ulSize                   ", 12) + L("\t    .lSensitivityOfAutoColor  ", 4294967293u) +
        L("\t    .ulIntensityOfAutoColor   ", 40) + L("\t.pDropOutColorInfo        ", 0) +
        L("\t.pEmphasisColorInfo       ", 0) + L("\t.pEraseBackPageInfo       ", 0) +
        L("\t.pGRCInfo                 ", 0) + L("\t.pEmphasisEdgeInfo        ", 0) +
        L("\t.bAutoSize                ", 0) + L("\t.bSkewCorrection          ", 1) +
        L("\t.pTextImageDirectionInfo  ", 0) + L("\t.pRotate90xInfo           ", addr(&rotate)) +
        L("\t    .ulSize                   ", 8) + L("\t    .lDegree                  ", 4294967206u) +
        L("\t.pGrayToBinaryInfo        ", 0) + L("\t.bInverse                 ", 0) +
        L("\t.pBlankPageInfo\t\t      ", 0) + "</NORMALFILTERINFO>\n";
    EXPECT_EQ(log(), golden);
}

// Each longer form adds its lines; the 80-byte form with every record set.
TEST_F(NessaLog, FullNormalRecordAndItsForms) {
    // The size of 36 covers nine fields, but the log stops after lBottomMargin: the last two
    // values, 7 and 8, have no line in colourLines.
    tagDETECTCOLORORGRAYINFO colour{36, 1, 2, 3, 4, 5, 6, 7, 8};
    tagDROPOUTCOLORINFO drop{24, 1, 2, 3, 4, 0};
    tagERASEBACKPAGEINFO erase{12, 30, 40};
    tagGRCINFO grc{};
    // Of this large record the log shows the size, the brightness and the contrast.
    grc.ulSize = 1032;
    grc.ucBrightness = 128;
    grc.ucContrast = 200;
    tagEMPHASISEDGEINFO edge{8, 2};
    tagTEXTIMAGEDIRECTIONINFO text{24, 1, 932, 270, 0.0};
    // This is 270 degrees in radians, the same angle as nDeg. A double does not fit the ten-column
    // format, so the log shows the low 32 bits of its bit pattern. memcpy reads that pattern
    // without breaking the aliasing rules.
    text.dRad = 4.71238898038469;
    uint64_t radBits = 0;
    std::memcpy(&radBits, &text.dRad, sizeof radBits);
    tagGRAYTOBINARYINFO bin{16, 13, 128, 0};
    tagBLANKPAGEINFO blank{12, 5, 1};
    tagEPUBFILTERINFO epub{8, 3};
    tagSKEWCORRECTIONINFO skew{8, 1};
    tagBINIPFILTERINFO binip{8, 2};
    tagNORMALFILTERINFO n{};
    n.bReduceMoire = 1;
    n.pDetectColorOrGrayInfo = &colour;
    n.pDropOutColorInfo = &drop;
    // Both colour slots take the same record type, so one record serves both and dropLines is used
    // twice in the golden text, after the same address.
    n.pEmphasisColorInfo = &drop;
    n.pEraseBackPageInfo = &erase;
    n.pGRCInfo = &grc;
    n.pEmphasisEdgeInfo = &edge;
    n.bAutoSize = 1;
    n.pTextImageDirectionInfo = &text;
    n.pGrayToBinaryInfo = &bin;
    n.bInverse = 1;
    n.pBlankPageInfo = &blank;
    n.bDetectResolution = 1;
    n.bColorSaturation = 0;
    n.pEPubFilterInfo = &epub;
    n.pSkewCorrectionInfo = &skew;
    // Set to 1 although no form has a line for it; a new line for this field would break the
    // golden text.
    n.bPhotoMode = 1;
    n.pBinIPFilterInfo = &binip;

    const auto a = addr;
    const std::string colourLines =
        L("\t.pDetectColorOrGrayInfo   ", a(&colour)) + L("\t    .ulSize                   ", 36) +
        L("\t    .lSensitivityOfAutoColor  ", 1) + L("\t    .ulIntensityOfAutoColor   ", 2) +
        L("\t    .Mode                 ", 3) + L("\t    .lLength              ", 4) +
        L("\t    .lTopMargin           ", 5) + L("\t    .lBottomMargin        ", 6);
    const std::string dropLines =
        L("\t    .ulSize                   ", 24) + L("\t    .lpColor                  ", 1) +
        L("\t    .lpNewColors              ", 2) + L("\t    .nColorCount              ", 3) +
        L("\t    .nRange                   ", 4);
    const std::string head =
        L("\t.bReduceMoire             ", 1) + colourLines + L("\t.pDropOutColorInfo        ", a(&drop)) +
        dropLines + L("\t.pEmphasisColorInfo       ", a(&drop)) + dropLines +
        L("\t.pEraseBackPageInfo       ", a(&erase)) + L("\t    .ulSize                   ", 12) +
        L("\t    .ulCoefficient            ", 30) + L("\t    .ulThreshold              ", 40) +
        L("\t.pGRCInfo                 ", a(&grc)) + L("\t    .ulSize                   ", 1032) +
        L("\t    .ucBrightness             ", 128) + L("\t    .ucContrast               ", 200) +
        L("\t.pEmphasisEdgeInfo        ", a(&edge)) + L("\t    .ulSize                   ", 8) +
        L("\t    .ulEmphasisLevel          ", 2) + L("\t.bAutoSize                ", 1) +
        L("\t.bSkewCorrection          ", 0) + L("\t.pTextImageDirectionInfo  ", a(&text)) +
        L("\t    .ulSize                   ", 24) + L("\t    .tidlang                  ", 1) +
        L("\t    .tidcodepage              ", 932) + L("\t    .nDeg                     ", 270) +
        L("\t    .dRad                     ", static_cast<uint32_t>(radBits)) +
        L("\t.pRotate90xInfo           ", 0) + L("\t.pGrayToBinaryInfo        ", a(&bin)) +
        L("\t    .ulSize                   ", 16) + L("\t    .Method                   ", 13) +
        L("\t    .ulBrightness             ", 128) + L("\t    .ulContrast               ", 0) +
        L("\t.bInverse                 ", 1) + L("\t.pBlankPageInfo\t\t      ", a(&blank)) +
        L("\t    .ulSize                   ", 12) + L("\t    .lBlankSkipSlice          ", 5) +
        L("\t    .bBlankPage               ", 1);
    // The tails add up, each longer form keeping the lines of the shorter one. The sizes count a
    // pointer as four bytes, whatever the platform uses: the single pointer of form68 takes the
    // size from 64 to 68.
    const std::string form64 = L("\t.bDetectResolution    ", 1) + L("\t.bColorSaturation     ", 0);
    // In this form and the two after it, the value behind the pointer is logged with a single tab,
    // as if it were a field of the outer record, and the size of the pointed-to record is left
    // out.
    const std::string form68 = L("\t.pEPubFilterInfo      ", a(&epub)) + L("\t.ulLevel                  ", 3);
    const std::string form76 = L("\t.pSkewCorrectionInfo  ", a(&skew)) + L("\t.type                     ", 1);
    const std::string form80 = L("\t.pBinIPFilterInfo  ", a(&binip)) + L("\t.type                     ", 2);

    struct Case {
        uint32_t size;
        std::string tail;
    };
    const Case cases[] = {{56, ""},
                          {64, form64},
                          {68, form64 + form68},
                          {76, form64 + form68 + form76},
                          {80, form64 + form68 + form76 + form80}};
    // One record serves all five cases and nothing but ulSize changes. In the 56-byte case the
    // later pointers are still set, so an empty tail proves that the size, not a null pointer,
    // ends the output. mark() must come before the write, or the output of the previous case would
    // be compared too.
    for (const Case& c : cases) {
        mark();
        n.ulSize = c.size;
        ZTNessaLogger::writeNORMALFILTERINFO(n);
        EXPECT_EQ(log(), "<NORMALFILTERINFO>\n" + L("\t.ulSize                   ", c.size) + head + c.tail +
                             "</NORMALFILTERINFO>\n")
            << c.size;
    }
}

TEST_F(NessaLog, ModelRecordAndSimplexRequest) {
    // The matrix has negative entries on purpose: -3 and -135 go through the same unsigned format
    // and appear as 4294967293 and 4294967161.
    tagSRGBCONVERSIONINFO srgb{44, 2, {{831, 167, 24}, {133, 892, -3}, {217, -135, 941}}};
    tagDETECT4POINTSINFO corners{};
    corners.ulSize = 104;
    corners.LeftTop = {10, 20};
    corners.RightTop = {110, 21};
    corners.LeftBottom = {9, 220};
    corners.RightBottom = {109, 221};
    corners.rectDoc = {9, 20, 110, 221};
    corners.vectorSlant = {100, -1};
    corners.Size = {101, 201};
    corners.lTopMargin = 118;
    corners.lBottomMargin = 119;
    corners.lLeftMargin = 1;
    corners.lRightMargin = 2;
    corners.lTopTrim = 3;
    corners.lBottomTrim = 4;
    corners.lLeftTrim = 5;
    corners.lRightTrim = 6;
    corners.lScanDirection = 7;  // not written
    tagFEEDINGDIRECTIONINFO feed{20, 180, 3508, 118, 119};
    tagREMOVESHADOWINFO shadow{16, 3508, 118, 119};
    tagCOLORGAPCORRECTINFO gap{4};
    tagSHADINGINFO shading;
    // Four 16-bit samples give a line of 8 bytes and, with one line, an image of 8 bytes, as the
    // white golden text expects. The other image is never created, so its description is all
    // zeros. The test does not set the record's ulSize either; the expected 116 comes from the
    // record's own initial state.
    ASSERT_TRUE(shading.imgWhite.createImg(4, 1, 16, 1, Vum::PIXEL_ORDER));

    tagFILTERSIMPLEXINFO req{};
    req.ulSize = 220;
    req.ImageInfo[0] = sampleImage();
    req.ImageInfo[1] = sampleImage();
    req.NormalFilterInfo.ulSize = 56;
    tagSPECIALFILTERINFO& s = req.SpecialFilterInfo;
    s.ulSize = 32;
    s.pShadingInfo = &shading;
    s.pSRGBConversionInfo = &srgb;
    s.pDetect4PointsInfo = &corners;
    s.pFeedingDirectionInfo = &feed;
    s.pRemoveShadowInfo = &shadow;
    s.bCardScan = 1;
    s.pColorGapCorrectInfo = &gap;  // not written

    const auto a = addr;
    // Builds the rest of a line that holds several values, ten columns each with a comma and a
    // space between them. {100, -1} gives seven spaces, 100, the comma and space, then 4294967295.
    const auto vals = [](std::initializer_list<int32_t> v) {
        std::string out;
        for (int32_t x : v) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%10u", static_cast<uint32_t>(x));
            out += (out.empty() ? "" : ", ") + std::string(buf);
        }
        return out + "\n";
    };
    std::string white = "<IMAGEINFO>\n" + L("    .lXpos         ", 0) + L("    .lYpos         ", 0) +
                        L("    .lWidth        ", 4) + L("    .lHeight       ", 1) +
                        L("    .lSync         ", 8) + L("    .tImageSize    ", 8) +
                        L("    .lBps          ", 16) + L("    .lSpp          ", 1) +
                        L("    .ulRGBOrder    ", 0) + L("    .lXResolution  ", 0) +
                        L("    .lYResolution  ", 0) + "</IMAGEINFO>\n";
    std::string black = "<IMAGEINFO>\n";
    // The eleven labels are the same as in white, in the same order, with 0 as the value of each.
    for (const char* label :
         {"    .lXpos         ", "    .lYpos         ", "    .lWidth        ", "    .lHeight       ",
          "    .lSync         ", "    .tImageSize    ", "    .lBps          ", "    .lSpp          ",
          "    .ulRGBOrder    ", "    .lXResolution  ", "    .lYResolution  "}) {
        black += L(label, 0);
    }
    black += "</IMAGEINFO>\n";
    // The three matrix rows share one label: the second and third start with blanks of the same
    // width so that the columns line up. After bCardScan the record closes, so the colour gap
    // pointer leaves no trace.
    const std::string special =
        "<SPECIALFILTER>\n" + L("\t.ulSize                   ", 32) +
        L("\t.pShadingInfo             ", a(&shading)) + L("\t    .ulSize                   ", 116) + white +
        black + L("\t.pSRGBConversionInfo        ", a(&srgb)) + L("\t    .ulSize                   ", 44) +
        L("\t    .Type                     ", 2) + "\t    .Matrix                   " + vals({831, 167, 24}) +
        "\t                              " + vals({133, 892, -3}) + "\t                              " +
        vals({217, -135, 941}) + L("\t.pDetect4PointsInfo       ", a(&corners)) +
        L("\t    .ulSize                   ", 104) + "\t    .LeftTop                  " + vals({10, 20}) +
        "\t    .RightTop                 " + vals({110, 21}) + "\t    .LeftBottom               " +
        vals({9, 220}) + "\t    .RightBottom              " + vals({109, 221}) +
        "\t    .rectDoc                  " + vals({9, 20, 110, 221}) + "\t    .vectorSlant              " +
        vals({100, -1}) + "\t    .Size                     " + vals({101, 201}) +
        L("\t    .lTopMargin               ", 118) + L("\t    .lBottomMargin            ", 119) +
        L("\t    .lLeftMargin              ", 1) + L("\t    .lRightMargin             ", 2) +
        L("\t    .lTopTrim                 ", 3) + L("\t    .lBottomTrim              ", 4) +
        L("\t    .lLeftTrim                ", 5) + L("\t    .lRightTrim               ", 6) +
        L("\t.pFeedingDirectionInfo    ", a(&feed)) + L("\t    .ulSize                   ", 20) +
        L("\t    .ulDirection              ", 180) + L("\t    .lLength                  ", 3508) +
        L("\t    .lTopMargin               ", 118) + L("\t    .lBottomMargin            ", 119) +
        L("\t.pRemoveShadowInfo        ", a(&shadow)) + L("\t    .ulSize                   ", 16) +
        L("\t    .lLength                  ", 3508) + L("\t    .lScannerTopMargin        ", 118) +
        L("\t    .lScannerBottomMargin     ", 119) + L("\t.bCardScan                ", 1) +
        "</SPECIALFILTER>\n";

    // The special record is checked alone first, so that its text can then serve as the known end
    // of the whole request.
    ZTNessaLogger::writeSPECIALFILTERINFO(s);
    EXPECT_EQ(log(), special);

    mark();
    ZTNessaLogger::writeFILTERSIMPLEXINFO(req);
    const std::string text = log();
    // The request starts with its size and both image descriptions, then opens the normal record.
    // The lines inside that record are not compared here; the start and the end of the text are.
    const std::string head = "<FILTERSIMPLEXINFO>\n" + L("\t.ulSize                   ", 220) +
                             sampleImageGolden() + sampleImageGolden() + "<NORMALFILTERINFO>\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    const std::string tail = special + "</FILTERSIMPLEXINFO>\n";
    // Stops the test when the text is too short. Without it the subtraction below would wrap round
    // and substr would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(NessaLog, DuplexRequestWritesBothSidesInOrder) {
    tagFILTERDUPLEXINFO req{};
    req.ulSize = 336;
    // The two sides get different sizes, 56 and 80, so that the order of their normal records
    // shows in the result.
    req.NormalFilterInfo[0].ulSize = 56;
    req.NormalFilterInfo[1].ulSize = 80;
    req.bFolio = 1;
    ZTNessaLogger::writeFILTERDUPLEXINFO(req);
    const std::string text = log();
    std::string tags;
    size_t start = 0;
    // Reduces the log to its tags and the sizes of the main records, which makes the order
    // readable in one string.
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        if (line[0] == '<') {
            tags += line;
        } else if (line.find(".ulSize ") == 1) {
            // Position 1 means right after a single tab, so the sizes of nested records, which
            // stand four blanks further in, are passed over. The last three columns are kept: 336
            // gives [336], 56 gives [ 56] and 0 gives [  0].
            tags += "[" + line.substr(line.size() - 3) + "]";
        }
        start = end + 1;
    }
    // Records are grouped by kind, not by side: two images, then two normal records, then two
    // special ones. A special record of size 0 still writes its tags and its size.
    EXPECT_EQ(tags,
              "<FILTERDUPLEXINFO>[336]<IMAGEINFO></IMAGEINFO><IMAGEINFO></IMAGEINFO>"
              "<NORMALFILTERINFO>[ 56]</NORMALFILTERINFO><NORMALFILTERINFO>[ 80]</NORMALFILTERINFO>"
              "<SPECIALFILTER>[  0]</SPECIALFILTER><SPECIALFILTER>[  0]</SPECIALFILTER></FILTERDUPLEXINFO>");
}

// Does not use the fixture, which would create the file and turn the log on.
TEST(NessaLogOff, NothingIsWrittenOrCreated) {
    TempDir dir;
    const auto logPath = dir / "Rastro.log";
    ZTNessaLogger::createLogger(logPath.c_str());  // no such file: the log stays off
    ASSERT_FALSE(VumLogger::isLogOn());
    // Records that would crash if they were read: with the log off nothing is.
    tagFILTERSIMPLEXINFO req{};
    req.ulSize = 220;
    req.NormalFilterInfo.ulSize = 80;
    req.NormalFilterInfo.pGRCInfo = reinterpret_cast<tagGRCINFO*>(0x8);
    ZTNessaLogger::writeFILTERSIMPLEXINFO(req);
    ZTNessaLogger::writeNORMALFILTERINFO(req.NormalFilterInfo);
    ZTNessaLogger::writeADJUSTINFO(tagADJUSTINFO{});
    CImg img;
    ASSERT_TRUE(img.createImg(3, 2, 8, 1, Vum::PIXEL_ORDER));
    // The dump goes to a file of its own but obeys the same switch, so the directory must still be
    // empty at the end.
    ZTNessaLogger::writeVum(img, (dir / "dump").c_str());
    EXPECT_FALSE(std::filesystem::exists(logPath));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(NessaLog, RawDumpTakesTheFirstFreeNumber) {
    CImg img;
    // A width of 3 with a line of 4 bytes leaves one byte of padding per line, and the dump is
    // expected to contain it: 2 lines of 4 bytes make 8.
    ASSERT_TRUE(img.createImg(1, 2, 3, 2, 4, 8, 1, Vum::PIXEL_ORDER, 300, -1));
    // The conversion gives access to the image's own description, so writing through lpImage
    // changes the pixels that writeVum will dump.
    Vum::tagIMAGEINFO& info = *static_cast<Vum::tagIMAGEINFO*>(img);
    for (uint32_t k = 0; k < info.tImageSize; ++k) {
        info.lpImage[k] = static_cast<uint8_t>(0xA0 + k);
    }
    const std::string prefix = (dir / "page").string();
    // The gap between 000 and 002 shows that the search starts at zero and takes the first free
    // number, not the one after the highest.
    writeFile(prefix + "000.vum", "taken");
    writeFile(prefix + "002.vum", "taken");
    ZTNessaLogger::writeVum(img, prefix.c_str());

    EXPECT_EQ(readFile(prefix + "000.vum"), "taken");
    const std::string dump = readFile(prefix + "001.vum");
    // Thirteen words of four bytes make the 52-byte header, and 52 is also its first word. After
    // the second word, 0, come the createImg arguments in order, with the image size 8 put in
    // after the line length 4.
    const uint32_t words[13] = {52, 0, 1, 2, 3, 2, 4, 8, 8, 1, 0, 300, 0xFFFFFFFFu};
    std::string expected;
    for (uint32_t w : words) {
        // Writes each word with its low byte first, so 300 becomes 2C 01 00 00 whatever the byte
        // order of the machine running the test.
        for (int shift = 0; shift < 32; shift += 8) {
            expected += static_cast<char>((w >> shift) & 0xFF);
        }
    }
    for (uint32_t k = 0; k < 8; ++k) {
        expected += static_cast<char>(0xA0 + k);
    }
    EXPECT_EQ(dump, expected);

    // The first dump now holds 001 itself, so the search passes 000, 001 and 002.
    ZTNessaLogger::writeVum(img, prefix.c_str());
    EXPECT_EQ(readFile(prefix + "003.vum"), expected);  // 002 was taken
}

TEST_F(NessaLog, RawDumpWritesNothingWhenEveryNumberIsTaken) {
    const std::string prefix = (dir / "full").string();
    // Three digits allow 000 to 999, so these thousand empty files use up the whole range.
    for (int n = 0; n < 1000; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.vum", n);
        writeFile(prefix + name, "");
    }
    CImg img;
    ASSERT_TRUE(img.createImg(3, 2, 8, 1, Vum::PIXEL_ORDER));
    ZTNessaLogger::writeVum(img, prefix.c_str());
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        // The fixture's Rastro.log lies in the same directory, so the extension has to be tested.
        // The count shows that no file was added, and the size of 0 that none was overwritten.
        files += entry.path().extension() == ".vum" ? 1 : 0;
        if (entry.path().extension() == ".vum") {
            ASSERT_EQ(std::filesystem::file_size(entry.path()), 0u) << entry.path();
        }
    }
    EXPECT_EQ(files, 1000u);
}
