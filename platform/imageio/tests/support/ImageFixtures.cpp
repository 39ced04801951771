/*
 * Makes predictable bitmaps for the encoders and takes the encoded results apart again, so that
 * tests can compare both ends. The TIFF directories and PNG chunks are walked by hand, which shows
 * the stored bytes, while libtiff, libpng and libjpeg supply the decoded pixels and header fields.
 * Decoded pixels come back unpadded, the form that toRgb8 and toGray8 give to a source bitmap, so
 * the two can be compared directly. The inspectors report failure in their results, as an empty
 * vector or an unset flag, and leave the assertion to the test. No state is kept between calls.
 */
#include "ImageFixtures.h"

#include <sys/wait.h>
#include <tiffio.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <jpeglib.h>
#include <png.h>

#include "TempDir.h"

namespace ztq::imageio::test {

PageBitmap patternBitmap(int64_t width, int64_t height, int bitsPerPixel, int64_t bytesPerRow) {
    // 1 gives one 1-bit sample, 24 gives three 8-bit samples, and other values are treated as
    // 8-bit gray.
    const int bitsPerSample = bitsPerPixel == 1 ? 1 : 8;
    const int samples = bitsPerPixel == 24 ? 3 : 1;
    auto created = PageBitmap::create(width, height, bitsPerSample, samples, bytesPerRow);
    // EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error().message);
    PageBitmap bitmap = std::move(created).value();
    // Padding gets a value other than zero, so code that wrongly takes padding for pixels shows up
    // in a comparison.
    std::memset(bitmap.data(), 0xAA, bitmap.byteCount());
    const int64_t used = PageBitmap::unpaddedBytesPerRow(width, bitsPerPixel);
    for (int64_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap.row(y);
        if (bitsPerPixel == 1) {
            // Clears only the bytes that hold pixels: the spare bits of the last one become 0,
            // while the padding after it keeps 0xAA.
            std::memset(row, 0, static_cast<std::size_t>(used));
            for (int64_t x = 0; x < width; ++x) {
                // Blocks of 3 x 2 pixels alternate, and a pixel flips where x * 7 + y * 13 divides
                // by 11. In row 0, x = 0 lies in a white block but is flipped to black, x = 1 is
                // white and x = 3 is black.
                const bool white = ((x / 3 + y / 2) % 2 == 0) != ((x * 7 + y * 13) % 11 == 0);
                if (white) {
                    // The first pixel is the high bit: x = 10 sets 0x20 in byte 1.
                    row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                }
            }
            continue;
        }
        for (int64_t x = 0; x < width; ++x) {
            for (int s = 0; s < samples; ++s) {
                // The values stay within 38 and 218, so the cast to a byte cannot wrap. The shifts
                // by s make the three channels differ, which exposes swapped channels.
                const double v = 128 + 90 * std::sin((x + 5.0 * s) / 6.0) * std::cos((y + 3.0 * s) / 9.0);
                row[x * samples + s] = static_cast<uint8_t>(std::lround(v));
            }
        }
    }
    return bitmap;
}

namespace {

// Mask of the bits in a row's last byte that belong to pixels. A 1-bit row of 37 pixels uses 5
// bits there, so the shift is 3 and the mask 0xf8.
uint8_t lastByteMask(int64_t width, int bitsPerPixel) {
    // A full last byte must leave here, since a shift by 8 would give mask 0 and hide its
    // differences.
    if (bitsPerPixel != 1 || width % 8 == 0) {
        return 0xff;
    }
    return static_cast<uint8_t>(0xff << (8 - width % 8));
}

}  // namespace

::testing::AssertionResult samePixels(const PageBitmap& expected, const PageBitmap& actual) {
    // The layout is checked first because the loops below use the expected bitmap's size to index
    // both.
    if (expected.width() != actual.width() || expected.height() != actual.height() ||
        expected.bitsPerSample() != actual.bitsPerSample() ||
        expected.samplesPerPixel() != actual.samplesPerPixel()) {
        return ::testing::AssertionFailure()
               << "layout " << actual.width() << "x" << actual.height() << " " << actual.bitsPerSample()
               << "x" << actual.samplesPerPixel() << ", expected " << expected.width() << "x"
               << expected.height() << " " << expected.bitsPerSample() << "x" << expected.samplesPerPixel();
    }
    // Rows are compared up to their last pixel byte, so bitmaps with different row strides can
    // still be equal.
    const int64_t used = PageBitmap::unpaddedBytesPerRow(expected.width(), expected.bitsPerPixel());
    const uint8_t mask = lastByteMask(expected.width(), expected.bitsPerPixel());
    for (int64_t y = 0; y < expected.height(); ++y) {
        for (int64_t i = 0; i < used; ++i) {
            const uint8_t m = i == used - 1 ? mask : 0xff;
            if ((expected.row(y)[i] & m) != (actual.row(y)[i] & m)) {
                return ::testing::AssertionFailure()
                       << "row " << y << " byte " << i << ": " << int(actual.row(y)[i] & m) << ", expected "
                       << int(expected.row(y)[i] & m);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Compares stored bytes, so the result is a sample difference for 8-bit samples only; in a 1-bit
// bitmap one byte packs eight pixels. The size of `a` drives the loops for both.
int maxSampleDifference(const PageBitmap& a, const PageBitmap& b) {
    int worst = 0;
    const int64_t used = PageBitmap::unpaddedBytesPerRow(a.width(), a.bitsPerPixel());
    for (int64_t y = 0; y < a.height(); ++y) {
        for (int64_t i = 0; i < used; ++i) {
            worst = std::max(worst, std::abs(int(a.row(y)[i]) - int(b.row(y)[i])));
        }
    }
    return worst;
}

std::vector<uint8_t> toGray8(const PageBitmap& bitmap) {
    std::vector<uint8_t> out;
    for (int64_t y = 0; y < bitmap.height(); ++y) {
        const uint8_t* row = bitmap.row(y);
        for (int64_t x = 0; x < bitmap.width(); ++x) {
            if (bitmap.bitsPerPixel() == 1) {
                out.push_back((row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0);
            } else if (bitmap.bitsPerPixel() == 8) {
                out.push_back(row[x]);
            } else {
                // A plain average rounded down, without luma weights: 10, 20 and 40 give 23.
                out.push_back(static_cast<uint8_t>((row[3 * x] + row[3 * x + 1] + row[3 * x + 2]) / 3));
            }
        }
    }
    return out;
}

std::vector<uint8_t> toRgb8(const PageBitmap& bitmap) {
    if (bitmap.bitsPerPixel() == 24) {
        std::vector<uint8_t> out;
        for (int64_t y = 0; y < bitmap.height(); ++y) {
            // Copies just the pixel bytes of each row, which drops the padding.
            out.insert(out.end(), bitmap.row(y), bitmap.row(y) + 3 * bitmap.width());
        }
        return out;
    }
    std::vector<uint8_t> out;
    for (uint8_t v : toGray8(bitmap)) {
        out.insert(out.end(), {v, v, v});
    }
    return out;
}

std::vector<std::vector<TiffEntry>> tiffDirectories(const Bytes& bytes) {
    std::vector<std::vector<TiffEntry>> directories;
    // The header alone takes 8 bytes, with the offset of the first directory in its last four.
    if (bytes.size() < 8) {
        return directories;
    }
    const bool little = bytes[0] == 'I';
    auto u16 = [&](std::size_t at) -> uint32_t {
        // The bytes 01 2C are 300 in big-endian order.
        return little ? bytes[at] | bytes[at + 1] << 8 : bytes[at] << 8 | bytes[at + 1];
    };
    auto u32 = [&](std::size_t at) -> uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    uint32_t offset = u32(4);
    // The limit ends the walk when a directory links back to an earlier one.
    while (offset != 0 && directories.size() < 1000) {
        if (offset + 2 > bytes.size()) {
            return {};
        }
        const uint32_t count = u16(offset);
        // A directory is a 2-byte count, 12 bytes an entry and a 4-byte link: 150 bytes for 12
        // entries. One that does not fit discards the directories already read as well, so a
        // caller never sees half a chain.
        if (offset + 2 + count * 12 + 4 > bytes.size()) {
            return {};
        }
        std::vector<TiffEntry> entries;
        for (uint32_t i = 0; i < count; ++i) {
            const std::size_t at = offset + 2 + i * 12;
            TiffEntry entry{static_cast<uint16_t>(u16(at)), static_cast<uint16_t>(u16(at + 2)), u32(at + 4),
                            u32(at + 8), at};
            // A SHORT that fits in the entry sits in its first two bytes.
            if (entry.type == TIFF_SHORT && entry.count == 1) {
                // In a big-endian file the value 1 is stored as 00 01 00 00, which the 32-bit read
                // above turns into 65536.
                entry.valueOrOffset = u16(at + 8);
            }
            entries.push_back(entry);
        }
        directories.push_back(entries);
        // The link follows the last entry; 0 marks the last directory.
        offset = u32(offset + 2 + count * 12);
    }
    return directories;
}

TiffFields inspectTiff(const std::filesystem::path& path, int page) {
    TiffFields fields;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) {
        return fields;
    }
    // A page that does not exist leaves `opened` false, just like a file that cannot be opened.
    if (TIFFSetDirectory(tif, static_cast<tdir_t>(page)) == 1) {
        fields.opened = true;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &fields.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &fields.height);
        // The Defaulted calls fill in the default of the TIFF standard when a tag is absent; the
        // plain calls leave the field at 0.
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &fields.rowsPerStrip);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &fields.bitsPerSample);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &fields.samplesPerPixel);
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &fields.compression);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &fields.photometric);
        TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &fields.resolutionUnit);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &fields.xResolution);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &fields.yResolution);
        fields.strips = TIFFNumberOfStrips(tif);
        // Widening the first factor keeps the product from wrapping at 32 bits.
        std::vector<uint32_t> raster(std::size_t{fields.width} * fields.height);
        // libtiff puts the bottom row first unless told otherwise, hence the orientation. If the
        // call fails, `rgb` stays empty while the tag fields remain valid.
        if (TIFFReadRGBAImageOriented(tif, fields.width, fields.height, raster.data(), ORIENTATION_TOPLEFT,
                                      0) == 1) {
            for (uint32_t pixel : raster) {
                fields.rgb.push_back(static_cast<uint8_t>(TIFFGetR(pixel)));
                fields.rgb.push_back(static_cast<uint8_t>(TIFFGetG(pixel)));
                fields.rgb.push_back(static_cast<uint8_t>(TIFFGetB(pixel)));
            }
        }
    }
    TIFFClose(tif);
    return fields;
}

