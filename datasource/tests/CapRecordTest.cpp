// The stored settings record and the preferences keys that keep it.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "caps/CapHelperExports.h"
#include "caps/CapRecord.h"
#include "caps/CapSetup.h"
#include "caps/CustomCapabilities.h"
#include "foundation/Preferences.h"
#include "foundation/PropertyList.h"

using ztq::Preferences;
using ztq::ds::kCapRecordSize;
namespace plist = ztq::plist;

namespace {

// Installs the real record functions; without them the pool has no record, and Flatten gives
// nullopt.
std::unique_ptr<CCapPool> modelPool() {
    ztq::ds::ModelCapSetup setup;
    setup.flatten = ztq::ds::FlattenCapabilities;
    setup.unflatten = ztq::ds::UnflattenCapabilities;
    return ztq::ds::SetupModelCapabilities(setup, nullptr);
}

// Returns a value, and googletest's ASSERT macros work only in functions returning void. So it
// uses EXPECT and falls back to an empty vector, which lets the caller's comparison fail without
// reading a missing record.
std::vector<uint8_t> flatten(const CCapPool& pool) {
    TW_UINT32 version = 0;
    const auto record = pool.Flatten(&version);
    EXPECT_TRUE(record.has_value());
    EXPECT_EQ(version, 1u);
    return record.value_or(std::vector<uint8_t>{});
}

// Overwrites bytes in place and does not grow the record: offset plus the number of bytes must
// stay within its size.
void put(std::vector<uint8_t>& record, size_t offset, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The record of a pool with its initial values (US letter), written out by hand from
// the descriptor tables: everything not listed is zero.
std::vector<uint8_t> defaultRecord() {
    std::vector<uint8_t> r(kCapRecordSize, 0);
    // Integers are stored low byte first. The transfer count takes two bytes, so -1 is FF FF.
    put(r, 0, {0xFF, 0xFF});           // CAP_XFERCOUNT -1
    put(r, 20, {2, 0, 0, 0});          // unit
    put(r, 34, {'N', 'o', 'n', 'e'});  // ICAP_HALFTONES
    put(r, 76, {2, 0, 0, 0});          // page type threshold
    put(r, 80, {2, 0, 0, 0});          // page type amount
    put(r, 88, {1, 0, 0, 0});          // page type mode
    put(r, 92, {2, 0, 0, 0});          // gray threshold
    put(r, 96, {2, 0, 0, 0});          // gray amount
    put(r, 100, {1, 0, 0, 0});         // epub filter
    // Low byte first, 2C 01 is 0x012C, which is 300. One field holds the resolution for both
    // directions.
    put(r, 104, {0x2C, 0x01});         // 300 dpi
    put(r, 120, {10, 0, 0, 0});        // blank skip slice
    put(r, 124, {9, 0, 0, 0});         // paper: US letter
    put(r, 208, {1, 0, 0, 0});         // moire
    put(r, 212, {1, 0});               // remove shadow
    put(r, 214, {1, 0});               // shadow action
    put(r, 244, {0x80, 0, 0, 0});      // text enhance brightness
    put(r, 248, {0x80, 0, 0, 0});      // text enhance contrast
    put(r, 252, {3, 0, 0, 0});         // edge emphasis
    put(r, 256, {1, 0, 0, 0});         // data orientation
    put(r, 272, {4, 0, 0, 0});         // bleed-through threshold
    put(r, 312, {1, 0});               // rotate feeding direction
    // Eight tables of 256 bytes follow each other from offset 320, so the last ends at 320 + 2048
    // = 2368, exactly where the gamma values begin.
    for (size_t curve = 0; curve < 8; ++curve) {
        for (size_t i = 0; i < 256; ++i) {
            r[320 + curve * 256 + i] = static_cast<uint8_t>(i);
        }
    }
    for (size_t gamma = 0; gamma < 8; ++gamma) {
        // The bytes of 0x3F800000, the IEEE form of 1.0, with the highest first: floats have the
        // opposite byte order to the integers above. Eight of them fill offsets 2368 to 2399.
        put(r, 2368 + gamma * 4, {0x3F, 0x80, 0x00, 0x00});  // 1.0, big-endian
    }
    return r;
}

TEST(CapRecord, DefaultPoolGivesTheGoldenRecord) {
    const auto pool = modelPool();
    ASSERT_NE(pool, nullptr);
    const std::vector<uint8_t> record = flatten(*pool);
    // Spelled out as a number although kCapRecordSize exists, so that a change to the constant,
    // and with it to the stored layout, fails here.
    ASSERT_EQ(record.size(), 2540u);
    const std::vector<uint8_t> golden = defaultRecord();
    for (size_t i = 0; i < golden.size(); ++i) {
        // Compared byte by byte so that a failure names the offset, which leads straight to the
        // field in defaultRecord().
        ASSERT_EQ(record[i], golden[i]) << "offset " << i;
    }

    // The export hands out the same bytes.
    std::vector<uint8_t> exported(2540);
    TW_UINT32 version = 0;
    EXPECT_EQ(FlatteningCaps(pool.get(), &version, exported.data(), 2540), 2540u);
    EXPECT_EQ(exported, record);
    EXPECT_EQ(version, 1u);
}

// Each kind of field in its byte order, written and read at its offset.
TEST(CapRecord, FieldsAtTheirOffsetsAndByteOrders) {
    const auto pool = modelPool();
    ASSERT_NE(pool, nullptr);
    void* p = pool.get();
    // As a float 1000 is 0x447A0000 and -1000 differs in the sign bit alone, giving 0xC47A0000;
    // hence 44 7A at offset 220 and C4 7A at 236.
    ASSERT_TRUE(SetCapFloatValue(p, ICAP_BRIGHTNESS, 1000.0f));
    ASSERT_TRUE(SetCapFloatValue(p, BackSideTwin(ICAP_CONTRAST), -1000.0f));
    // A negative integer in four bytes: -472 is 0xFFFFFE28, stored low byte first as 28 FE FF FF
    // at offset 4.
    ASSERT_TRUE(SetCapSIntValue(p, CCAP_VUMM_SCANAREA_X, -472));
    // This gamma sits in the last of the eight slots, 2368 + 7 * 4 = 2396. The float nearest to
    // 2.2 is 0x400CCCCD, written highest byte first.
    ASSERT_TRUE(SetCapFloatValue(p, BackSideTwin(CCAP_VUMM_BLUEGAMMA), 2.2f));
    ASSERT_TRUE(SetCapUIntValue(p, ICAP_PIXELTYPE, TWPT_RGB));
    // The name opens with a 16-bit count, here 3, followed by 16-bit characters, low byte first.
    // It is full of zero bytes, so it must be passed and compared by its size of 66 and not as a C
    // string.
    char name[66] = {3, 0, 'a', 0, 'b', 0, 'c', 0};
    ASSERT_TRUE(SetCapStrValue(p, CCAP_VUMM_FAVORITENAME, name, sizeof name));

    const std::vector<uint8_t> r = flatten(*pool);
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 220, r.begin() + 224),
              (std::vector<uint8_t>{0x44, 0x7A, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 236, r.begin() + 240),
              (std::vector<uint8_t>{0xC4, 0x7A, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 4, r.begin() + 8),
              (std::vector<uint8_t>{0x28, 0xFE, 0xFF, 0xFF}));
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 2396, r.begin() + 2400),
              (std::vector<uint8_t>{0x40, 0x0C, 0xCC, 0xCD}));
    EXPECT_EQ(r[32], TWPT_RGB);
    EXPECT_EQ(r[33], 0);
    // The name field is the record's last: 2474 + 66 = 2540.
    EXPECT_EQ(std::memcmp(r.data() + 2474, name, 66), 0);
}

