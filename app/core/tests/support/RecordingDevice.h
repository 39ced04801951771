// The device controller's services for tests: scripted flags and a record of the calls.
//
//   RecordingDevice device;
//   cntlr.setDeviceCntlr(&device);
//   device.dsState = 30;  device.runningMemXfer = true;  device.openResult = false;
//   device.calls()        "setShadingData nil", "setIsScanCancel YES", "openDS NO YES", ...
//   device.openedInput    the input of the last openDS
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "CallLog.h"
#include "DeviceCntlrServices.h"

namespace qmk::test {

class RecordingDevice : public DeviceCntlrServices, public CallLog {
public:
    std::atomic<std::uint32_t> dsState{30};
    std::atomic<bool> sentCancel{false};
    std::atomic<bool> scanCancel{false};
    std::atomic<bool> runningMemXfer{false};
    std::atomic<bool> finishMSGReset{false};
    bool openResult = true;
    bool openScnPanel = false;
    std::shared_ptr<InputModel> openedInput;

    void setShadingData(std::optional<std::vector<std::uint8_t>> data) override {
        record(data ? "setShadingData " + std::to_string(data->size()) : "setShadingData nil");
    }
    std::uint32_t curDSState() const override { return dsState.load(); }
    bool wasSentCancelToDS() const override { return sentCancel.load(); }
    void setIsScanCancel(bool cancel) override {
        record("setIsScanCancel " + yesNo(cancel));
        scanCancel.store(cancel);
    }
    bool isScanCancel() const override { return scanCancel.load(); }
    bool isRunningMemXfer() const override { return runningMemXfer.load(); }
    bool isFinishMSGReset() const override { return finishMSGReset.load(); }
    bool isOpenScnPanel() const override { return openScnPanel; }
    bool openDS(std::shared_ptr<InputModel> input, bool isOpenScnPanel, bool isUseVuAlert) override {
        record("openDS " + yesNo(isOpenScnPanel) + " " + yesNo(isUseVuAlert));
        openedInput = std::move(input);
        return openResult;
    }
    void resetTmpFileIndex() override { record("resetTmpFileIndex"); }
};

}  // namespace qmk::test
