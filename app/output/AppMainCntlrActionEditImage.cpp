/*
 * Applies a tone, crop-and-straighten or rotate edit to the pages selected in the page strip, or
 * reverts them, on a single background thread. Both entry points go through startWorker, which
 * admits one run at a time; runOverSelection then walks the selection and finishWorker clears the
 * edit state and closes the progress window. For an edit, a page's pixels are loaded, paired with
 * a JSON operation string, passed through the RastroImage bridge and written as a TIFF copy, while
 * the raw file stays as it is. A revert deletes that copy and rebuilds the thumbnail from the raw
 * file. The worker reaches the main window through onMain, which blocks until the main thread has
 * done the work, so the main thread must keep handling events while a run is active.
 */
#include "AppMainCntlrActionEditImage.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "AppMainCntlr.h"
#include "FG_Zoom.h"
#include "MainWindowServices.h"
#include "QmkException.h"
#include "QmkUtilsMethod.h"
#include "RastroImage.h"
#include "VU_Message.h"
#include "foundation/NotificationCenter.h"
#include "foundation/qt/MainThread.h"
#include "imageio/ImageIO.h"

namespace qmk {

namespace fs = std::filesystem;
using ztq::imageio::PageBitmap;

namespace {

constexpr char kErrMemFull[] = "Err_MemFullError";
constexpr char kErrUnknown[] = "Err_UnknownError";
constexpr char kErrFileDecode[] = "Err_FileDecodeFailed";
constexpr char kErrMakeFileName[] = "Err_MakeFileNameFailed";
constexpr char kErrFileCreate[] = "Err_FileCreateFailed";
// Raw page files carry this prefix and a number; fileNumberOfRawPath strips it, so "tmpImg_12"
// yields 12.
constexpr char kRawPrefix[] = "tmpImg_";
constexpr auto kPause = std::chrono::milliseconds(1000);

[[noreturn]] void fail(const char* key) {
    throw QmkException(key);
}

// The result holds at most 255 characters. snprintf returns the length it wanted to write, so the
// min keeps the copy inside the buffer and longer text is cut without an error. A new operation
// string has to fit that limit. An encoding error gives an empty string.
std::string format(const char* fmt, auto... args) {
    char buffer[256];
    const int n = std::snprintf(buffer, sizeof buffer, fmt, args...);
    return n < 0 ? std::string()
                 : std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), 255));
}

// The progress window is modal while a worker runs, so the hand-off runs in every mode.
void onMain(std::function<void()> work) {
    // The true makes the call wait. Callers depend on it: they capture locals by reference and
    // read the results on the next line.
    ztq::MainThread::perform(std::move(work), true, ztq::kCommonRunModes);
}

// May be null, so callers test the pointer before use.
MainWindowServices* window() {
    return MainWindowServices::current();
}

// Source and result objects of one operation, released result first.
struct RastroPair {
    RastroImage* src = nullptr;
    RastroImage* dst = nullptr;
    // Runs on every way out of createImageWithImageAndParam, including a throw, so a source whose
    // processing failed is still released.
    ~RastroPair() {
        if (dst != nullptr) {
            dst->release();
        }
        if (src != nullptr) {
            src->release();
        }
    }
};

// Copies the framework's pixels into a bitmap of its own, because RastroPair releases the result
// object as soon as the caller returns.
PageBitmap copyResult(const RastroImage& image) {
    const long width = image.width();
    const long height = image.height();
    const long stride = image.bytesPerRow();
    const int bpp = image.bitsPerPixel();
    // Only the depths a page may have leave the bridge.
    if (bpp != 1 && bpp != 8 && bpp != 24) {
        fail(kErrMemFull);
    }
    // Depth splits into bits and samples: 1 gives 1x1, 8 gives 8x1 and 24 gives 8x3.
    const int bitsPerSample = bpp < 8 ? 1 : 8;
    const int samples = bpp < 8 ? 1 : bpp / 8;
    auto made = PageBitmap::create(width, height, bitsPerSample, samples);
    // The framework's rows may be longer than the page's but not shorter, or the row copy below
    // would read past the end of a source row.
    if (!made || image.data() == nullptr || stride < made->bytesPerRow()) {
        fail(kErrMemFull);
    }
    PageBitmap bitmap = std::move(made).value();
    const auto rowBytes = static_cast<std::size_t>(bitmap.bytesPerRow());
    for (long y = 0; y < height; ++y) {
        // The two sides step by their own row lengths. The offset is computed in 64 bits so that
        // large images do not overflow where long has 32.
        std::memcpy(bitmap.row(y), image.data() + static_cast<int64_t>(y) * stride, rowBytes);
    }
    return bitmap;
}