TEST(CapRecord, RoundTripRestoresEveryField) {
    const auto saved = modelPool();
    ASSERT_NE(saved, nullptr);
    void* s = saved.get();
    // Values are chosen to differ from the initial ones, so a field that was not restored cannot
    // pass unnoticed. Only the horizontal resolution is set here.
    ASSERT_TRUE(SetCapFloatValue(s, ICAP_XRESOLUTION, 200.0f));
    ASSERT_TRUE(SetCapSIntValue(s, CAP_XFERCOUNT, 5));
    ASSERT_TRUE(SetCapFloatValue(s, ICAP_CONTRAST, 333.33334f));
    ASSERT_TRUE(SetCapSIntValue(s, CCAP_VUM_EDGEEMPHASIS, 1));
    ASSERT_TRUE(SetCapUIntValue(s, CAP_DUPLEXENABLED, 1));
    ASSERT_TRUE(SetCapFloatValue(s, BackSideTwin(CCAP_VUMM_GRAYGAMMA), 1.8f));
    uint8_t curve[256];
    MakeGammaTable(1.8f, curve, sizeof curve);
    ASSERT_TRUE(SetCapStrValue(s, BackSideTwin(CCAP_VUMM_GRAYCURVE), reinterpret_cast<char*>(curve), 256));
    char halftone[34] = "Error Diffusion";
    ASSERT_TRUE(SetCapStrValue(s, ICAP_HALFTONES, halftone, sizeof halftone));
    const std::vector<uint8_t> record = flatten(*saved);

    const auto loaded = modelPool();
    ASSERT_NE(loaded, nullptr);
    UnflatteningCaps(loaded.get(), record.data(), static_cast<TW_UINT32>(record.size()), 1);
    // Flattening the loaded pool again checks the fields of the record in one comparison. It
    // cannot see what the record does not keep apart, such as the two resolutions, so those are
    // read directly below.
    EXPECT_EQ(flatten(*loaded), record);
    // One field feeds both resolutions.
    EXPECT_EQ(GetCapFloatValue(loaded.get(), ICAP_XRESOLUTION), 200.0f);
    // The vertical resolution was not set before saving; its 200 comes from the shared field at
    // offset 104.
    EXPECT_EQ(GetCapFloatValue(loaded.get(), ICAP_YRESOLUTION), 200.0f);
    EXPECT_EQ(GetCapSIntValue(loaded.get(), CAP_XFERCOUNT), 5);
}

