#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "core/IPController.h"
#include "core/ResultCodes.h"
#include "core/VumLogger.h"
#include "support/AllocFailure.h"
#include "support/RecordingStep.h"
#include "TempDir.h"

using Vum::Rastro::CImg;
using Vum::Rastro::CIPBase;
using Vum::Rastro::CIPController;
using ztq::test::RecordingStep;

namespace {

constexpr int32_t kWidth = 4;

// A gray band of `lines` rows filled with `value`; 0 lines gives a band without pixels.
CImg makeBand(int32_t lines, uint8_t value = 0, int32_t width = kWidth) {
    CImg band;
    if (lines > 0) {
        band.createImg(width, lines, 8, 1, Vum::PIXEL_ORDER, 300, 300);
        auto* h = static_cast<Vum::tagIMAGEINFO*>(band);
        std::memset(h->lpImage, value, h->tImageSize);
    }
    return band;
}

struct Controller {
    explicit Controller(int32_t mode) {
        ctl.m_pIP = new RecordingStep(&destroyed);
        ctl.m_lMode = mode;
        ctl.m_bFirst = true;
    }
    RecordingStep& step() { return *ctl.m_pIP; }

    // Calls the controller for a band as a filter chain does for its band state.
    int32_t call(char state, CImg& band) {
        switch (state) {
            case 'C':
                return ctl.IPComplete(band, &info);
            case 'F':
                ctl.m_bFirst = true;
                return ctl.IPMiddle(band, &info);
            case 'M':
                return ctl.IPMiddle(band, &info);
            default:
                return ctl.IPLast(band, &info);
        }
    }

    // Runs "F5 M0 L7"-style sequences (state letter, band lines; band k is filled
    // with k + 1) and answers the results, space-separated.
    std::string run(const std::string& bands) {
        std::istringstream in(bands);
        std::string token;
        std::string results;
        uint8_t fill = 1;
        while (in >> token) {
            CImg band = makeBand(std::stoi(token.substr(1)), fill++);
            results += (results.empty() ? "" : " ") + std::to_string(call(token[0], band));
        }
        return results;
    }

    int destroyed = 0;
    int info = 0;
    CIPController<RecordingStep> ctl;
};

struct SequenceCase {
    std::vector<int32_t> modes;
    const char* bands;
    const char* failing;  // "operation=result" or ""
    const char* trace;
    const char* results;
};

const SequenceCase kSequences[] = {
    // Bands without pixels before the first band with pixels do not start the page.
    {{0, 2, 3, 7}, "F0 M5 L5", "", "setInfoFirst:5 IPFirst:5 setInfoLast:5 IPLast:5", "0 0 0"},
    {{4}, "F0 M5 L5", "", "setInfo:10 IP:10", "0 0 0"},
    // A middle band without pixels is skipped while streaming.
    {{0}, "F5 M0 L5", "", "setInfoFirst:5 IPFirst:5 setInfoLast:5 IPLast:5", "0 0 0"},
    // An empty last band reaches the step only in modes 2 and 3.
    {{0, 7}, "F5 M4 L0", "", "setInfoFirst:5 IPFirst:5 setInfoMiddle:4 IPMiddle:4", "0 0 0"},
    {{2, 3},
     "F5 M4 L0",
     "",
     "setInfoFirst:5 IPFirst:5 setInfoMiddle:4 IPMiddle:4 setInfoLast:- IPLast:-",
     "0 0 0"},
    {{4}, "F5 M4 L0", "", "setInfo:9 IP:9", "0 0 0"},
    // A page whose only band with pixels is its last one is one whole-page call.
    {{0, 2, 3, 4, 7}, "L5", "", "setInfo:5 IP:5", "0"},
    {{0, 2, 3, 4, 7}, "F0 M0 L5", "", "setInfo:5 IP:5", "0 0 0"},
    {{0, 2, 3, 4}, "F0 L0", "", "setInfo:- IP:-", "0 0"},
    // Uneven bands collected into one page.
    {{4}, "F3 M5 M7 M11 L13", "", "setInfo:39 IP:39", "0 0 0 0 0"},
    // A whole page in the middle of a page drops what was held and ends the page.
    {{4}, "F3 M5 C4 L6", "", "setInfo:4 IP:4 setInfo:6 IP:6", "0 0 0 0"},
    {{0},
     "F3 M5 C4 L6",
     "",
     "setInfoFirst:3 IPFirst:3 setInfoMiddle:5 IPMiddle:5 setInfo:4 IP:4 setInfo:6 IP:6",
     "0 0 0 0"},
    // Pages follow one another.
    {{0},
     "F2 L3 F4 L5",
     "",
     "setInfoFirst:2 IPFirst:2 setInfoLast:3 IPLast:3 setInfoFirst:4 IPFirst:4 setInfoLast:5 IPLast:5",
     "0 0 0 0"},
    {{4}, "F2 L3 F4 L5", "", "setInfo:5 IP:5 setInfo:9 IP:9", "0 0 0 0"},
    // A refused hand-over skips the processing call; the controller moves on as usual.
    {{0},
     "F5 M5 L5",
     "setInfoFirst=2",
     "setInfoFirst:5 setInfoMiddle:5 IPMiddle:5 setInfoLast:5 IPLast:5",
     "2 0 0"},
    {{4}, "F5 L5 F1 L1", "setInfo=2", "setInfo:10 setInfo:2", "0 2 0 2"},
    {{0}, "F5 L5", "IPLast=3", "setInfoFirst:5 IPFirst:5 setInfoLast:5 IPLast:5", "0 3"},
};

}  // namespace

