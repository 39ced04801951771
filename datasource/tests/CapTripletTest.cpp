// The capability triplets and the model's handlers: state and identifier rules, the side
// selector, linked values, sizes and frames in each unit, papers, the threshold, the scan
// size, the pending-document count and the favourite check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TempDir.h"
#include "caps/CapHelperExports.h"
#include "caps/CapName.h"
#include "caps/CapRecord.h"
#include "caps/CustomCapabilities.h"
#include "entry/ClientApp.h"
#include "foundation/Preferences.h"
#include "model/HalvZTDS.h"
#include "support/ClientIdentity.h"
#include "support/NativeContainers.h"
#include "vscanner/ScannerProtocol.h"

namespace {

namespace plist = ztq::plist;
using ztq::ds::test::BlockBytes;
using ztq::ds::test::ContainerBytes;
using ztq::ds::test::LoadAt;

// The id under which the pool holds the back side's brightness. It is a compile-time constant, so
// the tests and the case table below can name it as they name ICAP_BRIGHTNESS.
constexpr TW_UINT16 kBackBrightness = BackSideTwin(ICAP_BRIGHTNESS);

// Takes the name of a parameterized test from the `name` field of its case. GoogleTest wants these
// names unique within a suite and made of letters and digits, so a case name must have no spaces,
// dashes or other punctuation.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

// A scanner object that answers the status queries from its fields.
class FakeScanner : public CHalvZT {
public:
    FakeScanner() : CHalvZT(SScannerDesc{}) {}

    // The key is compared by content. A known key fills `value`; for other keys `value` is left as
    // the caller had it and the result is still 0. The batch query returns `batchResult` beside
    // the count, so a test can pair a usable count with a non-zero result, as the case with 2
    // pages and 0x400000 does.
    uint32_t GetStatus(const char* key, StatusValue& value) override {
        if (std::strcmp(key, "DocumentReadyStatus") == 0) {
            value = documentReady;
            return 0;
        }
        if (std::strcmp(key, "BatchTransferCount") == 0) {
            value = batchCount;
            return batchResult;
        }
        return 0;
    }
    // Writes the session flags and the continue mode directly. The three together decide which of
    // the two status queries the pending-document count relies on, so a test has to set them
    // before it asks for the count.
    void SetBatch(bool batch, bool reserved, bool continueMode) {
        Session().param.bBatch = batch ? 1 : 0;
        Session().param.bReserved = reserved ? 1 : 0;
        SetPageEndedInContinueMode(continueMode);
    }

    // The defaults describe an empty feeder, no batch pages and queries that succeed. A test
    // changes just the fields its case is about.
    uint32_t documentReady = 0;
    uint32_t batchCount = 0;
    uint32_t batchResult = 0;
};

// The model data source, opened on the model pool with the shipped paper list and a
// preferences file of its own.
class TestDS : public CHalvZTDS {
public:
    explicit TestDS(const std::filesystem::path& prefsFile) {
        mPreferences = std::make_shared<ztq::Preferences>(prefsFile);
    }
    // Stands in for the real open sequence: build the capabilities, load the paper list, and enter
    // kDSOpen last. If the list cannot be read or is not an array, the state is not raised and the
    // fixture's assertion stops the test before its body.
    bool Open() {
        if (!SetupCapabilities()) {
            return false;
        }
        const std::optional<plist::Value> papers = plist::readFile(ZTQ_DS_RESOURCES_DIR "/ZTPaperSize.plist");
        if (!papers || papers->asArray() == nullptr) {
            return false;
        }
        mCapLists.originalPapers = *papers->asArray();
        SetState(kDSOpen);
        return true;
    }
    using CDataSource::SetState;
    ztq::Preferences& Prefs() { return *mPreferences; }
    plist::Array& CustomPapers() { return mCapLists.customPapers; }
    // Ownership goes to the data source, and the returned reference lets the test go on changing
    // the answers. The reference is bound before the move and stays good after it, because moving
    // a unique_ptr does not move the object. It ends when `mScanner` is replaced or the data
    // source is destroyed.
    FakeScanner& UseFakeScanner() {
        auto scanner = std::make_unique<FakeScanner>();
        FakeScanner& fake = *scanner;
        mScanner = std::move(scanner);
        return fake;
    }
    // Sets the transfer counters as they would stand in the middle of a job. The argument order is
    // not that of the PendingCase fields, which put `transferred` first; two of the arguments are
    // integers, so a swap would compile.
    void SetTransferState(bool pagePending, TW_INT32 pendingPages, TW_INT32 transferred) {
        mPagePending = pagePending ? 1 : 0;
        mPendingPages = pendingPages;
        mPagesTransferred = transferred;
    }
    void SetDetectedSize(float width, float length) {
        mDetectedWidth = width;
        mDetectedLength = length;
    }
    // Stores the whole pool, flattened as it is now, as the record an automatic favourite is
    // compared with. Settings changed after this call count as a difference.
    void TakeSnapshot() { mCapSnapshot = GetCapPool()->Flatten(nullptr); }
};

// A one-value container of `itemType` with `value` in its word (FIX32 converted).
ContainerBytes oneValue(TW_UINT16 itemType, double value) {
    // Other types go through int32_t first, because converting a negative double straight to an
    // unsigned type is undefined. A count of -2 becomes 0xFFFFFFFE, whose low 16 bits are -2 again
    // for a TWTY_INT16 item. A fraction is cut off.
    const TW_UINT32 word = itemType == TWTY_FIX32 ? FloatToFix32(static_cast<float>(value))
                                                  : static_cast<TW_UINT32>(static_cast<int32_t>(value));
    return ContainerBytes().u16(itemType).pad(2).u32(word);
}

// Builds a one-value container with the type at offset 0, two bytes of padding, and the edges from
// offset 4 on in the order left, top, right, bottom. The right edge is therefore at offset 12,
// where the frame tests read it back. These are edges, not a width and a height.
ContainerBytes frameValue(float left, float top, float right, float bottom) {
    return ContainerBytes()
        .u16(TWTY_FRAME)
        .pad(2)
        .u32(FloatToFix32(left))
        .u32(FloatToFix32(top))
        .u32(FloatToFix32(right))
        .u32(FloatToFix32(bottom));
}

// The item type a client uses for each capability the tables set.
TW_UINT16 clientType(TW_UINT16 id) {
    // The type matters because a handler may refuse a value sent under another one: an ordinary
    // client's threshold has to be FIX32, not UINT16. The custom capabilities fall to the default,
    // INT32. Frames and deliberately mistyped values do not come through here; their tests build
    // the container themselves.
    switch (id) {
        case CAP_XFERCOUNT:
            return TWTY_INT16;
        case CAP_DUPLEXENABLED:
        case CAP_AUTOFEED:
        case CAP_AUTOSCAN:
        case CAP_FEEDERENABLED:
        case ICAP_AUTOMATICDESKEW:
            return TWTY_BOOL;
        case ICAP_PIXELTYPE:
        case ICAP_BITDEPTH:
        case ICAP_SUPPORTEDSIZES:
        case ICAP_UNITS:
            return TWTY_UINT16;
        case ICAP_XRESOLUTION:
        case ICAP_YRESOLUTION:
        case ICAP_BRIGHTNESS:
        case ICAP_CONTRAST:
        case ICAP_THRESHOLD:
            return TWTY_FIX32;
        default:
            return TWTY_INT32;
    }
}

class CapTriplets : public ::testing::Test {
protected:
    // The client is identified before the data source opens, and a failed open is fatal, so
    // GoogleTest skips the test body. The identity is set on the class and not on an object of the
    // fixture; TearDown has to forget it, or the client chosen by one test would still be there
    // for the next.
    void SetUp() override {
        CClientApp::Identify(identity("Some Maker", "Some Scanning App"), false);
        ASSERT_TRUE(ds.Open());
    }
    void TearDown() override { CClientApp::Forget(); }

    static TW_IDENTITY identity(const char* manufacturer, const char* product) {
        return ztq::ds::test::ClientIdentity(manufacturer, product);
    }

    // MSG_SET with `container`; the return code, and the condition code in `*cc`.
    TW_UINT16 set(TW_UINT16 id, const ContainerBytes& container, TW_UINT16* cc = nullptr,
                  TW_UINT16 conType = TWON_ONEVALUE) {
        // The test owns the container it sends and frees it whatever the outcome. The condition
        // code is fetched right after a failure, before another call can replace it. After a
        // success it is not asked for and `*cc` becomes TWCC_SUCCESS, so a code left from an
        // earlier request cannot show up here.
        TW_CAPABILITY cap = {id, conType, container.toHandle()};
        const TW_UINT16 rc = ds.SetCapability(nullptr, &cap);
        ztq::ds::containerMemory().free(cap.hContainer);
        if (cc != nullptr) {
            *cc = rc == TWRC_SUCCESS ? TWCC_SUCCESS : ds.GetConditionCode();
        }
        return rc;
    }
    // Shorthand for a plain number, wrapped as a one-value container of the type `clientType`
    // gives for the capability. The result and `*cc` are those of the overload above.
    TW_UINT16 set(TW_UINT16 id, double value, TW_UINT16* cc = nullptr) {
        return set(id, oneValue(clientType(id), value), cc);
    }

