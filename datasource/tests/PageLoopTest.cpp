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
#include "support/TestModelSource.h"
#include "usb/UsbConfig.h"
#include "vscanner/Feeder.h"
#include "vscanner/ScannerProtocol.h"
#include "vscanner/VirtualScanner.h"

namespace {

namespace plist = ztq::plist;
namespace sc = ztq::scanner;
using ztq::ds::test::ClientIdentity;

class PageLoopSource : public CHalvZTDS {
public:
    // The pool alone, without a scanner.
    bool OpenPool() {
        if (!SetupCapabilities()) {
            return false;
        }
        SetState(kDSOpen);
        return true;
    }
    using CDataSource::SetState;
    using CHalvZTDS::mDetectedLength;
    using CHalvZTDS::mDetectedWidth;
    using CHalvZTDS::mPendingPages;
    using CHalvZTDS::mScanMode;
    using CHalvZTDS::mShowUI;
    TW_UINT32 BytesPerRow() const { return mBytesPerRow; }
};

void put(PageLoopSource& s, TW_UINT16 id, float value) {
    ASSERT_TRUE(SetCapFloatValue(s.GetCapPool(), id, value)) << std::hex << id;
}
void put(PageLoopSource& s, TW_UINT16 id, int value) {
    ASSERT_TRUE(SetCapSIntValue(s.GetCapPool(), id, value)) << std::hex << id;
}

// ---------------------------------------------------------------------------------------
// Scan parameters

class ScanParamTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(source.OpenPool()); }
    tagScanParam build() {
        tagScanParam p;
        source.BuildScanParam(&p);
        return p;
    }
    PageLoopSource source;
};

