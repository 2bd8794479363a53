// The preview conversion: decodePreviewPng (file read, decode with the file's
// background, the tRNS chunk walk of copyPngAlphaToPalette) and
// blitBitmapToTexture into a palette texture.
//
// The last three input bytes are options: the texture's width and height (1
// to 64 each), and a mode byte. Mode bit 0 hands the input itself to
// copyPngAlphaToPalette and blitBitmapToTexture as both the PNG bytes and
// the bitmap block, for blocks the decoder would never make; bit 1 puts the
// texture's palette and pixels in blocks of their own, each of exactly its
// size, instead of one whole texture as the preview file holds it.
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "preview/preview_convert.h"
#include "serving/packed_file.h"

namespace {

enum : size_t {
    MaxInput = 1 << 20,
    OptionBytes = 3,
};

struct Texture {
    uint8_t* block;  // the whole texture, header first; null when in two blocks
    TextureView view;
};

// A texture as the preview file builder creates it: in one block of exactly
// its size, or its palette and pixels in two, so that a write past either
// is caught.
Texture makeTexture(uint32_t width, uint32_t height, bool twoBlocks) {
    Texture texture = {};
    if (twoBlocks) {
        uint8_t* palette = static_cast<uint8_t*>(calloc(1, TexturePaletteBytes));
        uint8_t* pixels = static_cast<uint8_t*>(calloc(1, width * height));
        fuzzCheck(palette != nullptr && pixels != nullptr, "texture allocation");
        texture.view = TextureView{palette, pixels, width, height};
        return texture;
    }
    uint32_t size = 0;
    fuzzCheck(paletteTextureSize(width, height, &size), "texture size");
    texture.block = static_cast<uint8_t*>(calloc(1, size));
    fuzzCheck(texture.block != nullptr && writePaletteTexture(texture.block, size, 0, width, height),
              "texture allocation");
    texture.view = paletteTextureView(texture.block, width, height);
    return texture;
}

// The header of a converted texture is never touched; palette and pixels are.
void checkAndFree(Texture& texture, uint32_t width, uint32_t height) {
    if (!texture.block) {
        free(texture.view.palette);
        free(texture.view.pixels);
        return;
    }
    const uint8_t* bytes = texture.block;
    fuzzCheck(memcmp(bytes, "WE00", 4) == 0 && bytes[7] == 8, "texture magic and kind stay");
    fuzzCheck(bytes[8] == (width & 0xFF) && bytes[10] == (height & 0xFF), "texture size stays");
    free(texture.block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < OptionBytes || size > MaxInput)
        return 0;
    const size_t bodySize = size - OptionBytes;
    const uint32_t width = data[bodySize] % 64 + 1;
    const uint32_t height = data[bodySize + 1] % 64 + 1;
    const uint8_t mode = data[bodySize + 2];
    Texture texture = makeTexture(width, height, (mode & 2) != 0);

    if (mode & 1) {
        // The input block stands for both the file and the bitmap.
        uint8_t* block = static_cast<uint8_t*>(malloc(bodySize ? bodySize : 1));
        fuzzCheck(block != nullptr, "block allocation");
        memcpy(block, data, bodySize);
        copyPngAlphaToPalette(data, static_cast<uint32_t>(bodySize), block, static_cast<uint32_t>(bodySize));
        blitBitmapToTexture(block, static_cast<uint32_t>(bodySize), texture.view);
        free(block);
    } else {
        const char16_t* path = writeScratchFile(nullptr, 0, data, bodySize);
        uint32_t dibSize = 0;
        void* dib = decodePreviewPng(path, &dibSize);
        fuzzCheck((dib == nullptr) == (dibSize == 0), "a bitmap comes with its size");
        if (dib) {
            fuzzCheck(dibSize >= 40 && dibSize <= PreviewBitmapByteLimit + (1u << 12), "bitmap size in bounds");
            blitBitmapToTexture(static_cast<const uint8_t*>(dib), dibSize, texture.view);
            free(dib);
        }
    }
    checkAndFree(texture, width, height);
    return 0;
}