PngChunks pngChunks(const Bytes& bytes) {
    PngChunks chunks;
    auto u32 = [&](std::size_t at) -> uint32_t {
        return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
               bytes[at + 3];
    };
    // Starts behind the 8-byte signature, which is not checked.
    std::size_t at = 8;
    // Length, name and checksum take 12 bytes, the size of a chunk without data.
    while (at + 12 <= bytes.size()) {
        const uint32_t length = u32(at);
        if (at + 12 + length > bytes.size()) {
            // The marker makes a comparison of the chunk names fail visibly when a chunk runs past
            // the end.
            chunks.names.push_back("<truncated>");
            break;
        }
        const std::string name(bytes.begin() + static_cast<long>(at + 4),
                               bytes.begin() + static_cast<long>(at + 8));
        const std::size_t data = at + 8;
        chunks.names.push_back(name);
        if (name == "IHDR") {
            chunks.width = u32(data);
            chunks.height = u32(data + 4);
            chunks.bitDepth = bytes[data + 8];
            chunks.colorType = bytes[data + 9];
        } else if (name == "pHYs") {
            chunks.xPixelsPerMetre = u32(data);
            chunks.yPixelsPerMetre = u32(data + 4);
            chunks.physUnit = bytes[data + 8];
        } else if (name == "IDAT" && chunks.firstIdat.empty()) {
            // Later IDAT chunks appear in `names`, but their data is not kept.
            chunks.firstIdat.assign(bytes.begin() + static_cast<long>(data),
                                    bytes.begin() + static_cast<long>(data + length));
        }
        // The checksum is stepped over, not verified.
        at += 12 + length;
    }
    return chunks;
}

