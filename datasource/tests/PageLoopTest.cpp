// The model data source's page loop: capability settings into scan parameters, the
// image information of scanned pages, and whole batches from the virtual scanner through
// the image library to memory transfers, with the device events a client hears and its
// abort from inside the reading event. The batch tests open the source in this process
// and take the device lock (they share its resource).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "caps/CapHelperExports.h"
#include "caps/CapRecord.h"
#include "caps/CustomCapabilities.h"
#include "entry/ClientApp.h"
#include "entry/ManagerLink.h"
#include "foundation/Alert.h"
#include "support/ClientIdentity.h"
#include "support/PageLoopFixture.h"
#include "support/TestModelSource.h"
#include "usb/UsbConfig.h"
#include "vscanner/Feeder.h"
#include "vscanner/ScannerProtocol.h"
#include "vscanner/VirtualScanner.h"

namespace {

namespace plist = ztq::plist;
namespace sc = ztq::scanner;
using ztq::ds::test::ClientIdentity;
using namespace ztq::ds::test;

// ---------------------------------------------------------------------------------------
// Scan parameters

class ScanParamTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so no test works on a source whose
    // pool did not open.
    void SetUp() override { ASSERT_TRUE(source.OpenPool()); }
    // Builds a new record from the capabilities as they stand at the call. A record made earlier
    // does not follow later settings, so a test sets first and builds again afterwards.
    tagScanParam build() {
        tagScanParam p;
        source.BuildScanParam(&p);
        return p;
    }
    PageLoopSource source;
};