    // `conType` and `bytes` are filled after a success alone, and `cc` is fetched after a failure
    // alone. A test must know that `rc` is TWRC_SUCCESS before it relies on offsets in `bytes`,
    // which is otherwise empty.
    struct Reply {
        TW_UINT16 rc = TWRC_FAILURE;
        TW_UINT16 cc = TWCC_SUCCESS;
        TW_UINT16 conType = 0;
        std::vector<uint8_t> bytes;
    };
    // Sends one of the four query messages; a message that is not one of the three GET forms is
    // treated as MSG_RESET. The container type and handle start empty, so what the reply holds was
    // put there by the handler.
    Reply query(TW_UINT16 message, TW_UINT16 id) {
        TW_CAPABILITY cap = {id, 0, nullptr};
        Reply reply;
        switch (message) {
            case MSG_GET:
                reply.rc = ds.GetCapability(nullptr, &cap);
                break;
            case MSG_GETCURRENT:
                reply.rc = ds.GetCurrentCapability(nullptr, &cap);
                break;
            case MSG_GETDEFAULT:
                reply.rc = ds.GetDefaultCapability(nullptr, &cap);
                break;
            default:
                reply.rc = ds.ResetCapability(nullptr, &cap);
                break;
        }
        EXPECT_EQ(cap.Cap, id) << "the request's Cap is never changed";
        if (reply.rc != TWRC_SUCCESS) {
            reply.cc = ds.GetConditionCode();
            return reply;
        }
        reply.conType = cap.ConType;
        reply.bytes = BlockBytes(cap.hContainer);
        return reply;
    }
    // The FIX32 one value a query answers, as a float.
    float fixReply(TW_UINT16 message, TW_UINT16 id) {
        // A one-value container has its item type at offset 0 and the item at offset 4, the layout
        // `oneValue` builds. The type is checked first because the same 32 bits mean something
        // else as an integer.
        const Reply reply = query(message, id);
        EXPECT_EQ(reply.rc, TWRC_SUCCESS) << std::hex << id;
        EXPECT_EQ(reply.conType, TWON_ONEVALUE);
        EXPECT_EQ(LoadAt<uint16_t>(reply.bytes, 0), TWTY_FIX32);
        return Fix32ToFloat(LoadAt<uint32_t>(reply.bytes, 4));
    }

    // Reads the pool itself and not a triplet, so no unit conversion, side selection or threshold
    // calculation comes between. Scan areas read this way are in internal units, 1200 to the inch,
    // whatever ICAP_UNITS says.
    float value(TW_UINT16 id) { return GetCapFloatValue(ds.GetCapPool(), id); }
    // Writes the pool directly, so the linked values do not move: putting a paper code leaves the
    // scan area as it was. That is how the tests build combinations which a MSG_SET would have
    // changed. The assertion leaves this helper and marks the test as failed, but the test body
    // runs on.
    void put(TW_UINT16 id, float v) {
        ASSERT_TRUE(SetCapFloatValue(ds.GetCapPool(), id, v)) << std::hex << id;
    }
    // Encodes the UTF-8 name into a text item of 66 bytes: one count byte and then two-byte units.
    // The 32 units a name may have take 1 + 64 = 65 bytes, so they fit. The full item is stored,
    // not just the part in use.
    void setName(TW_UINT16 id, const std::string& name) {
        char item[66];
        ASSERT_TRUE(ztq::ds::EncodeCapName(name, reinterpret_cast<uint8_t*>(item), sizeof item));
        ASSERT_TRUE(SetCapStrValue(ds.GetCapPool(), id, item, sizeof item));
    }
    // Gives x, y, width and height, in that order and in internal units. Frames hold edges
    // instead, so a comparison with a frame has to subtract left from right and top from bottom.
    std::vector<float> area() {
        return {value(CCAP_VUMM_SCANAREA_X), value(CCAP_VUMM_SCANAREA_Y), value(CCAP_VUMM_SCANAREA_WIDTH),
                value(CCAP_VUMM_SCANAREA_HEIGHT)};
    }
    // Reads the default and not the current value. Tests use it where a fallback paper is
    // expected, because the default code may be 0 or another one and the expected width depends on
    // it.
    int32_t defaultPaper() {
        int32_t code = 0;
        ds.GetCapPool()->GetCapability(CCAP_VUMM_PAPERSIZE)->ReadValue(&code, kCapDefault);
        return code;
    }

