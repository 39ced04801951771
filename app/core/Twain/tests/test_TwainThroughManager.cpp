// The wrapper through our real manager with the scripted data source: listing and
// recognising the model's source, opening it, callbacks, capabilities, pass-through and
// a memory transfer, then the clean-up of destruction.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptedSource.h"
#include "TestAppBundle.h"
#include "VU_TWAINCommon.h"
#include "VU_TWAINHandler.h"
#include "twain/DataSourceManager.h"
#include "twain/HandleRegistry.h"

namespace plist = ztq::plist;
using qmk::test::ScriptedCall;
using qmk::test::ScriptedSource;

namespace {

// The identity lines match the Info.plist values set in SetUp, which is what makes this source
// recognisable. The two cap lines give brightness as type 7 (TWTY_FIX32) and halftones as type 9
// (TWTY_STR32). The image is 10 pixels wide with 4 rows of 10 bytes, and both "on" lines fire
// while the source is being enabled.
constexpr const char* kModelScript =
    "manufacturer Halvor Systems\n"
    "family Halvor ZT-Q417 Driver\n"
    "product Halvor ZT-Q417 TWAIN\n"
    "cap 0x1101 7 12.5\n"
    "cap 0x1109 9 Halftone A\n"
    "on USERINTERFACE ENABLEDS DEVICEEVENT 0x8002\n"
    "on USERINTERFACE ENABLEDS XFERREADY\n"
    "passthru GtBS hex:00000100\n"
    "image 10 4 8 1 200\n"
    "memxfer 16 64 20\n";

struct Received {
    TW_UINT16 msg;
    TW_UINT32 sourceId;
    TW_UINT32 event;  // read back inside a device event
};

class ThroughManagerTest;
// The callback's reference is only 32 bits wide, so it carries a handle that is looked up here
// instead of the fixture's address.
ztq::twain::HandleRegistry<ThroughManagerTest> gTests;

TW_UINT16 callback(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                   TW_MEMREF data);

class ThroughManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These three must equal the identity lines of kModelScript exactly, or selectModel finds
        // no source.
        app.setInfoValue("VUDSManufacturer", plist::Value("Halvor Systems"));
        app.setInfoValue("VUDSProductFamily", plist::Value("Halvor ZT-Q417 Driver"));
        app.setInfoValue("VUDSProductName", plist::Value("Halvor ZT-Q417 TWAIN"));
        app.install();
        handle = gTests.add(this);
    }
    void TearDown() override {
        // The wrapper goes first, while the handle still resolves, so a callback during the
        // closing calls can still find this test. Resetting again after a test has done it does
        // nothing.
        twain.reset();
        gTests.remove(handle);
    }

    // Lists every source and selects the model's; false when none is.
    bool selectModel() {
        for (TW_INT16 rc = twain->getFirst(); rc == TWRC_SUCCESS; rc = twain->getNext()) {
            listed.emplace_back(twain->dsIdentity().ProductName);
            if (VU_TWAINCommon::isVUDS_Identity(&twain->dsIdentity())) {
                // Stopping at the match leaves the model as the wrapper's stored identity, which
                // is the one openDS will open.
                return true;
            }
        }
        return false;
    }

public:
    qmk::test::TestAppBundle app;
    qmk::test::DataSourcesFolder folder;
    std::unique_ptr<VU_TWAINHandler> twain = std::make_unique<VU_TWAINHandler>();
    std::vector<std::string> listed;
    std::vector<Received> received;
    TW_UINT32 handle = 0;
};

TW_UINT16 callback(pTW_IDENTITY origin, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16 msg, TW_MEMREF data) {
    // The manager hands RefCon back as a pointer-sized value, so it is narrowed to the 32-bit
    // handle again. An unknown handle gives null and the callback answers with a failure.
    ThroughManagerTest* test = gTests.find(static_cast<TW_UINT32>(reinterpret_cast<TW_UINTPTR>(data)));
    if (test == nullptr) {
        return TWRC_FAILURE;
    }
    Received r{msg, origin->Id, 0};
    if (msg == MSG_DEVICEEVENT) {
        TW_DEVICEEVENT event{};
        test->twain->getDeviceEvent(&event);  // re-entrant, as the application's callback does
        r.event = event.Event;
    }
    test->received.push_back(r);
    return TWRC_SUCCESS;
}