TEST(CapRecord, HandEditedValues) {
    std::vector<uint8_t> r = defaultRecord();
    put(r, 220, {0x44, 0x7A, 0x00, 0x00});  // brightness 1000
    put(r, 124, {7, 0, 0, 0});              // a paper code without an entry is still taken
    // The bytes of 0x457A0000, which is 4000.0 and so four times the highest contrast.
    put(r, 232, {0x45, 0x7A, 0x00, 0x00});  // contrast 4000: outside its range
    put(r, 2474, {1, 0, 'x', 0});           // favourite name
    const auto pool = modelPool();
    ASSERT_NE(pool, nullptr);
    // A refused value must not end the loading: the contrast at 232 is turned down, yet the name
    // at 2474, far behind it, is still restored.
    pool->Unflatten(r.data(), r.size(), 1);
    EXPECT_EQ(GetCapFloatValue(pool.get(), ICAP_BRIGHTNESS), 1000.0f);
    EXPECT_EQ(GetCapSIntValue(pool.get(), CCAP_VUMM_PAPERSIZE), 7);
    EXPECT_EQ(GetCapFloatValue(pool.get(), ICAP_CONTRAST), 0.0f);  // refused, unchanged
    char name[66] = {};
    GetCapStrValue(pool.get(), CCAP_VUMM_FAVORITENAME, name, sizeof name);
    // Byte 0 is the low byte of the character count, and the first character starts at byte 2.
    EXPECT_EQ(name[0], 1);
    EXPECT_EQ(name[2], 'x');
}

