// The scanning screen's preview.
//
// Picture from a raw page: an A4 page at 300 and 600 dpi, 1, 8 and 24 bits per pixel, made
// into the preview picture of a 1920 x 1080 screen fitted (fit 1) and for zooming (fit 0,
// 4 times; 1-bit pages are 4 times either way):
//   preview@ours  the picture from the raw file as the window builds it (reading and
//                 scaling, then the display-ready copy)
//   read@ours     reading the raw file alone, in the same 1 MiB blocks
//   scale@ours    the scaling alone, the rows taken from the page in memory
//   scale@opencv  cv::resize INTER_AREA of the same page (a 1-bit page unpacked to 8 bits
//                 beforehand, untimed, and thresholded at 128 after, timed)
//   scale@qt      QImage::scaled with smooth transformation of the same page
//
// Repaint during a crop drag: each iteration moves the crop's left edge one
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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "PreviewBaseView.h"
#include "PreviewPicture.h"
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

// ------------------------------------------------------------------ picture from a raw page

namespace PP = qmk::PreviewPicture;

struct RawPageData {
    PP::RawPage page;
    std::vector<uint8_t> rows;   // as in the file
    std::vector<uint8_t> gray8;  // 1-bit pages unpacked (0 or 255), for OpenCV
    QImage image;                // the rows as a QImage, for Qt
};

// A document-like page: a light background with dark text lines and a colour band.
uint8_t sample(int x, int y, int channel) {
    const bool ink = (y % 40) < 4 && (x / 9) % 7 != 0 && x > 200 && x < 2200 * 2;
    const int base = 235 - (x + y) % 23 - channel * 9;
    return uint8_t(ink ? 30 + channel * 20 : base);
}

std::filesystem::path benchFolder() {
    static const std::filesystem::path dir = [] {
        char tmpl[] = "/tmp/bench_preview_XXXXXX";
        const char* made = mkdtemp(tmpl);
        return std::filesystem::path(made != nullptr ? made : "/tmp");
    }();
    return dir;
}

const RawPageData& rawPage(int dpi, int bpp) {
    static std::map<std::pair<int, int>, std::unique_ptr<RawPageData>> cache;
    auto& slot = cache[{dpi, bpp}];
    if (slot) {
        return *slot;
    }
    slot = std::make_unique<RawPageData>();
    const int w = 2480 * dpi / 300;
    const int h = 3508 * dpi / 300;
    const std::size_t rowBytes = PP::rawRowBytes(w, bpp);
    slot->page = {(benchFolder() / ("tmpImg_" + std::to_string(dpi) + "_" + std::to_string(bpp))).string(), w,
                  h, bpp};
    slot->rows.assign(rowBytes * std::size_t(h), 0);
    if (bpp == 1) {
        slot->gray8.assign(std::size_t(w) * std::size_t(h), 0);
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* row = slot->rows.data() + rowBytes * std::size_t(y);
        for (int x = 0; x < w; ++x) {
            if (bpp == 1) {
                const bool white = sample(x, y, 0) >= 128;
                if (white) {
                    row[x / 8] |= uint8_t(0x80 >> (x % 8));
                }
                slot->gray8[std::size_t(y) * std::size_t(w) + std::size_t(x)] = white ? 255 : 0;
            } else if (bpp == 8) {
                row[x] = sample(x, y, 0);
            } else {
                for (int c = 0; c < 3; ++c) {
                    row[3 * x + c] = sample(x, y, c);
                }
            }
        }
    }
    std::ofstream(slot->page.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(slot->rows.data()), std::streamsize(slot->rows.size()));
    const QImage::Format format = bpp == 1   ? QImage::Format_Mono
                                  : bpp == 8 ? QImage::Format_Grayscale8
                                             : QImage::Format_RGB888;
    QImage wrapped(slot->rows.data(), w, h, qsizetype(rowBytes), format);
    if (bpp == 1) {
        wrapped.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    }
    slot->image = wrapped.copy();
    return *slot;
}

// The picture's size as the window computes it on a 1920 x 1080 screen.
QSize pictureSize(const PP::RawPage& page, bool fit) {
    const ztq::SizeU area = PP::availableArea({1920, 1080}, 50, 60);
    const ztq::SizeU display = PP::displaySize({double(page.width), double(page.height)}, area);
    return PP::pixelSize(display, PP::zoomFactor(page.bitsPerPixel, fit));
}