TEST_F(ThroughManagerTest, FindsOpensAndDrivesTheModelsSource) {
    // The names sort this source ahead of the model, so the listing has to pass over one that does
    // not match.
    ScriptedSource other(folder, "A_Other");
    ScriptedSource model(folder, "B_Model", kModelScript);

    ASSERT_EQ(twain->registerCallback(callback, handle), TWRC_SUCCESS);
    // Nothing has called openDSM; registering the callback opened the manager, hence state 30.
    EXPECT_EQ(twain->getDSState(), 30u);
    ASSERT_TRUE(selectModel());
    // The build's own data source, staged in the manager's default folder, comes first.
    ASSERT_GE(listed.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(listed.end() - 2, listed.end()),
              (std::vector<std::string>{"Scripted Source", "Halvor ZT-Q417 TWAIN"}));
    ASSERT_EQ(twain->openDS(), TWRC_SUCCESS);
    EXPECT_EQ(twain->getDSState(), 40u);
    // Kept to check later that callbacks name this source as their origin.
    const TW_UINT32 sourceId = twain->dsIdentity().Id;
    EXPECT_NE(sourceId, 0u);

    // Capabilities: the script's values read back, a set value replaces them.
    TW_FIX32 fix{};
    TW_UINT16 type = 0;
    ASSERT_EQ(twain->getDSCapability(MSG_GETCURRENT, ICAP_BRIGHTNESS, &fix, sizeof fix, &type), TWRC_SUCCESS);
    EXPECT_EQ(type, TWTY_FIX32);
    EXPECT_FLOAT_EQ(VU_TWAINCommon::fix32ToFloat(fix), 12.5f);
    TW_STR32 halftone{};
    ASSERT_EQ(twain->getDSCapability(MSG_GETCURRENT, ICAP_HALFTONES, halftone, sizeof halftone, &type),
              TWRC_SUCCESS);
    EXPECT_EQ(type, TWTY_STR32);
    EXPECT_STREQ(halftone, "Halftone A");
    // -1.5 x 65536 + 0.5 is -98303.5, cut to -98303. That equals -2 x 65536 + 32769, which gives
    // the Whole and Frac checked below. Contrast is not in the script, so the value read back can
    // only be the one set here.
    VU_TWAINCommon::floatToFix32(&fix, -1.5f);
    ASSERT_EQ(twain->setDSCapability(ICAP_CONTRAST, TWTY_FIX32, &fix), TWRC_SUCCESS);
    TW_FIX32 back{};
    ASSERT_EQ(twain->getDSCapability(MSG_GETCURRENT, ICAP_CONTRAST, &back, sizeof back), TWRC_SUCCESS);
    EXPECT_EQ(back.Whole, -2);
    EXPECT_EQ(back.Frac, 32769);
    TW_UINT32 word = 0;
    // Gamma is neither scripted nor set, so the source refuses it. The status is read straight
    // afterwards because it describes the last failure.
    EXPECT_EQ(twain->getDSCapability(MSG_GETCURRENT, ICAP_GAMMA, &word, sizeof word), TWRC_FAILURE);
    TW_STATUS status{};
    ASSERT_EQ(twain->getDSStatus(&status), TWRC_SUCCESS);
    EXPECT_EQ(status.ConditionCode, TWCC_CAPUNSUPPORTED);

    // Pass-through: the command word and the source's reply.
    TW_UINT32 command = 0x47744253;  // 'GtBS'
    TW_UINT32 buttons = 0;
    TW_PASSTHRU pass{&command, 4, TWDR_GET, &buttons, 4, 0};
    ASSERT_EQ(twain->passThru(&pass), TWRC_SUCCESS);
    // The script's bytes 00 00 01 00, read as a little-endian word.
    EXPECT_EQ(buttons, 0x00010000u);

    // Enabling: the device event (read back inside the callback), then transfer ready.
    TW_USERINTERFACE ui{};
    // Both scripted events arrive before this call returns, so they can be checked at once, in
    // script order.
    ASSERT_EQ(twain->enableDS(&ui), TWRC_SUCCESS);
    EXPECT_EQ(twain->getDSState(), 50u);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].msg, MSG_DEVICEEVENT);
    EXPECT_EQ(received[0].event, 0x8002u);
    EXPECT_EQ(received[0].sourceId, sourceId);
    EXPECT_EQ(received[1].msg, MSG_XFERREADY);

    // One page in strips of two rows (the buffer's size).
    TW_IMAGEINFO info{};
    ASSERT_EQ(twain->messageDS(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(info.ImageWidth, 10);
    EXPECT_EQ(info.XResolution.Whole, 200);
    std::vector<unsigned char> page;
    TW_INT16 rc = TWRC_SUCCESS;
    // Twenty bytes hold two 10-byte rows, so four rows take two passes: the first returns
    // TWRC_SUCCESS, the second TWRC_XFERDONE, which ends the loop.
    while (rc == TWRC_SUCCESS) {
        unsigned char buffer[20];
        TW_IMAGEMEMXFER x{};
        x.Memory = {TWMF_APPOWNS | TWMF_POINTER, sizeof buffer, buffer};
        rc = twain->messageDS(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
        // Any other code stops the test here, before the strip's contents are used.
        ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) << rc;
        EXPECT_EQ(x.Rows, 2u);
        page.insert(page.end(), buffer, buffer + x.BytesWritten);
    }
    ASSERT_EQ(page.size(), 40u);
    // Index 35 is 3 x 10 + 5, a byte inside the last row.
    EXPECT_EQ(page[35], ScriptedSource::rowByte(0, 3));
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(twain->messageDS(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);

    // Destruction disables, closes the source and the manager.
    model.clearLog();
    twain.reset();
    const std::vector<ScriptedCall> calls = model.calls();
    // Two entries, not three: closing the manager does not show up as a call to the source.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].dat + " " + calls[0].msg, "USERINTERFACE DISABLEDS");
    EXPECT_EQ(calls[1].dat + " " + calls[1].msg, "IDENTITY CLOSEDS");
    // The other source was only listed.
    for (const ScriptedCall& c : other.calls()) {
        EXPECT_EQ(c.dat + " " + c.msg, "IDENTITY GET");
    }
}

TEST_F(ThroughManagerTest, TheSourceRecordsWhatTheWrapperSent) {
    ScriptedSource model(folder, "Model", kModelScript);
    ASSERT_TRUE(selectModel());
    ASSERT_EQ(twain->openDS(), TWRC_SUCCESS);
    model.clearLog();

    TW_STR64 name;
    // Forty letters exceed the 32-unit limit, so the record is filled to the end and the cut is
    // exercised too.
    VU_TWAINCommon::str64FromNSStr(name, std::string(40, 'n'));
    ASSERT_EQ(twain->setDSCapability(0x8190, TWTY_STR64, name), TWRC_SUCCESS);
    // A full 32-bit word although the type is TWTY_BOOL, because setupOneValue copies four bytes.
    TW_UINT32 one = 1;
    ASSERT_EQ(twain->setDSCapability(CAP_INDICATORS, TWTY_BOOL, &one), TWRC_SUCCESS);
    const std::vector<ScriptedCall> sets = model.calls("CAPABILITY");
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].field("cap"), "0x8190");
    EXPECT_EQ(sets[0].field("type"), "10");
    // Hex 20 is the count byte, 32, and 6e is the low byte of the first 'n', which comes first on
    // a little-endian host.
    EXPECT_EQ(sets[0].field("value").substr(0, 4), "206e");  // count 32, then 'n' in host order
    EXPECT_EQ(sets[0].field("value").size(), 132u);          // the whole 66-byte record
    EXPECT_EQ(sets[1].field("cap"), "0x100b");
    EXPECT_EQ(sets[1].field("value"), "0x00000001");
    EXPECT_EQ(sets[1].rc, 0);
}

