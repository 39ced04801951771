// The page editor's image operations and the workers that apply them to scanned pages.
//
//   imageProcString, imageTransformString, imageRotateString, resizeString, imageDescriptor
//                                 the JSON operation strings and the image descriptor
//   createImageWithImageAndParam  one operation through Rastro-turbo, the result copied out
//   resizeImage                   a bitmap fitted into a size (enlarged too)
//   imageRepByImageInfoModel      a page's current bitmap: its edited copy, else its raw file
//   executeAllImageProcess        the apply worker: each selected page through the edit, written
//                                 as its edited copy "dstImg_%d" (uncompressed TIFF)
//   revertOriginImages            the revert worker: edited copies deleted, thumbnails rebuilt
//                                 from the raw files through FG_Zoom
//   startApplyWorker, revertOrigin
//                                 start a worker behind the progress window
//
// The edit mode (AppMainCntlrActionEditImage+EditMode.cpp, main thread): the open buttons'
// throttled toggle, opening one mode with copies of the preview and the strip thumbnail,
// the processing panel's samples, the controls' value rules (EditImageValueRules) with
// the live preview always made afresh from the copies, revert, cancel, and the preview's
// crop and angle drags ("RatioOfCropDidChange", "DegreeForRotateDidChange"). The panels,
// the preview and the strip are reached through MainWindowServices: plain controls by tag
// and their Qt properties, set with their signals blocked so that no set value is taken
// for the user's; a slider's "value" counts steps of 1 / its "valueScale" property (1 when
// it has none).
//
// Bitmaps are PageBitmaps of 1, 8 or 24 bits per pixel without alpha; a strip thumbnail is
// turned into the strip item's QImage when it is set. Errors leave as QmkException named by
// their message key. Workers run one at a time; every change of a page record, strip item
// or window is performed on the main thread while the worker waits.
#pragma once

#include <QImage>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ImageInfoModel.h"
#include "imageio/PageBitmap.h"
#include "uikit/RectU.h"

class QObject;

namespace qmk {

class AppMainCntlr;

inline constexpr char kDegreeForRotateDidChange[] = "DegreeForRotateDidChange";
inline constexpr char kRatioOfCropDidChange[] = "RatioOfCropDidChange";

// The progress window's cancel button, disabled while an edit runs.
inline constexpr int kProcWindowCancelButtonTag = 6002;
// The narrowest crop, in pixels, a straighten edit keeps.
inline constexpr float kMinCropPixels = 60.0f;

class AppMainCntlrActionEditImage {
public:
    using PageBitmap = ztq::imageio::PageBitmap;
    // The pauses before the first and after the last page.
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    explicit AppMainCntlrActionEditImage(AppMainCntlr& cntlr);
    // Waits for a running worker.
    virtual ~AppMainCntlrActionEditImage();
    AppMainCntlrActionEditImage(const AppMainCntlrActionEditImage&) = delete;
    AppMainCntlrActionEditImage& operator=(const AppMainCntlrActionEditImage&) = delete;

    // --- operation strings
    // What a processing edit does: from the manual controls, or from sample 0..8 of the grid
    // (another sample: 0, 0 and no conversion).
    struct ProcChoice {
        int brightness = 0;
        int contrast = 0;
        bool isGray = false;
        bool isBW = false;
    };
    static ProcChoice procChoice(const EditImageInfoModel& edit);
    // "Brightness", then "CvtColor" when gray, then "Binarize" when black and white. With a
    // page, its converted flags become the choice (both written).
    static std::string imageProcString(const EditImageInfoModel& edit, ImageInfoModel* page = nullptr);
    // "Straighten": degree -slantValue ("%f"), the trims truncated toward zero.
    static std::string imageTransformString(const EditImageInfoModel& edit);
    static std::string imageRotateString(const EditImageInfoModel& edit);
    // "ResCon" at 72 dpi.
    static std::string resizeString(int64_t width, int64_t height);
    // The bitmap's size, its own row length as "sync", its depth, 72 dpi, "minblack".
    static std::string imageDescriptor(const PageBitmap& bitmap);

    // --- the bridge
    // The operation run on a copy of `source`: nullopt for a null source or string and when
    // the framework refuses the operation; "Err_MemFullError" for an unusable source, a
    // result of another depth than 1, 8 or 24 bits, or no memory.
    static std::optional<PageBitmap> createImageWithImageAndParam(const PageBitmap* source,
                                                                  const char* param);
    // `source` fitted into `size` keeping its ratio, each side at least 1; the source size
    // when a value is not positive. nullopt for a null source or a refusal.
    static std::optional<PageBitmap> resizeImage(const PageBitmap* source, ztq::SizeU size);
    // The bitmap as a QImage (Mono, Grayscale8 or RGB888), pixels copied.
    static QImage qimageOf(const PageBitmap& bitmap);
    // The picture as a bitmap: 1 bit from a two-colour picture (0 black), 8 from a gray
    // one, else 24; nullopt for a null picture or no memory.
    static std::optional<PageBitmap> bitmapOf(const QImage& image);

