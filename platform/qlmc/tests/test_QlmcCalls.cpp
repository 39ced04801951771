#include <gtest/gtest.h>

#include <sys/stat.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Qlmc.h"
#include "TempDir.h"
#include "TextRender.h"

using ztq::test::GrayPage;
using ztq::test::renderTextPage;
using ztq::test::turnClockwise;

namespace {

bool haveOrientationData() {
    struct stat st {};
    return stat(QLMC_SYSTEM_TESSDATA "/osd.traineddata", &st) == 0;
}

#define REQUIRE_ORIENTATION_DATA()                                           \
    if (!haveOrientationData()) {                                            \
        GTEST_SKIP() << QLMC_SYSTEM_TESSDATA                                 \
            "/osd.traineddata is missing (Debian package tesseract-ocr-osd;" \
            " scripts/setup-deps installs it)";                              \
    }

QLMCPAGE grayPage(const GrayPage& p, int32_t dpi) {
    return QLMCPAGE{p.px.data(), p.width, p.width, p.height, dpi, dpi, QLMC_KIND_GRAY8, 0, 0};
}

// One text page at 150 dpi, set once for the whole program.
const GrayPage& uprightPage() {
    static const GrayPage page = renderTextPage({});
    return page;
}

struct Detected {
    int answer;
    int32_t degrees;
    double radians;
};

// exmodeset, exopen, spdetect and exclose on the calling thread.
Detected detectOnce(const QLMCPAGE& page) {
    EXPECT_EQ(QLMC_exmodeset(QLMC_MODE_ORIENTATION, 1, 0), 0);
    EXPECT_EQ(QLMC_exopen(nullptr, QLMC_OPEN_ORIENTATION, 0), 0);
    Detected d{0, -1, -1};
    d.answer = QLMD_spdetect(&page, &d.degrees, &d.radians);
    EXPECT_EQ(QLMC_exclose(0), 0);
    return d;
}

TEST(QlmcCalls, CallsOutOfOrderOrWithBadArgumentsAreRefused) {
    EXPECT_EQ(QLMC_exopen(nullptr, QLMC_OPEN_ORIENTATION, 0), QLMC_ERR_SEQUENCE);  // no mode set
    EXPECT_EQ(QLMC_exclose(0), QLMC_ERR_SEQUENCE);
    EXPECT_EQ(QLMC_exmodeset(QLMC_MODE_ORIENTATION, 0, 0), QLMC_ERR_PARAM);  // no language
    EXPECT_EQ(QLMC_exmodeset(7, 1, 0), QLMC_ERR_PARAM);
    EXPECT_EQ(QLMC_exopen(nullptr, 9, 0), QLMC_ERR_PARAM);
    // The document calls have their own state: choosing a document mode opens no detection.
    EXPECT_EQ(QLMC_exmodeset(QLMC_MODE_HIGH, 0, 0), 0);
    EXPECT_EQ(QLMC_exopen(nullptr, QLMC_OPEN_ORIENTATION, 0), QLMC_ERR_SEQUENCE);

    // Detection before opening writes its outputs 0 all the same.
    const std::vector<uint8_t> px(16, 255);
    const QLMCPAGE page{px.data(), 4, 4, 4, 300, 300, QLMC_KIND_GRAY8, 0, 0};
    int32_t degrees = 90;
    double radians = 1.5;
    EXPECT_EQ(QLMD_spdetect(&page, &degrees, &radians), QLMC_ERR_SEQUENCE);
    EXPECT_EQ(degrees, 0);
    EXPECT_EQ(radians, 0.0);
}

TEST(QlmcCalls, DataPathIsBoundedAndFallsBackToTheSystemData) {
    EXPECT_EQ(QLMC_changepath(nullptr), QLMC_ERR_PARAM);
    EXPECT_EQ(QLMC_changepath(std::string(4096, 'a').c_str()), QLMC_ERR_PARAM);
    ztq::test::TempDir dir;
    EXPECT_EQ(QLMC_changepath(dir.path().c_str()), QLMC_WARN_SYSTEMDATA);
    if (haveOrientationData()) {
        EXPECT_EQ(QLMC_changepath(QLMC_SYSTEM_TESSDATA), 0);
        // A folder without data still leaves detection working from the system's.
        EXPECT_EQ(QLMC_changepath(dir.path().c_str()), QLMC_WARN_SYSTEMDATA);
        EXPECT_EQ(QLMC_exmodeset(QLMC_MODE_ORIENTATION, 1, 0), 0);
        EXPECT_EQ(QLMC_exopen(nullptr, QLMC_OPEN_ORIENTATION, 0), 0);
        EXPECT_EQ(QLMC_exclose(0), 0);
    }
    EXPECT_EQ(QLMC_changepath(""), QLMC_WARN_SYSTEMDATA);
}

TEST(QlmcCalls, OpenDetectionRefusesASecondOpenAndBadPages) {
    REQUIRE_ORIENTATION_DATA();
    ASSERT_EQ(QLMC_exmodeset(QLMC_MODE_ORIENTATION, 1, 0), 0);
    ASSERT_EQ(QLMC_exopen(nullptr, QLMC_OPEN_ORIENTATION, 0), 0);
    EXPECT_EQ(QLMC_exopen(nullptr, QLMC_OPEN_ORIENTATION, 0), QLMC_ERR_SEQUENCE);
    EXPECT_EQ(QLMC_exmodeset(QLMC_MODE_ORIENTATION, 1, 0), QLMC_ERR_SEQUENCE);

    const std::vector<uint8_t> px(64, 255);
    const QLMCPAGE good{px.data(), 8, 8, 8, 300, 300, QLMC_KIND_GRAY8, 0, 0};
    int32_t degrees = 0;
    double radians = 0;
    const std::pair<const char*, void (*)(QLMCPAGE&)> faults[] = {
        {"no pixels", [](QLMCPAGE& p) { p.lpImage = nullptr; }},
        {"short rows", [](QLMCPAGE& p) { p.lSync = 7; }},
        {"unknown kind", [](QLMCPAGE& p) { p.lKind = 24; }},
        {"no rows", [](QLMCPAGE& p) { p.lHeight = 0; }},
    };
    for (const auto& [name, spoil] : faults) {
        QLMCPAGE bad = good;
        spoil(bad);
        degrees = 180;
        EXPECT_EQ(QLMD_spdetect(&bad, &degrees, &radians), QLMC_ERR_PARAM) << name;
        EXPECT_EQ(degrees, 0) << name;
    }
    EXPECT_EQ(QLMD_spdetect(&good, nullptr, &radians), QLMC_ERR_PARAM);
    EXPECT_EQ(QLMD_spdetect(nullptr, &degrees, &radians), QLMC_ERR_PARAM);
    // A blank page holds no text: a warning, and the page is left as it is.
    const GrayPage blank{400, 300, std::vector<uint8_t>(400 * 300, 255)};
    const QLMCPAGE blankPage = grayPage(blank, 150);
    degrees = 90;
    EXPECT_EQ(QLMD_spdetect(&blankPage, &degrees, &radians), QLMD_WARN_NOTEXT);
    EXPECT_EQ(degrees, 0);
    EXPECT_EQ(QLMC_exclose(0), 0);
    EXPECT_EQ(QLMC_exclose(0), QLMC_ERR_SEQUENCE);
}

// The angle is the text's clockwise turn from upright: turning the page clockwise by
// 360 minus the answer puts it upright.
TEST(QlmcCalls, TextTurnedClockwiseIsReportedByItsTurn) {
    REQUIRE_ORIENTATION_DATA();
    for (int turn : {0, 90, 180, 270}) {
        const GrayPage page = turnClockwise(uprightPage(), turn);
        const Detected d = detectOnce(grayPage(page, 150));
        EXPECT_EQ(d.answer, 0) << turn;
        EXPECT_EQ(d.degrees, turn);
        EXPECT_DOUBLE_EQ(d.radians, turn * 3.14159265358979323846 / 180.0);
    }
}

TEST(QlmcCalls, ColourAndOneBitPagesAtThreeHundredDpi) {
    REQUIRE_ORIENTATION_DATA();
    ztq::test::TextPageSpec spec;
    spec.width = 2480 / 2;  // half an A4 page at 300 dpi
    spec.height = 3508 / 2;
    spec.dpi = 300;
    spec.margin = 150;
    const GrayPage page = turnClockwise(renderTextPage(spec), 270);
    std::vector<uint8_t> rgb;
    const int32_t bitSync = (page.width + 7) / 8;
    std::vector<uint8_t> bits(size_t(bitSync) * size_t(page.height), 0);
    for (int32_t y = 0; y < page.height; ++y) {
        for (int32_t x = 0; x < page.width; ++x) {
            const uint8_t v = page.at(x, y);
            rgb.insert(rgb.end(), {v, uint8_t(v / 2 + 128), v});  // dark green ink on white
            if (v < 128) {
                bits[size_t(y) * size_t(bitSync) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
            }
        }
    }
    const QLMCPAGE colour{rgb.data(), 3 * page.width, page.width, page.height, 300, 300, QLMC_KIND_COLOR24, 0,
                          0};
    const QLMCPAGE binary{bits.data(), bitSync, page.width, page.height, 300, 300, QLMC_KIND_BINARY1, 0, 0};
    for (const QLMCPAGE& p : {colour, binary}) {
        const Detected d = detectOnce(p);
        EXPECT_EQ(d.answer, 0) << p.lKind;
        EXPECT_EQ(d.degrees, 270) << p.lKind;
    }
}

// Each thread has its own context; the engine behind them is shared.
TEST(QlmcCalls, UsersOnOtherThreadsHaveTheirOwnContext) {
    REQUIRE_ORIENTATION_DATA();
    ASSERT_EQ(QLMC_exmodeset(QLMC_MODE_ORIENTATION, 1, 0), 0);
    ASSERT_EQ(QLMC_exopen(nullptr, QLMC_OPEN_ORIENTATION, 0), 0);
    int otherClose = 0;
    int otherDetect = 0;
    std::thread([&] {
        int32_t degrees = 0;
        double radians = 0;
        const QLMCPAGE page = grayPage(uprightPage(), 150);
        otherDetect = QLMD_spdetect(&page, &degrees, &radians);
        otherClose = QLMC_exclose(0);
    }).join();
    EXPECT_EQ(otherDetect, QLMC_ERR_SEQUENCE);
    EXPECT_EQ(otherClose, QLMC_ERR_SEQUENCE);
    EXPECT_EQ(QLMC_exclose(0), 0);  // still open here

    const GrayPage turned = turnClockwise(uprightPage(), 90);
    std::vector<Detected> found(4);
    std::vector<std::thread> users;
    for (size_t i = 0; i < found.size(); ++i) {
        users.emplace_back(
            [&, i] { found[i] = detectOnce(grayPage(i % 2 == 0 ? uprightPage() : turned, 150)); });
    }
    for (std::thread& t : users) {
        t.join();
    }
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].answer, 0) << i;
        EXPECT_EQ(found[i].degrees, i % 2 == 0 ? 0 : 90) << i;
    }
}

}  // namespace
