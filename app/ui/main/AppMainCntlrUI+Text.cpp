// The filtered fields' edits: which action a field's change reaches, at once or 1.0 s
// after the last change.
#include <QLineEdit>
#include <QPointer>

#include <chrono>

#include "AppMainCntlrUI.h"
#include "QmkUtilsText.h"
#include "foundation/qt/MainThread.h"
#include "uikit/ViewTags.h"

namespace qmk {

namespace {
// Routes each field's edits to an action in mTextActions, chosen by the field's "tag" property. A
// text change calls the setting window action at once for tags 2206 and 2302 and starts the delay
// for the other handled tags, while the end of editing runs its actions without delay. A field
// that is null or has no tag gives -1, which matches no case, so its edits are ignored. Actions
// that are not set are skipped.
int tagOf(const QObject* field) {
    const QVariant tag = field != nullptr ? field->property("tag") : QVariant();
    return tag.isValid() ? tag.toInt() : -1;
}
}  // namespace

// The field is the context object of both connections, so they end with it; `this` is captured as
// a plain pointer and has to outlive them.
void AppMainCntlrUI::setTextFieldDelegate(QLineEdit* field) {
    if (field == nullptr) {
        return;
    }
    QObject::connect(field, &QLineEdit::textChanged, field, [this, field] { controlTextDidChange(field); });
    QObject::connect(field, &QLineEdit::editingFinished, field,
                     [this, field] { controlTextDidEndEditing(field); });
}

// The field and the selector text together identify a pending call, so cancelling and scheduling
// must use the same pair.
void AppMainCntlrUI::performTextAction(QObject* field, const char* selector,
                                       std::function<void(QObject*)> TextActions::*action) {
    // Only the last change within the delay is applied.
    ztq::MainThread::cancelPreviousPerformRequests(field, selector);
    mDelayedTextTargets.insert(field);
    QPointer<QObject> guard(field);
    // kTextActionDelay is in seconds: 1.0 becomes 1000 milliseconds.
    ztq::MainThread::performAfterDelay(field, selector,
                                       std::chrono::milliseconds(static_cast<int>(kTextActionDelay * 1000)),
                                       [this, guard, action] {
                                           // The action is looked up when the delay ends, so one
                                           // set or cleared meanwhile is respected. The guard is
                                           // null if the field was destroyed while waiting, and
                                           // then nothing is called.
                                           const auto& act = mTextActions.*action;
                                           if (guard && act) {
                                               act(guard.data());
                                           }
                                       });
}

void AppMainCntlrUI::controlTextDidChange(QObject* field) {
    switch (tagOf(field)) {
        case 2206:
        case 2302:
            if (mTextActions.actionFromSettingWindow) {
                mTextActions.actionFromSettingWindow(field);
            }
            break;
        // This tag has no case in controlTextDidEndEditing, so its action runs only through the
        // delay.
        case 4004:
            performTextAction(field, "changeSelectScanImage:", &TextActions::changeSelectScanImage);
            break;
        case 4122:
        case 4132:
            performTextAction(field, "changeBriCont:", &TextActions::changeBriCont);
            break;
        case 4212:
        case 4214:
            performTextAction(field, "changeStraighten:", &TextActions::changeStraighten);
            break;
        case 4223:
        case 4227:
            performTextAction(field, "changeTrimming:", &TextActions::changeTrimming);
            break;
        default:
            break;
    }
}

void AppMainCntlrUI::controlTextDidEndEditing(QObject* field) {
    const auto run = [&](const std::function<void(QObject*)>& act) {
        if (act) {
            act(field);
        }
    };
    switch (tagOf(field)) {
        case 2206:
        case 2302: {
            if (auto* edit = qobject_cast<QLineEdit*>(field)) {
                // When the trimming gives no value, an empty string is used and the field is
                // cleared.
                const QString trimmed =
                    QmkUtilsMethod::deleteSpaceHeadAndTail(edit->text()).value_or(QString());
                if (trimmed != edit->text()) {
                    // With signals on, setText would emit textChanged, and controlTextDidChange
                    // would run the same action once more. The block ends with this scope, before
                    // the action runs.
                    const QSignalBlocker block(edit);
                    edit->setText(trimmed);
                }
            }
            // Runs even if trimming changed nothing, and after it, so the action reads the trimmed
            // text.
            run(mTextActions.actionFromSettingWindow);
            break;
        }
        case 4122:
        case 4132:
            run(mTextActions.changeBriCont);
            break;
        case 4212:
        case 4214:
            run(mTextActions.changeStraighten);
            break;
        case 4223:
        case 4227:
            run(mTextActions.changeTrimming);
            break;
        default:
            break;
    }
}

}  // namespace qmk
