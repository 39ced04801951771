/*
 * Shows an AlertPanel as an application-modal QMessageBox and returns the index of the pressed
 * button in the panel's own order. The buttons are added in reverse, so a vector indexed like the
 * panel links each one back to its entry.
 */
#include "PlainAlert.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include <memory>
#include <vector>

#include "VU_Message.h"

namespace qmk {

namespace {

// Escape does nothing unless a button carries it: the box would otherwise press a
// button of its own choice.
class PanelBox : public QMessageBox {
public:
    // Set by runModal when a button has the Escape equivalent; the key then passes on to
    // QMessageBox, which presses that button.
    bool hasEscape = false;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!hasEscape && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
};

QString plainText(const std::string& s) {
    return QString::fromStdString(s);
}

// An unknown style falls back to the warning icon.
QMessageBox::Icon iconFor(int style) {
    switch (style) {
        case kInformationalAlertStyle:
            return QMessageBox::Information;
        case kCriticalAlertStyle:
            return QMessageBox::Critical;
        default:
            return QMessageBox::Warning;
    }
}

}  // namespace

// A panel without buttons is not shown at all and gives no result.
std::optional<std::size_t> PlainAlert::runModal(const AlertPanel& panel) {
    if (panel.buttons.empty()) {
        return std::nullopt;
    }
    PanelBox box;
    box.setIcon(iconFor(panel.style));
    box.setWindowTitle(plainText(panel.messageText));
    box.setTextFormat(Qt::PlainText);
    box.setText(plainText(panel.messageText));
    box.setInformativeText(plainText(panel.informativeText));
    // QMessageBox offers no setter for this label's format, so it is looked up by Qt's internal
    // name. It exists only once the informative text is set, so this must come after that call; if
    // the name is not found, the format is left alone.
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
    }
    box.setWindowModality(Qt::ApplicationModal);

    std::vector<QPushButton*> buttons(panel.buttons.size(), nullptr);
    // Added last first, so the first (affirmative) button ends up on the right.
    for (std::size_t k = panel.buttons.size(); k-- > 0;) {
        const AlertButton& spec = panel.buttons[k];
        QString title = plainText(spec.title);
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));  // no mnemonics from texts
        QPushButton* b = box.addButton(title, QMessageBox::ActionRole);
        // Only the default button answers Return, wherever the focus is.
        b->setAutoDefault(false);
        // Stored at the panel's index, not in the order of adding, so the search after exec can
        // return k directly.
        buttons[k] = b;
        if (spec.keyEquivalent == kReturnKeyEquivalent) {
            box.setDefaultButton(b);
        } else if (spec.keyEquivalent == kEscapeKeyEquivalent) {
            box.setEscapeButton(b);
            box.hasEscape = true;
        }
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // Closing the box without one of these buttons matches nothing and ends in nullopt.
    for (std::size_t k = 0; k < buttons.size(); ++k) {
        if (clicked != nullptr && clicked == buttons[k]) {
            return k;
        }
    }
    return std::nullopt;
}

void PlainAlert::install() {
    VU_Message::setPlainAlert(std::make_shared<PlainAlert>());
}

}  // namespace qmk
