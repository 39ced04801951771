// The text layer's language: the document's language mask and sub-language, as the
// page writers pass them to QLMC_exmodeset, to Tesseract's language codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qlmc {

// Tesseract's languages for the pair, "jpn+eng" and the like; empty for (0, 0), which
// means no text layer. Pairs the table does not know are read as English. The pair is
// the key: (8, 0) is French, (8, 3) Russian.
std::string ocrLanguagesFor(uint32_t mask, uint32_t subLang);

// The single languages of a "+"-joined list, in order.
std::vector<std::string> splitLanguages(const std::string& languages);

}  // namespace qlmc
