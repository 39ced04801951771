/*
 * Tests the property-list values and their XML and binary readers and writers. The format tests
 * send values through serialize() and parse() in both formats. The XML tests use the library as
 * the reference: text, values and error messages from the direct XML code must equal those from
 * the detail functions that go through it. The remaining tests cover number conversion, text and
 * nesting that must be refused, damaged input, and whole-file writes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "TempDir.h"
#include "foundation/PropertyList.h"
#include "foundation/PropertyListLibrary.h"

#include <cmath>

using namespace ztq::plist;

namespace {

Value sample() {
    using namespace std::chrono;
    Dictionary inner{{"flag", true}, {"list", Array{1, "two", 3.5, Array{}, Dictionary{}}}};
    // The date has whole seconds because XML stores no fraction, so one value can round-trip in
    // both formats. The data starts and ends with a zero byte, so a length lost to C-string
    // handling would show.
    return Dictionary{
        {"bool", false},
        {"int", 42},
        {"neg", -2},
        {"real", 0.1},
        {"string",
         "Gr\xC3\xB6\xC3\x9F"
         "e <&>"},
        {"empty", ""},
        {"data", Data{0, 1, 2, 0xFF, 0}},
        {"date", Date(sys_days(2020y / 5 / 17) + 13h + 4min + 5s)},
        {"nested", inner},
    };
}

}  // namespace

// Each TEST_P below runs once per format listed in the INSTANTIATE line, and GetParam() gives the
// current one.
class PropertyListFormats : public ::testing::TestWithParam<Format> {};

TEST_P(PropertyListFormats, EveryKindAndNestingRoundTrips) {
    Value v = sample();
    std::string error;
    auto bytes = serialize(v, GetParam(), &error);
    ASSERT_TRUE(bytes) << error;
    auto back = parse(*bytes, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, v);
    // Kinds are checked on their own, so the test does not rest on how equality treats a boolean
    // beside an integer.
    EXPECT_EQ(back->asDictionary()->find("bool")->kind(), Value::Kind::boolean);
    EXPECT_EQ(back->asDictionary()->find("int")->kind(), Value::Kind::integer);
}

// libplist 2.2 keeps only the raw bits of an integer; sign and unsignedness must survive.
TEST_P(PropertyListFormats, IntegersKeepSignAndWidth) {
    const std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Several entries share their 64 bits and differ only in signedness: -1 and the unsigned
    // maximum, and kMin and 0x8000000000000000. The others lie at the edges of 8 and 32 bits.
    Array values{-1,
                 -2,
                 0,
                 1,
                 -128,
                 255,
                 std::numeric_limits<std::int32_t>::min(),
                 0xFFFFFFFFu,
                 kMin,
                 kMax,
                 std::numeric_limits<std::uint64_t>::max(),
                 0x8000000000000000ull};
    auto bytes = serialize(Value(values), GetParam());
    ASSERT_TRUE(bytes);
    auto back = parse(*bytes);
    ASSERT_TRUE(back);
    ASSERT_EQ(*back, Value(values));
    const Array& a = *back->asArray();
    EXPECT_EQ(a[0].asInt(), -1);
    EXPECT_EQ(a[1].asInt(), -2);
    // All 32 low bits are set; reading them as a signed 32-bit number would give -1.
    EXPECT_EQ(a[7].asInt(), 4294967295);
    EXPECT_EQ(a[8].asInt(), kMin);
    // Entries 8 and 11 have equal bits, so the flag decides whether they read as -2^63 or 2^63.
    EXPECT_FALSE(a[8].asInteger()->isUnsigned);
    EXPECT_TRUE(a[10].asInteger()->isUnsigned);
    EXPECT_EQ(a[10].asUInt(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(a[11].asUInt(), 0x8000000000000000ull);
}

TEST_P(PropertyListFormats, DatesBeforeAndAfterTheEpoch) {
    using namespace std::chrono;
    // XML dates carry whole seconds; the binary form keeps microseconds.
    auto fraction = GetParam() == Format::Binary ? microseconds(123456) : microseconds(0);
    // Property-list dates count from the start of 2001: the first is stored as a negative number,
    // the second is the zero point itself plus the fraction, and the third lies beyond what signed
    // 32-bit Unix seconds can hold.
    Array dates{Date(sys_days(1999y / 12 / 31) + 23h + 59min + 55s + fraction),
                Date(sys_days(2001y / 1 / 1) + fraction), Date(sys_days(2066y / 3 / 1) + fraction)};
    auto back = parse(*serialize(Value(dates), GetParam()));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->asArray()->size(), dates.size());
    for (std::size_t i = 0; i < dates.size(); ++i) {
        // A stored date is a double: microseconds survive to within one.
        auto diff = *(*back->asArray())[i].asDate() - *dates[i].asDate();
        EXPECT_LE(std::chrono::abs(diff), microseconds(1)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Both, PropertyListFormats, ::testing::Values(Format::Xml, Format::Binary));

TEST(PropertyList, XmlKeepsKindsAndKeyOrder) {
    Dictionary d{{"zeta", true}, {"alpha", 1}, {"mid", -1}};
    std::string xml = *toXml(Value(d));
    EXPECT_NE(xml.find("<key>zeta</key>\n\t<true/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<integer>1</integer>"), std::string::npos);
    EXPECT_NE(xml.find("<integer>-1</integer>"), std::string::npos);
    // The keys are neither in ascending nor descending order, so a writer that sorted them would
    // fail one of these two checks.
    EXPECT_LT(xml.find("zeta"), xml.find("alpha"));
    EXPECT_LT(xml.find("alpha"), xml.find("mid"));
}

// The XML text is written directly; it must be the library's own, byte for byte, and
// refuse what the library's path refuses with the same reason.
// Values of every kind and edge that the writers take.
std::vector<Value> writableValues() {
    using namespace std::chrono;
    Array deepData;
    Value nested = Data{1, 2, 3};
    // Each round wraps the previous value, so the blob made last lies outermost. Sizes run from 1
    // byte at depth 0 to 11 * 37 + 1 = 408 bytes at depth 11, which combines different lengths
    // with different indentation.
    for (int depth = 0; depth < 12; ++depth) {
        Data bytes(size_t(depth) * 37 + 1);
        for (size_t i = 0; i < bytes.size(); ++i) {
            // The cast keeps the low byte; at depth 1 the bytes begin 1, 32, 63, and so spread
            // over the base64 alphabet.
            bytes[i] = uint8_t(i * 31 + size_t(depth));
        }
        nested = Array{Value(bytes), nested, Data{}};
    }
    // One array here plus kMaxDepth - 1 from the loop makes exactly kMaxDepth levels, the deepest
    // value the writers accept.
    Value deep = Array{1.5};
    for (int depth = 1; depth < kMaxDepth; ++depth) {
        deep = Array{deep};
    }
    const double nan = std::nan("");
    // Both the writer test and the reader test walk this list, so a value added here must be
    // writable. It includes subnormal reals, both zeros, integers at the 64-bit limits, markup and
    // control characters in text, and roots that are not containers.
    return {
        sample(),
        nested,
        deep,
        Array{},
        Dictionary{},
        Dictionary{{"", ""}, {"a&b<c>\"q'", "x&y<z>\"'\t\n\r\x01 \xC3\xA9\xE2\x82\xAC"}},
        Array{0.0, -0.0, 0.1, 3.0, 1e300, -1e-7, 2.5e-310, 5e-324, 1e16, 1e17, -123456.789, nan, INFINITY,
              -INFINITY},
        Array{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), -1, 0,
              std::numeric_limits<std::uint64_t>::max(), 0x8000000000000000ull},
        Array{Date(sys_days(1999y / 12 / 31) + 23h), Date(sys_days(2001y / 1 / 1) + 1s),
              Dictionary{{"d", true}}},
        "solo",
        Data{},
    };
}

TEST(PropertyList, XmlTextIsTheLibrarys) {
    using namespace std::chrono;
    const std::vector<Value> valid = writableValues();
    for (size_t i = 0; i < valid.size(); ++i) {
        const auto library = detail::libraryEncoding(valid[i], Format::Xml);
        // Asserted first: if the library refused the sample, two empty results would compare equal
        // and prove nothing.
        ASSERT_TRUE(library) << i;
        EXPECT_EQ(toXml(valid[i]), library) << i;
    }
    // Data lines: their length depends on the depth, up to where it stops shrinking;
    // every length of the last line and its padding.
    for (int depth = 0; depth <= 10; ++depth) {
        Array sizes;
        // Consecutive lengths go through each remainder modulo 3 and so each base64 ending: 1 byte
        // ends in "==", 2 bytes in "=", 3 bytes in none.
        for (size_t n = 0; n <= 61; ++n) {
            Data bytes(n);
            for (size_t i = 0; i < n; ++i) {
                bytes[i] = uint8_t(i * 97 + n);
            }
            sizes.emplace_back(std::move(bytes));
        }
        // The 200 bytes under k become 268 base64 characters (67 groups of 4), enough to run over
        // several lines.
        Value nested = Array{sizes, Dictionary{{"k", Data(200, 0xFF)}}};
        // Each added array indents the data by one more level, which changes the room left on a
        // line.
        for (int d = 0; d < depth; ++d) {
            nested = Array{nested};
        }
        EXPECT_EQ(toXml(nested), detail::libraryEncoding(nested, Format::Xml)) << depth;
    }
    int x = 0;
    // Starts as one array and gains kMaxDepth more, one level beyond the deepest accepted value.
    Value tooDeep = Array{};
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        tooDeep = Array{tooDeep};
    }
    // Each value is refused for its own reason: a pointer, an empty value, a broken UTF-8 key, a
    // cut UTF-8 string, too much nesting, and a date in 1900.
    for (const Value& bad : {Value(Dictionary{{"ok", 1}, {"p", Pointer{&x}}}), Value(Array{1, Value()}),
                             Value(Dictionary{{"\xC3", 1}}), Value(Array{"a\xE2\x82"}), tooDeep,
                             Value(Array{Date(sys_days(1900y / 1 / 1))})}) {
        std::string ours, theirs;
        EXPECT_FALSE(toXml(bad, &ours));
        EXPECT_FALSE(detail::libraryEncoding(bad, Format::Xml, &theirs));
        // Callers may see either path's message, so the wording has to match and not just the
        // refusal.
        EXPECT_EQ(ours, theirs);
    }
}

// The direct XML reader gives the library's values wherever it reads a document, and
// leaves every other document, damaged ones too, to the library (the same values or
// the same error).
TEST(PropertyList, PlainXmlReadsAsTheLibraryDoes) {
    // Runs one text through parse() and through the library alone, then compares success, value
    // and error; `what` names the input in a failure message.
    auto same = [](std::string_view text, const std::string& what) {
        std::string ours, theirs;
        const auto a = parse(text, &ours);
        const auto b = detail::libraryParse(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), &theirs);
        EXPECT_EQ(a.has_value(), b.has_value()) << what;
        if (a && b) {
            // NaN is unequal to itself: such values are compared by their text.
            EXPECT_TRUE(*a == *b || toXml(*a) == toXml(*b)) << what;
        }
        // Compared after success too, so a reader that leaves a message behind for good input is
        // noticed.
        EXPECT_EQ(ours, theirs) << what;
    };
    // What our writer forms (specials and CR excepted) is read directly.
    const std::vector<Value> values = writableValues();
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string xml = *toXml(values[i]);
        same(xml, "written " + std::to_string(i));
        // XML parsers turn a carriage return into a line feed, and nan and infinity are not plain
        // decimal numbers; text with any of them must be left to the library.
        const bool plain = xml.find("nan") == std::string::npos &&
                           xml.find("infinity") == std::string::npos && xml.find('\r') == std::string::npos;
        EXPECT_EQ(detail::readPlainXml(xml).has_value(), plain) << i << "\n" << xml.substr(0, 600);
    }
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n";
    // The body goes between the prolog in `head` and the closing plist tag. With `direct` false,
    // readPlainXml() must give nothing, yet parse() must still match the library, be that a value
    // or an error.
    struct Case {
        const char* body;
        bool direct;  // read without the library
    };
    // Pairs of cases mark the border: 18446744073709551615 is read directly, while one more does
    // not fit 64 bits and is not. Whitespace inside data is skipped, so "AAEC" and "/w==" on two
    // lines give the bytes 0, 1, 2, 255. A case marked false is not necessarily invalid;
    // hexadecimal integers and CDATA are simply not handled by the direct reader.
    const Case cases[] = {
        {"<dict><key>a</key><string>&amp;&lt;&gt;&quot;&apos;&#65;&#x20AC;&#x1F600;</string></dict>", true},
        {"<array>\n\t<string/>\n\t<string></string>\n\t<dict/>\n\t<array/>\n\t<true/><false/>\n</array>",
         true},
        {"<array><integer>-9223372036854775808</integer><integer>18446744073709551615</integer>"
         "<integer>0</integer><integer>-0</integer></array>",
         true},
        {"<array><real>1</real><real>-0.5</real><real>1.5e-300</real><real>2E+10</real></array>", true},
        {"<array><data>AAEC\n\t/w==\n</data><data>QUJD</data><data>QQ==</data></array>", true},
        {"<array><date>2001-01-01T00:00:00Z</date><date>1970-01-01T00:00:00Z</date>"
         "<date>2037-12-31T23:59:59Z</date></array>",
         true},
        {"<!-- a --><dict><key></key><integer>1</integer></dict>", false},  // a comment among values
        {"<array><integer>0x10</integer><integer>010</integer><integer>+1</integer></array>", false},
        {"<array><integer>18446744073709551616</integer></array>", false},
        {"<array><real>.5</real></array>", false},
        {"<array><real>nan</real><real>+infinity</real><real>inf</real></array>", false},
        {"<array><string><![CDATA[x<y]]></string></array>", false},
        {"<array><string>a&nbsp;b</string></array>", false},
        {"<array><string>&#0;</string></array>", false},
        {"<array><string>&#xD800;</string></array>", false},
        {"<array><string>\xC3</string></array>", false},
        {"<dict><key>k</key><integer>1</integer><key>k</key><integer>2</integer></dict>", false},
        {"<dict><key>k</key></dict>", false},
        {"<dict><integer>1</integer></dict>", false},
        {"<array><string a=\"1\">x</string></array>", false},
        {"<array><data>QQ=</data><data>Q===</data><data>QQ==QQ==</data><data>!!!!</data></array>", false},
        {"<array><date>2020-02-30T00:00:00Z</date></array>", false},
        {"<array><date>1850-01-01T00:00:00Z</date></array>", false},
        {"<array><date>2020-01-01T00:00:00.5Z</date></array>", false},
        {"<array><true></true></array>", false},
        {"<array><integer/></array>", false},
        {"<array><unknown/></array>", false},
        {"<array><string>a</strin></array>", false},
        {"<array>", false},
    };
    for (const Case& c : cases) {
        const std::string doc = head + c.body + "\n</plist>\n";
        same(doc, c.body);
        // Checked beside same(), because agreement alone would also hold if the direct reader
        // declined everything.
        EXPECT_EQ(detail::readPlainXml(doc).has_value(), c.direct) << c.body;
    }
    // Other prologs and roots, and every cut of a document.
    for (const std::string& doc :
         {std::string("<plist><integer>5</integer></plist>"), std::string("<dict></dict>"),
          std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>\xE9</string></plist>"),
          std::string("<plist version=\"1.0\"/>"), std::string("<plist><true/></plist>trailing"),
          std::string("\xEF\xBB\xBF<plist><true/></plist>"),
          std::string("<plist><true/></plist><!-- end -->"), std::string("<plist>\r\n<true/></plist>")}) {
        // Only agreement is asked for here, not which path read the text. The inputs include a
        // missing prolog, a Latin-1 byte, a byte order mark, trailing text and a CRLF line end.
        same(doc, doc);
    }
    const std::string whole = *toXml(sample());
    // Cuts at lengths 1, 8, 15 and so on; the step of 7 makes them land in tags, text and data
    // alike while keeping the run short.
    for (size_t cut = 1; cut < whole.size(); cut += 7) {
        same(whole.substr(0, cut), "cut at " + std::to_string(cut));
    }
}

TEST(PropertyList, StoredFilesReadAsTheLibraryReadsThem) {
    // Every property list the project ships or keeps as a sample, XML and binary.
    int files = 0;
    for (const char* dir : {"app", "datasource", "plugins", "fuzz"}) {
        // Throws, and so fails the test, if one of these directories does not exist under the
        // source root.
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(std::filesystem::path(ZTQ_SOURCE_DIR) / dir)) {
            if (entry.path().extension() != ".plist") {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            // The extra parentheses around the first iterator keep this from being parsed as a
            // function declaration.
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::string ours, theirs;
            const auto a = parse(bytes, &ours);
            const auto b = detail::libraryParse(
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), &theirs);
            // An assertion, since *b below must not be read when only one side succeeded.
            ASSERT_EQ(a.has_value(), b.has_value()) << entry.path();
            if (a) {
                EXPECT_EQ(*a, *b) << entry.path();
            }
            EXPECT_EQ(ours, theirs) << entry.path();
            ++files;
        }
    }
    // Without this, a wrong source root holding no lists would let the test pass having compared
    // nothing.
    EXPECT_GT(files, 0);
}

TEST(PropertyList, NumbersConvertLikeNumberObjects) {
    EXPECT_EQ(Value(1).asBool(), true);
    EXPECT_EQ(Value(0.0).asBool(), false);
    EXPECT_EQ(Value(true).asInt(), 1);
    // Conversion cuts towards zero, so -2.9 gives -2 and not -3.
    EXPECT_EQ(Value(-2.9).asInt(), -2);
    // A real beyond the range is clamped to the nearest limit; a plain cast would be undefined.
    EXPECT_EQ(Value(1e300).asInt(), std::numeric_limits<std::int64_t>::max());
    // A negative integer keeps its bits when read as unsigned, unlike the real above, which is
    // clamped.
    EXPECT_EQ(Value(-1).asUInt(), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_FALSE(Value("1").asInt());
    EXPECT_FALSE(Value(Data{}).asBool());
    // Equality looks at the kind as well as the number, but not at the signedness of the C++ type
    // a small integer came from.
    EXPECT_NE(Value(5), Value(5.0));
    EXPECT_EQ(Value(5), Value(5ull));
}

TEST(PropertyList, WritersRefuseWhatAFileCannotHold) {
    int x = 0;
    std::string error;
    EXPECT_FALSE(toXml(Value(Dictionary{{"p", Pointer{&x}}}), &error));
    EXPECT_NE(error.find("pointer"), std::string::npos);
    EXPECT_FALSE(toBinary(Value(Array{Value()})));
    // The explicit length 3 keeps the NUL inside the string; built from the literal alone it would
    // end after "a".
    EXPECT_FALSE(toXml(Value(std::string("a\0b", 3))));
    // In order: a lead byte alone, a three-byte sequence cut short, a byte UTF-8 never uses, an
    // overlong form of "/", and an encoded surrogate (U+D800).
    for (const char* bad : {"\xC3", "a\xE2\x82", "\xFF", "\xC0\xAF", "\xED\xA0\x80"}) {
        EXPECT_FALSE(toBinary(Value(Array{bad}))) << bad;
        EXPECT_FALSE(toXml(Value(Dictionary{{bad, 1}}))) << bad;
    }
    // A valid four-byte character must still pass, so the check cannot simply refuse high bytes.
    EXPECT_TRUE(toBinary(Value(Array{"\xF0\x9F\x98\x80"})));
    Value deep = Array{};
    // With the array it starts from, this gives kMaxDepth + 2 levels.
    for (int i = 0; i < kMaxDepth + 1; ++i) {
        deep = Array{deep};
    }
    EXPECT_FALSE(toBinary(deep, &error));
}

TEST(PropertyList, DamagedInputIsAnError) {
    std::string bin = *toBinary(sample());
    // libplist aborts on a string holding a NUL character; such files must be refused.
    std::string nulInBinary = *toBinary(Value(Array{"abc"}));
    // The binary form stores ASCII strings as plain bytes, so the text can be found and patched;
    // replacing the middle letter leaves the stored length right and the NUL as the sole defect.
    nulInBinary[nulInBinary.find("abc") + 1] = '\0';
    using namespace std::string_literals;
    // The last two binary cases lose the trailer, which a reader needs first: one is cut in half,
    // the other keeps the 8-byte header and fills the rest, trailer included, with 0xFF.
    const std::string cases[] = {
        nulInBinary,
        "<plist version=\"1.0\"><string>a\0b</string></plist>"s,
        "<plist version=\"1.0\"><array><string>a&#x00;b</string></array></plist>",
        // What loads must save again: text the writers refuse is refused here too.
        "<plist version=\"1.0\"><array><string>a\xFF</string></array></plist>",
        "<plist version=\"1.0\"><dict><key>\xC0\xAF</key><true/></dict></plist>",
        "",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>",
        "not a plist at all",
        bin.substr(0, bin.size() / 2),
        bin.substr(0, 8) + std::string(40, '\xFF'),
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parse(c, &error)) << c;
        EXPECT_FALSE(error.empty());
    }
}

namespace {

// A binary list of `depth` arrays each holding the next; `cycle` makes the last refer to
// the first.
std::string nestedBinary(unsigned depth, bool cycle) {
    // The header takes 8 bytes, so object 0 starts at offset 8. Arrays with a reference take 3
    // bytes and the empty one takes 1: for depth 3 without a cycle the offsets are 8, 11 and 14,
    // and the table starts at 15.
    std::string body = "bplist00";
    std::vector<std::uint32_t> offsets;
    for (unsigned i = 0; i < depth; ++i) {
        offsets.push_back(static_cast<std::uint32_t>(body.size()));
        const bool last = i + 1 == depth;
        if (last && !cycle) {
            // 0xA0 is an array of no elements and ends the chain; 0xA1 below is an array of one,
            // followed by its reference.
            body += '\xA0';
        } else {
            // References are object indexes, not offsets, stored high byte first in two bytes;
            // depth must therefore stay within 65536.
            unsigned ref = last ? 0 : i + 1;
            body += '\xA1';
            body += static_cast<char>(ref >> 8);
            body += static_cast<char>(ref & 0xFF);
        }
    }
    const std::uint32_t table = static_cast<std::uint32_t>(body.size());
    for (std::uint32_t off : offsets) {
        for (int s = 24; s >= 0; s -= 8) {
            body += static_cast<char>((off >> s) & 0xFF);
        }
    }
    std::string trailer(32, '\0');
    // Offsets take 4 bytes and references 2, matching what was written above.
    trailer[6] = 4;
    trailer[7] = 2;
    for (int i = 0; i < 4; ++i) {
        // The object count and the table offset are 64-bit big-endian fields at 8 and 24; only
        // their low halves are filled. The root index at 16 stays zero, which selects the
        // outermost array.
        trailer[12 + i] = static_cast<char>((depth >> (24 - 8 * i)) & 0xFF);
        trailer[28 + i] = static_cast<char>((table >> (24 - 8 * i)) & 0xFF);
    }
    return body + trailer;
}

}  // namespace

TEST(PropertyList, NestingIsBoundedBeforeTheParserSeesIt) {
    std::string error;
    EXPECT_TRUE(parse(nestedBinary(100, false), &error)) << error;
    // 50000 levels still fit two-byte references, so the list is well formed and its depth is the
    // one ground for refusing it.
    EXPECT_FALSE(parse(nestedBinary(50000, false), &error));
    EXPECT_NE(error.find("deep"), std::string::npos);
    // Array 2 refers back to array 0, so a reader that just followed references would never reach
    // an end.
    EXPECT_FALSE(parse(nestedBinary(3, true), &error));

    // The tags balance, so here too nesting is the sole fault; recursion over 100000 levels could
    // exhaust the stack.
    std::string xml = "<plist version=\"1.0\">";
    for (int i = 0; i < 100000; ++i) {
        xml += "<array>";
    }
    for (int i = 0; i < 100000; ++i) {
        xml += "</array>";
    }
    xml += "</plist>";
    EXPECT_FALSE(parse(xml, &error));
}

TEST(PropertyList, FilesAreWrittenWhole) {
    ztq::test::TempDir dir;
    auto path = dir / "a.plist";
    std::string error;
    ASSERT_TRUE(writeFileAtomic(path, sample(), Format::Binary, &error)) << error;
    auto back = readFile(path, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, sample());
    EXPECT_FALSE(readFile(dir / "missing.plist", &error));
    // The third argument limits the size in bytes; the file is longer than 10.
    EXPECT_FALSE(readFile(path, &error, 10));
    EXPECT_NE(error.find("too large"), std::string::npos);
    int x = 0;
    EXPECT_FALSE(writeFileAtomic(path, Value(Array{Pointer{&x}})));
    // The refused write must leave the earlier content in place.
    EXPECT_EQ(*readFile(path), sample());
    int count = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++count;
    }
    EXPECT_EQ(count, 1);  // no temporary file left behind
}
