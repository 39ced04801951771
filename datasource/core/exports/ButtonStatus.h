// The button-status export: the resident helper loads the data source by path and calls
// GetZTButtonStatus on its timer to learn whether the operation-panel key was pressed
// and whether a document waits in the feeder. The call reaches the scanner only when it
// can take the device lock; while a client holds the data source open it answers busy
// without any USB traffic.
#pragma once

#include <cstdint>

#include "DSExport.h"

enum : int32_t {
    kButtonStatusOK = 0,
    kButtonStatusNoScanner = -1,  // no scanner with the configured ids is attached
    kButtonStatusBusy = -2,       // the device lock cannot be made or is held elsewhere
    kButtonStatusFailed = -3,     // the scanner could not be opened, probed or asked
};

// Bit added to the key word while a document is ready in the feeder.
inline constexpr int32_t kButtonStatusDocumentReady = 0x10000;

// `status` (out): the "OperationpanelEZKeyStatus" word, plus kButtonStatusDocumentReady
// when a document waits; written once the key query succeeded (so also when the
// document query then fails), else left as it was. `usbLocationID` (out, may be null):
// 0 at entry, the scanner's USB location once a session is open. Returns one of the
// kButtonStatus codes; nothing survives the call.
ZTQ_DS_EXPORT int32_t GetZTButtonStatus(int32_t* status, uint32_t* usbLocationID);
