// The wrapper against a recording manager entry: the call of each operation, the state
// number and flags, the identity it sends, the container blocks and the wrapper's own codes.
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "RecordingManager.h"
#include "VU_TWAINHandler.h"
#include "twain/DataSourceManager.h"

namespace {

using Call = qmk::test::ManagerCall;
using Recorder = qmk::test::RecordingManager;

class HandlerTest : public ::testing::Test {
protected:
    // Builds the wrapper on first use and again after a reset, so a test can prepare the recorder
    // before the wrapper exists or start over with a fresh one.
    VU_TWAINHandler& handler() {
        if (!mHandler) {
            mHandler = std::make_unique<VU_TWAINHandler>(
                VU_TWAINHandler::kManufacturer, VU_TWAINHandler::kProductFamily,
                VU_TWAINHandler::kProductName, VU_TWAINHandler::kVersionInfo, rec.manager());
        }
        return *mHandler;
    }
    // Manager open, a source selected and open; the record starts empty.
    void openSource() {
        // A failed ASSERT returns from this helper only; the calling test goes on, and its own
        // checks then fail as well.
        ASSERT_EQ(handler().openDSM(), TWRC_SUCCESS);
        // Plays the source's part in the selection. The test on the message leaves the later
        // MSG_OPENDS, which carries DAT_IDENTITY too, untouched; the Id 7 is what the tests expect
        // as the destination afterwards.
        rec.reply = [](TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
            if (dat == DAT_IDENTITY && msg == MSG_GETFIRST) {
                auto* id = static_cast<TW_IDENTITY*>(data);
                id->Id = 7;
                std::strcpy(id->ProductName, "Source");
            }
        };
        ASSERT_EQ(handler().getFirst(), TWRC_SUCCESS);
        ASSERT_EQ(handler().openDS(), TWRC_SUCCESS);
        // Later calls must not have their data changed by this reply, and the opening calls must
        // not count in the tests' call numbers.
        rec.reply = nullptr;
        rec.calls.clear();
    }
    // Destroys the wrapper while the recorder lives on, so that the calls sent by its destructor
    // can be examined.
    void destroy() { mHandler.reset(); }

