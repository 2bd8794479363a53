// The game's packed file formats, as the module writes them: the compressed
// container (PackedFile), the bundle of sub-files inside it (MultiFileBin) and
// the palette texture sub-file (PaletteTexture). All integers little-endian.
//
// Every writer here takes the caller's buffer and its size, checks the whole
// write against that size first, and writes nothing when it does not fit.
#pragma once

#include <stdint.h>

#include "core/bytes.h"
#include "preview/preview_convert.h"

struct DeferredLog;

// ---- PackedFile: a 16-byte header, then a zlib stream (RFC 1950). ----
//  0  8  magic 00 01 01 57 45 53 59 53 (00 01 01 "WESYS")
//  8  4  compressedSize: length of the stream that starts at 16
// 12  4  uncompressedSize: length of the payload the stream inflates to
// A PackedFile the module writes is exactly 16 + compressedSize bytes.

enum : uint32_t { PackedFileHeaderSize = 16 };

extern const uint8_t PackedFileMagic[8];

// Writes the 16-byte header at the start of `block`.
bool writePackedFileHeader(uint8_t* block, uint32_t blockSize, uint32_t compressedSize, uint32_t uncompressedSize);

// Length of the block packPayload reserves for `length` payload bytes: the
// header plus zlib's worst case for the stream (compressBound), so that the
// PackedFile fills the block but for a few bytes per 16 KiB of payload. False
// when it does not fit in 32 bits.
bool packedBlockSize(uint32_t length, uint32_t* blockSize);

// Packs `length` payload bytes at zlib's default level (compress) into
// `block`: the stream from byte 16 on, into the blockSize - 16 bytes that
// follow the header, then the header. Returns 0 (zlib's Z_OK) with
// *packedLength = 16 + compressedSize. Otherwise returns the failing result
// code (zlib's, or Z_BUF_ERROR for a block shorter than the header), logs
// "BIN re-compression failed. retval=%d" with it, and leaves *packedLength
// unchanged; the block's bytes are then undefined.
int32_t packPayloadInto(const uint8_t* payload, uint32_t length, uint8_t* block, uint32_t blockSize,
                        uint32_t* packedLength, DeferredLog* later = nullptr);

// Packs `length` payload bytes at zlib's default level into a new zero-filled
// block of packedBlockSize bytes from the process heap. Returns 0 with
// *packed (release it with platformHeapFree) and *packedLength = 16 +
// compressedSize, the length of the PackedFile at the start of the block.
// Otherwise returns the result code (Z_MEM_ERROR when the block's size
// overflows or it cannot be reserved), having logged "BIN re-compression
// failed. retval=%d", and *packed is null. Both log at once, or into `later`
// when called with a lock held.
int32_t packPayload(const uint8_t* payload, uint32_t length, uint8_t** packed, uint32_t* packedLength,
                    DeferredLog* later = nullptr);

// ---- A PackedFile of stored blocks, written as its payload is made. ----
// The stream holds the payload as it is, in deflate's stored blocks:
//  78 01  zlib's header (deflate, 32 KiB window, the fastest level)
//  then blocks of 65535 payload bytes, the last one holding the rest (an
//  empty payload: one empty block), each after a 5-byte header:
//     1  01 for the last block, 00 for the others (BFINAL, BTYPE 00, padding)
//     2  LEN, the block's payload bytes     2  NLEN, LEN's complement
//  4      the payload's Adler-32, most significant byte first
// These are the bytes zlib's compress2 at level 0 makes of the payload given
// compressBound's room; the payload is appended piece by piece, each piece
// copied once into place, and the checksum (zlib's adler32) follows it.

enum : uint32_t {
    StoredBlockMaxBytes = 65535,
    StoredBlockHeaderSize = 5,
};

// Length of the PackedFile, header included, whose stream stores `length`
// payload bytes; false when it does not fit in 32 bits.
bool storedPackedLength(uint32_t length, uint32_t* packedLength);

// The writer of one stored PackedFile into a block the caller holds.
struct StoredPackWriter {
    uint8_t* block;
    uint32_t blockSize;
    uint32_t payloadLength;  // announced in the header; exactly this much is appended
    uint32_t appended;       // payload bytes appended so far
    uint32_t at;             // where the next byte goes in the block
    uint32_t adler;          // Adler-32 of the bytes appended so far
};

// Starts the PackedFile of a payload of `payloadLength` bytes at the start of
// `block`: the 16-byte header and zlib's. False, with nothing written, when
// the block is shorter than storedPackedLength.
bool storedPackBegin(StoredPackWriter* writer, uint8_t* block, uint32_t blockSize, uint32_t payloadLength);
// Appends the next `count` payload bytes, each block's header before its
// first byte. False, with nothing written, when they would pass the payload's
// length.
bool storedPackAppend(StoredPackWriter* writer, const uint8_t* bytes, uint32_t count);
// Ends the stream with the checksum once the whole payload is appended and
// sets *packedLength to storedPackedLength. False, with nothing written, when
// payload bytes are missing.
bool storedPackFinish(StoredPackWriter* writer, uint32_t* packedLength);

