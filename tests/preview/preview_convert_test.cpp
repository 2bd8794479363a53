// Preview pictures into palette textures: decoding real PNG files written by
// the tests, the transparency walk, and the copy into the texture.
#include "preview/preview_convert.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "png_fixture.h"
#include "serving/packed_file.h"
#include "support/test_folder.h"
#include "tremix/tremix_driver.h"

namespace {

// A one-entry MultiFileBin holding one texture of width x height as created.
struct OneTexture {
    // The whole MultiFileBin: a 20-byte header holding one entry, then the texture, which starts
    // at byte 20.
    std::vector<uint8_t> bin;
    uint32_t width, height;
    // Builds the bin zeroed at 20 bytes plus the texture size, writes the header and the one entry
    // pointing at offset 20, then lets writePaletteTexture set up the texture, so two OneTexture
    // objects of the same size start byte for byte alike.
    OneTexture(uint32_t w, uint32_t h) : width(w), height(h) {
        uint32_t size = 0;
        EXPECT_TRUE(paletteTextureSize(w, h, &size));
        bin.assign(20 + size, 0);
        writeMultiFileBinHeader(bin.data(), uint32_t(bin.size()), 1);
        writeMultiFileBinEntry(bin.data(), uint32_t(bin.size()), 0, MultiFileBinEntry{20, size, MultiFileBinNoName});
        writePaletteTexture(bin.data(), uint32_t(bin.size()), 20, w, h);
    }
    const uint8_t* texture() const { return bin.data() + 20; }
    // Palette entry k is the 4 bytes at texture offset 16 + 4k, read as red, green, blue, alpha;
    // entry 255 ends at offset 1040.
    std::vector<uint8_t> paletteEntry(uint32_t k) const {
        return std::vector<uint8_t>(texture() + 16 + 4 * k, texture() + 20 + 4 * k);
    }
    // Pixels are one byte each from texture offset 1040 (16 + 256 × 4), with rows width bytes
    // apart and no padding; pixel(2, 1) of a 4-wide texture is byte 1046.
    uint8_t pixel(uint32_t x, uint32_t y) const { return texture()[1040 + y * width + x]; }
    // Compares every byte, header included, with a freshly built bin of the same size, so a write
    // anywhere by the conversion makes this false.
    bool asCreated() const {
        OneTexture fresh(width, height);
        return fresh.bin == bin;
    }
};

// Converts the picture at `path` into the texture, as the one entry of a
// conversion.
void convertOne(const char16_t* path, OneTexture& texture) {
    // The lambda below captures nothing, so it can serve as a plain callback; path and texture
    // reach it through this struct as the context pointer.
    struct Entry {
        const char16_t* path;
        OneTexture* texture;
    } entry = {path, &texture};
    convertPreviewImages(
        1,
        [](void* context, uint32_t, TextureView* view) {
            // With a count of 1 the index is ignored; the callback points the view at the texture
            // inside the bin and returns the path to read.
            const Entry& e = *static_cast<const Entry*>(context);
            *view = paletteTextureView(e.texture->bin.data() + 20, e.texture->width, e.texture->height);
            return e.path;
        },
        &entry);
}

// Converts the PNG bytes `png` (written to a file) into `texture`.
void convert(const std::vector<uint8_t>& png, OneTexture& texture) {
    // The folder keeps the file until this function returns, which is after the conversion has
    // read it.
    TestFolder folder;
    std::filesystem::path file = folder.write("preview.png", std::string(png.begin(), png.end()));
    // The platform takes UTF-16 paths, so the filesystem path is converted from UTF-8 first.
    std::u16string path = tremixUtf8ToUtf16(file.string());
    convertOne(path.c_str(), texture);
}

// A palette picture whose entry k is (10 + k, 100 + k, 200 - k) and whose pixel (x, y) is (x + 3y)
// mod colours; with 16 colours, pixel (2, 1) is 5 and shows (15, 105, 195).
PngFixture palettePicture(uint32_t width, uint32_t height, int depth, uint32_t colours) {
    PngFixture f;
    f.width = width;
    f.height = height;
    f.bit_depth = depth;
    f.color_type = PNG_COLOR_TYPE_PALETTE;
    for (uint32_t k = 0; k < colours; ++k) {
        f.palette.push_back(png_color{uint8_t(10 + k), uint8_t(100 + k), uint8_t(200 - k)});
    }
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            f.samples.push_back(uint16_t((x + 3 * y) % colours));
    }
    return f;
}

