// The device-type gating of the family this program is built for (QMK_DEVICE_CODE), and
// what it does to a stored photo colour mode. Built once per device code.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "AppMainCntlr.h"
#include "DeviceType.h"
#include "InputModel.h"

using namespace qmk;
using ztq::plist::Dictionary;
using ztq::plist::Value;

namespace {

// One row of expectations for a build. code must equal what deviceCode() returns, type is the
// number curDeviceType() must give, and supported lists the capability identifiers that must be
// answered with yes. An identifier missing from the set is expected to be refused.
struct Family {
    std::string_view code;
    int type;
    std::set<std::uint16_t> supported;
};

// The row order matters at the end: thisFamily() falls back to the last row when no code matches.
// That row has type 5, which the tests treat as the unknown family, and an empty set, so every
// gated identifier is expected to be refused there.
const std::array<Family, 5> kFamilies{{
    {"Tessik", 0, {0x80CB, 0x8422}},
    {"DaridEV", 1, {0x819A, 0x8421, 0x8422}},
    {"Pelk", 3, {0x8422, 0x819B, 0x819C, 0x81A4, 0x81AE}},
    {"Mirtz", 4, {0x819B, 0x819C, 0x819D, 0x81A5, 0x81A6, 0x81AE, 0x8422}},
    {"Vextra", 5, {}},
}};

// Searches the rows for the code this build was compiled with. ADD_FAILURE records the failure
// without leaving the function, which still has to return a reference; the rows are static, so the
// reference stays valid.
const Family& thisFamily() {
    for (const Family& family : kFamilies) {
        if (family.code == QMK_DEVICE_CODE) {
            return family;
        }
    }
    ADD_FAILURE() << "no expectations for " << QMK_DEVICE_CODE;
    return kFamilies.back();
}

// The union of the supported sets above plus 0x8420, which no family supports. An identifier added
// to a family's set must be added here too, or the loops below never look it up.
constexpr std::array<std::uint16_t, 12> kGated{0x80CB, 0x819A, 0x8420, 0x8421, 0x8422, 0x819B,
                                               0x819C, 0x819D, 0x81A4, 0x81A5, 0x81A6, 0x81AE};

}  // namespace

TEST(DeviceGating, TypeAndSupportFollowTheFamilyAndAreCachedOnlyOnceKnown) {
    const Family& family = thisFamily();
    ASSERT_EQ(deviceCode(), family.code);
    const bool known = family.type != 5;
    // Repeats the lookup so that both the first answer and the answers after it are checked. The
    // cache is read after the calls because the lookup is what fills it.
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(curDeviceType(), family.type);
        EXPECT_EQ(AppMainCntlr::deviceType(), family.type);
        EXPECT_EQ(cachedDeviceType(), known ? family.type : 5) << "an unknown code is never cached";
    }
    for (std::uint16_t id : kGated) {
        const bool expected = family.supported.count(id) != 0;
        for (int call = 0; call < 2; ++call) {
            EXPECT_EQ(isSupportedCAP(id), expected) << std::hex << id << " call " << call;
            EXPECT_EQ(AppMainCntlr::isSupportedCAPOnDevice(id), expected) << std::hex << id;
        }
        // The flag has three states: 1 for supported, 0 for refused, -1 for nothing stored. On
        // Tessik 0x80CB must leave 1 and 0x819A must leave 0, while on Vextra both stay at -1.
        EXPECT_EQ(cachedSupportFlag(id), known ? (expected ? 1 : 0) : -1) << std::hex << id;
    }
    EXPECT_FALSE(isSupportedCAP(0x8420)) << "the automatic batch of manual feed is sent on no family";
    const bool multiButton = family.type == 3 || family.type == 4;
    EXPECT_EQ(AppMainCntlr::isSupportedMultiDeviceBtns(), multiButton);
    EXPECT_EQ(AppMainCntlr::isInvisibleScanPanel(), multiButton);
}