// "…/dstImg_%d" with the number in place of its last "%d".
std::optional<std::string> pathFromFormat(const std::optional<std::string>& fmt, int number) {
    if (!fmt) {
        return std::nullopt;
    }
    // Searching from the end leaves a "%d" in a folder name alone: "/a%d/dstImg_%d" with 12
    // becomes "/a%d/dstImg_12".
    const std::size_t at = fmt->rfind("%d");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    std::string path = *fmt;
    path.replace(at, 2, std::to_string(number));
    return path;
}

// Looks at the entry itself without following links, so a dangling link counts as existing. Errors
// do not throw.
bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// A missing file is no error and a failed removal is not reported; a caller that depends on the
// outcome has to check with fileExists.
void removeFile(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

}  // namespace

// Both observers capture this and are registered under it, which lets the destructor drop them
// with one call. The default sleeper blocks the calling thread.
AppMainCntlrActionEditImage::AppMainCntlrActionEditImage(AppMainCntlr& cntlr)
    : mCntlr(cntlr), mSleeper([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }) {
    // The preview posts its drags; it is the only sender of these names.
    ztq::NotificationCenter& center = ztq::NotificationCenter::defaultCenter();
    center.addObserver(
        kDegreeForRotateDidChange, nullptr, [this](ztq::Notification&) { degreeForRotateDidChange(); }, this);
    center.addObserver(
        kRatioOfCropDidChange, nullptr, [this](ztq::Notification&) { ratioOfCropDidChange(); }, this);
}

// Observers go first so that no notification reaches an object being torn down. The join must
// follow while the members are still alive, because the worker uses this object and mCntlr up to
// its last step.
AppMainCntlrActionEditImage::~AppMainCntlrActionEditImage() {
    ztq::NotificationCenter::defaultCenter().removeObservers(this);
    joinWorker();
}

// --- operation strings

AppMainCntlrActionEditImage::ProcChoice AppMainCntlrActionEditImage::procChoice(
    const EditImageInfoModel& edit) {
    // Manual mode takes the edit's own values. Typical mode takes them from the preset sample,
    // with contrast fixed at 0, and an unknown sample type falls back to a default ProcChoice.
    if (!edit.isTypicalMode()) {
        return {edit.brightnessValue(), edit.contrastValue(), edit.isGray(), edit.isBW()};
    }
    const std::optional<EditSample> sample = EditImageInfoModel::sampleValues(edit.sampleType());
    if (!sample) {
        return {};
    }
    return {sample->brightness, 0, sample->isGray, sample->isBW};
}

// Brightness 10, contrast 0 and gray give
// {"Brightness":{"brightness":10,"contrast":0},"CvtColor":{"type":1}}. The outer brace stays open
// until the optional parts are added. Passing a page also records the converted flags at once;
// applyToPage leaves the page out and sets them itself after the file is written.
std::string AppMainCntlrActionEditImage::imageProcString(const EditImageInfoModel& edit,
                                                         ImageInfoModel* page) {
    const ProcChoice choice = procChoice(edit);
    std::string text =
        format("{\"Brightness\":{\"brightness\":%d,\"contrast\":%d}", choice.brightness, choice.contrast);
    if (choice.isGray) {
        text += ",\"CvtColor\":{\"type\":1}";
    }
    if (choice.isBW) {
        text += ",\"Binarize\":{\"whitezero\":false}";
    }
    text += "}";
    if (page != nullptr) {
        page->setIsConvertedGray(choice.isGray);
        page->setIsConvertedBW(choice.isBW);
    }
    return text;
}

// The trims must already be in pixels, which is why applyToPage runs setTrimsFromCrop first. The
// slant changes sign, so 2.5 is sent as -2.500000, and trims lose their fraction: 12.9 becomes 12.
std::string AppMainCntlrActionEditImage::imageTransformString(const EditImageInfoModel& edit) {
    return format(
        "{\"Straighten\":{\"degree\":%f,\"trim_top\":%d,\"trim_bottom\":%d,\"trim_left\":%d,\"trim_right\":%"
        "d}}",
        -static_cast<double>(edit.slantValue()), static_cast<int>(edit.trim_T()),
        static_cast<int>(edit.trim_B()), static_cast<int>(edit.trim_L()), static_cast<int>(edit.trim_R()));
}