TEST(PreviewConvertTest, FourBitPaletteWithOneTransparentEntry) {
    PngFixture f = palettePicture(5, 3, 4, 16);
    // Only entry 0 gets an alpha from tRNS, namely 0; the rest of the used palette must come out
    // opaque.
    f.palette_alpha = {0};
    // The texture is larger than the 5 x 3 picture, so its last three columns and its bottom row
    // must stay 0.
    OneTexture t(8, 4);
    convert(encodePng(f), t);
    EXPECT_EQ(t.paletteEntry(0), (std::vector<uint8_t>{10, 100, 200, 0})) << "red, green, blue, alpha";
    for (uint32_t k = 1; k < 16; ++k) {
        EXPECT_EQ(t.paletteEntry(k), (std::vector<uint8_t>{uint8_t(10 + k), uint8_t(100 + k), uint8_t(200 - k), 255}));
    }
    for (uint32_t k = 16; k < 256; ++k)
        EXPECT_EQ(t.paletteEntry(k), (std::vector<uint8_t>{0, 0, 0, 0}));
    // Top row first; the last (odd) column from the high nibble of the last byte.
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            // Inside the picture the index follows the fixture's formula, e.g. (4, 2) gives 10 mod
            // 16 = 10; outside it the pixel stays 0.
            const uint8_t want = (x < 5 && y < 3) ? uint8_t((x + 3 * y) % 16) : 0;
            EXPECT_EQ(t.pixel(x, y), want) << x << "," << y;
        }
    }
}

TEST(PreviewConvertTest, EightBitWithoutTransparencyAndAnUnevenStride) {
    // 130 pixels: a bitmap row of 132 bytes.
    PngFixture f = palettePicture(130, 3, 8, 200);
    // Same width as the picture, so the texture's rows are 130 bytes while the bitmap's are padded
    // to 132; a copy using the wrong stride would shift every row after the first.
    OneTexture t(130, 3);
    convert(encodePng(f), t);
    // Without tRNS every used entry is opaque, and entry 200, just past the 200 colours, stays all
    // zero.
    for (uint32_t k = 0; k < 200; ++k)
        EXPECT_EQ(t.paletteEntry(k)[3], 255);
    EXPECT_EQ(t.paletteEntry(200), (std::vector<uint8_t>{0, 0, 0, 0}));
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 130; ++x)
            ASSERT_EQ(t.pixel(x, y), (x + 3 * y) % 200) << x << "," << y;
    }
}

TEST(PreviewConvertTest, TwoBitPaletteIsConvertedOneBitIsNot) {
    PngFixture two = palettePicture(3, 2, 2, 4);
    OneTexture t2(4, 2);
    convert(encodePng(two), t2);
    // The 2-bit picture does reach the texture: pixel (2, 1) holds (2 + 3) mod 4 = 1.
    EXPECT_FALSE(t2.asCreated());
    EXPECT_EQ(t2.pixel(2, 1), (2 + 3) % 4);

    PngFixture one = palettePicture(3, 2, 1, 2);
    // A 1-bit picture must leave every byte of the bin as created.
    OneTexture t1(4, 2);
    convert(encodePng(one), t1);
    EXPECT_TRUE(t1.asCreated()) << "a 1-bit bitmap does not reach the texture";
}

