// The file-option dialogs of an output, owned by one shared controller:
//
//   PDF/TIFF dialog (tags 100-112)   pages per file; for PDF also PDF/A, compression, the
//                                    OCR text and its language
//   compression dialog (200-209)     the image quality step: a sub-dialog of the PDF
//                                    dialog, or JPEG's own dialog
//
// The dialogs read the output when they open and write it only on OK. A PDF quality step
// chosen in the compression dialog waits in tmpCompRate_PDF for the PDF dialog's OK.
// Main thread only.
#pragma once

#include <QPointer>
#include <QRect>

#include <memory>

class QWidget;

namespace ztq {
class VuWindow;
}

namespace qmk {

class OutputModel;

class FileOptionSettingCntlr {
public:
    static FileOptionSettingCntlr* sharedFileOptionSettingCntlr();
    static void terminateFileOptionSettingCntlr();

    // Opens the dialog of the output's format over `parent`; nothing for null either,
    // or for a format without options (PNG).
    void runModalFileOptionSetting(QWidget* parent, std::shared_ptr<OutputModel> output);
    void runModalCompSetting(QWidget* sender);
    void closePdfTiffSetting(QWidget* sender);
    void closeCompSetting(QWidget* sender);
    void changeMultiRdBtn(QWidget* sender);
    void changeMultiValue(QWidget* sender);
    void changePDFType(QWidget* sender);
    void changeAddOCR(QWidget* sender);
    void controlTextDidChange();

    ztq::VuWindow* pdfTiffSettingPanel() const;
    ztq::VuWindow* compSettingPanel() const;
    const std::shared_ptr<OutputModel>& tmpFileOptionOutputModel() const { return mTmpFileOptionOutputModel; }
    void setTmpFileOptionOutputModel(std::shared_ptr<OutputModel> o) {
        mTmpFileOptionOutputModel = std::move(o);
    }
    int tmpCompRate_PDF() const { return mTmpCompRate_PDF; }
    void setTmpCompRate_PDF(int rate) { mTmpCompRate_PDF = rate; }
    // The PDF/TIFF dialog's frame as built, and the same shorter by the PDF-only band.
    QRect initPdfWinRc() const { return mInitPdfWinRc; }
    QRect initTiffWinRc() const { return mInitTiffWinRc; }

    ~FileOptionSettingCntlr();

private:
    FileOptionSettingCntlr();
    void initFileOptionWindow();
    void initFileOptionCntlr();
    void adjustLayoutInPDF();
    void adjustLayoutInTIFF();
    void adjustLayoutInComp();
    void selectChangeRdBtn();
    void selectCellAtRowMultiRdBtn(int row);
    int selectedRowMultiRdBtn() const;
    void updateOCRCntlr(bool enabled);
    void updateOCRLangCntlr();
    void updateOCRLangCntlrWithOCRLangType(int ocrLangType);
    void placeBelowBand(int shift);

    struct Panels;
    std::unique_ptr<Panels> mPanels;
    QRect mInitPdfWinRc;
    QRect mInitTiffWinRc;
    std::shared_ptr<OutputModel> mTmpFileOptionOutputModel;
    int mTmpCompRate_PDF = 3;
    QPointer<QWidget> mParent;
};

}  // namespace qmk