TEST(IPController, DrivesTheStepPerModeAndBandSequence) {
    for (const auto& c : kSequences) {
        for (const int32_t mode : c.modes) {
            SCOPED_TRACE(std::string("mode ") + std::to_string(mode) + ": " + c.bands);
            Controller t(mode);
            const std::string failing = c.failing;
            if (!failing.empty()) {
                const auto eq = failing.find('=');
                t.step().results[failing.substr(0, eq)] = std::stoi(failing.substr(eq + 1));
            }
            EXPECT_EQ(t.run(c.bands), c.results);
            EXPECT_EQ(t.step().trace, c.trace);
            EXPECT_EQ(t.step().lastInfo, &t.info);
            EXPECT_TRUE(t.ctl.m_bFirst);
            EXPECT_TRUE(t.ctl.m_imgList.bands().empty());
        }
    }
}

TEST(IPController, CollectsUnevenBandsInOrder) {
    Controller t(4);
    const int32_t heights[] = {3, 5, 7, 11, 13};
    for (size_t k = 0; k < std::size(heights); ++k) {
        CImg band = makeBand(heights[k], static_cast<uint8_t>(k + 1));
        const int32_t r = k == 0                       ? t.call('F', band)
                          : k + 1 < std::size(heights) ? t.call('M', band)
                                                       : t.call('L', band);
        ASSERT_EQ(r, 0);
        if (k + 1 < std::size(heights)) {
            EXPECT_TRUE(band.isNull());  // moved into the list
        }
    }
    const auto& page = *static_cast<Vum::tagIMAGEINFO*>(t.step().lastImage);
    ASSERT_EQ(page.lHeight, 39);
    int32_t row = 0;
    for (size_t k = 0; k < std::size(heights); ++k) {
        for (int32_t y = 0; y < heights[k]; ++y, ++row) {
            ASSERT_EQ(page.lpImage[row * page.lSync], k + 1) << "row " << row;
        }
    }
}