// Each row names its settings and the record they must give. The check also receives the source,
// because some rows look at a capability after the build or change the source and build a second
// record.
TEST_F(ScanParamTest, CapabilitySettingsBecomeScanParameters) {
    struct Case {
        const char* name;
        std::function<void(PageLoopSource&)> set;
        std::function<void(const tagScanParam&, PageLoopSource&)> check;
    };
    const Case cases[] = {
        {"neutral tone", [](PageLoopSource&) {},
         [](const tagScanParam& p, PageLoopSource&) {
             // With nothing set, brightness is 128 and contrast is step 4. The next row shows an
             // end of each range: brightness -1000 becomes 1 and contrast 1000 becomes 7.
             EXPECT_EQ(p.ulBrightnessFront, 128u);
             EXPECT_EQ(p.ulContrastFront, 4u);
             EXPECT_EQ(p.ulBrightnessBack, 128u);
             // Identity tables: zero tables would blacken every page the library tones.
             for (int i : {0, 1, 128, 255}) {
                 EXPECT_EQ(p.abToneFront[0][i], i);
                 EXPECT_EQ(p.abToneBack[3][i], i);
             }
         }},
        {"brightness and contrast steps",
         [](PageLoopSource& s) {
             put(s, ICAP_BRIGHTNESS, -1000.0f);
             put(s, ICAP_CONTRAST, 1000.0f);
         },
         [](const tagScanParam& p, PageLoopSource&) {
             EXPECT_EQ(p.ulBrightnessFront, 1u);
             EXPECT_EQ(p.ulContrastFront, 7u);
         }},
        {"back brightness from its twin",
         [](PageLoopSource& s) {
             // The front keeps its neutral 128 while the back goes to 1, which shows that the two
             // sides are toned from separate capabilities once the back is enabled.
             put(s, CCAP_VUMM_BACKBRIGHTNESSENABLED, 1);
             put(s, BackSideTwin(ICAP_BRIGHTNESS), -1000.0f);
         },
         [](const tagScanParam& p, PageLoopSource&) {
             EXPECT_EQ(p.ulBrightnessFront, 128u);
             EXPECT_EQ(p.ulBrightnessBack, 1u);
         }},
        {"back brightness follows the front with prescan",
         [](PageLoopSource& s) {
             // These are the settings of the row above plus the prescan. The back's own value of
             // -1000 is still set, yet the record takes the front's 128 instead of 1.
             put(s, CCAP_VUMM_BACKBRIGHTNESSENABLED, 1);
             put(s, BackSideTwin(ICAP_BRIGHTNESS), -1000.0f);
             put(s, CCAP_VUM_PRESCAN, 1);
         },
         [](const tagScanParam& p, PageLoopSource&) { EXPECT_EQ(p.ulBrightnessBack, 128u); }},
        {"edge emphasis level", [](PageLoopSource& s) { put(s, CCAP_VUM_EDGEEMPHASIS, 2); },
         [](const tagScanParam& p, PageLoopSource&) { EXPECT_EQ(p.ulEdgeEmphasis, 0x20001u); }},
        {"moire off", [](PageLoopSource& s) { put(s, CCAP_VUM_REDUCE_MOIRE, 1); },
         [](const tagScanParam& p, PageLoopSource&) {
             // The capability counts from 1 for off, while the record's mode counts from 0.
             // Setting 1 gives mode 0 here, and setting 3 gives mode 2 in the next row.
             EXPECT_EQ(p.usMoire, 0);
             EXPECT_EQ(p.usMoireMode, 0);
         }},
        {"moire at 600 dpi", [](PageLoopSource& s) { put(s, CCAP_VUM_REDUCE_MOIRE, 3); },
         [](const tagScanParam& p, PageLoopSource&) {
             EXPECT_EQ(p.usMoire, 1);
             EXPECT_EQ(p.usMoireMode, 2);
         }},
        {"duplex batch of unknown length",
         [](PageLoopSource& s) {
             // A transfer count of -1 means that the client takes as many pages as come. Together
             // with automatic feeding this makes a batch.
             put(s, CAP_DUPLEXENABLED, 1);
             put(s, CAP_XFERCOUNT, -1);
             put(s, CAP_AUTOFEED, 1);
         },
         [](const tagScanParam& p, PageLoopSource&) {
             EXPECT_EQ(p.ulSideMode, 2u);
             EXPECT_EQ(p.bBatch, 1);
         }},
        {"a counted batch feeds sheet by sheet",
         [](PageLoopSource& s) {
             // Automatic feeding alone does not make a batch. With a count of 3 the flag stays 0,
             // where -1 gave 1 in the row above.
             put(s, CAP_AUTOFEED, 1);
             put(s, CAP_XFERCOUNT, 3);
         },
         [](const tagScanParam& p, PageLoopSource&) { EXPECT_EQ(p.bBatch, 0); }},
        {"blank skip batches, but not in a prescan",
         [](PageLoopSource& s) {
             put(s, CCAP_VUM_BLANKSKIP, 1);
             // The scan mode is a member of the source and no capability, so it is set directly.
             // It has to be in place before the build, which reads it.
             s.mScanMode = kScanModePrescan;
         },
         [](const tagScanParam& p, PageLoopSource& s) {
             EXPECT_EQ(p.bBatch, 0);
             EXPECT_EQ(p.usBlankSkip, 0);
             // The capabilities stay as they are and the mode alone changes. The second record
             // then has both flags at 1, so the prescan suppresses the blank skip without clearing
             // its setting.
             s.mScanMode = kScanModeScan;
             tagScanParam scan;
             s.BuildScanParam(&scan);
             EXPECT_EQ(scan.bBatch, 1);
             EXPECT_EQ(scan.usBlankSkip, 1);
         }},
        {"page type detection", [](PageLoopSource& s) { put(s, CCAP_VUM_DETECTPAGETYPE, 1); },
         [](const tagScanParam& p, PageLoopSource& s) {
             // The record's pixel type is 128 here, which is no longer the capability's number:
             // ICAP_PIXELTYPE itself reads TWPT_RGB, which is 2. Code that compares the two
             // directly would go wrong in this mode.
             EXPECT_EQ(p.ulPixelType, 128u);
             EXPECT_EQ(GetCapSIntValue(s.GetCapPool(), ICAP_PIXELTYPE), TWPT_RGB);
             EXPECT_EQ(p.usBleedThrough, 0);
         }},
        {"folio scanning deskews", [](PageLoopSource& s) { put(s, CCAP_VUM_FOLDLARGESIZE, 1); },
         [](const tagScanParam& p, PageLoopSource&) {
             // Deskewing comes from the folio setting by itself, since the row sets no deskew
             // capability.
             EXPECT_EQ(p.bFolio, 1);
             EXPECT_EQ(p.bDeskew, 1);
         }},
        {"error diffusion",
         [](PageLoopSource& s) {
             put(s, ICAP_PIXELTYPE, TWPT_BW);
             // The name sits in a buffer of the full TW_STR32 size with zeros after the text,
             // because string items of this type have a fixed length and SetValue receives just a
             // pointer.
             char name[sizeof(TW_STR32)] = "Error Diffusion";
             CCapability* halftones = s.GetCapPool()->GetCapability(ICAP_HALFTONES);
             // An assertion in a lambda leaves the lambda and not the test. If it fails, the
             // record is still built and checked, and the row reports further mismatches.
             ASSERT_NE(halftones, nullptr);
             ASSERT_TRUE(halftones->SetValue(name, kCapCurrent));
         },
         [](const tagScanParam& p, PageLoopSource&) {
             EXPECT_EQ(p.ulPixelType, 0u);
             EXPECT_EQ(p.ulBinarizeMethod, 1u);
         }},
        {"gamma values make the tables",
         [](PageLoopSource& s) {
             // In gamma mode the tables carry the tone. Brightness and contrast then read 0, which
             // differs from the neutral 128 and 4 of the first row.
             put(s, CCAP_VUMM_GAMMAMODE, 1);
             put(s, CCAP_VUMM_GRAYGAMMA, 2.2f);
         },
         [](const tagScanParam& p, PageLoopSource&) {
             uint8_t expected[256];
             MakeGammaTable(2.2f, expected, 256);
             EXPECT_EQ(std::memcmp(p.abToneFront[0], expected, 256), 0);
             EXPECT_EQ(p.ulBrightnessFront, 0u);
             EXPECT_EQ(p.ulContrastBack, 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own source, so a setting such as the prescan does not reach the rows
        // after it.
        PageLoopSource fresh;
        ASSERT_TRUE(fresh.OpenPool());
        c.set(fresh);
        tagScanParam p;
        fresh.BuildScanParam(&p);
        c.check(p, fresh);
    }
}

// The client gives the area relative to the paper, but the scanner needs it relative to the
// feeder, so the record's left edge is moved by the margin beside the centred paper.
TEST_F(ScanParamTest, TheAreaIsCentredInTheFeederAndKeptInsideIt) {
    put(source, CCAP_VUMM_CUSTOM_SCANAREA, 1);
    const float physical = GetCapFloatValue(source.GetCapPool(), ICAP_PHYSICALWIDTH);
    tagKSize paper;
    source.GetCurrentPaperSize(&paper);
    // Lengths are in 1/1200 inch: the area starts a quarter inch down and is one inch wide and two
    // inches long.
    put(source, CCAP_VUMM_SCANAREA_Y, 300.0f);
    put(source, CCAP_VUMM_SCANAREA_WIDTH, 1200.0f);
    put(source, CCAP_VUMM_SCANAREA_HEIGHT, 2400.0f);
    put(source, CCAP_VUMM_SCANAREA_X, 600.0f);
    tagScanParam p = build();
    // The margin is half the difference of the two widths, cut to a whole unit. A feeder of 10368
    // and a paper of 10200 would give 84, so a left edge of 600 would become 684. The fraction has
    // to be cut here in the same way as in the source for the values to match.
    EXPECT_FLOAT_EQ(p.fLeft, 600.0f + std::trunc((physical - paper.width) * 0.5f));
    EXPECT_FLOAT_EQ(p.fTop, 300.0f);
    EXPECT_FLOAT_EQ(p.fWidth, 1200.0f);
    EXPECT_FLOAT_EQ(p.fLength, 2400.0f);
    // An area reaching past the feeder's edge moves left (GetScanSize keeps it on the
    // paper; the feeder's edge still bounds it).
    put(source, CCAP_VUMM_SCANAREA_X, paper.width - 1200.0f);
    p = build();
    // The area's right edge lies on the paper's right edge before the margin is added. The test
    // holds the result to the feeder's bound and leaves the exact position open.
    EXPECT_LE(p.fLeft + p.fWidth, physical);
}

// ---------------------------------------------------------------------------------------
// Image information and recovery without a scanner

TEST(PageLoopInfo, MicrosoftClientsGetEvenRows) {
    struct Case {
        const char* maker;
        TW_UINT16 pixelType;
        int width;
        TW_INT32 reportedWidth;
        TW_UINT32 bytes;
    };
    // An odd byte count per row loses its last byte for this client. Gray 101 pixels are 101 bytes
    // and become 100. In black and white they need 13 bytes, cut to 12, which hold 96 pixels.
    // Eight pixels fill one byte, and cutting that would leave an empty row. Another maker keeps
    // the odd width.
    const Case cases[] = {
        {"Microsoft", TWPT_GRAY, 101, 100, 100},
        {"Microsoft", TWPT_BW, 101, 96, 12},  // 13 bytes
        {"Microsoft", TWPT_BW, 8, 8, 1},      // a single byte stays
        {"Test Maker", TWPT_GRAY, 101, 101, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maker << " " << c.pixelType);
        const TW_IDENTITY client = ClientIdentity(c.maker, "Microsoft Scan");
        // The client is set through a static call and not on the source, so it lasts beyond this
        // round until the next Identify or the Forget after the loop.
        CClientApp::Identify(client, false);
        PageLoopSource s;
        ASSERT_TRUE(s.OpenPool());
        put(s, ICAP_PIXELTYPE, static_cast<int>(c.pixelType));
        put(s, ICAP_XRESOLUTION, 100.0f);
        put(s, ICAP_YRESOLUTION, 100.0f);
        put(s, CCAP_VUM_DETECTPAGESIZE, 1);
        // At 100 dpi one pixel is 12 units of 1/1200 inch. A width of 101 pixels is therefore
        // given as 1212 units, and the length of 1200 units is 100 rows.
        s.mDetectedWidth = static_cast<float>(c.width) * 12.0f;
        s.mDetectedLength = 1200.0f;
        // A waiting page and the transfer-ready state are set by hand, so that GetImageInfo
        // answers without a scan having run.
        s.mPendingPages = 1;
        s.SetState(kDSXferReady);
        TW_IDENTITY origin = client;
        TW_IMAGEINFO info{};
        ASSERT_EQ(s.GetImageInfo(&origin, &info), TWRC_SUCCESS);
        EXPECT_EQ(info.ImageWidth, c.reportedWidth);
        EXPECT_EQ(s.BytesPerRow(), c.bytes);
    }
    CClientApp::Forget();
}

TEST(PageLoopInfo, AutomaticResolutionReadsThreeHundredAfterARecovery) {
    PageLoopSource s;
    ASSERT_TRUE(s.OpenPool());
    put(s, CCAP_VUM_AUTORESOLUTION, 1);
    put(s, ICAP_XRESOLUTION, 200.0f);
    put(s, ICAP_YRESOLUTION, 200.0f);
    s.mPendingPages = 2;
    // The recovery drops the two waiting pages and replaces the 200 dpi set above. A client that
    // reads the resolution afterwards sees 300 on both axes.
    s.RecoverScan();
    EXPECT_EQ(GetCapFloatValue(s.GetCapPool(), ICAP_XRESOLUTION), 300.0f);
    EXPECT_EQ(GetCapFloatValue(s.GetCapPool(), ICAP_YRESOLUTION), 300.0f);
    EXPECT_EQ(s.GetPendingPages(), 0);
}

// ---------------------------------------------------------------------------------------
// Batches through DS_Entry

using PageLoopTest = PageLoopFixture;

// Two sheets with two sides give the four transfers asked for. The test follows them through image
// information, transfer and end, and then checks the events recorded on the way.
TEST_F(PageLoopTest, DuplexBatchThroughTheLibraryToMemoryTransfers) {
    open();
    put(*source, CAP_DUPLEXENABLED, 1);
    put(*source, CAP_XFERCOUNT, 4);
    scanner->loadSheets({sheet(1), sheet(2)});
    ASSERT_EQ(enable(), TWRC_SUCCESS);
    TW_DEVICEEVENT event{};
    ASSERT_EQ(entry(DG_CONTROL, DAT_DEVICEEVENT, MSG_GET, &event), TWRC_SUCCESS);
    EXPECT_EQ(event.Event, kDeviceEventIdle);
    // The refusal must also leave the batch alone: the four transfers below still succeed after
    // this early abort.
    EXPECT_EQ(sendAbort(), TWRC_CHECKSTATUS) << "no page is being read";
    EXPECT_EQ(source->GetConditionCode(), TWCC_SEQERROR);

    std::vector<std::vector<uint8_t>> images;
    // The count after each end is what remains of the four transfers. The final 0 is also what
    // takes the source back to the enabled state.
    const TW_UINT16 expectedCounts[] = {3, 2, 1, 0};
    for (TW_UINT16 expected : expectedCounts) {
        SCOPED_TRACE(images.size());
        std::vector<uint8_t> image;
        TW_IMAGEINFO info{};
        ASSERT_EQ(transfer(&image, &info), TWRC_XFERDONE);
        EXPECT_EQ(info.ImageWidth, 1275);  // 8.5 inch at 150 dpi
        // 300 rows at 150 dpi are two inches, or 2400 units of 1/1200 inch.
        EXPECT_EQ(info.ImageLength, 300);
        // A gray pixel takes one byte. As 1275 is no multiple of 4, the exact size also shows that
        // the rows carry no padding.
        EXPECT_EQ(image.size(), 1275u * 300u);
        // The image is not yet stored here, so an even size means that a front side has just been
        // transferred. Its back is waiting too, and the page itself counts until endTransfer,
        // which makes two.
        if (images.size() % 2 == 0) {
            EXPECT_EQ(source->GetPendingPages(), 2) << "both sides of the sheet";
        }
        images.push_back(std::move(image));
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(endTransfer(&pending), TWRC_SUCCESS);
        EXPECT_EQ(pending.Count, expected);
    }
    EXPECT_EQ(source->GetState(), kDSEnabled);
    EXPECT_EQ(source->GetCurrentDeviceEvent(), kDeviceEventIdle);
    EXPECT_TRUE(presenter->requests.empty());

    // Each side shows its own sheet and side, and neither is black or flat.
    EXPECT_NE(images[0], images[1]);
    // The images come as front and back of the first sheet, then of the second. Index 2 is
    // therefore the second sheet's front, and this comparison catches one sheet delivered twice.
    EXPECT_NE(images[0], images[2]);
    for (const std::vector<uint8_t>& image : images) {
        const double mean =
            std::accumulate(image.begin(), image.end(), 0.0) / static_cast<double>(image.size());
        EXPECT_GT(mean, 40.0);
        // A page of one even gray would pass the mean. Here the pixels equal to the middle one are
        // counted, and they must not make up the whole image.
        EXPECT_NE(std::count(image.begin(), image.end(), image[image.size() / 2]),
                  static_cast<std::ptrdiff_t>(image.size()));
    }
    // Per sheet: a scan starting, accepted; the application hears the reading event.
    EXPECT_EQ(count(kDeviceEventScanStarting), 2);
    EXPECT_EQ(count(kDeviceEventScanAccepted), 2);
    EXPECT_GE(count(kDeviceEventReadingPage), 4);
    const auto first = std::find(gLog.events.begin(), gLog.events.end(), kDeviceEventScanStarting);
    ASSERT_NE(first, gLog.events.end());
    EXPECT_EQ(*(first + 1), kDeviceEventScanAccepted);
}

// The rows vary the client and the window. The reading event needs the host application and a
// hidden window together, while the starting and accepted events come in each of the three rows.
TEST_F(PageLoopTest, OnlyTheApplicationWithoutTheWindowHearsTheReadingEvent) {
    struct Case {
        const char* maker;
        bool windowShown;
        bool hears;
    };
    const Case cases[] = {
        {kHostApplicationManufacturer, false, true},
        {kHostApplicationManufacturer, true, false},
        {"Test Maker", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maker << " window " << c.windowShown);
        // The event log outlives a round, so without clearing it the counts below would add up
        // over the rows.
        gLog.events.clear();
        open(c.maker);
        put(*source, CAP_XFERCOUNT, 1);
        scanner->loadSheets({sheet(3)});
        ASSERT_EQ(enable(), TWRC_SUCCESS);
        // The flag is changed after enabling and before the transfer, which is when the reading
        // event is decided.
        source->mShowUI = c.windowShown ? 1 : 0;
        ASSERT_EQ(transfer(), TWRC_XFERDONE);
        EXPECT_EQ(count(kDeviceEventScanStarting), 1);
        EXPECT_EQ(count(kDeviceEventScanAccepted), 1);
        EXPECT_EQ(count(kDeviceEventReadingPage) > 0, c.hears);
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(endTransfer(&pending), TWRC_SUCCESS);
        EXPECT_EQ(pending.Count, 0);
        // The source is disabled before it is closed, as the TWAIN states require, and the next
        // round can open it for another client.
        ASSERT_EQ(entry(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
        ASSERT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
    }
}

TEST_F(PageLoopTest, AnAbortInsideTheReadingEventCancelsWithoutAnAlert) {
    open();
    // The flag makes the event handler send the abort from within the reading event, so the stop
    // arrives while the transfer call is still running.
    gLog.abortWhileReading = true;
    // Letter-long sheets: the page's data takes several reads, so the stop comes in time.
    put(*source, CCAP_VUMM_SCANAREA_HEIGHT, 13200.0f);
    scanner->loadSheets({sheet(4, 13200), sheet(5, 13200)});
    ASSERT_EQ(enable(), TWRC_SUCCESS);
    EXPECT_EQ(transfer(), TWRC_CANCEL);
    EXPECT_EQ(gLog.aborts, 1);
    EXPECT_TRUE(presenter->requests.empty());
    TW_PENDINGXFERS pending{};
    // The 7 is a marker. The 0 expected below has to be written by endTransfer even though that
    // call returns a cancel.
    pending.Count = 7;
    EXPECT_EQ(endTransfer(&pending), TWRC_CANCEL) << "the application hears of the stop";
    EXPECT_EQ(pending.Count, 0);
    EXPECT_EQ(source->GetState(), kDSEnabled);
    EXPECT_EQ(source->GetCurrentDeviceEvent(), kDeviceEventIdle);
}

TEST_F(PageLoopTest, DuplexWithOneTransferLeftKeepsOnePendingPage) {
    open();
    put(*source, CAP_DUPLEXENABLED, 1);
    put(*source, CAP_XFERCOUNT, 1);
    scanner->loadSheets({sheet(6)});
    ASSERT_EQ(enable(), TWRC_SUCCESS);
    ASSERT_EQ(transfer(), TWRC_XFERDONE);
    // The sheet has two sides but the client may take one more page. The pending count is
    // therefore 1, where the first page of a longer duplex batch shows 2.
    EXPECT_EQ(source->GetPendingPages(), 1);
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(endTransfer(&pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    EXPECT_EQ(source->GetState(), kDSEnabled);
}

TEST_F(PageLoopTest, AnEmptyFeederShowsTheNoPageAlert) {
    struct Case {
        std::size_t answer;  // 0 OK (a sheet is put in meanwhile), 1 Cancel
        TW_UINT16 result;
    };
    // Both rows start from an empty feeder. OK leads to another try that finds the sheet, and
    // Cancel ends the transfer.
    for (const Case& c : {Case{0, TWRC_XFERDONE}, Case{1, TWRC_CANCEL}}) {
        SCOPED_TRACE(c.answer);
        presenter->requests.clear();
        presenter->answers = {c.answer};
        // The callback loads the sheet while the alert is up, so it is in the feeder by the time
        // the OK takes effect. It is assigned anew each round because it refers to this round's
        // row.
        presenter->onShow = [&] {
            if (c.answer == 0) {
                scanner->loadSheets({sheet(7)});
            }
        };
        open();
        put(*source, CAP_XFERCOUNT, 1);
        ASSERT_EQ(enable(), TWRC_SUCCESS);
        EXPECT_EQ(transfer(), c.result);
        // One request means that the try after OK did not ask again and that Cancel was accepted
        // the first time.
        ASSERT_EQ(presenter->requests.size(), 1u);
        EXPECT_EQ(presenter->requests[0].buttons.size(), 2u) << "OK and Cancel";
        TW_PENDINGXFERS pending{};
        endTransfer(&pending);
        EXPECT_EQ(pending.Count, 0);
        ASSERT_EQ(entry(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
        ASSERT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
    }
}

}  // namespace
