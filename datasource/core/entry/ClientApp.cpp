/*
 * Works out which program opened the data source by matching the two text fields of its identity
 * against a table of known clients, and keeps the answer as one process-wide description. Identify
 * classifies, replaces the description and returns a reference that dies with the next Identify or
 * Forget; Current hands out the same object in between. The two predicates at the end turn the
 * kind into behaviour by numeric ranges, so renumbering the kinds changes what clients get.
 */
#include "entry/ClientApp.h"

#include <cstring>

#include "foundation/Bundle.h"

// The Acrobat row must stay above the general Adobe row: "Adobe Acrobat" also contains "Adobe",
// and the search stops at the first match.
const SAppSignature sAppSignature[CLIENTAPP_COUNT] = {
    {"Apple Computer", "TWAINBridge", kClientTwainBridge},
    {"Apple Computer, Inc.", "Image Capture", kClientImageCapture},
    {"Apple", "Image Capture TWAIN", kClientImageCaptureTwain},
    {"Adobe", "Adobe Acrobat", kClientAcrobat},
    {"Adobe Systems, Inc.", "Adobe Photoshop CS3", kClientPhotoshopCS3},
    {"Adobe", "Adobe", kClientAdobe},
    {"Microsoft", "Microsoft", kClientMicrosoft},
    {"NewSoftInc", "ScanModule", kClientNewSoft},
};

std::unique_ptr<CClientApp> CClientApp::sClientApp;

namespace {

// The longest length a length-prefixed field of 34 bytes can hold.
constexpr unsigned kMaxPascalLength = sizeof(TW_STR32) - 1;

bool hostIsBackgroundOnly() {
    const std::shared_ptr<const ztq::Bundle> bundle = ztq::Bundle::main();
    if (bundle == nullptr) {
        return false;
    }
    const ztq::plist::Value* value = bundle->infoValue("LSBackgroundOnly");
    return value != nullptr && value->asBool().value_or(false);
}

}  // namespace

// The first byte tells the two forms apart: a length byte 5 before "Adobe" yields those five
// characters, while a C string "Adobe" starts with 'A', 65, which is above 33.
std::string CClientApp::FieldText(const TW_STR32& field) {
    const auto length = static_cast<unsigned char>(field[0]);
    if (length <= kMaxPascalLength) {
        return std::string(field + 1, length);
    }
    return std::string(field, strnlen(field, sizeof(TW_STR32)));
}

TW_UINT32 CClientApp::Classify(const TW_IDENTITY& origin) {
    const std::string manufacturer = FieldText(origin.Manufacturer);
    const std::string product = FieldText(origin.ProductName);

    TW_UINT32 kind = kClientUnknown;
    for (const SAppSignature& row : sAppSignature) {
        if (manufacturer.find(row.manufacturer) != std::string::npos &&
            product.find(row.product) != std::string::npos) {
            kind = row.kind;
            break;
        }
    }
    // FieldText has dropped the form of the field, so the raw first byte is tested again. The
    // resulting kind 8 lies outside the ranges of both predicates below.
    if (kind == kClientAdobe && static_cast<unsigned char>(origin.Manufacturer[0]) > kMaxPascalLength) {
        kind = kClientAdobeCString;
    }
    // Only our own application's exact Manufacturer: an empty or truncated one would
    // hand any client the application's device events and alerts.
    if (manufacturer == kHostApplicationManufacturer) {
        kind = kClientHostApplication;
    }
    return kind;
}

const CClientApp& CClientApp::Identify(const TW_IDENTITY& origin) {
    return Identify(origin, hostIsBackgroundOnly());
}

const CClientApp& CClientApp::Identify(const TW_IDENTITY& origin, bool backgroundOnly) {
    sClientApp = std::make_unique<CClientApp>(Classify(origin), backgroundOnly);
    return *sClientApp;
}

const CClientApp* CClientApp::Current() {
    return sClientApp.get();
}

void CClientApp::Forget() {
    sClientApp.reset();
}

bool CClientApp::RequireNextTransferRequest() const {
    return mKind >= kClientImageCapture && mKind <= kClientPhotoshopCS3;
}

bool CClientApp::IsDisableDetectPageType() const {
    return (mKind >= kClientTwainBridge && mKind <= kClientAcrobat) || mKind == kClientNewSoft;
}
