// The model data source's capability handlers, sizes, pending count and favourite check.
#include "model/HalvZTDS.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "caps/CapHelperExports.h"
#include "caps/CapName.h"
#include "caps/CapRecord.h"
#include "caps/ContainerMemory.h"
#include "caps/CustomCapabilities.h"
#include "caps/Threshold.h"
#include "entry/ClientApp.h"
#include "foundation/RunLoop.h"
#include "vscanner/ScannerProtocol.h"

namespace plist = ztq::plist;
namespace sc = ztq::scanner;

namespace {

// CapID returns this in place of an id to hide a capability from the current client.
constexpr TW_UINT16 kNoCapability = 0xFFFF;
// Room for a whole TW_STR64 item, the form in which the name capabilities are read and written
// here.
constexpr size_t kNameItemSize = sizeof(TW_STR64);
// Sizes inside the data source are in 1/1200 inch.
constexpr float kInternalUnitsPerInch = 1200.0f;
// Used to bring the scan margin, given in millimetres, into internal units.
constexpr float kMillimetresPerInch = 25.4f;
// The narrowest image a scan produces: 64 pixels.
constexpr float kMinimumScanPixels = 64.0f;

// Lets handlers of this class stand in a table of base-class member pointers. The cast is valid as
// long as the pointer is called on a CHalvZTDS object, which holds because GetCapHandler of this
// class is what hands these rows out.
template <auto Member>
constexpr CapHandler model() {
    return static_cast<CapHandler>(Member);
}

struct SPaperCode {
    TW_INT32 code;
    TW_UINT16 size;
};

// Paper codes and TWSS sizes that name the same paper.
constexpr SPaperCode kPaperCodes[] = {
    {0, TWSS_A4},    {1, TWSS_A5},      {3, TWSS_A6},       {5, TWSS_JISB5},
    {6, TWSS_JISB6}, {8, TWSS_USLEGAL}, {9, TWSS_USLETTER},
};

// Gives none both for a missing key and for a value that is not a number, so callers can treat the
// two alike.
std::optional<double> numberIn(const plist::Dictionary& entry, const char* key) {
    const plist::Value* value = entry.find(key);
    return value == nullptr ? std::nullopt : value->asReal();
}

}  // namespace

// Codes without a row, such as those of custom papers, are reported to the client as A4.
TW_UINT16 SupportedSizeForPaperCode(TW_INT32 code) {
    for (const SPaperCode& row : kPaperCodes) {
        if (row.code == code) {
            return row.size;
        }
    }
    return TWSS_A4;
}

// The reverse lookup. A4 needs no match because its code is 0, which is also the answer for a size
// missing from the table, so an unknown size selects A4 too.
TW_INT32 PaperCodeForSupportedSize(TW_UINT32 size) {
    for (const SPaperCode& row : kPaperCodes) {
        if (row.size == size && row.size != TWSS_A4) {
            return row.code;
        }
    }
    return 0;
}

// GetCapHandler searches this table after the base class has had its turn, so a row for a
// capability the base already handles would have no effect. Several capabilities share a handler,
// which then tells them apart by request->Cap where it matters.
const SCapHandler sZTDSCapHandlers[ZTDSCAPHANDLERS_COUNT] = {
    {CAP_FEEDERENABLED, model<&CHalvZTDS::HandleFeederEnabled>()},
    {ICAP_XRESOLUTION, model<&CHalvZTDS::HandleResolution>()},
    {ICAP_YRESOLUTION, model<&CHalvZTDS::HandleResolution>()},
    {ICAP_THRESHOLD, model<&CHalvZTDS::HandleThreshold>()},
    {ICAP_MINIMUMWIDTH, &CDataSource::HandlePhysicalSize},
    {ICAP_MINIMUMHEIGHT, &CDataSource::HandlePhysicalSize},
    {CAP_XFERCOUNT, model<&CHalvZTDS::HandleXferCount>()},
    {CAP_DUPLEXENABLED, model<&CHalvZTDS::HandleDuplexEnabled>()},
    {CAP_AUTOFEED, model<&CHalvZTDS::HandleAutoFeed>()},
    {CAP_AUTOSCAN, model<&CHalvZTDS::HandleAutoFeed>()},
    {ICAP_AUTOMATICDESKEW, model<&CHalvZTDS::HandleAutomaticDeskew>()},
    {ICAP_SUPPORTEDSIZES, model<&CHalvZTDS::HandleSupportedSize>()},
    {CCAP_VUMM_PAPERSIZE, model<&CHalvZTDS::HandleDocumentSize>()},
    {CCAP_VUMM_SCANAREA_X, model<&CHalvZTDS::HandleScanArea>()},
    {CCAP_VUMM_SCANAREA_Y, model<&CHalvZTDS::HandleScanArea>()},
    {CCAP_VUMM_SCANAREA_WIDTH, model<&CHalvZTDS::HandleScanArea>()},
    {CCAP_VUMM_SCANAREA_HEIGHT, model<&CHalvZTDS::HandleScanArea>()},
    {ICAP_BRIGHTNESS, model<&CHalvZTDS::HandleToneSettings>()},
    {ICAP_CONTRAST, model<&CHalvZTDS::HandleToneSettings>()},
    {CCAP_VUM_DROPOUT, model<&CHalvZTDS::HandleToneSettings>()},
    {CCAP_VUM_COLORENHANCE, model<&CHalvZTDS::HandleToneSettings>()},
    {CCAP_VUMM_GRAYCURVE, model<&CHalvZTDS::HandleToneSettings>()},
    {CCAP_VUMM_REDCURVE, model<&CHalvZTDS::HandleToneSettings>()},
    {CCAP_VUMM_GREENCURVE, model<&CHalvZTDS::HandleToneSettings>()},
    {CCAP_VUMM_BLUECURVE, model<&CHalvZTDS::HandleToneSettings>()},
    {CCAP_VUMM_GRAYGAMMA, model<&CHalvZTDS::HandleToneSettings>()},
    {CCAP_VUMM_REDGAMMA, model<&CHalvZTDS::HandleToneSettings>()},
    {CCAP_VUMM_GREENGAMMA, model<&CHalvZTDS::HandleToneSettings>()},
    {CCAP_VUMM_BLUEGAMMA, model<&CHalvZTDS::HandleToneSettings>()},
};

