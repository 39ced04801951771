// The model data source opened in this process on a virtual scanner, with a client
// entry that records the callbacks and the device events it reads, an alert presenter
// with scripted answers and sheets of dark bars. The fixture takes the device lock: tests
// built on it share the lock's ctest resource.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "caps/CapHelperExports.h"
#include "caps/CapRecord.h"
#include "caps/CustomCapabilities.h"
#include "entry/ClientApp.h"
#include "entry/ManagerLink.h"
#include "foundation/Alert.h"
#include "model/HalvZTDS.h"
#include "support/ClientIdentity.h"
#include "usb/UsbConfig.h"
#include "vscanner/Feeder.h"
#include "vscanner/ScannerProtocol.h"
#include "vscanner/VirtualScanner.h"

namespace ztq::ds::test {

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

inline void put(PageLoopSource& s, TW_UINT16 id, float value) {
    ASSERT_TRUE(SetCapFloatValue(s.GetCapPool(), id, value)) << std::hex << id;
}
inline void put(PageLoopSource& s, TW_UINT16 id, int value) {
    ASSERT_TRUE(SetCapSIntValue(s.GetCapPool(), id, value)) << std::hex << id;
}

struct ClientLog {
    std::vector<TW_UINT16> messages;
    std::vector<TW_UINT32> events;   // the device event read in each MSG_DEVICEEVENT
    bool abortWhileReading = false;  // holds the page's data from the scan's acceptance
    int aborts = 0;
    TW_IDENTITY app{};
    std::shared_ptr<ztq::vscanner::VirtualScanner> scanner;
};
inline ClientLog gLog;

// 'AbRq' as the application sends it: four command bytes, no data.
inline TW_UINT16 sendAbort() {
    TW_UINT32 command = kPassThruAbortRequest;
    TW_PASSTHRU request{&command, sizeof command, TWDR_GET, nullptr, 0, 0};
    return DS_Entry(&gLog.app, DG_CONTROL, DAT_PASSTHRU, MSG_PASSTHRU, &request);
}

inline TW_UINT16 clientEntry(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF) {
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
inline ztq::vscanner::PageContent bars(uint32_t shade) {
    return [shade](int, uint32_t, uint32_t, std::span<uint8_t> line) {
        for (std::size_t x = 0; x < line.size(); ++x) {
            line[x] = (x / 64) % 2 == 0 ? static_cast<uint8_t>(0x18 + shade) : ztq::vscanner::kPaperWhite;
        }
    };
}
inline ztq::vscanner::Sheet sheet(uint32_t seed, uint32_t length = 2400) {
    ztq::vscanner::Sheet s;
    s.length = length;
    s.front = bars(seed * 6);
    s.back = bars(seed * 6 + 3);
    return s;
}

class PageLoopFixture : public ::testing::Test {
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
        configure();
    }
    void configure() {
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

}  // namespace ztq::ds::test
