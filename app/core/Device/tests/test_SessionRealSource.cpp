// Scan sessions end to end: the device controller and its page worker against the staged
// data source, found through our manager, on a virtual scanner plugged into this
// process's bus.
//   - a cancelled job: 'StSd' (nothing kept yet) before an enable without window, one
//     'AbRq' from inside the reading event, the batch ended with disable, 'GtBS', 'GtSd'
//     and close, and the calibration data it gave handed back in the next session;
//   - a duplex colour batch: every raw page file holds exactly the bytes the headless
//     client receives for the same sheets and the same capability values.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HeadlessClient.h"
#include "QmkDeviceCntlr.h"
#include "QmkUtilsMethod.h"
#include "SamplePages.h"
#include "TempDir.h"
#include "TestAppBundle.h"
#include "foundation/qt/MainThread.h"
#include "foundation/qt/tests/support/QtTestSupport.h"
#include "support/PluggedScanner.h"
#include "twain/DataSourceManager.h"
#include "usb/ZTQ417Ids.h"
#include "vscanner/Feeder.h"
#include "vscanner/VirtualScanner.h"

using namespace qmk;
namespace fs = std::filesystem;
namespace plist = ztq::plist;
using Bytes = std::vector<std::uint8_t>;

namespace {

// One capability set as the application sent it: its container's bytes.
struct CapabilitySet {
    TW_UINT16 cap;
    TW_UINT16 conType;
    Bytes container;
};

// Our manager's entry, passed through, noting what the application does to the source:
// the session's calls in order ("ENABLEDS ui=0", "PASSTHRU GtSd", "CLOSEDS"), the bytes
// each 'StSd' carried, and every capability set.
class Wire {
public:
    Wire() { sCurrent = this; }
    ~Wire() { sCurrent = nullptr; }
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;

    static VU_TWAINManager manager() {
        return VU_TWAINManager{entry, DSM_MemAllocate, DSM_MemFree, DSM_MemLock, DSM_MemUnlock, DSM_MemSize};
    }

    void clear() {
        calls.clear();
        setShading.clear();
        abortResults.clear();
        sets.clear();
    }
    std::vector<std::string> calls;
    std::vector<std::optional<Bytes>> setShading;
    std::vector<TW_UINT16> abortResults;
    std::vector<CapabilitySet> sets;

private:
    static std::string fourCC(TW_UINT32 code) {
        std::string s(4, ' ');
        for (int i = 0; i < 4; ++i) {
            s[static_cast<std::size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
        }
        return s;
    }

    void note(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data, TW_UINT16 rc) {
        if (dat == DAT_USERINTERFACE && (msg == MSG_ENABLEDS || msg == MSG_DISABLEDS)) {
            std::string line = msg == MSG_ENABLEDS ? "ENABLEDS" : "DISABLEDS";
            if (msg == MSG_ENABLEDS && data != nullptr) {
                line += " ui=" + std::to_string(static_cast<const TW_USERINTERFACE*>(data)->ShowUI);
            }
            calls.push_back(line);
        } else if (dat == DAT_IDENTITY && (msg == MSG_OPENDS || msg == MSG_CLOSEDS)) {
            calls.push_back(msg == MSG_OPENDS ? "OPENDS" : "CLOSEDS");
        } else if (dat == DAT_PASSTHRU && data != nullptr) {
            const auto* p = static_cast<const TW_PASSTHRU*>(data);
            TW_UINT32 command = 0;
            std::memcpy(&command, p->pCommand, sizeof command);
            calls.push_back("PASSTHRU " + fourCC(command));
            if (command == kPassThruSetShading) {
                const auto* bytes = static_cast<const std::uint8_t*>(p->pData);
                setShading.push_back(bytes == nullptr
                                         ? std::nullopt
                                         : std::optional<Bytes>(Bytes(bytes, bytes + p->DataBytes)));
            } else if (command == kPassThruAbortRequest) {
                abortResults.push_back(rc);
            }
        }
    }

    static TW_UINT16 entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                           TW_MEMREF data) {
        Wire* self = sCurrent;
        if (self != nullptr && dat == DAT_CAPABILITY && msg == MSG_SET && data != nullptr) {
            const auto* c = static_cast<const TW_CAPABILITY*>(data);
            const auto* block = static_cast<const std::uint8_t*>(DSM_MemLock(c->hContainer));
            if (block != nullptr) {
                self->sets.push_back({c->Cap, c->ConType, Bytes(block, block + DSM_MemSize(c->hContainer))});
                DSM_MemUnlock(c->hContainer);
            }
        }
        const TW_UINT16 rc = DSM_Entry(origin, dest, dg, dat, msg, data);
        if (self != nullptr) {
            self->note(dat, msg, data, rc);
        }
        return rc;
    }

