/*
 * Writes pages one at a time into PDF documents through a table of QLMC functions. A page that
 * starts a file sets the mode, opens the document and sets its submodes; each page is then added,
 * and the last of its group closes it. The open flag kept in the controller links these calls,
 * since a document can stay open from one page to the next. One mutex guards the table and the
 * open, add and close sequence.
 */
#include "AppMainCntlrCreatePDF.h"

#include <array>

#include "AppMainCntlr.h"
#include "OutputModel.h"
#include "PageWriterOptions.h"
#include "imageio/PageBitmap.h"

namespace qmk {

namespace {

// The position is the OCR language type, so the order must not change: type 9 gives {4, 256}.
constexpr std::array<OcrLanguage, 13> kOcrLanguages{{
    {3, 0},     // "OCRLang_JE"
    {1, 0},     // "OCRLang_Jap"
    {2, 0},     // "OCRLang_Eng"
    {64, 0},    // "OCRLang_Spa"
    {8, 0},     // "OCRLang_Fre"
    {32, 0},    // "OCRLang_Deu"
    {16, 0},    // "OCRLang_Ity"
    {128, 0},   // "OCRLang_Ned"
    {4, 0},     // "OCRLang_zhCn"
    {4, 256},   // "OCRLang_zhTW"
    {256, 0},   // "OCRLang_Pt"
    {8, 3},     // "OCRLang_Ru"
    {8192, 5},  // "OCRLang_Tr"
}};
constexpr OcrLanguage kOcrFallback{2, 0};

}  // namespace

QlmcTable QlmcTable::real() {
    return {QLMC_exmodeset, QLMC_exopen, QLMC_submodeset, QLMC_spmake, QLMC_exclose};
}

AppMainCntlrCreatePDF::AppMainCntlrCreatePDF(AppMainCntlr& cntlr, QlmcTable qlmc)
    : mCntlr(cntlr), mQlmc(std::move(qlmc)) {}

// Taking the lock keeps the table from being swapped in the middle of a page.
void AppMainCntlrCreatePDF::setQlmcTable(QlmcTable qlmc) {
    std::lock_guard lock(mLock);
    mQlmc = std::move(qlmc);
}

int AppMainCntlrCreatePDF::qualityValue(int compRate) {
    switch (compRate) {
        case 1:
            return 100;
        case 2:
            return 75;
        case 3:
            return 50;
        case 4:
            return 25;
        default:
            return 1;
    }
}

OcrLanguage AppMainCntlrCreatePDF::ocrLanguage(bool isAddOCR, int langType) {
    if (!isAddOCR)
        return {};
    // Both ends are checked before indexing: -1 and 13 get the fallback, 12 the last entry.
    if (langType < 0 || langType >= static_cast<int>(kOcrLanguages.size()))
        return kOcrFallback;
    return kOcrLanguages[static_cast<std::size_t>(langType)];
}

// Depths 2 to 7, and those below 1, match no kind and give 0.
int AppMainCntlrCreatePDF::pixelKind(int bpp) {
    if (bpp == 1)
        return QLMC_KIND_BINARY1;
    if (bpp >= 8 && bpp <= 23)
        return QLMC_KIND_GRAY8;
    if (bpp >= 24)
        return QLMC_KIND_COLOR24;
    return 0;
}

bool AppMainCntlrCreatePDF::writeToPDF(const ztq::imageio::PageBitmap& bitmap, int imgBpp, int imgW, int imgH,
                                       float imgXRes, float imgYRes, const std::string& path, int index,
                                       bool isLastIndex) {
    const std::shared_ptr<OutputModel> output = writerOutput(mCntlr);
    // A scan without review keeps the document open across pages until checkClosePDF.
    bool closeAfter = mCntlr.isExecuteScnState() ? false : isLastIndex;
    const PageSplit split = pageSplit(output->fileOp_MultiType_PDF() != 0, multiPageNum_PDF(*output), index);
    // A full group closes its file even during a scan, where isLastIndex is ignored.
    if (split.endsGroup)
        closeAfter = true;

    QLMCPDFAMODE pdfaMode{QLMC_SUBMODE_VERSION, sizeof(QLMCPDFAMODE),
                          output->isPDFA() ? QLMC_PDFA_ON : QLMC_PDFA_OFF, 0, 0};
    QLMCQUALITY quality{QLMC_SUBMODE_VERSION, sizeof(QLMCQUALITY), qualityValue(output->compRate_PDF())};
    const OcrLanguage ocr = ocrLanguage(output->isAddOCR(), output->fileOp_OCRLangType());
    const int mode = output->fileOp_CompType() != 0 ? QLMC_MODE_HIGH : QLMC_MODE_NORMAL;
    // The page borrows the bitmap's pixels, so the bitmap must outlive the spmake call.
    // Resolutions lose their fraction: 299.9 becomes 299.
    const QLMCPAGE page{bitmap.data(),
                        static_cast<std::int32_t>(bitmap.bytesPerRow()),
                        imgW,
                        imgH,
                        static_cast<std::int32_t>(imgXRes),
                        static_cast<std::int32_t>(imgYRes),
                        pixelKind(imgBpp),
                        0,
                        0};
    const QLMCAREA area{0, 0, imgW, imgH};

    // Held until return or raise; the Locked helpers rely on it and take no lock themselves.
    std::lock_guard lock(mLock);
    // The framework cannot take taller pages; cutting one would lose the rest of the page.
    if (imgH > kMaxPageRows) {
        // Also ends a document left open by earlier pages, because the raise skips the normal
        // close.
        abandonLocked();
        raiseWriterError("Err_FileWriteFailed");
    }
    if (split.startsFile) {
        const int modeResult = mQlmc.exmodeset(mode, ocr.mask, ocr.sub);
        if (modeResult < 0)
            raiseWriterError(modeResult == QLMC_ERR_NOMODULE ? "Err_LoadModuleFailed" : "Err_PDFInitFault");
        const int opened = mQlmc.exopen(path.c_str(), output->isAddOCR() ? QLMC_OPEN_DOCUMENT_OCR : 0, 0);
        if (opened != 0) {
            // A warning answer leaves it unknown whether a document is open: close it
            // rather than add pages to a file that would never be finished.
            if (opened > 0)
                mQlmc.exclose(0);
            raiseWriterError("Err_FileCreateFailed");
        }
        // Set before the submodes, because abandonLocked does nothing while the flag is false and
        // a failed submode would leave the document open.
        mCntlr.setIsOpenPDF(true);
        if (mQlmc.submodeset(QLMC_SUBMODE_PDFA, &pdfaMode) != 0 ||
            mQlmc.submodeset(QLMC_SUBMODE_QUALITY, &quality) != 0) {
            abandonLocked();
            raiseWriterError("Err_PDFInitFault");
        }
    }
    if (mQlmc.spmake(&page, &area) < 0) {
        abandonLocked();
        raiseWriterError("Err_FileWriteFailed");
    }
    // closeLocked runs only when closeAfter is true.
    if (closeAfter && closeLocked() != 0)
        raiseWriterError("Err_PDFNotOpen");
    return true;
}

int AppMainCntlrCreatePDF::closePDF() {
    std::lock_guard lock(mLock);
    return closeLocked();
}

int AppMainCntlrCreatePDF::closeLocked() {
    // With nothing open this reports success, so closing twice is harmless.
    if (!mCntlr.isOpenPDF())
        return 0;
    const int result = mQlmc.exclose(0);
    // On failure the flag stays set, so a later close tries again.
    if (result != 0)
        return result;
    mCntlr.setIsOpenPDF(false);
    return 0;
}

void AppMainCntlrCreatePDF::abandonLocked() {
    if (!mCntlr.isOpenPDF())
        return;
    // Unlike closeLocked, the result is ignored and the flag is cleared either way.
    mQlmc.exclose(0);
    mCntlr.setIsOpenPDF(false);
}

void AppMainCntlrCreatePDF::checkClosePDF() {
    const std::shared_ptr<OutputModel> output =
        AppMainCntlr::curOutputModelOfJobModel(mCntlr.tmpCopyJobModel_Scan().get());
    if (!output || output->fileFormatType() != 0)
        return;
    // closePDF takes the lock itself, so it is not held here.
    if (closePDF() != 0)
        raiseWriterError("Err_PDFNotOpen");
}

void AppMainCntlrCreatePDF::clearIsOpenPDF() {
    std::lock_guard lock(mLock);
    abandonLocked();
}

}  // namespace qmk
