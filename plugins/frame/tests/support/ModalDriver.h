// Answers the modal windows a test opens: each queued answer waits for the next modal
// window to show, records what it shows and clicks one of its buttons. Runs on the
// main thread inside the modal window's own event loop, so the code under test runs
// unchanged (QDialog::exec() and the like).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <vector>

class QWidget;

namespace ztq::frame::test {

struct SeenModal {
    QString title;            // window title
    QString text;             // a message box's text, else ""
    QString informativeText;  // a message box's informative text, else ""
    QStringList buttons;      // button titles, left to right as shown
    QString focusedButton;    // title of the button with the focus, "" when none
    QString defaultButton;    // title of the default button, "" when none
};

class ModalDriver : public QObject {
public:
    ModalDriver();
    ~ModalDriver() override;

    // Clicks the button titled `title` ("&" ignored) of the next modal window.
    void clickNext(const QString& title);
    // Clicks the button at `index` (left to right) of the next modal window.
    void clickNextAt(int index);
    // Closes the next modal window with the escape key.
    void escapeNext();

    const std::vector<SeenModal>& seen() const { return mSeen; }
    // Answers still waiting for a window.
    std::size_t pending() const { return mAnswers.size(); }

private:
    struct Answer {
        enum Kind { byTitle, byIndex, escape } kind;
        QString title;
        int index = -1;
    };
    void poll();

    std::deque<Answer> mAnswers;
    std::vector<SeenModal> mSeen;
    QWidget* mLastAnswered = nullptr;
    QTimer mTimer;
};

}  // namespace ztq::frame::test