// Another layout, a short record or no data leave the initial values; versions are bit
// flags, so a record that also carries other bits is still this layout.
TEST(CapRecord, OtherVersionsAndShortRecordsAreIgnored) {
    std::vector<uint8_t> r = defaultRecord();
    // C8 is 200, different from the initial 300, so the resolution shows whether the record was
    // applied.
    put(r, 104, {0xC8, 0x00});  // 200 dpi
    struct Case {
        size_t length;
        TW_UINT32 version;
        float expected;
    };
    // Bit 0 marks this layout: versions 1 and 3 have it set and load, 2 and 0 do not and leave
    // 300. Length 2539 is one byte short and is refused as a whole, although the resolution at
    // offset 104 would still be within it.
    for (const Case& c : {Case{2540, 1, 200.0f}, Case{2540, 3, 200.0f}, Case{2540, 2, 300.0f},
                          Case{2540, 0, 300.0f}, Case{2539, 1, 300.0f}, Case{0, 1, 300.0f}}) {
        const auto pool = modelPool();
        ASSERT_NE(pool, nullptr);
        pool->Unflatten(r.data(), c.length, c.version);
        EXPECT_EQ(GetCapFloatValue(pool.get(), ICAP_YRESOLUTION), c.expected)
            << "length " << c.length << " version " << c.version;
    }
    const auto pool = modelPool();
    // The length claims a full record and the version is right, so the null pointer alone has to
    // stop the load.
    UnflatteningCaps(pool.get(), nullptr, 2540, 1);
    EXPECT_EQ(flatten(*pool), defaultRecord());
}

// ---- the preferences keys ----

class CapPreferences : public ::testing::Test {
protected:
    // Must stay declared before file: members are initialised in the order of declaration, and
    // file is built from dir.
    ztq::test::TempDir dir;
    std::filesystem::path file = dir / "com.halvorSystems.ztQ417.plist";
};

TEST_F(CapPreferences, FirstSaveCreatesTheFileAndTheNextOpenLoadsIt) {
    {
        // The inner scope ends the first store and its pool, so what is checked afterwards can
        // come only from the disk.
        Preferences store(file);
        const auto pool = modelPool();
        ASSERT_NE(pool, nullptr);
        EXPECT_FALSE(ztq::ds::GetDataSourcePreference(store).has_value());
        // With no record there is nothing to hand on: the result is false and the pool keeps its
        // initial values, which the next line confirms.
        EXPECT_FALSE(ztq::ds::LoadCustomCapabilities(*pool, store));
        EXPECT_EQ(flatten(*pool), defaultRecord());
        ASSERT_TRUE(SetCapFloatValue(pool.get(), ICAP_XRESOLUTION, 200.0f));
        EXPECT_TRUE(ztq::ds::SaveCustomCapabilities(*pool, store));
    }
    // Read with the property list code and not through Preferences, so that the file itself is
    // checked and not what a store remembers.
    const auto onDisk = plist::readFile(file);
    ASSERT_TRUE(onDisk && onDisk->asDictionary());
    const plist::Dictionary& d = *onDisk->asDictionary();
    ASSERT_NE(d.find("CapDataVersion"), nullptr);
    // The version is written as a string and not as a number, though VersionKeyAsStringOrNumber
    // shows that both are read.
    EXPECT_EQ(*d.find("CapDataVersion"), plist::Value("1"));
    ASSERT_NE(d.find("CapData"), nullptr);
    ASSERT_NE(d.find("CapData")->asData(), nullptr);
    EXPECT_EQ(d.find("CapData")->asData()->size(), 2540u);

    Preferences store(file);
    const auto pool = modelPool();
    EXPECT_TRUE(ztq::ds::LoadCustomCapabilities(*pool, store));
    EXPECT_EQ(GetCapFloatValue(pool.get(), ICAP_XRESOLUTION), 200.0f);
    EXPECT_EQ(GetCapFloatValue(pool.get(), ICAP_YRESOLUTION), 200.0f);

    // Each open reads the file again: another writer's record is seen by a store that
    // was loaded before it.
    ASSERT_TRUE(SetCapFloatValue(pool.get(), ICAP_XRESOLUTION, 600.0f));
    // The first store has already loaded the 200 dpi record. Saving 600 through a second store
    // puts a newer one behind its back, which the next load through the first must pick up.
    Preferences other(file);
    ASSERT_TRUE(ztq::ds::SaveCustomCapabilities(*pool, other));
    const auto next = modelPool();
    EXPECT_TRUE(ztq::ds::LoadCustomCapabilities(*next, store));
    EXPECT_EQ(GetCapFloatValue(next.get(), ICAP_YRESOLUTION), 600.0f);
}