    Recorder rec;
    // Declared after the recorder, so it is destroyed before it: the wrapper's destructor still
    // sends its closing calls to the recorder.
    std::unique_ptr<VU_TWAINHandler> mHandler;
};

TEST_F(HandlerTest, StartsClosedWithTheApplicationIdentity) {
    VU_TWAINHandler& h = handler();
    // The numbers seen in these tests: 10 closed, 30 manager open, 40 source open, 50 enabled, 55
    // disabled again, 80 after closeDS.
    EXPECT_EQ(h.getDSState(), 10u);
    EXPECT_FALSE(h.isManagerOpen() || h.isSourceOpen() || h.isSourceSelected() || h.isSourceEnabled());
    // The identity is checked as the manager receives it with the first call, not as the wrapper
    // stores it.
    ASSERT_EQ(h.openDSM(), TWRC_SUCCESS);
    ASSERT_EQ(rec.calls.size(), 1u);
    const TW_IDENTITY& id = rec.calls[0].origin;
    EXPECT_EQ(id.Id, 1u);
    EXPECT_EQ(id.Version.MajorNum, 1);
    EXPECT_EQ(id.Version.MinorNum, 0);
    EXPECT_EQ(id.Version.Language, 13);
    EXPECT_EQ(id.Version.Country, 1);
    EXPECT_STREQ(id.Version.Info, "3.0");
    EXPECT_EQ(id.ProtocolMajor, 1);
    EXPECT_EQ(id.ProtocolMinor, 9);
    // The two low bits, DG_CONTROL (1) and DG_IMAGE (2).
    EXPECT_EQ(id.SupportedGroups, 3u);
    // The data source knows its host by this exact text.
    EXPECT_EQ(std::memcmp(id.Manufacturer, "Halvor Systems\0", 15), 0);
    EXPECT_STREQ(id.ProductFamily, "Halvor");
    EXPECT_STREQ(id.ProductName, "Quillmark");
}

TEST_F(HandlerTest, OverlongIdentityTextsAreCutToTheirFields) {
    const std::string longText(40, 'x');
    VU_TWAINHandler h(longText, "F", "P", longText, rec.manager());
    // Both fields are TW_STR32, so 33 of the 40 characters remain, followed by the terminator. No
    // call is needed to see it.
    EXPECT_EQ(std::strlen(h.appIdentity().Manufacturer), 33u);
    EXPECT_EQ(std::strlen(h.appIdentity().Version.Info), 33u);
}

// Each operation's triplet, its destination, and the state it leaves on success.
TEST_F(HandlerTest, EachOperationSendsItsTriplet) {
    struct Row {
        const char* name;
        std::function<TW_INT16(VU_TWAINHandler&)> op;
        // False for what the manager handles itself; such a call carries no destination identity.
        bool toSource;
        TW_UINT16 dat;
        TW_UINT16 msg;
        std::uint32_t state;  // after success; 0: unchanged (40)
    };
    TW_USERINTERFACE ui{};
    TW_PASSTHRU pass{};
    TW_DEVICEEVENT event{};
    TW_STATUS status{};
    TW_UINT32 word = 0;
    const std::vector<Row> rows = {
        {"enableDS", [&](auto& h) { return h.enableDS(&ui); }, true, DAT_USERINTERFACE, MSG_ENABLEDS, 50},
        {"enableDSUIOnly", [&](auto& h) { return h.enableDSUIOnly(&ui); }, true, DAT_USERINTERFACE,
         MSG_ENABLEDSUIONLY, 50},
        {"disableDS", [&](auto& h) { return h.disableDS(&ui); }, true, DAT_USERINTERFACE, MSG_DISABLEDS, 55},
        {"messageDS", [&](auto& h) { return h.messageDS(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &word); }, true,
         DAT_IMAGEINFO, MSG_GET, 0},
        {"passThru", [&](auto& h) { return h.passThru(&pass); }, true, DAT_PASSTHRU, MSG_PASSTHRU, 0},
        {"getDeviceEvent", [&](auto& h) { return h.getDeviceEvent(&event); }, true, DAT_DEVICEEVENT, MSG_GET,
         0},
        {"getDSStatus", [&](auto& h) { return h.getDSStatus(&status); }, true, DAT_STATUS, MSG_GET, 0},
        {"setDSCapability", [&](auto& h) { return h.setDSCapability(ICAP_BRIGHTNESS, TWTY_FIX32, &word); },
         true, DAT_CAPABILITY, MSG_SET, 0},
        {"registerCallback", [&](auto& h) { return h.registerCallback(nullptr, 5); }, false, DAT_CALLBACK,
         MSG_REGISTER_CALLBACK, 0},
        {"getNext", [&](auto& h) { return h.getNext(); }, false, DAT_IDENTITY, MSG_GETNEXT, 0},
        {"closeDS", [&](auto& h) { return h.closeDS(); }, false, DAT_IDENTITY, MSG_CLOSEDS, 80},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rec.calls.clear();
        // Without the reset, handler() would return the previous row's wrapper in the state that
        // row left, such as 55 or 80. The old wrapper's closing calls land in the record too, and
        // openSource clears them.
        mHandler.reset();
        openSource();
        EXPECT_EQ(row.op(handler()), TWRC_SUCCESS);
        // One operation makes one call: with the manager and source already open, nothing is sent
        // in front of it.
        ASSERT_EQ(rec.calls.size(), 1u);
        const Call& c = rec.calls[0];
        EXPECT_EQ(c.hasDest, row.toSource);
        if (row.toSource) {
            // The Id that openSource gave the selected source.
            EXPECT_EQ(c.destId, 7u);
        }
        // Only messageDS lets its caller choose the group, and its row uses DG_IMAGE; the other
        // operations send DG_CONTROL.
        EXPECT_EQ(c.dg, row.dat == DAT_IMAGEINFO ? DG_IMAGE : DG_CONTROL);
        EXPECT_EQ(c.dat, row.dat);
        EXPECT_EQ(c.msg, row.msg);
        EXPECT_EQ(handler().getDSState(), row.state != 0 ? row.state : 40u);
    }
}

TEST_F(HandlerTest, FlagsFollowEnableDisableAndClose) {
    openSource();
    VU_TWAINHandler& h = handler();
    EXPECT_TRUE(h.isManagerOpen() && h.isSourceSelected() && h.isSourceOpen());
    EXPECT_EQ(h.getDSState(), 40u);
    TW_USERINTERFACE ui{};
    ASSERT_EQ(h.enableDS(&ui), TWRC_SUCCESS);
    EXPECT_TRUE(h.isSourceEnabled());
    ASSERT_EQ(h.disableDS(&ui), TWRC_SUCCESS);
    EXPECT_FALSE(h.isSourceEnabled());
    // A refused enable changes nothing.
    rec.queue(DAT_USERINTERFACE, MSG_ENABLEDS, TWRC_FAILURE);
    EXPECT_EQ(h.enableDS(&ui), TWRC_FAILURE);
    EXPECT_FALSE(h.isSourceEnabled());
    // The state stays at the 55 left by disableDS; a refused enable does not return it to 40.
    EXPECT_EQ(h.getDSState(), 55u);
    // The number is taken as given, though none of the operations above leaves 70.
    h.setDSState(70);
    EXPECT_EQ(h.getDSState(), 70u);
}

TEST_F(HandlerTest, CloseDSGivesStateEightyEvenWhenRefused) {
    openSource();
    TW_USERINTERFACE ui{};
    ASSERT_EQ(handler().enableDS(&ui), TWRC_SUCCESS);
    // Queues the result for the next call with this data type and message, so the closing call is
    // refused while the source is still enabled.
    rec.queue(DAT_IDENTITY, MSG_CLOSEDS, TWRC_FAILURE);
    EXPECT_EQ(handler().closeDS(), TWRC_FAILURE);
    EXPECT_EQ(handler().getDSState(), 80u);
    // Both flags fall although the source refused and was never disabled. A refused closeDSM
    // differs: there the manager counts as still open.
    EXPECT_FALSE(handler().isSourceOpen());
    EXPECT_FALSE(handler().isSourceEnabled());
    // closeDS passes the source's identity as the call's data, not as its destination.
    EXPECT_EQ(static_cast<TW_IDENTITY*>(rec.calls.back().data)->Id, 7u);  // the source identity
}

TEST_F(HandlerTest, FailedOpenDSMLeavesTheManagerClosedAndIsRetried) {
    VU_TWAINHandler& h = handler();
    rec.queue(DAT_PARENT, MSG_OPENDSM, TWRC_FAILURE);
    EXPECT_EQ(h.openDSM(), TWRC_FAILURE);
    EXPECT_EQ(h.getDSState(), 10u);
    EXPECT_FALSE(h.isManagerOpen());

    // Each operation that needs the manager tries to open it again and answers -1 when it cannot.
    rec.queue(DAT_PARENT, MSG_OPENDSM, TWRC_FAILURE);
    // One refusal for each of the three operations below, because each makes its own attempt to
    // open the manager.
    rec.queue(DAT_PARENT, MSG_OPENDSM, TWRC_FAILURE);
    rec.queue(DAT_PARENT, MSG_OPENDSM, TWRC_FAILURE);
    // The -1 is the wrapper's own code; the manager's TWRC_FAILURE is returned only by openDSM
    // itself.
    EXPECT_EQ(h.getFirst(), -1);
    EXPECT_EQ(h.registerCallback(nullptr, 1), -1);
    EXPECT_EQ(h.openDS(), -1);
    // The first openDSM and three retries. After a failed opening the operation's own call is not
    // sent.
    ASSERT_EQ(rec.calls.size(), 4u);
    for (const Call& c : rec.calls) {
        EXPECT_EQ(c.msg, MSG_OPENDSM);
    }
    // getFirst never reached the manager, so the selected flag was not set.
    EXPECT_FALSE(h.isSourceSelected());

    rec.calls.clear();
    // No refusal is queued any more, so the same call now opens the manager and goes on to its own
    // message.
    EXPECT_EQ(h.getFirst(), TWRC_SUCCESS);
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0].msg, MSG_OPENDSM);
    EXPECT_EQ(rec.calls[1].msg, MSG_GETFIRST);
    EXPECT_EQ(h.getDSState(), 30u);
    EXPECT_TRUE(h.isManagerOpen());
}

