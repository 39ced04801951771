/*
 * Holds the locked accessors for page fields too large for a plain atomic, and the arithmetic
 * linking a page's bit depth to the editor's sample grid. Getters return copies made under the
 * lock, so callers keep no reference into the record.
 */
#include "ImageInfoModel.h"

namespace qmk {

std::optional<std::string> ImageInfoModel::imgInfo_TmpImagePath() const {
    std::lock_guard lock(mMutex);
    return mTmpImagePath;
}

void ImageInfoModel::setImgInfo_TmpImagePath(std::optional<std::string> path) {
    std::lock_guard lock(mMutex);
    mTmpImagePath = std::move(path);
}

// QImage shares its pixels implicitly, so the copy made under the lock is cheap.
QImage ImageInfoModel::imgInfo_PreThumbImage() const {
    std::lock_guard lock(mMutex);
    return mPreThumbImage;
}

void ImageInfoModel::setImgInfo_PreThumbImage(QImage image) {
    std::lock_guard lock(mMutex);
    mPreThumbImage = std::move(image);
}

std::optional<std::string> ImageInfoModel::imgInfo_DstImagePath() const {
    std::lock_guard lock(mMutex);
    return mDstImagePath;
}

void ImageInfoModel::setImgInfo_DstImagePath(std::optional<std::string> path) {
    std::lock_guard lock(mMutex);
    mDstImagePath = std::move(path);
}

std::shared_ptr<EditImageInfoModel> EditImageInfoModel::newForPage(int bitsPerPixel) {
    auto edit = std::make_shared<EditImageInfoModel>();
    edit->setSampleType(initialSampleType(bitsPerPixel));
    return edit;
}

// Picks the middle column, brightness 0, of the row matching the page; depths other than 8 and 1
// get the colour row.
int EditImageInfoModel::initialSampleType(int bitsPerPixel) {
    switch (bitsPerPixel) {
        case 8:
            return 4;
        case 1:
            return 7;
        default:
            return 1;
    }
}

std::optional<EditSample> EditImageInfoModel::sampleValues(int sampleType) {
    // Without this check -1 would give column -1 and brightness -100.
    if (sampleType < 0 || sampleType > 8) {
        return std::nullopt;
    }
    const int column = sampleType % 3;
    const int row = sampleType / 3;
    // Sample 5 is column 2, row 1: brightness +50 and gray.
    return EditSample{(column - 1) * 50, 0, row == 1, row == 2};
}

CropRatio EditImageInfoModel::ratioOfCropInfo() const {
    std::lock_guard lock(mCropMutex);
    return mRatioOfCropInfo;
}

// The lock covers all four fractions, so a reader never sees a mix of two rectangles.
void EditImageInfoModel::setRatioOfCropInfo(CropRatio crop) {
    std::lock_guard lock(mCropMutex);
    mRatioOfCropInfo = crop;
}

}  // namespace qmk