CHalvZTDS::CHalvZTDS() : mPreferences(ztq::ds::DataSourcePreferences()) {}

CapHandler CHalvZTDS::GetCapHandler(TW_UINT16 capability) const {
    if (CapHandler handler = CDataSource::GetCapHandler(capability)) {
        return handler;
    }
    for (const SCapHandler& row : sZTDSCapHandlers) {
        if (row.capability == capability) {
            return row.handler;
        }
    }
    return nullptr;
}

// Maps the id a client asks for to the one that is really used. With the side selection at -1, a
// capability that has a back-side twin in the pool is redirected to it, so the client edits the
// back without knowing the twin's id; capabilities without a twin keep their own id.
TW_UINT16 CHalvZTDS::CapID(TW_UINT16 capability) const {
    const CClientApp* client = CClientApp::Current();
    if (client != nullptr && client->GetKind() == kClientNewSoft &&
        capability == CCAP_VUM_RECOGNIZE_DIRECTION) {
        return kNoCapability;
    }
    if (CapSInt(CCAP_VUM_SIDESELECT) == -1 && Cap(BackSideTwin(capability)) != nullptr) {
        return BackSideTwin(capability);
    }
    return capability;
}

// Builds the pool from the preferences and the bundle. The setup holds bare pointers to both, so
// the locals that own them must live until SetupModelCapabilities returns. False means there is no
// pool.
bool CHalvZTDS::SetupCapabilities() {
    std::optional<plist::Dictionary> prefs;
    if (mPreferences != nullptr) {
        prefs = ztq::ds::GetDataSourcePreference(*mPreferences);
    }
    const std::shared_ptr<const ztq::Bundle> bundle = ztq::ds::DataSourceBundle();
    ztq::ds::ModelCapSetup setup;
    setup.metric = ztq::ds::UsesMetricUnits();
    setup.preferences = prefs ? &*prefs : nullptr;
    setup.bundle = bundle.get();
    setup.flatten = ztq::ds::FlattenCapabilities;
    setup.unflatten = ztq::ds::UnflattenCapabilities;
    mCapPool = ztq::ds::SetupModelCapabilities(setup, &mCapLists);
    return mCapPool != nullptr;
}

// ---------------------------------------------------------------------------------------
// Overridden generic handlers

TW_UINT16 CHalvZTDS::HandleCapFrames(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                     TW_UINT16* handled) {
    // The generic handler has to run first: it checks the client's frame and stores it as the scan
    // area. The rest adjusts the settings that would contradict an explicit frame, and is skipped
    // when the frame was refused.
    const TW_UINT16 code = CDataSource::HandleCapFrames(message, request, capability, handled);
    if (message != MSG_SET || code != TWCC_SUCCESS) {
        return code;
    }
    // The paper lookup may fall back to another paper and reset the area with it; the
    // client's frame stands.
    const float area[] = {CapFloat(CCAP_VUMM_SCANAREA_X), CapFloat(CCAP_VUMM_SCANAREA_Y),
                          CapFloat(CCAP_VUMM_SCANAREA_WIDTH), CapFloat(CCAP_VUMM_SCANAREA_HEIGHT)};
    // The area was saved above because this call can overwrite it when a custom paper no longer
    // exists; SetScanArea then puts the client's values back.
    tagKSize paper;
    GetCurrentPaperSize(&paper);
    SetScanArea(area[0], area[1], area[2], area[3]);
    // A frame larger than the chosen paper in either direction switches to the largest paper, so
    // that GetScanSize does not find it outside and replace it with the paper's area.
    if (area[2] > paper.width || area[3] > paper.height) {
        SetCapSInt(CCAP_VUMM_PAPERSIZE, kPaperCodeLargest);
    }
    // Marks the area as the client's own. HandleScanArea leaves later area changes alone while
    // this is set. Deskew goes off with it, since GetScanSize treats a deskewed scan as a page
    // found inside the paper.
    SetCapSInt(CCAP_VUMM_CUSTOM_SCANAREA, 1);
    SetCapSInt(CCAP_VUM_DESKEW, 0);
    SetCapSInt(ICAP_AUTOMATICDESKEW, 0);
    // Page-size detection gives way to the frame, and the largest paper is chosen in its place.
    if (CapSInt(CCAP_VUM_DETECTPAGESIZE) != 0) {
        SetCapSInt(CCAP_VUMM_PAPERSIZE, kPaperCodeLargest);
        SetCapSInt(CCAP_VUM_DETECTPAGESIZE, 0);
    }
    SetCapSInt(CCAP_VUM_RECOGNIZE_DIRECTION, 0);
    SetCapSInt(CCAP_VUM_FOLDLARGESIZE, 0);
    return TWCC_SUCCESS;
}