TEST_F(HandlerTest, CloseDSMNeedsAnOpenManager) {
    VU_TWAINHandler& h = handler();
    // Unlike the operations that need a manager, closing does not open one first; it answers -1
    // and sends nothing.
    EXPECT_EQ(h.closeDSM(), -1);
    EXPECT_TRUE(rec.calls.empty());
    openSource();
    rec.queue(DAT_PARENT, MSG_CLOSEDSM, TWRC_FAILURE);
    EXPECT_EQ(h.closeDSM(), TWRC_FAILURE);  // refused: still open
    EXPECT_TRUE(h.isManagerOpen());
    EXPECT_EQ(h.closeDSM(), TWRC_SUCCESS);
    EXPECT_EQ(h.getDSState(), 10u);
    // Closing the manager also drops the source's flags, though the test never called closeDS.
    EXPECT_FALSE(h.isManagerOpen() || h.isSourceOpen() || h.isSourceEnabled());
}

TEST_F(HandlerTest, GetFirstSelectsTheIdentityTheManagerFills) {
    VU_TWAINHandler& h = handler();
    ASSERT_EQ(h.openDSM(), TWRC_SUCCESS);
    // Answers as a manager with two sources would: Id 3 for MSG_GETFIRST and 4 for the next. Other
    // data types have other records behind the pointer, so they are left alone.
    rec.reply = [](TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
        if (dat != DAT_IDENTITY) {
            return;
        }
        auto* id = static_cast<TW_IDENTITY*>(data);
        id->Id = msg == MSG_GETFIRST ? 3 : 4;
        std::strcpy(id->ProductName, msg == MSG_GETFIRST ? "First" : "Second");
    };
    ASSERT_EQ(h.getFirst(), TWRC_SUCCESS);
    // The recorder's copy was taken before the reply wrote Id 3, so it shows what the wrapper
    // sent.
    EXPECT_EQ(rec.calls.back().dataIdentity.Id, 0u);  // sent zeroed
    EXPECT_STREQ(h.dsIdentity().ProductName, "First");
    ASSERT_EQ(h.getNext(), TWRC_SUCCESS);
    EXPECT_STREQ(h.dsIdentity().ProductName, "Second");
    // The end of the list keeps the last identity; the selected flag is set in any case.
    rec.queue(DAT_IDENTITY, MSG_GETNEXT, TWRC_ENDOFLIST);
    EXPECT_EQ(h.getNext(), TWRC_ENDOFLIST);
    EXPECT_STREQ(h.dsIdentity().ProductName, "Second");
    EXPECT_TRUE(h.isSourceSelected());
}

