// The three panel grids with a few panels each: inputs and outputs at the medium size (one
// output selected), jobs at the large size with one, two and three outputs.
#include <QPainter>

#include "InputModel.h"
#include "JobModel.h"
#include "OutputModel.h"
#include "PanelIBView.h"
#include "QmkUtilsMethod.h"
#include "Screenshots.h"
#include "WholeModel.h"
#include "foundation/Bundle.h"
#include "uikit/UiResources.h"

namespace ztq::test {
namespace {

// Each call wraps the shared model in a new PanelItem. The index is not checked, so it must be
// below the reported count.
struct SheetSource : ImageBrowserDataSource {
    std::vector<std::shared_ptr<qmk::PanelModel>> panels;
    std::size_t numberOfItemsInImageBrowser(ImageBrowserView*) override { return panels.size(); }
    std::shared_ptr<ImageBrowserItem> itemAtIndex(ImageBrowserView*, std::size_t i) override {
        return std::make_shared<PanelItem>(panels[i]);
    }
};

template <class Model>
std::shared_ptr<Model> titled(const std::string& title) {
    auto m = std::make_shared<Model>();
    m->wholeModel()->setTitle(title);
    return m;
}

class PanelGridSheet : public QWidget {
public:
    PanelGridSheet() {
        auto bundle = Bundle::atPath(QMK_APP_BUNDLE);
        QmkUtilsMethod::setAppBundle(bundle);
        setUiBundle(bundle);

        auto& inputs = mSources[0].panels;
        inputs = {titled<qmk::InputModel>("Colour 300 dpi"), titled<qmk::InputModel>("Gray")};
        auto& outputs = mSources[1].panels;
        auto mail = titled<qmk::OutputModel>("Mail");
        mail->setPluginID(std::string("SendriftMail.plugin"));
        outputs = {titled<qmk::OutputModel>("Documents folder"), mail};
        // Must come before createPanelImage below, since the selection frame is painted into the
        // picture.
        outputs[0]->setIsSelected(true);
        for (int n = 1; n <= 3; ++n) {
            auto job = titled<qmk::JobModel>("Job with " + std::to_string(n));
            job->setJobInputModel_List({titled<qmk::InputModel>("In")});
            qmk::OutputModelList list;
            for (int k = 0; k < n; ++k) {
                list.push_back(titled<qmk::OutputModel>("Out"));
            }
            job->setJobOutputModel_List(std::move(list));
            // 8 is the fourth button's bit, so the first job shows the scan button, numbered 4
            // where several buttons are supported. -1 leaves it out of the other two.
            job->setScanBtnStatus(n == 1 ? 8 : -1);
            mSources[2].panels.push_back(job);
        }
        const int sizes[3] = {1, 1, 2};
        const QRect frames[3] = {{0, 0, 440, 200}, {0, 200, 440, 200}, {440, 0, 1160, 400}};
        for (int g = 0; g < 3; ++g) {
            for (auto& p : mSources[g].panels) {
                PanelIBCell::createPanelImage(p.get(), sizes[g]);
            }
            // The sheet is the parent, so Qt deletes the grid with it.
            auto* grid = new PanelIBView(this);
            grid->setGeometry(frames[g]);
            // The larger cell leaves room round the tallest job picture, 354 x 374, and three of
            // them fit the frame's width of 1160. The smaller one holds the 140 x 140 panels, two
            // to a row of 440.
            grid->setCellSize(g == 2 ? SizeU{380, 390} : SizeU{210, 190});
            grid->setBackgroundColor(QColor(0xEE, 0xEE, 0xEE));
            grid->setShadowColor(0xEEEEEE);
            grid->setDataSource(&mSources[g]);
            grid->reloadData();
        }
    }

private:
    SheetSource mSources[3];
};

// This object is built during static initialisation, when no QApplication exists yet. The widget
// is therefore made inside the function, when the screenshot is asked for.
const ScreenshotRegistration kPanelGridSheet("panel-grids", QSize(1600, 400),
                                             [] { return std::make_unique<PanelGridSheet>(); });

}  // namespace
}  // namespace ztq::test
