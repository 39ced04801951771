// A sheet holding the controller and its prepared main window as a child to be grabbed,
// at the window's start size, with the staged bundle's texts and pictures.
#pragma once

#include <QWidget>

#include <memory>

#include "AppMainCntlr.h"
#include "AppMainCntlrUI.h"
#include "MainFrames.h"
#include "QmkUtilsMethod.h"
#include "VuWindow.h"
#include "foundation/Bundle.h"
#include "uikit/UiResources.h"

namespace ztq::test {

class MainWindowSheetBase : public QWidget {
public:
    MainWindowSheetBase() {
        auto bundle = Bundle::atPath(QMK_APP_BUNDLE);
        QmkUtilsMethod::setAppBundle(bundle);
        setUiBundle(bundle);
        mUI = std::make_unique<qmk::AppMainCntlrUI>(mCntlr);
        mUI->awakeFromNib();
        const int w = static_cast<int>(qmk::kMainWindowSize.width);
        const int h = static_cast<int>(qmk::kMainWindowSize.height);
        resize(w, h);
        QWidget* window = mUI->mainWindow();
        window->setParent(this, Qt::Widget);
        window->setGeometry(0, 0, w, h);
    }

protected:
    qmk::AppMainCntlr mCntlr;
    std::unique_ptr<qmk::AppMainCntlrUI> mUI;
};

}  // namespace ztq::test