std::string AppMainCntlrActionEditImage::imageRotateString(const EditImageInfoModel& edit) {
    return format("{\"Rotate\":{\"rotate\":%d}}", edit.rotateValue());
}

std::string AppMainCntlrActionEditImage::resizeString(int64_t width, int64_t height) {
    return format("{\"ResCon\":{\"width\":%d,\"height\":%d,\"xdpi\":%d,\"ydpi\":%d}}",
                  static_cast<int>(width), static_cast<int>(height), 72, 72);
}

// "sync" carries the bitmap's real row step, since the framework receives only a bare pixel
// pointer beside this text. "minblack" states that 0 is black, the same convention qimageOf and
// bitmapOf keep.
std::string AppMainCntlrActionEditImage::imageDescriptor(const PageBitmap& bitmap) {
    return format(
        "{\"width\":%ld,\"height\":%ld,\"sync\":%ld,\"bpp\":%d,\"xdpi\":%d,\"ydpi\":%d,\"metric\":"
        "\"minblack\"}",
        static_cast<long>(bitmap.width()), static_cast<long>(bitmap.height()),
        static_cast<long>(bitmap.bytesPerRow()), bitmap.bitsPerPixel(), 72, 72);
}

// --- the bridge

std::optional<PageBitmap> AppMainCntlrActionEditImage::createImageWithImageAndParam(const PageBitmap* source,
                                                                                    const char* param) {
    // Two kinds of failure leave this method. A null argument or a failed operation returns
    // nullopt for the caller to judge, while an empty bitmap, an unsupported depth or a source
    // object that cannot be made throws.
    if (source == nullptr || param == nullptr) {
        return std::nullopt;
    }
    const int bpp = source->bitsPerPixel();
    if (source->empty() || (bpp != 1 && bpp != 8 && bpp != 24)) {
        fail(kErrMemFull);
    }
    try {
        RastroPair pair;
        const std::string descriptor = imageDescriptor(*source);
        // The framework only reads the source's pixels.
        if (RastroImage::newRastroImage(&pair.src, const_cast<uint8_t*>(source->data()),
                                        descriptor.c_str()) != 0 ||
            pair.src == nullptr) {
            fail(kErrMemFull);
        }
        if (Rastro_ImageProcess(pair.src, &pair.dst, param, 0) != 0 || pair.dst == nullptr) {
            return std::nullopt;
        }
        return copyResult(*pair.dst);
    } catch (const QmkException&) {
        // Exceptions raised with fail keep their key; anything else, such as bad_alloc, is turned
        // into the memory error so that callers see one exception type.
        throw;
    } catch (...) {
        fail(kErrMemFull);
    }
}

std::optional<PageBitmap> AppMainCntlrActionEditImage::resizeImage(const PageBitmap* source,
                                                                   ztq::SizeU size) {
    if (source == nullptr) {
        return std::nullopt;
    }
    try {
        // The requested size acts as a box, and the fitted size is cut to whole pixels before it
        // goes into the operation string.
        const ztq::SizeU fitted = QmkUtilsMethod::resizeKeepRatio(
            {static_cast<double>(source->width()), static_cast<double>(source->height())}, size);
        const std::string op =
            resizeString(static_cast<int64_t>(fitted.width), static_cast<int64_t>(fitted.height));
        return createImageWithImageAndParam(source, op.c_str());
    } catch (...) {
        fail(kErrMemFull);
    }
}

// The returned image owns its pixels, so the bitmap may be destroyed afterwards. An empty bitmap
// or a failed allocation gives a null QImage.
QImage AppMainCntlrActionEditImage::qimageOf(const PageBitmap& bitmap) {
    if (bitmap.empty()) {
        return {};
    }
    const int bpp = bitmap.bitsPerPixel();
    const QImage::Format fmt = bpp == 1   ? QImage::Format_Mono
                               : bpp == 8 ? QImage::Format_Grayscale8
                                          : QImage::Format_RGB888;
    QImage image(static_cast<int>(bitmap.width()), static_cast<int>(bitmap.height()), fmt);
    if (image.isNull()) {
        return {};
    }
    if (bpp == 1) {
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});  // bit 0 is black
    }
    // Only the bytes that hold pixels are copied, because QImage pads its lines to four bytes and
    // the bitmap has its own row step. At 24 bits, a width of 5 means 15 bytes copied into a
    // 16-byte line.
    const auto rowBytes = static_cast<std::size_t>(PageBitmap::unpaddedBytesPerRow(bitmap.width(), bpp));
    for (int64_t y = 0; y < bitmap.height(); ++y) {
        std::memcpy(image.scanLine(static_cast<int>(y)), bitmap.row(y), rowBytes);
    }
    return image;
}