    static Wire* sCurrent;
};

Wire* Wire::sCurrent = nullptr;

class App : public QmkDeviceAppDelegate {
public:
    int countOfImgInfoDict() const override { return static_cast<int>(pages.size()); }
    void performSetAppStateNum(int state) override { states.push_back(state); }
    ztq::SizeU previewSizeWithLimitationForIKImageBrowserMemLeak(bool) const override { return {200, 150}; }
    void addImgInfo(std::shared_ptr<ImageInfoModel> page) override { pages.push_back(std::move(page)); }

    // Written on the main thread only (states from the worker go through it too).
    std::vector<int> states;
    std::vector<std::shared_ptr<ImageInfoModel>> pages;
};

// Sample sheets of 3 x 4 inches at 150 dpi: a page is small and takes moments.
constexpr int kSheetDpi = 150;

class SessionRealSourceTest : public ztq::test::MainLoopTest {
protected:
    void SetUp() override {
        app.setInfoValue("VUDSManufacturer", plist::Value(ztq::ids::kDSManufacturer));
        app.setInfoValue("VUDSProductFamily", plist::Value(ztq::ids::kDSProductFamily));
        app.setInfoValue("VUDSProductName", plist::Value(ztq::ids::kDSProductName));
        app.setInfoValue("VUDeviceName", plist::Value("ZT-Q417"));
        app.install();
        ASSERT_TRUE(QmkUtilsMethod::createTmpFolder());
        scanner = ztq::vscanner::test::plugInVirtualScanner();
        ASSERT_NE(scanner, nullptr);
        cntlr = std::make_unique<QmkDeviceCntlr>(Wire::manager());
        cntlr->setAppDelegate(&delegate);
        // Colour, 150 dpi, both sides without blank skip, the page's own size, deskewed.
        input->setScnStColorType(1);
        input->setScnStResolutionType(1);
        input->setScnStReaderSideType(2);
        input->setScnStPaperSizeType(0);
        input->setScnStSkewType(1);
    }
    void TearDown() override {
        ztq::MainThread::cancelPreviousPerformRequests(this);
        cntlr.reset();
        if (scanner) {
            scanner->unplug();
        }
        QmkUtilsMethod::removeTmpFolder();
        MainLoopTest::TearDown();
    }

    std::vector<ztq::vscanner::Sheet> sampleSheets(int count) {
        ztq::headless::SampleSpec spec;
        spec.widthInch = 3.0;
        spec.lengthInch = 4.0;
        spec.textSheets = count;
        spec.blankAt = {};
        const fs::path folder = dir / ("sheets-" + std::to_string(++folders));
        EXPECT_EQ(ztq::headless::writeSampleSheets(folder, spec).error, "");
        auto sheets = ztq::vscanner::sheetsFromFolder(folder);
        EXPECT_TRUE(sheets.skipped.empty());
        return std::move(sheets.sheets);
    }

    // A scan job: a fresh page folder and numbering (as the scan screen gives each job),
    // the session opened, then the main thread run until the source is closed and no page
    // worker runs.
    void runJob() {
        QmkUtilsMethod::removeTmpFolder();
        ASSERT_TRUE(QmkUtilsMethod::createTmpFolder());
        cntlr->resetTmpFileIndex();
        ASSERT_TRUE(cntlr->openDS(input, false, true));
        ASSERT_TRUE(ztq::test::spinUntil(
            [&] { return !cntlr->twHandler().isSourceOpen() && !cntlr->isRunningMemXfer(); },
            std::chrono::seconds(60)));
        ztq::mainRunLoop().runFor(std::chrono::milliseconds(0));
    }

