// The data source's state, condition code, capability triplets and generic handlers.
#include "entry/DataSource.h"

#include <cstring>
#include <limits>
#include <new>

#include "caps/CapHelperExports.h"
#include "caps/CapSetup.h"
#include "caps/ContainerMemory.h"
#include "caps/CustomCapabilities.h"

using ztq::ds::containerMemory;
using ztq::ds::Fix32FromWord;
using ztq::ds::Fix32Word;
using ztq::ds::LockedContainer;
using ztq::ds::TruncateSaturated;

// GetCapHandler takes the first row that matches, so a capability should have one row. The size
// comes from CAPHANDLERS_COUNT in the header: a row too many does not compile, while a row too few
// leaves a zeroed entry with capability 0 and a null handler. A capability without a row goes
// through the plain get and set paths.
const SCapHandler sGeneralCapHandlers[CAPHANDLERS_COUNT] = {
    {ICAP_PHYSICALHEIGHT, &CDataSource::HandlePhysicalSize},
    {ICAP_PHYSICALWIDTH, &CDataSource::HandlePhysicalSize},
    {ICAP_FRAMES, &CDataSource::HandleCapFrames},
    {ICAP_PIXELTYPE, &CDataSource::HandlePixelType},
    {ICAP_BITDEPTH, &CDataSource::HandleBitDepth},
};

namespace {

// Sizes inside the data source are in 1/1200 inch.
constexpr float kInternalUnitsPerInch = 1200.0f;
// The largest stored item (TWTY_STR255).
constexpr size_t kMaxItemSize = 256;
// A one-value container: the item type, then the item from this offset.
constexpr uint64_t kOneValueItem = 4;

// The unit conversions take a whole resolution, so a fraction is dropped here, while the handlers'
// own multiplications and divisions keep the float.
TW_UINT32 dotsPerInch(float resolution) {
    return static_cast<TW_UINT32>(TruncateSaturated(resolution, 0, std::numeric_limits<TW_UINT32>::max()));
}

// A length of `pixels` at `resolution` as a TW_FIX32 word in `unit`: pixels as they are,
// centimetres and inches from the whole pixels.
TW_UINT32 pixelsInUnit(float pixels, TW_UINT32 resolution, TW_UINT32 unit) {
    if (unit == TWUN_PIXELS) {
        return FloatToFix32(pixels);
    }
    // Only the pixel branch above keeps a fraction of a pixel.
    const auto whole =
        static_cast<TW_UINT32>(TruncateSaturated(pixels, 0, std::numeric_limits<TW_UINT32>::max()));
    // Any unit other than pixels and centimetres is answered in inches.
    return unit == TWUN_CENTIMETERS ? PixelToCm(whole, resolution) : PixelToInch(whole, resolution);
}

// A TW_FIX32 length in `unit` as pixels at `resolution`.
float unitInPixels(const TW_FIX32& length, TW_UINT32 resolution, TW_UINT32 unit) {
    const TW_UINT32 word = Fix32Word(length);
    if (unit == TWUN_PIXELS) {
        return Fix32ToFloat(word);
    }
    return static_cast<float>(unit == TWUN_CENTIMETERS ? CmToPixel(word, resolution)
                                                       : InchToPixel(word, resolution));
}

}  // namespace

