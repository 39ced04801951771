/*
 * Reads the words and their boxes from a page image with Tesseract. start() checks the data files
 * and loads a recogniser, startedFor() tells a caller whether that load can be skipped, and
 * recognise() then runs once for each page on the same recogniser. Calling recognise() before a
 * successful start() answers QLMC_ERR_SEQUENCE.
 */
#include "ocr/OcrSession.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <sys/stat.h>
#include <new>

#include "Qlmc.h"
#include "ocr/OcrLanguages.h"
#include "orientation/OrientationEngine.h"

namespace qlmc {
namespace {

bool isFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// A given folder is used even when it lacks the data, so start() then answers QLMC_ERR_NOMODULE
// instead of turning to the system folder.
std::string ocrDataFolder() {
    std::string given = OrientationEngine::instance().givenFolder();
    return given.empty() ? OrientationEngine::systemDataFolder() : given;
}

OcrSession::OcrSession() = default;

OcrSession::~OcrSession() {
    if (m_api) {
        m_api->End();
    }
}

bool OcrSession::startedFor(const std::string& folder, const std::string& languages) const {
    return m_api && folder == m_folder && languages == m_languages;
}

int OcrSession::start(const std::string& folder, const std::string& languages) {
    // Tesseract reports a missing file only on its error stream; look first.
    const std::vector<std::string> each = splitLanguages(languages);
    // An empty list would pass the file check below without one file having been looked for.
    if (each.empty()) {
        return QLMC_ERR_NOMODULE;
    }
    for (const std::string& language : each) {
        if (!isFile(folder + "/" + language + ".traineddata")) {
            return QLMC_ERR_NOMODULE;
        }
    }
    try {
        // The new recogniser is built beside the old one and replaces it only after Init succeeds,
        // so a failed start leaves the earlier languages loaded.
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        api->SetVariable("debug_file", "/dev/null");
        if (api->Init(folder.c_str(), languages.c_str(), tesseract::OEM_DEFAULT) != 0) {
            return QLMC_ERR_NOMODULE;
        }
        api->SetPageSegMode(tesseract::PSM_AUTO);
        if (m_api) {
            m_api->End();
        }
        m_api = std::move(api);
        m_folder = folder;
        m_languages = languages;
        return 0;
    } catch (const std::bad_alloc&) {
        return QLMC_ERR_MEMORY;
    }
}

int OcrSession::recognise(const OcrImage& image, std::vector<OcrWord>& words) {
    words.clear();
    if (!m_api) {
        return QLMC_ERR_SEQUENCE;
    }
    try {
        m_api->SetImage(image.pixels, image.width, image.height, image.bytesPerPixel,
                        static_cast<int>(image.pitch));
        // Tesseract wants the resolution after the image it belongs to, so this must stay behind
        // SetImage.
        m_api->SetSourceResolution(image.dpi);
        if (m_api->Recognize(nullptr) != 0) {
            m_api->Clear();
            return QLMD_ERR_ENGINE;
        }
        // The iterator reads results held by m_api, so the words are copied out before Clear drops
        // them.
        std::unique_ptr<tesseract::ResultIterator> it(m_api->GetIterator());
        if (it) {
            do {
                // In a do-while loop continue jumps to the condition, so Next still moves on past
                // a skipped word.
                if (it->Empty(tesseract::RIL_WORD)) {
                    continue;
                }
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
                OcrWord word;
                if (!text || text[0] == '\0' ||
                    !it->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right, &word.bottom)) {
                    continue;
                }
                word.text = text.get();
                words.push_back(std::move(word));
            } while (it->Next(tesseract::RIL_WORD));
        }
        m_api->Clear();
        return 0;
    } catch (const std::bad_alloc&) {
        m_api->Clear();
        return QLMC_ERR_MEMORY;
    } catch (...) {
        m_api->Clear();
        return QLMD_ERR_ENGINE;
    }
}

}  // namespace qlmc