TEST(PreviewConvertTest, PicturesThatStayDarkGrey) {
    PngFixture rgb;
    rgb.width = 2;
    rgb.height = 2;
    rgb.color_type = PNG_COLOR_TYPE_RGB;
    // Twelve samples: 2 × 2 pixels of three channels each, all 90.
    rgb.samples = std::vector<uint16_t>(12, 90);
    PngFixture composited = palettePicture(2, 2, 8, 4);
    // Entry 0 transparent plus a bKGD naming entry 1: as the case name below says, this is
    // composited to 24 bits and so is not converted.
    composited.palette_alpha = {0, 255};
    composited.has_bkgd = true;
    composited.bkgd.index = 1;
    std::vector<uint8_t> valid = encodePng(palettePicture(4, 4, 8, 4));
    struct Case {
        const char* what;
        std::vector<uint8_t> png;
    };
    // Each case must leave the texture exactly as created: pictures that are not palettes after
    // decoding, and files that are empty, not PNG, cut in half, or whose header claims an outsized
    // bitmap.
    const Case cases[] = {
        {"true colour", encodePng(rgb)},
        {"palette with tRNS and bKGD is composited to 24 bits", encodePng(composited)},
        {"empty file", {}},
        {"not a PNG", std::vector<uint8_t>(64, 0x5A)},
        {"truncated", std::vector<uint8_t>(valid.begin(), valid.begin() + long(valid.size() / 2))},
        {"header of 65535 x 65535", pngWithHeader(65535, 65535, 8, PNG_COLOR_TYPE_PALETTE, {})},
        {"header of 1000000 x 1", pngWithHeader(1000000, 1, 8, PNG_COLOR_TYPE_GRAY, {0x78, 0x9C})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh texture per case, so one case's writes cannot hide another's.
        OneTexture t(4, 4);
        convert(c.png, t);
        EXPECT_TRUE(t.asCreated());
    }

    // Missing file, empty path, and a folder where the picture should be.
    TestFolder folder;
    // A folder named preview.png, lying where the picture would be opened.
    std::filesystem::create_directories(folder.path() / "preview.png");
    std::u16string missing = tremixUtf8ToUtf16((folder.path() / "none.png").string());
    std::u16string asFolder = tremixUtf8ToUtf16((folder.path() / "preview.png").string());
    const char16_t* paths[] = {missing.c_str(), u"", asFolder.c_str()};
    for (const char16_t* path : paths) {
        OneTexture t(4, 4);
        convertOne(path, t);
        EXPECT_TRUE(t.asCreated());
    }
}

// Only the picture's top-left corner is copied and the rest dropped; indices follow the picture's
// coordinates, so (3, 2) is 9 even though the texture is only 4 wide.
TEST(PreviewConvertTest, ClippedToTheTexture) {
    PngFixture big = palettePicture(10, 6, 8, 16);
    OneTexture small(4, 3);
    convert(encodePng(big), small);
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(small.pixel(x, y), (x + 3 * y) % 16) << "top-left corner";
    }
    PngFixture tiny = palettePicture(2, 1, 8, 16);
    // A picture smaller than the texture fills only its own pixels: (1, 0) is 1, while (2, 0) and
    // all of row 2 stay 0.
    OneTexture large(5, 3);
    convert(encodePng(tiny), large);
    EXPECT_EQ(large.pixel(1, 0), 1);
    EXPECT_EQ(large.pixel(2, 0), 0);
    EXPECT_EQ(large.pixel(0, 2), 0);
}

// A bitmap block with a palette of `entries`, for the chunk walk.
std::vector<uint8_t> paletteBitmap(uint32_t entries) {
    // A 40-byte header in the layout of a Windows BITMAPINFOHEADER for a 1 × 1, 8-bit bitmap, with
    // the entry count at byte 32, followed by 4 bytes per palette entry and a 4-byte pixel row,
    // all starting at 0.
    std::vector<uint8_t> dib(40 + 4 * entries + 4, 0);
    const uint32_t header[] = {40, 1, 1};
    memcpy(dib.data(), header, sizeof header);
    dib[12] = 1;  // planes
    dib[14] = 8;  // bits per pixel
    memcpy(dib.data() + 32, &entries, 4);
    return dib;
}

// Writes the length big-endian, then the type and the data, with no CRC; the length is not taken
// from the data, so a chunk can claim more or fewer bytes than it holds, as chunk(100, "tRNS", {9,
// 8}) does.
std::vector<uint8_t> chunk(uint32_t length, const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(uint8_t(length >> shift));
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(type[i]));
    for (uint8_t b : data)
        bytes.push_back(b);
    return bytes;
}

// The fourth byte of each 4-byte palette entry after the 40-byte header, where the copy puts
// alpha.
std::vector<uint8_t> alphas(const std::vector<uint8_t>& dib, uint32_t entries) {
    std::vector<uint8_t> out;
    for (uint32_t k = 0; k < entries; ++k)
        out.push_back(dib[40 + 4 * k + 3]);
    return out;
}

