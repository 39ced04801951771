// The TWAIN definitions: what the peers read byte by byte.
#include <cstring>
#include <type_traits>

#include <gtest/gtest.h>

#include "twain/DataSourceManager.h"
#include "twain/TWAIN.h"

// Checks at compile time and at run time that the TWAIN types have the sizes, offsets and
// signatures their users count on, with the item sizes also computed by a C build of the same
// header.
extern "C" unsigned twainHeaderItemSizeFromC(unsigned short type);

namespace {

static_assert(std::is_same_v<decltype(&DSM_Entry), DSMENTRYPROC>);
static_assert(std::is_same_v<decltype(&DSM_MemAllocate), DSM_MEMALLOCATE>);

TEST(TwainHeader, ItemSizesByType) {
    const TW_UINT32 expected[] = {1, 2, 4, 1, 2, 4, 2, 4, 16, 34, 66, 130, 256};
    // The type number is the index into `expected`; numbers outside the table give 0.
    for (TW_UINT16 type = 0; type <= TWTY_STR255; ++type) {
        EXPECT_EQ(TWItemSize(type), expected[type]) << type;
        EXPECT_EQ(twainHeaderItemSizeFromC(type), expected[type]) << type;
    }
    EXPECT_EQ(TWItemSize(TWTY_HANDLE), 0u);
    EXPECT_EQ(TWItemSize(256), 0u);
    EXPECT_EQ(TWItemSize(0xFFFF), 0u);
}

TEST(TwainHeader, Fix32IsWholeInTheLowHalfOfTheWord) {
    // -2 is 0xFFFE in the low half and 32769 is 0x8001 in the high half; the value is -2 +
    // 32769/65536.
    TW_FIX32 f{-2, 32769};  // -1.49998...
    TW_UINT32 word = 0;
    std::memcpy(&word, &f, sizeof word);
    EXPECT_EQ(word, 0x8001FFFEu);
}

TEST(TwainHeader, OneValueHoldsStringsFromTheItemOn) {
    // Blocks of 38, 70 and 260 bytes carry one STR32, STR64 or STR255 item.
    EXPECT_EQ(offsetof(TW_ONEVALUE, Item) + sizeof(TW_STR32), 38u);
    EXPECT_EQ(offsetof(TW_ONEVALUE, Item) + sizeof(TW_STR64), 70u);
    EXPECT_EQ(offsetof(TW_ONEVALUE, Item) + sizeof(TW_STR255), 260u);
    EXPECT_EQ(sizeof(TW_ONEVALUE), 8u);
}

}  // namespace