TEST_F(HandlerTest, RegisterCallbackSendsProcedureAndReference) {
    // The plus turns the lambda, which captures nothing, into a plain function pointer; only that
    // can be converted to TW_MEMREF for the comparison below.
    auto proc = +[](pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) -> TW_UINT16 {
        return 0;
    };
    ASSERT_EQ(handler().registerCallback(proc, 0x1234), TWRC_SUCCESS);
    ASSERT_EQ(rec.calls.size(), 2u);  // the manager opened first
    const TW_CALLBACK& cb = rec.calls[1].callback;
    EXPECT_EQ(cb.CallBackProc, reinterpret_cast<TW_MEMREF>(proc));
    EXPECT_EQ(cb.RefCon, 0x1234u);
    EXPECT_EQ(cb.Message, 0);
    EXPECT_FALSE(rec.calls[1].hasDest);
}

TEST_F(HandlerTest, ResultsPassThroughUnchanged) {
    openSource();
    TW_STATUS status{};
    for (TW_UINT16 rc : {TWRC_FAILURE, TWRC_CHECKSTATUS, TWRC_CANCEL, TWRC_XFERDONE, TWRC_BUSY}) {
        rec.queue(DAT_STATUS, MSG_GET, rc);
        // The manager's code is unsigned and the wrapper's result signed, hence the cast. Results
        // such as TWRC_CHECKSTATUS are not turned into success or failure, so callers must tell
        // them apart.
        EXPECT_EQ(handler().getDSStatus(&status), static_cast<TW_INT16>(rc));
    }
}

