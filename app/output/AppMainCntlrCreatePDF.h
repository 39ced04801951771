// The PDF page writer: adds each page to the one document the PDF framework (Qlmc.h) holds
// for the process, opening a document on a page that starts one and closing it on the last
// page of its group, or later through checkClosePDF while a scan writes pages as they come.
//
// The framework is reached through a table of its five document calls, the real library
// by default; tests put a recording table in its place. The open flag is the controller's
// isOpenPDF: YES from a successful open until a successful close. Any failure after an
// open closes the document (its close result ignored), and so does clearIsOpenPDF, so the
// framework never keeps a document the application has let go of.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "Qlmc.h"

namespace ztq::imageio {
class PageBitmap;
}

namespace qmk {

class AppMainCntlr;

struct QlmcTable {
    std::function<int(int mode, std::uint32_t lang, std::uint32_t codepage)> exmodeset;
    std::function<int(const char* path, int kind, int flags)> exopen;
    std::function<int(int id, const void* record)> submodeset;
    std::function<int(const QLMCPAGE* page, const QLMCAREA* area)> spmake;
    std::function<int(int flags)> exclose;

    // The calls of libqlmcv2.
    static QlmcTable real();
};

// The framework's language mask and sub-language for the text layer.
struct OcrLanguage {
    std::uint32_t mask = 0;
    std::uint32_t sub = 0;
};

class AppMainCntlrCreatePDF {
public:
    explicit AppMainCntlrCreatePDF(AppMainCntlr& cntlr, QlmcTable qlmc = QlmcTable::real());

    void setQlmcTable(QlmcTable qlmc);

    // Adds the page to the document, first opening one at `path` when the page starts a
    // document. The bitmap's data and bytes per row go to the framework as they are (1-bit
    // pages with 1 = black, colour as B, G, R). YES, or raises by message key.
    bool writeToPDF(const ztq::imageio::PageBitmap& bitmap, int imgBpp, int imgW, int imgH, float imgXRes,
                    float imgYRes, const std::string& path, int index, bool isLastIndex);
    // 0 when nothing is open or the document closed; else the framework's close result,
    // the document still counted open.
    int closePDF();
    // Closes the open document when the current output's format is PDF; raises
    // "Err_PDFNotOpen" when it cannot be closed.
    void checkClosePDF();
    // Closes a document still open (its result ignored) and clears the open flag.
    void clearIsOpenPDF();

    // compRate_PDF 1..4 -> 100, 75, 50, 25; anything else 1.
    static int qualityValue(int compRate);
    // fileOp_OCRLangType 0..12 -> the framework's pair; other values English; OCR off 0, 0.
    static OcrLanguage ocrLanguage(bool isAddOCR, int langType);
    // 33 for 1 bit, 8 for 8 to 23 bits, 136 for 24 and more; 0 (refused) otherwise.
    static int pixelKind(int bpp);
    // The framework's page height limit; taller pages are refused, never cut.
    static constexpr int kMaxPageRows = 65535;

private:
    int closeLocked();
    void abandonLocked();

    AppMainCntlr& mCntlr;
    QlmcTable mQlmc;
    std::mutex mLock;  // one framework call sequence at a time
};

}  // namespace qmk
