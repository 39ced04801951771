// The value conversions: fixed point, the string fields and their bounds, the model's
// identity against the Info.plist values, and the first-failure rule.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "TestAppBundle.h"
#include "VU_TWAINCommon.h"

namespace plist = ztq::plist;
using VU_TWAINCommon::Data;

namespace {

// A TW_FIX32 stands for Whole + Frac / 65536, with Whole signed and Frac unsigned. So 200.5 is 200
// and 32768, and the row for -1.5 is -2 + 32769 / 65536, about -1.49998, one unit of 1/65536
// nearer zero.
TEST(Fix32, FromFloatTruncatesTowardZero) {
    struct Row {
        float value;
        TW_INT16 whole;
        TW_UINT16 frac;
    };
    const Row rows[] = {
        {300.0f, 300, 0},         {-1.5f, -2, 32769},   {200.5f, 200, 32768}, {0.0f, 0, 0},
        {-0.25f, -1, 49153},      {1.0f / 65536, 0, 1}, {32767.0f, 32767, 0}, {-32768.0f, -32768, 1},
        {40000.0f, 32767, 65535},  // beyond the range: the largest value
    };
    for (const Row& r : rows) {
        TW_FIX32 fix{};
        VU_TWAINCommon::floatToFix32(&fix, r.value);
        EXPECT_EQ(fix.Whole, r.whole) << r.value;
        EXPECT_EQ(fix.Frac, r.frac) << r.value;
    }
}

TEST(Fix32, ToFloat) {
    EXPECT_FLOAT_EQ(VU_TWAINCommon::fix32ToFloat(TW_FIX32{200, 32768}), 200.5f);
    EXPECT_FLOAT_EQ(VU_TWAINCommon::fix32ToFloat(TW_FIX32{300, 0}), 300.0f);
    // -2 + 32769 / 65536 is -1.4999847, so the shortened literal needs a tolerance; 1e-5 covers
    // the difference of about 5e-6.
    EXPECT_NEAR(VU_TWAINCommon::fix32ToFloat(TW_FIX32{-2, 32769}), -1.49998f, 1e-5);
}

TEST(Str32, CutToThirtyThreeBytesAndReadWithinTheField) {
    TW_STR32 field;
    // The filler makes a missing terminator visible: strlen would run on over the z bytes.
    std::memset(field, 'z', sizeof field);
    VU_TWAINCommon::str32FromNSData(field, Data(40, 'a'));
    // The field has 34 bytes, so 33 of the 40 are kept and index 33 takes the terminator.
    EXPECT_EQ(std::strlen(field), 33u);
    EXPECT_EQ(field[33], '\0');
    EXPECT_EQ(VU_TWAINCommon::nsDataFromStr32(field), Data(33, 'a'));

    // The field still holds 33 letters from the long text, so a copy that did not clear it first
    // would leave some of them behind the two digits.
    VU_TWAINCommon::str32FromNSData(field, Data{'1', '0'});
    EXPECT_STREQ(field, "10");
    EXPECT_EQ(field[20], '\0');  // zeroed before the copy
    EXPECT_EQ(VU_TWAINCommon::nsDataFromStr32(field), (Data{'1', '0'}));

    // A field without a terminator reads as its first 33 bytes, never past it.
    std::memset(field, 'q', sizeof field);
    EXPECT_EQ(VU_TWAINCommon::nsDataFromStr32(field), Data(33, 'q'));
    VU_TWAINCommon::str32FromNSData(field, Data{});
    // An empty field reads as no value at all, not as an empty Data, so callers have to test the
    // optional.
    EXPECT_EQ(VU_TWAINCommon::nsDataFromStr32(field), std::nullopt);
}

// Byte 0 holds the number of UTF-16 units, the units follow from byte 1, and byte 65 stays zero: 1
// + 64 + 1 = 66 bytes.
TEST(Str64, NameRecordsHoldAtMostThirtyTwoUnits) {
    TW_STR64 field;
    const std::string forty(40, 'N');
    VU_TWAINCommon::str64FromNSStr(field, forty);
    EXPECT_EQ(static_cast<unsigned char>(field[0]), 32);
    // One unit more than the field can hold, so the zero at the end terminates the string built
    // from the array.
    char16_t units[33] = {};
    // The units start at the odd offset 1, so they are copied out instead of being read through a
    // char16_t pointer.
    std::memcpy(units, field + 1, 64);
    EXPECT_EQ(std::u16string(units), std::u16string(32, u'N'));
    EXPECT_EQ(field[65], '\0');
    EXPECT_EQ(VU_TWAINCommon::nsStrFromStr64(field), std::string(32, 'N'));

    VU_TWAINCommon::str64FromNSStr(field, "Gr\xC3\xBC\xC3\x9F");  // "Grüß": 4 units
    // The count is in UTF-16 units, not in bytes: the six UTF-8 bytes make four units.
    EXPECT_EQ(field[0], 4);
    std::memcpy(units, field + 1, 8);
    EXPECT_EQ(units[2], u'\u00FC');
    EXPECT_EQ(VU_TWAINCommon::nsStrFromStr64(field), "Gr\xC3\xBC\xC3\x9F");

    // 31 letters and a character outside the basic plane: the pair is not split.
    VU_TWAINCommon::str64FromNSStr(field, std::string(31, 'a') + "\xF0\x9F\x98\x80");
    // The last character needs two units, 33 in all, so it is dropped whole and the count stays
    // one below the limit.
    EXPECT_EQ(field[0], 31);

    // A count above the field reads as 32 units; a count of 0 is no name.
    field[0] = static_cast<char>(200);
    // As a signed char 200 is -56, so the limit of 32 has to be applied to the unsigned value of
    // the count byte.
    EXPECT_EQ(VU_TWAINCommon::nsStrFromStr64(field)->size(), 32u);
    field[0] = 0;
    EXPECT_EQ(VU_TWAINCommon::nsStrFromStr64(field), std::nullopt);
}

TEST(Str64And255, WholeFieldsAsData) {
    TW_STR64 name;
    // These two calls treat the field as 66 raw bytes: 80 are cut to 66, and even the last byte
    // carries data instead of a terminator.
    VU_TWAINCommon::str64FromNSData(name, Data(80, 7));
    EXPECT_EQ(VU_TWAINCommon::nsDataFromStr64(name), Data(66, 7));
    // The leading 3 is plain data here, and the zeros after the third byte must replace the sevens
    // of the previous call.
    VU_TWAINCommon::str64FromNSData(name, Data{3, 1, 2});
    Data expected(66, 0);
    expected[0] = 3;
    expected[1] = 1;
    expected[2] = 2;
    EXPECT_EQ(VU_TWAINCommon::nsDataFromStr64(name), expected);

    TW_STR255 curve;
    // All 256 bytes carry data, so a full curve has no terminator either.
    VU_TWAINCommon::str255FromNSData(curve, Data(300, 9));
    EXPECT_EQ(VU_TWAINCommon::nsDataFromStr255(curve), Data(256, 9));
    VU_TWAINCommon::str255FromNSData(curve, Data(10, 9));
    Data padded(256, 0);
    std::fill(padded.begin(), padded.begin() + 10, 9);
    EXPECT_EQ(VU_TWAINCommon::nsDataFromStr255(curve), padded);
}

TEST(Pstrcopy, CopiesWithinTheField) {
    TW_STR32 field;
    std::memset(field, 'z', sizeof field);
    pstrcopy(field, "Halvor");
    EXPECT_STREQ(field, "Halvor");
    // The 50 characters are cut to 33 plus the terminator; the text starts at byte 0, with no
    // count in front.
    pstrcopy(field, std::string(50, 'x'));
    EXPECT_EQ(std::strlen(field), 33u);
}

// A code of 0 changes neither output. Any other code clears the flag, and is stored only while the
// stored code is still 0.
TEST(SetResult, KeepsTheFirstFailure) {
    TW_INT16 first = 0;
    bool ok = true;
    VU_TWAINCommon::setResult(0, &first, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(first, 0);
    VU_TWAINCommon::setResult(1, &first, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(first, 1);
    VU_TWAINCommon::setResult(-108, &first, &ok);
    EXPECT_EQ(first, 1);
    // A first failure set elsewhere stays.
    first = 5;
    ok = true;
    // The two outputs are independent: the flag falls although the code -50 is not stored over the
    // 5.
    VU_TWAINCommon::setResult(-50, &first, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(first, 5);
}

// Everything but the three texts stays zero, so the rows below differ only in what is compared.
TW_IDENTITY identity(const char* manufacturer, const char* family, const char* product) {
    TW_IDENTITY id{};
    pstrcopy(id.Manufacturer, manufacturer);
    pstrcopy(id.ProductFamily, family);
    pstrcopy(id.ProductName, product);
    return id;
}

TEST(IsVUDSIdentity, AgainstTheInfoValues) {
    qmk::test::TestAppBundle app;
    app.setInfoValue("VUDSManufacturer", plist::Value("Halvor Systems"));
    app.setInfoValue("VUDSProductFamily", plist::Value("Halvor ZT-Q417 Driver"));
    app.setInfoValue("VUDSProductName", plist::Value("Halvor ZT-Q417 TWAIN"));
    app.install();

    struct Row {
        TW_IDENTITY id;
        bool expected;
    };
    TW_IDENTITY unterminated = identity("Halvor Systems", "Halvor ZT-Q417 Driver", "");
    // All 34 bytes are set, so the comparison has to stop at the field's end by itself. This must
    // happen before the table is built, because the row holds a copy.
    std::memset(unterminated.ProductName, 'H', sizeof unterminated.ProductName);
    // Each refused row differs from the accepted one in a single field. The cut product name and
    // the short manufacturer are prefixes of the expected texts, so a prefix match is not enough.
    const Row rows[] = {
        {identity("Halvor Systems", "Halvor ZT-Q417 Driver", "Halvor ZT-Q417 TWAIN"), true},
        {identity("Halvor Systems", "Halvor ZT-Q417 Driver", ""), false},
        {identity("Halvor Systems", "Halvor ZT-Q417 Driver", "Halvor ZT-Q417 TWAI"), false},
        {identity("Halvor", "Halvor ZT-Q417 Driver", "Halvor ZT-Q417 TWAIN"), false},
        {identity("Halvor Systems", "Other", "Halvor ZT-Q417 TWAIN"), false},
        {unterminated, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(VU_TWAINCommon::isVUDS_Identity(&r.id), r.expected) << r.id.ProductName;
    }
    EXPECT_FALSE(VU_TWAINCommon::isVUDS_Identity(nullptr));
}

TEST(IsVUDSIdentity, NoWhenAnInfoValueIsEmptyOrMissing) {
    // Compared text by text, this identity would equal the empty Info.plist values, yet the answer
    // has to be no.
    const TW_IDENTITY empty = identity("", "", "");
    const TW_IDENTITY some = identity("M", "F", "P");
    {
        // Each case has its own scope, so one bundle is destroyed before the next is built.
        qmk::test::TestAppBundle app;
        app.setInfoValue("VUDSManufacturer", plist::Value(""));
        app.setInfoValue("VUDSProductFamily", plist::Value(""));
        app.setInfoValue("VUDSProductName", plist::Value(""));
        app.install();
        EXPECT_FALSE(VU_TWAINCommon::isVUDS_Identity(&empty));
    }
    {
        // Manufacturer and family match here, which leaves the absent product name as the only
        // reason for the refusal.
        qmk::test::TestAppBundle app;
        app.setInfoValue("VUDSManufacturer", plist::Value("M"));
        app.setInfoValue("VUDSProductFamily", plist::Value("F"));
        app.install();
        EXPECT_FALSE(VU_TWAINCommon::isVUDS_Identity(&some));
    }
    {
        qmk::test::TestAppBundle app;
        app.setInfoValue("VUDSManufacturer", plist::Value("M"));
        app.setInfoValue("VUDSProductFamily", plist::Value("F"));
        app.setInfoValue("VUDSProductName", plist::Value(3));  // not a text
        app.install();
        EXPECT_FALSE(VU_TWAINCommon::isVUDS_Identity(&some));
    }
}

}  // namespace
