// The preview's repaint during a crop drag: each iteration moves the crop's left edge one
// step and paints the whole view (a 2000 x 2800 page fitted into a 700 x 900 pane, in
// transform mode at 5 degrees) at zoom 1, 2 and 4 with high-quality interpolation on and
// off; a repaint covers the visible 700 x 900 at the view's centre. Beside it OpenCV's
// warpAffine turns and scales the same picture into the same 700 x 900 (linear or
// nearest), the work of the picture alone.
#include <QApplication>
#include <QImage>
#include <QScrollArea>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cstdlib>

#include "PreviewBaseView.h"
#include "support/Ratio.h"

namespace {

constexpr int kPageW = 2000;
constexpr int kPageH = 2800;
constexpr double kDegree = 5;

QImage page() {
    QImage img(kPageW, kPageH, QImage::Format_RGB32);
    for (int y = 0; y < kPageH; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < kPageW; ++x) {
            row[x] = ((x / 16 + y / 16) % 2) ? qRgb(240, 240, 235) : qRgb(30, 30, 60 + (x * 7 + y) % 150);
        }
    }
    return img;
}

struct Fixture {
    QWidget pane;
    QScrollArea* area;
    qmk::PreviewBaseView* view;
    explicit Fixture(double zoom, bool hq) {
        pane.resize(700, 900);
        area = new QScrollArea(&pane);
        area->resize(pane.size());
        view = new qmk::PreviewBaseView;
        area->setWidget(view);
        view->setSrcFitImageSize({640, 896});
        view->setRealImageSize({kPageW, kPageH});
        view->setPreviewImage(page());
        view->setIsTransformMode(true);
        view->setDegreeForRotate(float(kDegree));
        view->setIsUseHighQualityInDraw(hq);
        view->setScaleValue(float(zoom));
    }
};

void repaint_ours(benchmark::State& state) {
    const double zoom = double(state.range(0));
    Fixture f(zoom, state.range(1) != 0);
    QImage target(700, 900, QImage::Format_ARGB32_Premultiplied);
    const QRegion visible(f.view->width() / 2 - 350, f.view->height() / 2 - 450, 700, 900);
    double x = 0.1;
    for (auto _ : state) {
        x = x > 0.4 ? 0.1 : x + 0.001;
        f.view->setRatioOfCrop({x, 0.1, 0.8 - x, 0.8});
        f.view->render(&target, QPoint(), visible);
    }
    benchmark::DoNotOptimize(target.constBits());
}

void repaint_opencv(benchmark::State& state) {
    const double zoom = double(state.range(0));
    Fixture f(zoom, state.range(1) != 0);
    const ztq::RectU pic = f.view->drawImageRc();
    const QImage img = page();
    const cv::Mat src(kPageH, kPageW, CV_8UC4, const_cast<uchar*>(img.constBits()),
                      size_t(img.bytesPerLine()));
    const double scale = pic.width / kPageW;
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(kPageW / 2.0f, kPageH / 2.0f), -kDegree, scale);
    m.at<double>(0, 2) += pic.x + pic.width / 2 - kPageW / 2.0;
    m.at<double>(1, 2) += pic.y + pic.height / 2 - kPageH / 2.0;
    // The visible 700 x 900 of the view, centred.
    m.at<double>(0, 2) -= f.view->width() / 2 - 350;
    m.at<double>(1, 2) -= f.view->height() / 2 - 450;
    cv::Mat dst(900, 700, CV_8UC4);
    const int interp = state.range(1) != 0 ? cv::INTER_LINEAR : cv::INTER_NEAREST;
    for (auto _ : state) {
        cv::warpAffine(src, dst, m, dst.size(), interp);
        benchmark::DoNotOptimize(dst.data);
    }
}

void args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"zoom", "hq"});
    for (int zoom : {1, 2, 4}) {
        for (int hq : {0, 1}) {
            b->Args({zoom, hq});
        }
    }
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(repaint_ours)->Name("repaint@ours")->Apply(args);
BENCHMARK(repaint_opencv)->Name("repaint@opencv")->Apply(args);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return ztq::bench::runWithRatios(argc, argv);
}