    // The calls from `first` on.
    std::vector<std::string> tail(const std::string& first) const {
        for (auto it = wire.calls.rbegin(); it != wire.calls.rend(); ++it) {
            if (*it == first) {
                return {std::prev(it.base()), wire.calls.end()};
            }
        }
        return {};
    }

    fs::path pagePath(int n) const {
        return *QmkUtilsMethod::tmpImageFolderPath() / "tmpImg" / ("tmpImg_" + std::to_string(n));
    }

    qmk::test::TestAppBundle app;
    ztq::test::TempDir dir;
    Wire wire;
    App delegate;
    std::shared_ptr<ztq::vscanner::VirtualScanner> scanner;
    std::unique_ptr<QmkDeviceCntlr> cntlr;
    std::shared_ptr<InputModel> input = std::make_shared<InputModel>();
    int folders = 0;
};

using Calls = std::vector<std::string>;

TEST_F(SessionRealSourceTest, CancelledJobSendsOneAbortAndItsCalibrationDataGoesToTheNextSession) {
    scanner->loadSheets(sampleSheets(2));
    // At 300 dpi a page takes long enough for the source's reading event on any machine.
    input->setScnStResolutionType(3);
    // The user's cancel, waiting in the main thread's queue: the reading event's dispatch
    // is where it runs, and the abort goes out right after it.
    std::atomic<int> cancels{0};
    ztq::MainThread::performAfterDelay(
        this, "cancel", std::chrono::milliseconds(0),
        [&] {
            ++cancels;
            cntlr->setIsScanCancel(true);
        },
        ztq::kCommonRunModes);
    runJob();
    EXPECT_EQ(cancels.load(), 1);

    // Nothing kept yet: 'StSd' with a null data object, then the enable without window.
    ASSERT_GE(wire.calls.size(), 3u);
    EXPECT_EQ(wire.calls[0], "OPENDS");
    const auto stSd = std::find(wire.calls.begin(), wire.calls.end(), "PASSTHRU StSd");
    ASSERT_NE(stSd, wire.calls.end());
    EXPECT_EQ(*std::next(stSd), "ENABLEDS ui=0");
    ASSERT_EQ(wire.setShading.size(), 1u);
    EXPECT_EQ(wire.setShading[0], std::nullopt);

    // One abort, accepted; the batch stopped short and ended as a batch does.
    EXPECT_EQ(wire.abortResults, std::vector<TW_UINT16>{TWRC_SUCCESS});
    EXPECT_TRUE(cntlr->wasSentCancelToDS());
    EXPECT_LT(delegate.pages.size(), 4u);
    ASSERT_FALSE(delegate.states.empty());
    EXPECT_EQ(delegate.states.back(), 104);
    EXPECT_EQ(tail("DISABLEDS"), (Calls{"DISABLEDS", "PASSTHRU GtBS", "PASSTHRU GtSd", "CLOSEDS"}));
    ASSERT_TRUE(cntlr->shadingData().has_value());
    const Bytes kept = *cntlr->shadingData();
    EXPECT_FALSE(kept.empty());

    // The next session (a sheet more, and what the cancel left in the feeder) hands the
    // calibration data back whole before its enable, sends no abort of its own and ends
    // its batch.
    wire.clear();
    delegate.states.clear();
    delegate.pages.clear();
    input->setScnStResolutionType(1);
    scanner->loadSheets(sampleSheets(1));
    runJob();
    ASSERT_EQ(wire.setShading.size(), 1u);
    EXPECT_EQ(wire.setShading[0], kept);
    const auto handedBack = std::find(wire.calls.begin(), wire.calls.end(), "PASSTHRU StSd");
    ASSERT_NE(handedBack, wire.calls.end());
    EXPECT_EQ(*std::next(handedBack), "ENABLEDS ui=0");
    EXPECT_FALSE(cntlr->wasSentCancelToDS());
    EXPECT_TRUE(wire.abortResults.empty());
    EXPECT_FALSE(delegate.pages.empty());
    EXPECT_EQ(delegate.pages.size() % 2, 0u);
    ASSERT_FALSE(delegate.states.empty());
    EXPECT_EQ(delegate.states.back(), 102);  // pages still to be written
    EXPECT_EQ(tail("DISABLEDS"), (Calls{"DISABLEDS", "PASSTHRU GtBS", "PASSTHRU GtSd", "CLOSEDS"}));
}

// The raw page files of a batch against what the headless client receives: same sheets,
// a scanner that is just plugged in each time, and the capability values the controller
// sent replayed one by one.
TEST_F(SessionRealSourceTest, RawPageFilesHoldWhatTheHeadlessClientReceives) {
    constexpr int kSheets = 5;
    const std::vector<ztq::vscanner::Sheet> sheets = sampleSheets(kSheets);
    scanner->loadSheets(sheets);
    runJob();
    ASSERT_EQ(delegate.pages.size(), 2u * kSheets);
    ASSERT_FALSE(delegate.states.empty());
    EXPECT_EQ(delegate.states.back(), 102);
    ASSERT_FALSE(wire.sets.empty());
    const std::vector<CapabilitySet> sets = wire.sets;
    cntlr.reset();  // closes the manager for this identity

    scanner->unplug();
    scanner = ztq::vscanner::test::plugInVirtualScanner();
    ASSERT_NE(scanner, nullptr);
    scanner->loadSheets(sheets);
    ztq::headless::HeadlessClient client;
    ASSERT_EQ(client.findSource(), TWRC_SUCCESS) << client.lastError();
    ASSERT_EQ(client.open(), TWRC_SUCCESS) << client.lastError();
    for (const CapabilitySet& set : sets) {
        TW_HANDLE container = DSM_MemAllocate(static_cast<TW_UINT32>(set.container.size()));
        ASSERT_NE(container, nullptr);
        std::memcpy(DSM_MemLock(container), set.container.data(), set.container.size());
        DSM_MemUnlock(container);
        TW_CAPABILITY cap{set.cap, set.conType, container};
        client.call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
        DSM_MemFree(container);
    }
    std::vector<ztq::headless::Page> received;
    const ztq::headless::ScanResult result = client.scan([&](ztq::headless::Page&& page) {
        received.push_back(std::move(page));
        return received.size() <= 2u * kSheets;
    });
    EXPECT_EQ(result.rc, TWRC_SUCCESS) << client.lastError();
    EXPECT_EQ(client.close(), TWRC_SUCCESS) << client.lastError();
    ASSERT_EQ(received.size(), 2u * kSheets);

    for (int n = 0; n < 2 * kSheets; ++n) {
        SCOPED_TRACE("page " + std::to_string(n));
        const ztq::headless::Page& expected = received[static_cast<std::size_t>(n)];
        const ImageInfoModel& page = *delegate.pages[static_cast<std::size_t>(n)];
        EXPECT_EQ(page.imgInfo_TmpImagePath(), pagePath(n).string());
        EXPECT_EQ(page.imgInfo_bpp(), 24);
        EXPECT_EQ(page.imgInfo_Width(), expected.info.ImageWidth);
        EXPECT_EQ(page.imgInfo_Height(), expected.info.ImageLength);
        EXPECT_FLOAT_EQ(page.imgInfo_XRes(), static_cast<float>(kSheetDpi));
        EXPECT_EQ(expected.bytesPerRow, static_cast<TW_UINT32>(expected.info.ImageWidth) * 3);
        std::ifstream in(pagePath(n), std::ios::binary);
        const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const Bytes want(expected.pixels.begin(),
                         expected.pixels.begin() +
                             static_cast<std::ptrdiff_t>(std::size_t(expected.rows) * expected.bytesPerRow));
        ASSERT_EQ(file.size(), want.size());
        EXPECT_TRUE(file == want) << "the bytes differ";
    }
}

}  // namespace
