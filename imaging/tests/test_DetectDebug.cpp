/*
 * Checks the debugging aids: a text log of slants, a store that joins image lines, a conversion to
 * three samples per pixel and a line drawer. The log is looked for once and its path is shared
 * state, so each slant test prepares the file, then calls usePath, and only then logs. The fixture
 * puts the shared state back afterwards. Images handed out by the store and the colour copy belong
 * to the caller, who frees them as arrays.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "VumIp/DetectDebug.h"
#include "support/AllocFailure.h"
#include "support/PrivateSlantLog.h"
#include "support/SynthPage.h"
#include "TempDir.h"

using ztq::test::readFile;
using ztq::test::TempDir;
using ztq::test::writeFile;

namespace {

class SlantLog : public ::testing::Test {
protected:
    void SetUp() override { path = dir / "detectslant.log"; }
    // This runs before the members are destroyed, so the log path no longer points into the
    // temporary folder when that folder goes away.
    void TearDown() override { ztq::test::restoreSlantLog(); }
    // Called by each test body instead of SetUp, because some tests need the file to exist
    // beforehand and others need it missing. The pointer belongs to path, which outlives TearDown.
    void usePath() { detail::setSlantLogPathForTest(path.c_str()); }

    TempDir dir;
    std::filesystem::path path;
};

}  // namespace

// The third number is the angle in degrees: atan(3 / 100) is 1.718358. The slant (1, 0) yields the
// failure text instead of numbers, while (0, 0) is logged as an ordinary zero angle. Text already
// in the file is kept.
TEST_F(SlantLog, AppendsOneLinePerSlant) {
    writeFile(path, "earlier run\n");
    usePath();
    OutputSlantData_ForDebug({100, 3});
    OutputSlantData_ForDebug({1, 0});
    OutputSlantData_ForDebug({3, 100});  // x <= y: written as (100, -3)
    OutputSlantData_ForDebug({0, 0});
    EXPECT_EQ(readFile(path),
              "earlier run\n100,3,1.718358\n\r\nCannot detect!\n100,-3,-1.718358\n0,0,0.000000\n");
    EXPECT_TRUE(IsOutputSlantLog());
}

// The first look finds no file and that answer sticks, so whoever wants a log must create the file
// before the first slant.
TEST_F(SlantLog, IsLookedForOnceAndNeverCreated) {
    usePath();
    EXPECT_FALSE(IsOutputSlantLog());
    OutputSlantData_ForDebug({100, 3});
    EXPECT_FALSE(std::filesystem::exists(path));

    writeFile(path, "");
    OutputSlantData_ForDebug({100, 3});
    EXPECT_FALSE(IsOutputSlantLog());
    EXPECT_EQ(readFile(path), "") << "a file made after the first slant is not used";
}

// A symbolic link in place of the log counts as no log, and the file it leads to keeps its
// content.
TEST_F(SlantLog, RefusesALinkToAnotherFile) {
    const auto victim = dir / "victim";
    writeFile(victim, "precious");
    std::filesystem::create_symlink(victim, path);
    usePath();
    OutputSlantData_ForDebug({100, 3});
    EXPECT_FALSE(IsOutputSlantLog());
    EXPECT_EQ(readFile(victim), "precious");
}

// Of five calls the first, third and fifth are written. The choice rests on the shared flag
// g_IsFront, which is false after this odd number of calls.
TEST_F(SlantLog, DuplexLogsEveryOtherSlant) {
    writeFile(path, "");
    usePath();
    for (int32_t i = 1; i <= 5; ++i) {
        OutputSlantData_ForDebugDuplex({100, i});
    }
    EXPECT_EQ(readFile(path), "100,1,0.572939\n100,3,1.718358\n100,5,2.862405\n");
    EXPECT_FALSE(g_IsFront);
}

// Runs without the fixture, so it sees the path the test support supplies. As a missing log is
// never created, slants logged by other tests leave nothing behind.
TEST(TestSlantLog, LiesInAPrivateFolder) {
    const std::filesystem::path& path = ztq::test::privateSlantLog();
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path, kSlantLogPath);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(DebugImage, DisabledStoreKeepsNothing) {
    CDebugImage store;
    store.SetLineSize(4);
    const unsigned char line[4] = {1, 2, 3, 4};
    // Storing into a disabled store reports success, so callers can push lines without asking
    // whether the store is enabled.
    EXPECT_TRUE(store.push_back(line));
    EXPECT_EQ(store.GetLineCount(), 0u);
    tagVUMIMAGEINFO out{};
    EXPECT_FALSE(store.GetDebugImage(out));
    EXPECT_EQ(out.lpImage, nullptr);

    store.SetEnable(true);
    store.SetLineSize(0);
    EXPECT_TRUE(store.push_back(line)) << "no line size: nothing stored";
    EXPECT_FALSE(store.GetDebugImage(out));
}

TEST(DebugImage, JoinsTheStoredLines) {
    CDebugImage store;
    store.SetEnable(true);
    store.SetLineSize(3);
    // Each line has a fourth byte of 99 beyond the line size of 3; it must not turn up in the
    // joined image.
    const unsigned char lines[3][4] = {{1, 2, 3, 99}, {4, 5, 6, 99}, {7, 8, 9, 99}};
    for (const auto& line : lines) {
        ASSERT_TRUE(store.push_back(line));
    }
    EXPECT_FALSE(store.push_back(nullptr));

    // Width and samples per pixel are the caller's to fill in. The store adds the height from its
    // line count (3), the row length (3) and the total of 9 bytes.
    tagVUMIMAGEINFO out{};
    out.lWidth = 3;
    out.lSpp = 1;
    ASSERT_TRUE(store.GetDebugImage(out));
    std::unique_ptr<uint8_t[]> owned(out.lpImage);
    EXPECT_EQ(out.ulSize, 52u);
    EXPECT_EQ(out.lHeight, 3);
    EXPECT_EQ(out.lSync, 3);
    EXPECT_EQ(out.tImageSize, 9u);
    EXPECT_EQ(out.lWidth, 3) << "fields the store does not know stay";
    EXPECT_EQ(std::vector<uint8_t>(owned.get(), owned.get() + 9),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

    {
        // With allocations failing from the first one, both calls must answer false, and the lines
        // stored earlier must survive, as the count of 3 below shows.
        ztq::test::FailAllocationsAfter fail(0);
        EXPECT_FALSE(store.push_back(lines[0]));
        tagVUMIMAGEINFO none{};
        EXPECT_FALSE(store.GetDebugImage(none));
        EXPECT_EQ(none.lpImage, nullptr);
    }
    EXPECT_EQ(store.GetLineCount(), 3u);
    store.Release();
    EXPECT_EQ(store.GetLineCount(), 0u);
    EXPECT_FALSE(store.GetDebugImage(out));
}

namespace {

// An 8-bit image at 300 x 200 dpi over `pixels` (zeros when empty).
ztq::test::SynthImage image(int32_t width, int32_t height, int32_t sync, int32_t spp,
                            std::vector<uint8_t> pixels = {}) {
    ztq::test::SynthImage img;
    img.width = width;
    img.height = height;
    img.sync = sync;
    img.spp = spp;
    img.xdpi = 300;
    img.ydpi = 200;
    // Given pixels must include the row padding, sync x height bytes in all.
    img.pixels = pixels.empty() ? std::vector<uint8_t>(static_cast<size_t>(sync * height), 0) : pixels;
    return img;
}

// The colour copy's record and pixels.
std::vector<uint8_t> colourCopy(ztq::test::SynthImage& src, tagVUMIMAGEINFO& dst) {
    tagVUMIMAGEINFO info = src.info();
    if (!ToColorCopy(&info, &dst)) {
        return {};
    }
    std::unique_ptr<uint8_t[]> owned(dst.lpImage);
    return std::vector<uint8_t>(owned.get(), owned.get() + dst.tImageSize);
}

}  // namespace

TEST(ToColorCopy, RepeatsGrayAndCopiesColourRows) {
    // The 0xEE bytes are row padding. The copy has to drop them: two pixels of three samples give
    // rows of exactly 6 bytes.
    auto gray = image(2, 2, 4, 1, {10, 20, 0xEE, 0xEE, 30, 40, 0xEE, 0xEE});
    tagVUMIMAGEINFO dst{};
    EXPECT_EQ(colourCopy(gray, dst), (std::vector<uint8_t>{10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40}));
    EXPECT_EQ(dst.lSpp, 3);
    EXPECT_EQ(dst.lSync, 6);
    EXPECT_EQ(dst.lYResolution, 200);

    auto rgb = image(1, 2, 4, 3, {1, 2, 3, 0xEE, 4, 5, 6, 0xEE});
    EXPECT_EQ(colourCopy(rgb, dst), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));

    // Two samples per pixel, one bit per sample and a null source are each refused without
    // touching the destination.
    tagVUMIMAGEINFO untouched{};
    tagVUMIMAGEINFO src = gray.info();
    src.lSpp = 2;
    EXPECT_FALSE(ToColorCopy(&src, &untouched));
    src.lSpp = 1;
    src.lBps = 1;
    EXPECT_FALSE(ToColorCopy(&src, &untouched));
    EXPECT_FALSE(ToColorCopy(nullptr, &untouched));
    EXPECT_EQ(untouched.lpImage, nullptr);
}

TEST(DrawLine, ClipsAsTheCaseRequires) {
    struct Case {
        const char* name;
        Vum::tagPOINT p1, p2;
        bool result;
        std::vector<Vum::tagPOINT> drawn;
    };
    // The axis with the larger extent is stepped and clamped to the image; the other coordinate is
    // computed and cut to a whole number. From (1, 0) to (3, 3), row 1 gives x = 1.67 and so
    // column 1, row 2 gives 2.33 and so column 2. False means the stepped range misses the image
    // altogether, while a line whose other coordinate lies outside still answers true and draws
    // nothing.
    const Case cases[] = {
        {"vertical left of the image lands in column 0", {-5, 1}, {-5, 9}, true, {{0, 1}, {0, 2}, {0, 3}}},
        {"vertical rows clamped", {2, -4}, {2, 0}, true, {{2, 0}}},
        {"steep, from the upper end", {3, 3}, {1, 0}, true, {{1, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"flat, columns stepped", {0, 0}, {4, 2}, true, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {"major range wholly outside", {1, 5}, {2, 9}, false, {}},
        {"minor coordinate outside", {9, 0}, {8, 3}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto canvas = image(4, 4, 4, 1);
        tagVUMIMAGEINFO img = canvas.info();
        // On a one-sample image only the low byte of the colour is written, here 0xAB.
        EXPECT_EQ(DrawLine(&img, c.p1, c.p2, 0x1234AB), c.result);
        std::vector<uint8_t> expected(16, 0);
        for (const auto& p : c.drawn) {
            expected[static_cast<size_t>(p.y * 4 + p.x)] = 0xAB;
        }
        EXPECT_EQ(canvas.pixels, expected);
    }
}

TEST(DrawLine, WritesTheColourLowByteFirst) {
    auto canvas = image(2, 1, 8, 3);
    tagVUMIMAGEINFO img = canvas.info();
    // Equal end points draw a single pixel. Pixel 1 begins at byte 3 and receives 00 FF FF, and
    // the two padding bytes at the end of the row stay zero.
    EXPECT_TRUE(DrawLine(&img, {1, 0}, {1, 0}, 0xFFFF00));
    EXPECT_EQ(canvas.pixels, (std::vector<uint8_t>{0, 0, 0, 0x00, 0xFF, 0xFF, 0, 0}));
    img.lBps = 1;
    EXPECT_FALSE(DrawLine(&img, {0, 0}, {0, 0}, 1)) << "only 8-bit images are drawn on";
}
