#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/Alloc.h"
#include "core/Img.h"
#include "support/AllocFailure.h"
#include "support/ImgBytes.h"

using namespace Vum::Rastro;
using ztq::test::FailAllocationsAfter;
using ztq::test::info;

namespace {

constexpr size_t kMiB = size_t{1} << 20;

bool allZero(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

}  // namespace

// A page buffer given back is reused for the next page of about its size: a zeroed
// one comes back cleared, and none is ever handed out for more than it holds.
TEST(KeptBuffers, ReusedOnlyForWhatTheyHold) {
    detail::dropKeptBuffers();
    uint8_t* page = detail::allocUncleared(4 * kMiB);
    ASSERT_NE(page, nullptr);
    std::memset(page, 0xA5, 4 * kMiB);
    detail::releaseBuffer(page);

    uint8_t* larger = detail::allocUncleared(4 * kMiB + 1);
    EXPECT_NE(larger, page);
    uint8_t* again = detail::allocZeroed(3 * kMiB);
    EXPECT_EQ(again, page);
    EXPECT_TRUE(allZero(again, 3 * kMiB));
    detail::releaseBuffer(again);
    detail::releaseBuffer(larger);

    // Far smaller requests do not take a big buffer.
    uint8_t* small = detail::allocUncleared(kMiB);
    EXPECT_NE(small, page);
    detail::releaseBuffer(small);
    detail::dropKeptBuffers();
}

// Images free their pixels through the keeping; a kept buffer still counts as an
// allocation for the failure hook.
TEST(KeptBuffers, ImagesGiveTheirPixelsBackAndFailuresStillHappen) {
    detail::dropKeptBuffers();
    const uint8_t* pixels = nullptr;
    {
        CImg img;
        ASSERT_TRUE(img.createImg(1024, 1024, 8, 3, Vum::PIXEL_ORDER, 300, 300));
        pixels = info(img).lpImage;
        std::memset(info(img).lpImage, 0xFF, info(img).tImageSize);
    }
    {
        FailAllocationsAfter none(0);
        CImg refused;
        EXPECT_FALSE(refused.createImg(1024, 1024, 8, 3, Vum::PIXEL_ORDER, 300, 300) && !refused.isNull());
    }
    CImg next;
    ASSERT_TRUE(next.createImg(1000, 1024, 8, 3, Vum::PIXEL_ORDER, 300, 300));
    EXPECT_EQ(info(next).lpImage, pixels);
    EXPECT_TRUE(allZero(info(next).lpImage, info(next).tImageSize));
    next.deleteImg();
    detail::dropKeptBuffers();
}
