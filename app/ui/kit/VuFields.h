// The text fields of the application's windows:
//
//   VuStaticTextField    a label in the bold system font and the kit's title colour that
//                        follows its container's width and pushes its related control
//   VuTitleTextField     a section title drawn by the kit
//   VuOpenLinkTextField  a clickable link that opens an output's result
//   VuTextField          a filtered input field with a drawn 1-point frame
#pragma once

#include <QLabel>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include "VuFilteredFields.h"
#include "VuUI.h"
#include "foundation/NotificationCenter.h"

namespace qmk {
class OutputModel;
}

namespace ztq {

struct StaticLabelLayout {
    RectU label;
    std::optional<RectU> related;
};
// The label at the container's left edge, ceil(width / 2) - 45 wide or as wide as its
// text; the related control just right of it, both taken back by the overflow plus
// the scroller width when the control would pass the container's right edge.
StaticLabelLayout staticLabelLayout(double containerWidth, double textWidth, const RectU& label,
                                    std::optional<RectU> related, double scrollerWidth);

class VuStaticTextField : public QLabel {
public:
    static constexpr double kDisabledAlpha = 0.3;
    explicit VuStaticTextField(QWidget* parent = nullptr);
    ~VuStaticTextField() override;

    QWidget* relatedObject() const { return mRelatedObject; }
    void setRelatedObject(QWidget* control) { mRelatedObject = control; }
    // The font the text is drawn in: the bold system font of the field font's size.
    QFont drawingFont() const;
    // Re-lays out the label (and its control) for its container's width.
    void viewFrameDidChangeForStaticText();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> mRelatedObject;
    NotificationCenter::ObserverId mObserver = 0;
};

class VuTitleTextField : public QLabel {
public:
    explicit VuTitleTextField(QWidget* parent = nullptr) : QLabel(parent) {}
    bool isRounded() const { return mIsRounded; }
    void setIsRounded(bool rounded);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool mIsRounded = false;
};

class VuOpenLinkTextField : public QLabel {
public:
    explicit VuOpenLinkTextField(QWidget* parent = nullptr);

    const std::shared_ptr<qmk::OutputModel>& outputModel() const { return mOutputModel; }
    void setOutputModel(std::shared_ptr<qmk::OutputModel> model) { mOutputModel = std::move(model); }
    // Sent on a press of the visible, enabled field, before the label handles it.
    void setAction(std::function<void(VuOpenLinkTextField*)> action) { mAction = std::move(action); }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<qmk::OutputModel> mOutputModel;
    std::function<void(VuOpenLinkTextField*)> mAction;
};

class VuTextField : public VU_FTextField {
    Q_OBJECT
public:
    explicit VuTextField(QWidget* parent = nullptr);

    std::optional<QColor> frameColor() const { return mFrameColor; }
    void setFrameColor(std::optional<QColor> color);
    // The frame drawn now: the accent while edited, else the frame colour, else the
    // window's background.
    QColor currentFrameColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::optional<QColor> mFrameColor;
};

}  // namespace ztq