TEST(AppMainCntlrClassMethods, AnimationsAreThrottledOnTheApplicationsClock) {
    auto clock = std::make_shared<ztq::VirtualClock>();
    ztq::MainThread::setClock(clock);
    // Puts the first call far beyond the 0.7 s interval without any real waiting.
    clock->advance(std::chrono::hours(1));
    EXPECT_TRUE(AppMainCntlr::isValidAnimation());
    // 699 ms is refused and the next millisecond makes exactly 700, which is accepted, so the
    // limit itself counts as long enough.
    clock->advance(std::chrono::milliseconds(699));
    EXPECT_FALSE(AppMainCntlr::isValidAnimation());
    clock->advance(std::chrono::milliseconds(1));  // 0.7 s after the last accepted one
    EXPECT_TRUE(AppMainCntlr::isValidAnimation());
    // 500 ms is refused, then 200 more make 700 since the last accepted call. Had the refusal
    // restarted the interval, only 200 ms would have passed and the last call would fail.
    clock->advance(std::chrono::milliseconds(500));
    EXPECT_FALSE(AppMainCntlr::isValidAnimation());  // a refused call records nothing
    clock->advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(AppMainCntlr::isValidAnimation());
    // The clock was installed through a static call, so it would outlive this test if it were not
    // taken out here.
    ztq::MainThread::setClock(nullptr);
}

TEST(DeviceGating, IdentifiersOutsideTheTableAreNoAndCacheNothing) {
    // Earlier tests in the same process may have filled the cache already, so the flags are
    // compared with a snapshot and not with -1.
    std::vector<int> before;
    for (std::uint16_t id : kGated) {
        before.push_back(cachedSupportFlag(id));
    }
    // A custom capability that is always sent, a standard one, the extremes.
    for (std::uint16_t id : {0x8001, 0x1101, 0x0000, 0xFFFF}) {
        EXPECT_FALSE(isSupportedCAP(id)) << std::hex << id;
        EXPECT_FALSE(AppMainCntlr::isSupportedCAPOnDevice(id)) << std::hex << id;
    }
    for (std::size_t i = 0; i < kGated.size(); ++i) {
        EXPECT_EQ(cachedSupportFlag(kGated[i]), before[i]) << std::hex << kGated[i];
    }
}

TEST(DeviceGating, RacingFirstLookupsAgree) {
    const Family& family = thisFamily();
    std::vector<std::thread> threads;
    // Each thread writes only its own slot. The elements of a std::array of bool are separate
    // objects, so these writes need no lock, which would not hold for std::vector<bool>.
    std::array<int, 8> types{};
    std::array<std::array<bool, kGated.size()>, 8> answers{};
    for (std::size_t t = 0; t < types.size(); ++t) {
        // t is captured by value because the loop changes it while threads run. The arrays are
        // captured by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < kGated.size(); ++i) {
                // Each thread starts at a different identifier, so the lookups overlap in
                // different orders. Thread 7 at i = 5 wraps to index 0 and asks for 0x80CB.
                answers[t][(i + t) % kGated.size()] = isSupportedCAP(kGated[(i + t) % kGated.size()]);
            }
            types[t] = curDeviceType();
        });
    }
    // Joining comes before any result is read; without it the checks would race with the writes.
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::size_t t = 0; t < types.size(); ++t) {
        EXPECT_EQ(types[t], family.type);
        for (std::size_t i = 0; i < kGated.size(); ++i) {
            EXPECT_EQ(answers[t][i], family.supported.count(kGated[i]) != 0) << std::hex << kGated[i];
        }
    }
}

TEST(DeviceGating, StoredPhotoColourModesBecomePlainWithoutThePhotoCapability) {
    // Of the rows above only DaridEV has 0x819A, so a single build checks just one of the two
    // result columns: stored 2 stays 2 there and becomes 1 on the others.
    const bool photo = thisFamily().supported.count(0x819A) != 0;
    // stored colour mode -> read on a family with and without 0x819A
    const std::array<std::array<int, 3>, 7> cases{{
        {0, 0, 0},
        {1, 1, 1},
        {2, 2, 1},
        {3, 3, 3},
        {4, 4, 3},
        {5, 5, 5},
        {9, 9, 9},
    }};
    for (const auto& [stored, withPhoto, without] : cases) {
        const Value dict(Dictionary{{"Input_ScnStColorTypeKey", stored}});
        EXPECT_EQ(InputModel::initWithInputModelDict(&dict)->scnStColorType(), photo ? withPhoto : without)
            << "stored " << stored;
    }
    // Only the colour mode is corrected: the photo flag and the pixel type stay as stored.
    const Value driver(Dictionary{
        {"Input_ScnStColorTypeKey", 4}, {"Input_CCAP_VUM_PHOTOMODEKey", 1}, {"Input_ICAP_PIXELTYPEKey", 1}});
    auto input = InputModel::initWithInputModelDict(&driver);
    EXPECT_EQ(input->ccap_VUM_PHOTOMODE(), 1);
    EXPECT_EQ(input->icap_PIXELTYPE(), 1);
    // A new input is never corrected: its default is plain colour.
    EXPECT_EQ(InputModel().scnStColorType(), 1);
}