TEST_F(ThroughManagerTest, ScriptedFailuresReachTheCaller) {
    ScriptedSource model(
        folder, "Model",
        std::string(kModelScript) + "once IDENTITY OPENDS 1 3\nreply 0x1101 enum\nreply 0x1109 short\n");
    ASSERT_TRUE(selectModel());
    EXPECT_EQ(twain->openDS(), TWRC_FAILURE);
    EXPECT_FALSE(twain->isSourceOpen());
    // The failed open kept the selected identity, so no new listing is needed before trying again.
    ASSERT_EQ(twain->openDS(), TWRC_SUCCESS);  // the failure was scripted once
    TW_FIX32 fix{};
    // The call itself succeeds, but the container is an enumeration, so the wrapper frees it and
    // returns kResultNotOneValue.
    EXPECT_EQ(twain->getDSCapability(MSG_GETCURRENT, ICAP_BRIGHTNESS, &fix, sizeof fix), 8);
    TW_STR32 text{};
    // A TWTY_STR32 reply needs 38 bytes; the shortened block holds fewer, so getOneValue returns
    // kResultBadContainer without copying.
    EXPECT_EQ(twain->getDSCapability(MSG_GETCURRENT, ICAP_HALFTONES, text, sizeof text), -50);
}

}  // namespace

