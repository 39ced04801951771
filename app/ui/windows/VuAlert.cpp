/*
 * Builds an alert from widgets inside one frameless dialog, lays it out and runs it modally.
 * Buttons, return codes, converted flags and keys are parallel vectors sharing one index, and
 * addButtonWithTitle extends all four together. Layout has two steps: sizeParts gives the parts
 * their own sizes, then layoutAlertParts turns the widget frames into y-up ones, runs the
 * arithmetic and writes them back. A click ends the dialog with its button's code, which the
 * back-end and presenter map to an index. Only adding a button marks the layout stale, so texts
 * and style belong before the first layout.
 */
#include "VuAlert.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QScreen>

#include <cmath>

#include "foundation/NotificationCenter.h"
#include "foundation/qt/MainThread.h"
#include "uikit/Fonts.h"
#include "uikit/UiResources.h"

namespace ztq {

namespace {

constexpr int kMessageFontSize = 13;
constexpr int kInformativeFontSize = 14;
constexpr int kButtonFontSize = 13;
constexpr double kTextMargin = 12;
constexpr double kButtonPadding = 26;
constexpr double kPlainButtonMinWidth = 82;

// The size a text takes at most `maxWidth` wide, wrapped at words.
SizeU textSize(const QString& text, const QFont& font, double maxWidth) {
    const QFontMetricsF metrics(font);
    // Rounded up so that a fraction of a point does not push the last word onto a second line.
    const double natural = std::ceil(metrics.horizontalAdvance(text));
    const double width = std::min(natural, maxWidth);
    if (text.isEmpty()) {
        return {0, 0};
    }
    // The huge height leaves the text free to grow downwards. A text 500 wide with a limit of 408
    // is reported as 408 wide and as high as its wrapped lines.
    const QRectF r = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text);
    return {width, std::ceil(r.height())};
}

// The frame counts y up from the panel's bottom, the widget down from its top, so panelHeight must
// be the height the frame was computed for.
void place(QWidget* w, const RectU& frame, double panelHeight) {
    w->setGeometry(frame.toQt(panelHeight).toRect());
}

RectU frameOf(const QWidget* w, double panelHeight) {
    return RectU::fromQt(w->geometry(), panelHeight);
}

// A hidden window gets its resize event only when shown: the content follows at once.
void resizePanel(VuAlertWindow* panel, double width, double height) {
    panel->resize(int(width), int(height));
    panel->contentView()->setGeometry(0, 0, int(width), int(height));
}

void postRunModal(const VuAlert* alert, bool start) {
    NotificationCenter::defaultCenter().post(qmk::kVuAlertRunModalNotification, alert,
                                             plist::Dictionary{{qmk::kIsStartRunmodalKey, start}});
}

}  // namespace

VuAlertWindow::VuAlertWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      mContentView(new VuFlatWindowContentView(this)) {
    // Whatever the content view leaves unpainted shows what lies behind the panel.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QString());
    setModal(true);
    mContentView->setStyle(1);
    new WindowBackgroundDrag(this);
}

// QDialog calls this for Escape and for a close request, and its own version would end exec with
// 0, the same value as kAlertAlternateReturn. Doing nothing keeps the panel open until a button
// calls done.
void VuAlertWindow::reject() {}

