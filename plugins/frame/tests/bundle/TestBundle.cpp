// A frame plug-in bundle over the fake sender, for the host's loader.
#include "FakeSender.h"
#include "VuSendriftPlugin.h"

extern "C" VuQMKPlugin* QmkPluginCreate(int abiVersion) {
    return VuSendriftPlugin::create(abiVersion, "SendriftMail", ztq::test::fakeSender());
}
