// Panel pictures and the panel cell of the start screen's grids.
//
// Class operations render one picture per panel from its model (QtGui only: they paint a
// QImage, never a widget) at a size type (0 small, 1 medium, 2 large):
//   makePanelSize         the picture's size; zero for a model it cannot draw
//   contentsPathWithFrame the panel outline (radius 4, bottom-right 19), y up
//   contentsForPanel      the picture, or null for a zero size
//   createPanelImage      stores the picture in the model; a failed one keeps the old
//   getInputIcon / getOutputIcon   icons fitted into 68 x 68, cached by path
//
// The instance side is the browser's cell: its frames, layers and the three hover
// buttons the grid shows over it (PanelIBView). Geometry is y up; the picture's own
// formulas are converted to Qt rectangles in one place (PanelPicture in the renderer).
#pragma once

#include <QImage>
#include <QPainterPath>
#include <QString>

#include <memory>
#include <vector>

#include "imagebrowser/ImageBrowserView.h"

namespace qmk {
class PanelModel;
class InputModel;
class OutputModel;
class JobModel;
}  // namespace qmk

namespace ztq {

class VuToolButton;
class PanelIBView;

// The panel behind a grid item.
class PanelItem : public ImageBrowserItem {
public:
    explicit PanelItem(std::shared_ptr<qmk::PanelModel> model) : mModel(std::move(model)) {}
    const std::shared_ptr<qmk::PanelModel>& model() const { return mModel; }

    QString imageUID() const override;
    QImage imageRepresentation() const override;
    QString imageTitle() const override;

private:
    std::shared_ptr<qmk::PanelModel> mModel;
};

// 0 input, 1 output, 2 job; -1 for any other model.
int panelTypeOf(const qmk::PanelModel* model);

class PanelIBCell : public ImageBrowserCell {
public:
    static constexpr double kIconSide = 68;
    // Button slots of the hover tools.
    enum ToolSlot { kEditSlot = 0, kContinueScanSlot = 1, kImageProcessSlot = 2 };

    // --- class operations
    static SizeU makePanelSize(const qmk::PanelModel* model, int sizeType);
    static QPainterPath contentsPathWithFrame(const RectU& frame);
    static QImage contentsForPanel(const qmk::PanelModel* model, int sizeType);
    static void createPanelImage(qmk::PanelModel* model, int sizeType);
    template <class Panel>
    static void createPanelImageWithList(const std::vector<std::shared_ptr<Panel>>& panels, int sizeType) {
        for (const auto& panel : panels) {
            createPanelImage(panel.get(), sizeType);
        }
    }
    static QImage getInputIcon(const qmk::InputModel& input);
    static QImage getOutputIcon(const qmk::OutputModel& output);
    static void clearIconCache();
    // The placeholder of a cell without a picture: a rounded box over `imageFrame` (in the
    // painter's coordinates), white at 30 % with a 2-point border at 90 %.
    static void drawPlaceholder(QPainter& painter, const QRectF& imageFrame);
    // The title's rectangle in the picture (y up), before any rounding; empty for a
    // zero size.
    static RectU titleLayout(const qmk::PanelModel* model, int sizeType);
    // The position 1-9 of a button bit in 1, 2, 4 ... 256; "" for any other value.
    static QString buttonNumberText(int scanBtnStatus);

    // --- the cell
    qmk::PanelModel* panel() const;

    RectU imageFrame() const override;
    RectU titleFrame() const override;
    RectU selectionFrame() const override;
    RectU editButtonFrame() const;
    RectU continueScanButtonFrame() const;
    RectU imageProcessButtonFrame() const;
    RectU toolFrame(ToolSlot slot) const;

    void drawLayer(LayerType type, QPainter& painter) override;

    // Factories of the hover buttons: the existing button updated, or a new one. The two
    // toggles exist only for jobs (null otherwise).
    VuToolButton* makeEditButton(VuToolButton* existing);
    VuToolButton* makeContinueScanButton(VuToolButton* existing);
    VuToolButton* makeImageProcessingButton(VuToolButton* existing);
    VuToolButton* makeToolButton(ToolSlot slot, VuToolButton* existing);

    // Asks for the panel's setting window after a zero delay, replacing a pending request.
    void cellEditAction();
    // Job panels only: invert the flag, render again, reload the grid and show the tools.
    void toggleContinueScan();
    void toggleImageProcessing();

private:
    PanelIBView* panelView() const;
    void toggleJobFlag(bool continueScan);
    RectU pictureRect(const RectU& r, bool roundUp) const;
};

}  // namespace ztq
