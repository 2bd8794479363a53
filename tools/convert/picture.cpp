// The pictures themselves: reading any picture with stb_image, scaling with
// stb_image_resize, quantizing with libimagequant, writing the palette PNG
// with libpng.
#include <libimagequant.h>
#include <png.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <new>
#include <unordered_set>

#include "convert.h"
#include "stb_image.h"
#include "stb_image_resize.h"

// Carries a preview picture through the converter's steps. Raw file bytes go to stb_image, which
// gives RGBA pixels; these are optionally scaled onto a canvas of a given size. libimagequant then
// quantizes them into a PalettePicture whose non-opaque entries come first, and libpng writes that
// as a palette PNG into memory. countColours decides both the bit depth asked for and whether
// quantizing dithers. colourError measures the result against the RGBA picture it was made from.
bool readWholeFile(const std::filesystem::path& file, uint64_t limit, std::vector<uint8_t>* bytes) {
    bytes->clear();
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    // tellg at the end gives the size, or -1 when the stream cannot seek, which fails here.
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > limit)
        return false;
    in.seekg(0, std::ios::beg);
    bytes->resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes->data()), size);
    // A short read, such as from a file that shrank meanwhile, reports false even though the
    // buffer was already resized.
    return in.gcount() == size;
}

bool writeWholeFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes, so a write error that shows only on the flush is still caught by the fail
    // check.
    out.close();
    return !out.fail();
}

const char* pictureFormat(const std::vector<uint8_t>& bytes) {
    const size_t n = bytes.size();
    const uint8_t* b = bytes.data();
    // Each format is known by a fixed signature at the file's start; a file shorter than a
    // signature never matches it.
    if (n >= 8 && memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0)
        return "PNG";
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return "JPEG";
    if (n >= 2 && b[0] == 'B' && b[1] == 'M')
        return "BMP";
    if (n >= 6 && (memcmp(b, "GIF87a", 6) == 0 || memcmp(b, "GIF89a", 6) == 0))
        return "GIF";
    return nullptr;
}

bool decodePicture(const std::vector<uint8_t>& bytes, RgbaPicture* picture, std::string* why) {
    if (bytes.empty()) {
        *why = "the file is empty";
        return false;
    }
    // stb_image takes the length as an int, hence the INT32_MAX bound as well.
    if (bytes.size() > PictureFileByteLimit || bytes.size() > INT32_MAX) {
        *why = "the file is larger than " + std::to_string(PictureFileByteLimit >> 20) + " MiB";
        return false;
    }
    const stbi_uc* data = bytes.data();
    const int length = static_cast<int>(bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    // The header alone gives the size, so a picture beyond the limits is refused before any pixels
    // are allocated.
    if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
        *why = std::string("the image library cannot read it (stb_image: ") + stbi_failure_reason() + ")";
        return false;
    }
    if (width <= 0 || height <= 0 || width > int(PictureSideLimit) || height > int(PictureSideLimit) ||
        uint64_t(width) * uint64_t(height) > PicturePixelLimit) {
        *why = "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
               ", larger than the converter takes (" + std::to_string(PictureSideLimit) + " pixels a side, " +
               std::to_string(PicturePixelLimit >> 20) + " million pixels)";
        return false;
    }
    // Asking for 4 channels makes stb_image expand gray, RGB and palette pictures to RGBA;
    // `channels` still receives the file's own count.
    stbi_uc* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
    if (!pixels) {
        *why = std::string("the image library cannot read it (stb_image: ") + stbi_failure_reason() + ")";
        return false;
    }
    picture->width = static_cast<uint32_t>(width);
    picture->height = static_cast<uint32_t>(height);
    picture->pixels.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
    stbi_image_free(pixels);
    return true;
}