void preview_ours(benchmark::State& state) {
    const RawPageData& raw = rawPage(int(state.range(0)), int(state.range(1)));
    const QSize size = pictureSize(raw.page, state.range(2) != 0);
    for (auto _ : state) {
        std::optional<QImage> picture = PP::fromRawFile(raw.page, size);
        if (!picture) {
            state.SkipWithError("no picture");
            return;
        }
        const QImage shown = PP::displayReady(*picture);
        benchmark::DoNotOptimize(shown.constBits());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw.rows.size()));
}

void read_ours(benchmark::State& state) {
    const RawPageData& raw = rawPage(int(state.range(0)), int(state.range(1)));
    const std::size_t rowBytes = PP::rawRowBytes(raw.page.width, raw.page.bitsPerPixel);
    const std::size_t blockRows = std::max<std::size_t>(1, (std::size_t(1) << 20) / rowBytes);
    std::vector<uint8_t> block(blockRows * rowBytes);
    for (auto _ : state) {
        std::FILE* f = std::fopen(raw.page.path.c_str(), "rb");
        std::size_t rows = 0;
        while (std::size_t got = std::fread(block.data(), rowBytes, blockRows, f)) {
            rows += got;
        }
        std::fclose(f);
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw.rows.size()));
}

void scale_ours(benchmark::State& state) {
    const RawPageData& raw = rawPage(int(state.range(0)), int(state.range(1)));
    const QSize size = pictureSize(raw.page, state.range(2) != 0);
    const std::size_t rowBytes = PP::rawRowBytes(raw.page.width, raw.page.bitsPerPixel);
    for (auto _ : state) {
        std::size_t at = 0;
        std::optional<QImage> picture =
            PP::fromRawRows(raw.page, size, [&](uint8_t* block, std::size_t rows) {
                const std::size_t n = std::min(rows, raw.rows.size() / rowBytes - at);
                std::memcpy(block, raw.rows.data() + at * rowBytes, n * rowBytes);
                at += n;
                return n;
            });
        benchmark::DoNotOptimize(picture->constBits());
    }
}

void scale_opencv(benchmark::State& state) {
    const RawPageData& raw = rawPage(int(state.range(0)), int(state.range(1)));
    const QSize size = pictureSize(raw.page, state.range(2) != 0);
    const int bpp = raw.page.bitsPerPixel;
    const cv::Mat src =
        bpp == 1 ? cv::Mat(raw.page.height, raw.page.width, CV_8UC1, const_cast<uint8_t*>(raw.gray8.data()))
                 : cv::Mat(raw.page.height, raw.page.width, bpp == 8 ? CV_8UC1 : CV_8UC3,
                           const_cast<uint8_t*>(raw.rows.data()));
    cv::Mat dst;
    for (auto _ : state) {
        cv::resize(src, dst, cv::Size(size.width(), size.height()), 0, 0, cv::INTER_AREA);
        if (bpp == 1) {
            cv::threshold(dst, dst, 127, 255, cv::THRESH_BINARY);
        }
        benchmark::DoNotOptimize(dst.data);
    }
}

void scale_qt(benchmark::State& state) {
    const RawPageData& raw = rawPage(int(state.range(0)), int(state.range(1)));
    const QSize size = pictureSize(raw.page, state.range(2) != 0);
    for (auto _ : state) {
        const QImage scaled = raw.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
    }
}

void pageArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"dpi", "bpp", "fit"});
    for (int dpi : {300, 600}) {
        for (int bpp : {1, 8, 24}) {
            for (int fit : {1, 0}) {
                b->Args({dpi, bpp, fit});
            }
        }
    }
    b->Unit(benchmark::kMillisecond);
    b->UseRealTime();
}

void fileArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"dpi", "bpp"});
    for (int dpi : {300, 600}) {
        for (int bpp : {1, 8, 24}) {
            b->Args({dpi, bpp});
        }
    }
    b->Unit(benchmark::kMillisecond);
    b->UseRealTime();
}

BENCHMARK(preview_ours)->Name("preview@ours")->Apply(pageArgs);
BENCHMARK(read_ours)->Name("read@ours")->Apply(fileArgs);
BENCHMARK(scale_ours)->Name("scale@ours")->Apply(pageArgs);
BENCHMARK(scale_opencv)->Name("scale@opencv")->Apply(pageArgs);
BENCHMARK(scale_qt)->Name("scale@qt")->Apply(pageArgs);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int result = ztq::bench::runWithRatios(argc, argv);
    std::error_code ec;
    if (benchFolder() != "/tmp") {
        std::filesystem::remove_all(benchFolder(), ec);
    }
    return result;
}