TW_UINT16 CHalvZTDS::HandlePixelType(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                     TW_UINT16* handled) {
    const TW_UINT16 code = CDataSource::HandlePixelType(message, request, capability, handled);
    // An explicit pixel type ends the automatic page-type detection, but only for a set that
    // succeeded while the source is in the kDSOpen state.
    if (message == MSG_SET && code == TWCC_SUCCESS && mState == kDSOpen) {
        SetCapSInt(CCAP_VUM_DETECTPAGETYPE, 0);
    }
    return code;
}

TW_UINT16 CHalvZTDS::HandleBitDepth(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                    TW_UINT16* handled) {
    const TW_UINT16 code = CDataSource::HandleBitDepth(message, request, capability, handled);
    if (message == MSG_SET && code == TWCC_SUCCESS && mState == kDSOpen) {
        SetCapSInt(CCAP_VUM_DETECTPAGETYPE, 0);
    }
    return code;
}

// ---------------------------------------------------------------------------------------
// Model handlers. On a set each stores the client's value first (to read it back); the
// triplet then stores it once more.

TW_UINT16 CHalvZTDS::HandleFeederEnabled(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                         TW_UINT16* handled) {
    *handled = 0;
    uint32_t enabled = 0;
    TW_UINT16 code = TWCC_SUCCESS;
    // TakeSetValue returning false ends the handler: either there is nothing to do beyond the
    // normal path, or the container was refused and code says why.
    if (!TakeSetValue(message, request, capability, &enabled, &code)) {
        return code;
    }
    // Without the feeder, automatic feeding and scanning cannot stay on. Turning the feeder on
    // does not bring them back.
    if (enabled == 0) {
        SetCapSInt(CAP_AUTOFEED, 0);
        SetCapSInt(CAP_AUTOSCAN, 0);
    }
    return TWCC_SUCCESS;
}

TW_UINT16 CHalvZTDS::HandleResolution(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                      TW_UINT16* handled) {
    *handled = 0;
    float resolution = 0.0f;
    TW_UINT16 code = TWCC_SUCCESS;
    if (!TakeSetValue(message, request, capability, &resolution, &code)) {
        return code;
    }
    // Both axes share one resolution, so a value set on one is copied to the other. Setting X to
    // 200 while Y is 300 makes both 200.
    const TW_UINT16 other = request->Cap == ICAP_XRESOLUTION ? ICAP_YRESOLUTION : ICAP_XRESOLUTION;
    if (CapFloat(other) != resolution) {
        SetCapFloat(other, resolution);
    }
    // Above 300 dpi the moire reduction is off; at 300 its 600-dpi mode becomes the
    // 300-dpi one.
    if (resolution > 300.0f) {
        SetCapSInt(CCAP_VUM_REDUCE_MOIRE, 1);
    } else if (resolution == 300.0f && CapSInt(CCAP_VUM_REDUCE_MOIRE) == 2) {
        SetCapSInt(CCAP_VUM_REDUCE_MOIRE, 3);
    }
    // A resolution chosen by the client replaces the automatic one.
    SetCapSInt(CCAP_VUM_AUTORESOLUTION, 0);
    return TWCC_SUCCESS;
}

TW_UINT16 CHalvZTDS::HandleThreshold(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                     TW_UINT16* handled) {
    *handled = 0;
    const TW_UINT16 brightness = CapID(ICAP_BRIGHTNESS);
    // The step is read for the side CapID selects, so that on a get the threshold is derived from
    // the brightness of the side being edited.
    const float step = GetCapStepSize(mCapPool.get(), brightness);
    // The threshold has no life of its own: it is worked out from the brightness at every request
    // that is not a set, and stored so that the triplet reads a current value.
    if (message != MSG_SET) {
        SetCapFloat(ICAP_THRESHOLD, ztq::ds::ThresholdForBrightness(CapFloat(brightness), step));
        return TWCC_SUCCESS;
    }
    if (CapUInt(ICAP_PIXELTYPE) != TWPT_BW) {
        *handled = 1;  // only black and white has a threshold
        return TWCC_SUCCESS;
    }
    // A non-zero code means the container was refused. It stays the answer unless the bridge
    // client's special form below is recognised in full.
    if (TW_UINT16 code = capability->AcceptsNativeContainer(request->ConType, request->hContainer)) {
        // One bridge client sends the threshold as a one-value UINT16.
        const CClientApp* client = CClientApp::Current();
        if (client == nullptr || client->GetKind() != kClientTwainBridge ||
            request->ConType != TWON_ONEVALUE || request->hContainer == nullptr) {
            return code;
        }
        const ztq::ds::LockedContainer container(request->hContainer);
        TW_UINT16 itemType = 0;
        TW_UINT32 word = 0;
        // A one-value container has its 16-bit item type at offset 0 and its 32-bit item at offset
        // 4, so eight bytes must be there before either is read.
        if (container.bytes() == nullptr || !container.holds(0, 8)) {
            return code;
        }
        std::memcpy(&itemType, container.bytes(), sizeof itemType);
        std::memcpy(&word, container.bytes() + 4, sizeof word);
        if (itemType != TWTY_UINT16 || !capability->WriteValue(static_cast<uint16_t>(word))) {
            return code;
        }
        *handled = 1;
    }
    float threshold = 0.0f;
    capability->ReadValue(&threshold);
    // The scanner side works with brightness, so a set threshold is turned into one and stored for
    // the front and the back alike. The next get derives the threshold from it again.
    const float value =
        ztq::ds::BrightnessForThreshold(threshold, GetCapStepSize(mCapPool.get(), ICAP_BRIGHTNESS));
    SetCapFloat(ICAP_BRIGHTNESS, value);
    SetCapFloat(BackSideTwin(ICAP_BRIGHTNESS), value);
    return TWCC_SUCCESS;
}

