// The text layer's language comes from the mask and the sub-language together.
#include <gtest/gtest.h>

#include "ocr/OcrLanguages.h"

namespace {

TEST(OcrLanguages, ThePairIsTheKey) {
    struct Case {
        uint32_t mask;
        uint32_t sub;
        const char* languages;
    };
    const Case cases[] = {
        {3, 0, "jpn+eng"},
        {1, 0, "jpn"},
        {2, 0, "eng"},
        {64, 0, "spa"},
        {8, 0, "fra"},
        {32, 0, "deu"},
        {16, 0, "ita"},
        {128, 0, "nld"},
        {4, 0, "chi_sim"},
        {4, 256, "chi_tra"},
        {256, 0, "por"},
        {8, 3, "rus"},
        {8192, 5, "tur"},
        // Pairs the table does not hold, including a known mask with a strange sub-language.
        {8192, 0, "eng"},
        {8, 5, "eng"},
        {2, 256, "eng"},
        {0, 3, "eng"},
        {0xFFFFFFFF, 0, "eng"},
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qlmc::ocrLanguagesFor(c.mask, c.sub), c.languages) << c.mask << "/" << c.sub;
    }
}

TEST(OcrLanguages, SplitsJoinedLists) {
    EXPECT_EQ(qlmc::splitLanguages("jpn+eng"), (std::vector<std::string>{"jpn", "eng"}));
    EXPECT_EQ(qlmc::splitLanguages("eng"), (std::vector<std::string>{"eng"}));
    EXPECT_TRUE(qlmc::splitLanguages("").empty());
    EXPECT_EQ(qlmc::splitLanguages("+eng+"), (std::vector<std::string>{"eng"}));
}

}  // namespace
