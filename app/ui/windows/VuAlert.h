// The application's alert panel:
//
//   VuAlert          message, informative text, style and buttons, shown in a drawn
//                    frameless panel; runModal answers the button's return code
//                    (1 default, 0 alternate, -1 other for alertWithMessageText; 1000 + n
//                    for the n-th added button) and posts "kVuAlertRunModalNotification"
//                    with "IsStartRunmodalKey" YES before and NO after the modal run
//   VuAlertWindow    the panel: a frameless dialog whose whole area is a flat window
//                    content view of style 1, moved by its background
//   VuAlertBackend   VuAlert as the message panels' alert back-end
//   VuAlertPresenter VuAlert as the "VuAlert" presenter loaded objects look up
//
// The layout rules are AlertLayout.h's; VuAlert first gives every part its own size
// (texts measured at most W - 12 wide, buttons 29 high), then runs them.
#pragma once

#include <QDialog>
#include <QLabel>

#include <memory>
#include <string>
#include <vector>

#include "AlertBackend.h"
#include "AlertLayout.h"
#include "VuButtons.h"
#include "VuFields.h"
#include "VuFlatWindow.h"
#include "foundation/Alert.h"

namespace ztq {

inline constexpr char kVuAlertPresenter[] = "VuAlert";

class VuAlertWindow : public QDialog {
    Q_OBJECT
public:
    explicit VuAlertWindow(QWidget* parent = nullptr);
    VuFlatWindowContentView* contentView() const { return mContentView; }
    // Return and Escape press the buttons that carry them; nothing else closes the panel.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    VuFlatWindowContentView* mContentView;
};

class VuAlert {
public:
    static constexpr int kAlertDefaultReturn = 1;
    static constexpr int kAlertAlternateReturn = 0;
    static constexpr int kAlertOtherReturn = -1;
    static constexpr int kAlertFirstButtonReturn = 1000;
    static constexpr double kPanelWidth = 420;

    VuAlert();
    ~VuAlert();
    VuAlert(const VuAlert&) = delete;
    VuAlert& operator=(const VuAlert&) = delete;

    // Buttons default (Return), alternate and other, each left out when empty; the
    // default is "OK" when empty.
    static std::unique_ptr<VuAlert> alertWithMessageText(const QString& message, const QString& defaultButton,
                                                         const QString& alternateButton,
                                                         const QString& otherButton,
                                                         const QString& informativeText);

    int alertStyle() const { return mStyle; }
    void setAlertStyle(int style) { mStyle = style; }
    QString messageText() const { return mMessageField->text(); }
    void setMessageText(const QString& text) { mMessageField->setText(text); }
    QString informativeText() const { return mInformationField->text(); }
    void setInformativeText(const QString& text) { mInformationField->setText(text); }

    // The first added button answers Return, one titled "Cancel" Escape.
    VuCellButton* addButtonWithTitle(const QString& title);
    const std::vector<VuCellButton*>& buttons() const { return mButtons; }
    // "\r", "\x1b" or empty.
    void setKeyEquivalent(VuCellButton* button, const std::string& key);
    std::string keyEquivalent(const VuCellButton* button) const;

    VuAlertWindow* window() const { return mPanel.get(); }
    QLabel* iconView() const { return mImageView; }
    VuStaticTextField* messageField() const { return mMessageField; }
    VuStaticTextField* informationField() const { return mInformationField; }

    // Sizes every part, then layoutAlertParts.
    void layout();
    void layoutAlertParts();
    int runModal();

private:
    void sizeParts();
    int returnCodeOf(const VuCellButton* button) const;

    std::unique_ptr<VuAlertWindow> mPanel;
    QLabel* mImageView = nullptr;
    VuStaticTextField* mMessageField = nullptr;
    VuStaticTextField* mInformationField = nullptr;
    std::vector<VuCellButton*> mButtons;
    std::vector<int> mReturnCodes;
    std::vector<bool> mConverted;
    std::vector<std::string> mKeys;
    int mStyle = 0;
    bool mLaidOut = false;
};

class VuAlertBackend final : public qmk::AlertBackend {
public:
    std::optional<std::size_t> runModal(const qmk::AlertPanel& panel) override;
};

class VuAlertPresenter final : public AlertPresenter {
public:
    std::optional<std::size_t> runModal(const AlertRequest& request) override;
};

}  // namespace ztq