// The destructor undoes the states from the inside out: first disable, then close the source, then
// the manager.
TEST_F(HandlerTest, DestructionDisablesClosesThenClosesTheManager) {
    openSource();
    TW_USERINTERFACE ui{};
    // Set so that the zero found in the destructor's call shows a record of its own and not this
    // one.
    ui.ShowUI = 1;
    ASSERT_EQ(handler().enableDS(&ui), TWRC_SUCCESS);
    rec.calls.clear();
    destroy();
    ASSERT_EQ(rec.calls.size(), 3u);
    EXPECT_EQ(rec.calls[0].msg, MSG_DISABLEDS);
    EXPECT_EQ(rec.calls[0].ui.ShowUI, 0);  // a zeroed record
    EXPECT_EQ(rec.calls[1].msg, MSG_CLOSEDS);
    EXPECT_EQ(rec.calls[2].msg, MSG_CLOSEDSM);
}

TEST_F(HandlerTest, DestructionOfAClosedWrapperSendsNothing) {
    // Only builds the wrapper; without this there would be nothing to destroy.
    handler();
    destroy();
    EXPECT_TRUE(rec.calls.empty());
}

TEST(ItemSize, ByTwainType) {
    // Indexed by the TWTY codes 0 to 12, from TWTY_INT8 to TWTY_STR255. A frame is four 4-byte
    // fixed point values, and the strings are 34, 66, 130 and 256 bytes.
    const TW_UINT32 expected[] = {1, 2, 4, 1, 2, 4, 2, 4, 16, 34, 66, 130, 256};
    for (TW_UINT16 t = 0; t <= 12; ++t) {
        EXPECT_EQ(VU_TWAINHandler::getItemSize(t), expected[t]) << t;
    }
    // Size 0 stands for a type outside the table; there is no error code for it.
    EXPECT_EQ(VU_TWAINHandler::getItemSize(13), 0u);
    EXPECT_EQ(VU_TWAINHandler::getItemSize(TWTY_HANDLE), 0u);
}

TEST_F(HandlerTest, SetCapabilityBuildsOneValueBlocksBySize) {
    openSource();
    unsigned char value[256];
    for (int i = 0; i < 256; ++i) {
        // Neighbouring bytes differ, so a copy from a wrong offset would be noticed.
        value[i] = static_cast<unsigned char>(i + 1);
    }
    // The block is 4 bytes up to the value and then the value: 38 = 4 + 34 for TWTY_STR32, 70 = 4
    // + 66, 260 = 4 + 256. The other types listed get one 4-byte word, 8 in all.
    const std::pair<TW_UINT16, TW_UINT32> rows[] = {
        {TWTY_INT8, 8},   {TWTY_UINT16, 8},   {TWTY_INT32, 8},  {TWTY_BOOL, 8},
        {TWTY_FIX32, 8},  {TWTY_FRAME, 8},    {TWTY_STR32, 38}, {TWTY_STR64, 70},
        {TWTY_STR128, 8}, {TWTY_STR255, 260}, {TWTY_HANDLE, 8},
    };
    for (const auto& [type, blockBytes] : rows) {
        SCOPED_TRACE(type);
        rec.calls.clear();
        const int freesBefore = rec.frees;
        ASSERT_EQ(handler().setDSCapability(ICAP_CONTRAST, type, value), TWRC_SUCCESS);
        ASSERT_EQ(rec.calls.size(), 1u);
        const Call& c = rec.calls[0];
        EXPECT_EQ(c.cap.Cap, ICAP_CONTRAST);
        EXPECT_EQ(c.cap.ConType, TWON_ONEVALUE);
        ASSERT_EQ(c.container.size(), blockBytes);
        TW_UINT16 sentType = 0;
        std::memcpy(&sentType, c.container.data(), 2);
        EXPECT_EQ(sentType, type);
        // Four bytes are compared even for TWTY_INT8, so the caller's value must have at least
        // four readable bytes whatever the small type.
        EXPECT_EQ(std::memcmp(c.container.data() + 4, value, blockBytes - 4), 0);
        // The wrapper owns the block it built, so exactly one block goes with each call.
        EXPECT_EQ(rec.frees, freesBefore + 1);  // freed after the call
    }
}

