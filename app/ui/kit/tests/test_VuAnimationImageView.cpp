/*
 * Tests an animated image view inside a real, exposed window, with the kit's pictures loaded from
 * a temporary bundle. Frames come from the kit's spinner, from plain images or from a movie, and
 * are advanced either by the view's timer, which needs the event loop to run, or by hand through
 * incrementCurrentFrame. The cases cover starting and stopping, wrapping round, and swapping
 * images in mid-animation.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QTest>

#include "KitBundle.h"
#include "VuAnimationImageView.h"

namespace ztq {
namespace {

// Each frame is filled with one colour, so comparing images tells which frame is showing.
std::vector<QImage> solidFrames(std::initializer_list<QColor> colours) {
    std::vector<QImage> out;
    for (const QColor& c : colours) {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(c);
        out.push_back(image);
    }
    return out;
}

// The bundle is declared before the window, so it is set up first and torn down last. The window
// owns the view as its child, hence the plain pointer.
class VuAnimationImageViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        mWindow.resize(100, 100);
        mView = new VuAnimationImageView(&mWindow);
        mView->setGeometry(10, 10, 32, 32);
        mWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mWindow));
    }
    bool advances() {
        const int from = mView->currentFrame();
        // Waiting runs the event loop, which lets the timer fire; after 3 seconds on the same
        // frame the result is false.
        return QTest::qWaitFor([&] { return mView->currentFrame() != from; }, 3000);
    }
    test::KitBundle mBundle;
    QWidget mWindow;
    VuAnimationImageView* mView = nullptr;
};

TEST_F(VuAnimationImageViewTest, SpinnerTurnsAndStartsAgainRightAfterAStop) {
    VuUI::setupSpinnerImage();
    mView->setKitImagePart(0);
    EXPECT_EQ(mView->frameCount(), 12);
    EXPECT_DOUBLE_EQ(mView->duration(), 0.1);
    EXPECT_FALSE(mView->isGifFormat());

    mView->startThreadAnimation();
    mView->startThreadAnimation();
    EXPECT_TRUE(mView->isAnimating());
    EXPECT_EQ(mView->findChildren<QTimer*>().size(), 1) << "two starts, one timer";
    EXPECT_TRUE(advances());

    mView->stopThreadAnimation();
    mView->startThreadAnimation();
    EXPECT_TRUE(mView->isAnimating()) << "a start right after a stop starts";
    EXPECT_TRUE(advances());

    // Twelve steps are one full turn from whichever frame the timer had reached. The loop
    // processes no events, so the timer cannot add a step of its own.
    for (int i = 0; i < 12; ++i) {
        mView->incrementCurrentFrame();
    }
    const int frame = mView->currentFrame();
    EXPECT_EQ(mView->currentImage(), VuUI::spinnerFrames()[frame]) << "wraps after twelve";
}

TEST_F(VuAnimationImageViewTest, HiddenOrLeavingTheWindowStops) {
    mView->setImage(solidFrames({Qt::red, Qt::blue}), 0.05);
    // Each of the three parts starts the animation anew, so that each stop has a cause of its own:
    // the view hidden, its window hidden, its parent changed.
    mView->startThreadAnimation();
    mView->hide();
    EXPECT_FALSE(mView->isAnimating());

    mView->show();
    mView->startThreadAnimation();
    mWindow.hide();
    EXPECT_FALSE(mView->isAnimating()) << "its window hid";

    mWindow.show();
    mView->startThreadAnimation();
    QWidget other;
    mView->setParent(&other);
    EXPECT_FALSE(mView->isAnimating()) << "it left its window";
    // Back to the fixture's window before other goes out of scope, since a QWidget deletes its
    // children and would take the view with it.
    mView->setParent(&mWindow);
}

TEST_F(VuAnimationImageViewTest, ReplacingTheImageStartsItWhole) {
    mView->setImage(solidFrames({Qt::red, Qt::green, Qt::blue, Qt::black}), 0.05);
    mView->incrementCurrentFrame();
    mView->incrementCurrentFrame();
    mView->incrementCurrentFrame();
    // Frame 3 exists among four frames but not among the two set next, so keeping the index would
    // read past the end.
    ASSERT_EQ(mView->currentFrame(), 3);
    mView->startThreadAnimation();

    const std::vector<QImage> two = solidFrames({Qt::yellow, Qt::cyan});
    mView->setImage(two, 0);
    EXPECT_EQ(mView->frameCount(), 2);
    EXPECT_EQ(mView->currentFrame(), 0) << "never an index into the old frames";
    EXPECT_EQ(mView->currentImage(), two[0]);
    EXPECT_DOUBLE_EQ(mView->duration(), 0.05) << "no duration given: the old one stays";
    EXPECT_TRUE(mView->isAnimating());

    const QImage still = solidFrames({Qt::magenta})[0];
    mView->setImage(still);
    mView->incrementCurrentFrame();
    EXPECT_EQ(mView->currentImage(), still) << "one frame shows unchanged";
    mView->setImage(QImage());
    EXPECT_FALSE(mView->hasImage());
    // Stepping with no frames at all has to leave the view empty rather than fail on a count of 0.
    mView->incrementCurrentFrame();
    EXPECT_TRUE(mView->currentImage().isNull());
}

TEST_F(VuAnimationImageViewTest, GifCarriesItsOwnFramesAndDelay) {
    // Two 2 x 2 frames, red then blue, 0.1 s each.
    static const unsigned char gif[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x02, 0x00, 0x81, 0x00, 0x00, 0xff, 0x00, 0x00,
        0x00, 0x00, 0xff, 0x00, 0xff, 0x00, 0xff, 0xff, 0xff, 0x21, 0xff, 0x0b, 0x4e, 0x45, 0x54, 0x53,
        0x43, 0x41, 0x50, 0x45, 0x32, 0x2e, 0x30, 0x03, 0x01, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00,
        0x0a, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x02, 0x04,
        0x04, 0x41, 0x10, 0x05, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
        0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x02, 0x04, 0x0c, 0xc3, 0x30, 0x05, 0x00, 0x3b};
    auto* buffer = new QBuffer;
    buffer->setData(reinterpret_cast<const char*>(gif), sizeof gif);
    auto movie = std::make_unique<QMovie>(buffer, "gif");
    // QMovie does not take ownership of its device. As a child of the movie the buffer lives as
    // long as the movie does, also after the view takes it over.
    buffer->setParent(movie.get());
    mView->setMovie(std::move(movie));
    ASSERT_TRUE(mView->isGifFormat());
    EXPECT_EQ(mView->frameCount(), 2);
    EXPECT_DOUBLE_EQ(mView->duration(), 0.1);
    EXPECT_EQ(mView->currentImage().pixelColor(0, 0), QColor(Qt::red));
    mView->incrementCurrentFrame();
    EXPECT_EQ(mView->currentImage().pixelColor(0, 0), QColor(Qt::blue));
    mView->incrementCurrentFrame();
    EXPECT_EQ(mView->currentFrame(), 0) << "wraps";
    EXPECT_EQ(mView->currentImage().pixelColor(0, 0), QColor(Qt::red));
}

}  // namespace
}  // namespace ztq
