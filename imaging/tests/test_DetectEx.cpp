/*
 * Checks the call that drives a slant and size detector through its phases. The record's method
 * selects the detector, its handle keeps the detector between calls, and its phase selects the
 * operations to run. A test detector is plugged in for method 13 and reports each operation to a
 * script shared through a global pointer, which also dictates failures. That script must be in
 * place for as long as a detector lives, since even the destructor writes to it. The resolution
 * limits are checked separately at the end.
 */
#include <gtest/gtest.h>

#include <map>
#include <new>
#include <string>
#include <vector>

#include "VumIp/DetectEx.h"
#include "support/AllocFailure.h"

namespace {

// What the test detector does and what it saw.
struct Script {
    bool canBand = true;
    std::map<std::string, int32_t> statuses;  // a proc answering this instead of its default
    std::string throws;                       // "bad_alloc" or "int": thrown from FirstProc
    std::vector<std::string> trace;
    int destroyed = 0;
};

// The maker is a plain function without arguments, so a detector cannot be handed its script and
// finds it here. The fixture sets and clears the pointer.
Script* g_script = nullptr;

// Records every phase operation, "0" marking a call without image.
class CTestDetector : public CDetectSlantAndSizeBase {
public:
    ~CTestDetector() override { ++g_script->destroyed; }
    bool CanBandProcess() override { return g_script->canBand; }

    int32_t InitProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override {
        return run("Init", img, [&] { return CDetectSlantAndSizeBase::InitProc(img, rec); });
    }
    int32_t FirstProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override {
        // The exceptions leave before run is reached, so a throwing First adds nothing to the
        // trace.
        if (g_script->throws == "bad_alloc") {
            throw std::bad_alloc();
        }
        if (g_script->throws == "int") {
            // A handler for int matches only that exact type, hence the explicit cast of the
            // status.
            throw static_cast<int>(kDetectBadParameter);
        }
        return run("First", img, [&] { return CDetectSlantAndSizeBase::FirstProc(img, rec); });
    }
    int32_t MidProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override {
        return run("Mid", img, [&] { return CDetectSlantAndSizeBase::MidProc(img, rec); });
    }
    int32_t LastProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override {
        return run("Last", img, [&] { return CDetectSlantAndSizeBase::LastProc(img, rec); });
    }
    int32_t ResultProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override {
        return run("Result", img, [&] { return CDetectSlantAndSizeBase::ResultProc(img, rec); });
    }
    // The base version calls First, Image, Last and Result on this same object, so they arrive at
    // the overrides above and appear in the trace after Page.
    int32_t PageProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override {
        return run("Page", img, [&] { return CDetectSlantAndSizeBase::PageProc(img, rec); });
    }
    int32_t ImageProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override {
        return run("Image", img, [&] { return CDetectSlantAndSizeBase::ImageProc(img, rec); });
    }

private:
    // The name is noted before the status is chosen, so a failing operation is still traced. A
    // scripted status replaces the base call entirely: a forced failure of Page therefore shows no
    // First or Image after it.
    template <class Base>
    int32_t run(const std::string& name, tagVUMIMAGEINFO* img, Base base) {
        g_script->trace.push_back(img != nullptr ? name : name + "0");
        const auto it = g_script->statuses.find(name);
        return it != g_script->statuses.end() ? it->second : base();
    }
};

CDetectSlantAndSizeBase* makeTestDetector() {
    // Yields null instead of throwing when memory is short, which the frame turns into status 8.
    return Vum::Rastro::detail::newNothrow<CTestDetector>();
}

using Trace = std::vector<std::string>;

struct Step {
    uint32_t phase;
    int32_t status;
    Trace trace;  // operations run by this step
};

// The trailing defaults let most cases give just a name and steps; the rest override the band
// ability, the scripted statuses or the method.
struct PhaseCase {
    const char* name;
    std::vector<Step> steps;
    bool canBand = true;
    std::map<std::string, int32_t> statuses = {};
    uint32_t method = 13;
};

// Makes a failing case print its name instead of the raw bytes of the structure.
void PrintTo(const PhaseCase& c, std::ostream* os) {
    *os << c.name;
}

class DetectFrame : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the test maker the phases would run on some other detector or on none, so a
        // refusal ends the test at once.
        ASSERT_TRUE(detail::setDetectorMakerForTest(13, makeTestDetector));
        g_script = &m_script;
    }
    void TearDown() override {
        // The release must come first: it destroys the detector, whose destructor still counts in
        // g_script.
        ReleaseSlantSizeExHandle(&m_rec);
        detail::setDetectorMakerForTest(13, nullptr);
        g_script = nullptr;
    }

    Script m_script;
    tagDETECTSLANTSIZEEXBASIC m_rec{kDetectSlantSizeExBasicSize, 13, nullptr, 0, 0};
    tagVUMIMAGEINFO m_img{};
};