TW_UINT16 CHalvZTDS::HandleXferCount(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                     TW_UINT16* handled) {
    *handled = 0;
    // Read before TakeSetValue, which stores the client's count at once; without the old value a
    // refused count could not be undone.
    const TW_INT32 old = CapSInt(CAP_XFERCOUNT);
    TW_INT32 count = 0;
    TW_UINT16 code = TWCC_SUCCESS;
    if (!TakeSetValue(message, request, capability, &count, &code)) {
        return code;
    }
    // Valid counts are -1 (no fixed number) and 1 to 32768. For 0, -2 or 40000 the old count is
    // put back and TWCC_BADVALUE returned.
    if (count == 0 || count < -1 || count > 32768) {
        SetCapSInt(CAP_XFERCOUNT, old);
        return TWCC_BADVALUE;
    }
    if (count == -1) {
        SetCapSInt(CAP_DUPLEXENABLED, 0);
    } else {
        SetCapSInt(CAP_AUTOFEED, 0);
        SetCapSInt(CAP_AUTOSCAN, 0);
    }
    return TWCC_SUCCESS;
}

TW_UINT16 CHalvZTDS::HandleDuplexEnabled(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                         TW_UINT16* handled) {
    *handled = 0;
    uint32_t enabled = 0;
    TW_UINT16 code = TWCC_SUCCESS;
    if (!TakeSetValue(message, request, capability, &enabled, &code)) {
        return code;
    }
    if (enabled != 0) {
        // A count of one page cannot cover both sides of a sheet, so it becomes -1. Larger counts
        // stay as the client set them.
        if (CapSInt(CAP_XFERCOUNT) == 1) {
            SetCapSInt(CAP_XFERCOUNT, -1);
        }
        SetCapSInt(CCAP_VUM_FOLDLARGESIZE, 0);
    }
    return TWCC_SUCCESS;
}

TW_UINT16 CHalvZTDS::HandleAutoFeed(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                    TW_UINT16* handled) {
    *handled = 0;
    TW_INT32 on = 0;
    TW_UINT16 refused = TWCC_SUCCESS;
    if (!TakeSetValue(message, request, capability, &on, &refused)) {
        return TWCC_SUCCESS;  // a refused container: the triplet's own store reports it
    }
    // Automatic feeding runs until the feeder is empty, so a fixed page count is dropped. Turning
    // it off leaves the count alone. The two capabilities are kept equal whichever one was set.
    if (on != 0) {
        SetCapSInt(CAP_XFERCOUNT, -1);
    }
    SetCapSInt(CAP_AUTOFEED, on);
    SetCapSInt(CAP_AUTOSCAN, on);
    return TWCC_SUCCESS;
}

TW_UINT16 CHalvZTDS::HandleAutomaticDeskew(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                           TW_UINT16* handled) {
    *handled = 0;
    // CCAP_VUM_DESKEW is the value that counts; the standard capability is refreshed from it
    // before it is read and passed on to it when set.
    if (message != MSG_SET) {
        SetCapSInt(ICAP_AUTOMATICDESKEW, CapSInt(CCAP_VUM_DESKEW));
        return TWCC_SUCCESS;
    }
    TW_INT32 on = 0;
    TW_UINT16 code = TWCC_SUCCESS;
    if (!TakeSetValue(message, request, capability, &on, &code)) {
        return code;
    }
    SetCapSInt(CCAP_VUM_DESKEW, on);
    return TWCC_SUCCESS;
}

