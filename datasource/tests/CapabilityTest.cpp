// Capability objects: native container layouts, the accept rules for a client's
// container (with short and lying containers), number conversions, value operations
// and the container memory.
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "caps/CapHelperExports.h"
#include "caps/Capability.h"
#include "caps/ContainerMemory.h"
#include "support/NativeContainers.h"
#include "twain/DataSourceManager.h"

namespace {

using ztq::ds::containerMemory;
using ztq::ds::ContainerMemory;
using ztq::ds::test::BlockBytes;
using ztq::ds::test::ContainerBytes;
using ztq::ds::test::LoadAt;

// The capabilities the data source's tables make, in small.
std::unique_ptr<CCapability> xResolution() {  // float enumeration {100..600}, default 300
    // The index arguments of CCapEnum come after the count, default first and current second.
    // Index 3 is 300, so this capability starts with its default as the current value.
    const float items[] = {100, 150, 200, 300, 400, 600};
    return std::make_unique<CCapEnum>(TWTY_VUM_FLOAT, false, items, 6, 3, 3);
}

std::unique_ptr<CCapability> brightness() {  // float range -1000..1000, step 1000/127
    // CCapRange takes five items in its own order: the two starting values (both 0 here), then
    // maximum, minimum and step. The native container orders them differently, with minimum first
    // and current last, so this array cannot be compared with container bytes directly.
    const float items[] = {0.0f, 0.0f, 1000.0f, -1000.0f, 7.874016f};
    return std::make_unique<CCapRange>(TWTY_VUM_FLOAT, false, items);
}

std::unique_ptr<CCapability> halftones() {  // STR32 enumeration
    // A STR32 item occupies 34 bytes and the list is read at that stride, so each row must have
    // exactly this width. The initializer fills the rest of each row with zeros.
    char items[2][34] = {"None", "Error Diffusion"};
    return std::make_unique<CCapEnum>(TWTY_STR32, false, items, 2, 0, 0);
}

// The constructor gets the address of a parameter that is gone once this function returns. The
// tests use the capability after that, so they rely on the item having been copied during
// construction.
std::unique_ptr<CCapability> xferCount(int16_t value = -1) {
    return std::make_unique<CCapOneValue>(TWTY_INT16, false, &value);
}

std::unique_ptr<CCapability> pixelType(bool readOnly = false) {  // UINT16 enumeration {0, 1, 2}
    const uint16_t items[] = {0, 1, 2};
    return std::make_unique<CCapEnum>(TWTY_UINT16, readOnly, items, 3, 0, 0);
}

std::unique_ptr<CCapability> oneInt32(int32_t value = 0) {
    return std::make_unique<CCapOneValue>(TWTY_INT32, false, &value);
}

std::unique_ptr<CCapability> frames() {
    const TW_FRAME frame{};
    return std::make_unique<CCapOneValue>(TWTY_FRAME, false, &frame);
}

// The starting value matches no result that the tests expect, so a failed read that leaves it
// untouched also shows up in the caller's comparison. EXPECT is used because ASSERT does not
// compile in a function that returns a value.
float currentFloat(const CCapability& cap) {
    float value = -12345.0f;
    EXPECT_TRUE(cap.ReadValue(&value));
    return value;
}

// Builds the 8 bytes of a one value container: the item type at offset 0, two bytes of padding,
// and the 32-bit item at offset 4.
ContainerBytes oneValueFix32(float value) {
    return ContainerBytes().u16(TWTY_FIX32).pad(2).u32(FloatToFix32(value));
}

// ---------------------------------------------------------------------------------------
// Native layouts

TEST(NativeContainer, LayoutsOfEveryKind) {
    struct Case {
        const char* name;
        // A factory rather than an object, so that each capability is built inside the loop and
        // the table can mix the classes.
        std::function<std::unique_ptr<CCapability>()> make;
        std::vector<uint8_t> expected;
    };
    // The second edge is 2.5, since 0x8000 is half of 65536. A copy that lost the fraction part
    // would therefore differ from the expected bytes.
    const TW_FRAME frame{{1, 0}, {2, 0x8000}, {3, 0}, {4, 0}};
    char strings[2][34] = {"None", "Error Diffusion"};
    const Case cases[] = {
        {"one value INT16 -1 widens to a whole word", [] { return xferCount(-1); },
         ContainerBytes().u16(TWTY_INT16).pad(2).u32(0xFFFFFFFFu).bytes()},
        {"one value UINT8 keeps zero above it",
         [] {
             // 200 has its top bit set, so widening it as a signed byte would give 0xFFFFFFC8
             // instead of the expected 0x000000C8.
             const uint8_t v = 200;
             return std::make_unique<CCapOneValue>(TWTY_UINT8, false, &v);
         },
         ContainerBytes().u16(TWTY_UINT8).pad(2).u32(200).bytes()},
        {"one value float shows as FIX32",
         [] {
             // The float type is internal to the capability. Its container must declare TWTY_FIX32
             // and carry the converted word, not the float's own bits.
             const float v = 300.0f;
             return std::make_unique<CCapOneValue>(TWTY_VUM_FLOAT, false, &v);
         },
         ContainerBytes().u16(TWTY_FIX32).pad(2).u32(FloatToFix32(300.0f)).bytes()},
        {"one value FIX32 keeps its word",
         [] {
             // The item is already in FIX32 form here, so a second conversion on the way out would
             // corrupt it.
             const uint32_t v = FloatToFix32(1.5f);
             return std::make_unique<CCapOneValue>(TWTY_FIX32, false, &v);
         },
         ContainerBytes().u16(TWTY_FIX32).pad(2).u32(FloatToFix32(1.5f)).bytes()},
        {"one value FRAME copied whole",
         [&] { return std::make_unique<CCapOneValue>(TWTY_FRAME, false, &frame); },
         ContainerBytes().u16(TWTY_FRAME).pad(2).put(&frame, sizeof frame).bytes()},
        {"one value STR64 copied whole",
         [] {
             char name[66] = "Letter";
             return std::make_unique<CCapOneValue>(TWTY_STR64, false, name);
         },
         ContainerBytes().u16(TWTY_STR64).pad(2).str("Letter", 66).bytes()},
        {"range of float: minimum, maximum, step, default, current", [] { return brightness(); },
         ContainerBytes()
             .u16(TWTY_FIX32)
             .pad(2)
             .u32(FloatToFix32(-1000.0f))
             .u32(FloatToFix32(1000.0f))
             .u32(FloatToFix32(7.874016f))
             .u32(0)
             .u32(0)
             .bytes()},
        {"array of UINT16 packed at two bytes",
         [] {
             // Array items keep their own width, unlike the item of a one value, which is widened
             // to 32 bits. Three items after the 8-byte header give 14 bytes in all.
             const uint16_t items[] = {0x0001, 0x1005, 0x100E};
             return std::make_unique<CCapArray>(TWTY_UINT16, true, items, 3);
         },
         ContainerBytes().u16(TWTY_UINT16).pad(2).u32(3).u16(0x0001).u16(0x1005).u16(0x100E).bytes()},
        {"enumeration of float: count, current, default, FIX32 items", [] { return xResolution(); },
         [] {
             // The lambda is called on the spot to build the expected bytes: a 16-byte header and
             // six 4-byte items, 40 bytes in all. Count, current index and default index follow
             // the item type in that order.
             ContainerBytes b;
             b.u16(TWTY_FIX32).pad(2).u32(6).u32(3).u32(3);
             for (float v : {100.0f, 150.0f, 200.0f, 300.0f, 400.0f, 600.0f}) {
                 b.u32(FloatToFix32(v));
             }
             return b.bytes();
         }()},
        {"enumeration of STR32 packed at 34 bytes",
         [&] { return std::make_unique<CCapEnum>(TWTY_STR32, false, strings, 2, 1, 0); },
         ContainerBytes()
             .u16(TWTY_STR32)
             .pad(2)
             .u32(2)
             .u32(0)
             .u32(1)
             .str("None", 34)
             .str("Error Diffusion", 34)
             .bytes()},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<CCapability> cap = c.make();
        // Comparing the vectors checks the length as well as the content, so padding between
        // packed items or after the last one would fail the case.
        EXPECT_EQ(BlockBytes(cap->CreateNativeContainer()), c.expected) << c.name;
    }
}

// The container type follows from the class of the capability and not from its item type: UINT16
// items give TWON_ARRAY here but would give TWON_ENUMERATION in a CCapEnum.
TEST(NativeContainer, ContainerTypes) {
    EXPECT_EQ(xferCount()->GetContainerType(), TWON_ONEVALUE);
    EXPECT_EQ(brightness()->GetContainerType(), TWON_RANGE);
    EXPECT_EQ(xResolution()->GetContainerType(), TWON_ENUMERATION);
    const uint16_t item = 1;
    EXPECT_EQ(CCapArray(TWTY_UINT16, false, &item, 1).GetContainerType(), TWON_ARRAY);
}

TEST(NativeContainer, NoneWhenNoBlockCanBeMade) {
    // Only the allocation fails; the other functions are real. The last member, the size function,
    // may be null without making the set incomplete, so this set does get installed.
    const ContainerMemory failing{[](TW_UINT32) -> TW_HANDLE { return nullptr; }, DSM_MemFree, DSM_MemLock,
                                  DSM_MemUnlock, nullptr};
    ztq::ds::setContainerMemory(failing);
    EXPECT_EQ(xferCount()->CreateNativeContainer(), nullptr);
    EXPECT_EQ(xResolution()->CreateNativeContainer(), nullptr);
    // The memory functions are shared by the whole process, so the default must be put back or the
    // tests that follow would run on the failing allocator.
    ztq::ds::setContainerMemory({});
    TW_HANDLE handle = xferCount()->CreateNativeContainer();
    EXPECT_NE(handle, nullptr);
    // The caller owns the block that CreateNativeContainer returns and has to free it.
    DSM_MemFree(handle);
}

// ---------------------------------------------------------------------------------------
// Accepting a client's container

struct AcceptCase {
    const char* name;
    // Each case gets a fresh capability, so a value accepted in one case cannot affect the next.
    std::function<std::unique_ptr<CCapability>()> make;
    // Passed next to the block and not stored in it, since the bytes of a container do not say
    // which kind it is. The same bytes can thus be offered under a wrong or unknown type.
    TW_UINT16 containerType;
    // In a range the current value lies at offset 20, after type, padding, minimum, maximum, step
    // and default. In an enumeration the items start at offset 16, and the item at the current
    // index lies at 16 + index * item size.
    ContainerBytes container;
    size_t blockSize;  // SIZE_MAX: exactly the container's bytes
    TW_UINT16 expectedCode;
    // After a refusal this is the starting value, for example 300 when resolution 250 is turned
    // down: a refused container must leave the capability as it was.
    float expectedCurrent;  // ReadValue<float> afterwards (numbers only)
};

// From an enumeration container only the item at its current index is taken. With items 1, 7,
// 0xFFFB and index 2, the INT16 item at offset 16 + 2 * 2 = 20 is read, which is -5. The
// container's default index and its other items do not change the capability's own list.
TEST(AcceptNativeContainer, RulesOverKindsAndItemTypes) {
    // The last case needs offsets wider than 32 bits. Index 0x3FFFFFFF times 4 plus 16 is
    // 0x10000000C, which would wrap to 12, and four bytes at 12 lie inside the 16-byte block. The
    // case with count 1000 is refused although item 0 is present, because the count must fit the
    // block too. INT16 into UINT16 offers 1, which is in the list, so the item type alone causes
    // that refusal.
    const AcceptCase cases[] = {
        // Enumerations take only their own items.
        {"resolution 250 is no item", xResolution, TWON_ONEVALUE, oneValueFix32(250), SIZE_MAX, TWCC_BADVALUE,
         300},
        {"resolution 200 is one", xResolution, TWON_ONEVALUE, oneValueFix32(200), SIZE_MAX, TWCC_SUCCESS,
         200},
        {"resolution from an enumeration container", xResolution, TWON_ENUMERATION,
         ContainerBytes()
             .u16(TWTY_FIX32)
             .pad(2)
             .u32(2)
             .u32(1)
             .u32(0)
             .u32(FloatToFix32(100))
             .u32(FloatToFix32(600)),
         SIZE_MAX, TWCC_SUCCESS, 600},
        {"resolution from a range container's current", xResolution, TWON_RANGE,
         ContainerBytes().u16(TWTY_FIX32).pad(2).u32(0).u32(0).u32(0).u32(0).u32(FloatToFix32(150)), SIZE_MAX,
         TWCC_SUCCESS, 150},
        // Ranges take values between their bounds; the step is not enforced.
        {"brightness 1000", brightness, TWON_ONEVALUE, oneValueFix32(1000), SIZE_MAX, TWCC_SUCCESS, 1000},
        {"brightness 1000.5", brightness, TWON_ONEVALUE, oneValueFix32(1000.5f), SIZE_MAX, TWCC_BADVALUE, 0},
        {"brightness 3 off the step", brightness, TWON_ONEVALUE, oneValueFix32(3), SIZE_MAX, TWCC_SUCCESS, 3},
        {"brightness -1001", brightness, TWON_ONEVALUE, oneValueFix32(-1001), SIZE_MAX, TWCC_BADVALUE, 0},
        // Integers: the 32-bit word of a one value, the packed item of an enumeration.
        {"INT16 one value from its word", [] { return xferCount(1); }, TWON_ONEVALUE,
         ContainerBytes().u16(TWTY_INT16).pad(2).u32(0xFFFFFFFFu), SIZE_MAX, TWCC_SUCCESS, -1},
        {"INT16 one value from an enumeration", [] { return xferCount(1); }, TWON_ENUMERATION,
         ContainerBytes().u16(TWTY_INT16).pad(2).u32(3).u32(2).u32(0).u16(1).u16(7).u16(0xFFFB), SIZE_MAX,
         TWCC_SUCCESS, -5},
        {"UINT16 enumeration takes an item", [] { return pixelType(); }, TWON_ONEVALUE,
         ContainerBytes().u16(TWTY_UINT16).pad(2).u32(2), SIZE_MAX, TWCC_SUCCESS, 2},
        {"UINT16 enumeration refuses another", [] { return pixelType(); }, TWON_ONEVALUE,
         ContainerBytes().u16(TWTY_UINT16).pad(2).u32(4), SIZE_MAX, TWCC_BADVALUE, 0},
        // Item types must match, but FIX32 goes into the float type.
        {"INT16 into UINT16", [] { return pixelType(); }, TWON_ONEVALUE,
         ContainerBytes().u16(TWTY_INT16).pad(2).u32(1), SIZE_MAX, TWCC_BADVALUE, 0},
        {"FIX32 into INT32", [] { return oneInt32(); }, TWON_ONEVALUE, oneValueFix32(5), SIZE_MAX,
         TWCC_BADVALUE, 0},
        // Containers that cannot carry a value.
        {"array", [] { return pixelType(); }, TWON_ARRAY,
         ContainerBytes().u16(TWTY_UINT16).pad(2).u32(1).u16(1), SIZE_MAX, TWCC_BADVALUE, 0},
        {"unknown container type", [] { return pixelType(); }, 7,
         ContainerBytes().u16(TWTY_UINT16).pad(2).u32(1), SIZE_MAX, TWCC_BADVALUE, 0},
        {"TWON_DONTCARE16", [] { return pixelType(); }, TWON_DONTCARE16,
         ContainerBytes().u16(TWTY_UINT16).pad(2).u32(1), SIZE_MAX, TWCC_BADVALUE, 0},
        // Short and lying containers are refused before anything past them is read.
        {"one value cut short", brightness, TWON_ONEVALUE, oneValueFix32(5), 6, TWCC_BADVALUE, 0},
        {"item type cut short", brightness, TWON_ONEVALUE, oneValueFix32(5), 1, TWCC_BADVALUE, 0},
        {"empty block", brightness, TWON_ONEVALUE, oneValueFix32(5), 0, TWCC_BADVALUE, 0},
        {"range cut before its current value", xResolution, TWON_RANGE,
         ContainerBytes().u16(TWTY_FIX32).pad(2).u32(0).u32(0).u32(0).u32(0).u32(FloatToFix32(150)), 20,
         TWCC_BADVALUE, 300},
        {"enumeration header cut short", xResolution, TWON_ENUMERATION,
         ContainerBytes().u16(TWTY_FIX32).pad(2).u32(1).u32(0), SIZE_MAX, TWCC_BADVALUE, 300},
        {"enumeration index past its count", xResolution, TWON_ENUMERATION,
         ContainerBytes()
             .u16(TWTY_FIX32)
             .pad(2)
             .u32(1)
             .u32(1)
             .u32(0)
             .u32(FloatToFix32(100))
             .u32(FloatToFix32(600)),
         SIZE_MAX, TWCC_BADVALUE, 300},
        {"enumeration count beyond its block", xResolution, TWON_ENUMERATION,
         ContainerBytes().u16(TWTY_FIX32).pad(2).u32(1000).u32(0).u32(0).u32(FloatToFix32(100)), SIZE_MAX,
         TWCC_BADVALUE, 300},
        {"enumeration index past its block", xResolution, TWON_ENUMERATION,
         ContainerBytes().u16(TWTY_FIX32).pad(2).u32(0x40000000u).u32(0x3FFFFFFFu).u32(0), SIZE_MAX,
         TWCC_BADVALUE, 300},
    };
    for (const AcceptCase& c : cases) {
        const std::unique_ptr<CCapability> cap = c.make();
        // A blockSize below the container's length makes a truncated block: 6 bytes end in the
        // middle of a one value's item, which spans offsets 4 to 8, and 20 bytes end just where a
        // range's current value would begin.
        TW_HANDLE handle = c.container.toHandle(c.blockSize);
        EXPECT_EQ(cap->AcceptsNativeContainer(c.containerType, handle), c.expectedCode) << c.name;
        float current = 0.0f;
        // Integer items are converted on reading, so one float field serves all the kinds. The
        // expected numbers are exact in both float and FIX32, which allows comparing with plain
        // equality.
        if (cap->ReadValue(&current)) {
            EXPECT_EQ(current, c.expectedCurrent) << c.name;
        }
        // The capability does not take over the client's block, whether it accepts or refuses, so
        // the test frees it in both cases.
        containerMemory().free(handle);
    }
}

TEST(AcceptNativeContainer, ReadOnlyIsRefusedBeforeTheContainerIsLookedAt) {
    // The null handle tells the two checks apart. If the handle were examined first, the read-only
    // capability would also answer TWCC_BADVALUE, as the writable one does on the next line.
    EXPECT_EQ(pixelType(true)->AcceptsNativeContainer(TWON_ONEVALUE, nullptr), TWCC_CAPBADOPERATION);
    EXPECT_EQ(pixelType(false)->AcceptsNativeContainer(TWON_ONEVALUE, nullptr), TWCC_BADVALUE);
}

TEST(AcceptNativeContainer, ResolutionSetThenReadBackAsFix32) {
    const std::unique_ptr<CCapability> cap = xResolution();
    TW_HANDLE handle = oneValueFix32(400).toHandle();
    ASSERT_EQ(cap->AcceptsNativeContainer(TWON_ONEVALUE, handle), TWCC_SUCCESS);
    // The block is gone before the value is read back, so the capability must not keep a pointer
    // into the client's memory.
    containerMemory().free(handle);

    // The current value as a client reads it: a one value of TWTY_FIX32.
    float current = 0.0f;
    // GetValue copies the item in its stored type, a float here. The change to FIX32 happens only
    // when the reply's container is made.
    ASSERT_TRUE(cap->GetValue(&current, kCapCurrent));
    const CCapOneValue reply(cap->GetItemType(), true, &current);
    const std::vector<uint8_t> bytes = BlockBytes(reply.CreateNativeContainer());
    // The item type is at offset 0 and the item at offset 4; the two bytes between them are
    // padding and are not compared.
    EXPECT_EQ(LoadAt<uint16_t>(bytes, 0), TWTY_FIX32);
    EXPECT_EQ(LoadAt<uint32_t>(bytes, 4), FloatToFix32(400.0f));
    // 400 is the item at index 4. The default index stays at 3, because a client's container sets
    // only the current value. The cast holds because xResolution makes a CCapEnum.
    EXPECT_EQ(static_cast<CCapEnum&>(*cap).GetCurrentIndex(), 4u);
    EXPECT_EQ(static_cast<CCapEnum&>(*cap).GetDefaultIndex(), 3u);
}

TEST(AcceptNativeContainer, StringsAndFrames) {
    // An enumeration container of strings: its current index picks the client's item.
    const std::unique_ptr<CCapability> cap = halftones();
    // Each string takes its full 34 bytes, so the item at index 1 starts at 16 + 34 = 50 and the
    // block is 84 bytes long.
    TW_HANDLE handle = ContainerBytes()
                           .u16(TWTY_STR32)
                           .pad(2)
                           .u32(2)
                           .u32(1)
                           .u32(0)
                           .str("None", 34)
                           .str("Error Diffusion", 34)
                           .toHandle();
    EXPECT_EQ(cap->AcceptsNativeContainer(TWON_ENUMERATION, handle), TWCC_SUCCESS);
    containerMemory().free(handle);
    EXPECT_EQ(static_cast<CCapEnum&>(*cap).GetCurrentIndex(), 1u);

    // A string the list does not hold, and a one value of STR32 one byte short.
    handle = ContainerBytes().u16(TWTY_STR32).pad(2).str("Dither", 34).toHandle();
    EXPECT_EQ(cap->AcceptsNativeContainer(TWON_ONEVALUE, handle), TWCC_BADVALUE);
    containerMemory().free(handle);
    // A complete block would have 4 + 34 = 38 bytes. Only a filler byte is missing, and the text
    // with its terminator is whole, yet the container is refused because the full field must be
    // present.
    handle = ContainerBytes().u16(TWTY_STR32).pad(2).str("None", 34).toHandle(37);
    EXPECT_EQ(cap->AcceptsNativeContainer(TWON_ONEVALUE, handle), TWCC_BADVALUE);
    containerMemory().free(handle);
    // Index 0 is "None", so accepting the short block by mistake would have moved the index away
    // from 1.
    EXPECT_EQ(static_cast<CCapEnum&>(*cap).GetCurrentIndex(), 1u);

    // Frames: whole in a one value; never in a range.
    const std::unique_ptr<CCapability> frame = frames();
    // The fraction 0x8000 makes the third edge 850.5, so the comparison below also covers the
    // fraction parts.
    const TW_FRAME client{{1, 0}, {2, 0}, {850, 0x8000}, {11, 0}};
    handle = ContainerBytes().u16(TWTY_FRAME).pad(2).put(&client, sizeof client).toHandle();
    EXPECT_EQ(frame->AcceptsNativeContainer(TWON_ONEVALUE, handle), TWCC_SUCCESS);
    containerMemory().free(handle);
    TW_FRAME stored{};
    ASSERT_TRUE(frame->GetValue(&stored, kCapCurrent));
    // Comparing raw bytes works because a TW_FRAME consists of four FIX32 values, each made of two
    // 16-bit halves, with no padding between them.
    EXPECT_EQ(std::memcmp(&stored, &client, sizeof stored), 0);
    // These 32 bytes are more than the 24 that a range of 32-bit items takes.
    handle = ContainerBytes().u16(TWTY_FRAME).pad(30).toHandle();
    EXPECT_EQ(frame->AcceptsNativeContainer(TWON_RANGE, handle), TWCC_BADVALUE);
    containerMemory().free(handle);
    // Only two of the four edges are there: the block has 12 bytes where a one value with a frame
    // needs 20.
    handle = ContainerBytes().u16(TWTY_FRAME).pad(2).put(&client, 8).toHandle();
    EXPECT_EQ(frame->AcceptsNativeContainer(TWON_ONEVALUE, handle), TWCC_BADVALUE) << "frame cut in half";
    containerMemory().free(handle);
}

// A client block whose size the allocator cannot tell (another manager's): only the
// container's own fields bound what is read.
TEST(AcceptNativeContainer, BlocksOfUnknownSize) {
    // Without a size function the length of a block is unknown, so the checks against the end of
    // the block cannot apply. The handles still come from our manager, which is why DSM_MemFree
    // can release them.
    const ContainerMemory sizeless{DSM_MemAllocate, DSM_MemFree, DSM_MemLock, DSM_MemUnlock, nullptr};
    ztq::ds::setContainerMemory(sizeless);
    const std::unique_ptr<CCapability> cap = xResolution();
    TW_HANDLE handle = oneValueFix32(600).toHandle();
    EXPECT_EQ(cap->AcceptsNativeContainer(TWON_ONEVALUE, handle), TWCC_SUCCESS);
    DSM_MemFree(handle);
    // The index must be below the count, so index 1 with count 1 is refused from the header alone.
    // Item 1 would start at offset 20, just past the last byte of this block.
    handle = ContainerBytes().u16(TWTY_FIX32).pad(2).u32(1).u32(1).u32(0).u32(FloatToFix32(100)).toHandle();
    EXPECT_EQ(cap->AcceptsNativeContainer(TWON_ENUMERATION, handle), TWCC_BADVALUE);
    DSM_MemFree(handle);
    // Puts the size function back for the tests that follow; those with truncated blocks depend on
    // it.
    ztq::ds::setContainerMemory({});
    // The refused enumeration has left the 600 from the first container in place.
    EXPECT_EQ(currentFloat(*cap), 600.0f);
}

// ---------------------------------------------------------------------------------------
// Numbers

TEST(ValueConversion, ReadValueByItemType) {
    struct Case {
        const char* name;
        TW_UINT16 type;
        uint32_t stored;  // the item's bytes, little-endian
        uint32_t asUnsigned;
        int32_t asSigned;
        float asFloat;
    };
    // Float items are given as their bit patterns, because the table stores every item in one
    // uint32_t. The bits are copied with memcpy, as reading a float through an integer pointer is
    // undefined.
    const float negative = -5.7f;
    uint32_t negativeBits = 0;
    std::memcpy(&negativeBits, &negative, sizeof negativeBits);
    // Too large for either 32-bit integer type. A plain cast of such a float is undefined in C++,
    // so the conversion has to clamp it.
    const float huge = 1.0e20f;
    uint32_t hugeBits = 0;
    std::memcpy(&hugeBits, &huge, sizeof hugeBits);
    // Fractions are cut toward zero, so -5.7 reads as -5. A negative number read as unsigned keeps
    // its two's complement bits, giving 0xFFFFFFFB, and is not clamped to 0. UINT32 max read as
    // signed is likewise -1; only floats out of range are clamped. As a float it becomes
    // 4294967296, because a float's 24-bit significand cannot hold 4294967295.
    const Case cases[] = {
        {"INT8 -1", TWTY_INT8, 0xFF, 0xFFFFFFFFu, -1, -1.0f},
        {"UINT8 255", TWTY_UINT8, 0xFF, 255, 255, 255.0f},
        {"INT16 -2", TWTY_INT16, 0xFFFE, 0xFFFFFFFEu, -2, -2.0f},
        {"UINT16 65535", TWTY_UINT16, 0xFFFF, 65535, 65535, 65535.0f},
        {"BOOL 1", TWTY_BOOL, 1, 1, 1, 1.0f},
        {"INT32 -7", TWTY_INT32, 0xFFFFFFF9u, 0xFFFFFFF9u, -7, -7.0f},
        {"UINT32 max", TWTY_UINT32, 0xFFFFFFFFu, 0xFFFFFFFFu, -1, 4294967296.0f},
        {"FIX32 1.5", TWTY_FIX32, FloatToFix32(1.5f), 1, 1, 1.5f},
        {"FIX32 -2.5", TWTY_FIX32, FloatToFix32(-2.5f), 0xFFFFFFFEu, -2, Fix32ToFloat(FloatToFix32(-2.5f))},
        {"float -5.7", TWTY_VUM_FLOAT, negativeBits, 0xFFFFFFFBu, -5, -5.7f},
        {"float 1e20 saturates", TWTY_VUM_FLOAT, hugeBits, 0xFFFFFFFFu, 0x7FFFFFFF, 1.0e20f},
    };
    for (const Case& c : cases) {
        // The constructor reads only as many bytes as the item type has. On a little-endian
        // machine the low bytes come first, so the address of the 32-bit field serves for one-byte
        // and two-byte items too.
        const CCapOneValue cap(c.type, false, &c.stored);
        uint32_t u = 0;
        int32_t s = 0;
        float f = 0;
        // The type of the pointer selects the conversion, so one stored item is read three ways.
        ASSERT_TRUE(cap.ReadValue(&u) && cap.ReadValue(&s) && cap.ReadValue(&f)) << c.name;
        EXPECT_EQ(u, c.asUnsigned) << c.name;
        EXPECT_EQ(s, c.asSigned) << c.name;
        EXPECT_EQ(f, c.asFloat) << c.name;
    }

    const TW_FRAME frame{};
    char text[34] = "None";
    uint32_t u = 0;
    EXPECT_FALSE(CCapOneValue(TWTY_FRAME, false, &frame).ReadValue(&u));
    EXPECT_FALSE(CCapOneValue(TWTY_STR32, false, text).ReadValue(&u));
    const uint16_t item = 1;
    EXPECT_FALSE(CCapArray(TWTY_UINT16, false, &item, 1).ReadValue(&u)) << "an array has no value";
    // A list with no items can be constructed with index 0, and it then has no current value to
    // read. In a list with items, an index at or past the count makes the constructor throw.
    EXPECT_FALSE(CCapEnum(TWTY_UINT16, false, nullptr, 0, 0, 0).ReadValue(&u)) << "nor an empty list";
}

TEST(ValueConversion, WriteValueByItemType) {
    struct Case {
        const char* name;
        TW_UINT16 type;
        // Wraps the call because WriteValue is a template: the type of the number written is fixed
        // inside each lambda and could not be a plain table field.
        std::function<bool(CCapability&)> write;
        uint32_t expectedBits;  // the stored item, zero-extended
    };
    // Numbers are cut to the width of the item and not clamped to its range: 300.7 becomes 300,
    // which is 0x12C, and the low byte 0x2C is 44. Clamping applies only where a float does not
    // fit 32 bits, as with 1e20. The value 3000000000 has its top bit set, so treating it as
    // signed would convert -1294967296 instead.
    const Case cases[] = {
        {"int32 -1 into UINT8: the low byte", TWTY_UINT8,
         [](CCapability& c) { return c.WriteValue<int32_t>(-1); }, 0xFF},
        {"uint32 0x12345 into INT16: the low 16 bits", TWTY_INT16,
         [](CCapability& c) { return c.WriteValue<uint32_t>(0x12345); }, 0x2345},
        {"float 300.7 into UINT8: truncated, low byte", TWTY_UINT8,
         [](CCapability& c) { return c.WriteValue(300.7f); }, 44},
        {"float -1 into UINT16", TWTY_UINT16, [](CCapability& c) { return c.WriteValue(-1.0f); }, 0xFFFF},
        {"float 1e20 into INT32 saturates", TWTY_INT32, [](CCapability& c) { return c.WriteValue(1.0e20f); },
         0x7FFFFFFF},
        {"float -1e20 into INT32 saturates", TWTY_INT32,
         [](CCapability& c) { return c.WriteValue(-1.0e20f); }, 0x80000000u},
        {"int16 -2 into FIX32", TWTY_FIX32, [](CCapability& c) { return c.WriteValue<int16_t>(-2); },
         FloatToFix32(-2.0f)},
        {"uint32 3000000000 into FIX32 as unsigned", TWTY_FIX32,
         [](CCapability& c) { return c.WriteValue<uint32_t>(3000000000u); }, FloatToFix32(3.0e9f)},
        {"float 2.5 into FIX32", TWTY_FIX32, [](CCapability& c) { return c.WriteValue(2.5f); },
         FloatToFix32(2.5f)},
        {"int8 -3 into float", TWTY_VUM_FLOAT, [](CCapability& c) { return c.WriteValue<int8_t>(-3); },
         [] {
             const float v = -3.0f;
             uint32_t bits = 0;
             std::memcpy(&bits, &v, sizeof bits);
             return bits;
         }()},
    };
    for (const Case& c : cases) {
        const uint32_t zero = 0;
        CCapOneValue cap(c.type, false, &zero);
        ASSERT_TRUE(c.write(cap)) << c.name;
        // Must start at zero: GetValue fills only the bytes of the item, so for UINT8 the upper
        // three bytes keep what was here and take part in the comparison.
        uint32_t bits = 0;
        ASSERT_TRUE(cap.GetValue(&bits, kCapCurrent));
        EXPECT_EQ(bits, c.expectedBits) << c.name;
    }

    // Frames and strings have no numeric form, so writing a number into them is refused.
    const TW_FRAME frame{};
    CCapOneValue frameCap(TWTY_FRAME, false, &frame);
    EXPECT_FALSE(frameCap.WriteValue(1.0f));
    char text[66] = {};
    CCapOneValue textCap(TWTY_STR64, false, text);
    EXPECT_FALSE(textCap.WriteValue<uint32_t>(1));
}

// ---------------------------------------------------------------------------------------
// Value operations

TEST(ValueOperations, OneValueAndRangeProperties) {
    int32_t value = 5;
    CCapOneValue one(TWTY_INT32, false, &value);
    // Default and current are stored apart, so this write leaves the current value at 5 until
    // Reset is called.
    EXPECT_TRUE(one.WriteValue<int32_t>(9, kCapDefault));
    EXPECT_TRUE(one.WriteValue<int32_t>(7, kCapMaximum)) << "no maximum: the current value";
    int32_t current = 0;
    int32_t defaulted = 0;
    ASSERT_TRUE(one.ReadValue(&current) && one.ReadValue(&defaulted, kCapDefault));
    EXPECT_EQ(current, 7);
    EXPECT_EQ(defaulted, 9);
    // Reset copies the default over the current value, so 7 gives way to the 9 written above.
    one.Reset();
    ASSERT_TRUE(one.ReadValue(&current));
    EXPECT_EQ(current, 9);

    const std::unique_ptr<CCapability> range = brightness();
    float v = 0;
    ASSERT_TRUE(range->ReadValue(&v, kCapMinimum));
    EXPECT_EQ(v, -1000.0f);
    ASSERT_TRUE(range->ReadValue(&v, kCapMaximum));
    EXPECT_EQ(v, 1000.0f);
    ASSERT_TRUE(range->ReadValue(&v, kCapStep));
    // The step is kept as a float, so it compares exactly. A detour through FIX32 would round it
    // to a multiple of 1/65536 and the equality would fail.
    EXPECT_EQ(v, 7.874016f);
    EXPECT_TRUE(range->WriteValue(-250.0f));
    EXPECT_FALSE(range->WriteValue(1001.0f));
    // Every ordered comparison with NaN is false, so a check that only asks whether the value is
    // below the minimum or above the maximum would let it pass.
    EXPECT_FALSE(range->WriteValue(std::numeric_limits<float>::quiet_NaN()));
    // Neither refused write has disturbed the -250 set before them.
    EXPECT_EQ(currentFloat(*range), -250.0f);
    range->Reset();
    EXPECT_EQ(currentFloat(*range), 0.0f);

    // An integer range compares numbers, not their bits read as FIX32.
    const int32_t items[] = {50, 50, 100, 0, 1};
    // The items follow the same order as in brightness(): two starting values of 50, maximum 100,
    // minimum 0 and step 1.
    CCapRange percent(TWTY_INT32, false, items);
    EXPECT_TRUE(percent.WriteValue<int32_t>(75));
    EXPECT_FALSE(percent.WriteValue<int32_t>(101));
    EXPECT_FALSE(percent.WriteValue<int32_t>(-1));
    ASSERT_TRUE(percent.ReadValue(&current));
    EXPECT_EQ(current, 75);
}

TEST(ValueOperations, EnumerationAndArray) {
    const std::unique_ptr<CCapability> cap = xResolution();
    auto& resolutions = static_cast<CCapEnum&>(*cap);
    EXPECT_TRUE(resolutions.WriteValue(600.0f));
    // Writing the default looks the value up in the list too and moves only the default index,
    // here to 1.
    EXPECT_TRUE(resolutions.WriteValue(150.0f, kCapDefault));
    EXPECT_FALSE(resolutions.WriteValue(250.0f));
    EXPECT_EQ(resolutions.GetCurrentIndex(), 5u);
    EXPECT_EQ(resolutions.GetDefaultIndex(), 1u);
    // Valid indexes are 0 to 5 for the six items, so an index equal to the count is already out of
    // range.
    EXPECT_FALSE(resolutions.SetCurrentIndex(6));
    EXPECT_TRUE(resolutions.SetCurrentIndex(0));
    EXPECT_EQ(currentFloat(resolutions), 100.0f);
    // The current index takes the value of the default index, so the result is 150 and not the 300
    // the capability was built with.
    resolutions.Reset();
    EXPECT_EQ(currentFloat(resolutions), 150.0f);
    EXPECT_EQ(resolutions.GetValueCount(), 6u);

    // Strings are equal up to their end; what lies behind the terminator does not count,
    // and a string that fills its field without ending equals nothing.
    const std::unique_ptr<CCapability> names = halftones();
    char probe[34] = {};
    // The 20 bytes are the 15 letters, the terminator and four more characters. Comparing all 34
    // bytes of the field would find a difference after the terminator.
    std::memcpy(probe, "Error Diffusion\0junk", 20);
    EXPECT_TRUE(names->SetValue(probe, kCapCurrent));
    EXPECT_EQ(static_cast<CCapEnum&>(*names).GetCurrentIndex(), 1u);
    // No terminator is left in the 34 bytes, so the comparison has to stop at the width of the
    // field instead of searching on for an end.
    std::memset(probe, 'N', sizeof probe);
    EXPECT_FALSE(names->SetValue(probe, kCapCurrent));
    // Four bytes include the terminator, so the probe now reads "Non". It is a prefix of "None",
    // and a prefix must not count as a match.
    std::memcpy(probe, "Non", 4);
    EXPECT_FALSE(names->SetValue(probe, kCapCurrent));

    // An array adds only values it does not hold, and has no single value.
    const uint16_t items[] = {0x0001, 0x1005};
    // The array is read-only, yet the writes below succeed: that flag turns away a client's
    // container and does not stop the data source's own calls.
    CCapArray supported(TWTY_UINT16, true, items, 2);
    // Writing a value the array already holds reports success without adding it, which is why the
    // count below is 3 and not 4.
    EXPECT_TRUE(supported.WriteValue<uint16_t>(0x1005));
    EXPECT_TRUE(supported.WriteValue<uint16_t>(0x1101));
    EXPECT_EQ(supported.GetValueCount(), 3u);
    uint16_t item = 0;
    ASSERT_TRUE(supported.GetValueAtIndex(2, &item));
    EXPECT_EQ(item, 0x1101);
    EXPECT_FALSE(supported.GetValueAtIndex(3, &item));
    EXPECT_FALSE(supported.GetValue(&item, kCapCurrent));
}

TEST(ValueOperations, DuplicateIsDeepAndKeepsTheClass) {
    const std::unique_ptr<CCapability> sources[] = {xferCount(4), brightness(), xResolution(), halftones()};
    for (const auto& source : sources) {
        const std::unique_ptr<CCapability> copy = source->Duplicate();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetContainerType(), source->GetContainerType());
        EXPECT_EQ(copy->GetItemType(), source->GetItemType());
        // Equal container bytes show that the items, the default and the current value were all
        // copied, without naming them class by class.
        EXPECT_EQ(BlockBytes(copy->CreateNativeContainer()), BlockBytes(source->CreateNativeContainer()));
    }
    const std::unique_ptr<CCapability> range = brightness();
    const std::unique_ptr<CCapability> copy = range->Duplicate();
    // The write goes to the copy alone. Items shared between the two objects would make the
    // original read 500 as well.
    ASSERT_TRUE(copy->WriteValue(500.0f));
    EXPECT_EQ(currentFloat(*range), 0.0f);
    EXPECT_EQ(currentFloat(*copy), 500.0f);
    float minimum = 0;
    ASSERT_TRUE(copy->ReadValue(&minimum, kCapMinimum));
    EXPECT_EQ(minimum, -1000.0f);
}