// Reduces any QImage to one of the three page depths: two-colour pictures become 1 bit, gray ones
// 8 bits, and the rest 24-bit RGB without alpha.
std::optional<PageBitmap> AppMainCntlrActionEditImage::bitmapOf(const QImage& image) {
    if (image.isNull()) {
        return std::nullopt;
    }
    const bool twoColour = image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB;
    QImage source;
    int bitsPerSample = 8;
    int samples = 3;
    if (twoColour) {
        // Mono puts the first pixel in the highest bit, so a MonoLSB picture needs this conversion
        // before its bytes can be copied as they are.
        source = image.convertToFormat(QImage::Format_Mono);
        bitsPerSample = 1;
        samples = 1;
    } else if (image.format() == QImage::Format_Grayscale8 || image.isGrayscale()) {
        // The isGrayscale test also catches colour formats whose pixels all happen to be gray,
        // which then need one byte per pixel instead of three.
        source = image.convertToFormat(QImage::Format_Grayscale8);
        samples = 1;
    } else {
        source = image.convertToFormat(QImage::Format_RGB888);
    }
    auto made = PageBitmap::create(source.width(), source.height(), bitsPerSample, samples);
    if (source.isNull() || !made) {
        return std::nullopt;
    }
    PageBitmap bitmap = std::move(made).value();
    const auto rowBytes = static_cast<std::size_t>(bitmap.bytesPerRow());
    // A two-colour picture whose index 0 is light is stored inverted: 0 is black here.
    const bool invert =
        twoColour && !source.colorTable().isEmpty() && qGray(source.colorTable().front()) >= 128;
    for (int y = 0; y < source.height(); ++y) {
        uint8_t* row = bitmap.row(y);
        // Line lengths can differ in either direction through padding; the smaller one keeps the
        // copy inside both buffers.
        std::memcpy(row, source.constScanLine(y),
                    std::min<std::size_t>(rowBytes, static_cast<std::size_t>(source.bytesPerLine())));
        // With a light index 0, the byte 0x0F means four light pixels and then four dark ones.
        // Flipped to 0xF0 it means the same where 1 is white.
        if (invert) {
            for (std::size_t i = 0; i < rowBytes; ++i) {
                row[i] = static_cast<uint8_t>(~row[i]);
            }
        }
    }
    return bitmap;
}

// --- pages

PageBitmap AppMainCntlrActionEditImage::imageRepByImageInfoModel(const ImageInfoModel* page) {
    if (page == nullptr) {
        fail(kErrUnknown);
    }
    // The copy from an earlier edit wins over the raw file, so successive edits build on one
    // another until a revert clears this path.
    if (const std::optional<std::string> copy = page->imgInfo_DstImagePath(); copy && fileExists(*copy)) {
        // The decoder gives the pixel size whatever resolution the file records.
        auto read = ztq::imageio::readImage(*copy);
        if (!read) {
            fail(kErrMemFull);
        }
        return std::move(read).value();
    }
    const std::optional<std::string> raw = page->imgInfo_TmpImagePath();
    if (!raw || !fileExists(*raw)) {
        fail(kErrUnknown);
    }
    // The raw file is read as bare pixels with no header, so its size and depth come from the page
    // model and must match what was written.
    const int bpp = page->imgInfo_bpp();
    const int bitsPerSample = bpp < 8 ? 1 : 8;
    const int samples = bpp < 8 ? 1 : bpp / 8;
    auto made = PageBitmap::create(page->imgInfo_Width(), page->imgInfo_Height(), bitsPerSample, samples);
    if (!made) {
        fail(kErrMemFull);
    }
    PageBitmap bitmap = std::move(made).value();
    std::FILE* file = std::fopen(raw->c_str(), "rb");
    if (file == nullptr) {
        fail(kErrFileDecode);
    }
    const std::size_t got = std::fread(bitmap.data(), 1, bitmap.byteCount(), file);
    std::fclose(file);
    // Nothing read at all is an error, whereas a partly filled file is accepted and completed
    // below.
    if (got == 0) {
        fail(kErrFileDecode);
    }
    // A short file keeps no stale bytes: what it lacks is white.
    std::memset(bitmap.data() + got, 0xFF, bitmap.byteCount() - got);
    return bitmap;
}

