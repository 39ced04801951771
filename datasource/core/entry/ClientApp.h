// Which client opened the data source. Some clients need small departures from the
// standard behaviour, and the scanning application that comes with the scanner gets
// extras no other client sees. The client is classified once per open, from its
// identity and from whether the host process is a background-only application.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "twain/TWAIN.h"

enum EClientKind : TW_UINT32 {
    kClientUnknown = 0,
    kClientTwainBridge = 1,
    kClientImageCapture = 2,
    kClientImageCaptureTwain = 3,
    kClientAdobe = 4,
    kClientPhotoshopCS3 = 5,
    kClientMicrosoft = 6,
    kClientAcrobat = 7,
    kClientAdobeCString = 8,  // an Adobe client whose Manufacturer is a C string
    kClientNewSoft = 9,
    kClientHostApplication = 10,  // our own scanning application
};

// Known clients: a row matches when the Manufacturer contains `manufacturer` and the
// ProductName contains `product` (case-sensitive); the first matching row wins.
struct SAppSignature {
    const char* manufacturer;
    const char* product;
    TW_UINT32 kind;
};

inline constexpr size_t CLIENTAPP_COUNT = 8;
extern const SAppSignature sAppSignature[CLIENTAPP_COUNT];

// The Manufacturer our scanning application identifies itself with.
inline constexpr const char kHostApplicationManufacturer[] = "Halvor Systems";

class CClientApp {
public:
    // Classifies `origin` and becomes the current description, replacing the previous
    // one. The host's background-only flag comes from the main bundle's
    // "LSBackgroundOnly".
    static const CClientApp& Identify(const TW_IDENTITY& origin);
    static const CClientApp& Identify(const TW_IDENTITY& origin, bool backgroundOnly);
    // The current description, or null before the first open and after a close.
    static const CClientApp* Current();
    // Deletes the current description (at close).
    static void Forget();

    // The kind of a client identity alone.
    static TW_UINT32 Classify(const TW_IDENTITY& origin);
    // The text of an identity string field: a length-prefixed string when its first
    // byte is at most 33, else a C string; never read past the field.
    static std::string FieldText(const TW_STR32& field);

    TW_UINT32 GetKind() const { return mKind; }
    // The client wants a new transfer-ready notice for every image (kinds 2 to 5).
    bool RequireNextTransferRequest() const;
    bool IsBackgroundOnly() const { return mBackgroundOnly != 0; }
    // Enabling without the window turns page-type detection off (kinds 1 to 7 and 9).
    bool IsDisableDetectPageType() const;

    CClientApp(TW_UINT32 kind, bool backgroundOnly) : mKind(kind), mBackgroundOnly(backgroundOnly ? 1 : 0) {}

private:
    TW_UINT32 mKind;
    TW_UINT8 mBackgroundOnly;

    static std::unique_ptr<CClientApp> sClientApp;
};