TEST_F(ScanParamTest, CapabilitySettingsBecomeScanParameters) {
    struct Case {
        const char* name;
        std::function<void(PageLoopSource&)> set;
        std::function<void(const tagScanParam&, PageLoopSource&)> check;
    };
    const Case cases[] = {
        {"neutral tone", [](PageLoopSource&) {},
         [](const tagScanParam& p, PageLoopSource&) {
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
             put(s, CCAP_VUMM_BACKBRIGHTNESSENABLED, 1);
             put(s, BackSideTwin(ICAP_BRIGHTNESS), -1000.0f);
         },
         [](const tagScanParam& p, PageLoopSource&) {
             EXPECT_EQ(p.ulBrightnessFront, 128u);
             EXPECT_EQ(p.ulBrightnessBack, 1u);
         }},
        {"back brightness follows the front with prescan",
         [](PageLoopSource& s) {
             put(s, CCAP_VUMM_BACKBRIGHTNESSENABLED, 1);
             put(s, BackSideTwin(ICAP_BRIGHTNESS), -1000.0f);
             put(s, CCAP_VUM_PRESCAN, 1);
         },
         [](const tagScanParam& p, PageLoopSource&) { EXPECT_EQ(p.ulBrightnessBack, 128u); }},
        {"edge emphasis level", [](PageLoopSource& s) { put(s, CCAP_VUM_EDGEEMPHASIS, 2); },
         [](const tagScanParam& p, PageLoopSource&) { EXPECT_EQ(p.ulEdgeEmphasis, 0x20001u); }},
        {"moire off", [](PageLoopSource& s) { put(s, CCAP_VUM_REDUCE_MOIRE, 1); },
         [](const tagScanParam& p, PageLoopSource&) {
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
             put(s, CAP_AUTOFEED, 1);
             put(s, CAP_XFERCOUNT, 3);
         },
         [](const tagScanParam& p, PageLoopSource&) { EXPECT_EQ(p.bBatch, 0); }},
        {"blank skip batches, but not in a prescan",
         [](PageLoopSource& s) {
             put(s, CCAP_VUM_BLANKSKIP, 1);
             s.mScanMode = kScanModePrescan;
         },
         [](const tagScanParam& p, PageLoopSource& s) {
             EXPECT_EQ(p.bBatch, 0);
             EXPECT_EQ(p.usBlankSkip, 0);
             s.mScanMode = kScanModeScan;
             tagScanParam scan;
             s.BuildScanParam(&scan);
             EXPECT_EQ(scan.bBatch, 1);
             EXPECT_EQ(scan.usBlankSkip, 1);
         }},
        {"page type detection", [](PageLoopSource& s) { put(s, CCAP_VUM_DETECTPAGETYPE, 1); },
         [](const tagScanParam& p, PageLoopSource& s) {
             EXPECT_EQ(p.ulPixelType, 128u);
             EXPECT_EQ(GetCapSIntValue(s.GetCapPool(), ICAP_PIXELTYPE), TWPT_RGB);
             EXPECT_EQ(p.usBleedThrough, 0);
         }},
        {"folio scanning deskews", [](PageLoopSource& s) { put(s, CCAP_VUM_FOLDLARGESIZE, 1); },
         [](const tagScanParam& p, PageLoopSource&) {
             EXPECT_EQ(p.bFolio, 1);
             EXPECT_EQ(p.bDeskew, 1);
         }},
        {"error diffusion",
         [](PageLoopSource& s) {
             put(s, ICAP_PIXELTYPE, TWPT_BW);
             char name[sizeof(TW_STR32)] = "Error Diffusion";
             CCapability* halftones = s.GetCapPool()->GetCapability(ICAP_HALFTONES);
             ASSERT_NE(halftones, nullptr);
             ASSERT_TRUE(halftones->SetValue(name, kCapCurrent));
         },
         [](const tagScanParam& p, PageLoopSource&) {
             EXPECT_EQ(p.ulPixelType, 0u);
             EXPECT_EQ(p.ulBinarizeMethod, 1u);
         }},
        {"gamma values make the tables",
         [](PageLoopSource& s) {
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
        PageLoopSource fresh;
        ASSERT_TRUE(fresh.OpenPool());
        c.set(fresh);
        tagScanParam p;
        fresh.BuildScanParam(&p);
        c.check(p, fresh);
    }
}

TEST_F(ScanParamTest, TheAreaIsCentredInTheFeederAndKeptInsideIt) {
    put(source, CCAP_VUMM_CUSTOM_SCANAREA, 1);
    const float physical = GetCapFloatValue(source.GetCapPool(), ICAP_PHYSICALWIDTH);
    tagKSize paper;
    source.GetCurrentPaperSize(&paper);
    put(source, CCAP_VUMM_SCANAREA_Y, 300.0f);
    put(source, CCAP_VUMM_SCANAREA_WIDTH, 1200.0f);
    put(source, CCAP_VUMM_SCANAREA_HEIGHT, 2400.0f);
    put(source, CCAP_VUMM_SCANAREA_X, 600.0f);
    tagScanParam p = build();
    EXPECT_FLOAT_EQ(p.fLeft, 600.0f + std::trunc((physical - paper.width) * 0.5f));
    EXPECT_FLOAT_EQ(p.fTop, 300.0f);
    EXPECT_FLOAT_EQ(p.fWidth, 1200.0f);
    EXPECT_FLOAT_EQ(p.fLength, 2400.0f);
    // An area reaching past the feeder's edge moves left (GetScanSize keeps it on the
    // paper; the feeder's edge still bounds it).
    put(source, CCAP_VUMM_SCANAREA_X, paper.width - 1200.0f);
    p = build();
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
    const Case cases[] = {
        {"Microsoft", TWPT_GRAY, 101, 100, 100},
        {"Microsoft", TWPT_BW, 101, 96, 12},  // 13 bytes
        {"Microsoft", TWPT_BW, 8, 8, 1},      // a single byte stays
        {"Test Maker", TWPT_GRAY, 101, 101, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maker << " " << c.pixelType);
        const TW_IDENTITY client = ClientIdentity(c.maker, "Microsoft Scan");
        CClientApp::Identify(client, false);
        PageLoopSource s;
        ASSERT_TRUE(s.OpenPool());
        put(s, ICAP_PIXELTYPE, static_cast<int>(c.pixelType));
        put(s, ICAP_XRESOLUTION, 100.0f);
        put(s, ICAP_YRESOLUTION, 100.0f);
        put(s, CCAP_VUM_DETECTPAGESIZE, 1);
        s.mDetectedWidth = static_cast<float>(c.width) * 12.0f;
        s.mDetectedLength = 1200.0f;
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
    s.RecoverScan();
    EXPECT_EQ(GetCapFloatValue(s.GetCapPool(), ICAP_XRESOLUTION), 300.0f);
    EXPECT_EQ(GetCapFloatValue(s.GetCapPool(), ICAP_YRESOLUTION), 300.0f);
    EXPECT_EQ(s.GetPendingPages(), 0);
}

// ---------------------------------------------------------------------------------------
// Batches through DS_Entry

struct ClientLog {
    std::vector<TW_UINT16> messages;
    std::vector<TW_UINT32> events;   // the device event read in each MSG_DEVICEEVENT
    bool abortWhileReading = false;  // holds the page's data from the scan's acceptance
    int aborts = 0;
    TW_IDENTITY app{};
    std::shared_ptr<ztq::vscanner::VirtualScanner> scanner;
};
ClientLog gLog;

// 'AbRq' as the application sends it: four command bytes, no data.
TW_UINT16 sendAbort() {
    TW_UINT32 command = kPassThruAbortRequest;
    TW_PASSTHRU request{&command, sizeof command, TWDR_GET, nullptr, 0, 0};
    return DS_Entry(&gLog.app, DG_CONTROL, DAT_PASSTHRU, MSG_PASSTHRU, &request);
}

TW_UINT16 clientEntry(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF) {
    if (DAT != DAT_NULL) {
        return TWRC_SUCCESS;
    }
    gLog.messages.push_back(MSG);
    if (MSG == MSG_DEVICEEVENT) {
        TW_DEVICEEVENT event{};
        EXPECT_EQ(DS_Entry(&gLog.app, DG_CONTROL, DAT_DEVICEEVENT, MSG_GET, &event), TWRC_SUCCESS);
        gLog.events.push_back(event.Event);
        if (event.Event == kDeviceEventScanAccepted && gLog.abortWhileReading && gLog.aborts == 0) {
            gLog.scanner->holdImageData(0);
        }
        if (event.Event == kDeviceEventReadingPage && gLog.abortWhileReading && gLog.aborts == 0) {
            EXPECT_EQ(sendAbort(), TWRC_SUCCESS);
            ++gLog.aborts;
            gLog.scanner->releaseImageHold();
        }
    }
    return TWRC_SUCCESS;
}

// Answers scripted buttons; `onShow` runs before the answer.
class ScriptedPresenter : public ztq::AlertPresenter {
public:
    std::optional<std::size_t> runModal(const ztq::AlertRequest& request) override {
        requests.push_back(request);
        if (onShow) {
            onShow();
        }
        if (answers.empty()) {
            return 1;
        }
        const std::size_t answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::vector<ztq::AlertRequest> requests;
    std::vector<std::size_t> answers;
    std::function<void()> onShow;
};

// A two-inch sheet whose sides are dark bars of a shade of their own.
ztq::vscanner::PageContent bars(uint32_t shade) {
    return [shade](int, uint32_t, uint32_t, std::span<uint8_t> line) {
        for (std::size_t x = 0; x < line.size(); ++x) {
            line[x] = (x / 64) % 2 == 0 ? static_cast<uint8_t>(0x18 + shade) : ztq::vscanner::kPaperWhite;
        }
    };
}
ztq::vscanner::Sheet sheet(uint32_t seed, uint32_t length = 2400) {
    ztq::vscanner::Sheet s;
    s.length = length;
    s.front = bars(seed * 6);
    s.back = bars(seed * 6 + 3);
    return s;
}

class PageLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLog = ClientLog{};
        gLog.scanner = scanner;
        plist::Dictionary config;
        config.set("USBBackend", "virtual");
        ASSERT_TRUE(plist::writeFileAtomic(ztq::usb::UsbConfig::defaultPath(), plist::Value(config)));
        scanner->plugIn();
        ztq::ds::SetManagerEntry(&clientEntry);
        ztq::registerAlertPresenter(ztq::kStandardAlertPresenter, presenter);
        if (auto prefs = ztq::ds::DataSourcePreferences()) {
            prefs->remove("CapData");
            prefs->save();
        }
    }
    void TearDown() override {
        if (CDataSource::sDataSource != nullptr) {
            EXPECT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
        }
        ztq::registerAlertPresenter(ztq::kStandardAlertPresenter, nullptr);
        ztq::ds::SetManagerEntry(nullptr);
        scanner->unplug();
    }
    // Opens the source for `maker` and sets a two-inch gray area at 150 dpi.
    void open(const char* maker = kHostApplicationManufacturer) {
        source = new PageLoopSource;
        CDataSource::sDataSource = source;
        gLog.app = ClientIdentity(maker, "Page Loop Test");
        TW_IDENTITY identity{};
        ASSERT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity), TWRC_SUCCESS);
        put(*source, ICAP_PIXELTYPE, TWPT_GRAY);
        put(*source, ICAP_XRESOLUTION, 150.0f);
        put(*source, ICAP_YRESOLUTION, 150.0f);
        put(*source, CCAP_VUMM_PAPERSIZE, 9);  // US letter: 10200 wide
        put(*source, CCAP_VUMM_CUSTOM_SCANAREA, 1);
        put(*source, CCAP_VUMM_SCANAREA_X, 0.0f);
        put(*source, CCAP_VUMM_SCANAREA_Y, 0.0f);
        put(*source, CCAP_VUMM_SCANAREA_WIDTH, 10200.0f);
        put(*source, CCAP_VUMM_SCANAREA_HEIGHT, 2400.0f);
        put(*source, CCAP_VUM_MARGINLENGTH, 0);
        // The page's own edges are not looked for: the area is the sheet itself.
        put(*source, CCAP_VUM_REMOVESHADOW, 0);
        put(*source, CCAP_VUM_ROTATEFEEDINGDIRECTION, 0);
    }
    TW_UINT16 entry(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
        return DS_Entry(&gLog.app, dg, dat, msg, data);
    }
    TW_UINT16 enable() {
        TW_USERINTERFACE ui{};
        ui.ShowUI = FALSE_TW;
        return entry(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    }
    // One image through memory transfers in 64 KiB strips: the transfer's last answer.
    TW_UINT16 transfer(std::vector<uint8_t>* image = nullptr, TW_IMAGEINFO* infoOut = nullptr) {
        TW_IMAGEINFO info{};
        TW_UINT16 rc = entry(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
        if (rc != TWRC_SUCCESS) {
            return rc;
        }
        if (infoOut != nullptr) {
            *infoOut = info;
        }
        std::vector<uint8_t> strip(65536);
        std::vector<uint8_t> rows;
        do {
            TW_IMAGEMEMXFER xfer{};
            xfer.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
            xfer.Memory.Length = static_cast<TW_UINT32>(strip.size());
            xfer.Memory.TheMem = strip.data();
            rc = entry(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
            if (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) {
                rows.insert(rows.end(), strip.begin(), strip.begin() + xfer.BytesWritten);
            }
        } while (rc == TWRC_SUCCESS);
        if (image != nullptr) {
            *image = std::move(rows);
        }
        return rc;
    }
    TW_UINT16 endTransfer(TW_PENDINGXFERS* pending) {
        return entry(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, pending);
    }
    int count(TW_UINT32 event) const {
        return static_cast<int>(std::count(gLog.events.begin(), gLog.events.end(), event));
    }

    std::shared_ptr<ztq::vscanner::VirtualScanner> scanner =
        std::make_shared<ztq::vscanner::VirtualScanner>();
    std::shared_ptr<ScriptedPresenter> presenter = std::make_shared<ScriptedPresenter>();
    PageLoopSource* source = nullptr;
};

TEST_F(PageLoopTest, DuplexBatchThroughTheLibraryToMemoryTransfers) {
    open();
    put(*source, CAP_DUPLEXENABLED, 1);
    put(*source, CAP_XFERCOUNT, 4);
    scanner->loadSheets({sheet(1), sheet(2)});
    ASSERT_EQ(enable(), TWRC_SUCCESS);
    TW_DEVICEEVENT event{};
    ASSERT_EQ(entry(DG_CONTROL, DAT_DEVICEEVENT, MSG_GET, &event), TWRC_SUCCESS);
    EXPECT_EQ(event.Event, kDeviceEventIdle);
    EXPECT_EQ(sendAbort(), TWRC_CHECKSTATUS) << "no page is being read";
    EXPECT_EQ(source->GetConditionCode(), TWCC_SEQERROR);

    std::vector<std::vector<uint8_t>> images;
    const TW_UINT16 expectedCounts[] = {3, 2, 1, 0};
    for (TW_UINT16 expected : expectedCounts) {
        SCOPED_TRACE(images.size());
        std::vector<uint8_t> image;
        TW_IMAGEINFO info{};
        ASSERT_EQ(transfer(&image, &info), TWRC_XFERDONE);
        EXPECT_EQ(info.ImageWidth, 1275);  // 8.5 inch at 150 dpi
        EXPECT_EQ(info.ImageLength, 300);
        EXPECT_EQ(image.size(), 1275u * 300u);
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
    EXPECT_NE(images[0], images[2]);
    for (const std::vector<uint8_t>& image : images) {
        const double mean =
            std::accumulate(image.begin(), image.end(), 0.0) / static_cast<double>(image.size());
        EXPECT_GT(mean, 40.0);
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
        gLog.events.clear();
        open(c.maker);
        put(*source, CAP_XFERCOUNT, 1);
        scanner->loadSheets({sheet(3)});
        ASSERT_EQ(enable(), TWRC_SUCCESS);
        source->mShowUI = c.windowShown ? 1 : 0;
        ASSERT_EQ(transfer(), TWRC_XFERDONE);
        EXPECT_EQ(count(kDeviceEventScanStarting), 1);
        EXPECT_EQ(count(kDeviceEventScanAccepted), 1);
        EXPECT_EQ(count(kDeviceEventReadingPage) > 0, c.hears);
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(endTransfer(&pending), TWRC_SUCCESS);
        EXPECT_EQ(pending.Count, 0);
        ASSERT_EQ(entry(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
        ASSERT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
    }
}

TEST_F(PageLoopTest, AnAbortInsideTheReadingEventCancelsWithoutAnAlert) {
    open();
    gLog.abortWhileReading = true;
    // Letter-long sheets: the page's data takes several reads, so the stop comes in time.
    put(*source, CCAP_VUMM_SCANAREA_HEIGHT, 13200.0f);
    scanner->loadSheets({sheet(4, 13200), sheet(5, 13200)});
    ASSERT_EQ(enable(), TWRC_SUCCESS);
    EXPECT_EQ(transfer(), TWRC_CANCEL);
    EXPECT_EQ(gLog.aborts, 1);
    EXPECT_TRUE(presenter->requests.empty());
    TW_PENDINGXFERS pending{};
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
    for (const Case& c : {Case{0, TWRC_XFERDONE}, Case{1, TWRC_CANCEL}}) {
        SCOPED_TRACE(c.answer);
        presenter->requests.clear();
        presenter->answers = {c.answer};
        presenter->onShow = [&] {
            if (c.answer == 0) {
                scanner->loadSheets({sheet(7)});
            }
        };
        open();
        put(*source, CAP_XFERCOUNT, 1);
        ASSERT_EQ(enable(), TWRC_SUCCESS);
        EXPECT_EQ(transfer(), c.result);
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