TEST(IPController, ReportsABandThePageCannotTake) {
    ztq::test::TempDir dir;
    const auto log = dir / "Rastro.log";
    ztq::test::writeFile(log, "");
    Vum::VumLogger::createLogger(log.c_str());

    {  // a middle band of another width
        Controller t(4);
        CImg first = makeBand(3);
        CImg other = makeBand(3, 0, kWidth + 2);
        EXPECT_EQ(t.call('F', first), 0);
        EXPECT_EQ(t.call('M', other), Vum::Rastro::RTN_PAR);
        EXPECT_FALSE(other.isNull());  // left with the caller
    }
    {  // a last band of another width: the page is not processed
        Controller t(4);
        CImg first = makeBand(3);
        CImg other = makeBand(3, 0, kWidth + 2);
        EXPECT_EQ(t.call('F', first), 0);
        EXPECT_EQ(t.call('L', other), Vum::Rastro::RTN_PAR);
        EXPECT_EQ(t.step().trace, "");
        EXPECT_TRUE(t.ctl.m_bFirst);
        EXPECT_TRUE(t.ctl.m_imgList.bands().empty());
    }
    {  // no memory to hold the band
        Controller t(4);
        CImg band = makeBand(3);
        ztq::test::FailAllocationsAfter fail(0);
        EXPECT_EQ(t.call('F', band), Vum::Rastro::RTN_RES);
    }
    Vum::VumLogger::releaseLogger();
    EXPECT_EQ(ztq::test::readFile(log),
              "RecordingStep band not collected (geometry differs), return 2\n"
              "RecordingStep band not collected (geometry differs), return 2\n"
              "RecordingStep band not collected (no memory), return 3\n");
}

TEST(IPController, PageSpliceOutOfMemoryThrowsAndKeepsBandsUntilTheNextPage) {
    Controller t(4);
    CImg a = makeBand(3);
    CImg b = makeBand(4);
    ASSERT_EQ(t.call('F', a), 0);
    {
        ztq::test::FailAllocationsAfter fail(1);  // the band is held, the page is not made
        EXPECT_THROW(t.call('L', b), std::bad_alloc);
    }
    EXPECT_EQ(t.ctl.m_imgList.bands().size(), 2u);
    EXPECT_EQ(t.step().trace, "");
    EXPECT_EQ(t.run("F2 L2"), "0 0");
    EXPECT_EQ(t.step().trace, "setInfo:4 IP:4");
}

TEST(IPController, ClearDeletesTheStepOnceAndDropsTheBands) {
    Controller t(4);
    EXPECT_EQ(t.run("F3 M3"), "0 0");
    ASSERT_EQ(t.ctl.m_imgList.bands().size(), 2u);
    t.ctl.clear();
    EXPECT_EQ(t.destroyed, 1);
    EXPECT_EQ(t.ctl.m_pIP, nullptr);
    EXPECT_TRUE(t.ctl.m_imgList.bands().empty());
    t.ctl.clear();
    EXPECT_EQ(t.destroyed, 1);

    int destroyed = 0;
    {
        CIPController<CIPBase> ctl;  // the base form holds any step
        EXPECT_EQ(ctl.m_pIP, nullptr);
        EXPECT_EQ(ctl.m_lMode, 0);
        EXPECT_TRUE(ctl.m_bFirst);
        ctl.m_pIP = new RecordingStep(&destroyed);
    }
    EXPECT_EQ(destroyed, 1);
}

// Steps are compiled against this slot order; the Itanium ABI encodes a pointer to
// a virtual member as 1 + its byte offset in the virtual table.
TEST(IPController, StepInterfaceKeepsItsSlotOrder) {
    auto slot = [](auto member) {
        struct {
            uintptr_t ptr;
            ptrdiff_t adj;
        } rep;
        static_assert(sizeof(member) == sizeof(rep));
        std::memcpy(&rep, &member, sizeof rep);
        return (rep.ptr - 1) / sizeof(void*);
    };
    EXPECT_EQ(slot(&CIPBase::getName), 2u);
    EXPECT_EQ(slot(&CIPBase::IP), 3u);
    EXPECT_EQ(slot(&CIPBase::IPFirst), 4u);
    EXPECT_EQ(slot(&CIPBase::IPMiddle), 5u);
    EXPECT_EQ(slot(&CIPBase::IPLast), 6u);
    EXPECT_EQ(slot(&CIPBase::setInfo), 7u);
    EXPECT_EQ(slot(&CIPBase::setInfoFirst), 8u);
    EXPECT_EQ(slot(&CIPBase::setInfoMiddle), 9u);
    EXPECT_EQ(slot(&CIPBase::setInfoLast), 10u);
}