TW_UINT16 CHalvZTDS::HandleSupportedSize(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                         TW_UINT16* handled) {
    *handled = 0;
    // The standard size is derived from the paper code on each request that is not a set, so it
    // follows changes made through the panel or the model's own capability.
    if (message != MSG_SET) {
        SetCapSInt(ICAP_SUPPORTEDSIZES, SupportedSizeForPaperCode(CapSInt(CCAP_VUMM_PAPERSIZE)));
        return TWCC_SUCCESS;
    }
    uint32_t size = 0;
    TW_UINT16 code = TWCC_SUCCESS;
    if (!TakeSetValue(message, request, capability, &size, &code)) {
        return code;
    }
    // Through the paper's own handler, which sees the change and moves the area with it.
    const TW_INT32 paperCode = PaperCodeForSupportedSize(size);
    CCapability* paper = Cap(CCAP_VUMM_PAPERSIZE);
    TW_CAPABILITY paperRequest = {};
    paperRequest.Cap = CCAP_VUMM_PAPERSIZE;
    paperRequest.ConType = TWON_ONEVALUE;
    // HandleDocumentSize takes a client-style request, so the code is wrapped in a container. This
    // method owns it and must free it on both ways out; the handler does not.
    paperRequest.hContainer = ztq::ds::MakeOneValueContainer(TWTY_INT32, &paperCode);
    if (paper == nullptr || paperRequest.hContainer == nullptr) {
        if (paperRequest.hContainer != nullptr) {
            ztq::ds::containerMemory().free(paperRequest.hContainer);
        }
        return paper == nullptr ? TWCC_SUCCESS : TWCC_LOWMEMORY;
    }
    TW_UINT16 paperHandled = 0;
    code = HandleDocumentSize(MSG_SET, &paperRequest, paper, &paperHandled);
    ztq::ds::containerMemory().free(paperRequest.hContainer);
    return code;
}

TW_UINT16 CHalvZTDS::HandleDocumentSize(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                        TW_UINT16* handled) {
    *handled = 0;
    // Must be read before TakeSetValue stores the new code, or a change could not be seen below.
    const TW_INT32 old = CapSInt(CCAP_VUMM_PAPERSIZE);
    TW_INT32 requested = 0;
    TW_UINT16 code = TWCC_SUCCESS;
    if (!TakeSetValue(message, request, capability, &requested, &code)) {
        return code;
    }
    tagKSize paper;
    // Looked up before changed is computed, because the lookup itself can reset the paper code.
    GetCurrentPaperSize(&paper);
    const bool changed = CapSInt(CCAP_VUMM_PAPERSIZE) != old;  // the fallback of a gone custom paper too
    // An empty area (a first session's) is no choice of the user's: it takes the paper.
    const bool noArea =
        CapFloat(CCAP_VUMM_SCANAREA_WIDTH) <= 0.0f || CapFloat(CCAP_VUMM_SCANAREA_HEIGHT) <= 0.0f;
    // Setting the same paper again keeps a user's area as long as neither side of it is empty. A
    // new paper starts with its full area at the origin.
    if (changed || noArea || paper.width == 0.0f || paper.height == 0.0f) {
        SetScanArea(0.0f, 0.0f, paper.width, paper.height);
    }
    // Choosing another paper by hand ends page-size detection; choosing the same one, or a set
    // outside the kDSOpen state, does not.
    if (mState == kDSOpen && changed && CapSInt(CCAP_VUM_DETECTPAGESIZE) != 0) {
        SetCapSInt(CCAP_VUM_DETECTPAGESIZE, 0);
    }
    return TWCC_SUCCESS;
}

TW_UINT16 CHalvZTDS::HandleScanArea(TW_UINT16 message, pTW_CAPABILITY, CCapability*, TW_UINT16* handled) {
    *handled = 0;
    if (message != MSG_SET || CapSInt(CCAP_VUMM_CUSTOM_SCANAREA) != 0) {
        return TWCC_SUCCESS;
    }
    // Without a custom area the area is the paper's.
    tagKSize paper;
    // The client's number is discarded here: the area is written whole from the paper, and handled
    // is set so that the request counts as finished.
    GetCurrentPaperSize(&paper);
    SetScanArea(0.0f, 0.0f, paper.width, paper.height);
    *handled = 1;
    return TWCC_SUCCESS;
}

