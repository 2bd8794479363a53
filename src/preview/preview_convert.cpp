/*
 * Turns preview PNG files into palette textures. convertPreviewImages asks for one entry at a
 * time, and decodePreviewPng reads the whole file into the process heap with readFileBytes. It
 * refuses pictures whose bitmap would be too large through previewBitmapAcceptable, then lets the
 * pngdib decoder make a bitmap block from the bytes in memory. copyPngAlphaToPalette then writes
 * the tRNS alpha into that block's palette, and blitBitmapToTexture copies palette and pixels into
 * the texture. viewBitmap is the single parser of bitmap blocks, checking every part against the
 * block's size before either of its users touches a byte.
 */
#include "preview/preview_convert.h"

#include <stdlib.h>
#include <string.h>

#include "core/bytes.h"
#include "core/file_read.h"
#include "platform/platform.h"
#include "soft/pngdib/pngdib.h"

namespace {

enum : uint32_t {
    // The smallest header a bitmap block may have; every field viewBitmap reads ends within these
    // bytes.
    BitmapHeaderBytes = 40,
    // Room given to the decoder for its message text.
    MessageBytes = 200,
    PngSignatureBytes = 8,
};

// Width and height are signed in the header; a negative height (rows top down) is refused by
// viewBitmap.
int32_t loadLe32Signed(const uint8_t* at) {
    return static_cast<int32_t>(loadLe32(at));
}

// The parts of a bitmap block this code reads, each checked against the
// block's size.
struct BitmapView {
    uint32_t width;
    uint32_t height;
    uint32_t bitCount;
    uint32_t paletteEntries;  // 0 for bitmaps without a palette
    const uint8_t* palette;
    uint32_t stride;
    const uint8_t* bits;
};

// Example: 8 bits, width 10, height 3, colorsUsed 0 gives 256 entries and 1024 palette bytes;
// rowBits 80 gives a stride of (80+31)/32*4 = 12, and 36 pixel bytes start at header+1024. Only 8
// bits or fewer get a palette.
bool viewBitmap(const uint8_t* dib, uint32_t dibSize, BitmapView* view) {
    if (!dib || dibSize < BitmapHeaderBytes)
        return false;
    const uint32_t headerSize = loadLe32(dib);
    const int32_t width = loadLe32Signed(dib + 4);
    const int32_t height = loadLe32Signed(dib + 8);
    const uint32_t bitCount = loadLe16(dib + 14);
    const uint32_t colorsUsed = loadLe32(dib + 32);
    if (headerSize < BitmapHeaderBytes || headerSize > dibSize || width <= 0 || height <= 0)
        return false;
    uint32_t entries = 0;
    if (bitCount <= 8)
        entries = colorsUsed != 0 ? colorsUsed : 1u << bitCount;
    uint32_t paletteBytes = 0;
    if (!mulU32(entries, 4, &paletteBytes) || !rangeFits(dibSize, headerSize, paletteBytes))
        return false;
    uint32_t rowBits = 0;
    // Keeps the +31 below from wrapping around.
    if (!mulU32(bitCount, static_cast<uint32_t>(width), &rowBits) || rowBits > UINT32_MAX - 31)
        return false;
    // Each row is padded to a whole number of 4-byte words.
    const uint32_t stride = (rowBits + 31) / 32 * 4;
    uint32_t bitsSize = 0;
    if (!mulU32(stride, static_cast<uint32_t>(height), &bitsSize))
        return false;
    const uint32_t bitsOffset = headerSize + paletteBytes;
    if (!rangeFits(dibSize, bitsOffset, bitsSize))
        return false;
    *view = BitmapView{static_cast<uint32_t>(width),
                       static_cast<uint32_t>(height),
                       bitCount,
                       entries,
                       dib + headerSize,
                       stride,
                       dib + bitsOffset};
    return true;
}

// Offset of the first chunk of `type` within the file, or 0 when there is
// none. Positions are 64-bit: a chunk length near 4 GiB must not wrap around.
uint64_t findChunk(const uint8_t* bytes, uint32_t count, const char* type) {
    // Each chunk takes its data length plus 12 bytes: length, type and CRC. A chunk is tested only
    // when its length and type lie inside the file, and the CRC is not checked. Offset 0 falls
    // within the signature, so it can mean "none".
    for (uint64_t at = PngSignatureBytes; at + 8 <= count;) {
        if (memcmp(bytes + at + 4, type, 4) == 0)
            return at;
        at += uint64_t(loadBe32(bytes + at)) + 12;
    }
    return 0;
}

}  // namespace

