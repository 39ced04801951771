/*
 * Looks up the Tesseract languages for a document's mask and sub-language, and takes a joined list
 * apart so that OcrSession can check the data file of each language.
 */
#include "ocr/OcrLanguages.h"

namespace qlmc {
namespace {

struct LanguagePair {
    uint32_t mask;
    uint32_t subLang;
    const char* languages;
};

// Both numbers must match a row: (4, 0) gives chi_sim and (4, 256) chi_tra, while (4, 3) matches
// none and falls to kOtherPairs.
constexpr LanguagePair kLanguages[] = {
    {3, 0, "jpn+eng"}, {1, 0, "jpn"},  {2, 0, "eng"},    {64, 0, "spa"},    {8, 0, "fra"},
    {32, 0, "deu"},    {16, 0, "ita"}, {128, 0, "nld"},  {4, 0, "chi_sim"}, {4, 256, "chi_tra"},
    {256, 0, "por"},   {8, 3, "rus"},  {8192, 5, "tur"},
};

constexpr const char* kOtherPairs = "eng";

}  // namespace

std::string ocrLanguagesFor(uint32_t mask, uint32_t subLang) {
    if (mask == 0 && subLang == 0) {
        return {};
    }
    for (const LanguagePair& pair : kLanguages) {
        if (pair.mask == mask && pair.subLang == subLang) {
            return pair.languages;
        }
    }
    return kOtherPairs;
}

std::vector<std::string> splitLanguages(const std::string& languages) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= languages.size()) {
        // For "jpn+eng" the first round finds the plus at 3 and takes "jpn"; the second starts at
        // 4, finds none and takes "eng". Empty pieces are dropped.
        const size_t plus = languages.find('+', start);
        const size_t end = plus == std::string::npos ? languages.size() : plus;
        if (end > start) {
            out.push_back(languages.substr(start, end - start));
        }
        if (plus == std::string::npos) {
            break;
        }
        start = plus + 1;
    }
    return out;
}

}  // namespace qlmc
