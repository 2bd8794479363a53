// quindral-convert: makes every preview picture of a GDB\balls folder that
// the module would leave dark grey or show wrongly into a palette PNG that
// the module converts, judged by the module's own decoding.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

enum : uint32_t {
    // Pictures beyond these are not read: no preview needs them, and the
    // converter would need gigabytes for them.
    PictureFileByteLimit = 256u << 20,
    PictureSideLimit = 16384,
    PicturePixelLimit = 32u << 20,
};

// A picture as 8-bit red, green, blue and alpha, top row first.
struct RgbaPicture {
    uint32_t width;
    uint32_t height;
    std::vector<uint8_t> pixels;  // 4 bytes a pixel
};

// A palette picture: one palette index a pixel, top row first.
struct PalettePicture {
    uint32_t width;
    uint32_t height;
    uint32_t bitDepth;             // 4 or 8, as the PNG is written
    std::vector<uint8_t> palette;  // red, green, blue, alpha an entry; at most 16 or 256 entries
    std::vector<uint8_t> indices;
};

// The quantization's difference from the picture it was made from, per
// colour channel (red, green, blue) over the pixels that are opaque in it.
struct ColourError {
    double mean;       // in 1/255 steps
    uint32_t maximum;  // in 1/255 steps
    uint64_t opaquePixels;
};

// What the module makes of a picture file: the palette texture it fills,
// at the size it was given, each pixel shown as its palette entry.
struct ModuleView {
    bool converts;        // the decoder made a 4- or 8-bit bitmap, which fills the texture
    uint32_t bitCount;    // of the decoded bitmap; 0 when the module decoded nothing
    uint32_t width;       // of the decoded bitmap
    uint32_t height;      // of the decoded bitmap
    RgbaPicture texture;  // empty unless `converts`
};

// Whole files through the standard library (wide paths on Windows). False
// when the file cannot be read whole or is larger than `limit`.
bool readWholeFile(const std::filesystem::path& file, uint64_t limit, std::vector<uint8_t>* bytes);
bool writeWholeFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);

// "PNG", "JPEG", "BMP" or "GIF" by the file's first bytes, or null.
const char* pictureFormat(const std::vector<uint8_t>& bytes);

// Decodes a PNG, JPEG, BMP or GIF (its first frame) with stb_image. False,
// with the reason, when it cannot or the picture is beyond the limits.
bool decodePicture(const std::vector<uint8_t>& bytes, RgbaPicture* picture, std::string* why);

// Scales the picture to fit width x height with stb_image_resize (its
// default filters, in linear light, alpha-weighted), keeping its aspect
// ratio, centred on a transparent canvas of exactly that size.
bool fitPicture(const RgbaPicture& picture, uint32_t width, uint32_t height, RgbaPicture* fitted);

// Number of distinct colours, every fully transparent pixel counting as one
// colour; counting stops beyond `limit`.
uint32_t countColours(const RgbaPicture& picture, uint32_t limit);

// Quantizes with libimagequant into at most 16 colours (4 bits) when the
// picture has no more, else 256 (8 bits). Entries with transparency come
// first, so that the PNG's tRNS chunk stays short.
bool quantizePicture(const RgbaPicture& picture, PalettePicture* result, std::string* why);

// The palette PNG: IHDR, PLTE, tRNS when an entry is not opaque, IDAT, IEND.
// No bKGD: the module's decoder would composite the picture onto it.
bool encodePalettePng(const PalettePicture& picture, std::vector<uint8_t>* png);

ColourError colourError(const RgbaPicture& source, const PalettePicture& result);

// Runs the module's decodePreviewPng and blitBitmapToTexture over the file,
// into a texture of width x height. False when no texture of that size can
// be had.
bool viewThroughModule(const std::filesystem::path& file, uint32_t width, uint32_t height, ModuleView* view);

// Pixels of `picture` (within the texture) that the texture does not show:
// a transparent pixel must stay transparent, any other must keep its colour
// and alpha within 1 step (16-bit samples are cut to 8 bits either way).
// `alphaDiffers` tells whether any of them lost or gained transparency.
uint64_t differingPixels(const RgbaPicture& picture, const ModuleView& view, bool* alphaDiffers);

// The whole converter: options and folder as on the command line (without
// the program's name), its lines written to `out`. Returns the exit status
// (see usage in quindral_convert.cpp).
int runConvert(const std::vector<std::string>& args, FILE* out);