TW_UINT16 CHalvZTDS::HandleToneSettings(TW_UINT16 message, pTW_CAPABILITY request, CCapability*,
                                        TW_UINT16* handled) {
    *handled = 0;
    // A side selection other than 0 means the sides are set separately, so the value is not copied
    // to the back.
    if (message != MSG_SET || CapSInt(CCAP_VUM_SIDESELECT) != 0) {
        return TWCC_SUCCESS;
    }
    // Both sides at once: the back first, then the triplet stores the front.
    if (CCapability* back = Cap(BackSideTwin(request->Cap))) {
        return back->AcceptsNativeContainer(request->ConType, request->hContainer);
    }
    return TWCC_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Sizes

tagKSize CHalvZTDS::MaximumSize() const {
    // In internal units, taken from the physical size that SetupScanner may have replaced with
    // what the scanner reported.
    return {CapFloat(ICAP_PHYSICALWIDTH), CapFloat(ICAP_PHYSICALHEIGHT)};
}

// Looks the code up in the list of built-in papers. Negative codes and codes not found give the
// scanner's maximum, and an entry missing either side is passed over.
tagKSize CHalvZTDS::OriginalPaperSize(TW_INT32 code) const {
    tagKSize size = MaximumSize();
    if (code < 0) {
        return size;
    }
    for (const plist::Value& value : mCapLists.originalPapers) {
        const plist::Dictionary* entry = value.asDictionary();
        const plist::Value* id = entry != nullptr ? entry->find("ID") : nullptr;
        if (id == nullptr || id->asInt() != code) {
            continue;
        }
        const std::optional<double> width = numberIn(*entry, "Width");
        const std::optional<double> height = numberIn(*entry, "Height");
        if (width && height) {
            size = {static_cast<float>(*width), static_cast<float>(*height)};  // the last entry wins
        }
    }
    return size;
}

// This is more than a getter: when the selected custom paper cannot be used, it resets the paper
// capability and the scan area. Callers that need the earlier area or code must save them first.
void CHalvZTDS::GetCurrentPaperSize(tagKSize* size) {
    if (size == nullptr) {
        return;
    }
    const tagKSize maximum = MaximumSize();
    const TW_INT32 code = CapSInt(CCAP_VUMM_PAPERSIZE);
    // With page-size detection on, the custom name is not looked at and the code goes to the
    // built-in lookup.
    if (code != kPaperCodeCustom || CapSInt(CCAP_VUM_DETECTPAGESIZE) != 0) {
        *size = OriginalPaperSize(code);
        return;
    }
    uint8_t item[kNameItemSize] = {};
    if (CCapability* name = Cap(CCAP_VUMM_CUSTOMPAGESIZENAME)) {
        name->GetValue(item, kCapCurrent);
    }
    const std::string wanted = ztq::ds::DecodeCapName(item, sizeof item);
    for (const plist::Value& value : mCapLists.customPapers) {
        const plist::Dictionary* entry = value.asDictionary();
        const plist::Value* entryName = entry != nullptr ? entry->find("Name") : nullptr;
        if (entryName == nullptr || entryName->asString() == nullptr || *entryName->asString() != wanted) {
            continue;
        }
        const std::optional<double> width = numberIn(*entry, "Width");
        const std::optional<double> height = numberIn(*entry, "Height");
        // A custom paper larger than the scanner's maximum in either direction is treated as if it
        // did not exist, and the search goes on to later entries with the same name.
        if (width && height && *width <= maximum.width && *height <= maximum.height) {
            *size = {static_cast<float>(*width), static_cast<float>(*height)};
            return;
        }
    }
    // The custom paper is gone: back to the default paper and its area.
    if (CCapability* paper = Cap(CCAP_VUMM_PAPERSIZE)) {
        // The code is read again after the reset, so the size returned is that of the default
        // paper and not of the custom one.
        paper->Reset();
    }
    *size = OriginalPaperSize(CapSInt(CCAP_VUMM_PAPERSIZE));
    SetScanArea(0.0f, 0.0f, size->width, size->height);
}

// Works out the size to scan in internal units. Like GetCurrentPaperSize it can write back: an
// area that does not fit the paper is corrected in the capabilities, not just in the result.
void CHalvZTDS::GetScanSize(tagKSize* size, bool forImageInfo) {
    if (size == nullptr) {
        return;
    }
    const bool detectSize = CapSInt(CCAP_VUM_DETECTPAGESIZE) != 0;
    // With detection, direction recognition or automatic resolution on, the final size is known
    // only from the scanned page, so image info reports the detected one.
    if (forImageInfo &&
        (detectSize || CapSInt(CCAP_VUM_RECOGNIZE_DIRECTION) != 0 || CapSInt(CCAP_VUM_AUTORESOLUTION) != 0)) {
        *size = {mDetectedWidth, mDetectedLength};
        return;
    }
    float x = CapFloat(CCAP_VUMM_SCANAREA_X);
    float y = CapFloat(CCAP_VUMM_SCANAREA_Y);
    float w = CapFloat(CCAP_VUMM_SCANAREA_WIDTH);
    float h = CapFloat(CCAP_VUMM_SCANAREA_HEIGHT);
    tagKSize paper;
    GetCurrentPaperSize(&paper);
    if (CapSInt(CCAP_VUM_DESKEW) != 0 || CapSInt(ICAP_AUTOMATICDESKEW) != 0 || detectSize ||
        CapSInt(CCAP_VUM_FOLDLARGESIZE) != 0) {
        // The page is found inside the paper: at most the paper's size.
        if (w > paper.width || h > paper.height) {
            w = paper.width;
            h = paper.height;
            SetCapFloat(CCAP_VUMM_SCANAREA_WIDTH, w);
            SetCapFloat(CCAP_VUMM_SCANAREA_HEIGHT, h);
        }
        *size = {w, h};
        return;
    }

    const float xres = CapFloat(ICAP_XRESOLUTION);
    // At 300 dpi the minimum is 64 * 1200 / 300 = 256 units. The test keeps a resolution of zero
    // from dividing.
    const float minimum = xres > 0.0f ? kMinimumScanPixels * kInternalUnitsPerInch / xres : 0.0f;
    // A margin of 5 mm is 5 * 1200 / 25.4, about 236 units.
    const float margin =
        static_cast<float>(CapSInt(CCAP_VUM_MARGINLENGTH)) * kInternalUnitsPerInch / kMillimetresPerInch;
    // An area that sticks out of the paper, starts before it or is empty is replaced by the whole
    // paper.
    const bool inside = x >= 0.0f && y >= 0.0f && x + w <= paper.width && y + h <= paper.height;
    if (!inside || w <= 0.0f || h <= 0.0f) {
        x = 0.0f;
        y = 0.0f;
        w = paper.width;
        h = paper.height;
        SetScanArea(x, y, w, h);
    }
    // The paper is centred in the feeder.
    const float maximumWidth = CapFloat(ICAP_PHYSICALWIDTH);
    const float offset = std::trunc((maximumWidth - paper.width) * 0.5f);
    // The area is moved from paper to feeder coordinates, widened by the margin and clipped to the
    // feeder. With a feeder of 10200, a paper and area of 8400 and a 5 mm margin, the offset is
    // 900, left is 664 and right 9536, so the width is 8872 rather than 8400.
    const float left = std::max(0.0f, std::trunc(x - margin) + offset);
    const float right = std::min(std::trunc(maximumWidth), std::trunc(x + w + margin) + offset);
    size->width = std::max(minimum, right - left);
    // The height gets the margin at both ends and, unlike the width, is not clipped to the
    // physical size.
    size->height = std::max(minimum, h + 2.0f * margin);
}

// ---------------------------------------------------------------------------------------
// The scanner of a session

namespace {

// A status word the scanner answered, or none (a key it does not report).
std::optional<uint32_t> statusWord(CHalvZT& scanner, const char* key, uint32_t* code) {
    StatusValue value;
    *code = scanner.GetStatus(key, value);
    const uint32_t* word = std::get_if<uint32_t>(&value);
    return word != nullptr ? std::optional<uint32_t>(*word) : std::nullopt;
}

}  // namespace

// Opens the first scanner found and keeps it in mScanner only when every step succeeded; each
// failure after OpenSession closes the session again.
bool CHalvZTDS::SetupScanner() {
    mPendingPages = 0;
    ScannerList list = CDocUSBScanner::CreateScannerList(DefaultScannerDesc());
    if (list.empty()) {
        return false;
    }
    auto scanner = std::make_unique<CHalvZT>(list.front());
    // The list is released after the scanner object has been made from its first entry, not
    // before.
    CDocUSBScanner::ReleaseScannerList(list);
    if (scanner->OpenSession() != 0) {
        return false;
    }
    // The size queries are made between StartScan and FinishScan, and FinishScan runs even when a
    // query failed. The first error wins, in the order length, width, finish.
    uint32_t code = scanner->StartScan(nullptr);
    uint32_t lengthCode = 0;
    uint32_t widthCode = 0;
    std::optional<uint32_t> length;
    std::optional<uint32_t> width;
    if (code == 0) {
        length = statusWord(*scanner, "MaxScanLength", &lengthCode);
        width = statusWord(*scanner, "MaxScanWidth", &widthCode);
        const uint32_t finish = scanner->FinishScan();
        code = lengthCode != 0 ? lengthCode : widthCode != 0 ? widthCode : finish;
    }
    if (code != 0) {
        scanner->CloseSession();
        return false;
    }
    // A scanner that does not report a size leaves the table's physical size.
    CCapability* height = Cap(ICAP_PHYSICALHEIGHT);
    CCapability* physicalWidth = Cap(ICAP_PHYSICALWIDTH);
    if (height == nullptr || physicalWidth == nullptr) {
        scanner->CloseSession();
        return false;
    }
    if (length) {
        // Whole-number arithmetic that drops the remainder: a reported 254000 becomes 12000, which
        // is 10 inches in internal units. Current and default are both set, so a reset keeps the
        // scanner's own limit.
        const auto value = static_cast<float>(*length * 12u / 254u);
        height->WriteValue(value, kCapCurrent);
        height->WriteValue(value, kCapDefault);
    }
    if (width) {
        const auto value = static_cast<float>(*width);
        physicalWidth->WriteValue(value, kCapCurrent);
        physicalWidth->WriteValue(value, kCapDefault);
    }
    mScanner = std::move(scanner);
    return true;
}

// Ends the session and drops the scanner whether or not closing worked; the result only tells
// whether it did. Without a scanner there is nothing to end, which counts as success.
bool CHalvZTDS::TerminateScanner() {
    if (mScanner == nullptr) {
        return true;
    }
    if (mScanner->StartScan(nullptr) == 0) {
        // The panel key must be let go before the session ends (a key held down for
        // good does not keep the client waiting past the bound).
        constexpr int kMaxKeyPolls = 100;
        uint32_t code = 0;
        std::optional<uint32_t> key;
        // A hundred polls of 100 ms bound the wait to about ten seconds. It ends early when the
        // key is up, the query fails or the scanner does not report the key; the run loop keeps
        // serving events in between.
        for (int poll = 0;
             poll < kMaxKeyPolls && (key = statusWord(*mScanner, "OperationpanelEZKeyStatus", &code)) &&
             code == 0 && *key != 0;
             ++poll) {
            ztq::mainRunLoop().runFor(std::chrono::milliseconds(100));
        }
        mScanner->FinishScan();
    }
    const bool clean = mScanner->CloseSession() == 0;
    mScanner.reset();
    return clean;
}

// ---------------------------------------------------------------------------------------
// Pending documents

bool CHalvZTDS::IsDocumentReady(uint32_t* error) {
    if (mScanner == nullptr) {
        if (error != nullptr) {
            *error = sc::kErrUnknownDevice;
        }
        return false;
    }
    StatusValue value;
    const uint32_t code = mScanner->GetStatus("DocumentReadyStatus", value);
    if (error != nullptr) {
        *error = code;
    }
    // A status that succeeds but is not a 32-bit word counts as not ready. The error, if asked
    // for, is then still 0.
    const uint32_t* word = std::get_if<uint32_t>(&value);
    return code == 0 && word != nullptr && *word != 0;
}

TW_INT32 CHalvZTDS::GetPendingDocumentCount() {
    const TW_INT32 count = CapSInt(CAP_XFERCOUNT);
    // With a fixed count the answer is simple: 10 asked for and 3 transferred leaves 7, and after
    // the tenth page 0. With -1 the state of the scan decides below.
    if (count > 0 && count - mPagesTransferred >= 0) {
        return count - mPagesTransferred;
    }
    // A result of -1 means that more pages come but their number is unknown, which is how TWAIN
    // expresses it.
    if (mPagePending != 0 || mPendingPages > 0) {
        return -1;
    }
    if (mScanner == nullptr) {
        return 0;
    }
    const tagScanParam& param = mScanner->GetStoredParam();
    // Outside a running batch the scanner has no batch count to give, so the paper sensor decides.
    if (param.bBatch == 0 || mScanner->IsPageEndedInContinueMode() || param.bReserved != 0) {
        return IsDocumentReady(nullptr) ? -1 : 0;
    }
    StatusValue value;
    const uint32_t code = mScanner->GetStatus("BatchTransferCount", value);
    const uint32_t* left = std::get_if<uint32_t>(&value);
    if (left != nullptr && *left > 0) {
        return -1;
    }
    // Running out of paper is the normal end of a batch. The error is renamed so that ShowAlert,
    // which stays quiet for kErrEndOfBatch, does not complain about an empty feeder.
    if (code == sc::kErrNoPaper) {
        mScanner->SetScannerError(sc::kErrEndOfBatch);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Favourites

void CHalvZTDS::CheckCapabilities(bool showUI) {
    CCapability* favorite = Cap(CCAP_VUMM_FAVORITENAME);
    uint8_t name[kNameItemSize] = {};
    if (favorite != nullptr) {
        favorite->GetValue(name, kCapCurrent);
    }
    // The first byte of the name item is its length; zero means no favourite, and
    // kAutomaticFavoriteCount marks the automatic one. Without the user interface only the
    // automatic one is checked.
    const uint8_t count = name[0];
    const bool check = favorite != nullptr &&
                       ((showUI && count != 0) || (!showUI && count == ztq::ds::kAutomaticFavoriteCount));
    if (check) {
        std::optional<plist::Data> reference;
        TW_UINT32 version = 0;
        std::optional<plist::Dictionary> prefs;
        if (count != ztq::ds::kAutomaticFavoriteCount) {
            const std::string wanted = ztq::ds::DecodeCapName(name, sizeof name);
            if (mPreferences != nullptr) {
                prefs = ztq::ds::GetDataSourcePreference(*mPreferences);
            }
            const plist::Value* list = prefs ? prefs->find("FavoriteSettings") : nullptr;
            const plist::Array empty;
            for (const plist::Value& value : list != nullptr && list->asArray() ? *list->asArray() : empty) {
                const plist::Dictionary* entry = value.asDictionary();
                if (entry == nullptr) {
                    continue;
                }
                const plist::Value* entryName = entry->find("Name");
                const plist::Value* entryVersion = entry->find("DataVersion");
                const plist::Value* data = entry->find("Data");
                const std::optional<int64_t> bits = entryVersion ? entryVersion->asInt() : std::nullopt;
                // An entry counts when its name matches and the lowest bit of its version is set.
                // The search stops there even if the entry has no data; reference then stays empty
                // and the name is kept.
                if (entryName != nullptr && entryName->asString() != nullptr &&
                    *entryName->asString() == wanted && bits && (*bits & 1) != 0) {
                    if (data != nullptr && data->asData() != nullptr) {
                        reference = *data->asData();
                        version = static_cast<TW_UINT32>(*bits);
                    }
                    break;
                }
            }
        } else if (mCapSnapshot) {
            reference = *mCapSnapshot;
            version = ztq::ds::kCapRecordVersion;
        }
        if (reference) {
            CCapPool favoritePool;
            // The merge gives the second pool the same capabilities before the saved data is
            // unpacked over them, so one missing from the data compares as equal.
            favoritePool.Merge(*mCapPool);
            favoritePool.SetFlatteningFunction(ztq::ds::FlattenCapabilities);
            favoritePool.SetUnflatteningFunction(ztq::ds::UnflattenCapabilities);
            favoritePool.Unflatten(reference->data(), reference->size(), version);
            // The name itself is left out of the comparison, since it says which favourite is
            // chosen and is not one of its settings.
            const TW_UINT16 excluded[] = {CCAP_VUMM_FAVORITENAME};
            if (!mCapPool->IsEqualToCapValues(favoritePool, excluded, 1)) {
                const uint8_t none[kNameItemSize] = {};
                favorite->SetValue(none, kCapCurrent);
            }
        }
    }
    // A prescan setting of -1 is turned into 0 when the user interface is about to show.
    if (showUI && CapSInt(CCAP_VUM_PRESCAN) == -1) {
        SetCapSInt(CCAP_VUM_PRESCAN, 0);
    }
}
