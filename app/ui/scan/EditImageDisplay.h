// The scanning screen's page edit area: three collapsible panels (processing, transform,
// rotate) stacked from the top, at most one open, and the area's show and hide beside the
// preview. Frames are y-up in their containers (ViewFrames). The frame rules are pure
// functions; EditImageDisplay moves the views by them, animated or at once.
#pragma once

#include <array>
#include <functional>

#include "uikit/RectU.h"

class QAbstractButton;
class QObject;
class QWidget;

namespace ztq {
class VuSegmentedControl;
}

namespace qmk {

// The width the edit header keeps while the area is hidden and the job reviews its pages.
inline constexpr double kEditHeaderStrip = 42;

struct EditAreaFrames {
    ztq::RectU previewHeader;
    ztq::RectU imageProcHeader;
    ztq::RectU splitView;
    ztq::RectU baseView;
    friend bool operator==(const EditAreaFrames&, const EditAreaFrames&) = default;
};

// The frames for showing or hiding the area in a content view `contentWidth` wide; the
// area's own width, all heights and y are kept.
EditAreaFrames editAreaFrames(const EditAreaFrames& current, double contentWidth, bool show,
                              bool reviewsPages);

struct EditPanelHeights {
    double header = 0;
    double content = 0;
};

// The panels' frames stacked from the top of `subBounds` downwards when `clicked` opens
// (or closes): it is header + 1 + content high open, header + 1 closed; the others take
// the clicked panel's header + 1.
std::array<ztq::RectU, 3> editPanelFrames(const ztq::RectU& subBounds,
                                          const std::array<EditPanelHeights, 3>& heights, int clicked,
                                          bool opens);

// One collapsible panel: its frame view, the header with the open button, the header
// back view and the content, both shown only while open.
struct EditPanelViews {
    QWidget* shrink = nullptr;
    QWidget* header = nullptr;
    QWidget* headerBack = nullptr;
    QWidget* content = nullptr;
    QAbstractButton* openButton = nullptr;
};

struct EditImageViews {
    QWidget* contentView = nullptr;  // the scanning screen
    QWidget* previewHeader = nullptr;
    QWidget* imageProcHeader = nullptr;
    QWidget* splitView = nullptr;
    QWidget* baseView = nullptr;           // the edit area
    QWidget* subView = nullptr;            // holds the panels
    QAbstractButton* toggle = nullptr;     // 4012
    std::array<EditPanelViews, 3> panels;  // processing, transform, rotate
    QWidget* procSubView = nullptr;
    QWidget* procTypicalView = nullptr;           // the sample grid
    QWidget* procCustomView = nullptr;            // the manual controls
    ztq::VuSegmentedControl* procMode = nullptr;  // 4101
};

class EditImageDisplay {
public:
    enum Panel { kProcessing, kTransform, kRotate };

    EditImageDisplay() = default;
    void setViews(const EditImageViews& views) { mViews = views; }
    const EditImageViews& views() const { return mViews; }

    // Asked before an animated show or hide; refusing leaves everything in place.
    std::function<bool()> isValidAnimation;
    // Whether the scan job reviews its pages (the hidden area keeps the edit header strip).
    std::function<bool()> reviewsPages;
    // Sent with 4101 after the processing panel closed.
    std::function<void(QObject* sender)> changeImageProcMode;

    void initEditImageView();
    // With a sender the area toggles and `isShow` is ignored.
    void showHideEditImageDisplay(QObject* sender, bool isShow, bool isAnime);
    bool isEditImageDisplayShown() const;
    // A sender is one of the open buttons (its state already flipped by the click); none
    // closes the open panel.
    void updateEditImageViews(QObject* sender, bool isAnime);
    bool isPanelOpen(int panel) const;
    // Whether the panel's content shows.
    bool isPanelShown(int panel) const;
    // Puts the sample grid (true) or the manual controls into the processing panel's sub
    // view at its origin; false when that one is there already.
    bool showProcSubView(bool typical);

private:
    EditPanelHeights heightsOf(int panel) const;
    void setToggleState();

    EditImageViews mViews;
};

}  // namespace qmk
