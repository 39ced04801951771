// Form-aware copies of the settings records (see FilterRecords.h).
#include "pipeline/FilterRecords.h"

namespace Vum::Rastro {

// Copies and rearranges settings records between the layouts used by the chains. copyNormalByForm
// takes from a normal record only what its declared size covers, while toDuplexLayout and
// toNormalSettings move normal records as whole slots, whatever their form. Step records are
// passed on as pointers, so the copies refer to the caller's own records.
void copyNormalByForm(tagNORMALFILTERINFO& dst, const tagNORMALFILTERINFO& src) {
    namespace at = NormalFilterInfoOffset;
    const uint32_t size = src.ulSize;
    // The result is built apart and assigned at the end, so dst and src may be the same record. A
    // size below 56 leaves everything but ulSize at zero.
    tagNORMALFILTERINFO out{};
    out.ulSize = size;
    // The fields every form holds.
    if (size >= kNormalFilterInfoSize56) {
        out.bReduceMoire = src.bReduceMoire;
        out.pDetectColorOrGrayInfo = src.pDetectColorOrGrayInfo;
        out.pDropOutColorInfo = src.pDropOutColorInfo;
        out.pEmphasisColorInfo = src.pEmphasisColorInfo;
        out.pEraseBackPageInfo = src.pEraseBackPageInfo;
        out.pGRCInfo = src.pGRCInfo;
        out.pEmphasisEdgeInfo = src.pEmphasisEdgeInfo;
        out.bAutoSize = src.bAutoSize;
        out.bSkewCorrection = src.bSkewCorrection;
        out.pTextImageDirectionInfo = src.pTextImageDirectionInfo;
        out.pRotate90xInfo = src.pRotate90xInfo;
        out.pGrayToBinaryInfo = src.pGrayToBinaryInfo;
        out.bInverse = src.bInverse;
        out.pBlankPageInfo = src.pBlankPageInfo;
    }
    // From here each field is tested by its declared end: a size of 64 covers offsets 56 and 60,
    // but not 64, which would need 68.
    if (isNormalFieldPresent(size, at::bDetectResolution)) {
        out.bDetectResolution = src.bDetectResolution;
    }
    if (isNormalFieldPresent(size, at::bColorSaturation)) {
        out.bColorSaturation = src.bColorSaturation;
    }
    if (isNormalFieldPresent(size, at::pEPubFilterInfo)) {
        out.pEPubFilterInfo = src.pEPubFilterInfo;
    }
    if (isNormalFieldPresent(size, at::pSkewCorrectionInfo)) {
        out.pSkewCorrectionInfo = src.pSkewCorrectionInfo;
    }
    if (isNormalFieldPresent(size, at::bPhotoMode)) {
        out.bPhotoMode = src.bPhotoMode;
    }
    if (isNormalFieldPresent(size, at::pBinIPFilterInfo)) {
        out.pBinIPFilterInfo = src.pBinIPFilterInfo;
    }
    dst = out;
}

}  // namespace Vum::Rastro

namespace Vum::Rastro::ZTQ417 {

tagFILTERDUPLEXINFO toDuplexLayout(const tagFILTERSIMPLEXINFO& simplex) {
    tagFILTERDUPLEXINFO duplex{};
    // The size stays that of the one-sided record, which still tells the request from a two-sided
    // one in this layout.
    duplex.ulSize = kFilterSimplexInfoSize;
    duplex.ImageInfo[0] = simplex.ImageInfo[0];
    duplex.ImageInfo[1] = simplex.ImageInfo[1];
    duplex.NormalFilterInfo[0] = simplex.NormalFilterInfo;
    // Both slots hold the same step pointers, so a value written back through one is seen through
    // the other.
    duplex.NormalFilterInfo[1] = simplex.NormalFilterInfo;
    duplex.bFolio = 0;
    duplex.SpecialFilterInfo[0] = simplex.SpecialFilterInfo;
    duplex.SpecialFilterInfo[1] = simplex.SpecialFilterInfo;
    return duplex;
}

Vum::Rastro::tagNORMALFILTERSETTINGS toNormalSettings(const tagFILTERDUPLEXINFO& model) {
    Vum::Rastro::tagNORMALFILTERSETTINGS settings{};
    // The two-sided size is set whatever model.ulSize says, even for a model made from a one-sided
    // request. The special records have no place in this layout and are not carried over.
    settings.ulSize = Vum::Rastro::kNormalFilterSettingsDuplexSize;
    settings.ImageInfo[0] = model.ImageInfo[0];
    settings.ImageInfo[1] = model.ImageInfo[1];
    settings.NormalFilterInfo[0] = model.NormalFilterInfo[0];
    settings.NormalFilterInfo[1] = model.NormalFilterInfo[1];
    settings.bFolio = model.bFolio;
    return settings;
}

}  // namespace Vum::Rastro::ZTQ417