class DetectPhases : public DetectFrame, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(DetectPhases, RunsTheTableOfPhases) {
    const PhaseCase& c = GetParam();
    m_script.canBand = c.canBand;
    m_script.statuses = c.statuses;
    m_rec.dwMethod = c.method;
    // The steps share one record, so the handle and the phase remembered by the detector carry
    // over from step to step. Only the trace is cleared, to show each step's own operations.
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        m_script.trace.clear();
        m_rec.dwPhase = step.phase;
        EXPECT_EQ(DetectSlantAndSizeEx(&m_img, &m_rec), step.status) << "step " << i;
        EXPECT_EQ(m_script.trace, step.trace) << "step " << i;
    }
}

// A page passes its image through First and Image, then runs Last and Image again without an image
// before fetching the result.
const Trace kPage{"Page", "First", "Image", "Last0", "Image0", "Result"};

// Phase 5 depends on what ran before. A fresh detector runs Init and the whole page, one that has
// just been initialised runs the page alone, and after anything else only Result runs. A failed
// phase 5 is not remembered, so repeating it tries the same work again, whereas the refused phase
// 7 is remembered and makes the next phase 5 fetch a result.
INSTANTIATE_TEST_SUITE_P(
    Table, DetectPhases,
    ::testing::Values(
        PhaseCase{"InitThenBandsThenResult",
                  {{0, 0, {"Init"}},
                   {1, 0, {"First", "Image"}},
                   {2, 0, {"Mid", "Image"}},
                   {3, 0, {"Last", "Image"}},
                   {6, 0, {"Result"}},
                   {4, 0, {}}}},
        PhaseCase{"SecondInitOverLiveHandle", {{0, 0, {"Init"}}, {0, 87, {}}}},
        PhaseCase{"MidBandOnFreshRecordSkipsInit", {{2, 0, {"Mid", "Image"}}}},
        PhaseCase{
            "PageOnFreshDetectorInitsThenPages",
            {{5, 0, {"Init", "Page", "First", "Image", "Last0", "Image0", "Result"}}, {5, 0, {"Result"}}}},
        PhaseCase{"PageAfterInitRunsPageOnly", {{0, 0, {"Init"}}, {5, 0, kPage}}},
        PhaseCase{"PageAfterBandsFetchesResult", {{1, 0, {"First", "Image"}}, {5, 0, {"Result"}}}},
        PhaseCase{"UnknownPhaseIsRemembered", {{7, 87, {}}, {5, 0, {"Result"}}}},
        PhaseCase{"NegativePhaseIsRefused", {{0xFFFFFFFFu, 87, {}}}},
        PhaseCase{"FailedPageInitKeepsLastPhase", {{5, 9, {"Init"}}, {5, 9, {"Init"}}}, true, {{"Init", 9}}},
        PhaseCase{"FailedPageKeepsLastPhase",
                  {{0, 0, {"Init"}}, {5, 5, {"Page"}}, {5, 5, {"Page"}}},
                  true,
                  {{"Page", 5}}},
        PhaseCase{
            "PageStopsAtFirstFailure", {{0, 0, {"Init"}}, {5, 6, {"Page", "First"}}}, true, {{"First", 6}}},
        PhaseCase{"BandStatusPassesThrough",
                  {{1, kDetectTooLittle, {"First"}}, {5, 0, {"Result"}}},
                  true,
                  {{"First", kDetectTooLittle}}},
        PhaseCase{"BandPhasesNeedABandDetector",
                  {{1, 87, {}}, {2, 87, {}}, {3, 87, {}}, {6, 0, {"Result"}}, {5, 0, {"Result"}}},
                  false},
        PhaseCase{"UnknownMethodCreatesNothing", {{0, 120, {}}, {5, 120, {}}}, true, {}, 9}),
    [](const ::testing::TestParamInfo<PhaseCase>& p) { return p.param.name; });

