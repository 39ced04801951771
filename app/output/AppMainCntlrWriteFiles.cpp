#include "AppMainCntlrWriteFiles.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "AppMainCntlr.h"
#include "OutputModel.h"
#include "QmkUtilsMethod.h"
#include "VU_Func.h"

namespace fs = std::filesystem;

namespace qmk {

namespace {

void removeListedFiles(const OutputModel& output) {
    if (!output.writeFilePathArray())
        return;
    for (const std::string& path : *output.writeFilePathArray()) {
        std::error_code ec;
        // Files only: a listed path that became a folder is not ours to empty.
        if (!fs::is_directory(fs::symlink_status(path, ec)))
            fs::remove(path, ec);
    }
}

}  // namespace

std::optional<std::string> AppMainCntlrWriteFiles::tmpFileName(int fileFormatType) {
    static const char* const kExtensions[] = {"pdf", "tiff", "jpg", "png"};
    if (fileFormatType < 0 || fileFormatType > 3)
        return std::nullopt;
    return QmkUtilsMethod::uuidString() + "." + kExtensions[fileFormatType];
}

std::shared_ptr<OutputModel> AppMainCntlrWriteFiles::currentOutput() const {
    return AppMainCntlr::curOutputModelOfJobModel(mCntlr.tmpCopyJobModel_Scan().get());
}

std::optional<std::string> AppMainCntlrWriteFiles::remakeTmpDirForSendPlugin() {
    std::lock_guard lock(mCntlr.writeFilePathArrayLock());
    const std::shared_ptr<OutputModel> output = currentOutput();
    if (!output)
        return std::nullopt;
    if (const auto& old = output->tmpDirForSendPlugin(); old && mOwnFolders.erase(*old) > 0)
        QmkUtilsMethod::removeTreeNoFollow(*old);
    removeListedFiles(*output);

    std::optional<std::string> folder;
    if (const auto base = QmkUtilsMethod::privateTempBase()) {
        const fs::path path = *base / QmkUtilsMethod::uuidString();
        if (::mkdir(path.c_str(), 0700) == 0) {
            folder = path.string();
            mOwnFolders.insert(*folder);
        }
    }
    if (!folder) {
        folder = VU_Func::defaultPictureFolder().toStdString();
        QmkUtilsMethod::checkAndMakeTargetDirectory(*folder);
    }
    output->setTmpDirForSendPlugin(folder);
    return folder;
}

void AppMainCntlrWriteFiles::initWriteFilePathArray(bool allOutputs) {
    {
        std::lock_guard lock(mCntlr.writeFilePathArrayLock());
        auto give = [](OutputModel& output) {
            if (!output.writeFilePathArray())
                output.setWriteFilePathArray(std::vector<std::string>{});
        };
        if (allOutputs) {
            if (const auto& job = mCntlr.tmpCopyJobModel_Scan())
                for (const auto& output : job->jobOutputModel_List())
                    if (output)
                        give(*output);
        } else if (const auto output = currentOutput()) {
            give(*output);
        }
    }
    sAddNumIndex.store(-1);
}

void AppMainCntlrWriteFiles::releaseWriteFilePathArray(bool removeFiles, bool allOutputs) {
    std::lock_guard lock(mCntlr.writeFilePathArrayLock());
    if (removeFiles && allOutputs)
        removeWriteFilesOfArray();
    if (allOutputs) {
        if (const auto& job = mCntlr.tmpCopyJobModel_Scan())
            for (const auto& output : job->jobOutputModel_List())
                if (output)
                    output->setWriteFilePathArray(std::nullopt);
    } else if (const auto output = currentOutput()) {
        output->setWriteFilePathArray(std::nullopt);
    }
}

void AppMainCntlrWriteFiles::removeWriteFilesOfArray() {
    const auto& job = mCntlr.tmpCopyJobModel_Scan();
    if (!job)
        return;
    const OutputModelList& outputs = job->jobOutputModel_List();
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i] && static_cast<int>(i) >= job->outputIndex())
            removeListedFiles(*outputs[i]);
}

void AppMainCntlrWriteFiles::addWriteFilePath(const std::string& path) {
    std::lock_guard lock(mCntlr.writeFilePathArrayLock());
    const auto output = currentOutput();
    if (output && output->writeFilePathArray() && !path.empty())
        output->writeFilePathArray()->push_back(path);
}

void AppMainCntlrWriteFiles::setWriteFilePathArray(std::optional<std::vector<std::string>> paths) {
    std::lock_guard lock(mCntlr.writeFilePathArrayLock());
    if (const auto output = currentOutput())
        output->setWriteFilePathArray(std::move(paths));
}

std::optional<std::string> AppMainCntlrWriteFiles::writeFilePathAtIndex(int index) {
    std::lock_guard lock(mCntlr.writeFilePathArrayLock());
    const auto output = currentOutput();
    if (!output || !output->writeFilePathArray() || index < 0 ||
        static_cast<std::size_t>(index) >= output->writeFilePathArray()->size())
        return std::nullopt;
    return (*output->writeFilePathArray())[static_cast<std::size_t>(index)];
}

std::optional<std::vector<std::string>> AppMainCntlrWriteFiles::cpyWriteFilePathArray() {
    std::lock_guard lock(mCntlr.writeFilePathArrayLock());
    const auto output = currentOutput();
    if (!output)
        return std::nullopt;
    return output->writeFilePathArray();
}

}  // namespace qmk