namespace ztq::ds {

TW_HANDLE MakeOneValueContainer(TW_UINT16 itemType, const void* item) {
    try {
        // The temporary object serves only to build the native block. A failed allocation becomes
        // null, so callers have one failure to test for and no exception passes through a handler.
        return CCapOneValue(itemType, true, item).CreateNativeContainer();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace ztq::ds

CDataSource::CDataSource() : mIdentity(DataSourceIdentity()) {}

// A source dropped while open (its library unloaded, the process ending) still lets go
// of the scanner's lock.
CDataSource::~CDataSource() {
    // Both calls run in the destructor's body, while the members they work on still exist.
    RemoveNotificationHandlers();
    ReleaseDeviceLock();
}

// The capability triplets call this only when they fail, so a success leaves an earlier condition
// code standing.
TW_UINT16 CDataSource::SetConditionCode(TW_UINT16 code, TW_UINT16 returnCode) {
    mConditionCode = code;
    return returnCode;
}

CapHandler CDataSource::GetCapHandler(TW_UINT16 capability) const {
    for (const SCapHandler& row : sGeneralCapHandlers) {
        if (row.capability == capability) {
            return row.handler;
        }
    }
    return nullptr;
}

TW_UINT16 CDataSource::CapID(TW_UINT16 capability) const {
    return capability;
}

TW_UINT16 CDataSource::RunCapHandler(TW_UINT16 capability, TW_UINT16 message, pTW_CAPABILITY request,
                                     CCapability* cap, TW_UINT16* handled) {
    *handled = 0;
    const CapHandler handler = GetCapHandler(capability);
    // A missing handler and one that declines look the same to the caller: TWCC_SUCCESS with the
    // flag at 0, which means carry on with the generic path. The call through the member pointer
    // is virtual, so a derived class's override of a listed handler runs without a change to the
    // table.
    return handler == nullptr ? TWCC_SUCCESS : (this->*handler)(message, request, cap, handled);
}

// ---------------------------------------------------------------------------------------
// The triplets

TW_UINT16 CDataSource::GetCapability(pTW_IDENTITY, TW_MEMREF data) {
    return QueryCapability(data, EQuery::Get);
}

TW_UINT16 CDataSource::GetCurrentCapability(pTW_IDENTITY, TW_MEMREF data) {
    return QueryCapability(data, EQuery::Current);
}

TW_UINT16 CDataSource::GetDefaultCapability(pTW_IDENTITY, TW_MEMREF data) {
    return QueryCapability(data, EQuery::Default);
}

TW_UINT16 CDataSource::ResetCapability(pTW_IDENTITY, TW_MEMREF data) {
    return QueryCapability(data, EQuery::Reset);
}

TW_UINT16 CDataSource::FindRequested(bool stateAllowed, TW_MEMREF data, pTW_CAPABILITY* request,
                                     TW_UINT16* id, CCapability** capability) const {
    // The state is tested before the data, so a call in the wrong state answers TWCC_SEQERROR even
    // when its data is null. The pool test also keeps the lookup below from using a null pool.
    if (!stateAllowed || mCapPool == nullptr) {
        return TWCC_SEQERROR;
    }
    if (data == nullptr) {
        return TWCC_BADVALUE;
    }
    *request = static_cast<pTW_CAPABILITY>(data);
    *id = CapID((*request)->Cap);
    *capability = mCapPool->GetCapability(*id);
    return *capability == nullptr ? TWCC_CAPUNSUPPORTED : TWCC_SUCCESS;
}

// The order of reading and handling depends on the query. Get and Current run the handler on the
// pool's object first, then read it. Default and Reset first wrap the one value in a temporary
// container and hand that to the handler, so that a handler such as HandlePhysicalSize converts
// the value asked for and not whatever the pool holds as current.
TW_UINT16 CDataSource::QueryCapability(TW_MEMREF data, EQuery query) {
    // A reset changes the session's values, so it is held to the same single state as a set.
    const bool stateAllowed = query == EQuery::Reset ? mState == kDSOpen : mState != kDSClosed;
    pTW_CAPABILITY request = nullptr;
    TW_UINT16 id = 0;
    CCapability* capability = nullptr;
    if (TW_UINT16 code = FindRequested(stateAllowed, data, &request, &id, &capability)) {
        return SetConditionCode(code, TWRC_FAILURE);
    }
    if (query == EQuery::Reset) {
        // The reset comes before the value is read below, so the reply carries the value after it.
        capability->Reset();
    }

    TW_UINT16 handled = 0;
    if (query == EQuery::Get || query == EQuery::Current) {
        // The query handlers bring linked values up to date, so the value is read after
        // them.
        if (TW_UINT16 code = RunCapHandler(id, MSG_GET, request, capability, &handled)) {
            return SetConditionCode(code, TWRC_FAILURE);
        }
        if (handled != 0) {
            return TWRC_SUCCESS;
        }
        if (query == EQuery::Get) {
            // Get answers with the capability's own container, with all the values it lists, where
            // the other queries narrow it to one value.
            return Reply(request, *capability);
        }
    }

    // The one value asked for; an array has none and answers with its whole list.
    std::unique_ptr<CCapability> single;
    // GetValue is given no length, so this buffer must have room for the largest item of any type.
    uint8_t item[kMaxItemSize] = {};
    if (capability->GetValue(item, query == EQuery::Default ? kCapDefault : kCapCurrent)) {
        try {
            single = std::make_unique<CCapOneValue>(capability->GetItemType(), true, item);
        } catch (const std::bad_alloc&) {
            return SetConditionCode(TWCC_LOWMEMORY, TWRC_FAILURE);
        }
    }
    CCapability& value = single != nullptr ? *single : *capability;
    // Current has already run its handler above, and a second run is not wanted.
    if (query != EQuery::Current) {
        if (TW_UINT16 code = RunCapHandler(id, MSG_GET, request, &value, &handled)) {
            return SetConditionCode(code, TWRC_FAILURE);
        }
        if (handled != 0) {
            return TWRC_SUCCESS;
        }
    }
    return Reply(request, value);
}

TW_UINT16 CDataSource::Reply(pTW_CAPABILITY request, const CCapability& value) {
    // The container is made before the request is touched, so a failure leaves the client's record
    // as it was.
    TW_HANDLE container = value.CreateNativeContainer();
    if (container == nullptr) {
        return SetConditionCode(TWCC_LOWMEMORY, TWRC_FAILURE);
    }
    request->ConType = value.GetContainerType();
    request->hContainer = container;
    return TWRC_SUCCESS;
}

TW_UINT16 CDataSource::SetCapability(pTW_IDENTITY, TW_MEMREF data) {
    pTW_CAPABILITY request = nullptr;
    TW_UINT16 id = 0;
    CCapability* capability = nullptr;
    if (TW_UINT16 code = FindRequested(mState == kDSOpen, data, &request, &id, &capability)) {
        return SetConditionCode(code, TWRC_FAILURE);
    }
    TW_UINT16 handled = 0;
    // The handler runs before the generic store and can refuse the value with a condition code, in
    // which case the store below is not reached.
    if (TW_UINT16 code = RunCapHandler(id, MSG_SET, request, capability, &handled)) {
        return SetConditionCode(code, TWRC_FAILURE);
    }
    if (handled != 0) {
        return TWRC_SUCCESS;
    }
    // Reached without a handler or after one that left the flag at 0. HandlePixelType and
    // HandleBitDepth do so after taking the container themselves, so the same container is offered
    // again here.
    if (TW_UINT16 code = capability->AcceptsNativeContainer(request->ConType, request->hContainer)) {
        return SetConditionCode(code, TWRC_FAILURE);
    }
    return TWRC_SUCCESS;
}

void CDataSource::SyncCapability(TW_UINT16 capability) {
    CCapability* cap = Cap(capability);
    if (cap == nullptr || GetCapHandler(capability) == nullptr) {
        return;
    }
    // A set handler expects a client's request, so one is made up from the capability's current
    // state.
    TW_CAPABILITY request = {};
    request.Cap = capability;
    request.ConType = cap->GetContainerType();
    request.hContainer = cap->CreateNativeContainer();
    if (request.hContainer == nullptr) {
        return;
    }
    TW_UINT16 handled = 0;
    RunCapHandler(capability, MSG_SET, &request, cap, &handled);
    // Unlike a reply, this container never reaches a client, so it has to be freed here.
    containerMemory().free(request.hContainer);
}

// ---------------------------------------------------------------------------------------
// Generic handlers

TW_UINT16 CDataSource::HandlePhysicalSize(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                          TW_UINT16* handled) {
    *handled = 0;
    if (message == MSG_SET) {
        return TWCC_SUCCESS;  // read-only: the generic set refuses it
    }
    float size = 0.0f;
    // This reads the object passed in, which for a default or reset query is the temporary value.
    // The size stays 0 if nothing can be read.
    capability->ReadValue(&size);
    const bool isHeight = request->Cap == ICAP_PHYSICALHEIGHT || request->Cap == ICAP_MINIMUMHEIGHT;
    const float resolution = CapFloat(isHeight ? ICAP_YRESOLUTION : ICAP_XRESOLUTION);
    // For example, 10200 units at 300 dpi are 10200 * 300 / 1200 = 2550 pixels, which pixelsInUnit
    // then gives as 2550 or as 8.5 inches. The size is cut to whole pixels here, so the pixel unit
    // also gets a whole number.
    const auto pixels = static_cast<float>(TruncateSaturated(size * resolution / kInternalUnitsPerInch, 0,
                                                             std::numeric_limits<TW_UINT32>::max()));
    const TW_UINT32 word = pixelsInUnit(pixels, dotsPerInch(resolution), CapUInt(ICAP_UNITS));
    TW_HANDLE container = ztq::ds::MakeOneValueContainer(TWTY_FIX32, &word);
    if (container == nullptr) {
        return TWCC_LOWMEMORY;
    }
    request->ConType = TWON_ONEVALUE;
    request->hContainer = container;
    *handled = 1;
    return TWCC_SUCCESS;
}

// The frame is computed from the four scan area capabilities and the capability argument is
// ignored, so each query answers with the current scan area. A set writes those four and sets the
// flag, which keeps the generic store from running.
TW_UINT16 CDataSource::HandleCapFrames(TW_UINT16 message, pTW_CAPABILITY request, CCapability*,
                                       TW_UINT16* handled) {
    *handled = 0;
    const float xres = CapFloat(ICAP_XRESOLUTION);
    const float yres = CapFloat(ICAP_YRESOLUTION);
    const TW_UINT32 unit = CapUInt(ICAP_UNITS);
    if (message != MSG_SET) {
        const float x = static_cast<float>(CapSInt(CCAP_VUMM_SCANAREA_X)) * xres / kInternalUnitsPerInch;
        const float y = static_cast<float>(CapSInt(CCAP_VUMM_SCANAREA_Y)) * yres / kInternalUnitsPerInch;
        const float w = static_cast<float>(CapSInt(CCAP_VUMM_SCANAREA_WIDTH)) * xres / kInternalUnitsPerInch;
        const float h = static_cast<float>(CapSInt(CCAP_VUMM_SCANAREA_HEIGHT)) * yres / kInternalUnitsPerInch;
        TW_FRAME frame;
        frame.Left = Fix32FromWord(pixelsInUnit(x, dotsPerInch(xres), unit));
        frame.Top = Fix32FromWord(pixelsInUnit(y, dotsPerInch(yres), unit));
        // Right and Bottom are edges, not sizes, so the size is added before conversion. At 200
        // dpi an X of 600 and a width of 4800 are 100 and 800 pixels, which gives Left 0.5 and
        // Right 4.5 inches.
        frame.Right = Fix32FromWord(pixelsInUnit(x + w, dotsPerInch(xres), unit));
        frame.Bottom = Fix32FromWord(pixelsInUnit(y + h, dotsPerInch(yres), unit));
        TW_HANDLE container = ztq::ds::MakeOneValueContainer(TWTY_FRAME, &frame);
        if (container == nullptr) {
            return TWCC_LOWMEMORY;
        }
        request->ConType = TWON_ONEVALUE;
        request->hContainer = container;
        *handled = 1;
        return TWCC_SUCCESS;
    }

    // Only a one-value FRAME that lies inside its block is read.
    if (request->ConType != TWON_ONEVALUE || request->hContainer == nullptr || !(xres > 0.0f) ||
        !(yres > 0.0f)) {
        // The resolutions are divisors further down. Written as a negated comparison, the test
        // turns away NaN as well as zero and negative values.
        return TWCC_BADVALUE;
    }
    TW_FRAME frame;
    {
        const LockedContainer container(request->hContainer);
        // The block must hold 4 + 16 = 20 bytes. This has to come before both copies, since the
        // size of a client's block is not known beforehand.
        if (container.bytes() == nullptr || !container.holds(0, kOneValueItem + sizeof frame)) {
            return TWCC_BADVALUE;
        }
        TW_UINT16 itemType = 0;
        std::memcpy(&itemType, container.bytes(), sizeof itemType);
        if (itemType != TWTY_FRAME) {
            return TWCC_BADVALUE;
        }
        // The frame is copied out, so nothing after this scope points into the client's container.
        std::memcpy(&frame, container.bytes() + kOneValueItem, sizeof frame);
    }
    const float left = unitInPixels(frame.Left, dotsPerInch(xres), unit);
    const float top = unitInPixels(frame.Top, dotsPerInch(yres), unit);
    const float right = unitInPixels(frame.Right, dotsPerInch(xres), unit);
    const float bottom = unitInPixels(frame.Bottom, dotsPerInch(yres), unit);
    // A frame turned inside out is no area.
    if (right < left || bottom < top) {
        // Refused before anything is stored, so the old scan area stays. Equal edges pass and give
        // an area of zero width or height.
        return TWCC_BADVALUE;
    }
    // The reverse of the query: edges at 100 and 900 pixels at 200 dpi give an X of 600 and a
    // width of 800 * 1200 / 200 = 4800.
    SetScanArea(left * kInternalUnitsPerInch / xres, top * kInternalUnitsPerInch / yres,
                (right - left) * kInternalUnitsPerInch / xres, (bottom - top) * kInternalUnitsPerInch / yres);
    *handled = 1;
    return TWCC_SUCCESS;
}

TW_UINT16 CDataSource::HandlePixelType(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                       TW_UINT16* handled) {
    *handled = 0;
    uint32_t pixelType = 0;
    TW_UINT16 code = TWCC_SUCCESS;
    // False covers both a query and a refused container. For a query the code is still
    // TWCC_SUCCESS and the flag 0, so the triplet replies by itself.
    if (!TakeSetValue(message, request, capability, &pixelType, &code)) {
        return code;
    }
    if (pixelType == TWPT_GRAY || pixelType == TWPT_RGB) {
        // Written straight into the pool, so HandleBitDepth does not run in turn and the two
        // handlers cannot call each other endlessly.
        SetCapSInt(ICAP_BITDEPTH, 8);
    } else if (pixelType == TWPT_BW) {
        SetCapSInt(ICAP_BITDEPTH, 1);
    }
    return TWCC_SUCCESS;
}

TW_UINT16 CDataSource::HandleBitDepth(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                      TW_UINT16* handled) {
    *handled = 0;
    uint32_t depth = 0;
    TW_UINT16 code = TWCC_SUCCESS;
    if (!TakeSetValue(message, request, capability, &depth, &code)) {
        return code;
    }
    if (depth == 1) {
        // One bit per sample leaves black and white as the only match, whatever the type was.
        SetCapSInt(ICAP_PIXELTYPE, TWPT_BW);
    } else if (depth == 8 && CapUInt(ICAP_PIXELTYPE) == TWPT_BW) {
        // A depth of 8 suits both gray and RGB, so the type changes only when it was black and
        // white; an RGB setting survives.
        SetCapSInt(ICAP_PIXELTYPE, TWPT_GRAY);
    }
    return TWCC_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Session queries

bool CDataSource::SetupCapabilities() {
    // The assignment destroys any earlier pool, so pointers obtained from Cap or GetCapPool must
    // not be kept across this call. After a failure the pool is null and the capability triplets
    // answer TWCC_SEQERROR.
    mCapPool = ztq::ds::SetupGeneralCapabilities();
    return mCapPool != nullptr;
}

TW_INT32 CDataSource::GetPendingDocumentCount() {
    return mPagePending != 0 ? 1 : 0;
}

void CDataSource::GetScanSize(tagKSize* size, bool) {
    if (size == nullptr) {
        return;
    }
    // Read as floats, whereas HandleCapFrames reads the same two capabilities as whole numbers.
    size->width = CapFloat(CCAP_VUMM_SCANAREA_WIDTH);
    size->height = CapFloat(CCAP_VUMM_SCANAREA_HEIGHT);
}

// ---------------------------------------------------------------------------------------
// Pool access

CCapability* CDataSource::Cap(TW_UINT16 capability) const {
    return mCapPool == nullptr ? nullptr : mCapPool->GetCapability(capability);
}

TW_INT32 CDataSource::CapSInt(TW_UINT16 capability) const {
    return GetCapSIntValue(mCapPool.get(), capability);
}

TW_UINT32 CDataSource::CapUInt(TW_UINT16 capability) const {
    return GetCapUIntValue(mCapPool.get(), capability);
}

float CDataSource::CapFloat(TW_UINT16 capability) const {
    return GetCapFloatValue(mCapPool.get(), capability);
}

// This and SetCapFloat change the pool alone. No handler runs, so linked values stay as they are
// unless the caller sets them or calls SyncCapability.
bool CDataSource::SetCapSInt(TW_UINT16 capability, TW_INT32 value) {
    return SetCapSIntValue(mCapPool.get(), capability, value);
}

bool CDataSource::SetCapFloat(TW_UINT16 capability, float value) {
    return SetCapFloatValue(mCapPool.get(), capability, value);
}

// The values are stored as given. HandleCapFrames rules out a negative width or height before it
// calls, and a new caller has to do the same.
void CDataSource::SetScanArea(float x, float y, float width, float height) {
    SetCapFloat(CCAP_VUMM_SCANAREA_X, x);
    SetCapFloat(CCAP_VUMM_SCANAREA_Y, y);
    SetCapFloat(CCAP_VUMM_SCANAREA_WIDTH, width);
    SetCapFloat(CCAP_VUMM_SCANAREA_HEIGHT, height);
}
