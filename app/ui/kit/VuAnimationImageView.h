// A view that plays a multi-frame image: an animated GIF (through QMovie, which carries
// its own frame count and current frame) or a list of frames shown one at a time (the
// kit's spinner). Frames advance on a main-thread timer, since widgets paint only there.
//
// A start always starts, also right after a stop; two starts keep one timer. Hidden or
// leaving its window, the view stops. A new image replaces the old one whole between two
// paints and starts again at its first frame.
#pragma once

#include <QImage>
#include <QMovie>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

namespace ztq {

class VuAnimationImageView : public QWidget {
    Q_OBJECT
public:
    explicit VuAnimationImageView(QWidget* parent = nullptr);
    ~VuAnimationImageView() override;

    // A still picture: one frame; the frame duration stays.
    void setImage(const QImage& image);
    // A multi-frame image, `duration` seconds a frame (kept when not positive).
    void setImage(std::vector<QImage> frames, double duration);
    // An animated bitmap; the view owns it. Null clears the image.
    void setMovie(std::unique_ptr<QMovie> movie);
    // Image part `tag` of the kit: the spinner's frames for 0 once set up, else the still part.
    void setKitImagePart(int tag);

    bool hasImage() const { return mMovie != nullptr || !mFrames.empty(); }
    bool isGifFormat() const { return mMovie != nullptr; }
    int frameCount() const { return mFrameCount; }
    int currentFrame() const;
    double duration() const { return mDuration; }
    // The picture drawn now.
    QImage currentImage() const;

    void startThreadAnimation();
    void stopThreadAnimation();
    bool isAnimating() const { return mTimer.isActive(); }

    void incrementCurrentFrame();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void step();
    void restartIfRunning();
    void clearImage();

    std::vector<QImage> mFrames;
    std::unique_ptr<QMovie> mMovie;
    double mDuration = 0;
    int mFrameCount = 0;
    int mCurrentFrame = 0;
    QTimer mTimer{this};
};

}  // namespace ztq