TEST_F(CapPreferences, FailedWriteLeavesTheOldFile) {
    // The folder the file should go into is a plain file: the write cannot happen.
    ztq::test::writeFile(dir / "blocked", "x");
    // A path below a plain file cannot be created whoever runs the test; taking away write
    // permission would not stop a root user.
    Preferences store(dir / "blocked" / "com.halvorSystems.ztQ417.plist");
    const auto pool = modelPool();
    EXPECT_FALSE(ztq::ds::SaveCustomCapabilities(*pool, store));
    EXPECT_EQ(ztq::test::readFile(dir / "blocked"), "x");
}

TEST(CapPreferencesDomain, FileLivesInTheConfigFolder) {
    const auto store = ztq::ds::DataSourcePreferences();
    ASSERT_NE(store, nullptr);
    // This store points at the real configuration folder, so the test looks at its path and saves
    // nothing through it.
    EXPECT_EQ(store->path().filename(), "com.halvorSystems.ztQ417.plist");
    EXPECT_EQ(store->path(), Preferences::pathForDomain("com.halvorSystems.ztQ417"));
}

TEST_F(CapPreferences, SaveKeepsTheKeysOfOtherWriters) {
    // The old CapData of three bytes has to be replaced entirely, while the other two keys belong
    // to someone else and must come through with value and type unchanged.
    plist::Dictionary foreign{{"WindowFrame", "{{10, 20}, {640, 480}}"},
                              {"ExchangeRollerCount", 100000},
                              {"CapData", plist::Data{1, 2, 3}}};
    ASSERT_TRUE(plist::writeFileAtomic(file, plist::Value(foreign)));
    Preferences store(file);
    const auto pool = modelPool();
    ASSERT_TRUE(ztq::ds::SaveCustomCapabilities(*pool, store));

    const auto onDisk = plist::readFile(file);
    ASSERT_TRUE(onDisk && onDisk->asDictionary());
    const plist::Dictionary& d = *onDisk->asDictionary();
    EXPECT_EQ(*d.find("WindowFrame"), plist::Value("{{10, 20}, {640, 480}}"));
    EXPECT_EQ(*d.find("ExchangeRollerCount"), plist::Value(100000));
    EXPECT_EQ(*d.find("CapData"), plist::Value(plist::Data(defaultRecord())));

    // A pool that makes no record removes both keys and still leaves the rest.
    const auto generic = ztq::ds::SetupGeneralCapabilities();
    // The generic pool has no flatten function, so there is no record to write. Saving still
    // succeeds, and it clears the old record instead of leaving one that no longer matches the
    // pool.
    ASSERT_TRUE(ztq::ds::SaveCustomCapabilities(*generic, store));
    // Copied out of the file's value, because that temporary is gone at the end of the statement
    // and a reference into it would dangle.
    const plist::Dictionary after = *plist::readFile(file)->asDictionary();
    EXPECT_FALSE(after.contains("CapData"));
    EXPECT_FALSE(after.contains("CapDataVersion"));
    EXPECT_TRUE(after.contains("WindowFrame"));
}