TEST(ValueOperations, ConstructionRefusesWhatNoTableHolds) {
    const uint32_t value = 0;
    EXPECT_THROW(CCapOneValue(TWTY_HANDLE, false, &value), std::invalid_argument);
    EXPECT_THROW(CCapOneValue(257, false, &value), std::invalid_argument);
    // A range is built from five items, so five strings are supplied; the item type is the reason
    // for the refusal and not a short buffer.
    char strings[5][34] = {};
    EXPECT_THROW(CCapRange(TWTY_STR32, false, strings), std::invalid_argument);
    const uint16_t items[] = {1, 2};
    // The default index 2 is one past the last of the two items.
    EXPECT_THROW(CCapEnum(TWTY_UINT16, false, items, 2, 2, 0), std::invalid_argument);
    EXPECT_EQ(CCapability::GetItemSize(TWTY_VUM_FLOAT), 4u);
    EXPECT_EQ(CCapability::GetItemSize(TWTY_STR255), 256u);
    // A size of 0 marks an item type that capabilities cannot hold, and constructing one with
    // TWTY_HANDLE throws, as checked above.
    EXPECT_EQ(CCapability::GetItemSize(TWTY_HANDLE), 0u);
}

// ---------------------------------------------------------------------------------------
// Container memory

TEST(ContainerMemory, OurManagerAndOtherEntryPoints) {
    // An empty set selects the default functions, which also clears whatever was installed
    // earlier.
    ztq::ds::setContainerMemory({});
    EXPECT_EQ(containerMemory().allocate, &DSM_MemAllocate) << "our manager is loaded: its memory";
    EXPECT_EQ(containerMemory().size, &DSM_MemSize);

    TW_ENTRYPOINT ours{sizeof(TW_ENTRYPOINT), DSM_Entry,   DSM_MemAllocate,
                       DSM_MemFree,           DSM_MemLock, DSM_MemUnlock};
    EXPECT_EQ(ztq::ds::containerMemoryFromEntryPoint(ours).size, &DSM_MemSize);

    TW_ENTRYPOINT other = ours;
    // The lambda only forwards, but its address differs from that of DSM_MemAllocate. The entry
    // point therefore counts as another manager's, and its size function is left out.
    other.DSM_MemAllocate = [](TW_UINT32 size) -> TW_HANDLE { return DSM_MemAllocate(size); };
    const ContainerMemory foreign = ztq::ds::containerMemoryFromEntryPoint(other);
    EXPECT_TRUE(foreign.isComplete());
    EXPECT_EQ(foreign.size, nullptr) << "another manager cannot tell block sizes";

    TW_ENTRYPOINT incomplete = ours;
    // All four functions, allocate, free, lock and unlock, are needed for a complete set; only the
    // size function is optional.
    incomplete.DSM_MemLock = nullptr;
    ztq::ds::setContainerMemory(ztq::ds::containerMemoryFromEntryPoint(incomplete));
    EXPECT_EQ(containerMemory().allocate, &DSM_MemAllocate) << "an incomplete one is not installed";
}

TEST(ContainerMemory, LockedContainerBounds) {
    TW_HANDLE handle = DSM_MemAllocate(8);
    {
        // The inner scope ends the life of this object before the handle is freed, so it never
        // outlasts its memory.
        const ztq::ds::LockedContainer block(handle);
        EXPECT_TRUE(block.sizeKnown());
        EXPECT_TRUE(block.holds(0, 8));
        EXPECT_TRUE(block.holds(8, 0));
        // Four bytes remain after offset 4, so five do not fit. An empty span may start at the
        // very end, at 8, but not beyond it.
        EXPECT_FALSE(block.holds(4, 5));
        EXPECT_FALSE(block.holds(9, 0));
        // Adding offset and length would wrap around to 3 and seem to fit into 8 bytes, so the
        // check must not rest on that sum.
        EXPECT_FALSE(block.holds(4, UINT64_MAX));
    }
    DSM_MemFree(handle);
    // A null handle holds nothing, not even an empty span at offset 0, so any bounds check on it
    // fails before memory is touched.
    EXPECT_FALSE(ztq::ds::LockedContainer(nullptr).holds(0, 0));
}

}  // namespace