std::vector<uint8_t> decodePngWithLibpng(const Bytes& bytes, bool rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        return {};
    }
    // The format has to be set between the two read calls: libpng converts to it, and
    // PNG_IMAGE_SIZE computes the buffer from it.
    image.format = rgb ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        return {};
    }
    return pixels;
}

namespace {

// libjpeg knows only `base`. It must stay the first member, because jpegFatal casts the pointer to
// it back to the whole struct.
struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg's own handler would end the process, and a handler may not return, so this one jumps
// back into inspectJpeg.
[[noreturn]] void jpegFatal(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

}  // namespace

JpegFields inspectJpeg(const Bytes& bytes) {
    JpegFields fields;
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    // Must follow jpeg_std_error, which fills in all the handlers.
    errors.base.error_exit = &jpegFatal;
    // Set before the first libjpeg call that can fail. cinfo starts zeroed, so destroying it works
    // even if its creation failed.
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        fields.ok = false;
        return fields;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    fields.width = cinfo.image_width;
    fields.height = cinfo.image_height;
    fields.components = cinfo.num_components;
    fields.lumaHSampling = cinfo.comp_info[0].h_samp_factor;
    fields.lumaVSampling = cinfo.comp_info[0].v_samp_factor;
    // Without a JFIF marker the unit stays -1, which sets a missing density apart from a stored
    // unit of 0.
    if (cinfo.saw_JFIF_marker) {
        fields.densityUnit = cinfo.density_unit;
        fields.xDensity = cinfo.X_density;
        fields.yDensity = cinfo.Y_density;
    }
    if (cinfo.quant_tbl_ptrs[0]) {
        fields.lumaQuantTable.assign(cinfo.quant_tbl_ptrs[0]->quantval,
                                     cinfo.quant_tbl_ptrs[0]->quantval + 64);
    }
    jpeg_start_decompress(&cinfo);
    // The output sizes are valid only after jpeg_start_decompress.
    const std::size_t stride = std::size_t{cinfo.output_width} * cinfo.output_components;
    fields.pixels.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        // jpeg_read_scanlines advances output_scanline, so the row pointer is worked out anew each
        // round.
        JSAMPROW row = fields.pixels.data() + cinfo.output_scanline * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fields.ok = true;
    return fields;
}

std::vector<uint16_t> libjpegLumaTable(int quality) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    // jpeg_set_defaults reads the colour space, so it has to be set first. No destination is
    // needed, since nothing is compressed.
    cinfo.in_color_space = JCS_GRAYSCALE;
    cinfo.input_components = 1;
    jpeg_set_defaults(&cinfo);
    // TRUE limits the entries to 255, as baseline JPEG requires.
    jpeg_set_quality(&cinfo, quality, TRUE);
    // The table belongs to cinfo and goes away with it, so it is copied first.
    std::vector<uint16_t> table(cinfo.quant_tbl_ptrs[0]->quantval, cinfo.quant_tbl_ptrs[0]->quantval + 64);
    jpeg_destroy_compress(&cinfo);
    return table;
}

CommandResult runCommand(const std::string& commandLine) {
    ztq::test::TempDir dir;
    const auto out = dir / "out";
    const auto err = dir / "err";
    // Only the two output paths are quoted here; callers quote their own arguments. In a command
    // line joined by ; or | the redirections apply to the last command alone.
    const std::string full = commandLine + " >'" + out.string() + "' 2>'" + err.string() + "'";
    CommandResult result;
    const int status = std::system(full.c_str());
    // system returns a wait status, not the exit code. A shell that did not exit normally gives
    // -1, and a command that the shell cannot find gives 127.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ztq::test::readFile(out);
    result.err = ztq::test::readFile(err);
    return result;
}

Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The stream buffer iterators copy every byte, whitespace included; a file that cannot be
    // opened gives an empty result.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace ztq::imageio::test
