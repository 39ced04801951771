/*
 * Polls on a timer for the active modal window and answers it from a queue. The clickNext family
 * only queues answers, so a test calls them before the code that blocks in the modal loop; the
 * timer then fires inside that loop. poll() takes one answer per window, first recording title,
 * texts and buttons for seen(), then clicking, sending escape or closing. mLastAnswered keeps a
 * window that is still closing from using up a second answer.
 */
#include "ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace ztq::frame::test {

namespace {

QString plain(QString title) {
    return title.remove(u'&');
}

QList<QAbstractButton*> buttonsOf(QWidget* window) {
    QList<QAbstractButton*> buttons;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (b->isVisibleTo(window) && !b->text().isEmpty()) {
            buttons.append(b);
        }
    }
    // Sorts by the top left corner in window coordinates, since findChildren() gives object tree
    // order. Buttons whose tops differ by even one pixel count as separate rows.
    std::stable_sort(buttons.begin(), buttons.end(), [window](QAbstractButton* a, QAbstractButton* b) {
        QPoint pa = a->mapTo(window, QPoint(0, 0));
        QPoint pb = b->mapTo(window, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return buttons;
}

}  // namespace

ModalDriver::ModalDriver() {
    mTimer.setInterval(5);
    connect(&mTimer, &QTimer::timeout, this, &ModalDriver::poll);
    mTimer.start();
}

ModalDriver::~ModalDriver() = default;

void ModalDriver::clickNext(const QString& title) {
    mAnswers.push_back({Answer::byTitle, plain(title), -1});
}

void ModalDriver::clickNextAt(int index) {
    mAnswers.push_back({Answer::byIndex, {}, index});
}

void ModalDriver::escapeNext() {
    mAnswers.push_back({Answer::escape, {}, -1});
}

void ModalDriver::poll() {
    if (mAnswers.empty()) {
        return;
    }
    QWidget* window = QApplication::activeModalWidget();
    if (!window || !window->isVisible() || window == mLastAnswered) {
        return;
    }
    mLastAnswered = window;
    const QList<QAbstractButton*> buttons = buttonsOf(window);
    SeenModal seen;
    seen.title = window->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(window)) {
        seen.text = box->text();
        seen.informativeText = box->informativeText();
    }
    for (QAbstractButton* b : buttons) {
        seen.buttons.append(plain(b->text()));
        // The window's focus widget: it has the focus once the window is active.
        if (window->focusWidget() == b) {
            seen.focusedButton = plain(b->text());
        }
        if (auto* push = qobject_cast<QPushButton*>(b); push && push->isDefault()) {
            seen.defaultButton = plain(b->text());
        }
    }
    mSeen.push_back(seen);

    // The answer leaves the queue before the click, so code run by the click no longer sees it in
    // pending().
    const Answer answer = mAnswers.front();
    mAnswers.pop_front();
    QAbstractButton* target = nullptr;
    if (answer.kind == Answer::byTitle) {
        for (QAbstractButton* b : buttons) {
            if (plain(b->text()) == answer.title) {
                target = b;
                break;
            }
        }
    } else if (answer.kind == Answer::byIndex && answer.index >= 0 && answer.index < buttons.size()) {
        target = buttons[answer.index];
    }
    if (target) {
        target->click();
    } else if (answer.kind == Answer::escape) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(window, &press);
    } else {
        // A wrong answer must not leave the test hanging in the modal loop.
        window->close();
    }
    // The same window may come back later (a dialog shown again).
    QTimer::singleShot(0, this, [this, window] {
        // The captured pointer is only compared, never dereferenced, because the window may be
        // destroyed by the time this runs.
        if (mLastAnswered == window) {
            mLastAnswered = nullptr;
        }
    });
}

}  // namespace ztq::frame::test
