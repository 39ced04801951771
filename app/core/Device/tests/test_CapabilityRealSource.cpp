// The push and pull against the real data source: the staged bundle found through our
// manager, a virtual scanner on the in-process bus. A default input pushed and read back
// into another setting must give what the source was last told for each capability,
// except where the source's own rules change a value.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DeviceType.h"
#include "InputValues.h"
#include "QmkDeviceCntlr.h"
#include "support/PluggedScanner.h"
#include "twain/DataSourceManager.h"
#include "usb/ZTQ417Ids.h"
#include "vscanner/VirtualScanner.h"

using namespace qmk;
using qmk::test::giveDistinctValues;
using qmk::test::valueOf;

namespace {

using P = InputProp;

constexpr TW_UINT16 kSideSelect = 0x8034;

// One capability value on the wire: its item type and the one value's bytes.
struct WireValue {
    TW_UINT16 type = 0;
    std::vector<unsigned char> bytes;
    bool operator==(const WireValue&) const = default;
};

// (capability, side selector in force) -> value.
using WireKey = std::pair<TW_UINT16, TW_INT32>;

// Our manager's entry, passed through, keeping what the application sets and what the
// source answers to MSG_GETCURRENT.
class PassThrough {
public:
    PassThrough() { sCurrent = this; }
    ~PassThrough() { sCurrent = nullptr; }
    PassThrough(const PassThrough&) = delete;
    PassThrough& operator=(const PassThrough&) = delete;

    static VU_TWAINManager manager() {
        return VU_TWAINManager{entry, DSM_MemAllocate, DSM_MemFree, DSM_MemLock, DSM_MemUnlock, DSM_MemSize};
    }

    std::map<WireKey, WireValue> lastSet;
    std::map<WireKey, WireValue> current;
    std::vector<std::pair<WireKey, TW_UINT16>> failedSets;

private:
    static WireValue oneValue(TW_HANDLE container) {
        WireValue v;
        const auto* block = static_cast<const unsigned char*>(container);
        const TW_UINT32 size = DSM_MemSize(container);
        if (block == nullptr || size < offsetof(TW_ONEVALUE, Item)) {
            return v;
        }
        std::memcpy(&v.type, block, sizeof v.type);
        v.bytes.assign(block + offsetof(TW_ONEVALUE, Item), block + size);
        return v;
    }

    static TW_UINT16 entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                           TW_MEMREF data) {
        PassThrough& self = *sCurrent;
        const bool isCap = dest != nullptr && dat == DAT_CAPABILITY && data != nullptr;
        WireValue sent;
        TW_UINT16 cap = 0;
        if (isCap) {
            const auto* c = static_cast<const TW_CAPABILITY*>(data);
            cap = c->Cap;
            if (msg == MSG_SET) {
                sent = oneValue(c->hContainer);
            }
        }
        const TW_UINT16 rc = DSM_Entry(origin, dest, dg, dat, msg, data);
        if (isCap && msg == MSG_SET) {
            if (rc != TWRC_SUCCESS) {
                self.failedSets.push_back({{cap, self.mSide}, rc});
            } else if (cap == kSideSelect) {
                std::memcpy(&self.mSide, sent.bytes.data(), sizeof self.mSide);
            } else {
                self.lastSet[{cap, self.mSide}] = sent;
            }
        } else if (isCap && msg == MSG_GETCURRENT && rc == TWRC_SUCCESS) {
            self.current[{cap, self.mSide}] = oneValue(static_cast<const TW_CAPABILITY*>(data)->hContainer);
        }
        return rc;
    }

    static PassThrough* sCurrent;
    TW_INT32 mSide = 0;
};

PassThrough* PassThrough::sCurrent = nullptr;

class RealSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        scanner = ztq::vscanner::test::plugInVirtualScanner();
        ASSERT_NE(scanner, nullptr);

        VU_TWAINHandler& twain = cntlr.twHandler();
        ASSERT_TRUE(twain.isManagerOpen());  // opened by the controller's callback registration
        TW_INT16 rc = twain.getFirst();
        while (rc == TWRC_SUCCESS &&
               std::strcmp(twain.dsIdentity().ProductName, ztq::ids::kDSProductName) != 0) {
            rc = twain.getNext();
        }
        ASSERT_EQ(rc, TWRC_SUCCESS) << ztq::ids::kDSProductName << " is not listed";
        ASSERT_EQ(twain.openDS(), TWRC_SUCCESS) << cntlr.getStatusCC();
    }

    void TearDown() override {
        VU_TWAINHandler& twain = cntlr.twHandler();
        if (twain.isSourceOpen()) {
            EXPECT_EQ(twain.closeDS(), TWRC_SUCCESS);
        }
        twain.closeDSM();
        if (scanner) {
            scanner->unplug();
        }
    }

    PassThrough wire;
    QmkDeviceCntlr cntlr{PassThrough::manager()};
    std::shared_ptr<ztq::vscanner::VirtualScanner> scanner;
};

