// OcrSession: one Tesseract recogniser for the text layer of a document, loaded for
// its languages once and used for every page. It never serves orientation detection,
// which has its own engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace qlmc {

// One recognised word: its text and its box in the pixels of the recognised image.
struct OcrWord {
    std::string text;  // UTF-8
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;  // one past the last column
    int32_t bottom = 0;
};

// The pixels handed to recognise(): rows `pitch` bytes apart.
struct OcrImage {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int64_t pitch = 0;
    int bytesPerPixel = 1;  // 1 gray, 3 colour, 0 one bit a pixel (1 white, high bit first)
    int32_t dpi = 0;
};

class OcrSession {
public:
    OcrSession();
    ~OcrSession();
    OcrSession(const OcrSession&) = delete;
    OcrSession& operator=(const OcrSession&) = delete;

    // Loads Tesseract for `languages` ("jpn+eng") from the data folder: 0,
    // QLMC_ERR_NOMODULE when a language's data is missing or does not load, or
    // QLMC_ERR_MEMORY.
    int start(const std::string& folder, const std::string& languages);
    bool startedFor(const std::string& folder, const std::string& languages) const;

    // The page's words in reading order: 0, QLMD_ERR_ENGINE or QLMC_ERR_MEMORY.
    int recognise(const OcrImage& image, std::vector<OcrWord>& words);

private:
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
    std::string m_folder;
    std::string m_languages;
};

// The folder the text layer's data comes from: the one given to QLMC_changepath, else
// Tesseract's system folder.
std::string ocrDataFolder();

}  // namespace qlmc