    // Declared before `ds` because members are destroyed in reverse order: the data source, which
    // has its preferences file in this directory, goes first. The constructor of `ds` also needs
    // the path to exist as a member by then.
    ztq::test::TempDir dir;
    TestDS ds{dir / "prefs.plist"};
};

// ---------------------------------------------------------------------------------------
// Triplet rules

TEST_F(CapTriplets, StateAndRequestErrors) {
    TW_UINT16 cc = 0;
    // Unknown capability, no data, read-only.
    EXPECT_EQ(query(MSG_GET, 0x1234).cc, TWCC_CAPUNSUPPORTED);
    EXPECT_EQ(ds.GetCapability(nullptr, nullptr), TWRC_FAILURE);
    EXPECT_EQ(ds.GetConditionCode(), TWCC_BADVALUE);
    EXPECT_EQ(ds.SetCapability(nullptr, nullptr), TWRC_FAILURE);
    EXPECT_EQ(ds.GetConditionCode(), TWCC_BADVALUE);
    // The value is well formed and of the right type, so the refusal can come from the operation
    // alone. It is told apart from a bad value by TWCC_CAPBADOPERATION.
    EXPECT_EQ(set(ICAP_PHYSICALWIDTH, oneValue(TWTY_FIX32, 100), &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPBADOPERATION);
    // 250 is not among the resolutions on offer. The refused set must leave the earlier value in
    // place, which the check for 300 confirms.
    EXPECT_EQ(set(ICAP_XRESOLUTION, 250, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    EXPECT_EQ(value(ICAP_XRESOLUTION), 300.0f);

    // Enabled: queries still answer, SET and RESET do not.
    ds.SetState(kDSEnabled);
    EXPECT_EQ(query(MSG_GETCURRENT, ICAP_XRESOLUTION).rc, TWRC_SUCCESS);
    EXPECT_EQ(query(MSG_RESET, ICAP_XRESOLUTION).cc, TWCC_SEQERROR);
    EXPECT_EQ(set(ICAP_XRESOLUTION, 200, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_SEQERROR);
    // A closed data source refuses even a query, whereas an enabled one still answers queries.
    // Both refusals carry TWCC_SEQERROR, which tells the client that the state is wrong and not
    // the request.
    ds.SetState(kDSClosed);
    EXPECT_EQ(query(MSG_GET, ICAP_XRESOLUTION).cc, TWCC_SEQERROR);
}

TEST_F(CapTriplets, CurrentDefaultAndReset) {
    // The set moves the Y resolution to 600 as well. The check after the reset depends on this: X
    // returns to 300 while Y stays at 600, so a reset does not run the links that a set runs.
    ASSERT_EQ(set(ICAP_XRESOLUTION, 600), TWRC_SUCCESS);
    EXPECT_FLOAT_EQ(fixReply(MSG_GETCURRENT, ICAP_XRESOLUTION), 600.0f);
    EXPECT_FLOAT_EQ(fixReply(MSG_GETDEFAULT, ICAP_XRESOLUTION), 300.0f);
    // GET answers the whole enumeration with its current index.
    const Reply all = query(MSG_GET, ICAP_XRESOLUTION);
    EXPECT_EQ(all.conType, TWON_ENUMERATION);
    // In an enumeration the item count is at offset 4 and the current index at offset 8. Six
    // resolutions are offered and the index counts from zero, so 5 is the last of them, the 600
    // set above.
    EXPECT_EQ(LoadAt<uint32_t>(all.bytes, 4), 6u);
    EXPECT_EQ(LoadAt<uint32_t>(all.bytes, 8), 5u);
    // RESET answers and keeps the default; linked values stay as they were.
    EXPECT_FLOAT_EQ(fixReply(MSG_RESET, ICAP_XRESOLUTION), 300.0f);
    EXPECT_EQ(value(ICAP_XRESOLUTION), 300.0f);
    EXPECT_EQ(value(ICAP_YRESOLUTION), 600.0f);
    // An array has no single value: the current value is the whole list.
    const Reply caps = query(MSG_GETCURRENT, CAP_SUPPORTEDCAPS);
    ASSERT_EQ(caps.rc, TWRC_SUCCESS);
    EXPECT_EQ(caps.conType, TWON_ARRAY);
    // An array has its item count at offset 4 too. The number is exact, so a change to the list of
    // supported capabilities has to be followed here.
    EXPECT_EQ(LoadAt<uint32_t>(caps.bytes, 4), 38u);
}

TEST_F(CapTriplets, SideSelectorAddressesFrontBackOrBoth) {
    struct Case {
        int side;
        float front;
        float back;
    };
    for (const Case& c : {Case{-1, 0, 500}, Case{1, 500, 0}, Case{0, 500, 500}}) {
        // Both sides go back to 0 before each case. Without this the 500 written to the back in
        // the first case would still be there in the second, where the back has to read 0.
        put(ICAP_BRIGHTNESS, 0);
        put(kBackBrightness, 0);
        put(CCAP_VUM_SIDESELECT, static_cast<float>(c.side));
        ASSERT_EQ(set(ICAP_BRIGHTNESS, 500), TWRC_SUCCESS) << c.side;
        EXPECT_EQ(value(ICAP_BRIGHTNESS), c.front) << c.side;
        EXPECT_EQ(value(kBackBrightness), c.back) << c.side;
    }
    // Reading: 0 and 1 read the front, -1 the back.
    put(ICAP_CONTRAST, 333.33334f);
    put(BackSideTwin(ICAP_CONTRAST), -333.33334f);
    for (const auto& [side, expected] : {std::pair{0, 333.33334f}, {1, 333.33334f}, {-1, -333.33334f}}) {
        put(CCAP_VUM_SIDESELECT, static_cast<float>(side));
        // FIX32 keeps steps of 1/65536, so a third does not come back exactly and the comparison
        // needs a tolerance. The opposite signs of the two values show which side answered.
        EXPECT_NEAR(fixReply(MSG_GETCURRENT, ICAP_CONTRAST), expected, 1e-3) << side;
    }
    // A capability without a twin is the same on every side.
    put(CCAP_VUM_SIDESELECT, -1);
    // The selector still points at the back here. The set has to reach the one value there is, and
    // not fail for want of a back twin.
    EXPECT_EQ(set(ICAP_XRESOLUTION, 200), TWRC_SUCCESS);
    EXPECT_EQ(value(ICAP_XRESOLUTION), 200.0f);
    // A refused back value fails the set and leaves the front alone.
    put(CCAP_VUM_SIDESELECT, 0);
    EXPECT_EQ(set(CCAP_VUMM_GRAYGAMMA, oneValue(TWTY_INT32, 2)), TWRC_FAILURE);
}

TEST_F(CapTriplets, RecognizeDirectionIsHiddenFromOneClient) {
    EXPECT_EQ(query(MSG_GET, CCAP_VUM_RECOGNIZE_DIRECTION).rc, TWRC_SUCCESS);
    // The client changes while the data source stays open, and the answers change at once, so the
    // rule is applied at each request and not fixed at the open. All four queries and the set then
    // act as if the capability did not exist.
    CClientApp::Identify(identity("NewSoftInc", "ScanModule"), false);
    for (TW_UINT16 message : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_RESET}) {
        EXPECT_EQ(query(message, CCAP_VUM_RECOGNIZE_DIRECTION).cc, TWCC_CAPUNSUPPORTED) << message;
    }
    TW_UINT16 cc = 0;
    EXPECT_EQ(set(CCAP_VUM_RECOGNIZE_DIRECTION, 1, &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_CAPUNSUPPORTED);
}

// ---------------------------------------------------------------------------------------
// Linked values

struct LinkCase {
    const char* name;
    // Written straight to the pool in this order, without links, before the set under test. What
    // is not listed keeps the default from the open, and several cases build on that: the one that
    // sends -2 expects the default transfer count of -1 to remain.
    std::vector<std::pair<TW_UINT16, float>> before;
    TW_UINT16 capability;
    double setTo;
    TW_UINT16 expectedCode;
    // Just the capabilities listed here are checked. A link that moves some further value goes
    // unnoticed until that value is added to the case.
    std::vector<std::pair<TW_UINT16, float>> after;
};

// Runs the fixture once for each LinkCase, with a newly opened data source each time, so no case
// sees the values of another.
class CapLinks : public CapTriplets, public ::testing::WithParamInterface<LinkCase> {};

// The return code is dropped because the condition code carries the same news: `set` reports
// TWCC_SUCCESS exactly when the return code was TWRC_SUCCESS. Success does not mean that the value
// was stored. In gray a threshold of 200 is accepted while the threshold stays at 128, and a scan
// width of 3000 without a custom area is accepted while the area becomes that of the paper, 6992
// by 9921.
TEST_P(CapLinks, SetMovesTheLinkedValues) {
    const LinkCase& c = GetParam();
    for (const auto& [id, v] : c.before) {
        put(id, v);
    }
    TW_UINT16 cc = 0;
    set(c.capability, c.setTo, &cc);
    EXPECT_EQ(cc, c.expectedCode);
    for (const auto& [id, v] : c.after) {
        EXPECT_FLOAT_EQ(value(id), v) << "capability 0x" << std::hex << id;
    }
}

// Areas are in 1/1200 inch, cut to whole units: A5 is 148 by 210 mm, and 148 / 25.4 x 1200 gives
// 6992, 210 gives 9921. US legal, 8.5 by 14 inches, is 10200 by 16800. The moire setting depends
// on the resolution: from 2 it goes to 1 at 400 and to 3 at 300, and stays 2 at 200. Choosing the
// paper already chosen leaves the area alone, so a narrowed area survives a repeated set. The
// threshold moves both brightnesses even with the front selected.
INSTANTIATE_TEST_SUITE_P(
    Table, CapLinks,
    ::testing::Values(
        LinkCase{"Resolution400",
                 {{CCAP_VUM_REDUCE_MOIRE, 2}, {CCAP_VUM_AUTORESOLUTION, 1}},
                 ICAP_XRESOLUTION,
                 400,
                 TWCC_SUCCESS,
                 {{ICAP_XRESOLUTION, 400},
                  {ICAP_YRESOLUTION, 400},
                  {CCAP_VUM_REDUCE_MOIRE, 1},
                  {CCAP_VUM_AUTORESOLUTION, 0}}},
        LinkCase{"Resolution300FromMoire2",
                 {{ICAP_XRESOLUTION, 600}, {ICAP_YRESOLUTION, 600}, {CCAP_VUM_REDUCE_MOIRE, 2}},
                 ICAP_YRESOLUTION,
                 300,
                 TWCC_SUCCESS,
                 {{ICAP_XRESOLUTION, 300}, {CCAP_VUM_REDUCE_MOIRE, 3}}},
        LinkCase{"Resolution200KeepsMoire",
                 {{CCAP_VUM_REDUCE_MOIRE, 2}},
                 ICAP_XRESOLUTION,
                 200,
                 TWCC_SUCCESS,
                 {{ICAP_YRESOLUTION, 200}, {CCAP_VUM_REDUCE_MOIRE, 2}}},
        LinkCase{"RefusedResolutionChangesNothing",
                 {{CCAP_VUM_AUTORESOLUTION, 1}},
                 ICAP_XRESOLUTION,
                 250,
                 TWCC_BADVALUE,
                 {{ICAP_YRESOLUTION, 300}, {CCAP_VUM_AUTORESOLUTION, 1}}},
        LinkCase{"XferCountZeroKeepsTheOld",
                 {{CAP_XFERCOUNT, 7}},
                 CAP_XFERCOUNT,
                 0,
                 TWCC_BADVALUE,
                 {{CAP_XFERCOUNT, 7}}},
        LinkCase{"XferCountBelowMinusOne", {}, CAP_XFERCOUNT, -2, TWCC_BADVALUE, {{CAP_XFERCOUNT, -1}}},
        LinkCase{"XferCountFiveEndsAutoFeed",
                 {},
                 CAP_XFERCOUNT,
                 5,
                 TWCC_SUCCESS,
                 {{CAP_XFERCOUNT, 5}, {CAP_AUTOFEED, 0}, {CAP_AUTOSCAN, 0}}},
        LinkCase{"XferCountAllEndsDuplex",
                 {{CAP_XFERCOUNT, 3}, {CAP_DUPLEXENABLED, 1}},
                 CAP_XFERCOUNT,
                 -1,
                 TWCC_SUCCESS,
                 {{CAP_DUPLEXENABLED, 0}}},
        LinkCase{"DuplexTakesEveryPage",
                 {{CAP_XFERCOUNT, 1}, {CCAP_VUM_FOLDLARGESIZE, 1}},
                 CAP_DUPLEXENABLED,
                 1,
                 TWCC_SUCCESS,
                 {{CAP_XFERCOUNT, -1}, {CCAP_VUM_FOLDLARGESIZE, 0}}},
        LinkCase{"AutoScanMovesAutoFeed",
                 {{CAP_XFERCOUNT, 4}, {CAP_AUTOFEED, 0}, {CAP_AUTOSCAN, 0}},
                 CAP_AUTOSCAN,
                 1,
                 TWCC_SUCCESS,
                 {{CAP_XFERCOUNT, -1}, {CAP_AUTOFEED, 1}, {CAP_AUTOSCAN, 1}}},
        LinkCase{"AutoFeedOff",
                 {{CAP_XFERCOUNT, 4}},
                 CAP_AUTOFEED,
                 0,
                 TWCC_SUCCESS,
                 {{CAP_XFERCOUNT, 4}, {CAP_AUTOFEED, 0}, {CAP_AUTOSCAN, 0}}},
        LinkCase{"FeederOffEndsAutoFeed",
                 {},
                 CAP_FEEDERENABLED,
                 0,
                 TWCC_SUCCESS,
                 {{CAP_AUTOFEED, 0}, {CAP_AUTOSCAN, 0}}},
        LinkCase{"GrayGivesEightBits",
                 {{CCAP_VUM_DETECTPAGETYPE, 1}},
                 ICAP_PIXELTYPE,
                 TWPT_GRAY,
                 TWCC_SUCCESS,
                 {{ICAP_BITDEPTH, 8}, {CCAP_VUM_DETECTPAGETYPE, 0}}},
        LinkCase{"OneBitIsBlackAndWhite",
                 {{ICAP_PIXELTYPE, TWPT_RGB}, {ICAP_BITDEPTH, 8}},
                 ICAP_BITDEPTH,
                 1,
                 TWCC_SUCCESS,
                 {{ICAP_PIXELTYPE, TWPT_BW}}},
        LinkCase{"EightBitsFromBlackAndWhiteIsGray",
                 {},
                 ICAP_BITDEPTH,
                 8,
                 TWCC_SUCCESS,
                 {{ICAP_PIXELTYPE, TWPT_GRAY}}},
        LinkCase{
            "AutomaticDeskewIsDeskew", {}, ICAP_AUTOMATICDESKEW, 1, TWCC_SUCCESS, {{CCAP_VUM_DESKEW, 1}}},
        LinkCase{"SupportedSizeA5",
                 {{CCAP_VUMM_PAPERSIZE, 9}, {CCAP_VUM_DETECTPAGESIZE, 1}},
                 ICAP_SUPPORTEDSIZES,
                 TWSS_A5,
                 TWCC_SUCCESS,
                 {{CCAP_VUMM_PAPERSIZE, 1},
                  {CCAP_VUMM_SCANAREA_WIDTH, 6992},
                  {CCAP_VUMM_SCANAREA_HEIGHT, 9921},
                  {CCAP_VUM_DETECTPAGESIZE, 0}}},
        LinkCase{
            "SupportedSizeGrowsTheArea",
            {{CCAP_VUMM_PAPERSIZE, 1}, {CCAP_VUMM_SCANAREA_WIDTH, 6992}, {CCAP_VUMM_SCANAREA_HEIGHT, 9921}},
            ICAP_SUPPORTEDSIZES,
            TWSS_USLEGAL,
            TWCC_SUCCESS,
            {{CCAP_VUMM_PAPERSIZE, 8},
             {CCAP_VUMM_SCANAREA_WIDTH, 10200},
             {CCAP_VUMM_SCANAREA_HEIGHT, 16800}}},
        LinkCase{"SamePaperKeepsTheArea",
                 {{CCAP_VUMM_PAPERSIZE, 9},
                  {CCAP_VUMM_SCANAREA_X, 100},
                  {CCAP_VUMM_SCANAREA_WIDTH, 5000},
                  {CCAP_VUMM_SCANAREA_HEIGHT, 7000}},
                 CCAP_VUMM_PAPERSIZE,
                 9,
                 TWCC_SUCCESS,
                 {{CCAP_VUMM_SCANAREA_X, 100}, {CCAP_VUMM_SCANAREA_WIDTH, 5000}}},
        LinkCase{"LargestPaperIsThePhysicalSize",
                 {{CCAP_VUMM_PAPERSIZE, 9}},
                 CCAP_VUMM_PAPERSIZE,
                 -1,
                 TWCC_SUCCESS,
                 {{CCAP_VUMM_SCANAREA_WIDTH, 10208}, {CCAP_VUMM_SCANAREA_HEIGHT, 16800}}},
        LinkCase{"ScanAreaFollowsThePaperWithoutCustomArea",
                 {{CCAP_VUMM_PAPERSIZE, 1}, {CCAP_VUMM_CUSTOM_SCANAREA, 0}},
                 CCAP_VUMM_SCANAREA_WIDTH,
                 3000,
                 TWCC_SUCCESS,
                 {{CCAP_VUMM_SCANAREA_WIDTH, 6992}, {CCAP_VUMM_SCANAREA_HEIGHT, 9921}}},
        LinkCase{"ScanAreaTakesTheValueWithCustomArea",
                 {{CCAP_VUMM_CUSTOM_SCANAREA, 1}},
                 CCAP_VUMM_SCANAREA_WIDTH,
                 3000,
                 TWCC_SUCCESS,
                 {{CCAP_VUMM_SCANAREA_WIDTH, 3000}}},
        LinkCase{"ThresholdIgnoredInGray",
                 {{ICAP_PIXELTYPE, TWPT_GRAY}, {ICAP_BRIGHTNESS, 100}},
                 ICAP_THRESHOLD,
                 200,
                 TWCC_SUCCESS,
                 {{ICAP_THRESHOLD, 128}, {ICAP_BRIGHTNESS, 100}}},
        LinkCase{"ThresholdSetsBothBrightnesses",
                 {{CCAP_VUM_SIDESELECT, 1}},
                 ICAP_THRESHOLD,
                 255,
                 TWCC_SUCCESS,
                 {{ICAP_BRIGHTNESS, 1000}, {kBackBrightness, 1000}}}),
    caseName<LinkCase>);

TEST_F(CapTriplets, PaperAppliedAtOpenFillsOnlyAnEmptyArea) {
    put(CCAP_VUMM_PAPERSIZE, 9);
    // The handler looks at the state. In the open state a newly chosen paper replaces the area, as
    // the legal case in the table shows; before that, it fills an area that is still empty and
    // leaves one already there.
    ds.SetState(kDSClosed);  // as during the open
    ds.SyncCapability(CCAP_VUMM_PAPERSIZE);
    EXPECT_EQ(area(), (std::vector<float>{0, 0, 10200, 13200}));
    // A saved area of the user's stays.
    put(CCAP_VUMM_SCANAREA_WIDTH, 4000);
    ds.SyncCapability(CCAP_VUMM_PAPERSIZE);
    // Neither the width of 4000 nor the height filled by the first call has changed, so the paper
    // is not applied again to an area that has a size.
    EXPECT_EQ(area(), (std::vector<float>{0, 0, 4000, 13200}));
}

TEST_F(CapTriplets, PixelTypeLinksOnlyInStateOneLeaveDetectionOnAtOpen) {
    put(CCAP_VUM_DETECTPAGETYPE, 1);
    put(ICAP_PIXELTYPE, TWPT_RGB);
    ds.SetState(kDSClosed);  // as during the open, before state 1
    // Two links hang on the pixel type and just one depends on the state. The bit depth follows
    // colour to 8 even now, while page-type detection is switched off by a set in the open state,
    // as the gray case in the table shows.
    ds.SyncCapability(ICAP_PIXELTYPE);
    EXPECT_EQ(value(ICAP_BITDEPTH), 8.0f);
    EXPECT_EQ(value(CCAP_VUM_DETECTPAGETYPE), 1.0f);
}

// ---------------------------------------------------------------------------------------
// Threshold and brightness

TEST_F(CapTriplets, ThresholdRoundTripsThroughTheBrightness) {
    // The threshold is worked out from the brightness when it is read, so each whole value from 1
    // to 255 must survive the way there and back. One threshold step is 1000 / 127, about 7.87, of
    // brightness. 128 sits at brightness 0: 1000 / 7.87 is 127, and 127 + 1.5 cut to a whole
    // number is 128.
    for (int t = 1; t <= 255; ++t) {
        ASSERT_EQ(set(ICAP_THRESHOLD, t), TWRC_SUCCESS) << t;
        ASSERT_FLOAT_EQ(fixReply(MSG_GETCURRENT, ICAP_THRESHOLD), static_cast<float>(t)) << t;
    }
    ASSERT_EQ(set(ICAP_THRESHOLD, 128), TWRC_SUCCESS);
    EXPECT_EQ(value(ICAP_BRIGHTNESS), 0.0f);
    EXPECT_EQ(value(kBackBrightness), 0.0f);
    // Threshold 0 is the darkest brightness, read back as 1.
    ASSERT_EQ(set(ICAP_THRESHOLD, 0), TWRC_SUCCESS);
    EXPECT_EQ(value(ICAP_BRIGHTNESS), -1000.0f);
    // At -1000 the formula leaves just the 1.5, which is cut to 1. A threshold of 0 is thus
    // accepted on the way in but cannot be answered.
    EXPECT_FLOAT_EQ(fixReply(MSG_GETCURRENT, ICAP_THRESHOLD), 1.0f);
    // GET answers the range, its current value brought up to date too.
    put(ICAP_BRIGHTNESS, 0);
    const Reply range = query(MSG_GET, ICAP_THRESHOLD);
    EXPECT_EQ(range.conType, TWON_RANGE);
    // A range holds its minimum, maximum, step, default and current value as 32-bit items from
    // offset 4 on, so the current value is at offset 20. The brightness was put back to 0 without
    // a threshold set, and 128 shows that MSG_GET recalculates.
    EXPECT_FLOAT_EQ(Fix32ToFloat(LoadAt<uint32_t>(range.bytes, 20)), 128.0f);
}

TEST_F(CapTriplets, ThresholdFollowsABrightnessSetSinceAndTheSelectedSide) {
    put(ICAP_BRIGHTNESS, 500);
    put(kBackBrightness, -500);
    // (b + 1000) / (1000 / 127) + 1.5, truncated.
    EXPECT_FLOAT_EQ(fixReply(MSG_GETCURRENT, ICAP_THRESHOLD), 192.0f);
    put(CCAP_VUM_SIDESELECT, -1);
    // With the back selected the same query uses the back brightness, so the answer changes though
    // neither brightness did.
    EXPECT_FLOAT_EQ(fixReply(MSG_GETCURRENT, ICAP_THRESHOLD), 65.0f);
    // The default stays the default.
    EXPECT_FLOAT_EQ(fixReply(MSG_GETDEFAULT, ICAP_THRESHOLD), 128.0f);
}

TEST_F(CapTriplets, BridgeClientMaySendTheThresholdAsUInt16) {
    TW_UINT16 cc = 0;
    // The item is the plain integer 255. Taken as FIX32 the same bits would be about 0.004, so the
    // handler has to go by the item type and cannot simply accept the word.
    EXPECT_EQ(set(ICAP_THRESHOLD, oneValue(TWTY_UINT16, 255), &cc), TWRC_FAILURE);
    EXPECT_EQ(cc, TWCC_BADVALUE);
    CClientApp::Identify(identity("Apple Computer", "TWAINBridge"), false);
    EXPECT_EQ(set(ICAP_THRESHOLD, oneValue(TWTY_UINT16, 255), &cc), TWRC_SUCCESS);
    EXPECT_EQ(value(ICAP_THRESHOLD), 255.0f);
    EXPECT_EQ(value(ICAP_BRIGHTNESS), 1000.0f);
    // The wider choice of type does not widen the range: 256 is one above the highest threshold
    // and is refused for this client too.
    EXPECT_EQ(set(ICAP_THRESHOLD, oneValue(TWTY_UINT16, 256), &cc), TWRC_FAILURE);
}

// ---------------------------------------------------------------------------------------
// Sizes and frames in the client's unit

struct UnitCase {
    TW_UINT16 unit;
    float resolution;
    float scale;  // client units per pixel at that resolution
};

// The scale turns pixels into client units at the given resolution: 150 pixels at 300 per inch are
// 0.5 inch or 1.27 cm. The last row repeats inches at 200, which catches a conversion that assumes
// 300.
constexpr UnitCase kUnits[] = {
    {TWUN_PIXELS, 300, 1.0f},
    {TWUN_INCHES, 300, 1.0f / 300},
    {TWUN_CENTIMETERS, 300, 2.54f / 300},
    {TWUN_INCHES, 200, 1.0f / 200},
};

TEST_F(CapTriplets, PhysicalSizeAndFramesInEachUnit) {
    put(CCAP_VUMM_SCANAREA_WIDTH, 10200);
    put(CCAP_VUMM_SCANAREA_HEIGHT, 16800);
    for (const UnitCase& u : kUnits) {
        SCOPED_TRACE(testing::Message() << "unit " << u.unit << " at " << u.resolution);
        put(ICAP_UNITS, u.unit);
        put(ICAP_XRESOLUTION, u.resolution);
        put(ICAP_YRESOLUTION, u.resolution);
        // Internal units are 1/1200 inch, so the factor is 0.25 at 300 and 1/6 at 200. At 200 the
        // width of 10208 gives 1701.33 pixels, answered as 1701, and the minimum of 256 gives
        // 42.67, answered as 42. The expected widths are cut to whole pixels before they are
        // scaled for that reason.
        const float pixelsPerInternal = u.resolution / 1200.0f;
        // 10208 x 300 / 1200 = 2552 pixels; 8.5067 inches.
        EXPECT_NEAR(fixReply(MSG_GET, ICAP_PHYSICALWIDTH), std::trunc(10208 * pixelsPerInternal) * u.scale,
                    1e-4);
        // No truncation is needed here: 16800 units are exactly 4200 pixels at 300 and 2800 at
        // 200.
        EXPECT_NEAR(fixReply(MSG_GETCURRENT, ICAP_PHYSICALHEIGHT), 16800 * pixelsPerInternal * u.scale, 1e-3);
        EXPECT_NEAR(fixReply(MSG_GET, ICAP_MINIMUMWIDTH), std::trunc(256 * pixelsPerInternal) * u.scale,
                    1e-4);

        const Reply frame = query(MSG_GETCURRENT, ICAP_FRAMES);
        ASSERT_EQ(frame.rc, TWRC_SUCCESS);
        EXPECT_EQ(frame.conType, TWON_ONEVALUE);
        EXPECT_EQ(LoadAt<uint16_t>(frame.bytes, 0), TWTY_FRAME);
        // The area starts at 0, 0, so the right and bottom edges equal its width and height. They
        // come to whole pixels at both resolutions: 2550 by 4200 and 1700 by 2800.
        const float expected[] = {0, 0, 10200 * pixelsPerInternal * u.scale,
                                  16800 * pixelsPerInternal * u.scale};
        for (int edge = 0; edge < 4; ++edge) {
            EXPECT_NEAR(Fix32ToFloat(LoadAt<uint32_t>(frame.bytes, 4 + 4 * edge)), expected[edge], 1e-3)
                << edge;
        }
    }
    put(ICAP_UNITS, TWUN_INCHES);
    put(ICAP_XRESOLUTION, 300);
    // A literal, checked apart from the formula used in the loop: 2552 / 300 = 8.5067. The Y
    // resolution is still 200 from the last row, and the width does not follow it.
    EXPECT_NEAR(fixReply(MSG_GET, ICAP_PHYSICALWIDTH), 8.5067f, 1e-4);
}

TEST_F(CapTriplets, FrameSetInEachUnitBecomesTheScanArea) {
    for (const UnitCase& u : kUnits) {
        SCOPED_TRACE(testing::Message() << "unit " << u.unit << " at " << u.resolution);
        put(ICAP_UNITS, u.unit);
        put(ICAP_XRESOLUTION, u.resolution);
        put(ICAP_YRESOLUTION, u.resolution);
        // 150, 300 to 1350, 2100 pixels; the centimetre lengths are just above the
        // pixel edges, so no edge loses a pixel to rounding.
        const float nudge = u.unit == TWUN_CENTIMETERS ? 1e-4f : 0.0f;
        const float px[] = {150, 300, 1350, 2100};
        ASSERT_EQ(set(ICAP_FRAMES, frameValue(px[0] * u.scale + nudge, px[1] * u.scale + nudge,
                                              px[2] * u.scale + nudge, px[3] * u.scale + nudge)),
                  TWRC_SUCCESS);
        const float toInternal = 1200.0f / u.resolution;
        // Edges become a position and a size. At 300 each pixel is 4 internal units, so 150, 300,
        // 1350, 2100 give x 600, y 1200, width 4800 and height 7200. At 200 the factor is 6.
        const std::vector<float> expected = {px[0] * toInternal, px[1] * toInternal,
                                             (px[2] - px[0]) * toInternal, (px[3] - px[1]) * toInternal};
        EXPECT_EQ(area(), expected);
        const Reply frame = query(MSG_GET, ICAP_FRAMES);
        // Offset 12 is the right edge. Getting 1350 pixels back in the client's unit shows that
        // the stored x and width are added again for the answer.
        EXPECT_NEAR(Fix32ToFloat(LoadAt<uint32_t>(frame.bytes, 12)), px[2] * u.scale, 1e-3);
    }
}

TEST_F(CapTriplets, FrameSetMakesTheAreaCustom) {
    put(CCAP_VUMM_PAPERSIZE, 1);  // A5
    // The braced list needs a single element type for the loop. The standard capability is a plain
    // integer constant, so it is given the type of the custom ones explicitly.
    for (TW_UINT16 id : {CCAP_VUM_DESKEW, TW_UINT16{ICAP_AUTOMATICDESKEW}, CCAP_VUM_DETECTPAGESIZE,
                         CCAP_VUM_RECOGNIZE_DIRECTION, CCAP_VUM_FOLDLARGESIZE}) {
        put(id, 1);
    }
    put(ICAP_UNITS, TWUN_PIXELS);
    // At the default 300 per inch this is 2400 by 3600 internal units, well inside A5. The paper
    // code still goes to -1, because page-size detection was on when the frame came.
    ASSERT_EQ(set(ICAP_FRAMES, frameValue(0, 0, 600, 900)), TWRC_SUCCESS);
    EXPECT_EQ(value(CCAP_VUMM_CUSTOM_SCANAREA), 1.0f);
    EXPECT_EQ(value(CCAP_VUMM_PAPERSIZE), -1.0f);  // page-size detection gave way
    for (TW_UINT16 id : {CCAP_VUM_DESKEW, TW_UINT16{ICAP_AUTOMATICDESKEW}, CCAP_VUM_DETECTPAGESIZE,
                         CCAP_VUM_RECOGNIZE_DIRECTION, CCAP_VUM_FOLDLARGESIZE}) {
        EXPECT_EQ(value(id), 0.0f) << std::hex << id;
    }
    // Inside the paper the paper stays; beyond it the paper becomes the largest area.
    put(CCAP_VUMM_PAPERSIZE, 1);
    // Detection is off by now, switched off by the first frame, so the same frame keeps the paper.
    ASSERT_EQ(set(ICAP_FRAMES, frameValue(0, 0, 600, 900)), TWRC_SUCCESS);
    EXPECT_EQ(value(CCAP_VUMM_PAPERSIZE), 1.0f);
    // 2000 pixels are 8000 internal units, wider than the 6992 of A5, so the paper gives way to
    // the largest area.
    ASSERT_EQ(set(ICAP_FRAMES, frameValue(0, 0, 2000, 900)), TWRC_SUCCESS);
    EXPECT_EQ(value(CCAP_VUMM_PAPERSIZE), -1.0f);
}

TEST_F(CapTriplets, FrameSetRefusesWhatIsNoFrame) {
    const std::vector<float> before = area();
    TW_UINT16 cc = 0;
    struct Bad {
        const char* what;
        ContainerBytes container;
        // The container type travels in the capability request and not in the container's bytes,
        // so it has to be given separately. The enumeration case sends the bytes of a valid frame
        // and is refused for its declared type alone.
        TW_UINT16 conType;
    };
    const Bad cases[] = {
        {"inside out", frameValue(500, 0, 100, 900), TWON_ONEVALUE},
        {"upside down", frameValue(0, 900, 100, 0), TWON_ONEVALUE},
        {"not a frame", oneValue(TWTY_FIX32, 3), TWON_ONEVALUE},
        {"short", ContainerBytes().u16(TWTY_FRAME).pad(2).u32(0), TWON_ONEVALUE},
        {"enumeration", frameValue(0, 0, 100, 100), TWON_ENUMERATION},
    };
    for (const Bad& bad : cases) {
        EXPECT_EQ(set(ICAP_FRAMES, bad.container, &cc, bad.conType), TWRC_FAILURE) << bad.what;
        EXPECT_EQ(cc, TWCC_BADVALUE) << bad.what;
    }
    // The frame has to be checked in full before anything is stored. The area is unchanged and
    // still not marked as custom after five refusals.
    EXPECT_EQ(area(), before);
    EXPECT_EQ(value(CCAP_VUMM_CUSTOM_SCANAREA), 0.0f);
}

// ---------------------------------------------------------------------------------------
// Papers

TEST_F(CapTriplets, SupportedSizesAnswerThePaperCode) {
    // Codes without a standard size of their own answer A4, among them the negative ones. The way
    // back is therefore not symmetric: A4 gives code 0 whichever code it came from, while the
    // other sizes give back their own code.
    const std::pair<int, TW_UINT16> codes[] = {
        {0, TWSS_A4},    {1, TWSS_A5},    {2, TWSS_A4}, {3, TWSS_A6},      {4, TWSS_A4},
        {5, TWSS_JISB5}, {6, TWSS_JISB6}, {7, TWSS_A4}, {8, TWSS_USLEGAL}, {9, TWSS_USLETTER},
        {10, TWSS_A4},   {-1, TWSS_A4},   {-2, TWSS_A4}};
    for (const auto& [code, size] : codes) {
        put(CCAP_VUMM_PAPERSIZE, static_cast<float>(code));
        const Reply reply = query(MSG_GETCURRENT, ICAP_SUPPORTEDSIZES);
        EXPECT_EQ(LoadAt<uint32_t>(reply.bytes, 4), size) << code;
        EXPECT_EQ(PaperCodeForSupportedSize(size), size == TWSS_A4 ? 0 : code);
    }
    // A size that no paper code stands for falls back to code 0 as well, and is not reported as an
    // error.
    EXPECT_EQ(PaperCodeForSupportedSize(TWSS_A3), 0);
}

TEST_F(CapTriplets, CustomPaperByNameAndWhenItIsGone) {
    ds.CustomPapers() = {
        plist::Dictionary{{"Name", "Too Wide"}, {"Width", 20000}, {"Height", 3000}},
        plist::Dictionary{{"Name", "Kassenbon \xC3\xBC"}, {"Width", 3000}, {"Height", 9000.5}}};
    // The name has to be in place before the custom code is set, because the code alone does not
    // say which entry of the list is meant. The fractional height of 9000.5 ends up as 9000 in the
    // area.
    setName(CCAP_VUMM_CUSTOMPAGESIZENAME, "Kassenbon \xC3\xBC");
    ASSERT_EQ(set(CCAP_VUMM_PAPERSIZE, kPaperCodeCustom), TWRC_SUCCESS);
    EXPECT_EQ(area(), (std::vector<float>{0, 0, 3000, 9000}));

    // A paper wider than the scanner is never chosen.
    setName(CCAP_VUMM_CUSTOMPAGESIZENAME, "Too Wide");
    tagKSize size;
    // This query also writes: when the named paper cannot be used, it stores the default paper
    // code and that paper's area in the pool. The entry is 20000 wide and the feeder 10208.
    ds.GetCurrentPaperSize(&size);
    const int32_t fallback = defaultPaper();
    EXPECT_EQ(value(CCAP_VUMM_PAPERSIZE), static_cast<float>(fallback));
    // Code 0 is A4, and 210 mm / 25.4 x 1200 is 9921 when cut. The other expected width is 8.5
    // inches, 10200.
    const float width = fallback == 0 ? 9921.0f : 10200.0f;
    EXPECT_EQ(size.width, width);
    EXPECT_EQ(area()[2], width);

    // The paper removed since it was chosen: the next size query falls back.
    put(CCAP_VUMM_PAPERSIZE, kPaperCodeCustom);
    setName(CCAP_VUMM_CUSTOMPAGESIZENAME, "Kassenbon \xC3\xBC");
    ds.CustomPapers().clear();
    // A width no paper has. If the fallback left the area alone, 1234 would still be there at the
    // end.
    put(CCAP_VUMM_SCANAREA_WIDTH, 1234);
    ds.GetScanSize(&size, false);
    EXPECT_EQ(value(CCAP_VUMM_PAPERSIZE), static_cast<float>(fallback));
    EXPECT_EQ(area()[2], width);

    // With page-size detection the custom code means the largest area.
    put(CCAP_VUMM_PAPERSIZE, kPaperCodeCustom);
    put(CCAP_VUM_DETECTPAGESIZE, 1);
    // The list is still empty, so without detection this query would fall back as above. With
    // detection the name is not needed: the answer is the full feeder width and the custom code
    // stays.
    ds.GetCurrentPaperSize(&size);
    EXPECT_EQ(size.width, 10208.0f);
    EXPECT_EQ(value(CCAP_VUMM_PAPERSIZE), static_cast<float>(kPaperCodeCustom));
}

// ---------------------------------------------------------------------------------------
// The scan size

struct ScanSizeCase {
    const char* name;
    std::vector<std::pair<TW_UINT16, float>> settings;
    // Passed on to GetScanSize. With it and page-size detection both on, the expected size is that
    // of the detected page instead of one worked out from the area.
    bool forImageInfo;
    float width;
    float height;
    std::vector<float> areaAfter;  // empty: unchanged
};

class ScanSize : public CapTriplets, public ::testing::WithParamInterface<ScanSizeCase> {};

// In the case with the margin inside the feeder, the right edge is 5472.44, cut to 5472, and the
// left 1527.56, cut to 1527: width 3945. For a full letter page the margins would pass both feeder
// edges, so the width stops at 10208, while the height still grows by both margins. The tiny area
// of 10 units is 2.5 pixels at 300 and is raised to 64 pixels, 256 units. An area reaching to
// 12000 does not fit the paper of 10200 and is replaced by the whole paper.
TEST_P(ScanSize, MarginCentringAndMinimum) {
    const ScanSizeCase& c = GetParam();
    put(CCAP_VUMM_PAPERSIZE, 9);  // US letter, 10200 x 13200
    for (const auto& [id, v] : c.settings) {
        put(id, v);
    }
    // Set for each case, so a case without detection would fail if the detected size leaked into
    // its answer.
    ds.SetDetectedSize(5000, 7000);
    // Taken before the call, because GetScanSize may itself rewrite the stored area. The heights
    // with a margin are rounded in the table, which is why the height is compared with a small
    // tolerance.
    const std::vector<float> before = area();
    tagKSize size;
    ds.GetScanSize(&size, c.forImageInfo);
    EXPECT_FLOAT_EQ(size.width, c.width);
    EXPECT_NEAR(size.height, c.height, 0.01);
    EXPECT_EQ(area(), c.areaAfter.empty() ? before : c.areaAfter);
}

// The letter paper is 8 units narrower than the feeder: it is centred 4 units in. A 10 mm
// margin is 472.44 units.
INSTANTIATE_TEST_SUITE_P(
    Table, ScanSize,
    ::testing::Values(ScanSizeCase{"WholeLetter",
                                   {{CCAP_VUMM_SCANAREA_WIDTH, 10200}, {CCAP_VUMM_SCANAREA_HEIGHT, 13200}},
                                   false,
                                   10200,
                                   13200,
                                   {}},
                      ScanSizeCase{"MarginStopsAtTheFeederEdges",
                                   {{CCAP_VUMM_SCANAREA_WIDTH, 10200},
                                    {CCAP_VUMM_SCANAREA_HEIGHT, 13200},
                                    {CCAP_VUM_MARGINLENGTH, 10}},
                                   false,
                                   10208,
                                   13200 + 2 * 472.44f,
                                   {}},
                      ScanSizeCase{"MarginInsideTheFeeder",
                                   {{CCAP_VUMM_SCANAREA_X, 2000},
                                    {CCAP_VUMM_SCANAREA_WIDTH, 3000},
                                    {CCAP_VUMM_SCANAREA_HEIGHT, 4000},
                                    {CCAP_VUM_MARGINLENGTH, 10}},
                                   false,
                                   3945,  // trunc(2000 + 3000 + 472.44) - trunc(2000 - 472.44)
                                   4000 + 2 * 472.44f,
                                   {}},
                      ScanSizeCase{"TinyAreaGetsSixtyFourPixels",
                                   {{CCAP_VUMM_SCANAREA_X, 100},
                                    {CCAP_VUMM_SCANAREA_Y, 100},
                                    {CCAP_VUMM_SCANAREA_WIDTH, 10},
                                    {CCAP_VUMM_SCANAREA_HEIGHT, 10},
                                    {ICAP_XRESOLUTION, 300}},
                                   false,
                                   256,
                                   256,
                                   {}},
                      ScanSizeCase{"AreaOutsideThePaperBecomesThePaper",
                                   {{CCAP_VUMM_SCANAREA_X, 9000},
                                    {CCAP_VUMM_SCANAREA_WIDTH, 3000},
                                    {CCAP_VUMM_SCANAREA_HEIGHT, 4000}},
                                   false,
                                   10200,
                                   13200,
                                   {0, 0, 10200, 13200}},
                      ScanSizeCase{"EmptyAreaBecomesThePaper", {}, false, 10200, 13200, {0, 0, 10200, 13200}},
                      ScanSizeCase{"DeskewKeepsTheAreaInsideThePaper",
                                   {{CCAP_VUMM_SCANAREA_WIDTH, 10208},
                                    {CCAP_VUMM_SCANAREA_HEIGHT, 16800},
                                    {CCAP_VUM_DESKEW, 1},
                                    {CCAP_VUM_MARGINLENGTH, 10}},
                                   false,
                                   10200,
                                   13200,
                                   {0, 0, 10200, 13200}},
                      ScanSizeCase{"DeskewUsesASmallerAreaAsItIs",
                                   {{CCAP_VUMM_SCANAREA_WIDTH, 3000},
                                    {CCAP_VUMM_SCANAREA_HEIGHT, 4000},
                                    {CCAP_VUM_FOLDLARGESIZE, 1}},
                                   false,
                                   3000,
                                   4000,
                                   {}},
                      ScanSizeCase{
                          "ImageInfoOfADetectedPage", {{CCAP_VUM_DETECTPAGESIZE, 1}}, true, 5000, 7000, {}},
                      ScanSizeCase{"ImageInfoWithoutDetection",
                                   {{CCAP_VUMM_SCANAREA_WIDTH, 3000}, {CCAP_VUMM_SCANAREA_HEIGHT, 4000}},
                                   true,
                                   3000,
                                   4000,
                                   {}}),
    caseName<ScanSizeCase>);

TEST_F(CapTriplets, ScanSizeCentresANarrowPaper) {
    put(CCAP_VUMM_PAPERSIZE, 1);  // A5, 6992 wide: 1608 units in from the feeder's edge
    put(CCAP_VUMM_SCANAREA_WIDTH, 6992);
    put(CCAP_VUMM_SCANAREA_HEIGHT, 9921);
    put(CCAP_VUM_MARGINLENGTH, 10);
    tagKSize size;
    ds.GetScanSize(&size, false);
    // left trunc(-472.44) + 1608 = 1136; right trunc(7464.44) + 1608 = 9072.
    EXPECT_EQ(size.width, 7936.0f);
    // Without a margin the centred paper is just the paper.
    put(CCAP_VUM_MARGINLENGTH, 0);
    ds.GetScanSize(&size, false);
    EXPECT_EQ(size.width, 6992.0f);
}

// ---------------------------------------------------------------------------------------
// Pending documents

struct PendingCase {
    const char* name;
    int xferCount;
    int transferred;
    bool pagePending;
    int pendingPages;
    bool batch;
    bool continueMode;
    uint32_t documentReady;
    uint32_t batchCount;
    uint32_t batchResult;
    // What the client is told: a positive number is the exact count left, 0 means that nothing
    // follows, and -1 means that more may come but the number is not known.
    TW_INT32 expected;
    uint32_t scannerErrorAfter;
};

class PendingDocuments : public CapTriplets, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(PendingDocuments, Count) {
    const PendingCase& c = GetParam();
    put(CAP_XFERCOUNT, static_cast<float>(c.xferCount));
    // The transfer state lives in the data source and the feeder and batch answers in the fake
    // scanner, so both have to be prepared before the count is asked for.
    ds.SetTransferState(c.pagePending, c.pendingPages, c.transferred);
    FakeScanner& scanner = ds.UseFakeScanner();
    scanner.SetBatch(c.batch, false, c.continueMode);
    scanner.documentReady = c.documentReady;
    scanner.batchCount = c.batchCount;
    scanner.batchResult = c.batchResult;
    EXPECT_EQ(ds.GetPendingDocumentCount(), c.expected);
    // Asking for the count can itself set the scanner's error, so it is read after the call. In
    // the table, running out of paper in a batch is turned into the end of the batch; a paper jam
    // leaves the error at 0.
    EXPECT_EQ(scanner.GetScannerError(), c.scannerErrorAfter);
}

// With a limit the answer is the rest, 5 - 2 = 3, or 0 once all are done, even with a sheet in the
// feeder. With no limit, pages the data source still holds give -1. Otherwise the scanner decides:
// page by page or in continue mode the feeder status counts and a batch count of 5 is ignored; in
// a plain batch the batch count decides, and 2 pages give -1 despite a non-zero result.
INSTANTIATE_TEST_SUITE_P(
    Table, PendingDocuments,
    ::testing::Values(
        PendingCase{"CountLeft", 5, 2, true, 1, true, false, 0, 0, 0, 3, 0},
        PendingCase{"CountDone", 5, 5, false, 0, true, false, 8, 3, 0, 0, 0},
        PendingCase{"MoreThanAskedWithAPagePending", 2, 3, true, 0, false, false, 0, 0, 0, -1, 0},
        PendingCase{"UnlimitedWithPagesLeft", -1, 0, false, 2, false, false, 0, 0, 0, -1, 0},
        PendingCase{"PageByPageSheetInFeeder", -1, 0, false, 0, false, false, 8, 0, 0, -1, 0},
        PendingCase{"PageByPageFeederEmpty", -1, 0, false, 0, false, false, 0, 5, 0, 0, 0},
        PendingCase{"ContinueModeAsksTheFeeder", -1, 0, false, 0, true, true, 0, 5, 0, 0, 0},
        PendingCase{"BatchWithPagesInTheScanner", -1, 0, false, 0, true, false, 0, 2, 0x400000, -1, 0},
        PendingCase{"BatchOutOfPaper", -1, 0, false, 0, true, false, 8, 0, ztq::scanner::kErrNoPaper, 0,
                    ztq::scanner::kErrEndOfBatch},
        PendingCase{"BatchOtherFailure", -1, 0, false, 0, true, false, 8, 0, ztq::scanner::kErrPaperJam, 0,
                    0},
        PendingCase{"BatchNothingLeft", -1, 0, false, 0, true, false, 8, 0, 0, 0, 0}),
    caseName<PendingCase>);

TEST_F(CapTriplets, PendingDocumentsWithReservedFlagAskTheFeeder) {
    put(CAP_XFERCOUNT, -1);
    FakeScanner& scanner = ds.UseFakeScanner();
    // Batch mode with the reserved flag behaves like page by page: the batch count of 4 is
    // ignored, and the answer changes from 0 to -1 as soon as the feeder reports a document.
    scanner.SetBatch(true, true, false);
    scanner.batchCount = 4;
    EXPECT_EQ(ds.GetPendingDocumentCount(), 0);
    scanner.documentReady = 1;
    EXPECT_EQ(ds.GetPendingDocumentCount(), -1);
    // Starts at a value the call would not give by chance, so the 0 afterwards proves that
    // IsDocumentReady writes the error on success too.
    uint32_t error = 99;
    EXPECT_TRUE(ds.IsDocumentReady(&error));
    EXPECT_EQ(error, 0u);
}

// ---------------------------------------------------------------------------------------
// Favourites

class Favorites : public CapTriplets {
protected:
    // The favourite is stored second, behind another entry with empty data, so the lookup has to
    // go by name and not take the first entry.
    void storeFavorite(const std::string& name, int version, const std::vector<uint8_t>& record) {
        ds.Prefs().set(
            "FavoriteSettings",
            plist::Array{plist::Dictionary{{"Name", "Other"}, {"DataVersion", 1}, {"Data", plist::Data{}}},
                         plist::Dictionary{{"Name", name}, {"DataVersion", version}, {"Data", record}}});
        ASSERT_TRUE(ds.Prefs().save());
    }
    std::vector<uint8_t> record() { return *ds.GetCapPool()->Flatten(nullptr); }
    // The first byte of the item is the length of the name: 6 for "Office", 0 for no favourite,
    // and one reserved count for an automatic favourite. The cast is needed because char may be
    // signed, which would turn counts above 127 negative.
    uint8_t favoriteCount() {
        char item[66] = {};
        GetCapStrValue(ds.GetCapPool(), CCAP_VUMM_FAVORITENAME, item, sizeof item);
        return static_cast<uint8_t>(item[0]);
    }
    void setAutomaticFavorite() {
        char item[66] = {static_cast<char>(ztq::ds::kAutomaticFavoriteCount)};
        SetCapStrValue(ds.GetCapPool(), CCAP_VUMM_FAVORITENAME, item, sizeof item);
    }
};

TEST_F(Favorites, NamedFavoriteKeptOnlyWhileTheSettingsMatch) {
    put(ICAP_BRIGHTNESS, 250);
    setName(CCAP_VUMM_FAVORITENAME, "Office");
    // The record is taken after the brightness and the name were set, so at this point the stored
    // settings and the pool agree. A value changed between the two would make the first check drop
    // the favourite.
    storeFavorite("Office", 1, record());
    ds.CheckCapabilities(true);
    EXPECT_EQ(favoriteCount(), 6);
    // Without the window a named favourite is not checked.
    put(ICAP_BRIGHTNESS, 0);
    ds.CheckCapabilities(false);
    EXPECT_EQ(favoriteCount(), 6);
    // The settings have differed since the brightness went back to 0, but just this call, with the
    // window, compares them and clears the name.
    ds.CheckCapabilities(true);
    EXPECT_EQ(favoriteCount(), 0);
}

TEST_F(Favorites, FavoriteOfAnotherVersionIsNoReference) {
    setName(CCAP_VUMM_FAVORITENAME, "Office");
    put(ICAP_BRIGHTNESS, 250);
    std::vector<uint8_t> differing = record();
    // The zeroed record has the right length but does not match the settings. If it were compared,
    // the name would be dropped; it stays because version 2 makes the entry no reference at all.
    storeFavorite("Office", 2, std::vector<uint8_t>(differing.size(), 0));
    put(ICAP_BRIGHTNESS, 0);
    ds.CheckCapabilities(true);
    EXPECT_EQ(favoriteCount(), 6);
}

TEST_F(Favorites, AutomaticFavoriteAgainstTheSnapshot) {
    setAutomaticFavorite();
    // Taken after the favourite was marked, so the snapshot and the pool agree for the first
    // check. Unlike a named favourite, an automatic one is checked without the window too.
    ds.TakeSnapshot();
    ds.CheckCapabilities(false);
    EXPECT_EQ(favoriteCount(), ztq::ds::kAutomaticFavoriteCount);
    put(CCAP_VUM_BLANKSKIP, 1);
    ds.CheckCapabilities(false);
    EXPECT_EQ(favoriteCount(), 0);
}

TEST_F(Favorites, WindowTurnsAnAutomaticPrescanOff) {
    put(CCAP_VUM_PRESCAN, -1);
    ds.CheckCapabilities(false);
    EXPECT_EQ(value(CCAP_VUM_PRESCAN), -1.0f);
    // The value -1 survives a check without the window and becomes 0 with it, so the argument
    // alone decides.
    ds.CheckCapabilities(true);
    EXPECT_EQ(value(CCAP_VUM_PRESCAN), 0.0f);
}

// ---------------------------------------------------------------------------------------
// Names

TEST(CapName, DecodesUnitsAndSurvivesBadCounts) {
    uint8_t item[66] = {};
    ASSERT_TRUE(ztq::ds::EncodeCapName("A4 \xE2\x82\xAC \xF0\x9F\x93\x84", item, sizeof item));
    // A, 4, two spaces and the euro sign are one unit each, and the emoji is a surrogate pair: 5 +
    // 2 = 7. The count is in UTF-16 units, not in bytes or characters.
    EXPECT_EQ(item[0], 7);  // the page emoji is two units
    EXPECT_EQ(ztq::ds::DecodeCapName(item, sizeof item), "A4 \xE2\x82\xAC \xF0\x9F\x93\x84");
    item[0] = 200;  // more than an item holds: read no further than 32 units, up to the end
    EXPECT_EQ(ztq::ds::DecodeCapName(item, sizeof item), "A4 \xE2\x82\xAC \xF0\x9F\x93\x84");
    // The same units still follow the count, yet the result is empty. A count of 255 is thus not
    // handled as merely too large, as 200 is.
    item[0] = 255;
    EXPECT_EQ(ztq::ds::DecodeCapName(item, sizeof item), "");
    item[0] = 0;  // an absent name, as clients send it: a zeroed item
    EXPECT_EQ(ztq::ds::DecodeCapName(item, sizeof item), "");
    // Units are stored low byte first, so these two bytes are 0xD800, the first half of a pair
    // without its second. It decodes to the replacement character U+FFFD, whose UTF-8 form is the
    // three bytes expected here.
    const uint8_t lone[] = {1, 0x00, 0xD8};  // an unpaired surrogate
    EXPECT_EQ(ztq::ds::DecodeCapName(lone, sizeof lone), "\xEF\xBF\xBD");
    // 33 units are one more than an item takes, and the name is refused, not shortened. The next
    // line refuses the first byte of a two-byte UTF-8 sequence without its second. After both
    // refusals the count is 0, so the item reads as an absent name.
    EXPECT_FALSE(ztq::ds::EncodeCapName(std::string(33, 'x'), item, sizeof item));
    EXPECT_FALSE(ztq::ds::EncodeCapName("\xC3", item, sizeof item));
    EXPECT_EQ(item[0], 0);
}

}  // namespace
