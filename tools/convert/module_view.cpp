// What the module shows of a picture: its own decodePreviewPng and
// blitBitmapToTexture, into a palette texture as the preview file holds it.
#include <stdlib.h>
#include <string.h>

#include "convert.h"
#include "preview/preview_convert.h"
#include "serving/packed_file.h"

// Shows a picture file as the module would. It lays out a blank palette texture of width x height,
// lets the module's decodePreviewPng turn the file into a bitmap, and lets blitBitmapToTexture
// fill the texture from that bitmap. The bitmap's bit count and size come from its header. Only
// for a 4- or 8-bit bitmap is the texture expanded into an RGBA picture, each pixel taken as its
// palette entry. differingPixels then compares such a view with the picture the converter decoded
// itself.
bool viewThroughModule(const std::filesystem::path& file, uint32_t width, uint32_t height, ModuleView* view) {
    view->converts = false;
    view->bitCount = 0;
    view->width = 0;
    view->height = 0;
    view->texture = RgbaPicture{0, 0, {}};
    uint32_t textureSize = 0;
    if (width == 0 || height == 0 || width > PaletteTextureMaxSide || height > PaletteTextureMaxSide ||
        !paletteTextureSize(width, height, &textureSize))
        return false;
    std::vector<uint8_t> texture(textureSize, 0);
    if (!writePaletteTexture(texture.data(), textureSize, 0, width, height))
        return false;

    const std::u16string path = file.u16string();
    uint32_t dibSize = 0;
    // A file the module cannot decode still gives a view: converts stays false and bitCount 0.
    void* dib = decodePreviewPng(path.c_str(), &dibSize);
    if (!dib)
        return true;
    const uint8_t* header = static_cast<const uint8_t*>(dib);
    // The bitmap header holds the width at byte 4, the height at byte 8 and the bit count at byte
    // 14, all little-endian.
    if (dibSize >= 40) {
        view->bitCount = header[14] | header[15] << 8;
        view->width = loadLe32(header + 4);
        view->height = loadLe32(header + 8);
    }
    blitBitmapToTexture(header, dibSize, paletteTextureView(texture.data(), width, height));
    free(dib);
    view->converts = view->bitCount == 4 || view->bitCount == 8;
    if (!view->converts)
        return true;

    const uint8_t* palette = texture.data() + PaletteTexturePaletteOffset;  // red, green, blue, alpha
    const uint8_t* pixels = texture.data() + PaletteTexturePixelOffset;
    view->texture.width = width;
    view->texture.height = height;
    view->texture.pixels.resize(size_t(width) * height * 4);
    for (size_t i = 0; i < size_t(width) * height; ++i)
        memcpy(&view->texture.pixels[i * 4], palette + size_t(pixels[i]) * 4, 4);
    return true;
}

uint64_t differingPixels(const RgbaPicture& picture, const ModuleView& view, bool* alphaDiffers) {
    *alphaDiffers = false;
    // A view that does not convert counts every pixel of the picture as differing.
    if (!view.converts)
        return uint64_t(picture.width) * picture.height;
    uint32_t w = picture.width < view.texture.width ? picture.width : view.texture.width;
    uint32_t h = picture.height < view.texture.height ? picture.height : view.texture.height;
    // Only the area covered by the picture, the texture and the decoded bitmap is compared: a 100
    // x 80 picture against a 64 x 64 texture compares 64 x 64.
    w = view.width < w ? view.width : w;
    h = view.height < h ? view.height : h;
    uint64_t differing = 0;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = &picture.pixels[(size_t(y) * picture.width + x) * 4];
            const uint8_t* t = &view.texture.pixels[(size_t(y) * view.texture.width + x) * 4];
            if (p[3] == 0 && t[3] == 0)
                continue;
            bool same = true;
            for (int c = 0; c < 4; ++c)
                same = same && (p[c] > t[c] ? p[c] - t[c] : t[c] - p[c]) <= 1;
            if (!same) {
                ++differing;
                *alphaDiffers = *alphaDiffers || (p[3] > t[3] ? p[3] - t[3] : t[3] - p[3]) > 1;
            }
        }
    }
    return differing;
}
