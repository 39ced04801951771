#include "AppMainCntlrOutput.h"

namespace qmk {

AppMainCntlrOutput::AppMainCntlrOutput(AppMainCntlr& cntlr)
    : mWriteFiles(cntlr), mCreatePDF(cntlr), mCreateTIFF(cntlr, mWriteFiles), mCreateJPEG(cntlr) {
    OutputServices::setCurrent(this);
}

AppMainCntlrOutput::~AppMainCntlrOutput() {
    if (OutputServices::current() == this)
        OutputServices::setCurrent(nullptr);
}

}  // namespace qmk
