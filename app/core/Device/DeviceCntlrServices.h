// What the application controller asks of the device controller; QmkDeviceCntlr
// implements it. Main thread only, but for the flags marked "any thread".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qmk {

class InputModel;

class DeviceCntlrServices {
public:
    virtual ~DeviceCntlrServices() = default;
    // The calibration data kept from the last session for the next one; nullopt drops it.
    virtual void setShadingData(std::optional<std::vector<std::uint8_t>> data) = 0;

    // The TWAIN wrapper's state number.
    virtual std::uint32_t curDSState() const = 0;
    // Any thread: the abort command already went to the data source this session.
    virtual bool wasSentCancelToDS() const = 0;
    // Any thread: the cancel flag the transfer side polls.
    virtual void setIsScanCancel(bool cancel) = 0;
    virtual bool isScanCancel() const = 0;
    // Any thread: a memory-transfer thread runs; the end-of-batch step has run.
    virtual bool isRunningMemXfer() const = 0;
    virtual bool isFinishMSGReset() const = 0;
    // The data source was opened with its own window.
    virtual bool isOpenScnPanel() const = 0;
    // Opens, configures and enables a session with the input setting.
    virtual bool openDS(std::shared_ptr<InputModel> input, bool isOpenScnPanel, bool isUseVuAlert) = 0;
    // Raw page numbering starts at 0 again.
    virtual void resetTmpFileIndex() = 0;
};

}  // namespace qmk