    // --- pages
    // The page's edited copy when one exists (at its pixel size), else its raw file; rows a
    // short raw file lacks are white. "Err_UnknownError" without a page or a file,
    // "Err_MemFullError" for an unreadable copy, "Err_FileDecodeFailed" for a raw file that
    // cannot be read.
    static PageBitmap imageRepByImageInfoModel(const ImageInfoModel* page);
    // The number n of "tmpImg_n", the raw file's name; "Err_UnknownError" when the name has
    // no "tmpImg_" followed by digits only.
    static int fileNumberOfRawPath(const std::string& rawPath);
    // The straighten trims from the crop (fractions, y from the top) on a W x H image: the
    // crop at least 60 pixels (never more than the image) and moved inside it.
    static void setTrimsFromCrop(EditImageInfoModel& edit, double width, double height);

    // --- window sizes
    // Thumbnail: half the main window's minimum size; else the preview area's size.
    ztq::SizeU previewSizeByMainWindow(bool thumbnail) const;
    // previewSizeByMainWindow with the flag inverted, each side at most 1000.
    ztq::SizeU previewSizeWithLimitationForIKImageBrowserMemLeak(bool flag) const;

    // --- workers (main thread)
    // The Done and quarter-turn actions: the edit (its imageProcessType set) applied to the
    // selected pages. Nothing while a worker runs.
    void startApplyWorker(std::shared_ptr<EditImageInfoModel> edit);
    // Reverts the selected pages to their raw scans; the sender is ignored.
    void revertOrigin(QObject* sender);
    bool isWorkerRunning() const { return mRunning.load(); }
    // Waits for the worker thread (tests, shutdown); the main thread must keep running.
    void joinWorker();

    // Thread bodies; on the main thread they run inline.
    void executeAllImageProcess(std::shared_ptr<EditImageInfoModel> edit);
    void revertOriginImages();

    // Progress text for 0 of the selection, the strip reload, the preview rebuilt fitted.
    void firstUpdateCompWindow();
    void updatePreImageIBViewByMainThread();
    void updatePreviewByMainThread();

    // --- edit mode (main thread)
    // One of the three edit panels shows.
    bool isEditingImage() const;
    // An open button's click (its state already changed): the mode and then the panels
    // when the animation throttle allows, else the click is undone. Nothing without pages.
    void startEndEditImage(QObject* sender);
    // Closes the open edit mode (putting its copies back) and opens the one of `sender`
    // when that button is on; null opens the shown mode again, on the page shown now.
    // Called on the main thread when a worker ends.
    virtual void startOrEndEditImage(QObject* sender);
    // Puts the preview and the thumbnail copies back, switches the preview's edit modes
    // off and drops the edit state.
    void revertEditingImage();
    // Closes the shown panel (processing before transform before rotate) without applying.
    void cancelEditingImage();
    // The samples and the processing controls for the shown page's depth; the samples are
    // made from `thumbnail` (null: nothing happens).
    void setUpProcSampleBtn(const QImage& thumbnail);
    // Sample button 4110 + `sample` on, the others off.
    void selectByImgSampleType(int sample);
    // The shown page's depth as the editor treats it (EditImageValueRules::effectiveDepth).
    int curPreDispImageBpp() const;
    // The actions of the panels' controls, told apart by the sender's tag; null where the
    // Parts allow it.
    void changeImageProcMode(QObject* sender);
    void changeSampleThumbnail(QObject* sender);
    void changeBriCont(QObject* sender);
    void changeGrayBW(QObject* sender);
    void revertOrDoneImageProc(QObject* sender);
    void changeStraighten(QObject* sender);
    void changeTrimming(QObject* sender);
    void revertOrDoneTransform(QObject* sender);
    void changeRotate(QObject* sender);
    // The preview's drags: its angle into the angle slider, its crop into the crop controls.
    void degreeForRotateDidChange();
    void ratioOfCropDidChange();
    // The action of the control `sender` by its tag: the open buttons, 4101, the samples,
    // fields, sliders and buttons of the panels, and 4020 (revertOrigin).
    void editImageAction(QObject* sender);
    // `thumbnail` drawn turned about its centre by `degrees` clockwise into a transparent
    // picture of its size.
    static QImage turnedThumbnail(const QImage& thumbnail, float degrees);

    void setSleeper(Sleeper sleeper) { mSleeper = std::move(sleeper); }

private:
    enum class Worker { Apply, Revert };
    void startWorker(Worker kind, std::shared_ptr<EditImageInfoModel> edit);
    std::vector<int> selection() const;
    // The selection in ascending order between the two pauses, counted and shown page by page;
    // the first error ends the loop.
    void runOverSelection(const std::function<void(int)>& perPage, bool showErrors);
    void applyToPage(int index, EditImageInfoModel& edit);
    void revertPage(int index);
    void showProgress(int done, int count);
    void setStripImage(int index, const PageBitmap* thumbnail);
    void finishWorker();
    void pause() const;

    // Edit mode helpers (+EditMode.cpp).
    bool isProcessingAllowed() const;
    bool hasEditTarget() const;
    void renderProcessing();
    void putBackCopies();
    void startEditWorker(int processType);
    void resetProcessingControls();
    void resetTransformControls();

    AppMainCntlr& mCntlr;
    Sleeper mSleeper;
    std::atomic<bool> mRunning{false};
    std::thread mWorker;
};

}  // namespace qmk
