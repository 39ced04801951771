#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/ResultCodes.h"
#include "pipeline/LinearExpansion.h"
#include "pipeline/OneLineImage.h"
#include "support/AllocFailure.h"
#include "support/ImgBytes.h"

using namespace Vum::Rastro;
using namespace Vum::Rastro::ZTQ417;
using ztq::test::bytes;
using ztq::test::FailAllocationsAfter;
using ztq::test::info;

namespace {

CImg filled(int32_t w, int32_t h, int32_t bps, int32_t spp, uint32_t order,
            const std::vector<uint8_t>& content) {
    CImg img;
    EXPECT_TRUE(img.createImg(w, h, bps, spp, order, 300, 300));
    EXPECT_EQ(content.size(), info(img).tImageSize);
    std::memcpy(info(img).lpImage, content.data(), content.size());
    return img;
}

std::vector<uint8_t> le16(const std::vector<uint16_t>& v) {
    std::vector<uint8_t> out(v.size() * 2);
    std::memcpy(out.data(), v.data(), out.size());
    return out;
}

}  // namespace

TEST(LinearExpansion, Table) {
    const auto& t = linearExpansionTable();
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {100, 143}, {178, 254}};
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(t[size_t(in)], out) << in;
    }
    for (int i = 179; i < 256; ++i) {
        EXPECT_EQ(t[size_t(i)], 255) << i;
    }
}

// The page is stretched by computing the entries: every byte value must come out as
// its table entry, on a page whose length is not a multiple of a vector.
TEST(LinearExpansion, EveryByteValueBecomesItsTableEntry) {
    std::vector<uint8_t> content(763);  // every value up, down, then up again
    for (size_t i = 0; i < content.size(); ++i) {
        const size_t v = i % 256;
        content[i] = uint8_t((i / 256) % 2 == 1 ? 255 - v : v);
    }
    CImg img = filled(int32_t(content.size()), 1, 8, 1, Vum::PIXEL_ORDER, content);
    ASSERT_EQ(LinearExpansion(img, 1), RTN_OK);
    const auto& t = linearExpansionTable();
    const std::vector<uint8_t> out = bytes(img);
    for (size_t i = 0; i < content.size(); ++i) {
        ASSERT_EQ(out[i], t[content[i]]) << "byte " << i << " value " << int(content[i]);
    }
}

// Only 8-bit pages of raw input are stretched: JPEG input and 16-bit samples are
// left as they are.
TEST(LinearExpansion, AppliesToRawEightBitPagesOnly) {
    struct Case {
        int32_t bps;
        uint32_t inputOrder;
        bool stretched;
    };
    const std::vector<uint8_t> content = {0, 100, 178, 200, 50, 1, 255, 7};
    for (const Case c :
         {Case{8, 0, true}, Case{8, 1, true}, Case{8, 2, true}, Case{8, 3, false}, Case{16, 1, false}}) {
        CImg img = c.bps == 8 ? filled(8, 1, 8, 1, Vum::PIXEL_ORDER, content)
                              : filled(4, 1, 16, 1, Vum::PIXEL_ORDER, content);
        EXPECT_EQ(LinearExpansion(img, c.inputOrder), RTN_OK);
        const std::vector<uint8_t> want =
            c.stretched ? std::vector<uint8_t>{0, 143, 254, 255, 71, 1, 255, 10} : content;
        EXPECT_EQ(bytes(img), want) << c.bps << " bits, input order " << c.inputOrder;
    }
    CImg empty;
    EXPECT_EQ(LinearExpansion(empty, 0), RTN_OK);
}

// The mean of every sample position, truncated; a three-plane line-order line is
// three lSync long.
TEST(OneLineImage, AveragesEverySamplePosition) {
    // 16-bit, colour in line order: 2 pixels, planes of 4 bytes, 3 lines
    std::vector<uint16_t> s;
    for (int y = 0; y < 3; ++y) {
        for (int k = 0; k < 6; ++k) {
            s.push_back(uint16_t(1000 * k + y * 10 + (k == 5 ? y : 0)));
        }
    }
    CImg colour = filled(2, 3, 16, 3, Vum::LINE_ORDER, le16(s));
    ASSERT_EQ(MackOneLineImage(colour, 2), RTN_OK);
    EXPECT_EQ(info(colour).lHeight, 1);
    EXPECT_EQ(info(colour).lSync, 4);
    EXPECT_EQ(info(colour).tImageSize, 12u);
    EXPECT_EQ(bytes(colour), le16({10, 1010, 2010, 3010, 4010, 5011}));

    // 8-bit gray, 5 pixels, narrowed to 3
    CImg gray = filled(5, 2, 8, 1, Vum::PIXEL_ORDER, {1, 2, 3, 4, 5, 2, 3, 4, 5, 255});
    ASSERT_EQ(MackOneLineImage(gray, 3), RTN_OK);
    EXPECT_EQ(info(gray).lWidth, 3);
    EXPECT_EQ(info(gray).lSync, 5);
    EXPECT_EQ(bytes(gray), (std::vector<uint8_t>{1, 2, 3, 4, 130}));
}

TEST(OneLineImage, Refusals) {
    CImg empty;
    EXPECT_EQ(MackOneLineImage(empty, 10), RTN_PAR);
    CImg gray = filled(2, 2, 8, 1, Vum::PIXEL_ORDER, {10, 20, 30, 40});
    EXPECT_EQ(MackOneLineImage(gray, 0), RTN_PAR);  // a line of no pixels
    {
        FailAllocationsAfter none(0);
        EXPECT_EQ(MackOneLineImage(gray, 2), RTN_RES);
    }
    EXPECT_EQ(info(gray).lHeight, 2);
}
