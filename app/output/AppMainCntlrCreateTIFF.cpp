/*
 * Codes one page as a TIFF, adjusts the written file in place and, unless the page starts a file,
 * appends it to the file of its group. pageSplit decides from the output's settings which group
 * the page falls in and whether it starts that group. An append needs the group's file on disk and
 * in the written-file list, so the starting page has to be written before the others.
 */
#include "AppMainCntlrCreateTIFF.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "AppMainCntlr.h"
#include "AppMainCntlrWriteFiles.h"
#include "OutputModel.h"
#include "PageWriterOptions.h"
#include "QmkUtilsMethod.h"
#include "TiffFileUtils.h"
#include "imageio/ImageIO.h"

namespace qmk {

namespace {

using ztq::imageio::TiffCompression;

// Deletes the child file when the page's write ends, however it ends.
class ChildFile {
public:
    explicit ChildFile(std::string path) : mPath(std::move(path)) {}
    ~ChildFile() {
        // An empty path means nothing to delete; a page written straight to its own file uses
        // this.
        if (!mPath.empty())
            ::unlink(mPath.c_str());
    }
    // A copy would delete the same path a second time.
    ChildFile(const ChildFile&) = delete;
    ChildFile& operator=(const ChildFile&) = delete;

private:
    std::string mPath;
};

}  // namespace

std::string AppMainCntlrCreateTIFF::childImgPathForMultiTiff(int index) {
    const std::optional<std::filesystem::path> folder = QmkUtilsMethod::createAndMultiFolderPath();
    if (!folder)
        return {};
    struct stat st {};
    if (::stat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return folder->string();
    return folder->string() + "/childImg_" + std::to_string(index) + ".tiff";
}

bool AppMainCntlrCreateTIFF::writeToTIFF(const ztq::imageio::PageBitmap& bitmap, int imgBpp,
                                         const std::string& path, int index, bool /*isLastIndex*/) {
    const std::shared_ptr<OutputModel> output = writerOutput(mCntlr);
    const PageSplit split =
        pageSplit(output->fileOp_MultiType_TIFF() != 0, multiPageNum_TIFF(*output), index);

    // A 1-bit page of 10000 rows is coded with G4, one of 10001 rows with G3, and an 8-bit page is
    // left uncompressed.
    const bool bilevel = imgBpp < 8;
    const TiffCompression compression = !bilevel                        ? TiffCompression::None
                                        : bitmap.height() <= kMaxG4Rows ? TiffCompression::CcittG4
                                                                        : TiffCompression::CcittG3;
    const ztq::imageio::Result<ztq::imageio::Bytes> data =
        ztq::imageio::tiffRepresentation(bitmap, compression);
    if (!data || data->empty())
        raiseWriterError("Err_FileCreateFailed");

    // A starting page with an empty path takes the child route too, and is appended to its group's
    // file.
    const bool startsWithPath = split.startsFile && !path.empty();
    const std::string target = startsWithPath ? path : childImgPathForMultiTiff(index);
    if (target.empty())
        raiseWriterError("Err_FileCreateFailed");
    if (!ztq::imageio::writeAtomically(data.value(), target))
        raiseWriterError("Err_FileCreateFailed");
    // From here a failure in any later step still removes the child file, while a page at its own
    // path stays.
    ChildFile child(startsWithPath ? std::string() : target);

    // Both adjustments come before the append, so ConcatTiff gets the page in its final form.
    if (bilevel && FixBilevelTiffPhotometricInterpretation(target.c_str()) != kTiffOK)
        raiseWriterError("Err_FileCreateFailed");
    if (ConvertII(target.c_str()) != kTiffOK)
        raiseWriterError("Err_FileCreateFailed");
    if (startsWithPath)
        return true;

    const std::optional<std::string> groupFile = mWriteFiles.writeFilePathAtIndex(split.group);
    if (!groupFile || !isRegularFile(*groupFile) || !isRegularFile(target))
        raiseWriterError("Err_FileWriteFailed");
    if (ConcatTiff(groupFile->c_str(), target.c_str()) != kTiffOK)
        raiseWriterError("Err_TIFFAddPage");
    return true;
}

}  // namespace qmk
