/*
 * Shows either a QMovie or a list of frames, advanced by one timer. Each setter empties the old
 * source, fills in the new one and retunes a running timer. A tick goes through step to
 * incrementCurrentFrame and then asks for a repaint, where paintEvent draws whatever currentImage
 * returns. A non-null mMovie takes precedence over mFrames in every step, so the two are not
 * filled together.
 */
#include "VuAnimationImageView.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

#include "VuUI.h"

namespace ztq {

namespace {
// A picture that names no frame time still must not spin the timer flat out.
constexpr double kFallbackDuration = 0.1;
}  // namespace

VuAnimationImageView::VuAnimationImageView(QWidget* parent) : QWidget(parent) {
    connect(&mTimer, &QTimer::timeout, this, &VuAnimationImageView::step);
}

VuAnimationImageView::~VuAnimationImageView() {
    mTimer.stop();
}

// Leaves mDuration and the timer alone, so a new image that brings no time of its own keeps the
// previous pace and a running animation goes on.
void VuAnimationImageView::clearImage() {
    mFrames.clear();
    mMovie.reset();
    mFrameCount = 0;
    mCurrentFrame = 0;
}

void VuAnimationImageView::setImage(const QImage& image) {
    clearImage();
    if (!image.isNull()) {
        mFrames.push_back(image);
        mFrameCount = 1;
    }
    restartIfRunning();
}

void VuAnimationImageView::setImage(std::vector<QImage> frames, double duration) {
    clearImage();
    mFrames = std::move(frames);
    mFrameCount = static_cast<int>(mFrames.size());
    if (duration > 0) {
        mDuration = duration;
    }
    restartIfRunning();
}

void VuAnimationImageView::setMovie(std::unique_ptr<QMovie> movie) {
    clearImage();
    if (movie && movie->isValid()) {
        mMovie = std::move(movie);
        mMovie->setCacheMode(QMovie::CacheAll);
        // The movie is never started, so its own clock stays idle and mTimer alone sets the pace.
        // Loading frame 0 here makes a picture and a delay available at once.
        mMovie->jumpToFrame(0);
        mFrameCount = std::max(1, mMovie->frameCount());
        // The first frame's delay in milliseconds serves for all frames: 40 becomes 0.04 seconds.
        if (const int delay = mMovie->nextFrameDelay(); delay > 0) {
            mDuration = delay / 1000.0;
        }
    }
    restartIfRunning();
}

void VuAnimationImageView::setKitImagePart(int tag) {
    if (tag == 0 && !VuUI::spinnerFrames().empty()) {
        setImage(VuUI::spinnerFrames(), VuUI::spinnerFrameDuration());
    } else if (const QImage* part = VuUI::imagePartsAtTag(tag)) {
        setImage(*part);
    } else {
        setImage(QImage());
    }
}

int VuAnimationImageView::currentFrame() const {
    return mMovie ? mMovie->currentFrameNumber() : mCurrentFrame;
}

QImage VuAnimationImageView::currentImage() const {
    if (mMovie) {
        return mMovie->currentImage();
    }
    if (mCurrentFrame >= 0 && mCurrentFrame < static_cast<int>(mFrames.size())) {
        return mFrames[mCurrentFrame];
    }
    return {};
}

void VuAnimationImageView::restartIfRunning() {
    if (mTimer.isActive()) {
        startThreadAnimation();
    }
    update();
}

void VuAnimationImageView::startThreadAnimation() {
    const double duration = mDuration > 0 ? mDuration : kFallbackDuration;
    // Rounded, not cut: a sixtieth of a second gives 17 ms, not 16. With the same interval a
    // second start leaves the pending tick untouched.
    const int interval = static_cast<int>(std::lround(duration * 1000));
    if (!mTimer.isActive()) {
        mTimer.start(interval);
    } else if (mTimer.interval() != interval) {
        mTimer.setInterval(interval);
    }
}

void VuAnimationImageView::stopThreadAnimation() {
    mTimer.stop();
}

void VuAnimationImageView::incrementCurrentFrame() {
    if (mFrameCount <= 0) {
        return;
    }
    if (mMovie) {
        const int next = mMovie->currentFrameNumber() + 1;
        if (next >= mFrameCount || !mMovie->jumpToNextFrame()) {
            mMovie->jumpToFrame(0);
        }
        return;
    }
    // The list wraps, so with 12 frames 11 is followed by 0; the zero count was turned away above,
    // as the modulo needs.
    mCurrentFrame = (mCurrentFrame + 1) % mFrameCount;
}

void VuAnimationImageView::step() {
    // Nothing to draw into: the animation ends, as a start will begin it again.
    if (!isVisible()) {
        stopThreadAnimation();
        return;
    }
    incrementCurrentFrame();
    update();
}

void VuAnimationImageView::paintEvent(QPaintEvent*) {
    const QImage image = currentImage();
    if (image.isNull()) {
        return;
    }
    QPainter p(this);
    if (mMovie) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(rect(), image);
    } else {
        // A listed frame keeps its own size and sits at the bottom left: 16 high in a 40 high
        // view, it starts at y 24. A movie is stretched over the whole view instead, its
        // transparent pixels replacing what lay beneath.
        p.drawImage(QPointF(0, height() - image.deviceIndependentSize().height()), image);
    }
}

void VuAnimationImageView::hideEvent(QHideEvent* event) {
    stopThreadAnimation();
    QWidget::hideEvent(event);
}

bool VuAnimationImageView::event(QEvent* event) {
    if (event->type() == QEvent::ParentAboutToChange) {
        stopThreadAnimation();
    }
    return QWidget::event(event);
}

}  // namespace ztq