bool fitPicture(const RgbaPicture& picture, uint32_t width, uint32_t height, RgbaPicture* fitted) {
    if (picture.width == 0 || picture.height == 0 || width == 0 || height == 0)
        return false;
    // The larger of the two scales that keep the whole picture inside.
    uint32_t w = width;
    uint32_t h = height;
    // Cross-multiplied aspect comparison. When the picture is relatively wider than the target,
    // the width fills it and the height is scaled, rounded to nearest by adding half the divisor.
    // Example: 200 x 100 into 64 x 64 gives h = (100*64*2 + 200) / 400 = 32 and w = 64.
    if (uint64_t(picture.width) * height > uint64_t(picture.height) * width) {
        h = static_cast<uint32_t>((uint64_t(picture.height) * width * 2 + picture.width) /
                                  (2 * uint64_t(picture.width)));
    } else {
        w = static_cast<uint32_t>((uint64_t(picture.width) * height * 2 + picture.height) /
                                  (2 * uint64_t(picture.height)));
    }
    // A very thin picture can round to 0: 1000 x 1 into 64 x 64 gives h = 1128 / 2000 = 0, raised
    // to 1.
    w = w < 1 ? 1 : w;
    h = h < 1 ? 1 : h;
    std::vector<uint8_t> scaled(size_t(w) * h * 4);
    // Channel 3 is alpha, and the strides of 0 mean tightly packed rows.
    if (!stbir_resize_uint8_srgb(picture.pixels.data(), int(picture.width), int(picture.height), 0, scaled.data(),
                                 int(w), int(h), 0, 4, 3, 0))
        return false;
    fitted->width = width;
    fitted->height = height;
    // The canvas starts all zero, which is fully transparent black. The scaled picture is copied
    // in centred; for the example above, left is 0 and top is 16.
    fitted->pixels.assign(size_t(width) * height * 4, 0);
    const uint32_t left = (width - w) / 2;
    const uint32_t top = (height - h) / 2;
    for (uint32_t y = 0; y < h; ++y)
        memcpy(&fitted->pixels[(size_t(top + y) * width + left) * 4], &scaled[size_t(y) * w * 4], size_t(w) * 4);
    return true;
}