TEST_F(HandlerTest, SetCapabilityWithoutMemoryAnswersMinus108) {
    openSource();
    rec.failAllocation = true;
    TW_UINT32 value = 1;
    EXPECT_EQ(handler().setDSCapability(ICAP_CONTRAST, TWTY_INT32, &value), -108);
    // The block is allocated before anything is sent, so the source hears nothing of the attempt.
    EXPECT_TRUE(rec.calls.empty());
}

// The source's reply to a capability GET: its container kind, block and item type.
struct ReplyCase {
    const char* name;
    TW_UINT16 rc;        // of the call
    TW_UINT16 conType;   // of the reply
    TW_UINT16 itemType;  // in the block
    TW_UINT32 blockBytes;
    std::size_t valueSize;  // the caller's room
    TW_INT16 expected;
};

TEST_F(HandlerTest, GetCapabilityRepliesAndTheirCodes) {
    // Success takes a result of 0, a one-value container, a block of at least 4 bytes plus the
    // item, and enough room at the caller. A type outside the table counts as one 4-byte word.
    const ReplyCase cases[] = {
        {"INT32", 0, TWON_ONEVALUE, TWTY_INT32, 8, 4, 0},
        {"UINT16 in the word", 0, TWON_ONEVALUE, TWTY_UINT16, 8, 4, 0},
        {"STR255", 0, TWON_ONEVALUE, TWTY_STR255, 260, 256, 0},
        {"type outside the table", 0, TWON_ONEVALUE, 40, 8, 4, 0},
        {"failed call", 1, TWON_ONEVALUE, TWTY_INT32, 8, 4, 1},
        {"enumeration", 0, TWON_ENUMERATION, TWTY_INT32, 20, 4, 8},
        {"block shorter than the word", 0, TWON_ONEVALUE, TWTY_INT32, 6, 4, -50},
        {"STR255 in an 8-byte block", 0, TWON_ONEVALUE, TWTY_STR255, 8, 256, -50},
        {"STR32 into a 4-byte value", 0, TWON_ONEVALUE, TWTY_STR32, 38, 4, -50},
        {"no type", 0, TWON_ONEVALUE, TWTY_INT32, 1, 4, -50},
    };
    openSource();
    for (const ReplyCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        rec.queue(DAT_CAPABILITY, MSG_GETCURRENT, rc.rc);
        const int freesBefore = rec.frees;
        rec.reply = [&](TW_UINT16, TW_UINT16, TW_MEMREF data) {
            auto* cap = static_cast<TW_CAPABILITY*>(data);
            cap->ConType = rc.conType;
            // The reply allocates the block as a source does, and the wrapper has to free it
            // afterwards.
            cap->hContainer = DSM_MemAllocate(rc.blockBytes);
            auto* block = static_cast<unsigned char*>(cap->hContainer);
            // The last case has a block of a single byte, which has no room for the type.
            if (rc.blockBytes >= 2) {
                std::memcpy(block, &rc.itemType, 2);
            }
            for (TW_UINT32 i = 4; i < rc.blockBytes; ++i) {
                // Each byte holds its own offset in the block, so item byte i must arrive as i +
                // 4.
                block[i] = static_cast<unsigned char>(i);
            }
        };
        unsigned char value[300];
        // The marker shows writes past the item. With 300 bytes there is still one to check behind
        // the longest item of 256.
        std::memset(value, 0xEE, sizeof value);
        TW_UINT16 type = 0xFFFF;
        EXPECT_EQ(handler().getDSCapability(MSG_GETCURRENT, ICAP_CONTRAST, value, rc.valueSize, &type),
                  rc.expected);
        // The request as sent: the record was copied before the reply set the container kind and
        // the block.
        const Call& c = rec.calls.back();
        EXPECT_EQ(c.cap.Cap, ICAP_CONTRAST);
        EXPECT_EQ(c.cap.ConType, TWON_DONTCARE16);
        EXPECT_EQ(c.cap.hContainer, nullptr);
        if (rc.expected == 0) {
            EXPECT_EQ(type, rc.itemType);
            // For TWTY_UINT16 this is 4 as well: the whole word is copied, not just the type's two
            // bytes.
            const std::size_t copied = rc.blockBytes - 4;
            for (std::size_t i = 0; i < copied; ++i) {
                ASSERT_EQ(value[i], static_cast<unsigned char>(i + 4)) << i;
            }
            EXPECT_EQ(value[copied], 0xEE);  // nothing past the item
        } else {
            // On any error the caller's buffer is left as it was.
            EXPECT_EQ(value[0], 0xEE);
        }
        if (rc.rc == 0) {
            EXPECT_EQ(rec.frees, freesBefore + 1);  // the reply is freed whatever its form
        }
        // The reply refers to this round's loop variables, so it must not outlive the round; the
        // fixture's teardown still sends calls to the recorder.
        rec.reply = nullptr;
    }
}

