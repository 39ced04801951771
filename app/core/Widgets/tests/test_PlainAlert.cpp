// The plain alert on the offscreen platform: buttons in order, plain texts, Return on the
// default button only, Escape only where a button carries it.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "PlainAlert.h"
#include "VU_Message.h"
#include "foundation/NotificationCenter.h"

using qmk::AlertButton;
using qmk::AlertPanel;
using qmk::PlainAlert;

namespace {

// Runs `act` on the message box once it is up, inside its modal loop.
void whenShown(std::function<void(QMessageBox*)> act) {
    // The timer has to be started before the alert opens, since the modal call blocks the test and
    // the ticks arrive in its event loop. Stopping it before `act` keeps `act` to one run even
    // when typing a key processes further events, and deleteLater avoids destroying the timer
    // inside its own signal.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            poll->stop();
            poll->deleteLater();
            act(box);
        }
    });
    poll->start(1);
}

// Button texts from left to right.
QStringList buttonsLeftToRight(QMessageBox* box) {
    // The list need not follow the visual order. Each position is mapped to the box, because a
    // button's own x counts from its direct parent.
    QList<QAbstractButton*> buttons = box->buttons();
    std::sort(buttons.begin(), buttons.end(), [box](QAbstractButton* a, QAbstractButton* b) {
        return a->mapTo(box, QPoint(0, 0)).x() < b->mapTo(box, QPoint(0, 0)).x();
    });
    QStringList texts;
    for (QAbstractButton* b : buttons) {
        texts << b->text();
    }
    return texts;
}

// Compares the text as the widget holds it, where a literal ampersand is doubled. Null when no
// button matches.
QAbstractButton* button(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

// A key as the user types it: to the widget with the focus.
void type(QMessageBox* box, Qt::Key key) {
    // With no focused child the key goes to the box itself. The events are processed before
    // returning, so the caller can check at once whether the box is still up.
    QWidget* target = box->focusWidget() ? box->focusWidget() : box;
    QTest::keyClick(target, key);
    QApplication::processEvents();
}

// Both texts contain markup on purpose: a label that interpreted it would show styled text instead
// of the literal tags.
AlertPanel panelWith(std::vector<AlertButton> buttons, int style = qmk::kWarningAlertStyle) {
    AlertPanel panel;
    panel.messageText = "Replace <b>it</b>?";
    panel.informativeText = "The file <i>a.pdf</i> exists.";
    panel.buttons = std::move(buttons);
    panel.style = style;
    return panel;
}

TEST(PlainAlert, TwoButtonsAnswerReturnAndEscape) {
    struct Case {
        // `pressed` is the index in the list given to panelWith, not the place on screen: Replace
        // is 0 although it stands on the right.
        Qt::Key key;
        std::size_t pressed;
    };
    for (const Case& c : {Case{Qt::Key_Return, 0}, Case{Qt::Key_Escape, 1}}) {
        QStringList order;
        QString informative;
        Qt::TextFormat informativeFormat = Qt::AutoText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Everything is read before the key is typed, because the key closes the box. The captured
        // locals outlive this callback, as runModal returns only after the answer.
        whenShown([&](QMessageBox* box) {
            order = buttonsLeftToRight(box);
            icon = box->icon();
            // Qt gives its informative label this object name. If the label were not found, the
            // text would stay empty and the format AutoText, and both checks below would fail.
            if (auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel")) {
                informative = label->text();
                informativeFormat = label->textFormat();
            }
            type(box, c.key);
        });
        PlainAlert alert;
        const auto answer = alert.runModal(
            panelWith({{"Replace", "\r"}, {"Keep & Rename", "\x1b"}}, qmk::kCriticalAlertStyle));
        EXPECT_EQ(answer, c.pressed) << c.key;
        // The first button is the affirmative one, on the right; '&' is no mnemonic.
        EXPECT_EQ(order, (QStringList{"Keep && Rename", "Replace"}));
        EXPECT_EQ(icon, QMessageBox::Critical);
        EXPECT_EQ(informative, "The file <i>a.pdf</i> exists.");
        EXPECT_EQ(informativeFormat, Qt::PlainText);
    }
}

TEST(PlainAlert, OnlyTheDefaultButtonAnswersReturn) {
    bool stillUpAfterEscape = false;
    QString defaultText;
    whenShown([&](QMessageBox* box) {
        defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
        // The focus on another button does not take Return from the default one.
        button(box, "First")->setFocus();
        // No button here carries the escape character, so the box has to survive this key. The
        // result is kept in a local for checking after Return has closed the box.
        type(box, Qt::Key_Escape);
        stillUpAfterEscape = box->isVisible();
        type(box, Qt::Key_Return);
    });
    PlainAlert alert;
    // The focus sits on index 0, so an answer of 2 shows that Return went to the button with "\r"
    // and not to the focused one.
    EXPECT_EQ(alert.runModal(panelWith({{"First", ""}, {"Second", ""}, {"Third", "\r"}})), 2u);
    EXPECT_TRUE(stillUpAfterEscape);
    EXPECT_EQ(defaultText, "Third");
}

TEST(PlainAlert, ASingleButtonIgnoresEscape) {
    bool stillUpAfterEscape = false;
    whenShown([&](QMessageBox* box) {
        type(box, Qt::Key_Escape);
        stillUpAfterEscape = box->isVisible();
        // A click ends the modal loop, as the Escape before it must not; without it runModal would
        // not return.
        button(box, "OK")->click();
    });
    PlainAlert alert;
    EXPECT_EQ(alert.runModal(panelWith({{"OK", "\r"}}, qmk::kInformationalAlertStyle)), 0u);
    EXPECT_TRUE(stillUpAfterEscape);
}

TEST(PlainAlert, StandsInForThePanelsOnceInstalled) {
    std::vector<bool> posted;
    auto& center = ztq::NotificationCenter::defaultCenter();
    // Records the start flag of each notification, so one complete run reads true, then false.
    const auto id = center.addObserver(qmk::kVuAlertRunModalNotification, nullptr, [&](ztq::Notification& n) {
        posted.push_back(n.userInfo.find(qmk::kIsStartRunmodalKey)->asBool().value_or(false));
    });
    PlainAlert::install();
    QStringList order;
    whenShown([&](QMessageBox* box) {
        order = buttonsLeftToRight(box);
        // Escape presses "No", the second button, for which showPanel is expected to return 0.
        type(box, Qt::Key_Escape);
    });
    // No application alert class yet: the plain alert shows it.
    EXPECT_EQ(qmk::VU_Message::showPanel("Cnfm_Title", "Cnfm_Text", {}, "Yes", "No", {}, 0, 0, true), 0);
    EXPECT_EQ(order, (QStringList{"No", "Yes"}));
    EXPECT_EQ(posted, (std::vector<bool>{true, false}));
    // The installed alert and the notification center are shared by the whole process, so both are
    // put back for later tests. The observer also refers to the local `posted` and must not
    // outlive it.
    qmk::VU_Message::setPlainAlert(nullptr);
    center.removeObserver(id);
}

}  // namespace