void VuAlertWindow::keyPressEvent(QKeyEvent* event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool isEscape = event->key() == Qt::Key_Escape;
    if ((isReturn || isEscape) && event->modifiers() == Qt::NoModifier) {
        const char* key = isReturn ? qmk::kReturnKeyEquivalent : qmk::kEscapeKeyEquivalent;
        // At most one enabled button is clicked. The key is accepted even when no button carries
        // it, so QDialog's own handling of Return and Escape does not run.
        for (QAbstractButton* b : findChildren<QAbstractButton*>()) {
            if (b->property("keyEquivalent").toString() == QLatin1String(key) && b->isEnabled()) {
                b->click();
                break;
            }
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void VuAlertWindow::resizeEvent(QResizeEvent* event) {
    mContentView->setGeometry(rect());
    QDialog::resizeEvent(event);
}

VuAlert::VuAlert() : mPanel(std::make_unique<VuAlertWindow>()) {
    // The image view and both fields are children of the content view, so the panel deletes them
    // and the alert keeps plain pointers.
    QWidget* content = mPanel->contentView();
    mImageView = new QLabel(content);
    mImageView->setScaledContents(true);
    mMessageField = new VuStaticTextField(content);
    mMessageField->setFont(systemFont(kMessageFontSize));
    mInformationField = new VuStaticTextField(content);
    mInformationField->setFont(systemFont(kInformativeFontSize));
    for (VuStaticTextField* field : {mMessageField, mInformationField}) {
        field->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        field->setWordWrap(true);
        // Text that looks like markup is shown literally instead of being interpreted.
        field->setTextFormat(Qt::PlainText);
    }
}

VuAlert::~VuAlert() = default;

std::unique_ptr<VuAlert> VuAlert::alertWithMessageText(const QString& message, const QString& defaultButton,
                                                       const QString& alternateButton,
                                                       const QString& otherButton,
                                                       const QString& informativeText) {
    auto alert = std::make_unique<VuAlert>();
    alert->setMessageText(message);
    alert->setInformativeText(informativeText);
    alert->addButtonWithTitle(defaultButton.isEmpty() ? localizedText("OK") : defaultButton);
    // Replaces the 1000 that addButtonWithTitle has just stored; back() is right only directly
    // after the button is added. With no alternate button, the other button is second in the row
    // and still returns -1.
    alert->mReturnCodes.back() = kAlertDefaultReturn;
    if (!alternateButton.isEmpty()) {
        alert->addButtonWithTitle(alternateButton);
        alert->mReturnCodes.back() = kAlertAlternateReturn;
    }
    if (!otherButton.isEmpty()) {
        alert->addButtonWithTitle(otherButton);
        alert->mReturnCodes.back() = kAlertOtherReturn;
    }
    return alert;
}

VuCellButton* VuAlert::addButtonWithTitle(const QString& title) {
    auto* button = new VuCellButton(std::make_unique<VuColoredPushButtonCell>(), mPanel->contentView());
    button->setText(title);
    button->setFont(systemFont(kButtonFontSize));
    // Taken before the button is appended, so the first gets 1000 and the second 1001.
    const int code = kAlertFirstButtonReturn + int(mButtons.size());
    mButtons.push_back(button);
    mReturnCodes.push_back(code);
    mConverted.push_back(false);
    mKeys.emplace_back();
    // The position wins over the title: a first button called "Cancel" gets Return, not Escape.
    if (mButtons.size() == 1) {
        setKeyEquivalent(button, qmk::kReturnKeyEquivalent);
    } else if (title == QLatin1String("Cancel")) {
        setKeyEquivalent(button, qmk::kEscapeKeyEquivalent);
    }
    // The code is looked up at the click, so codes replaced after this call still count. The panel
    // as context ends the connection with the panel.
    QObject::connect(button, &QAbstractButton::clicked, mPanel.get(),
                     [this, button] { mPanel->done(returnCodeOf(button)); });
    mLaidOut = false;
    return button;
}

// The key is stored twice: mKeys serves keyEquivalent, the property is what the window's key
// handler compares. A button of another alert changes nothing, and no other button loses the same
// key.
void VuAlert::setKeyEquivalent(VuCellButton* button, const std::string& key) {
    for (std::size_t i = 0; i < mButtons.size(); ++i) {
        if (mButtons[i] == button) {
            mKeys[i] = key;
            button->setProperty("keyEquivalent", QString::fromStdString(key));
        }
    }
}

std::string VuAlert::keyEquivalent(const VuCellButton* button) const {
    for (std::size_t i = 0; i < mButtons.size(); ++i) {
        if (mButtons[i] == button) {
            return mKeys[i];
        }
    }
    return {};
}

int VuAlert::returnCodeOf(const VuCellButton* button) const {
    for (std::size_t i = 0; i < mButtons.size(); ++i) {
        if (mButtons[i] == button) {
            return mReturnCodes[i];
        }
    }
    return kAlertFirstButtonReturn;
}

void VuAlert::sizeParts() {
    // The sizes the parts take before the re-layout: texts as wide as they need, at most
    // the panel's width less the margins; buttons not yet converted as wide as their titles.
    double rowWidth = 0;
    for (const VuCellButton* b : mButtons) {
        const double natural = QFontMetricsF(b->font()).horizontalAdvance(b->text()) + kButtonPadding;
        // Counts each button at the width it will have after conversion, not its plain one. Four
        // short titles give 4 * 123 + 16 = 508 and widen the panel; three give 385, so it stays at
        // 420.
        rowWidth += std::max({natural, kPlainButtonMinWidth, kAlertMinButtonWidth}) + kAlertButtonGap;
    }
    const double W = std::max(kPanelWidth, std::ceil(rowWidth + 16));
    // Any height serves here, as long as layoutAlertParts reads the frames back with the same one;
    // it sets the final height itself.
    double H = mPanel->height();
    resizePanel(mPanel.get(), W, H);
    mMessageField->setVisible(!messageText().isEmpty());
    const double maxText = W - kTextMargin;
    const SizeU message = textSize(messageText(), mMessageField->drawingFont(), maxText);
    const SizeU informative = textSize(informativeText(), mInformationField->drawingFont(), maxText);
    // Only the sizes matter at this point; the position is set by the layout that follows.
    place(mMessageField, {0, 0, message.width, message.height}, H);
    place(mInformationField, {0, 0, informative.width, informative.height}, H);
    const QPixmap icon = imageNamed(alertIconName(mStyle));
    place(mImageView, {0, 0, double(icon.width()), double(icon.height())}, H);
    for (std::size_t i = 0; i < mButtons.size(); ++i) {
        // Converted buttons keep the frame an earlier layout gave them.
        if (!mConverted[i]) {
            VuCellButton* b = mButtons[i];
            const double natural = QFontMetricsF(b->font()).horizontalAdvance(b->text()) + kButtonPadding;
            place(b, {0, kAlertButtonBottom, std::max(natural, kPlainButtonMinWidth), kAlertButtonHeight}, H);
        }
    }
}

void VuAlert::layout() {
    sizeParts();
    layoutAlertParts();
    mLaidOut = true;
}

void VuAlert::layoutAlertParts() {
    // Read before the panel is resized, because the present widget positions are relative to this
    // height.
    const double oldH = mPanel->height();
    AlertParts parts;
    parts.width = mPanel->width();
    const QPixmap icon = imageNamed(alertIconName(mStyle));
    parts.icon = icon.isNull() ? SizeU{} : SizeU{double(icon.width()), double(icon.height())};
    parts.iconView = frameOf(mImageView, oldH);
    if (!messageText().isEmpty()) {
        parts.message = frameOf(mMessageField, oldH);
    }
    parts.informative = frameOf(mInformationField, oldH);
    for (std::size_t i = 0; i < mButtons.size(); ++i) {
        parts.buttons.push_back({frameOf(mButtons[i], oldH), mConverted[i]});
    }
    // The qualification is needed: inside the class the plain name means this method, which takes
    // no arguments.
    ztq::layoutAlertParts(parts);

    const double H = parts.height;
    resizePanel(mPanel.get(), parts.width, H);
    place(mImageView, parts.iconView, H);
    mImageView->setPixmap(icon);
    if (parts.message) {
        place(mMessageField, *parts.message, H);
    }
    place(mInformationField, parts.informative, H);
    for (std::size_t i = 0; i < mButtons.size(); ++i) {
        // The style is set once per button, whereas the placing below is repeated for all, since a
        // new panel height moves the top-down position of every frame.
        if (!mConverted[i]) {
            mConverted[i] = true;
            mButtons[i]->cellAs<VuColoredPushButtonCell>()->setStyle(3);
        }
        place(mButtons[i], parts.buttons[i].frame, H);
    }
}

int VuAlert::runModal() {
    if (!mLaidOut) {
        layout();
    }
    // Read before the panel is shown, while another window can still be the active one. The panel
    // is centred over it, else on the primary screen, and with neither it stays where it is.
    const QWidget* over = QApplication::activeWindow();
    const QRect area = over != nullptr ? over->frameGeometry()
                       : QGuiApplication::primaryScreen() != nullptr
                           ? QGuiApplication::primaryScreen()->availableGeometry()
                           : QRect();
    if (!area.isNull()) {
        mPanel->move(area.center() - QPoint(mPanel->width() / 2, mPanel->height() / 2));
    }
    postRunModal(this, true);
    int result = 0;
    {
        // The braces end the scope before the closing notification is posted.
        ModalRunScope scope;
        result = mPanel->exec();
    }
    postRunModal(this, false);
    return result;
}

namespace {
// Turns 1000 + n back into n. With two buttons 1001 gives 1, while 1002 or 0 gives no index.
std::optional<std::size_t> indexOf(int result, std::size_t count) {
    const int index = result - VuAlert::kAlertFirstButtonReturn;
    if (index < 0 || std::size_t(index) >= count) {
        return std::nullopt;
    }
    return std::size_t(index);
}
}  // namespace

std::optional<std::size_t> VuAlertBackend::runModal(const qmk::AlertPanel& panel) {
    // Without buttons the modal run could not be ended, as the panel ignores reject.
    if (panel.buttons.empty()) {
        return std::nullopt;
    }
    VuAlert alert;
    alert.setAlertStyle(panel.style);
    alert.setMessageText(QString::fromStdString(panel.messageText));
    alert.setInformativeText(QString::fromStdString(panel.informativeText));
    for (const qmk::AlertButton& b : panel.buttons) {
        alert.addButtonWithTitle(QString::fromStdString(b.title));
    }
    // The panel names its keys itself.
    for (std::size_t i = 0; i < panel.buttons.size(); ++i) {
        // Overrides the Return and Escape keys that addButtonWithTitle chose, also when the given
        // key is empty. Both lists have the same order and length.
        alert.setKeyEquivalent(alert.buttons()[i], panel.buttons[i].keyEquivalent);
    }
    return indexOf(alert.runModal(), panel.buttons.size());
}

std::optional<std::size_t> VuAlertPresenter::runModal(const AlertRequest& request) {
    if (request.buttons.empty()) {
        return std::nullopt;
    }
    VuAlert alert;
    switch (request.style) {
        case AlertStyle::Warning:
            alert.setAlertStyle(qmk::kWarningAlertStyle);
            break;
        case AlertStyle::Informational:
            alert.setAlertStyle(qmk::kInformationalAlertStyle);
            break;
        case AlertStyle::Critical:
            alert.setAlertStyle(qmk::kCriticalAlertStyle);
            break;
    }
    alert.setMessageText(QString::fromStdString(request.messageText));
    alert.setInformativeText(QString::fromStdString(request.informativeText));
    // The request has no keys of its own here, so the first button keeps Return and a later
    // "Cancel" keeps Escape.
    for (const std::string& title : request.buttons) {
        alert.addButtonWithTitle(QString::fromStdString(title));
    }
    return indexOf(alert.runModal(), request.buttons.size());
}

}  // namespace ztq