TEST_F(HandlerTest, GetOneValueChecksTheContainerKindAndDisposes) {
    VU_TWAINHandler& h = handler();
    TW_CAPABILITY cap{};
    TW_UINT32 value = 0;
    TW_UINT16 type = 0;
    // Without dispose the block stays.
    TW_UINT32 word = 0x01020304;
    // setupOneValue allocates the block and leaves it in the record; from here on the caller owns
    // it, until a read with dispose.
    ASSERT_EQ(h.setupOneValue(&cap, TWTY_UINT32, &word), TWRC_SUCCESS);
    EXPECT_EQ(h.getOneValue(&cap, &type, &value, sizeof value, false), TWRC_SUCCESS);
    EXPECT_EQ(value, 0x01020304u);
    EXPECT_EQ(type, TWTY_UINT32);
    EXPECT_NE(cap.hContainer, nullptr);
    // Not a one-value: -50; with dispose the block goes and the reference is cleared.
    cap.ConType = TWON_RANGE;
    EXPECT_EQ(h.getOneValue(&cap, &type, &value, sizeof value, true), -50);
    EXPECT_EQ(cap.hContainer, nullptr);
    // The block is freed even though the read was refused, and the cleared reference prevents a
    // second free.
    EXPECT_EQ(rec.frees, 1);
    cap.ConType = TWON_ONEVALUE;
    // The kind is right again but the block is gone, which gives the same -50.
    EXPECT_EQ(h.getOneValue(&cap, &type, &value, sizeof value, true), -50);  // no block
}

TEST_F(HandlerTest, SetupOneValueWithoutMemoryAnswersMinus108) {
    rec.failAllocation = true;
    TW_CAPABILITY cap{};
    TW_STR255 text = "x";
    EXPECT_EQ(handler().setupOneValue(&cap, TWTY_STR255, text), -108);
    ASSERT_EQ(rec.allocations.size(), 1u);
    // The size follows from the type, 4 + 256, and not from the one-letter text.
    EXPECT_EQ(rec.allocations[0], 260u);
    EXPECT_EQ(cap.hContainer, nullptr);
}

}  // namespace