TEST(PreviewConvertTest, TransparencyChunkWalkStaysInsideTheFile) {
    const std::vector<uint8_t> signature(8, 0x89);
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> chunks;
        std::vector<uint8_t> alphas;  // of 4 palette entries
    };
    // Data past a chunk's stated length fills its CRC slot: in "tRNS of two" the last four zeros
    // are the CRC, so only 0 and 7 become alphas. Entries that tRNS does not reach come out 255
    // although the bitmap starts them at 0. The near-4 GiB length would wrap a 32-bit offset round
    // onto the tRNS that follows; the walk must stop instead.
    const Case cases[] = {
        {"no tRNS", {chunk(0, "IEND", {})}, {255, 255, 255, 255}},
        {"tRNS of two", {chunk(2, "tRNS", {0, 7, 0, 0, 0, 0})}, {0, 7, 255, 255}},
        {"tRNS longer than the palette", {chunk(6, "tRNS", {1, 2, 3, 4, 5, 6})}, {1, 2, 3, 4}},
        {"tRNS cut by the end of the file", {chunk(100, "tRNS", {9, 8})}, {9, 8, 255, 255}},
        {"skips other chunks", {chunk(3, "PLTE", {1, 1, 1}), {0, 0, 0, 0}, chunk(1, "tRNS", {5})}, {5, 255, 255, 255}},
        {"length near 4 GiB does not wrap",
         {chunk(0xFFFFFFF0u, "IDAT", {}), chunk(1, "tRNS", {5})},
         {255, 255, 255, 255}},
        {"header cut short", {{0, 0, 0, 1, 't', 'R'}}, {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = signature;
        for (const auto& piece : c.chunks)
            file.insert(file.end(), piece.begin(), piece.end());
        // An exact-size heap copy: reading past its end is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size()]);
        memcpy(exact.get(), file.data(), file.size());
        std::vector<uint8_t> dib = paletteBitmap(4);
        copyPngAlphaToPalette(exact.get(), uint32_t(file.size()), dib.data(), uint32_t(dib.size()));
        EXPECT_EQ(alphas(dib, 4), c.alphas);
    }
}

// A PNG start of signature, IHDR and the named chunks: enough to judge the
// bitmap's size before decoding.
std::vector<uint8_t> pngStart(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType,
                              const std::vector<const char*>& chunks) {
    // A real PNG signature, unlike the eight 0x89 bytes in the chunk walk test above.
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // IHDR's 13 bytes: width and height big-endian, bit depth, colour type, then compression,
    // filter and interlace, all 0.
    std::vector<uint8_t> header;
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(uint8_t(v >> shift));
    for (uint8_t b : {depth, colourType, uint8_t(0), uint8_t(0), uint8_t(0)})
        header.push_back(b);
    // The four zero bytes after IHDR fill its CRC slot; each named chunk below claims 1 byte and
    // carries 5, the extra 4 likewise filling its CRC.
    for (const std::vector<uint8_t>& piece : {chunk(13, "IHDR", header), std::vector<uint8_t>(4, 0)})
        file.insert(file.end(), piece.begin(), piece.end());
    for (const char* type : chunks) {
        std::vector<uint8_t> piece = chunk(1, type, {0, 0, 0, 0, 0});
        file.insert(file.end(), piece.begin(), piece.end());
    }
    return file;
}

// At 1 byte per pixel 16000² is 256,000,000 bytes, about 244 MiB, and is accepted, while 16500² is
// 272,250,000, about 260 MiB, and is not; true colour counts 3 bytes, so 9500² × 3 = 270,750,000
// is refused, and 16-bit gray is counted at 8 bits.
TEST(PreviewConvertTest, BitmapSizeJudgedBeforeDecoding) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool acceptable;
    };
    // Colour types are PNG's: 3 palette, 2 true colour, 0 gray. A palette with both tRNS and bKGD
    // counts as 24 bits, so at 9500² it is refused as true colour is; with tRNS alone it stays at
    // 8 bits.
    const Case cases[] = {
        {"8-bit palette of 16000 x 16000 (244 MiB at 8 bits)", pngStart(16000, 16000, 8, 3, {"PLTE"}), true},
        {"8-bit palette of 16500 x 16500 (260 MiB)", pngStart(16500, 16500, 8, 3, {"PLTE"}), false},
        {"65535 x 65535", pngStart(65535, 65535, 8, 3, {"PLTE"}), false},
        {"palette composited onto bKGD counts 24 bits", pngStart(9500, 9500, 8, 3, {"PLTE", "tRNS", "bKGD"}), false},
        {"palette with tRNS only stays 8 bits", pngStart(9500, 9500, 8, 3, {"PLTE", "tRNS"}), true},
        {"16-bit gray becomes 8 bits", pngStart(16000, 16000, 16, 0, {}), true},
        {"true colour of 9500 x 9500 (258 MiB at 24 bits)", pngStart(9500, 9500, 8, 2, {}), false},
        {"1,000,000 x 1 gray", pngStart(1000000, 1, 8, 0, {}), true},
        {"not a PNG header: left to the decoder", std::vector<uint8_t>(40, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A buffer too short to hold a PNG header is accepted, which leaves the refusal to the
        // decoder.
        EXPECT_EQ(previewBitmapAcceptable(c.file.data(), uint32_t(c.file.size())), c.acceptable);
    }
}

}  // namespace