// Accepts nothing but digits after the prefix. The limit of nine keeps std::stoi in range, as
// 999999999 still fits a 32-bit int.
int AppMainCntlrActionEditImage::fileNumberOfRawPath(const std::string& rawPath) {
    const std::optional<std::string> rest =
        QmkUtilsMethod::deleteString(kRawPrefix, fs::path(rawPath).filename().string());
    if (!rest || rest->empty() || rest->size() > 9 ||
        !std::all_of(rest->begin(), rest->end(), [](char c) { return c >= '0' && c <= '9'; })) {
        fail(kErrUnknown);
    }
    return std::stoi(*rest);
}

// Turns the crop, given as fractions of the page, into the pixels to cut from each edge. On a
// width of 1000, x 0.1 and width 0.5 give a left trim of 100, a crop of 500 and a right trim of
// 400, if the minimum is no larger than 500. The minimum crop is itself capped at the page size,
// so a tiny page keeps its full extent.
void AppMainCntlrActionEditImage::setTrimsFromCrop(EditImageInfoModel& edit, double width, double height) {
    const CropRatio crop = edit.ratioOfCropInfo();
    const double minW = std::min<double>(kMinCropPixels, width);
    const double minH = std::min<double>(kMinCropPixels, height);
    double left = std::max(0.0, crop.x * width);
    double top = std::max(0.0, crop.y * height);
    const double cropW = std::min(std::max(crop.width * width, minW), width);
    const double cropH = std::min(std::max(crop.height * height, minH), height);
    // A crop that runs over the edge is moved back rather than narrowed: on a width of 1000, left
    // 800 with a crop of 500 becomes left 500 and right trim 0.
    if (left + cropW > width) {
        left = width - cropW;
    }
    if (top + cropH > height) {
        top = height - cropH;
    }
    edit.setTrim_L(static_cast<float>(left));
    edit.setTrim_T(static_cast<float>(top));
    edit.setTrim_R(static_cast<float>(std::max(0.0, width - (left + cropW))));
    edit.setTrim_B(static_cast<float>(std::max(0.0, height - (top + cropH))));
}

// --- window sizes

ztq::SizeU AppMainCntlrActionEditImage::previewSizeByMainWindow(bool thumbnail) const {
    ztq::SizeU size;
    onMain([&size, thumbnail] {
        // Without a window the size keeps its default value.
        if (const MainWindowServices* w = window()) {
            const ztq::SizeU min = w->mainWindowMinSize();
            const ztq::SizeU area = w->previewAreaSize();
            size =
                thumbnail ? ztq::SizeU{min.width / 2, min.height / 2} : ztq::SizeU{area.width, area.height};
        }
    });
    return size;
}

ztq::SizeU AppMainCntlrActionEditImage::previewSizeWithLimitationForIKImageBrowserMemLeak(bool flag) const {
    // The flag is inverted on the way: true asks for the preview area, false for half the window's
    // minimum size. Each side is then capped separately, so 1600x900 becomes 1000x900 and the
    // ratio is left to the later fitting step.
    const ztq::SizeU size = previewSizeByMainWindow(!flag);
    return {std::min(size.width, 1000.0), std::min(size.height, 1000.0)};
}

// --- workers

void AppMainCntlrActionEditImage::startApplyWorker(std::shared_ptr<EditImageInfoModel> edit) {
    if (edit) {
        startWorker(Worker::Apply, std::move(edit));
    }
}

void AppMainCntlrActionEditImage::revertOrigin(QObject* /*sender*/) {
    startWorker(Worker::Revert, nullptr);
}

