// The Tesseract engine behind the orientation calls (see OrientationEngine.h).
#include "orientation/OrientationEngine.h"

#include <tesseract/baseapi.h>

#include <sys/stat.h>
#include <cstring>
#include <new>

#include "Qlmc.h"

namespace qlmc {

namespace {

constexpr const char* kDataFile = "osd.traineddata";

// Only a regular file counts, so a directory that happens to bear the data file's name does not.
bool holdsData(const std::string& folder) {
    if (folder.empty()) {
        return false;
    }
    struct stat st {};
    const std::string file = folder + "/" + kDataFile;
    return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

OrientationEngine& OrientationEngine::instance() {
    // Destroyed when the library is unloaded, so a data source loaded and unloaded
    // again keeps no engine behind.
    static OrientationEngine engine;
    return engine;
}

OrientationEngine::OrientationEngine() = default;

OrientationEngine::~OrientationEngine() {
    if (m_api) {
        m_api->End();
    }
}

const char* OrientationEngine::systemDataFolder() {
    return QLMC_SYSTEM_TESSDATA;
}

int OrientationEngine::setDataFolder(const char* path) {
    // strnlen stops at kMaxPath, so a path without an end is not read further. The longest
    // accepted path has 4095 bytes.
    if (path == nullptr || strnlen(path, kMaxPath) >= kMaxPath) {
        return QLMC_ERR_PARAM;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The path is kept even when it lacks the orientation data, because the text layer asks for it
    // through givenFolder() and needs other files. An engine already loaded is not touched until
    // the next load().
    m_folder.assign(path);
    return holdsData(m_folder) ? 0 : QLMC_WARN_SYSTEMDATA;
}

// The caller must hold m_mutex; taking it here would deadlock, as std::mutex cannot be locked
// twice by one thread.
std::string OrientationEngine::dataFolderLocked() const {
    if (holdsData(m_folder)) {
        return m_folder;
    }
    return holdsData(systemDataFolder()) ? systemDataFolder() : "";
}

std::string OrientationEngine::givenFolder() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_folder;
}

std::string OrientationEngine::dataFolder() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return dataFolderLocked();
}

int OrientationEngine::load() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string folder = dataFolderLocked();
    if (folder.empty()) {
        return QLMC_ERR_NOMODULE;
    }
    // The folder is worked out afresh on each call, so a new path, or data that has since appeared
    // in or gone from the given folder, leads to a reload.
    if (m_api && folder == m_loadedFolder) {
        return 0;
    }
    try {
        // The new engine is made ready on the side, so a failed Init leaves the old one usable.
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        // The engine's progress messages would land in the scanning client's terminal.
        api->SetVariable("debug_file", "/dev/null");
        if (api->Init(folder.c_str(), "osd", tesseract::OEM_TESSERACT_ONLY) != 0) {
            return QLMC_ERR_NOMODULE;
        }
        api->SetPageSegMode(tesseract::PSM_OSD_ONLY);
        // The lock is held here, so no detection can be running on the engine that is ended.
        if (m_api) {
            m_api->End();
        }
        m_api = std::move(api);
        m_loadedFolder = folder;
        return 0;
    } catch (const std::bad_alloc&) {
        return QLMC_ERR_MEMORY;
    }
}

// The lock is held for the whole page because the engine holds one image at a time; a second
// thread would replace it in the middle of a detection.
Orientation OrientationEngine::detect(const ReducedPage& page) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Orientation result;
    if (!m_api) {
        result.answer = QLMC_ERR_SEQUENCE;
        return result;
    }
    try {
        m_api->SetImage(page.px.data(), page.width, page.height, 1, page.width);
        // A page of unknown resolution is taken to have the 150 dpi that reduction aims for.
        m_api->SetSourceResolution(page.ppi > 0 ? page.ppi : kDetectPpi);
        int degrees = 0;
        float confidence = 0;
        const char* script = nullptr;
        float scriptConfidence = 0;
        const bool found = m_api->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
        // The angle and confidence are already in local variables, so the page can be dropped
        // before they are judged.
        m_api->Clear();
        if (!found) {
            // With any answer but 0 the degrees stay 0. A confidence of 1.9 is unsure, exactly 2.0
            // is accepted.
            result.answer = QLMD_WARN_NOTEXT;
        } else if (confidence < kMinConfidence) {
            result.answer = QLMD_WARN_UNSURE;
        } else if (degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270) {
            result.degrees = degrees;
        } else {
            result.answer = QLMD_ERR_ENGINE;
        }
    } catch (const std::bad_alloc&) {
        m_api->Clear();
        result.answer = QLMD_ERR_WORKMEMORY;
    } catch (...) {
        m_api->Clear();
        result.answer = QLMD_ERR_ENGINE;
    }
    return result;
}

}  // namespace qlmc
