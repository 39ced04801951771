/*
 * Drives the real alert panel: its layout, its icon, its modal run and the two adapters that
 * answer message requests through it. Layout tests read widget geometry back after layout(). Modal
 * tests queue their input on a zero timer before calling runModal, because that call returns only
 * when the run is over. Notifications posted around the run are recorded by the fixture and
 * checked afterwards.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include "KitBundle.h"
#include "VuAlert.h"
#include "VuAlertInstall.h"
#include "foundation/NotificationCenter.h"
#include "uikit/UiResources.h"

namespace ztq {
namespace {

class VuAlertTest : public ::testing::Test {
protected:
    // One received notification, with the panel's visibility sampled at the moment of the post;
    // reading it after the run could not show the order.
    struct Post {
        const void* sender;
        bool start;
        bool panelVisible;
    };
    // The observer keeps a reference to the alert and reads its window on every post, so the alert
    // must live through the last run.
    void watch(const VuAlert& alert) {
        mObserver = NotificationCenter::defaultCenter().addObserver(
            qmk::kVuAlertRunModalNotification, nullptr, [this, &alert](Notification& n) {
                // A missing or non-boolean start flag is recorded as false, the same as an end
                // post.
                const plist::Value* start = n.userInfo.find(qmk::kIsStartRunmodalKey);
                mPosts.push_back({n.sender, start != nullptr && start->asBool().value_or(false),
                                  alert.window()->isVisible()});
            });
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(mObserver); }
    // Clicks button `index` once the modal run has started.
    static void clickLater(VuAlert& alert, std::size_t index) {
        // Only the index is copied; the alert is held by reference and must still exist when the
        // timer fires inside the modal loop.
        QTimer::singleShot(0, [&alert, index] { alert.buttons()[index]->click(); });
    }

    test::KitBundle mBundle;
    std::vector<Post> mPosts;
    NotificationCenter::ObserverId mObserver = 0;
};

// Collects icon, message, information and then buttons in a fixed order, so two passes can be
// compared as whole vectors.
std::vector<RectU> frames(const VuAlert& a) {
    std::vector<RectU> out;
    // Qt measures y downwards from the top, so the height is needed to turn it round: in a panel
    // 163 high, a button 29 high at Qt y 120 comes out at 14.
    const double h = a.window()->height();
    for (const QWidget* w :
         {static_cast<const QWidget*>(a.iconView()), static_cast<const QWidget*>(a.messageField()),
          static_cast<const QWidget*>(a.informationField())}) {
        out.push_back(RectU::fromQt(w->geometry(), h));
    }
    for (const VuCellButton* b : a.buttons()) {
        out.push_back(RectU::fromQt(b->geometry(), h));
    }
    return out;
}

TEST_F(VuAlertTest, LaysOutItsPanelOnce) {
    auto alert = VuAlert::alertWithMessageText(QStringLiteral("Replace the file?"), QStringLiteral("Replace"),
                                               QStringLiteral("Cancel"), QString(),
                                               QStringLiteral("A file of that name already exists."));
    alert->setAlertStyle(1);
    alert->layout();
    const std::vector<RectU> first = frames(*alert);
    const double width = alert->window()->width();
    ASSERT_EQ(alert->buttons().size(), 2u);
    for (const VuCellButton* b : alert->buttons()) {
        EXPECT_EQ(b->cellAs<VuColoredPushButtonCell>()->style(), 3u);
        EXPECT_GE(b->width(), 120);
        EXPECT_EQ(b->height(), 29);
        EXPECT_EQ(RectU::fromQt(b->geometry(), alert->window()->height()).y, 14);
    }
    EXPECT_GT(alert->buttons()[0]->x(), alert->buttons()[1]->x()) << "the default rightmost";
    // Button 1 is the leftmost, so its x is the left margin; the right margin is what remains
    // beyond button 0. Widget geometry is in whole pixels, hence the tolerance of 1.
    const double left = alert->buttons()[1]->x();
    const double right = width - (alert->buttons()[0]->x() + alert->buttons()[0]->width());
    EXPECT_LE(std::abs(left - right), 1) << "the row centred";
    EXPECT_EQ(alert->iconView()->size(), QSize(48, 48));
    EXPECT_EQ(alert->window()->contentView()->size(), alert->window()->size())
        << "the content fills the panel";

    // Runs on widgets that already have their final frames, so a pass that widened or moved them
    // again would show here.
    alert->layout();
    EXPECT_EQ(frames(*alert), first) << "a second pass moves nothing";
}

TEST_F(VuAlertTest, IconByStyle) {
    for (int style : {0, 1, 2, 3}) {
        VuAlert alert;
        alert.setAlertStyle(style);
        alert.setMessageText(QStringLiteral("Message"));
        alert.addButtonWithTitle(QStringLiteral("OK"));
        alert.layout();
        const QPixmap shown = alert.iconView()->pixmap();
        // Style 3 has no icon name, so the view must be both without a picture and of no size.
        if (style == 3) {
            EXPECT_TRUE(shown.isNull());
            EXPECT_EQ(alert.iconView()->size(), QSize(0, 0));
        } else {
            const QImage expected = imageNamed(style == 2 ? "bmp_success.png" : "bmp_caution.png").toImage();
            // Two null images compare equal, so without this a missing resource would let the
            // comparison below pass.
            ASSERT_FALSE(expected.isNull());
            EXPECT_EQ(shown.toImage(), expected) << "style " << style;
        }
    }
}

TEST_F(VuAlertTest, ALongMessageIsCutToThePanel) {
    VuAlert alert;
    // Far wider than the panel, so the width limit applies: 6 less than the panel, which leaves 3
    // on either side.
    alert.setMessageText(QString(300, QLatin1Char('w')));
    alert.addButtonWithTitle(QStringLiteral("OK"));
    alert.layout();
    EXPECT_EQ(alert.messageField()->width(), alert.window()->width() - 6);
    EXPECT_EQ(alert.messageField()->x(), 3);
}

TEST_F(VuAlertTest, RunModalAnswersTheButtonAndPostsAroundTheRun) {
    auto alert =
        VuAlert::alertWithMessageText(QStringLiteral("m"), QStringLiteral("Yes"), QStringLiteral("No"),
                                      QStringLiteral("Later"), QStringLiteral("info"));
    watch(*alert);
    // Listed in button order, so index i is both the button clicked and the answer expected.
    const int expected[] = {VuAlert::kAlertDefaultReturn, VuAlert::kAlertAlternateReturn,
                            VuAlert::kAlertOtherReturn};
    for (std::size_t i = 0; i < 3; ++i) {
        // The same alert and observer serve all three runs; without clearing, the second run would
        // end with four posts.
        mPosts.clear();
        clickLater(*alert, i);
        EXPECT_EQ(alert->runModal(), expected[i]);
        // Stops the test here if a post is missing, since the lines below index both entries.
        ASSERT_EQ(mPosts.size(), 2u);
        EXPECT_EQ(mPosts[0].sender, alert.get());
        EXPECT_TRUE(mPosts[0].start);
        EXPECT_FALSE(mPosts[0].panelVisible) << "before the modal run";
        EXPECT_EQ(mPosts[1].sender, alert.get());
        EXPECT_FALSE(mPosts[1].start);
        EXPECT_FALSE(mPosts[1].panelVisible) << "after it";
    }

    // Return presses the default button; Escape without a button for it does nothing.
    QTimer::singleShot(0, [&] {
        // sendEvent delivers at once, so Escape has been fully handled before Return is sent.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(alert->window(), &escape);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(alert->window(), &enter);
    });
    EXPECT_EQ(alert->runModal(), VuAlert::kAlertDefaultReturn);
}

TEST_F(VuAlertTest, ServesTheMessagePanelsAndTheDataSource) {
    // Registers the presenter under its name; the lookup below depends on it.
    installVuAlert();
    auto presenter = alertPresenterNamed(kVuAlertPresenter);
    ASSERT_NE(presenter, nullptr);
    QTimer::singleShot(0, [] {
        // The presenter makes its own panel and hands out no pointer, so the visible one is
        // searched for among the top-level windows while the run is on.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* panel = qobject_cast<VuAlertWindow*>(w); panel != nullptr && panel->isVisible()) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(panel, &escape);
            }
        }
    });
    // Answers are button positions from 0, so Cancel is 1.
    AlertRequest request{"Paper jam", "Open the cover.", {"OK", "Cancel"}, AlertStyle::Critical};
    EXPECT_EQ(presenter->runModal(request), std::optional<std::size_t>(1)) << "Escape presses Cancel";

    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* panel = qobject_cast<VuAlertWindow*>(w); panel != nullptr && panel->isVisible()) {
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(panel, &enter);
            }
        }
    });
    // Return is bound to the second button here, so the answer must be 1 and not the first
    // button's 0.
    qmk::AlertPanel panel{"Delete?", "", {{"Keep", ""}, {"Delete", qmk::kReturnKeyEquivalent}}, 1};
    EXPECT_EQ(VuAlertBackend().runModal(panel), std::optional<std::size_t>(1)) << "the panel's own keys";
    // The registration outlives this test unless undone; afterwards the name must find nothing.
    uninstallVuAlert();
    EXPECT_EQ(alertPresenterNamed(kVuAlertPresenter), nullptr);
}

}  // namespace
}  // namespace ztq
