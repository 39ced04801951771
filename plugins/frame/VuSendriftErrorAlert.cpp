#include "VuSendriftErrorAlert.h"

#include <QMessageBox>
#include <QPushButton>

#include "FrameRules.h"
#include "VuSendriftModalPanelManager.h"
#include "VuSendriftPluginFunc.h"
#include "foundation/qt/MainThread.h"

namespace {

std::function<int(QDialog&)>& runnerSlot() {
    static std::function<int(QDialog&)> runner;
    return runner;
}

// Focuses the last button once the alert shows, as the return key still presses the
// first (default) one.
class AlertBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    QPushButton* focusButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (focusButton) {
            focusButton->setFocus(Qt::OtherFocusReason);
        }
    }
};

}  // namespace

int VuSendriftErrorAlert::runModal(QDialog& dialog) {
    if (runnerSlot()) {
        return runnerSlot()(dialog);
    }
    // Only modal-panel work runs while the dialog does, as with every modal panel.
    ztq::ModalRunScope scope;
    return dialog.exec();
}

void VuSendriftErrorAlert::setModalRunner(std::function<int(QDialog&)> runner) {
    runnerSlot() = std::move(runner);
}

int VuSendriftErrorAlert::showAlertWithErrKey(const QString& errKey, int alertTitleStyle,
                                              const QStringList* btnTitleList, QWidget* parentWindow) {
    const ztq::frame::AlertPlan plan =
        ztq::frame::planAlert(errKey, alertTitleStyle, btnTitleList, &VuSendriftPluginFunc::localizedString);
    AlertBox box(parentWindow);
    box.setIcon(plan.kind == ztq::frame::AlertKind::informational ? QMessageBox::Information
                                                                  : QMessageBox::Warning);
    box.setWindowTitle(plan.title);
    box.setText(plan.title);
    box.setInformativeText(plan.message);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(parentWindow ? Qt::WindowModal : Qt::ApplicationModal);

    // Laid out right to left from the first button, as the first is the affirmative one.
    QPushButton* buttons[3] = {};
    for (int k = 2; k >= 0; --k) {
        if (plan.buttons[k].isEmpty()) {
            continue;
        }
        buttons[k] = box.addButton(plan.buttons[k], QMessageBox::ActionRole);
        buttons[k]->setAutoDefault(false);
        if (btnTitleList && k < btnTitleList->size() && btnTitleList->at(k) == QLatin1String("Cancel")) {
            box.setEscapeButton(buttons[k]);
        }
    }
    box.setDefaultButton(buttons[0]);
    int shown = 0;
    for (QPushButton* b : buttons) {
        if (b) {
            ++shown;
            box.focusButton = b;
        }
    }
    if (shown < 2) {
        box.focusButton = nullptr;
        box.setEscapeButton(buttons[0]);
    }

    VuSendriftModalPanelManager* panels = VuSendriftModalPanelManager::sharedModalPanelManager();
    panels->registerWindow(&box, parentWindow ? parentWindow->window() : nullptr);
    runModal(box);
    panels->unregisterWindow(&box);

    QAbstractButton* clicked = box.clickedButton();
    for (int k = 0; k < 3; ++k) {
        if (buttons[k] && clicked == buttons[k]) {
            return plan.answers[k];
        }
    }
    // Closed without a button (the escape key): the escape button's answer, else the first.
    for (int k = 0; k < 3; ++k) {
        if (buttons[k] && box.escapeButton() == buttons[k]) {
            return plan.answers[k];
        }
    }
    return plan.answers[0];
}