// Sent and read only where the device type takes them.
bool isGatedOut(InputProp p) {
    static constexpr InputProp kOptional[] = {
        P::ccap_VUM_ROTATEFEEDINGDIRECTION,
        P::ccap_VUM_PHOTOMODE,
        P::ccap_VUMM_MANUALFEED_AUTOBATCH,
        P::ccap_VUMM_TRIMMING,
        P::ccap_VUMM_REMOVESHADOW_ACTION,
        P::ccap_VUM_DFDINDIFFERENT_START_POSOFY,
        P::ccap_VUM_DFDINDIFFERENT_END_POSOFY,
        P::ccap_VUM_SEPARATIONRETRY,
        P::ccap_VUM_SKEWDETECT,
        P::ccap_VUM_THINPAPER,
        P::ccap_VUM_NONSEPARATIONFEED,
        P::ccap_VUM_BINIPFILTER,
    };
    for (const InputProp optional : kOptional) {
        if (p == optional) {
            return !isSupportedCAP(inputProperty(p).capability);
        }
    }
    return false;
}

std::string hex(const WireValue& v) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out = std::to_string(v.type) + ":";
    for (const unsigned char c : v.bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

TEST_F(RealSourceTest, DefaultInputPushedThenPulledReadsBackWhatWasSent) {
    const auto input = std::make_shared<InputModel>();
    cntlr.setCurInputModel(input);
    TW_INT16 code = 0;
    EXPECT_TRUE(cntlr.setCCAPsValues(&code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(wire.failedSets.empty());

    // Pulled into a setting whose values all differ, so a value that is not read shows.
    const auto pulled = std::make_shared<InputModel>();
    giveDistinctValues(*pulled);
    const auto untouched = pulled->copy();
    cntlr.setCurInputModel(pulled);
    EXPECT_TRUE(cntlr.getCCAPsValues(&code));
    EXPECT_EQ(code, 0);

    // On the wire: every value read is the one last sent for that capability and side,
    // type and bytes (FIX32 included), except where the source's rules put their own.
    const std::map<TW_UINT16, const char*> changedBySource = {
        // A set of the scan area while the custom area is off keeps the paper's area:
        // A4 in 1/1200 inch.
        {0xA002, "scan area width"},
        {0xA003, "scan area height"},
    };
    ASSERT_FALSE(wire.current.empty());
    for (const auto& [key, value] : wire.current) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << "0x" << key.first << std::dec << " side " << key.second);
        const auto sent = wire.lastSet.find(key);
        ASSERT_NE(sent, wire.lastSet.end()) << "read but never sent";
        if (changedBySource.count(key.first) == 0) {
            EXPECT_EQ(hex(value), hex(sent->second));
        }
    }

    // In the setting: the default values with what the push put in their place (the
    // simple choices' overrides) and what the source changed by rule; the capabilities
    // this device type does not take are left as they were.
    const auto expected = input->copy();
    expected->setCcap_VUMM_PAPERSIZE(0);  // the paper choice "automatic" sends A4
    expected->setCcap_VUMM_SCANAREA_WIDTH(9921);
    expected->setCcap_VUMM_SCANAREA_HEIGHT(14031);
    // An absent name travels as its zeroed 66-byte field and comes back as that field.
    const InputData zeroName = std::make_shared<const ztq::plist::Data>(66, 0);
    expected->setCcap_VUMM_CUSTOMPAGESIZENAME(zeroName);
    expected->setCcap_VUMM_CUSTOMGAMMANAME(zeroName);
    expected->setCcap_VUMM_FAVORITENAME(zeroName);
    for (std::size_t i = 0; i < kInputPropertyCount; ++i) {
        const InputProperty& row = kInputProperties[i];
        const auto p = static_cast<InputProp>(i);
        if (row.capability == 0 || isGatedOut(p)) {
            EXPECT_EQ(valueOf(*pulled, p), valueOf(*untouched, p));
        } else {
            EXPECT_EQ(valueOf(*pulled, p), valueOf(*expected, p));
        }
    }
}

}  // namespace
