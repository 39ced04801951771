/*
 * Drives the text-direction step with a fake engine that records its calls as strings and gives
 * preset answers, so call order, angle handling and result codes can be checked without a real
 * detector. A whole page sets the engine's mode, opens it, detects and closes it again, and the
 * step keeps the angle for its accessors. The fixture's engine and log file gather everything done
 * within one test, so an exact comparison has to count each earlier run as well. The last test
 * covers the bounded copy of the data path on its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/ResultCodes.h"
#include "core/VumLogger.h"
#include "pipeline/TextImageDirection.h"
#include "support/CImgPage.h"
#include "support/FakeTextEngine.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"

using namespace Vum::Rastro;
using ztq::test::bytes;
using ztq::test::FakeEngine;
using ztq::test::info;
using ztq::test::PixelImage;
using ztq::test::toCImg;

namespace {

// The 9 and 932 are the language and code page that run() puts in its record, so the two must
// change together. Failed detections are compared with this list too, which proves that the engine
// is closed after them.
const std::vector<std::string> kOnePage = {"exmodeset 1 9 932", "exopen 0 6 0", "spdetect", "exclose 0"};

// GoogleTest builds a new fixture for each test, so the call list, the preset answers and the log
// start fresh. A step declared in a test body is destroyed before TearDown, while the logger is
// still there for its destructor.
class TextDirection : public ::testing::Test {
protected:
    // The file is emptied before the logger is created, so log() can be compared with the complete
    // expected text.
    void SetUp() override {
        ztq::test::writeFile(logPath, "");
        Vum::VumLogger::createLogger(logPath.c_str());
        ASSERT_TRUE(Vum::VumLogger::isLogOn());
    }
    // The logger is reached through static functions and outlives the fixture unless released.
    // This runs before the members are destroyed, so it is gone before the temporary directory is.
    void TearDown() override { Vum::VumLogger::releaseLogger(); }
    std::string log() const { return ztq::test::readFile(logPath); }

    // setInfo with language 9 and code page 932, then the whole page.
    static int32_t run(CTextImageDirection& step, CImg& page, uint32_t lang = 9) {
        // The angle fields start at 77 and 1.0 rather than zero, so that a step which kept them in
        // its own copy would be noticed.
        tagTEXTIMAGEDIRECTIONINFO r{kTextImageDirectionInfoSize, lang, 932, 77, 1.0};
        return step.IPInterface(page, &r);
    }

    // Members are initialised in the order of declaration, and logPath is built from dir, so dir
    // has to stay first.
    ztq::test::TempDir dir;
    std::string logPath = (dir / "Rastro.log").string();
    FakeEngine engine;
};

TEST_F(TextDirection, OnePageOpensDetectsAndClosesTheEngine) {
    CImg page = toCImg(PixelImage::gray(30, 20));
    CTextImageDirection step("", engine);
    engine.degreesOut = 270;
    engine.radiansOut = 4.71;
    // Detection must only read the page, so its bytes are kept here and compared after the run.
    const std::vector<uint8_t> before = bytes(page);
    EXPECT_EQ(run(step, page), RTN_OK);
    EXPECT_EQ(engine.calls, kOnePage);  // no data path: no changepath
    EXPECT_EQ(step.degrees(), 270);
    EXPECT_DOUBLE_EQ(step.radians(), 4.71);
    EXPECT_FALSE(step.isOpen());
    EXPECT_EQ(bytes(page), before);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(step.Info().nDeg, 0);  // the step's own copy was cleared, not filled
}

TEST_F(TextDirection, DataPathGoesToTheEngineOnceAndIsLogged) {
    engine.changePathAnswer = 1;
    {
        // The inner block destroys this step before the calls are counted, which shows that the
        // destructor of an already closed step adds no call.
        CTextImageDirection step("/opt/ocr", engine);
        CImg page = toCImg(PixelImage::gray(8, 8));
        EXPECT_EQ(run(step, page), RTN_OK);
        EXPECT_EQ(run(step, page), RTN_OK);
    }
    EXPECT_EQ(std::count(engine.calls.begin(), engine.calls.end(), "changepath /opt/ocr"), 1);
    EXPECT_EQ(engine.calls.front(), "changepath /opt/ocr");
    EXPECT_EQ(log(), "CTextImageDirection::setOcrPath QLMC_changepath return 1\n");
    CTextImageDirection none(nullptr, engine);
    // One changepath and two pages of four calls make 9, so building a step with a null path has
    // asked the engine nothing.
    EXPECT_EQ(engine.calls.size(), 9u);
}

TEST_F(TextDirection, PageKindsAndTheSizeLimitOfTheBlock) {
    struct Case {
        const char* name;
        PixelImage page;
        int32_t kind;
    };
    const Case cases[] = {
        {"colour", PixelImage::colour(12, 5, Vum::PIXEL_ORDER), QLMC_KIND_COLOR24},
        {"gray", PixelImage::gray(12, 5, 255, 16), QLMC_KIND_GRAY8},
        {"one bit", PixelImage::bits(12, 5), QLMC_KIND_BINARY1},
    };
    for (const Case& c : cases) {
        CImg page = toCImg(c.page);
        CTextImageDirection step("", engine);
        ASSERT_EQ(run(step, page), RTN_OK) << c.name;
        EXPECT_EQ(engine.block.lKind, c.kind) << c.name;
        // The block points at the page's own pixels, not at a copy, so the page has to outlive the
        // detection.
        EXPECT_EQ(engine.block.lpImage, info(page).lpImage);
        EXPECT_EQ(engine.block.lSync, info(page).lSync) << c.name;
        EXPECT_EQ(engine.block.lWidth, 12);
        EXPECT_EQ(engine.block.lHeight, 5);
        EXPECT_EQ(engine.block.lXResolution, 300);
        EXPECT_EQ(engine.block.lReserved1 | engine.block.lReserved2, 0);
    }
    // 12000 x 8000 is described as 10200 x 8000 with its real row length.
    CImg large = toCImg(PixelImage::bits(12000, 8000));
    CTextImageDirection step("", engine);
    ASSERT_EQ(run(step, large), RTN_OK);
    EXPECT_EQ(engine.block.lWidth, 10200);
    EXPECT_EQ(engine.block.lHeight, 8000);
    // A one-bit row of 12000 pixels takes 12000 / 8 = 1500 bytes. With a row length worked out
    // from the reduced width, 10200 / 8 = 1275, each row after the first would be read from the
    // wrong place.
    EXPECT_EQ(engine.block.lSync, 1500);

    // 16-bit gray is no kind of the engine's: 2 without detection, the engine closed.
    engine.calls.clear();
    // The depth is judged only after the engine has been opened, so the refusal must still pass
    // through the close. The call list was cleared above because the earlier pages had filled it.
    PixelImage deep = PixelImage::make(4, 3, 8, 16, 1, Vum::PIXEL_ORDER, 0);
    CImg page = toCImg(deep);
    EXPECT_EQ(run(step, page), RTN_PAR);
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"exmodeset 1 9 932", "exopen 0 6 0", "exclose 0"}));
}

TEST_F(TextDirection, WarningIsLoggedAndPassesTheEnginesAngleOn) {
    CImg page = toCImg(PixelImage::gray(30, 20));
    CTextImageDirection step("", engine);
    // A positive answer from detection counts as a warning: the run succeeds and the angle is
    // used. Negative answers fail the page.
    engine.detectAnswer = 5;
    engine.degreesOut = 180;
    engine.radiansOut = 3.14;
    EXPECT_EQ(run(step, page), RTN_OK);
    EXPECT_EQ(step.degrees(), 180);
    const Vum::tagIMAGEINFO& i = info(page);
    char detail[256];
    // The %x prints only the low 32 bits of the pixel address, so the expected text narrows the
    // pointer in the same way.
    snprintf(detail, sizeof detail,
             "CTextImageDirection::execLibrary QLMD_spdetect Img=%x Width=30 Height=20 Sync=30 Spp=1 Bps=8 "
             "XRes=300 YRes=300\n",
             unsigned(reinterpret_cast<uintptr_t>(i.lpImage)));
    EXPECT_EQ(log(), std::string("CTextImageDirection::execLibrary QLMD_spdetect return 5\n") + detail);
}

// The previous page's angle never turns the next one, and an angle that is no
// quarter turn is taken as 0.
TEST_F(TextDirection, AngleIsClearedBeforeEveryDetection) {
    CImg page = toCImg(PixelImage::gray(30, 20));
    CTextImageDirection step("", engine);
    engine.degreesOut = 90;
    engine.radiansOut = 1.57;
    ASSERT_EQ(run(step, page), RTN_OK);
    ASSERT_EQ(step.degrees(), 90);
    // The fake now leaves the angle outputs alone, so the 90 of the first run would show up again
    // if the step did not clear its values first.
    engine.writeAngle = false;
    engine.detectAnswer = 1;  // a warning that writes nothing
    EXPECT_EQ(run(step, page), RTN_OK);
    EXPECT_EQ(step.degrees(), 0);
    EXPECT_EQ(step.radians(), 0.0);

    engine.writeAngle = true;
    // Angles are not wrapped into range: -90 does not become 270, and 360 gives 0 only because it
    // is refused like 45. The radians are dropped together with the degrees.
    for (int32_t odd : {45, -90, 360, 91}) {
        engine.degreesOut = odd;
        engine.radiansOut = 0.7;
        EXPECT_EQ(run(step, page), RTN_OK) << odd;
        EXPECT_EQ(step.degrees(), 0) << odd;
        EXPECT_EQ(step.radians(), 0.0) << odd;
    }
}

// Each row presets one engine answer and gives the result, the calls and the log that must follow.
// A failed mode set or open ends the run without a close, while a failed close leaves the page's
// result at RTN_OK.
TEST_F(TextDirection, EngineAnswersBecomeResultCodes) {
    struct Case {
        const char* name;
        // A pointer to member lets one loop set whichever answer the row is about, and it is
        // compared again below to pick the log check.
        int FakeEngine::*answer;
        int value;
        int32_t result;
        std::vector<std::string> calls;
        std::string log;
    };
    const std::vector<std::string> openOnly = {"exmodeset 1 9 932"};
    const std::vector<std::string> noDetect = {"exmodeset 1 9 932", "exopen 0 6 0"};
    // Opening is stricter than detection: the positive answer 3 from exopen fails the page with
    // RTN_PAR, where detection would let it pass as a warning.
    const Case cases[] = {
        {"mode set out of resources", &FakeEngine::modeSetAnswer, -1902, RTN_RES, openOnly,
         "CTextImageDirection::openLibrary QLMC_exmodeset return -1902\n"},
        {"mode set refused", &FakeEngine::modeSetAnswer, -1001, RTN_PAR, openOnly,
         "CTextImageDirection::openLibrary QLMC_exmodeset return -1001\n"},
        {"open out of memory", &FakeEngine::openAnswer, -1002, RTN_RES, noDetect,
         "CTextImageDirection::openLibrary QLMC_exopen return -1002\n"},
        {"open warns", &FakeEngine::openAnswer, 3, RTN_PAR, noDetect,
         "CTextImageDirection::openLibrary QLMC_exopen return 3\n"},
        {"detection out of resources", &FakeEngine::detectAnswer, -1904, RTN_RES, kOnePage, ""},
        {"detection failed", &FakeEngine::detectAnswer, -1003, RTN_PAR, kOnePage, ""},
        {"close failed", &FakeEngine::closeAnswer, -1002, RTN_OK, kOnePage,
         "CTextImageDirection::closeLibrary QLMC_exclose return -1002\n"},
        {"close warns", &FakeEngine::closeAnswer, 4, RTN_OK, kOnePage,
         "CTextImageDirection::closeLibrary QLMC_exclose return 4\n"},
    };
    for (const Case& c : cases) {
        FakeEngine fake;
        fake.*c.answer = c.value;
        // The logger is released before its file is emptied and is then created anew, so each row
        // sees only its own log lines.
        Vum::VumLogger::releaseLogger();
        ztq::test::writeFile(logPath, "");
        Vum::VumLogger::createLogger(logPath.c_str());
        CImg page = toCImg(PixelImage::gray(8, 8));
        CTextImageDirection step("", fake);
        EXPECT_EQ(run(step, page), c.result) << c.name;
        EXPECT_EQ(fake.calls, c.calls) << c.name;
        EXPECT_FALSE(step.isOpen()) << c.name;
        // Detection also logs a line with the page's pixel address, which differs from run to run,
        // so only the line with the answer is searched for.
        if (c.answer == &FakeEngine::detectAnswer) {
            EXPECT_NE(log().find("QLMD_spdetect return " + std::to_string(c.value) + "\n"), std::string::npos)
                << c.name;
        } else {
            EXPECT_EQ(log(), c.log) << c.name;
        }
    }
    // closeLibrary's own result: 3 for the resource answers, 2 for others, 0 when closed.
    FakeEngine fake;
    CTextImageDirection step("", fake);
    // Closing a step that was never opened succeeds without a call to the engine.
    EXPECT_EQ(step.closeLibrary(), RTN_OK);
    EXPECT_TRUE(fake.calls.empty());
    tagTEXTIMAGEDIRECTIONINFO r{kTextImageDirectionInfoSize, 9, 0, 0, 0};
    CImg page;
    ASSERT_EQ(step.setInfo(page, &r), RTN_OK);
    // The step can be opened again after each failed close, so a bad answer must not leave it
    // marked as open.
    for (const auto& [answer, result] :
         {std::pair{-1904, RTN_RES}, std::pair{-5, RTN_PAR}, std::pair{0, RTN_OK}}) {
        fake.closeAnswer = answer;
        ASSERT_EQ(step.openLibrary(), RTN_OK);
        EXPECT_EQ(step.closeLibrary(), result) << answer;
    }
}

TEST_F(TextDirection, RecordsLanguageBandsAndTheDestructor) {
    CImg page = toCImg(PixelImage::gray(8, 8));
    {
        CTextImageDirection step("", engine);
        EXPECT_EQ(step.setInfo(page, nullptr), RTN_PAR);
        // The size field has to match the record's real size; 20 does not, and the record is
        // refused.
        tagTEXTIMAGEDIRECTIONINFO wrong{20, 9, 0, 0, 0};
        EXPECT_EQ(step.setInfo(page, &wrong), RTN_PAR);
        EXPECT_EQ(run(step, page, 0), RTN_PAR);  // no language: the engine is not asked
        EXPECT_TRUE(engine.calls.empty());
        EXPECT_EQ(step.IPFirst(page), RTN_NOTSUPPORTED);
        EXPECT_EQ(step.IPMiddle(page), RTN_NOTSUPPORTED);
        EXPECT_EQ(step.IPLast(page), RTN_NOTSUPPORTED);
        EXPECT_STREQ(step.getName(), "TextImageDirection");
        // The bands are refused by IPFirst, IPMiddle and IPLast, yet setInfoFirst takes a valid
        // record and is enough to let openLibrary succeed.
        tagTEXTIMAGEDIRECTIONINFO r{kTextImageDirectionInfoSize, 9, 932, 0, 0};
        ASSERT_EQ(step.setInfoFirst(page, &r), RTN_OK);
        ASSERT_EQ(step.openLibrary(), RTN_OK);
    }
    // Destroyed while open: the engine is closed.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"exmodeset 1 9 932", "exopen 0 6 0", "exclose 0"}));
}

// The terminator needs a byte of its own, so 1023 characters are the most that fit in 1024 bytes.
// A null or too long path returns -1 and leaves the old content whole instead of cutting the path
// short.
TEST(OcrPath, CopyIsBoundedByTheBuffer) {
    char buffer[1024] = "kept";
    EXPECT_EQ(copyOcrPath(buffer, sizeof buffer, nullptr), -1);
    EXPECT_EQ(copyOcrPath(buffer, sizeof buffer, std::string(1024, 'p').c_str()), -1);
    EXPECT_STREQ(buffer, "kept");
    const std::string longest(1023, 'q');
    EXPECT_EQ(copyOcrPath(buffer, sizeof buffer, longest.c_str()), 0);
    EXPECT_EQ(std::string(buffer), longest);
}

}  // namespace
