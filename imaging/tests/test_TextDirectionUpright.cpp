// The text-direction step over the real orientation engine and the quarter-turn
// step, as the chain uses them: the page is turned clockwise by 360 minus the
// detected angle, which must put any turned text page upright again.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstring>

#include "TextRender.h"
#include "core/ResultCodes.h"
#include "pipeline/Rotate90x.h"
#include "pipeline/TextImageDirection.h"
#include "support/ImgBytes.h"

using namespace Vum::Rastro;
using ztq::test::bytes;
using ztq::test::GrayPage;

namespace {

CImg toPage(const GrayPage& p, int32_t dpi) {
    CImg img;
    EXPECT_TRUE(img.createImg(p.width, p.height, p.width, 8, 1, Vum::PIXEL_ORDER, dpi, dpi));
    std::memcpy(ztq::test::info(img).lpImage, p.px.data(), p.px.size());
    return img;
}

int32_t turn(CImg& img, int32_t degrees) {
    CRotate90x step;
    tagROTATE90XINFO r{kRotate90xInfoSize, degrees};
    return step.IPInterface(img, &r);
}

TEST(TextDirectionUpright, EveryQuarterTurnOfATextPageIsPutUpright) {
    struct stat st {};
    if (stat(QLMC_SYSTEM_TESSDATA "/osd.traineddata", &st) != 0) {
        GTEST_SKIP() << QLMC_SYSTEM_TESSDATA
            "/osd.traineddata is missing (Debian package tesseract-ocr-osd;"
            " scripts/setup-deps installs it)";
    }
    const GrayPage upright = ztq::test::renderTextPage({});  // A4 at 150 dpi
    CImg reference = toPage(upright, 150);
    const std::vector<uint8_t> uprightBytes = bytes(reference);
    CTextImageDirection step("");
    for (int32_t by : {0, 90, 180, 270}) {
        CImg page = toPage(upright, 150);
        ASSERT_EQ(turn(page, by), RTN_OK);
        tagTEXTIMAGEDIRECTIONINFO r{kTextImageDirectionInfoSize, 1, 0, 0, 0};
        ASSERT_EQ(step.IPInterface(page, &r), RTN_OK) << by;
        EXPECT_EQ(step.degrees(), by);
        ASSERT_EQ(turn(page, 360 - step.degrees()), RTN_OK);
        EXPECT_EQ(ztq::test::info(page).lWidth, upright.width) << by;
        EXPECT_TRUE(bytes(page) == uprightBytes) << "turned by " << by << " is not upright again";
    }
}

}  // namespace
