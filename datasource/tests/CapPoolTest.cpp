// The capability pool: building from descriptor rows, the session's pool with the
// model's adjustments, comparing pools, and the pool exports.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "caps/CapDescTables.h"
#include "caps/CapHelperExports.h"
#include "caps/CapPool.h"
#include "caps/CapSetup.h"
#include "caps/CustomCapabilities.h"
#include "foundation/Bundle.h"
#include "support/NativeContainers.h"

namespace {

using ztq::ds::ModelCapLists;
using ztq::ds::ModelCapSetup;
using ztq::ds::test::BlockBytes;
using ztq::ds::test::LoadAt;
namespace plist = ztq::plist;

// A capability the pool lacks comes back as an empty vector, so comparing two pools' results
// counts a missing capability as a difference instead of dereferencing null.
std::vector<uint8_t> native(const CCapPool& pool, TW_UINT16 id) {
    const CCapability* cap = pool.GetCapability(id);
    return cap == nullptr ? std::vector<uint8_t>{} : BlockBytes(cap->CreateNativeContainer());
}

// Reads a TWAIN array container by offset: item type at 0, 32-bit item count at 4, items from 8.
// The fixed stride of two bytes makes it valid for 16-bit item types, so the caller checks the
// type first.
std::vector<uint16_t> arrayItems(const std::vector<uint8_t>& container) {
    std::vector<uint16_t> items(LoadAt<uint32_t>(container, 4));
    for (size_t i = 0; i < items.size(); ++i) {
        items[i] = LoadAt<uint16_t>(container, 8 + 2 * i);
    }
    return items;
}

// Builds a fresh pool on each call, so a test may change its values without touching another's.
// Bundle, preferences and the flatten functions stay unset, and null says that the lists are not
// wanted.
std::unique_ptr<CCapPool> modelPool(bool metric = false) {
    ModelCapSetup setup;
    setup.metric = metric;
    return ztq::ds::SetupModelCapabilities(setup, nullptr);
}

TEST(CapPoolBuild, SessionPoolHoldsTheWholeVocabulary) {
    const auto pool = modelPool();
    ASSERT_NE(pool, nullptr);
    // The loops below prove that every row of both tables is there; the exact count also catches a
    // capability that comes from neither.
    EXPECT_EQ(pool->GetCount(), 111u);
    for (const SMakeCapDesc& row : sGeneralCapDesc) {
        EXPECT_NE(pool->GetCapability(row.capability), nullptr) << std::hex << row.capability;
    }
    for (const SMakeCapDesc& row : sZTDSCapDesc) {
        EXPECT_NE(pool->GetCapability(row.capability), nullptr) << std::hex << row.capability;
    }
}

TEST(CapPoolBuild, SupportedCapsListsTheStandardCapabilitiesInOrder) {
    const auto pool = modelPool();
    ASSERT_NE(pool, nullptr);
    // The order matters here, since vectors compare element by element. The 38 identifiers all lie
    // below 0x8000, where TWAIN's custom range begins, so the data source's own capabilities must
    // not show up in this list.
    const std::vector<uint16_t> expected = {0x0001, 0x1005, 0x100E, 0x0100, 0x1120, 0x1112, 0x1111, 0x111F,
                                            0x112B, 0x111C, 0x0101, 0x0102, 0x0103, 0x1118, 0x1119, 0x100F,
                                            0x100B, 0x1116, 0x1117, 0x1014, 0x110C, 0x1114, 0x1013, 0x1012,
                                            0x1002, 0x1003, 0x1007, 0x1010, 0x100D, 0x1131, 0x1130, 0x1122,
                                            0x1109, 0x1151, 0x1123, 0x111A, 0x1101, 0x1103};
    const std::vector<uint8_t> container = native(*pool, CAP_SUPPORTEDCAPS);
    EXPECT_EQ(LoadAt<uint16_t>(container, 0), TWTY_UINT16);
    EXPECT_EQ(arrayItems(container), expected);
}

TEST(CapPoolBuild, ModelRowsReplaceExactlySixGenericRows) {
    const auto generic = ztq::ds::SetupGeneralCapabilities();
    const auto pool = modelPool();
    ASSERT_NE(generic, nullptr);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(generic->GetCount(), CAPDESC_COUNT);

    std::set<TW_UINT16> changed;
    // Walks the generic pool's identifiers, so capabilities that exist in the model's pool alone
    // are not reported. One that the model's pool had lost would be, because its container reads
    // as empty there.
    for (const auto& [id, cap] : generic->capabilities()) {
        if (native(*generic, id) != native(*pool, id)) {
            changed.insert(id);
        }
    }
    // CAP_SUPPORTEDCAPS grows by the model's capabilities; it is not a replaced row.
    const std::set<TW_UINT16> expected = {ICAP_PHYSICALWIDTH, ICAP_PHYSICALHEIGHT,    ICAP_XRESOLUTION,
                                          ICAP_YRESOLUTION,   ICAP_XNATIVERESOLUTION, ICAP_YNATIVERESOLUTION,
                                          CAP_SUPPORTEDCAPS};
    // Comparing whole sets fails both ways: on a generic row that changed without being expected
    // and on an expected one that stayed the same.
    EXPECT_EQ(changed, expected);

    // The model's resolutions: 100 to 600, current and default 300.
    const std::vector<uint8_t> xres = native(*pool, ICAP_XRESOLUTION);
    // An enumeration container has its item type at 0, item count at 4, current index at 8,
    // default index at 12 and the items from 16. Index 3 counts from zero through 100, 150, 200
    // and so means 300.
    EXPECT_EQ(LoadAt<uint16_t>(xres, 0), TWTY_FIX32);
    ASSERT_EQ(LoadAt<uint32_t>(xres, 4), 6u);
    EXPECT_EQ(LoadAt<uint32_t>(xres, 8), 3u);
    EXPECT_EQ(LoadAt<uint32_t>(xres, 12), 3u);
    const float resolutions[] = {100, 150, 200, 300, 400, 600};
    for (size_t i = 0; i < 6; ++i) {
        // Fixed-point items are four bytes wide, so item i starts at 16 + 4 * i; the 300 at index
        // 3 is read at offset 28. Comparing the stored words avoids any rounding in a conversion
        // back.
        EXPECT_EQ(LoadAt<uint32_t>(xres, 16 + 4 * i), FloatToFix32(resolutions[i]));
    }
    // These two maxima are also the bounds that the paper descriptions are held to in
    // ListsComeFromTheBundleAndThePreferences, so a change to one has to be carried to the other.
    EXPECT_EQ(GetCapFloatValue(pool.get(), ICAP_PHYSICALWIDTH), 10208.0f);
    EXPECT_EQ(GetCapFloatValue(pool.get(), ICAP_PHYSICALHEIGHT), 16800.0f);
}

TEST(CapPoolBuild, PaperDefaultFollowsTheMeasurementSystem) {
    // Current and default values are read separately because both must follow the measurement
    // system. If only the current value did, a reset would bring back the paper of the other
    // system.
    for (const bool metric : {false, true}) {
        const auto pool = modelPool(metric);
        ASSERT_NE(pool, nullptr);
        const CCapability* paper = pool->GetCapability(CCAP_VUMM_PAPERSIZE);
        // Starts at -1, which is neither of the expected codes. Code 0 is a real paper here, so a
        // zero start could pass for a value that was read.
        int32_t current = -1;
        int32_t byDefault = -1;
        ASSERT_TRUE(paper->ReadValue(&current, kCapCurrent));
        ASSERT_TRUE(paper->ReadValue(&byDefault, kCapDefault));
        EXPECT_EQ(current, metric ? 0 : 9) << metric;
        EXPECT_EQ(byDefault, metric ? 0 : 9) << metric;
    }
}

TEST(CapPoolBuild, MeasurementSystemOfTheLocale) {
    // The "C" locale measures in metres; a locale that is not installed falls back to it.
    setenv("LC_ALL", "C", 1);
    // LC_ALL outranks LC_MEASUREMENT and LANG, so setting it decides the answer whatever locale
    // the machine running the test uses.
    EXPECT_TRUE(ztq::ds::UsesMetricUnits());
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    EXPECT_TRUE(ztq::ds::UsesMetricUnits());
    // The environment belongs to the whole process, so the invented locale name must not stay
    // behind for tests that run later.
    unsetenv("LC_ALL");
    // A test program lies in no bundle.
    EXPECT_EQ(ztq::ds::DataSourceBundle(), nullptr);
}

TEST(CapPoolBuild, AllEightCurvesStartAsTheIdentity) {
    const auto pool = modelPool();
    ASSERT_NE(pool, nullptr);
    // Two groups of four, 0x800 apart. Their tables are checked for the current and the default
    // value alike, so a reset also gives the identity.
    const TW_UINT16 curves[] = {0x8410, 0x8411, 0x8412, 0x8413, 0x8C10, 0x8C11, 0x8C12, 0x8C13};
    for (TW_UINT16 id : curves) {
        const CCapability* curve = pool->GetCapability(id);
        ASSERT_NE(curve, nullptr);
        for (ECapProperty property : {kCapCurrent, kCapDefault}) {
            // Zeroed for each read, so a call that reports success without filling the table fails
            // at entry 1, where 1 is expected.
            uint8_t table[256] = {};
            ASSERT_TRUE(curve->GetValue(table, property));
            for (int i = 0; i < 256; ++i) {
                ASSERT_EQ(table[i], i) << std::hex << id;
            }
        }
    }
}

TEST(CapPoolBuild, ListsComeFromTheBundleAndThePreferences) {
    // Lays out a small bundle on disk, with an Info.plist that carries the identifier and the
    // paper list under Contents/Resources, so the lists are read through the real bundle code.
    ztq::test::TempDir dir;
    const std::filesystem::path bundleDir = dir / "ZTQ417.ds";
    std::filesystem::create_directories(bundleDir / "Contents/Resources");
    ztq::test::writeFile(bundleDir / "Contents/Info.plist",
                         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                         "<string>com.halvorSystems.ztQ417</string></dict></plist>");
    // The path is joined from adjacent string literals, so the build has to define
    // ZTQ_DS_RESOURCES_DIR as a quoted string. The file copied is the one from the resources
    // folder, which makes the checks below cover the real paper list.
    std::filesystem::copy_file(ZTQ_DS_RESOURCES_DIR "/ZTPaperSize.plist",
                               bundleDir / "Contents/Resources/ZTPaperSize.plist");
    const auto bundle = ztq::Bundle::atPath(bundleDir);
    ASSERT_NE(bundle, nullptr);

    const plist::Dictionary prefs = {
        {"UserGammaDatas", plist::Array{plist::Dictionary{{"Name", "Soft"}}}},
        {"CustomPapers", plist::Array{plist::Dictionary{{"ID", 100}}, plist::Dictionary{{"ID", 101}}}},
    };
    ModelCapSetup setup;
    // The setup holds plain pointers to the bundle and the preferences, so both must outlive the
    // call that uses them.
    setup.bundle = bundle.get();
    setup.preferences = &prefs;
    ModelCapLists lists;
    ASSERT_NE(ztq::ds::SetupModelCapabilities(setup, &lists), nullptr);
    // The sizes match what went into the dictionary above: one user gamma entry and two custom
    // papers.
    EXPECT_EQ(lists.userGammaDatas.size(), 1u);
    EXPECT_EQ(lists.customPapers.size(), 2u);

    // Every paper code the capabilities map to TWAIN sizes is described, with a size
    // that fits the scanner.
    std::set<int64_t> ids;
    for (const plist::Value& paper : lists.originalPapers) {
        const plist::Dictionary* entry = paper.asDictionary();
        ASSERT_NE(entry, nullptr);
        // Has to come before the size checks, because find() gives null for a missing key and its
        // result is dereferenced there.
        ASSERT_TRUE(entry->contains("Width") && entry->contains("Height"));
        EXPECT_LE(entry->find("Width")->asInt().value_or(0), 10208);
        EXPECT_LE(entry->find("Height")->asInt().value_or(0), 16800);
        // An entry without an integer ID is recorded as -1, which is none of the codes looked for
        // below, so it cannot stand in for one of them.
        ids.insert(entry->find("ID")->asInt().value_or(-1));
    }
    // The codes 2, 4 and 7 are left out of the check. Since ids is a set, count() gives 0 or 1:
    // this tests that a code is described, not how many entries describe it.
    for (int64_t id : {0, 1, 3, 5, 6, 8, 9}) {
        EXPECT_EQ(ids.count(id), 1u) << id;
    }

    // No preferences and no bundle: empty lists, the pool still builds.
    ModelCapLists empty;
    // With neither source given the build must still succeed. The lists are passed in all the
    // same, so that their emptiness can be checked afterwards.
    ASSERT_NE(ztq::ds::SetupModelCapabilities(ModelCapSetup{}, &empty), nullptr);
    EXPECT_TRUE(empty.userGammaDatas.empty());
    EXPECT_TRUE(empty.originalPapers.empty());
    EXPECT_TRUE(empty.customPapers.empty());
}

TEST(CapPoolBuild, WindowResetTable) {
    const auto pool = modelPool();
    ASSERT_NE(pool, nullptr);
    std::set<TW_UINT16> ids;
    size_t fullResetOnly = 0;
    // Every row must name a capability of the model's pool; the loop also gathers the distinct
    // identifiers and counts the rows whose simpleScanReset is 0.
    for (const SUIRelatedCap& row : sUIRelatedCaps) {
        EXPECT_NE(pool->GetCapability(row.capability), nullptr) << std::hex << row.capability;
        ids.insert(row.capability);
        fullResetOnly += row.simpleScanReset == 0 ? 1 : 0;
    }
    // The set drops repeats, so a capability listed twice in the table would leave fewer
    // identifiers than the table's count.
    EXPECT_EQ(ids.size(), sUIRelatedCapsCount);
    EXPECT_EQ(fullResetOnly, 27u);
}

TEST(CapPoolBuild, RowsAreSkippedOrRefused) {
    const TW_INT32 one = 1;
    const TW_UINT16 items[] = {1, 2};
    // Index 5 points past the two items, which makes the third row the one that is refused.
    const SCapEnumDesc badIndex = {2, items, 5, 0};
    const SMakeCapDesc rows[] = {
        {0x8000, TWON_ONEVALUE, TWTY_INT32, &one, 0},
        {0x8001, 7, TWTY_INT32, &one, 0},  // not a container: skipped
        {0x8002, TWON_ENUMERATION, TWTY_UINT16, &badIndex, 0},
        {0x8003, TWON_ONEVALUE, TWTY_INT32, &one, 0},
    };
    CCapPool pool;
    // The four rows cover four outcomes: the first is made, the second skipped, the third refused,
    // and the fourth is valid in itself but never reached.
    EXPECT_FALSE(pool.MakeCapabilities(rows, 4));
    // What was made before the refused row stays; nothing after it is made.
    EXPECT_NE(pool.GetCapability(0x8000), nullptr);
    EXPECT_EQ(pool.GetCapability(0x8001), nullptr);
    // Nothing is wrong with this row, so its absence shows that building stopped at 0x8002 and did
    // not merely pass over it.
    EXPECT_EQ(pool.GetCapability(0x8003), nullptr);

    const SMakeCapDesc unknownType = {0x8004, TWON_ONEVALUE, 99, &one, 0};
    // An unknown item type fails the call, whereas an unknown container kind is skipped. The row
    // stands alone here, so nothing else can cause the failure.
    EXPECT_FALSE(pool.MakeCapabilities(&unknownType, 1));

    pool.AppendCapability(0x8000, nullptr);  // ignored
    // Appending null must not count as a replacement: the capability made earlier has to survive
    // it.
    EXPECT_NE(pool.GetCapability(0x8000), nullptr);
    const TW_INT32 two = 2;
    // Appending under an identifier already in use replaces the capability: the value goes from 1
    // to 2 while the count stays at 1, as 0x8000 is still the only one in the pool.
    pool.AppendCapability(0x8000, std::make_unique<CCapOneValue>(TWTY_INT32, false, &two));
    EXPECT_EQ(GetCapSIntValue(&pool, 0x8000), 2);
    EXPECT_EQ(pool.GetCount(), 1u);
}

TEST(CapPoolCompare, EqualUnlessAValueDiffers) {
    const auto a = modelPool();
    const auto b = modelPool();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Two pools built separately compare equal, so the comparison goes by values and not by the
    // identity of the objects.
    EXPECT_TRUE(a->IsEqualToCapValues(*b, nullptr, 0));

    ASSERT_TRUE(SetCapFloatValue(b.get(), ICAP_BRIGHTNESS, 500.0f));
    EXPECT_FALSE(a->IsEqualToCapValues(*b, nullptr, 0));
    // Asked in both directions, since a comparison that walks one pool's capabilities could give a
    // different answer when the pools trade places.
    EXPECT_FALSE(b->IsEqualToCapValues(*a, nullptr, 0));
    // The side selection has the same value in both pools, so listing it has no effect; excluding
    // the brightness is what makes them equal again.
    const TW_UINT16 excluded[] = {CCAP_VUM_SIDESELECT, ICAP_BRIGHTNESS};
    EXPECT_TRUE(a->IsEqualToCapValues(*b, excluded, 2));

    // A differing set of identifiers is never equal, excluded or not.
    const auto generic = ztq::ds::SetupGeneralCapabilities();
    EXPECT_FALSE(a->IsEqualToCapValues(*generic, nullptr, 0));
    const TW_INT32 zero = 0;
    // From here b differs in two ways: the changed brightness and an identifier that a lacks. Both
    // stand in the exclusion list below, yet the pools stay unequal, because exclusion covers
    // values and not the set of identifiers.
    b->AppendCapability(0x8191, std::make_unique<CCapOneValue>(TWTY_INT32, false, &zero));
    const TW_UINT16 extra[] = {ICAP_BRIGHTNESS, 0x8191};
    EXPECT_FALSE(a->IsEqualToCapValues(*b, extra, 2));
}

TEST(CapPoolCompare, MergeDuplicatesAndReplaces) {
    CCapPool target;
    CCapPool source;
    const TW_INT32 one = 1;
    const TW_INT32 two = 2;
    target.AppendCapability(0x8000, std::make_unique<CCapOneValue>(TWTY_INT32, false, &one));
    source.AppendCapability(0x8000, std::make_unique<CCapOneValue>(TWTY_INT32, false, &two));
    source.AppendCapability(0x8001, std::make_unique<CCapOneValue>(TWTY_INT32, false, &two));
    // Identifier 0x8000 exists on both sides and the source's value wins, 2 over 1. Identifier
    // 0x8001 exists in the source alone and is added.
    ASSERT_TRUE(target.Merge(source));
    EXPECT_EQ(GetCapSIntValue(&target, 0x8000), 2);
    // A duplicate: changing the merged copy leaves the source alone.
    ASSERT_TRUE(SetCapSIntValue(&target, 0x8001, 7));
    EXPECT_EQ(GetCapSIntValue(&source, 0x8001), 2);
}

// ---- the pool exports ----

TEST(CapPoolExports, NumbersGoStraightToTheCapabilities) {
    const auto pool = modelPool();
    ASSERT_NE(pool, nullptr);
    // The exports take the pool as an untyped pointer, so the compiler does not check what is
    // passed to them.
    void* p = pool.get();

    // Missing capabilities and pools read as 0 and take nothing.
    EXPECT_EQ(GetCapUIntValue(p, 0x7777), 0u);
    EXPECT_EQ(GetCapSIntValue(p, 0x7777), 0);
    EXPECT_EQ(GetCapFloatValue(p, 0x7777), 0.0f);
    EXPECT_EQ(GetCapStepSize(p, 0x7777), 0.0f);
    EXPECT_FALSE(SetCapUIntValue(p, 0x7777, 1));
    EXPECT_EQ(GetCapUIntValue(nullptr, ICAP_PIXELTYPE), 0u);
    EXPECT_FALSE(SetCapSIntValue(nullptr, CCAP_VUMM_PAPERSIZE, 0));
    // Nothing can be read back after these two calls; the test is that they return without harm
    // for a missing pool and a missing capability.
    ResetCapValue(nullptr, ICAP_PIXELTYPE);
    ResetCapValue(p, 0x7777);

    // A range refuses what lies outside it; the step is not enforced.
    EXPECT_FALSE(SetCapFloatValue(p, ICAP_BRIGHTNESS, 1001.0f));
    EXPECT_EQ(GetCapFloatValue(p, ICAP_BRIGHTNESS), 0.0f);
    // Counted from -1000, the value 3 lies about 127.4 steps of 7.874016 up, so it is not on the
    // grid and is taken all the same.
    EXPECT_TRUE(SetCapFloatValue(p, ICAP_BRIGHTNESS, 3.0f));
    EXPECT_EQ(GetCapFloatValue(p, ICAP_BRIGHTNESS), 3.0f);
    EXPECT_EQ(GetCapStepSize(p, ICAP_BRIGHTNESS), 7.874016f);
    EXPECT_EQ(GetCapStepSize(p, BackSideTwin(ICAP_CONTRAST)), 333.33334f);
    // Without a step, the current value.
    EXPECT_EQ(GetCapStepSize(p, CCAP_VUM_EDGEEMPHASIS), 3.0f);

    // An enumeration takes only its items.
    EXPECT_FALSE(SetCapUIntValue(p, ICAP_XRESOLUTION, 250));
    EXPECT_EQ(GetCapUIntValue(p, ICAP_XRESOLUTION), 300u);
    // The integer 600 matches a fixed-point item of the list, and the next line reads it back as a
    // float: the exports convert between the caller's number type and the stored one.
    EXPECT_TRUE(SetCapUIntValue(p, ICAP_XRESOLUTION, 600));
    EXPECT_EQ(GetCapFloatValue(p, ICAP_XRESOLUTION), 600.0f);

    // No read-only check: the window may set what clients may not.
    EXPECT_TRUE(SetCapUIntValue(p, CAP_DUPLEX, 0));
    EXPECT_EQ(GetCapUIntValue(p, CAP_DUPLEX), 0u);

    // Signed values keep their sign; reset returns to the default.
    EXPECT_TRUE(SetCapSIntValue(p, CCAP_VUM_SIDESELECT, -1));
    EXPECT_EQ(GetCapSIntValue(p, CCAP_VUM_SIDESELECT), -1);
    // The transfer count is a 16-bit value, so it has to be widened with its sign; without that,
    // 0xFFFF would read as 65535 instead of -1.
    EXPECT_EQ(GetCapSIntValue(p, CAP_XFERCOUNT), -1);
    ResetCapValue(p, CCAP_VUM_SIDESELECT);
    EXPECT_EQ(GetCapSIntValue(p, CCAP_VUM_SIDESELECT), 0);
    ResetCapValue(p, ICAP_XRESOLUTION);
    EXPECT_EQ(GetCapUIntValue(p, ICAP_XRESOLUTION), 300u);
}

TEST(CapPoolExports, StringsNeedABufferOfTheItemsSize) {
    const auto pool = modelPool();
    ASSERT_NE(pool, nullptr);
    void* p = pool.get();

    // TWAIN's TW_STR32 occupies 34 bytes. The filling with 'x' means that the terminator STREQ
    // relies on must come from the export.
    char item[34];
    std::memset(item, 'x', sizeof item);
    EXPECT_EQ(GetCapStrValue(p, ICAP_HALFTONES, item, sizeof item), item);
    EXPECT_STREQ(item, "None");

    // A short buffer is left as it was, both ways.
    char shortBuffer[33];
    std::memset(shortBuffer, 'x', sizeof shortBuffer);
    // One byte less than the item's size is enough for refusal, even though "None" would fit
    // easily.
    GetCapStrValue(p, ICAP_HALFTONES, shortBuffer, sizeof shortBuffer);
    EXPECT_EQ(shortBuffer[0], 'x');
    std::memset(shortBuffer, 0, sizeof shortBuffer);
    std::strcpy(shortBuffer, "Error Diffusion");
    // The text and its terminator fit in 33 bytes, so it is the stated size that is refused and
    // not the string.
    EXPECT_FALSE(SetCapStrValue(p, ICAP_HALFTONES, shortBuffer, sizeof shortBuffer));

    char diffusion[34] = "Error Diffusion";
    EXPECT_TRUE(SetCapStrValue(p, ICAP_HALFTONES, diffusion, sizeof diffusion));
    GetCapStrValue(p, ICAP_HALFTONES, item, sizeof item);
    EXPECT_STREQ(item, "Error Diffusion");
    char unknown[34] = "Dither";
    // The buffer has the right size this time; the value is turned down because the capability
    // does not know it.
    EXPECT_FALSE(SetCapStrValue(p, ICAP_HALFTONES, unknown, sizeof unknown));

    // Numeric capabilities take no strings and give none.
    char number[256] = "12";
    // The text is not parsed as a number: the edge emphasis keeps its 3, and reading it as a
    // string leaves the buffer at "12".
    EXPECT_FALSE(SetCapStrValue(p, CCAP_VUM_EDGEEMPHASIS, number, sizeof number));
    EXPECT_EQ(GetCapSIntValue(p, CCAP_VUM_EDGEEMPHASIS), 3);
    GetCapStrValue(p, CCAP_VUM_EDGEEMPHASIS, number, sizeof number);
    EXPECT_STREQ(number, "12");

    // A curve is a 256-byte table, zeros included.
    uint8_t curve[256];
    ASSERT_TRUE(MakeGammaTable(2.2f, curve, sizeof curve));
    // Entry 0 of a gamma table is 0 as well, so anything that treated the curve as a C string
    // would stop at once. The curve has to travel as 256 raw bytes.
    curve[255] = 0;
    EXPECT_TRUE(SetCapStrValue(p, BackSideTwin(CCAP_VUMM_REDCURVE), reinterpret_cast<char*>(curve), 256));
    uint8_t back[256] = {};
    GetCapStrValue(p, BackSideTwin(CCAP_VUMM_REDCURVE), reinterpret_cast<char*>(back), sizeof back);
    EXPECT_EQ(std::memcmp(curve, back, 256), 0);
    EXPECT_FALSE(SetCapStrValue(p, CCAP_VUMM_REDCURVE, reinterpret_cast<char*>(curve), 255));
}

TEST(CapPoolExports, FlatteningGoesThroughTheInstalledFunctions) {
    ModelCapSetup setup;
    const std::vector<uint8_t> record = {1, 2, 3, 4, 5};
    std::vector<uint8_t> loaded;
    TW_UINT32 loadedVersion = 0;
    // Both functions capture locals by reference, and the pool calls them long after the setup.
    // The locals are declared before the pool and therefore outlive it.
    setup.flatten = [&](const CCapPool&, TW_UINT32* version) {
        *version = 1;
        // The optional tells "no record" apart from a record; the pool without functions below
        // gives nullopt, which the export reports as size 0.
        return std::optional<std::vector<uint8_t>>(record);
    };
    setup.unflatten = [&](CCapPool&, const uint8_t* data, size_t length, TW_UINT32 version) {
        loaded.assign(data, data + length);
        loadedVersion = version;
    };
    const auto pool = ztq::ds::SetupModelCapabilities(setup, nullptr);
    ASSERT_NE(pool, nullptr);

    // The size first; a short buffer learns it and stays untouched.
    EXPECT_EQ(FlatteningCaps(pool.get(), nullptr, nullptr, 0), 5u);
    uint8_t buffer[8] = {};
    TW_UINT32 version = 0;
    // Four bytes are too few for five. The return value is still the full size, but neither buffer
    // nor version is written, so a caller must compare the result with its buffer size before
    // using them.
    EXPECT_EQ(FlatteningCaps(pool.get(), &version, buffer, 4), 5u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(version, 0u);
    // With room for eight bytes the result is still 5: it states the record's length, not the
    // buffer's.
    EXPECT_EQ(FlatteningCaps(pool.get(), &version, buffer, sizeof buffer), 5u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), record);
    EXPECT_EQ(version, 1u);

    // Three bytes of a five-byte record are handed on as they are; judging length and version is
    // left to the installed function.
    UnflatteningCaps(pool.get(), buffer, 3, 1);
    EXPECT_EQ(loaded, std::vector<uint8_t>(buffer, buffer + 3));
    EXPECT_EQ(loadedVersion, 1u);

    // A pool without functions has no record and ignores one.
    const auto generic = ztq::ds::SetupGeneralCapabilities();
    EXPECT_EQ(FlatteningCaps(generic.get(), &version, buffer, sizeof buffer), 0u);
    EXPECT_EQ(generic->Flatten(&version), std::nullopt);
    UnflatteningCaps(generic.get(), buffer, 5, 1);
    UnflatteningCaps(nullptr, buffer, 5, 1);
    EXPECT_EQ(FlatteningCaps(nullptr, &version, buffer, sizeof buffer), 0u);
}

}  // namespace