void AppMainCntlrActionEditImage::startWorker(Worker kind, std::shared_ptr<EditImageInfoModel> edit) {
    // The exchange tests and claims the flag in one step. A request made during a run is dropped
    // without notice.
    if (mRunning.exchange(true)) {
        return;
    }
    // The previous thread has already cleared mRunning, so this join is short. It cannot be
    // skipped: assigning to a std::thread that is still joinable ends the program.
    if (mWorker.joinable()) {
        mWorker.join();
    }
    // The loop in runOverSelection has no point at which it looks for a cancel request.
    if (MainWindowServices* w = window()) {
        w->setProcWindowControlEnabled(kProcWindowCancelButtonTag, false);
    }
    firstUpdateCompWindow();
    if (MainWindowServices* w = window()) {
        w->startProcWindow();
    }
    // The thread holds its own share of the edit model, which keeps it alive after finishWorker
    // clears the controller's pointer.
    mWorker = std::thread([this, kind, edit = std::move(edit)] {
        if (kind == Worker::Apply) {
            executeAllImageProcess(edit);
        } else {
            revertOriginImages();
        }
        // Must stay last: joinWorker on the main thread stops dispatching events once it sees
        // false, and any onMain call after that would never be served.
        mRunning.store(false);
    });
}

void AppMainCntlrActionEditImage::joinWorker() {
    // A bare join on the main thread would deadlock, with the worker waiting in onMain for the
    // very thread that waits for it. Events are therefore dispatched in slices of up to 10 ms
    // until the run is over.
    if (mWorker.joinable()) {
        if (ztq::MainThread::isMainThread()) {
            // The worker hands its last steps to this thread.
            while (mRunning.load()) {
                ztq::MainThread::dispatchOneEvent(std::chrono::milliseconds(10));
            }
        }
        mWorker.join();
    }
}