TEST_F(DetectFrame, RecordSizeAndHandleRules) {
    // A record one byte short is refused before a detector is made.
    m_rec.cbsize = kDetectSlantSizeExBasicSize - 1;
    EXPECT_EQ(DetectSlantAndSizeEx(&m_img, &m_rec), 87);
    EXPECT_EQ(m_rec.hDetect, nullptr);
    EXPECT_EQ(DetectSlantAndSizeEx(&m_img, nullptr), 87);

    m_rec.cbsize = kDetectSlantSizeExBasicSize;
    m_rec.dwPhase = kDetectPhaseRelease;
    EXPECT_EQ(DetectSlantAndSizeEx(&m_img, &m_rec), 0);  // no handle yet

    m_rec.dwPhase = kDetectPhaseInit;
    ASSERT_EQ(DetectSlantAndSizeEx(&m_img, &m_rec), 0);
    void* const first = m_rec.hDetect;
    ASSERT_NE(first, nullptr);
    // A second Init over a live handle is an error, and the first detector must neither be
    // replaced nor destroyed.
    EXPECT_EQ(DetectSlantAndSizeEx(&m_img, &m_rec), 87);
    EXPECT_EQ(m_rec.hDetect, first);
    EXPECT_EQ(m_script.destroyed, 0);

    // Release clears the handle, which makes further releases harmless: the destroyed count stays
    // at 1.
    m_rec.dwPhase = kDetectPhaseRelease;
    EXPECT_EQ(DetectSlantAndSizeEx(&m_img, &m_rec), 0);
    EXPECT_EQ(m_rec.hDetect, nullptr);
    EXPECT_EQ(m_script.destroyed, 1);
    EXPECT_EQ(ReleaseSlantSizeExHandle(&m_rec), 0);
    EXPECT_EQ(ReleaseSlantSizeExHandle(nullptr), 0);
    EXPECT_EQ(m_script.destroyed, 1);
}

TEST_F(DetectFrame, MethodNineAndMissingMemory) {
    m_rec.dwMethod = 9;
    EXPECT_EQ(DetectSlantAndSizeEx(&m_img, &m_rec), 120);
    EXPECT_EQ(m_rec.hDetect, nullptr);
    // Method 9 has no place for a maker either, so the hook refuses it too.
    EXPECT_FALSE(detail::setDetectorMakerForTest(9, makeTestDetector));

    m_rec.dwMethod = 13;
    {
        // The inner scope limits the failing allocations to this one call. No half-made handle may
        // remain in the record.
        ztq::test::FailAllocationsAfter fail(0);
        EXPECT_EQ(DetectSlantAndSizeEx(&m_img, &m_rec), 8);
    }
    EXPECT_EQ(m_rec.hDetect, nullptr);
}

// Phase First on an empty record creates the detector itself. A memory exception becomes status 8,
// while a thrown int is passed on as the status; the second call reuses the detector left by the
// first.
TEST_F(DetectFrame, ExceptionsBecomeStatuses) {
    m_rec.dwPhase = kDetectPhaseFirst;
    m_script.throws = "bad_alloc";
    EXPECT_EQ(DetectSlantAndSizeEx(&m_img, &m_rec), 8);
    m_script.throws = "int";
    EXPECT_EQ(DetectSlantAndSizeEx(&m_img, &m_rec), kDetectBadParameter);
    EXPECT_NE(m_rec.hDetect, nullptr);  // the detector stays for its release
}

// Both limits are inclusive and each axis is checked by itself, so one good value does not excuse
// a bad one.
TEST(DetectResolution, TakesTwentySixTo9600Dpi) {
    EXPECT_EQ(CheckDetectResolution(26, 26), 0);
    EXPECT_EQ(CheckDetectResolution(9600, 9600), 0);
    EXPECT_EQ(CheckDetectResolution(25, 300), kDetectBadParameter);
    EXPECT_EQ(CheckDetectResolution(300, 0), kDetectBadParameter);
    EXPECT_EQ(CheckDetectResolution(9601, 300), kDetectBadParameter);
    EXPECT_EQ(CheckDetectResolution(300, 9601), kDetectBadParameter);
    EXPECT_EQ(CheckDetectResolution(INT32_MAX, INT32_MAX), kDetectBadParameter);
    // The status has its top bit set and is compared as unsigned to match the hexadecimal form.
    EXPECT_EQ(static_cast<uint32_t>(kDetectBadParameter), 0x80000003u);
}

}  // namespace
