// The model data source with the parts that need a scanning engine scripted: a scanner
// object whose status answers are set by the test, a page that the transfer hands out
// at once (prepared, read and finished without the scanner), a scan ahead that answers from a list, and the
// alerts' strings from a test bundle. Also a presenter that records every alert.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Alert.h"
#include "foundation/Bundle.h"
#include "model/HalvZTDS.h"

namespace ztq::ds::test {

class FakeScanner : public CHalvZT {
public:
    FakeScanner() : CHalvZT(DefaultScannerDesc()) {}
    uint32_t GetStatus(const char* key, StatusValue& value) override {
        const std::string name = key;
        if (name == "ScannerInfo" || name == "ServiceData") {
            if (statusCode != 0) {
                return statusCode;
            }
            std::vector<uint8_t> bytes(name == "ScannerInfo" ? 97 : sizeof serviceData);
            if (name == "ServiceData") {
                std::memcpy(bytes.data(), serviceData, sizeof serviceData);
            }
            value = std::move(bytes);
            return 0;
        }
        return CHalvZT::GetStatus(key, value);
    }
    uint32_t Refresh() override {
        ++refreshes;
        return 0;
    }
    void ProtectImageBuffer(uint8_t on) override {
        protections.push_back(on);
        CHalvZT::ProtectImageBuffer(on);
    }

    uint32_t serviceData[3] = {};  // total, roller and pad counts
    uint32_t statusCode = 0;       // non-zero: both queries fail with it
    int refreshes = 0;
    std::vector<uint8_t> protections;
};

class RecordingPresenter : public AlertPresenter {
public:
    std::optional<std::size_t> runModal(const AlertRequest& request) override {
        requests.push_back(request);
        return answer;
    }
    std::vector<AlertRequest> requests;
    std::optional<std::size_t> answer = 0;
};

class TestModelSource : public CHalvZTDS {
public:
    using CHalvZTDS::mBatchStopped;
    using CHalvZTDS::mDeviceEvent;
    using CHalvZTDS::mJustOpened;
    using CHalvZTDS::mPendingPages;
    using CHalvZTDS::mScanMode;
    using CHalvZTDS::mScanner;
    using CHalvZTDS::mSheetsLeft;
    using CHalvZTDS::mShowUI;
    using CHalvZTDS::mWindowController;
    using CHalvZTDS::SetState;

    std::shared_ptr<const Bundle> AlertStringsBundle() const override { return strings; }

    // The page is ready at once: mid-gray rows of the size the image information gave.
    TW_UINT16 PrepareScan() override {
        ++prepares;
        mPageImage.assign(
            static_cast<size_t>(mBytesPerRow) * static_cast<size_t>(std::max(mImageInfo.ImageLength, 0)),
            0x80);
        return TWRC_SUCCESS;
    }
    // The rows of that page, and its end.
    TW_UINT16 ReadImage(uint8_t* buffer, TW_UINT32 bytesPerRow, TW_UINT32* rows) override {
        return CDataSource::ReadImage(buffer, bytesPerRow, rows);
    }
    TW_UINT16 FinishScan() override { return CDataSource::FinishScan(); }
    // Answers the next scripted result; 0 leaves a page pending.
    uint32_t PerformSkipBlankPages(uint8_t* blank) override {
        if (blank != nullptr) {
            *blank = 0;
        }
        ++scanAheads;
        uint32_t result = 0;
        if (!scanAhead.empty()) {
            result = scanAhead.front();
            scanAhead.pop_front();
        }
        if (result == 0) {
            mPendingPages = 1;
        }
        return result;
    }

    std::shared_ptr<const Bundle> strings;
    std::deque<uint32_t> scanAhead;
    int scanAheads = 0;
    int prepares = 0;
};

}  // namespace ztq::ds::test