TEST_F(CapPreferences, VersionKeyAsStringOrNumber) {
    std::vector<uint8_t> r = defaultRecord();
    put(r, 104, {0xC8, 0x00});
    struct Case {
        plist::Value version;
        // Tells whether the version could be read and the record passed to the pool, not whether
        // it was applied. Version "2" shows the difference: it is handed on and the load returns
        // true, but the pool ignores that layout and stays at 300.
        bool handedOn;
        float expected;
    };
    const Case cases[] = {
        {plist::Value("1"), true, 200.0f},   {plist::Value(1), true, 200.0f},
        {plist::Value("2"), true, 300.0f},   {plist::Value("one"), false, 300.0f},
        {plist::Value("-1"), false, 300.0f}, {plist::Value(-1), false, 300.0f},
    };
    for (const Case& c : cases) {
        // The file is written anew for each case and opened by a new store, so no case sees the
        // version of the one before.
        ASSERT_TRUE(plist::writeFileAtomic(
            file,
            plist::Value(plist::Dictionary{{"CapDataVersion", c.version}, {"CapData", plist::Data(r)}})));
        Preferences store(file);
        const auto pool = modelPool();
        EXPECT_EQ(ztq::ds::LoadCustomCapabilities(*pool, store), c.handedOn);
        EXPECT_EQ(GetCapFloatValue(pool.get(), ICAP_XRESOLUTION), c.expected);
    }
}

// A damaged file, a missing key or a key of the wrong kind leave the initial values; the
// damaged file is set aside, not overwritten, when the next good save comes.
TEST_F(CapPreferences, DamagedInputLeavesTheInitialValues) {
    // Cut off in the middle of the data element, as a write that broke off would leave it.
    const std::string damaged = "<?xml version=\"1.0\"?><plist><dict><key>CapData</key><data>AAA";
    ztq::test::writeFile(file, damaged);
    {
        Preferences store(file);
        const auto pool = modelPool();
        EXPECT_FALSE(ztq::ds::GetDataSourcePreference(store).has_value());
        EXPECT_FALSE(ztq::ds::LoadCustomCapabilities(*pool, store));
        EXPECT_EQ(flatten(*pool), defaultRecord());
        // Opening and loading must not alter the damaged file; it is moved aside only by the save
        // that follows.
        EXPECT_EQ(ztq::test::readFile(file), damaged);
        ASSERT_TRUE(ztq::ds::SaveCustomCapabilities(*pool, store));
    }
    EXPECT_EQ(ztq::test::readFile(dir / "com.halvorSystems.ztQ417.plist.damaged"), damaged);
    // After the save the original name holds a readable file with a record, next to the damaged
    // copy under the added suffix.
    EXPECT_TRUE(plist::readFile(file)->asDictionary()->contains("CapData"));

    // In turn: no version, no data, data of the wrong kind, and a record one byte short. The last
    // is filled with 0xFF, so that applying even part of it would show in the comparison.
    const plist::Dictionary broken[] = {
        {{"CapData", plist::Data(defaultRecord())}},
        {{"CapDataVersion", "1"}},
        {{"CapDataVersion", "1"}, {"CapData", "not data"}},
        {{"CapDataVersion", "1"}, {"CapData", plist::Data(2539, 0xFF)}},
    };
    for (const plist::Dictionary& d : broken) {
        ASSERT_TRUE(plist::writeFileAtomic(file, plist::Value(d)));
        Preferences store(file);
        const auto pool = modelPool();
        // The result is not checked here; what counts in all four cases is that the pool still
        // flattens to the initial record.
        ztq::ds::LoadCustomCapabilities(*pool, store);
        EXPECT_EQ(flatten(*pool), defaultRecord());
    }
}

}  // namespace
