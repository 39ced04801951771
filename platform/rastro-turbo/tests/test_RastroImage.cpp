// The image object, the descriptor and the operation strings' checks.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RastroImage.h"
#include "RastroTestSupport.h"

using namespace rastro_test;

namespace {

// Rows of 12 bytes for 10 pixels leave 2 bytes of padding, so width and sync cannot be mistaken
// for each other. A buffer for it needs 12 x 6 = 72 bytes.
const char* const kGoodDescriptor =
    "{\"width\":10,\"height\":6,\"sync\":12,\"bpp\":8,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}";

TEST(RastroImage, WrapsTheCallersBufferWithoutCopying) {
    std::vector<unsigned char> pixels(12 * 6, 0x55);
    RastroImage* img = nullptr;
    ASSERT_EQ(RastroImage::newRastroImage(&img, pixels.data(), kGoodDescriptor), 0);
    // Declared after pixels, so it is destroyed first and the buffer is still valid when the
    // object is released.
    ImagePtr hold(img);
    EXPECT_EQ(img->width(), 10);
    EXPECT_EQ(img->height(), 6);
    EXPECT_EQ(img->bytesPerRow(), 12);
    EXPECT_EQ(img->bitsPerPixel(), 8);
    // The same address shows that the object refers to the caller's buffer and holds no copy.
    EXPECT_EQ(img->data(), pixels.data());
}

// Most entries are the good descriptor with one thing wrong. The sync cases sit just under the
// limit: 9 for 10 bytes, 29 for 30, and 2 where 17 one-bit pixels need 3. A bpp of 8.0 is refused
// for its form, not its value. Among the huge sizes, 65536 x 65536 would wrap to 0 in 32 bits,
// 4294967297 would shrink to 1, and 18446744073709551615 would turn into -1 as a signed 64-bit
// number.
TEST(RastroImage, RefusesBadDescriptors) {
    const std::vector<std::string> bad = {
        "",
        "{",
        "[]",
        "{\"width\":10,\"height\":6,\"sync\":12,\"bpp\":8,\"xdpi\":72,\"ydpi\":72}",  // no metric
        "{\"width\":10,\"height\":6,\"sync\":12,\"bpp\":8,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minwhite\"}",
        "{\"width\":10,\"height\":6,\"sync\":12,\"bpp\":8,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\","
        "\"x\":1}",
        "{\"width\":0,\"height\":6,\"sync\":12,\"bpp\":8,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}",
        "{\"width\":10,\"height\":-1,\"sync\":12,\"bpp\":8,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}",
        "{\"width\":10,\"height\":6,\"sync\":9,\"bpp\":8,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}",
        "{\"width\":10,\"height\":6,\"sync\":29,\"bpp\":24,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}",
        "{\"width\":17,\"height\":6,\"sync\":2,\"bpp\":1,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}",
        "{\"width\":10,\"height\":6,\"sync\":40,\"bpp\":32,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}",
        "{\"width\":10,\"height\":6,\"sync\":12,\"bpp\":8.0,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}",
        "{\"width\":\"10\",\"height\":6,\"sync\":12,\"bpp\":8,\"xdpi\":72,\"ydpi\":72,\"metric\":"
        "\"minblack\"}",
        "{\"width\":10,\"height\":6,\"sync\":12,\"bpp\":8,\"xdpi\":0,\"ydpi\":72,\"metric\":\"minblack\"}",
        // Sizes whose 32-bit products would wrap.
        "{\"width\":65536,\"height\":65536,\"sync\":65536,\"bpp\":8,\"xdpi\":72,\"ydpi\":72,\"metric\":"
        "\"minblack\"}",
        "{\"width\":4294967297,\"height\":1,\"sync\":4294967297,\"bpp\":8,\"xdpi\":72,\"ydpi\":72,"
        "\"metric\":\"minblack\"}",
        "{\"width\":10,\"height\":6,\"sync\":18446744073709551615,\"bpp\":8,\"xdpi\":72,\"ydpi\":72,"
        "\"metric\":\"minblack\"}",
    };
    // Less than the 72 bytes the good descriptor asks for, which is enough because each call here
    // must be refused before any pixel is read.
    std::vector<unsigned char> pixels(64);
    for (const std::string& d : bad) {
        RastroImage* img = nullptr;
        EXPECT_NE(RastroImage::newRastroImage(&img, pixels.data(), d.c_str()), 0) << d;
        // A refusal must leave the out pointer as it was, so img is still null.
        EXPECT_EQ(img, nullptr) << d;
    }
    RastroImage* img = nullptr;
    // The other two arguments are good in each of these calls, so only the null pointer can cause
    // the refusal.
    EXPECT_NE(RastroImage::newRastroImage(nullptr, pixels.data(), kGoodDescriptor), 0);
    EXPECT_NE(RastroImage::newRastroImage(&img, nullptr, kGoodDescriptor), 0);
    EXPECT_NE(RastroImage::newRastroImage(&img, pixels.data(), nullptr), 0);
    EXPECT_EQ(img, nullptr);
}

// Covers malformed text, unknown, missing and extra members, and values just outside their range.
// Trims of 3 and 3 leave none of the 6 rows. Two trims of 2147483647 add up to -2 if the sum wraps
// in 32 bits and would then look harmless. In the Rotate and Straighten pair, a left trim of 6
// would leave 4 of the original 10 columns but none of the 6 after the turn, so the check has to
// follow the size from step to step.
TEST(RastroImage, RefusesBadOperationsWithoutAnImage) {
    const std::vector<std::string> bad = {
        "",
        "{",
        "{}",
        "[1]",
        "{\"Sharpen\":{}}",
        "{\"Brightness\":{\"brightness\":0}}",
        "{\"Brightness\":{\"brightness\":0,\"contrast\":0,\"gamma\":1}}",
        "{\"Brightness\":{\"brightness\":101,\"contrast\":0}}",
        "{\"Brightness\":{\"brightness\":0,\"contrast\":-101}}",
        "{\"Brightness\":{\"brightness\":0.5,\"contrast\":0}}",
        "{\"Brightness\":{\"brightness\":0,\"contrast\":0},\"CvtColor\":{\"type\":2}}",
        "{\"Binarize\":{\"whitezero\":true}}",
        "{\"Binarize\":{\"whitezero\":0}}",
        "{\"Straighten\":{\"degree\":\"1\",\"trim_top\":0,\"trim_bottom\":0,\"trim_left\":0,\"trim_right\":0}"
        "}",
        "{\"Straighten\":{\"degree\":361,\"trim_top\":0,\"trim_bottom\":0,\"trim_left\":0,\"trim_right\":0}}",
        "{\"Straighten\":{\"degree\":1e308,\"trim_top\":0,\"trim_bottom\":0,\"trim_left\":0,\"trim_right\":0}"
        "}",
        "{\"Straighten\":{\"degree\":0,\"trim_top\":-1,\"trim_bottom\":0,\"trim_left\":0,\"trim_right\":0}}",
        "{\"Straighten\":{\"degree\":0,\"trim_top\":3,\"trim_bottom\":3,\"trim_left\":0,\"trim_right\":0}}",
        "{\"Straighten\":{\"degree\":0,\"trim_top\":0,\"trim_bottom\":0,\"trim_left\":10,\"trim_right\":0}}",
        "{\"Straighten\":{\"degree\":0,\"trim_top\":0,\"trim_bottom\":0,\"trim_left\":2147483647,"
        "\"trim_right\":2147483647}}",
        "{\"Straighten\":{\"degree\":0,\"trim_top\":0,\"trim_bottom\":0,\"trim_left\":0}}",
        "{\"Rotate\":{\"rotate\":180}}",
        "{\"Rotate\":{\"rotate\":-90}}",
        "{\"ResCon\":{\"width\":0,\"height\":5,\"xdpi\":72,\"ydpi\":72}}",
        "{\"ResCon\":{\"width\":5,\"height\":65536,\"xdpi\":72,\"ydpi\":72}}",
        "{\"ResCon\":{\"width\":5,\"height\":5,\"xdpi\":72}}",
        // Trims checked against the size the step before leaves (10 x 6 turned: 6 x 10).
        "{\"Rotate\":{\"rotate\":90},\"Straighten\":{\"degree\":0,\"trim_top\":0,\"trim_bottom\":0,"
        "\"trim_left\":6,\"trim_right\":0}}",
        // A good step before a bad one makes nothing either.
        "{\"Brightness\":{\"brightness\":0,\"contrast\":0},\"Blur\":{}}",
    };
    // Ten pixels with 2 bytes of padding per row, the same geometry as kGoodDescriptor.
    Bitmap bitmap(10, 6, 8, 2);
    for (const std::string& op : bad) {
        int rc = 0;
        const ImagePtr out = process(bitmap, op, &rc);
        EXPECT_NE(rc, 0) << op;
        EXPECT_EQ(out, nullptr) << op;
    }

    RastroImage* src = nullptr;
    ASSERT_EQ(RastroImage::newRastroImage(&src, bitmap.bytes.data(), bitmap.descriptor().c_str()), 0);
    ImagePtr hold(src);
    RastroImage* dst = nullptr;
    // A valid operation, so that the refusals below come from the flags or the null pointer alone.
    const char* ok = "{\"Rotate\":{\"rotate\":90}}";
    EXPECT_NE(Rastro_ImageProcess(src, &dst, ok, 1), 0);
    EXPECT_NE(Rastro_ImageProcess(nullptr, &dst, ok, 0), 0);
    EXPECT_NE(Rastro_ImageProcess(src, nullptr, ok, 0), 0);
    EXPECT_NE(Rastro_ImageProcess(src, &dst, nullptr, 0), 0);
    // One dst serves all the calls, so a single check at the end shows that none of them wrote to
    // it.
    EXPECT_EQ(dst, nullptr);
}

// The size tells the order. Trimming first gives 10 - 3 = 7 columns by 6 rows, which turn into 6 x
// 7. Turning first gives 6 x 10, and the trim then leaves 3 x 10.
TEST(RastroImage, RunsMembersInTheirWrittenOrder) {
    Bitmap bitmap(10, 6, 8);
    const std::string trim =
        "\"Straighten\":{\"degree\":0,\"trim_top\":0,\"trim_bottom\":0,\"trim_left\":3,\"trim_right\":0}";
    const std::string turn = "\"Rotate\":{\"rotate\":90}";
    const ImagePtr trimFirst = process(bitmap, "{" + trim + "," + turn + "}");
    const ImagePtr turnFirst = process(bitmap, "{" + turn + "," + trim + "}");
    ASSERT_NE(trimFirst, nullptr);
    ASSERT_NE(turnFirst, nullptr);
    EXPECT_EQ(trimFirst->width(), 6);
    EXPECT_EQ(trimFirst->height(), 7);
    EXPECT_EQ(turnFirst->width(), 3);
    EXPECT_EQ(turnFirst->height(), 10);
}

}  // namespace

namespace {

// The image library inside is linked privately: its symbols must not be visible to
// the application, which also loads libRastroZTQ417.so with the same names.
TEST(RastroImage, ExportsOnlyItsOwnInterface) {
    // RTLD_NOW resolves the library's functions at load, so an unresolved one fails here with a
    // message from dlerror. RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded
    // later.
    void* lib = dlopen(RASTRO_TURBO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // The lookup that must succeed comes first: it shows that the handle works, without which the
    // null results below would prove nothing.
    EXPECT_NE(dlsym(lib, "_ZN11RastroImage14newRastroImageEPPS_PhPKc"), nullptr);
    EXPECT_EQ(dlsym(lib, "_ZN3Vum6Rastro4CImgC1Ev"), nullptr);  // Vum::Rastro::CImg::CImg()
    // dlsym needs the exact mangled name, parameter types included. If the signature of
    // RotateImagePage changes, this string has to change with it, since a stale name gives null
    // whether or not the function is exported.
    EXPECT_EQ(dlsym(lib, "_Z15RotateImagePagePN3Vum12tagIMAGEINFOES1_P13tagROTATEINFO"), nullptr);
    dlclose(lib);
}

}  // namespace