namespace {

// Packs red, green, blue and alpha into one key so that countColours can count colours in a set.
uint32_t pixelKey(const uint8_t* p) {
    if (p[3] == 0)
        return 0;  // every fully transparent pixel is the same colour
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Owns the three libimagequant handles and destroys them, result first and attributes last, on
// every return of quantizePicture.
struct Quantizer {
    liq_attr* attr = nullptr;
    liq_image* image = nullptr;
    liq_result* result = nullptr;
    ~Quantizer() {
        if (result)
            liq_result_destroy(result);
        if (image)
            liq_image_destroy(image);
        if (attr)
            liq_attr_destroy(attr);
    }
};

const char* liqErrorText(liq_error error) {
    switch (error) {
        case LIQ_OUT_OF_MEMORY:
            return "out of memory";
        case LIQ_VALUE_OUT_OF_RANGE:
            return "a value out of range";
        case LIQ_BUFFER_TOO_SMALL:
            return "a buffer too small";
        case LIQ_INVALID_POINTER:
            return "an invalid pointer";
        case LIQ_UNSUPPORTED:
            return "unsupported";
        default:
            return "failed";
    }
}

// libpng's write callback: it appends each piece of output to the vector given as the io pointer.
void appendPng(png_structp png, png_bytep data, size_t length) {
    std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Output goes to memory, so a flush has nothing to do.
void flushNothing(png_structp) {}

}  // namespace

uint32_t countColours(const RgbaPicture& picture, uint32_t limit) {
    std::unordered_set<uint32_t> seen;
    const size_t count = size_t(picture.width) * picture.height;
    // The size test runs before each insert, so the set can reach limit + 1. With limit 256, a
    // picture of 1000 colours returns 257, which callers read as more than the limit.
    for (size_t i = 0; i < count && seen.size() <= limit; ++i)
        seen.insert(pixelKey(&picture.pixels[i * 4]));
    return static_cast<uint32_t>(seen.size());
}

bool quantizePicture(const RgbaPicture& picture, PalettePicture* result, std::string* why) {
    const size_t count = size_t(picture.width) * picture.height;
    // Fully transparent pixels are made one colour, so that none of them
    // takes a palette entry of its own.
    std::vector<uint8_t> pixels = picture.pixels;
    for (size_t i = 0; i < count; ++i) {
        if (pixels[i * 4 + 3] == 0)
            memset(&pixels[i * 4], 0, 4);
    }
    // With 256 colours or fewer, libimagequant keeps each of them as it is,
    // and there is no error to spread by dithering.
    const uint32_t colours = countColours(picture, 256);
    // Example: 12 colours give 4 bits, as do 15 opaque colours plus transparency; 17 colours give
    // 8 bits.
    const bool fourBits = colours <= 16;

    Quantizer q;
    q.attr = liq_attr_create();
    if (!q.attr) {
        *why = "libimagequant: out of memory";
        return false;
    }
    // Each step runs only while the previous ones succeeded, so the first error is the one
    // reported.
    liq_error error = liq_set_max_colors(q.attr, fourBits ? 16 : 256);
    if (error == LIQ_OK) {
        q.image = liq_image_create_rgba(q.attr, pixels.data(), int(picture.width), int(picture.height), 0);
        if (!q.image)
            error = LIQ_OUT_OF_MEMORY;
    }
    if (error == LIQ_OK)
        error = liq_image_quantize(q.image, q.attr, &q.result);
    if (error == LIQ_OK)
        error = liq_set_dithering_level(q.result, colours <= 256 ? 0.0f : 1.0f);
    std::vector<uint8_t> indices(count);
    if (error == LIQ_OK)
        error = liq_write_remapped_image(q.result, q.image, indices.data(), indices.size());
    // A palette of 0 entries, or of more than the 256 the order table holds, is refused as well.
    const liq_palette* palette = error == LIQ_OK ? liq_get_palette(q.result) : nullptr;
    if (error != LIQ_OK || !palette || palette->count == 0 || palette->count > 256) {
        *why = std::string("libimagequant: ") + (error != LIQ_OK ? liqErrorText(error) : "no palette");
        return false;
    }

    // Entries with transparency first, each group in libimagequant's order.
    uint8_t order[256];
    uint32_t placed = 0;
    // Pass 0 numbers the entries with alpha below 255, and pass 1 the opaque ones, each in
    // ascending k. Example: alphas 255, 0, 128 give order 2, 0, 1.
    for (int opaque = 0; opaque < 2; ++opaque) {
        for (uint32_t k = 0; k < palette->count; ++k) {
            if ((palette->entries[k].a == 255) == (opaque == 1))
                order[k] = static_cast<uint8_t>(placed++);
        }
    }
    result->width = picture.width;
    result->height = picture.height;
    // The depth follows the palette libimagequant made, which can hold fewer entries than were
    // allowed.
    result->bitDepth = palette->count <= 16 ? 4 : 8;
    result->palette.assign(size_t(palette->count) * 4, 0);
    for (uint32_t k = 0; k < palette->count; ++k) {
        const liq_color& c = palette->entries[k];
        uint8_t* entry = &result->palette[size_t(order[k]) * 4];
        entry[0] = c.r;
        entry[1] = c.g;
        entry[2] = c.b;
        entry[3] = c.a;
    }
    for (uint8_t& index : indices)
        index = order[index < palette->count ? index : 0];
    result->indices = std::move(indices);
    return true;
}

namespace {

// The palette, the transparency of its first `alphaCount` entries and the
// rows (one index a byte), through libpng. Nothing here changes after the
// setjmp: only libpng's own frames lie between a libpng error and it.
bool writePalettePng(const PalettePicture& picture, const png_color* colours, uint32_t entries, const png_byte* alphas,
                     uint32_t alphaCount, png_bytep* rows, std::vector<uint8_t>* png) {
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!writer)
        return false;
    png_infop info = png_create_info_struct(writer);
    // libpng jumps back here on any error raised after this point, and the structs are destroyed
    // there. A null info takes the same cleanup path.
    if (!info || setjmp(png_jmpbuf(writer)) != 0) {
        png_destroy_write_struct(&writer, &info);
        return false;
    }
    png_set_write_fn(writer, png, appendPng, flushNothing);
    png_set_IHDR(writer, info, picture.width, picture.height, int(picture.bitDepth), PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(writer, info, colours, int(entries));
    if (alphaCount > 0)
        png_set_tRNS(writer, info, alphas, int(alphaCount), nullptr);
    png_set_compression_level(writer, 9);
    png_set_filter(writer, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);  // the usual choice for palette pictures
    png_write_info(writer, info);
    png_set_packing(writer);  // one index a byte in, two a byte out at 4 bits
    png_write_image(writer, rows);
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    return true;
}

}  // namespace

bool encodePalettePng(const PalettePicture& picture, std::vector<uint8_t>* png) {
    png->clear();
    // Four bytes make an entry; a trailing partial entry is ignored.
    const uint32_t entries = static_cast<uint32_t>(picture.palette.size() / 4);
    if (entries == 0 || entries > 256 || (picture.bitDepth == 4 && entries > 16) ||
        picture.indices.size() != size_t(picture.width) * picture.height)
        return false;
    png_color colours[256];
    png_byte alphas[256];
    uint32_t alphaCount = 0;  // through the last entry that is not opaque
    for (uint32_t k = 0; k < entries; ++k) {
        colours[k].red = picture.palette[k * 4];
        colours[k].green = picture.palette[k * 4 + 1];
        colours[k].blue = picture.palette[k * 4 + 2];
        alphas[k] = picture.palette[k * 4 + 3];
        // With quantizePicture's order, this is the count of non-opaque entries: alphas 0, 128,
        // 255, 255 give alphaCount 2.
        if (alphas[k] != 255)
            alphaCount = k + 1;
    }
    std::vector<png_bytep> rows(picture.height);
    // Each row points straight into the index vector, one byte an index; at 4 bits libpng packs
    // two indices a byte itself.
    for (uint32_t y = 0; y < picture.height; ++y)
        rows[y] = const_cast<png_bytep>(&picture.indices[size_t(y) * picture.width]);
    if (!writePalettePng(picture, colours, entries, alphas, alphaCount, rows.data(), png)) {
        png->clear();
        return false;
    }
    return true;
}

ColourError colourError(const RgbaPicture& source, const PalettePicture& result) {
    ColourError error{0.0, 0, 0};
    const size_t count = size_t(source.width) * source.height;
    // Pictures of different sizes give a zero error with no opaque pixels counted.
    if (result.width != source.width || result.height != source.height || result.indices.size() != count)
        return error;
    const uint32_t entries = static_cast<uint32_t>(result.palette.size() / 4);
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &source.pixels[i * 4];
        // Only pixels fully opaque in the source count, and an index past the palette is skipped.
        if (p[3] != 255 || result.indices[i] >= entries)
            continue;
        const uint8_t* q = &result.palette[size_t(result.indices[i]) * 4];
        for (int c = 0; c < 3; ++c) {
            const uint32_t d = p[c] > q[c] ? p[c] - q[c] : q[c] - p[c];
            sum += d;
            error.maximum = d > error.maximum ? d : error.maximum;
        }
        ++error.opaquePixels;
    }
    // The mean is taken over every channel of every counted pixel: one pixel off by 3, 0 and 6
    // gives a mean of 3 and a maximum of 6.
    if (error.opaquePixels > 0)
        error.mean = double(sum) / double(error.opaquePixels * 3);
    return error;
}
