// The model's identity for the scripted source, as the test application's Info.plist names
// it (not the build's own source, which the manager lists too).
#pragma once

#include "TestAppBundle.h"

namespace qmk::test {

inline constexpr char kModelIdentity[] =
    "manufacturer Test Maker\n"
    "family Test Family\n"
    "product Test Model\n";

// The Info.plist values that make the controller pick that source.
inline void setModelIdentity(TestAppBundle& app) {
    app.setInfoValue("VUDSManufacturer", ztq::plist::Value("Test Maker"));
    app.setInfoValue("VUDSProductFamily", ztq::plist::Value("Test Family"));
    app.setInfoValue("VUDSProductName", ztq::plist::Value("Test Model"));
}

}  // namespace qmk::test
