/*
 * Checks the records that carry a filter request, which come in several sizes, and the conversions
 * between them. Sizes are compared as declared constants, not with sizeof. A normal record filled
 * in every field is then copied at each accepted size to see which fields come across. A one-sided
 * request is widened to the two-sided layout and from there reduced to the generic settings, and
 * last the shading record is assigned to see that its images are duplicated.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "pipeline/FilterRecords.h"

using namespace Vum::Rastro;
using namespace Vum::Rastro::ZTQ417;

namespace {

// Distinct non-zero addresses; the copy only moves them, never follows them.
template <class T>
T* fakePtr(uintptr_t n) {
    return reinterpret_cast<T*>(n * 0x100);
}

// A normal record with every field set to a distinct non-zero value.
tagNORMALFILTERINFO fullNormal(uint32_t size) {
    // The size is the only thing the argument changes: fields beyond that size are filled as well.
    // That lets the copy test see whether a field outside the declared form leaks through.
    tagNORMALFILTERINFO n{};
    n.ulSize = size;
    n.bReduceMoire = 1;
    n.pDetectColorOrGrayInfo = fakePtr<tagDETECTCOLORORGRAYINFO>(1);
    n.pDropOutColorInfo = fakePtr<tagDROPOUTCOLORINFO>(2);
    n.pEmphasisColorInfo = fakePtr<tagEMPHASISCOLORINFO>(3);
    n.pEraseBackPageInfo = fakePtr<tagERASEBACKPAGEINFO>(4);
    n.pGRCInfo = fakePtr<tagGRCINFO>(5);
    n.pEmphasisEdgeInfo = fakePtr<tagEMPHASISEDGEINFO>(6);
    n.bAutoSize = 1;
    n.bSkewCorrection = 1;
    n.pTextImageDirectionInfo = fakePtr<tagTEXTIMAGEDIRECTIONINFO>(7);
    n.pRotate90xInfo = fakePtr<tagROTATE90XINFO>(8);
    n.pGrayToBinaryInfo = fakePtr<tagGRAYTOBINARYINFO>(9);
    n.bInverse = 1;
    n.pBlankPageInfo = fakePtr<tagBLANKPAGEINFO>(10);
    // The flags from here on hold 11, 12 and 15 instead of 1, so a value taken from the wrong
    // field is noticed.
    n.bDetectResolution = 11;
    n.bColorSaturation = 12;
    n.pEPubFilterInfo = fakePtr<tagEPUBFILTERINFO>(13);
    n.pSkewCorrectionInfo = fakePtr<tagSKEWCORRECTIONINFO>(14);
    n.bPhotoMode = 15;
    n.pBinIPFilterInfo = fakePtr<tagBINIPFILTERINFO>(16);
    return n;
}

}  // namespace

TEST(FilterRecords, DeclaredSizes) {
    struct Case {
        const char* name;
        uint32_t constant;
        uint32_t declared;
    };
    const Case cases[] = {
        {"tagFILTERSIMPLEXINFO", kFilterSimplexInfoSize, 220},
        {"tagFILTERDUPLEXINFO", kFilterDuplexInfoSize, 336},
        {"tagNORMALFILTERINFO", kNormalFilterInfoSize, 80},
        {"tagNORMALFILTERINFO 56", kNormalFilterInfoSize56, 56},
        {"tagNORMALFILTERINFO 64", kNormalFilterInfoSize64, 64},
        {"tagNORMALFILTERINFO 68", kNormalFilterInfoSize68, 68},
        {"tagNORMALFILTERINFO 76", kNormalFilterInfoSize76, 76},
        {"tagSPECIALFILTERINFO", kSpecialFilterInfoSize, 32},
        {"tagADJUSTINFO", kAdjustInfoSize, 68},
        {"tagSHADINGINFO", kShadingInfoSize, 116},
        {"generic settings, one side", kNormalFilterSettingsSimplexSize, 188},
        {"generic settings, two sides", kNormalFilterSettingsDuplexSize, 272},
        {"tagDETECT4POINTSINFO", kDetect4PointsInfoSize, 104},
        {"tagTEXTIMAGEDIRECTIONINFO", kTextImageDirectionInfoSize, 24},
        {"tagGRCINFO", kGRCInfoSize, 1032},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.constant, c.declared) << c.name;
    }
    // The request records' declared size is the sum of their declared parts.
    EXPECT_EQ(4 + 2 * Vum::kImageInfoSize + kNormalFilterInfoSize + kSpecialFilterInfoSize,
              kFilterSimplexInfoSize);
    // The two-sided form has 4 bytes more for bFolio, between the normal and the special records:
    // 4 + 104 + 160 + 4 + 64 = 336. Without the special records it is the 272 of the generic
    // settings.
    EXPECT_EQ(4 + 2 * Vum::kImageInfoSize + 2 * kNormalFilterInfoSize + 4 + 2 * kSpecialFilterInfoSize,
              kFilterDuplexInfoSize);
    EXPECT_EQ(4 + 2 * Vum::kImageInfoSize + 2 * kNormalFilterInfoSize + 4, kNormalFilterSettingsDuplexSize);
    EXPECT_EQ(tagSHADINGINFO().ulSize, 116u);
    for (uint32_t size : {56u, 64u, 68u, 76u, 80u}) {
        EXPECT_TRUE(isNormalFilterInfoSize(size)) << size;
    }
    // Sizes between two accepted forms, such as 60 and 72, are refused and not rounded down to the
    // shorter form, and so are sizes beyond the longest one.
    for (uint32_t size : {0u, 52u, 60u, 72u, 84u, 144u}) {
        EXPECT_FALSE(isNormalFilterInfoSize(size)) << size;
    }
}

// Each form keeps the fields it holds and reads the rest as zero, whatever the
// caller's slot held past its size.
TEST(FilterRecords, NormalRecordCopiedByForm) {
    struct Case {
        uint32_t size;
        bool detectResolution, colorSaturation, ePub, skewOptions, photoMode, binIP;
    };
    // Each longer form adds to the one before: 64 brings the resolution and saturation flags, 68
    // the EPub pointer, 76 the skew options and photo mode, and 80 the BinIP pointer.
    const Case cases[] = {
        {56, false, false, false, false, false, false}, {64, true, true, false, false, false, false},
        {68, true, true, true, false, false, false},    {76, true, true, true, true, true, false},
        {80, true, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        const tagNORMALFILTERINFO src = fullNormal(c.size);
        // Both records are full, so a field beyond the form reads zero only if the copy clears it:
        // leaving the target alone and copying the source would both show up.
        tagNORMALFILTERINFO dst = fullNormal(0);  // stale values must not survive
        copyNormalByForm(dst, src);
        SCOPED_TRACE(c.size);
        EXPECT_EQ(dst.ulSize, c.size);
        // The shortest form's fields always come across.
        EXPECT_EQ(dst.bReduceMoire, 1);
        EXPECT_EQ(dst.pDetectColorOrGrayInfo, src.pDetectColorOrGrayInfo);
        EXPECT_EQ(dst.pGRCInfo, src.pGRCInfo);
        EXPECT_EQ(dst.bAutoSize, 1);
        EXPECT_EQ(dst.bSkewCorrection, 1);
        EXPECT_EQ(dst.pRotate90xInfo, src.pRotate90xInfo);
        EXPECT_EQ(dst.bInverse, 1);
        EXPECT_EQ(dst.pBlankPageInfo, src.pBlankPageInfo);
        EXPECT_EQ(dst.bDetectResolution, c.detectResolution ? 11u : 0u);
        EXPECT_EQ(dst.bColorSaturation, c.colorSaturation ? 12u : 0u);
        EXPECT_EQ(dst.pEPubFilterInfo, c.ePub ? src.pEPubFilterInfo : nullptr);
        EXPECT_EQ(dst.pSkewCorrectionInfo, c.skewOptions ? src.pSkewCorrectionInfo : nullptr);
        EXPECT_EQ(dst.bPhotoMode, c.photoMode ? 15u : 0u);
        EXPECT_EQ(dst.pBinIPFilterInfo, c.binIP ? src.pBinIPFilterInfo : nullptr);
    }
}

// Follows one request through both conversions. The normal record declares the 64-byte form but
// also has fields set beyond it, so the pointer checks show that this path does not cut a record
// down as copyNormalByForm does.
TEST(FilterRecords, OneSidedRequestInTheTwoSidedLayout) {
    tagDETECT4POINTSINFO corners{};
    corners.ulSize = kDetect4PointsInfoSize;
    tagFILTERSIMPLEXINFO simplex{};
    simplex.ulSize = kFilterSimplexInfoSize;
    simplex.ImageInfo[0].lWidth = 2552;
    simplex.ImageInfo[1].lXResolution = 300;
    simplex.NormalFilterInfo = fullNormal(kNormalFilterInfoSize64);
    simplex.SpecialFilterInfo.ulSize = kSpecialFilterInfoSize;
    simplex.SpecialFilterInfo.pDetect4PointsInfo = &corners;
    simplex.SpecialFilterInfo.bCardScan = 1;

    const tagFILTERDUPLEXINFO duplex = toDuplexLayout(simplex);
    // The size stays that of the one-sided form although the layout is now two-sided, so it still
    // tells how many sides the caller gave.
    EXPECT_EQ(duplex.ulSize, kFilterSimplexInfoSize);
    EXPECT_EQ(duplex.ImageInfo[0].lWidth, 2552);
    EXPECT_EQ(duplex.ImageInfo[1].lXResolution, 300);
    EXPECT_EQ(duplex.bFolio, 0);
    for (int side = 0; side < 2; ++side) {
        // Slots are taken whole: the model chain reads them as the caller wrote them.
        EXPECT_EQ(duplex.NormalFilterInfo[side].ulSize, kNormalFilterInfoSize64);
        EXPECT_EQ(duplex.NormalFilterInfo[side].pBinIPFilterInfo, simplex.NormalFilterInfo.pBinIPFilterInfo);
        // Both sides point at the caller's own corners record. It is not duplicated, so it has to
        // outlive the converted request.
        EXPECT_EQ(duplex.SpecialFilterInfo[side].pDetect4PointsInfo, &corners);
        EXPECT_EQ(duplex.SpecialFilterInfo[side].bCardScan, 1);
    }

    const tagNORMALFILTERSETTINGS generic = toNormalSettings(duplex);
    // Here the size is replaced: the generic settings declare the two-sided form even though the
    // request began with one side.
    EXPECT_EQ(generic.ulSize, kNormalFilterSettingsDuplexSize);
    EXPECT_EQ(generic.ImageInfo[0].lWidth, 2552);
    EXPECT_EQ(generic.ImageInfo[1].lXResolution, 300);
    EXPECT_EQ(generic.NormalFilterInfo[1].pBinIPFilterInfo, simplex.NormalFilterInfo.pBinIPFilterInfo);
    EXPECT_EQ(generic.bFolio, 0);
}

TEST(FilterRecords, ShadingRecordCopiesItsImagesDeeply) {
    tagSHADINGINFO a;
    ASSERT_TRUE(a.imgWhite.createImg(4, 1, 16, 1, Vum::PIXEL_ORDER));
    static_cast<Vum::tagIMAGEINFO*>(a.imgWhite)->lpImage[0] = 7;
    tagSHADINGINFO b;
    b = a;
    EXPECT_EQ(b.ulSize, kShadingInfoSize);
    ASSERT_FALSE(b.imgWhite.isNull());
    EXPECT_TRUE(b.imgBlack.isNull());
    // Equal bytes in different buffers show a real duplicate. With a shared buffer, a later change
    // to one record's white image would alter the other's. The black image, never created, stays
    // null in the copy.
    EXPECT_NE(static_cast<Vum::tagIMAGEINFO*>(b.imgWhite)->lpImage,
              static_cast<Vum::tagIMAGEINFO*>(a.imgWhite)->lpImage);
    EXPECT_EQ(static_cast<Vum::tagIMAGEINFO*>(b.imgWhite)->lpImage[0], 7);
}
