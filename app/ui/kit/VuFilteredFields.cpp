/*
 * Judges the user's edits before QLineEdit applies them. Each event handler works out the text to
 * be inserted and the range it replaces, asks shouldChangeText, and either swallows the event or
 * passes it to the base class. mHasMarkedText is set after the base class has taken a composition
 * and cleared by unmarkText, which a refusal calls to drop the pending one.
 */
#include "VuFilteredFields.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

namespace ztq {

VU_FTextField::VU_FTextField(QWidget* parent) : QLineEdit(parent) {}

std::pair<qsizetype, qsizetype> VU_FTextField::editedRange() const {
    if (hasSelectedText()) {
        return {selectionStart(), selectionLength()};
    }
    return {cursorPosition(), 0};
}

// This is more than a query: a refusal also ends a pending composition. Characters are tested
// before length, and only the length refusal emits textEdited. text() leaves out the pre-edit
// string, so the length is counted from committed text.
bool VU_FTextField::shouldChangeText(qsizetype /*start*/, qsizetype replacedLength,
                                     const QString& replacement) {
    if (mFilter.containsRefused(replacement)) {
        unmarkText();
        return false;
    }
    if (mFilter.fitsLength(text().size(), replacedLength, replacement)) {
        return true;
    }
    if (mHasMarkedText) {
        unmarkText();
        // The owner sees the text as it stands after the abandoned composition.
        emit textEdited(text());
    }
    return false;
}

void VU_FTextField::unmarkText() {
    if (!mHasMarkedText) {
        return;
    }
    QInputMethodEvent abandon;
    // An empty event removes the pre-edit text. It goes straight to the base class, past the
    // filter.
    QLineEdit::inputMethodEvent(&abandon);
    mHasMarkedText = false;
    // The application has one input method, serving the focused object; a reset without focus
    // would disturb another field's composition.
    if (hasFocus()) {
        QGuiApplication::inputMethod()->reset();
    }
}

bool VU_FTextField::pasteAllowed(QClipboard::Mode mode) {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QString pasted = clipboard != nullptr ? clipboard->text(mode) : QString();
    const auto [start, length] = editedRange();
    return shouldChangeText(start, length, pasted);
}

void VU_FTextField::keyPressEvent(QKeyEvent* event) {
    if (!isReadOnly()) {
        if (event->matches(QKeySequence::Paste)) {
            if (!pasteAllowed()) {
                event->accept();
                return;
            }
        } else {
            const QString typed = event->text();
            const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
            // Backspace, Enter and arrow keys carry no printable text and shortcuts carry a
            // command modifier, so they pass unjudged.
            if (!typed.isEmpty() && typed.at(0).isPrint() && !command) {
                const auto [start, length] = editedRange();
                if (!shouldChangeText(start, length, typed)) {
                    event->accept();
                    return;
                }
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

void VU_FTextField::inputMethodEvent(QInputMethodEvent* event) {
    // The pre-edit text is a change of the text too: it is judged with the commit.
    const QString change = event->commitString() + event->preeditString();
    if (!change.isEmpty()) {
        qsizetype replaced = event->replacementLength();
        // replacementStart counts from the cursor: with the cursor at 5, a start of -2 and length
        // 2 the range is 3 to 5. A selection takes precedence, since the input replaces it.
        qsizetype start = cursorPosition() + event->replacementStart();
        if (hasSelectedText()) {
            start = selectionStart();
            replaced = selectionLength();
        }
        if (!shouldChangeText(start, replaced, change)) {
            unmarkText();
            event->accept();
            return;
        }
    }
    QLineEdit::inputMethodEvent(event);
    // A commit or a cancelled composition arrives with an empty pre-edit string and so clears the
    // flag.
    mHasMarkedText = !event->preeditString().isEmpty();
}

void VU_FTextField::dropEvent(QDropEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (mime != nullptr && mime->hasText() && !isReadOnly() &&
        !shouldChangeText(cursorPosition(), 0, mime->text())) {
        event->ignore();
        return;
    }
    QLineEdit::dropEvent(event);
}

void VU_FTextField::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (auto* pasteItem = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
        // The standard item calls paste() directly, which would bypass the filter. Its connections
        // are replaced by one that judges the clipboard when the item is chosen, not when the menu
        // opens.
        disconnect(pasteItem, &QAction::triggered, nullptr, nullptr);
        connect(pasteItem, &QAction::triggered, this, [this] {
            if (pasteAllowed()) {
                paste();
            }
        });
    }
    // popup() returns at once, so the menu must delete itself on closing.
    menu->popup(event->globalPos());
}

void VU_FTextField::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button pastes the X selection.
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // QLineEdit pastes on the release, so the selection is judged here; platforms without one go
    // straight to the base class.
    if (event->button() == Qt::MiddleButton && !isReadOnly() && clipboard != nullptr &&
        clipboard->supportsSelection() && !pasteAllowed(QClipboard::Selection)) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

VU_FComboBox::VU_FComboBox(QWidget* parent) : QComboBox(parent), mField(new VU_FTextField(this)) {
    setEditable(true);
    // This replaces the plain line edit that setEditable creates. The combo box owns the field.
    setLineEdit(mField);
}

}  // namespace ztq
