// OrientationEngine: the process's one text-orientation engine, Tesseract's
// orientation and script detection over "osd.traineddata". Loading the data takes
// far longer than a page, so the engine is loaded once and kept; detections from
// any number of users are run one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "orientation/GrayReduce.h"

namespace tesseract {
class TessBaseAPI;
}

namespace qlmc {

struct Orientation {
    int answer = 0;       // 0, a QLMD_WARN_* warning or a QLMD_ERR_* failure
    int32_t degrees = 0;  // clockwise turn of the text from upright: 0, 90, 180, 270
};

class OrientationEngine {
public:
    static OrientationEngine& instance();

    // The folder the data comes from. The engine's own folder is used while no other is
    // given or when the given one has no "osd.traineddata". Answers as QLMC_changepath.
    int setDataFolder(const char* path);
    // The folder holding the data that load() would use; empty when there is none.
    std::string dataFolder();
    // The folder as QLMC_changepath gave it; empty while none was given.
    std::string givenFolder();
    // Tesseract's system folder.
    static const char* systemDataFolder();

    // Loads the engine if needed (again when the data folder changed): 0,
    // QLMC_ERR_NOMODULE or QLMC_ERR_MEMORY.
    int load();
    // The text direction of a reduced page; load() first.
    Orientation detect(const ReducedPage& page);

    ~OrientationEngine();
    OrientationEngine(const OrientationEngine&) = delete;
    OrientationEngine& operator=(const OrientationEngine&) = delete;

    // Below this margin between the best direction and the next (Tesseract's
    // orientation confidence) a page is reported unsure and left as it is.
    static constexpr float kMinConfidence = 2.0f;
    static constexpr size_t kMaxPath = 4096;

private:
    OrientationEngine();
    std::string dataFolderLocked() const;

    std::mutex m_mutex;
    std::string m_folder;        // as given by setDataFolder
    std::string m_loadedFolder;  // the data m_api was loaded from
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
};

}  // namespace qlmc