std::vector<int> AppMainCntlrActionEditImage::selection() const {
    std::vector<int> indexes;
    onMain([&indexes] {
        if (MainWindowServices* w = window()) {
            indexes = w->pageStripSelectionIndexes();
        }
    });
    // Sorting and removing repeats turns 3, 1, 3 into 1, 3. A page listed twice would otherwise be
    // edited twice, as edits build on the existing copy, and the progress total would be too high.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

void AppMainCntlrActionEditImage::pause() const {
    if (mSleeper) {
        mSleeper(kPause);
    }
}

void AppMainCntlrActionEditImage::showProgress(int done, int count) {
    // The two numbers go in by separate passes, done first and then the total, so the order of
    // these calls matters.
    std::string text = VU_Message::formatWithArgument(QmkUtilsMethod::localizedString("EditingState_Editing"),
                                                      ztq::plist::Value(static_cast<int64_t>(done)));
    text = VU_Message::formatWithArgument(text, ztq::plist::Value(static_cast<int64_t>(count)));
    onMain([text] {
        if (MainWindowServices* w = window()) {
            w->setStateInfoStrForProcWinForPfm(text, "");
        }
    });
}

void AppMainCntlrActionEditImage::firstUpdateCompWindow() {
    // This count serves only the opening text; runOverSelection reads the selection again in the
    // worker and reports against that.
    showProgress(0, static_cast<int>(selection().size()));
}

void AppMainCntlrActionEditImage::updatePreImageIBViewByMainThread() {
    onMain([] {
        if (MainWindowServices* w = window()) {
            w->reloadPageStrip();
        }
    });
}

void AppMainCntlrActionEditImage::updatePreviewByMainThread() {
    onMain([this] {
        mCntlr.changeScale(nullptr);
        if (MainWindowServices* w = window()) {
            w->createPreviewImage(mCntlr.preDisplayIndex(), true);
        }
    });
}

void AppMainCntlrActionEditImage::setStripImage(int index, const PageBitmap* thumbnail) {
    if (thumbnail == nullptr) {
        return;
    }
    // The conversion runs on the calling thread and only the hand-over to the list runs on the
    // main thread. An index without an entry in the list is ignored.
    QImage image = qimageOf(*thumbnail);
    onMain([this, index, &image] {
        auto& list = mCntlr.preImageModel_List();
        if (list && index >= 0 && static_cast<std::size_t>(index) < list->size() &&
            (*list)[static_cast<std::size_t>(index)]) {
            (*list)[static_cast<std::size_t>(index)]->setDispImage(std::move(image));
        }
    });
}

// Edits one page so that a failed write does not cost the previous copy: it is set aside under the
// same name plus "+", deleted after success and moved back after failure. Any failure throws,
// which ends the run for the remaining pages.
void AppMainCntlrActionEditImage::applyToPage(int index, EditImageInfoModel& edit) {
    const std::shared_ptr<ImageInfoModel> page = mCntlr.imgInfoAtIndex(index);
    if (!page) {
        fail(kErrUnknown);
    }
    // Type 0 changes tone, 1 crops and straightens, 2 rotates. Any other value leaves the
    // operation unset, so the bridge returns nullopt and the page fails.
    const int type = edit.imageProcessType();
    // Black-and-white pages have no brightness or colour left to change.
    if (type == 0 && (page->imgInfo_bpp() < 8 || page->isConvertedBW())) {
        // The page still counts as done, so progress moves on and no error is shown.
        return;
    }
    const PageBitmap current = imageRepByImageInfoModel(page.get());
    std::optional<std::string> op;
    if (type == 0) {
        op = imageProcString(edit);
    } else if (type == 1) {
        // Recomputed for every page, because the same crop fractions give different pixel trims on
        // pages of different size. The values overwrite those of the page before in the shared
        // edit model.
        setTrimsFromCrop(edit, static_cast<double>(current.width()), static_cast<double>(current.height()));
        op = imageTransformString(edit);
    } else if (type == 2) {
        op = imageRotateString(edit);
    }
    std::optional<PageBitmap> edited = createImageWithImageAndParam(&current, op ? op->c_str() : nullptr);
    if (!edited) {
        fail(kErrMemFull);
    }

    const std::optional<std::string> raw = page->imgInfo_TmpImagePath();
    // Reusing the raw file's number keeps a page's copy at one path however often it is edited.
    const int number = fileNumberOfRawPath(raw.value_or(std::string()));
    const std::optional<std::string> path =
        pathFromFormat(QmkUtilsMethod::tmpDstImageFilePathFormat(), number);
    if (!path || path->empty()) {
        fail(kErrMakeFileName);
    }
    // Encoding comes before any file is moved, so a failure here leaves the existing copy where it
    // was.
    auto tiff = ztq::imageio::tiffRepresentation(*edited, ztq::imageio::TiffCompression::None);
    if (!tiff) {
        fail(kErrMemFull);
    }

    const fs::path target = *path;
    const fs::path kept = *path + "+";
    bool moved = false;
    if (fileExists(target)) {
        removeFile(kept);  // left by an earlier run that did not finish
        // Remembers whether there is an old copy to put back if the write fails.
        moved = QmkUtilsMethod::enhancedMovePath(target, kept);
    }
    const ztq::SizeU thumbSize = previewSizeByMainWindow(true);
    if (ztq::imageio::writeAtomically(tiff.value(), target)) {
        removeFile(kept);
        const std::optional<PageBitmap> thumb = resizeImage(&*edited, thumbSize);
        setStripImage(index, thumb ? &*thumb : nullptr);
        const ProcChoice choice = procChoice(edit);
        // The converted flags describe the copy, so they change only once it is written.
        onMain([&page, &path, &choice, type] {
            page->setImgInfo_DstImagePath(*path);
            if (type == 0) {
                page->setIsConvertedGray(choice.isGray);
                page->setIsConvertedBW(choice.isBW);
            }
        });
        return;
    }
    // The target is cleared first so that the old copy can take its name back.
    if (moved) {
        removeFile(target);
        QmkUtilsMethod::enhancedMovePath(kept, target);
    }
    // The page's path is set to match the disk: the old copy if there is one, otherwise none,
    // which sends later reads to the raw file.
    std::optional<std::string> keptPath;
    if (fileExists(target)) {
        keptPath = *path;
        if (auto old = ztq::imageio::readImage(target)) {
            const std::optional<PageBitmap> thumb = resizeImage(&old.value(), thumbSize);
            setStripImage(index, thumb ? &*thumb : nullptr);
        }
    }
    onMain([&page, &keptPath] { page->setImgInfo_DstImagePath(keptPath); });
    fail(kErrFileCreate);
}

void AppMainCntlrActionEditImage::runOverSelection(const std::function<void(int)>& perPage, bool showErrors) {
    const std::vector<int> indexes = selection();
    const int count = static_cast<int>(indexes.size());
    pause();
    // An exception that left the thread function would terminate the program, so whatever perPage
    // throws is stopped here. finishWorker then runs after success and failure alike.
    try {
        int done = 0;
        for (int index : indexes) {
            perPage(index);
            showProgress(++done, count);
            updatePreImageIBViewByMainThread();
        }
    } catch (...) {
        // The pages before the failure keep their changes; a revert stops without a message.
        if (showErrors) {
            VU_Message::showErrorPanel(std::current_exception());
        }
    }
    finishWorker();
}

void AppMainCntlrActionEditImage::executeAllImageProcess(std::shared_ptr<EditImageInfoModel> edit) {
    runOverSelection(
        [this, &edit](int index) {
            if (edit) {
                applyToPage(index, *edit);
            }
        },
        true);
}

void AppMainCntlrActionEditImage::revertPage(int index) {
    const std::shared_ptr<ImageInfoModel> page = mCntlr.imgInfoAtIndex(index);
    if (!page) {
        fail(kErrUnknown);
    }
    // Clearing the path makes imageRepByImageInfoModel read the raw file again. These changes
    // stand even if the thumbnail cannot be rebuilt below.
    onMain([&page] {
        page->setIsConvertedGray(false);
        page->setIsConvertedBW(false);
        if (const std::optional<std::string> copy = page->imgInfo_DstImagePath()) {
            removeFile(*copy);
        }
        page->setImgInfo_DstImagePath(std::nullopt);
    });
    const std::optional<std::string> raw = page->imgInfo_TmpImagePath();
    std::FILE* file = raw ? std::fopen(raw->c_str(), "rb") : nullptr;
    if (file == nullptr) {
        return;  // the thumbnail stays as it was
    }
    // Created only after the null check, since fclose needs a valid file. It also closes the file
    // when fail throws further down.
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{file};

    const int width = page->imgInfo_Width();
    const int height = page->imgInfo_Height();
    const int bpp = page->imgInfo_bpp();
    // 1-bit pages are fitted to the preview area, other depths to half the window's minimum size.
    const ztq::SizeU box = previewSizeWithLimitationForIKImageBrowserMemLeak(bpp == 1);
    const ztq::SizeU fitted = QmkUtilsMethod::sizeForPreviewFitImage(
        {static_cast<double>(width), static_cast<double>(height)}, box);
    // A very long, narrow page can fit to less than one pixel: a height of 0.4 is cut to 0 and
    // raised to 1 here.
    const auto tw = std::max<int64_t>(1, static_cast<int64_t>(fitted.width));
    const auto th = std::max<int64_t>(1, static_cast<int64_t>(fitted.height));
    auto made = PageBitmap::create(tw, th, bpp < 8 ? 1 : 8, bpp < 8 ? 1 : bpp / 8);
    const int64_t srcRow = PageBitmap::unpaddedBytesPerRow(width, bpp);
    if (!made || srcRow <= 0) {
        fail(kErrMemFull);
    }
    PageBitmap thumb = std::move(made).value();
    FG_Zoom zoom;
    if (zoom.Open(static_cast<int>(tw), static_cast<int>(th), width, height, bpp, kFGZoomTypeBilinear) ==
        kFGZoomOK) {
        // One row buffer serves the whole page, so a large raw file is scaled without being loaded
        // in full.
        std::vector<uint8_t> row(static_cast<std::size_t>(srcRow));
        int64_t out = 0;
        for (int y = 0; y < height; ++y) {
            const std::size_t got = std::fread(row.data(), 1, row.size(), file);
            std::memset(row.data() + got, 0xFF, row.size() - got);  // rows past the end are white
            if (zoom.Send(row.data()) != kFGZoomOK) {
                continue;
            }
            // One source row may complete no output row or several, so all that are ready are
            // drained before the next Send. The bound on out keeps the zoom from writing below the
            // thumbnail.
            while (zoom.ReadyRows() != 0 && out < th && zoom.Read(thumb.row(out)) == kFGZoomOK) {
                ++out;
            }
        }
        zoom.Close();
    }
    setStripImage(index, &thumb);
}

void AppMainCntlrActionEditImage::revertOriginImages() {
    runOverSelection([this](int index) { revertPage(index); }, false);
}

// Runs on the worker, and each step waits for the main thread, so the order holds: the edit state
// is cleared before the preview is redrawn, and the progress window closes last.
void AppMainCntlrActionEditImage::finishWorker() {
    pause();
    onMain([this] {
        mCntlr.setEditImageInfoModel(nullptr);
        mCntlr.setPreImagePanelModel(nullptr);
        mCntlr.setRevertPreviewImage({});
        mCntlr.setRevertPreThumbImage({});
    });
    updatePreviewByMainThread();
    onMain([this] { startOrEndEditImage(nullptr); });
    onMain([] {
        if (MainWindowServices* w = window()) {
            w->endProcWindow();
        }
    });
}

}  // namespace qmk
