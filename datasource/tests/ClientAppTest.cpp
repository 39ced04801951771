// Client identification: kinds from the client's identity, the derived predicates, and
// the one current description.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "entry/ClientApp.h"

namespace {

// Picks the layout putField writes. The layout itself can decide the kind: "Adobe Systems" with
// "Adobe Photoshop CS3" gives kClientAdobe as Pascal but kClientAdobeCString as CString.
enum class Form { CString, Pascal };

// A field as a client writes it: a C string, or a length byte and the characters.
void putField(TW_STR32& field, const std::string& text, Form form) {
    // The field comes in as a reference to the array, so sizeof is its full 34 bytes and not a
    // pointer's size. The zeros written here end a shorter C string.
    std::memset(field, 0, sizeof field);
    if (form == Form::Pascal) {
        // The length byte takes the uncut size while the copy stops at 33 characters, so callers
        // must pass at most 33 for the two to agree.
        field[0] = static_cast<char>(text.size());
        std::memcpy(field + 1, text.data(), std::min(text.size(), sizeof field - 1));
    } else {
        std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
    }
}

// Both strings get the same layout, and everything else in the identity stays zero, so the two
// strings are all that differs between cases.
TW_IDENTITY identity(const std::string& manufacturer, const std::string& product, Form form = Form::CString) {
    TW_IDENTITY id{};
    putField(id.Manufacturer, manufacturer, form);
    putField(id.ProductName, product, form);
    return id;
}

struct Case {
    const char* manufacturer;
    const char* product;
    Form form;
    TW_UINT32 kind;
};

// Near-identical rows change one input at a time, so a failure points to the part of the match
// that broke. "Image Capture" is kClientImageCapture under "Apple Computer, Inc." but
// kClientUnknown under "Apple Inc.".
TEST(ClientApp, KindsFromTheIdentity) {
    const Case cases[] = {
        {"Apple Computer, Inc.", "TWAINBridge 2", Form::Pascal, kClientTwainBridge},
        // Row 1 needs "TWAINBridge": the Image Capture row matches instead.
        {"Apple Computer, Inc.", "Image Capture", Form::Pascal, kClientImageCapture},
        {"Apple Computer, Inc.", "Image Capture", Form::CString, kClientImageCapture},
        {"Apple Inc.", "Image Capture TWAIN", Form::Pascal, kClientImageCaptureTwain},
        {"Apple Inc.", "Image Capture", Form::Pascal, kClientUnknown},
        {"Adobe Systems, Inc.", "Adobe Acrobat 9", Form::Pascal, kClientAcrobat},
        {"Adobe Systems, Inc.", "Adobe Photoshop CS3", Form::Pascal, kClientPhotoshopCS3},
        {"Adobe Systems", "Adobe Photoshop CS3", Form::Pascal, kClientAdobe},
        // The same client writing its Manufacturer as a C string.
        {"Adobe Systems", "Adobe Photoshop CS3", Form::CString, kClientAdobeCString},
        {"Adobe Systems, Inc.", "Adobe Photoshop CS4", Form::CString, kClientAdobeCString},
        {"Microsoft Corporation", "Microsoft Office", Form::Pascal, kClientMicrosoft},
        {"NewSoftInc", "ScanModule", Form::CString, kClientNewSoft},
        {"adobe", "adobe", Form::CString, kClientUnknown},  // case-sensitive
        {"Halvor Systems", "Quillmark", Form::CString, kClientHostApplication},
        {"Halvor Systems", "Adobe Acrobat", Form::Pascal, kClientHostApplication},
        // Only the exact Manufacturer of our application.
        {"", "Quillmark", Form::CString, kClientUnknown},
        {"", "", Form::Pascal, kClientUnknown},
        {"Halvor", "Quillmark", Form::Pascal, kClientUnknown},
        {"Halvor Systems Inc", "Quillmark", Form::CString, kClientUnknown},
        {"Acme", "Scan Tool", Form::CString, kClientUnknown},
    };
    for (const Case& c : cases) {
        const TW_IDENTITY id = identity(c.manufacturer, c.product, c.form);
        // The message names the layout because some string pairs appear twice in the table, once
        // in each form.
        EXPECT_EQ(CClientApp::Classify(id), c.kind) << '"' << c.manufacturer << "\" / \"" << c.product << '"'
                                                    << (c.form == Form::Pascal ? " pascal" : "");
    }
}

// 'M' is 77 and 'P' is 80, more than the 33 characters that can follow a length byte, so FieldText
// must return all 34 bytes as plain text.
TEST(ClientApp, FieldsAreNeverReadPastTheirEnd) {
    TW_IDENTITY id{};
    std::memset(id.Manufacturer, 'M', sizeof id.Manufacturer);  // no terminator
    std::memset(id.ProductName, 'P', sizeof id.ProductName);    // the last field
    EXPECT_EQ(CClientApp::FieldText(id.Manufacturer), std::string(34, 'M'));
    EXPECT_EQ(CClientApp::FieldText(id.ProductName), std::string(34, 'P'));
    EXPECT_EQ(CClientApp::Classify(id), kClientUnknown);
    // The longest length-prefixed text fills the field.
    putField(id.ProductName, std::string(33, 'Q'), Form::Pascal);
    // One length byte plus 33 characters use up all 34 bytes, leaving no terminator. The length
    // byte itself must not appear in the result.
    EXPECT_EQ(CClientApp::FieldText(id.ProductName), std::string(33, 'Q'));
}

// Kinds are given as numbers, so the predicates stay tied to the values 0 to 10. Kinds 2 to 5 set
// both, and no kind asks for the next transfer without also disabling detection.
TEST(ClientApp, Predicates) {
    struct Expect {
        TW_UINT32 kind;
        bool nextTransfer;
        bool disableDetect;
    };
    const Expect table[] = {
        {0, false, false}, {1, false, true}, {2, true, true},    {3, true, true},
        {4, true, true},   {5, true, true},  {6, false, true},   {7, false, true},
        {8, false, false}, {9, false, true}, {10, false, false},
    };
    for (const Expect& e : table) {
        const CClientApp app(e.kind, false);
        EXPECT_EQ(app.RequireNextTransferRequest(), e.nextTransfer) << e.kind;
        EXPECT_EQ(app.IsDisableDetectPageType(), e.disableDetect) << e.kind;
    }
}

// Comparing addresses shows that Identify returns the current description itself and not a copy.
// The checks on first come before the second Identify, which makes another description current.
TEST(ClientApp, OneCurrentDescription) {
    const CClientApp& first = CClientApp::Identify(identity("NewSoftInc", "ScanModule"), true);
    EXPECT_EQ(CClientApp::Current(), &first);
    EXPECT_EQ(first.GetKind(), kClientNewSoft);
    EXPECT_TRUE(first.IsBackgroundOnly());

    const CClientApp& second = CClientApp::Identify(identity("Halvor Systems", "Quillmark"), false);
    EXPECT_EQ(CClientApp::Current(), &second);
    EXPECT_EQ(second.GetKind(), kClientHostApplication);
    EXPECT_FALSE(second.IsBackgroundOnly());

    // A test program lies in no bundle, so it is no background-only application.
    EXPECT_FALSE(CClientApp::Identify(identity("Acme", "Scan")).IsBackgroundOnly());

    // The current description outlives a single test, so it is dropped here and later tests start
    // with no client.
    CClientApp::Forget();
    EXPECT_EQ(CClientApp::Current(), nullptr);
}

}  // namespace
