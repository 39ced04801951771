// The records of a scan run's pages, never stored or copied.
//
//   ImageInfoModel       one scanned page: its raw temporary file ("tmpImg_%d" in
//                        "tmpImg"), thumbnail, geometry and resolution, and its edited copy
//                        ("dstImg_%d" in "dstImg", read in place of the raw file once set)
//   EditImageInfoModel   the one edit the page editor is making: the mode, a sample of the
//                        3 x 3 grid or the manual brightness, contrast and conversion, the
//                        straightening angle and crop, the rotation
//
// The transfer thread fills a new page record before the main thread lists it; editor
// threads later set the edited copy and its flags while writers read them, so every
// field may be read and written from any thread.
#pragma once

#include <QImage>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qmk {

class ImageInfoModel {
public:
    ImageInfoModel() = default;
    ImageInfoModel(const ImageInfoModel&) = delete;
    ImageInfoModel& operator=(const ImageInfoModel&) = delete;

    std::optional<std::string> imgInfo_TmpImagePath() const;
    void setImgInfo_TmpImagePath(std::optional<std::string> path);
    QImage imgInfo_PreThumbImage() const;
    void setImgInfo_PreThumbImage(QImage image);
    // nullopt while the page is not edited.
    std::optional<std::string> imgInfo_DstImagePath() const;
    void setImgInfo_DstImagePath(std::optional<std::string> path);

    // Bits per pixel of the raw data: 1, 8 or 24.
    int imgInfo_bpp() const { return mBpp; }
    void setImgInfo_bpp(int bpp) { mBpp = bpp; }
    int imgInfo_Width() const { return mWidth; }
    void setImgInfo_Width(int width) { mWidth = width; }
    int imgInfo_Height() const { return mHeight; }
    void setImgInfo_Height(int height) { mHeight = height; }
    // Dots per inch.
    float imgInfo_XRes() const { return mXRes; }
    void setImgInfo_XRes(float dpi) { mXRes = dpi; }
    float imgInfo_YRes() const { return mYRes; }
    void setImgInfo_YRes(float dpi) { mYRes = dpi; }
    // The edited copy was converted to gray, or to black and white.
    bool isConvertedGray() const { return mIsConvertedGray; }
    void setIsConvertedGray(bool on) { mIsConvertedGray = on; }
    bool isConvertedBW() const { return mIsConvertedBW; }
    void setIsConvertedBW(bool on) { mIsConvertedBW = on; }

private:
    mutable std::mutex mMutex;  // over the paths and the thumbnail
    std::optional<std::string> mTmpImagePath;
    QImage mPreThumbImage;
    std::optional<std::string> mDstImagePath;
    std::atomic<int> mBpp = 0;
    std::atomic<int> mWidth = 0;
    std::atomic<int> mHeight = 0;
    std::atomic<float> mXRes = 0;
    std::atomic<float> mYRes = 0;
    std::atomic<bool> mIsConvertedGray = false;
    std::atomic<bool> mIsConvertedBW = false;
};

// A crop rectangle in fractions of the page.
struct CropRatio {
    float x = 0, y = 0, width = 1, height = 1;
    bool operator==(const CropRatio&) const = default;
};

// What one sample of the editor's 3 x 3 grid applies: the column gives the brightness
// (-50, 0, +50), the row the colour (kept, gray, black and white); contrast is always 0.
struct EditSample {
    int brightness = 0;
    int contrast = 0;
    bool isGray = false;
    bool isBW = false;
    bool operator==(const EditSample&) const = default;
};

class EditImageInfoModel {
public:
    EditImageInfoModel() = default;
    EditImageInfoModel(const EditImageInfoModel&) = delete;
    EditImageInfoModel& operator=(const EditImageInfoModel&) = delete;

    // A new record for an edit of a page with `bitsPerPixel`: the sample that keeps the
    // page as it is (1 for 24-bit colour, 4 for 8-bit gray, 7 for 1-bit black and white).
    static std::shared_ptr<EditImageInfoModel> newForPage(int bitsPerPixel);
    static int initialSampleType(int bitsPerPixel);
    // The values of sample 0..8, nullopt for another number.
    static std::optional<EditSample> sampleValues(int sampleType);

    // 0 brightness, contrast and colour; 1 straighten and trim; 2 rotate.
    int imageProcessType() const { return mImageProcessType; }
    void setImageProcessType(int type) { mImageProcessType = type; }
    // YES: the values come from the sample grid; NO: from the manual controls.
    bool isTypicalMode() const { return mIsTypicalMode; }
    void setIsTypicalMode(bool on) { mIsTypicalMode = on; }
    int sampleType() const { return mSampleType; }
    void setSampleType(int type) { mSampleType = type; }
    int brightnessValue() const { return mBrightnessValue; }
    void setBrightnessValue(int value) { mBrightnessValue = value; }
    int contrastValue() const { return mContrastValue; }
    void setContrastValue(int value) { mContrastValue = value; }
    bool isGray() const { return mIsGray; }
    void setIsGray(bool on) { mIsGray = on; }
    bool isBW() const { return mIsBW; }
    void setIsBW(bool on) { mIsBW = on; }
    // Degrees.
    float slantValue() const { return mSlantValue; }
    void setSlantValue(float degrees) { mSlantValue = degrees; }
    // Read and written as one unit.
    CropRatio ratioOfCropInfo() const;
    void setRatioOfCropInfo(CropRatio crop);
    // Pixels cut from each edge, computed from the crop when the edit is applied.
    float trim_T() const { return mTrimT; }
    void setTrim_T(float pixels) { mTrimT = pixels; }
    float trim_B() const { return mTrimB; }
    void setTrim_B(float pixels) { mTrimB = pixels; }
    float trim_L() const { return mTrimL; }
    void setTrim_L(float pixels) { mTrimL = pixels; }
    float trim_R() const { return mTrimR; }
    void setTrim_R(float pixels) { mTrimR = pixels; }
    // Degrees of the last rotate step: 90 or 270.
    int rotateValue() const { return mRotateValue; }
    void setRotateValue(int degrees) { mRotateValue = degrees; }

private:
    int mImageProcessType = 0;
    bool mIsTypicalMode = true;
    int mSampleType = 1;
    int mBrightnessValue = 0;
    int mContrastValue = 0;
    bool mIsGray = false;
    bool mIsBW = false;
    float mSlantValue = 0;
    mutable std::mutex mCropMutex;
    CropRatio mRatioOfCropInfo;
    float mTrimT = 0, mTrimB = 0, mTrimL = 0, mTrimR = 0;
    int mRotateValue = 0;
};

}  // namespace qmk