// ---- MultiFileBin: the payload of every PackedFile the module serves. ----
//  0  4  fileCount
//  4  4  tableOffset: always 8
//  8  12 x fileCount  entries: dataOffset, dataSize, nameOffset (offsets from
//                     the start of the bin; nameOffset F0 FF FF FF: no name)
// The module's bins put the sub-files back to back from the end of the table,
// then (when the sub-files are named) one 32-byte name slot per sub-file; a bin
// without names ends with its last sub-file.

enum : uint32_t {
    MultiFileBinTableOffset = 8,
    MultiFileBinEntrySize = 12,
    MultiFileBinNameSlotSize = 32,
    MultiFileBinNoName = 0xFFFFFFF0u,  // F0 FF FF FF, -16 as a signed value
};

struct MultiFileBinEntry {
    uint32_t dataOffset;
    uint32_t dataSize;
    uint32_t nameOffset;
};

// 8 + 12 x fileCount: where the first sub-file starts.
bool multiFileBinTableEnd(uint32_t fileCount, uint32_t* end);
// Length of a bin of `fileCount` sub-files holding `subFileBytes` in all, laid
// out back to back, with one name slot per sub-file when `named`.
bool multiFileBinSize(uint32_t fileCount, uint32_t subFileBytes, bool named, uint32_t* size);

// The 8 bytes of a bin's header and the 12 bytes of one table entry, for a
// bin written piece by piece in its order (the writers below check a bin
// held whole).
void encodeMultiFileBinHeader(uint32_t fileCount, uint8_t* header);
void encodeMultiFileBinEntry(const MultiFileBinEntry& entry, uint8_t* bytes);

// Writes fileCount and tableOffset; the whole table must fit in the bin.
bool writeMultiFileBinHeader(uint8_t* bin, uint32_t binSize, uint32_t fileCount);
// Writes entry `index` of a bin whose header is written. The entry must be in
// the table, its sub-file inside the bin after the table, and its name (unless
// MultiFileBinNoName) start inside the bin.
bool writeMultiFileBinEntry(uint8_t* bin, uint32_t binSize, uint32_t index, const MultiFileBinEntry& entry);
// Copies `name` and its NUL to `offset`; they must fit in `room` bytes and in
// the bin. Name slots pass MultiFileBinNameSlotSize.
bool writeMultiFileBinName(uint8_t* bin, uint32_t binSize, uint32_t offset, uint32_t room, const char* name);

// ---- PaletteTexture: the preview pictures' sub-files. ----
//  0  4     magic "WE00" (57 45 30 30)
//  4  4     kind bytes 00 00 03 08: a palette texture
//  8  2     width     10  2  height
// 12  2     paletteOffset: 16
// 14  2     pixelOffset: 1040
// 16  1024  palette: 256 entries of red, green, blue, alpha (255 opaque)
// 1040      width x height pixels, one palette index each, rows top down

enum : uint32_t {
    PaletteTextureHeaderSize = 16,
    PaletteTexturePaletteOffset = 16,
    PaletteTexturePaletteSize = 1024,
    PaletteTexturePixelOffset = 1040,
    PaletteTextureMaxSide = 65535,  // width and height are 16-bit fields
};

extern const uint8_t TextureMagic[4];                // "WE00", common to every texture kind
extern const uint8_t PaletteTextureKind[4];          // 00 00 03 08
extern const uint8_t PaletteTextureCreatedEntry[4];  // palette entry 0 when created: 40, 40, 40, opaque

// 1040 + width x height; false for a side above 65535.
bool paletteTextureSize(uint32_t width, uint32_t height, uint32_t* size);
// Writes a texture as created at `offset`: the header, palette entry 0 as
// 28 28 28 FF, every other palette byte and every pixel 0. Unconverted, it
// shows every pixel in opaque dark grey.
bool writePaletteTexture(uint8_t* buffer, uint32_t bufferSize, uint32_t offset, uint32_t width, uint32_t height);
// The same for a texture whose bytes are all zero already (a zero-filled
// payload): writes only the header and palette entry 0.
bool writePaletteTextureHeader(uint8_t* buffer, uint32_t bufferSize, uint32_t offset, uint32_t width, uint32_t height);
// The palette and pixels of the texture of width x height that starts at
// `texture`, for the preview conversion to fill; the caller holds the whole
// texture (paletteTextureSize bytes).
TextureView paletteTextureView(uint8_t* texture, uint32_t width, uint32_t height);