namespace {

// The scripted strips A16's transfer tests build on: scripted codes and sizes, the true
// data never written past the buffer, the pending count and the 'GtSd'-style handle reply.
TEST_F(ThroughManagerTest, ScriptedStripsPagesAndHandleReplies) {
    ScriptedSource model(folder, "Model",
                         std::string(kModelScript) +
                             "pages 2\n"
                             "strip 0 rows=99 written=5000\n"
                             "strip 3\n"
                             "strip 1\n"
                             "passthru GtSd hex:0a0b0c handle\n");
    ASSERT_EQ(twain->registerCallback(callback, handle), TWRC_SUCCESS);
    ASSERT_TRUE(selectModel());
    ASSERT_EQ(twain->openDS(), TWRC_SUCCESS);
    TW_USERINTERFACE ui{};
    ASSERT_EQ(twain->enableDS(&ui), TWRC_SUCCESS);

    struct Expected {
        TW_INT16 rc;
        TW_UINT32 rows;
        TW_UINT32 written;
    };
    // The first strip carries real rows but reports false counts. The codes 3 and 1 deliver
    // nothing and do not use up rows, so the fourth call still brings the last two rows, 20 bytes,
    // with TWRC_XFERDONE (6).
    const Expected strips[] = {{0, 99, 5000}, {3, 0, 0}, {1, 0, 0}, {6, 2, 20}};
    // Twice the size announced to the source. The second half keeps its 0xEE filling, so a write
    // past byte 19 would show at index 20.
    std::vector<unsigned char> buffer(40, 0xEE);
    for (const Expected& e : strips) {
        SCOPED_TRACE(&e - strips);
        TW_IMAGEMEMXFER x{};
        x.Memory = {TWMF_APPOWNS | TWMF_POINTER, 20, buffer.data()};
        EXPECT_EQ(twain->messageDS(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), e.rc);
        // Zero marks a strip whose row count is not checked; BytesWritten is compared every time.
        if (e.rows != 0) {
            EXPECT_EQ(x.Rows, e.rows);
        }
        EXPECT_EQ(x.BytesWritten, e.written);
        EXPECT_EQ(buffer[20], 0xEE);  // the true data stays inside the buffer
    }
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(twain->messageDS(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    // One of the two scripted pages is done, so one is still pending.
    EXPECT_EQ(pending.Count, 1);
    TW_IMAGEMEMXFER x{};
    x.Memory = {TWMF_APPOWNS | TWMF_POINTER, 20, buffer.data()};
    ASSERT_EQ(twain->messageDS(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_SUCCESS);
    EXPECT_EQ(buffer[0], ScriptedSource::rowByte(1, 0));  // the second page
    // Reset drops the remaining page in the middle of its transfer, where MSG_ENDXFER above only
    // moved on to the next one.
    ASSERT_EQ(twain->messageDS(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);

    TW_UINT32 command = 0x47745364;  // 'GtSd'
    TW_HANDLE blob = nullptr;
    // The reply is a handle, so the data buffer is the handle variable itself and its size is that
    // of a pointer.
    TW_PASSTHRU pass{&command, 4, TWDR_GET, &blob, sizeof blob, 0};
    ASSERT_EQ(twain->passThru(&pass), TWRC_SUCCESS);
    ASSERT_NE(blob, nullptr);
    // Four bytes of length plus the three scripted data bytes. The last of them, 0x0c, therefore
    // sits at index 4 + 2 = 6.
    ASSERT_EQ(DSM_MemSize(blob), 7u);
    const auto* bytes = static_cast<const unsigned char*>(DSM_MemLock(blob));
    TW_UINT32 length = 0;
    std::memcpy(&length, bytes, 4);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(bytes[6], 0x0c);
    // The block came from the manager's allocator and now belongs to the receiver, who frees it
    // there.
    DSM_MemFree(blob);

    // A callback the test fires reaches the application; the log holds it.
    EXPECT_EQ(model.fire(MSG_CLOSEDSREQ), TWRC_SUCCESS);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().msg, MSG_CLOSEDSREQ);
    EXPECT_EQ(model.calls().back().line, "CALLBACK CLOSEDSREQ rc=0");
}

}  // namespace
