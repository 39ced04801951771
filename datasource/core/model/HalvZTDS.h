// CHalvZTDS: the ZT-Q417's data source. This file holds its capability side:
//
//   sZTDSCapHandlers, GetCapHandler   the model's handlers (after the generic table)
//   CapID                  the side selector: with CCAP_VUM_SIDESELECT -1 a request for a
//                          capability with a back-side twin addresses the twin
//   Handle*                what setting or reading a capability does to the linked ones
//   GetCurrentPaperSize    the size of the chosen paper
//   GetScanSize            the size of the image a scan produces
//   GetPendingDocumentCount, IsDocumentReady
//   CheckCapabilities      keeps the favourite name only while the settings match it
//
// The side selector: 1 addresses the front values, -1 the back values (through CapID),
// 0 sets both sides of the tone capabilities at once and reads the front.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "caps/CapSetup.h"
#include "device/HalvZT.h"
#include "entry/DataSource.h"
#include "foundation/Preferences.h"

inline constexpr size_t ZTDSCAPHANDLERS_COUNT = 29;
extern const SCapHandler sZTDSCapHandlers[ZTDSCAPHANDLERS_COUNT];

// CCAP_VUMM_PAPERSIZE: an "ID" of the paper list "OriginalPapers", or one of these.
inline constexpr TW_INT32 kPaperCodeLargest = -1;  // the physical size
inline constexpr TW_INT32 kPaperCodeCustom = -2;   // "CustomPapers" named by CUSTOMPAGESIZENAME

// The TWSS size of a paper code (TWSS_A4 for codes without one) and back (0 for sizes
// without a code).
TW_UINT16 SupportedSizeForPaperCode(TW_INT32 code);
TW_INT32 PaperCodeForSupportedSize(TW_UINT32 size);

class CHalvZTDS : public CDataSource {
public:
    CHalvZTDS();
    ~CHalvZTDS() override;

    CapHandler GetCapHandler(TW_UINT16 capability) const override;
    // Client kind 9 never sees CCAP_VUM_RECOGNIZE_DIRECTION (0xFFFF, which nothing has).
    TW_UINT16 CapID(TW_UINT16 capability) const override;

    // After a frame is set the area is the client's own: paper size, deskew, page-size
    // detection, text direction and folio scanning give way to it.
    TW_UINT16 HandleCapFrames(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                              TW_UINT16* handled) override;
    // In state 1 a new pixel type or bit depth also ends colour-or-gray detection.
    TW_UINT16 HandlePixelType(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                              TW_UINT16* handled) override;
    TW_UINT16 HandleBitDepth(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                             TW_UINT16* handled) override;

    // The generic pool with the model's rows, its paper and gamma lists and the stored
    // settings record's functions.
    bool SetupCapabilities() override;
    TW_INT32 GetPendingDocumentCount() override;
    // `forImageInfo`: the size for the image information of a page already scanned.
    void GetScanSize(tagKSize* size, bool forImageInfo) override;

    virtual TW_UINT16 HandleFeederEnabled(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                          TW_UINT16* handled);
    virtual TW_UINT16 HandleResolution(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                       TW_UINT16* handled);
    // The threshold is the brightness in black and white (caps/Threshold.h).
    virtual TW_UINT16 HandleThreshold(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                      TW_UINT16* handled);
    virtual TW_UINT16 HandleDocumentSize(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                         TW_UINT16* handled);
    virtual TW_UINT16 HandleToneSettings(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                         TW_UINT16* handled);
    virtual TW_UINT16 HandleSupportedSize(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                          TW_UINT16* handled);
    virtual TW_UINT16 HandleScanArea(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                     TW_UINT16* handled);
    virtual TW_UINT16 HandleXferCount(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                      TW_UINT16* handled);
    virtual TW_UINT16 HandleDuplexEnabled(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                          TW_UINT16* handled);
    virtual TW_UINT16 HandleAutoFeed(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                     TW_UINT16* handled);
    virtual TW_UINT16 HandleAutomaticDeskew(TW_UINT16 message, pTW_CAPABILITY request,
                                            CCapability* capability, TW_UINT16* handled);

    // At enable: clears CCAP_VUMM_FAVORITENAME when the settings no longer match the
    // favourite it names ("FavoriteSettings") or, for the automatic favourite (count
    // 255, checked without the window), the snapshot taken at open or disable. With the
    // window a prescan of -1 becomes 0.
    virtual void CheckCapabilities(bool showUI);
    // True when a sheet is in the feeder; the status query's code goes to `error`.
    virtual bool IsDocumentReady(uint32_t* error);
    // The chosen paper's size, the physical size at most. A custom paper that is gone
    // resets the paper code to its default and the scan area to that paper.
    virtual void GetCurrentPaperSize(tagKSize* size);

    // The first attached scanner of the configured ids, opened and probed; its maximum
    // scan length and width become the physical size. False when none answers.
    bool SetupScanner() override;
    // Ends a pending scan and closes the session; true when it closed cleanly.
    bool TerminateScanner() override;

    CHalvZT* GetScanner() const { return mScanner.get(); }
    const ztq::ds::ModelCapLists& GetCapLists() const { return mCapLists; }

protected:
    std::unique_ptr<CHalvZT> mScanner;
    TW_INT32 mPendingPages = 0;  // images still to deliver from sheets already scanned
    // The last scanned page, 1/1200 inch.
    float mDetectedWidth = 0.0f;
    float mDetectedLength = 0.0f;
    // The settings record taken at open and at every disable.
    std::optional<std::vector<uint8_t>> mCapSnapshot;
    ztq::ds::ModelCapLists mCapLists;
    std::shared_ptr<ztq::Preferences> mPreferences;

private:
    tagKSize MaximumSize() const;
    // The size of a paper list entry, or the maximum.
    tagKSize OriginalPaperSize(TW_INT32 code) const;
};