bool previewBitmapAcceptable(const uint8_t* bytes, uint32_t count) {
    // Signature, then the IHDR chunk: length, "IHDR", width, height, depth, colour type.
    if (count < 26 || memcmp(bytes + 12, "IHDR", 4) != 0)
        return true;  // the decoder rejects it
    const uint64_t width = loadBe32(bytes + 16);
    const uint64_t height = loadBe32(bytes + 20);
    const uint8_t colourType = bytes[25];
    // The widest bitmap the decoder makes of it with the file's background:
    // gray and palette pictures stay at 8 bits or fewer, except a palette
    // whose transparency is composited onto its bKGD colour; the rest is 24.
    uint64_t bits = 24;
    // Example: a 24-bit estimate for 10000 x 10000 gives a stride of 30000 and 300,001,064 bytes,
    // above the limit; 8 bits at 1000 x 1000 gives 1,001,064 and passes. The sums are 64-bit, so
    // no 32-bit size can wrap them.
    if (colourType == 0 || (colourType == 3 && !(findChunk(bytes, count, "tRNS") && findChunk(bytes, count, "bKGD"))))
        bits = 8;
    const uint64_t stride = (bits * width + 31) / 32 * 4;
    // The header plus a full 256-entry palette, counted even for bitmaps without one, so the
    // estimate errs high.
    const uint64_t header = 40 + 4 * 256;
    return stride * height + header <= PreviewBitmapByteLimit;
}

bool readFileBytes(const char16_t* path, uint8_t** bytes, uint32_t* count) {
    if (!path || path[0] == 0)
        return false;
    PlatformHandle file = platformOpenRead(path);
    if (file == PLATFORM_INVALID_HANDLE)
        return false;
    uint32_t size = 0;
    uint8_t* block = nullptr;
    // An empty or oversized file is refused before any block is allocated for it.
    bool ok = platformFileSize(file, &size) && size != 0 && size <= PreviewFileByteLimit;
    if (ok) {
        block = static_cast<uint8_t*>(platformHeapAlloc(size));
        ok = block != nullptr;
    }
    uint32_t held = 0;
    // A short read counts as a failure.
    ok = ok && readFileInto(file, block, size, &held) && held == size;
    platformCloseHandle(file);
    if (ok) {
        *bytes = block;
        *count = size;
        return true;
    }
    if (block)
        platformHeapFree(block);
    return false;
}

void* decodePreviewPng(const char16_t* path, uint32_t* size) {
    *size = 0;
    // calloc leaves every record field unset to zero; from here on, each path destroys the record.
    PngDibRecord* record = static_cast<PngDibRecord*>(calloc(1, sizeof(PngDibRecord)));
    if (!record)
        return nullptr;
    record->type = pngdib_record_type;
    record->message = static_cast<char*>(calloc(1, MessageBytes));
    uint8_t* bytes = nullptr;
    uint32_t count = 0;
    if (!record->message || !readFileBytes(path, &bytes, &count)) {
        pngdib_destroy(record);
        return nullptr;
    }
    void* dib = nullptr;
    uint32_t dibSize = 0;
    // The decoder takes an int32_t size, so a larger count is never handed to it.
    if (count <= INT32_MAX && previewBitmapAcceptable(bytes, count)) {
        record->input_mode = input_memory;
        record->input_buffer = bytes;
        record->input_size = static_cast<int32_t>(count);
        // Transparent pixels get the file's bKGD colour, which is what previewBitmapAcceptable
        // estimates for.
        record->use_file_background = 1;
        pngdib_decode(record);
        dib = record->dib;
        dibSize = record->dib_size;
    }
    pngdib_destroy(record);
    if (dib)
        copyPngAlphaToPalette(bytes, count, static_cast<uint8_t*>(dib), dibSize);
    platformHeapFree(bytes);
    if (dib)
        *size = dibSize;
    return dib;
}

// Example: a tRNS chunk of 3 bytes with a 16-entry palette sets the alpha of entries 0 to 2 from
// the chunk and of entries 3 to 15 to 255. The chunk's length is cut to what the file holds and to
// the palette's size.
void copyPngAlphaToPalette(const uint8_t* bytes, uint32_t count, uint8_t* dib, uint32_t dibSize) {
    BitmapView view;
    if (!viewBitmap(dib, dibSize, &view) || view.paletteEntries == 0)
        return;
    uint8_t* palette = const_cast<uint8_t*>(view.palette);  // inside `dib`, which is ours to write
    uint32_t given = 0;                                     // entries whose alpha the chunk gives
    const uint64_t at = findChunk(bytes, count, "tRNS");
    if (at != 0) {
        // Cannot underflow: findChunk returns only offsets whose first 8 bytes lie within `count`.
        const uint64_t available = count - (at + 8);
        const uint32_t length = loadBe32(bytes + at);
        uint64_t usable = length < available ? length : available;
        if (usable > view.paletteEntries)
            usable = view.paletteEntries;
        for (uint32_t k = 0; k < usable; ++k)
            palette[4 * k + 3] = bytes[at + 8 + k];
        given = static_cast<uint32_t>(usable);
    }
    for (uint32_t k = given; k < view.paletteEntries; ++k)
        palette[4 * k + 3] = 255;
}

void blitBitmapToTexture(const uint8_t* dib, uint32_t dibSize, const TextureView& texture) {
    BitmapView view;
    if (!viewBitmap(dib, dibSize, &view) || (view.bitCount != 4 && view.bitCount != 8))
        return;

    // Cleared first, so texture entries beyond the bitmap's palette are all zero.
    memset(texture.palette, 0, TexturePaletteBytes);
    const uint32_t entries = view.paletteEntries < TexturePaletteEntries ? view.paletteEntries : TexturePaletteEntries;
    for (uint32_t k = 0; k < entries; ++k) {
        const uint8_t* quad = view.palette + 4 * k;  // blue, green, red, alpha
        uint8_t* entry = texture.palette + 4 * k;
        entry[0] = quad[2];
        entry[1] = quad[1];
        entry[2] = quad[0];
        entry[3] = quad[3];
    }

    // Clipped to the smaller size on each axis; texture pixels outside the copied area keep their
    // contents.
    const uint32_t w = texture.width < view.width ? texture.width : view.width;
    const uint32_t h = texture.height < view.height ? texture.height : view.height;
    for (uint32_t r = 0; r < h; ++r) {
        const uint8_t* row = view.bits + size_t(view.height - 1 - r) * view.stride;  // rows are stored bottom-up
        uint8_t* out = texture.pixels + size_t(r) * texture.width;
        if (view.bitCount == 8) {
            memcpy(out, row, w);
        } else {
            // Two pixels a byte, the left one in the high nibble.
            for (uint32_t b = 0; b < w / 2; ++b) {
                out[2 * b] = row[b] >> 4;
                out[2 * b + 1] = row[b] & 0x0F;
            }
            if (w % 2 != 0)
                out[w - 1] = row[w / 2] >> 4;
        }
    }
}

void convertPreviewImages(uint32_t count, PreviewEntryFn entry, void* context) {
    // An entry whose path or decode fails is skipped; each bitmap is freed before the next entry
    // is asked for.
    for (uint32_t i = 0; i < count; ++i) {
        TextureView texture = {};
        const char16_t* path = entry(context, i, &texture);
        if (!path)
            continue;
        uint32_t dibSize = 0;
        void* dib = decodePreviewPng(path, &dibSize);
        if (!dib)
            continue;
        blitBitmapToTexture(static_cast<const uint8_t*>(dib), dibSize, texture);
        free(dib);
    }
}
