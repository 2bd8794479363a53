// The packed file formats: header, bundle and texture writers, and the packing
// of a payload into a PackedFile over zlib.
#include "serving/packed_file.h"

#include <string.h>
#include <zlib.h>

#include "core/log.h"
#include "platform/platform.h"

const uint8_t PackedFileMagic[8] = {0x00, 0x01, 0x01, 'W', 'E', 'S', 'Y', 'S'};
const uint8_t TextureMagic[4] = {'W', 'E', '0', '0'};
const uint8_t PaletteTextureKind[4] = {0x00, 0x00, 0x03, 0x08};
const uint8_t PaletteTextureCreatedEntry[4] = {0x28, 0x28, 0x28, 0xFF};

// Only the header's own fit is checked. Callers at 496 and 559 ignore the result because their
// blocks were already checked to hold at least the header.
bool writePackedFileHeader(uint8_t* block, uint32_t blockSize, uint32_t compressedSize, uint32_t uncompressedSize) {
    if (blockSize < PackedFileHeaderSize)
        return false;
    memcpy(block, PackedFileMagic, sizeof PackedFileMagic);
    storeLe32(block + 8, compressedSize);
    storeLe32(block + 12, uncompressedSize);
    return true;
}

bool packedBlockSize(uint32_t length, uint32_t* blockSize) {
    // zlib's worst case for the stream: the payload, 5 bytes per 16 KiB
    // stored block and 13 more (zlib's header, an empty block, Adler-32). On a
    // 32-bit target the bound itself wraps for payloads near 4 GiB; a wrapped
    // bound comes out below the payload.
    const uLong bound = compressBound(length);
    // The first test catches the wrapped bound described above. The second keeps 16 + bound within
    // 32 bits.
    if (bound < length || bound > UINT32_MAX - PackedFileHeaderSize)
        return false;
    *blockSize = PackedFileHeaderSize + static_cast<uint32_t>(bound);
    return true;
}

namespace {

// Returning the code it logged lets each failure path log and return in one statement.
int32_t packFailed(int32_t result, DeferredLog* later) {
    logLater(later, u"BIN re-compression failed. retval=%d", result);
    return result;
}

}  // namespace

int32_t packPayloadInto(const uint8_t* payload, uint32_t length, uint8_t* block, uint32_t blockSize,
                        uint32_t* packedLength, DeferredLog* later) {
    if (blockSize < PackedFileHeaderSize)
        return packFailed(Z_BUF_ERROR, later);
    // compress is given all the room after the header and sets streamLength to the bytes it wrote.
    // It returns Z_BUF_ERROR when that room is too small.
    uLongf streamLength = blockSize - PackedFileHeaderSize;
    const int result = compress(block + PackedFileHeaderSize, &streamLength, payload, length);
    if (result != Z_OK)
        return packFailed(result, later);
    // zlib wrote at most the room it was given, so the length fits the block.
    const uint32_t compressedSize = static_cast<uint32_t>(streamLength);
    // The header goes in last because compressedSize is known only once the stream is written.
    writePackedFileHeader(block, blockSize, compressedSize, length);
    *packedLength = PackedFileHeaderSize + compressedSize;
    return Z_OK;
}

int32_t packPayload(const uint8_t* payload, uint32_t length, uint8_t** packed, uint32_t* packedLength,
                    DeferredLog* later) {
    *packed = nullptr;
    uint32_t blockSize = 0;
    if (!packedBlockSize(length, &blockSize))
        return packFailed(Z_MEM_ERROR, later);
    uint8_t* block = static_cast<uint8_t*>(platformHeapAlloc(blockSize));
    if (!block)
        return packFailed(Z_MEM_ERROR, later);
    const int32_t result = packPayloadInto(payload, length, block, blockSize, packedLength, later);
    if (result != Z_OK) {
        platformHeapFree(block);
        return result;
    }
    *packed = block;
    return Z_OK;
}

namespace {

enum : uint32_t {
    ZlibHeaderSize = 2,
    Adler32Size = 4,
};

// 78: deflate with a 32 KiB window; 01: the fastest level, no preset
// dictionary, and the check bits that make 0x7801 a multiple of 31.
const uint8_t StoredZlibHeader[ZlibHeaderSize] = {0x78, 0x01};

// Examples: 0 gives 1 block, 65535 gives 1 block and 65536 gives 2 blocks.
uint32_t storedBlockCount(uint32_t length) {
    // An empty payload still has its one (empty, last) block.
    return length == 0 ? 1 : (length - 1) / StoredBlockMaxBytes + 1;
}

// Byte 0 carries only the BFINAL bit, since BTYPE 00 and the padding are zero. For blockBytes 10
// the five bytes are 00 0A 00 F5 FF.
void writeStoredBlockHeader(uint8_t* at, uint32_t blockBytes, bool last) {
    at[0] = last ? 1 : 0;
    storeLe16(at + 1, static_cast<uint16_t>(blockBytes));
    storeLe16(at + 3, static_cast<uint16_t>(~blockBytes));
}

}  // namespace

// Example: 10 payload bytes give 1 block, so 16 + 2 + 4 + 5 + 10 = 37. An empty payload gives 27.
bool storedPackedLength(uint32_t length, uint32_t* packedLength) {
    // At most 65538 blocks for a 32-bit length: their headers fit in 32 bits.
    const uint32_t headers = storedBlockCount(length) * StoredBlockHeaderSize;
    const uint32_t fixed = PackedFileHeaderSize + ZlibHeaderSize + Adler32Size;
    uint32_t total = 0;
    if (!addU32(fixed, headers, &total) || !addU32(total, length, &total))
        return false;
    *packedLength = total;
    return true;
}

// Stored blocks never shrink the payload, so compressedSize is known before any payload byte
// arrives and the header can be written at once.
bool storedPackBegin(StoredPackWriter* writer, uint8_t* block, uint32_t blockSize, uint32_t payloadLength) {
    uint32_t packedLength = 0;
    if (!storedPackedLength(payloadLength, &packedLength) || packedLength > blockSize)
        return false;
    const uint32_t compressedSize = packedLength - PackedFileHeaderSize;
    writePackedFileHeader(block, blockSize, compressedSize, payloadLength);
    memcpy(block + PackedFileHeaderSize, StoredZlibHeader, ZlibHeaderSize);
    *writer = StoredPackWriter{block,
                               blockSize,
                               payloadLength,
                               0,
                               PackedFileHeaderSize + ZlibHeaderSize,
                               static_cast<uint32_t>(adler32(0, nullptr, 0))};
    return true;
}

bool storedPackAppend(StoredPackWriter* writer, const uint8_t* bytes, uint32_t count) {
    // Comparing against what is left, not appended + count, avoids a sum that could wrap.
    if (count > writer->payloadLength - writer->appended)
        return false;
    writer->adler = static_cast<uint32_t>(adler32(writer->adler, bytes, count));
    // Begin made sure the block holds the whole stream, so every write below
    // lies inside it.
    while (count > 0) {
        // appended is a multiple of 65535 exactly when a new block starts, including the first.
        // That is the point where its header goes in.
        const uint32_t inBlock = writer->appended % StoredBlockMaxBytes;
        if (inBlock == 0) {
            const uint32_t left = writer->payloadLength - writer->appended;
            // Example: 70000 bytes appended at once give a non-last block of 65535, then a last
            // block of 4465, each header written as the loop reaches it.
            const uint32_t blockBytes = left < StoredBlockMaxBytes ? left : StoredBlockMaxBytes;
            writeStoredBlockHeader(writer->block + writer->at, blockBytes, blockBytes == left);
            writer->at += StoredBlockHeaderSize;
        }
        const uint32_t room = StoredBlockMaxBytes - inBlock;
        const uint32_t piece = count < room ? count : room;
        memcpy(writer->block + writer->at, bytes, piece);
        writer->at += piece;
        writer->appended += piece;
        bytes += piece;
        count -= piece;
    }
    return true;
}

bool storedPackFinish(StoredPackWriter* writer, uint32_t* packedLength) {
    if (writer->appended != writer->payloadLength)
        return false;
    // Append never writes a block header for an empty payload, so the single empty last block is
    // written here.
    if (writer->payloadLength == 0) {
        writeStoredBlockHeader(writer->block + writer->at, 0, true);
        writer->at += StoredBlockHeaderSize;
    }
    // RFC 1950 stores the checksum most significant byte first, unlike every other field here.
    storeBe32(writer->block + writer->at, writer->adler);
    writer->at += Adler32Size;
    *packedLength = writer->at;
    return true;
}

bool multiFileBinTableEnd(uint32_t fileCount, uint32_t* end) {
    uint32_t table = 0;
    // mulU32 and addU32 report overflow, so a huge fileCount fails instead of wrapping.
    return mulU32(fileCount, MultiFileBinEntrySize, &table) && addU32(MultiFileBinTableOffset, table, end);
}

// Example: 2 named sub-files holding 100 bytes give 8 + 24 + 100 + 64 = 196.
bool multiFileBinSize(uint32_t fileCount, uint32_t subFileBytes, bool named, uint32_t* size) {
    uint32_t total = 0;
    uint32_t names = 0;
    if (!multiFileBinTableEnd(fileCount, &total) || !addU32(total, subFileBytes, &total))
        return false;
    if (named && (!mulU32(fileCount, MultiFileBinNameSlotSize, &names) || !addU32(total, names, &total)))
        return false;
    *size = total;
    return true;
}

void encodeMultiFileBinHeader(uint32_t fileCount, uint8_t* header) {
    storeLe32(header, fileCount);
    storeLe32(header + 4, MultiFileBinTableOffset);
}

void encodeMultiFileBinEntry(const MultiFileBinEntry& entry, uint8_t* bytes) {
    storeLe32(bytes, entry.dataOffset);
    storeLe32(bytes + 4, entry.dataSize);
    storeLe32(bytes + 8, entry.nameOffset);
}

bool writeMultiFileBinHeader(uint8_t* bin, uint32_t binSize, uint32_t fileCount) {
    uint32_t tableEnd = 0;
    if (!multiFileBinTableEnd(fileCount, &tableEnd) || tableEnd > binSize)
        return false;
    encodeMultiFileBinHeader(fileCount, bin);
    return true;
}

bool writeMultiFileBinEntry(uint8_t* bin, uint32_t binSize, uint32_t index, const MultiFileBinEntry& entry) {
    if (binSize < MultiFileBinTableOffset)
        return false;
    // fileCount is read back from the bin itself, so the header must be written before any entry.
    const uint32_t fileCount = loadLe32(bin);
    uint32_t tableEnd = 0;
    if (index >= fileCount || !multiFileBinTableEnd(fileCount, &tableEnd) || tableEnd > binSize)
        return false;
    // A sub-file may not start inside the header or table. rangeFits checks that its whole span
    // lies in the bin.
    if (entry.dataOffset < tableEnd || !rangeFits(binSize, entry.dataOffset, entry.dataSize))
        return false;
    if (entry.nameOffset != MultiFileBinNoName && entry.nameOffset >= binSize)
        return false;
    // index is below fileCount and the table end was checked, so index x 12 stays inside the
    // table.
    encodeMultiFileBinEntry(entry, bin + MultiFileBinTableOffset + index * MultiFileBinEntrySize);
    return true;
}

bool writeMultiFileBinName(uint8_t* bin, uint32_t binSize, uint32_t offset, uint32_t room, const char* name) {
    if (!rangeFits(binSize, offset, room))
        return false;
    // strnlen looks at most `room` bytes. A length equal to `room` means there is no NUL within
    // reach, so the name is refused.
    const size_t length = strnlen(name, room);
    if (length >= room)
        return false;
    memcpy(bin + offset, name, length + 1);
    return true;
}

// Example: 64 x 64 gives 1040 + 4096 = 5136.
bool paletteTextureSize(uint32_t width, uint32_t height, uint32_t* size) {
    if (width > PaletteTextureMaxSide || height > PaletteTextureMaxSide)
        return false;
    // At most 65535 x 65535 + 1040, which fits in 32 bits.
    *size = PaletteTexturePixelOffset + width * height;
    return true;
}

bool writePaletteTexture(uint8_t* buffer, uint32_t bufferSize, uint32_t offset, uint32_t width, uint32_t height) {
    uint32_t size = 0;
    if (!paletteTextureSize(width, height, &size) || !rangeFits(bufferSize, offset, size))
        return false;
    // The memset covers the whole texture. The header write then repeats the size checks and fills
    // the header and entry 0.
    memset(buffer + offset, 0, size);
    return writePaletteTextureHeader(buffer, bufferSize, offset, width, height);
}

bool writePaletteTextureHeader(uint8_t* buffer, uint32_t bufferSize, uint32_t offset, uint32_t width, uint32_t height) {
    uint32_t size = 0;
    if (!paletteTextureSize(width, height, &size) || !rangeFits(bufferSize, offset, size))
        return false;
    uint8_t* texture = buffer + offset;
    memcpy(texture, TextureMagic, sizeof TextureMagic);
    memcpy(texture + 4, PaletteTextureKind, sizeof PaletteTextureKind);
    // The casts keep their values because paletteTextureSize limits both sides to 65535.
    storeLe16(texture + 8, static_cast<uint16_t>(width));
    storeLe16(texture + 10, static_cast<uint16_t>(height));
    storeLe16(texture + 12, PaletteTexturePaletteOffset);
    storeLe16(texture + 14, PaletteTexturePixelOffset);
    memcpy(texture + PaletteTexturePaletteOffset, PaletteTextureCreatedEntry, sizeof PaletteTextureCreatedEntry);
    return true;
}

// The preview conversion fills TexturePaletteBytes, and this ties that count to the texture's
// 1024-byte palette.
static_assert(uint32_t(PaletteTexturePaletteSize) == uint32_t(TexturePaletteBytes),
              "the conversion fills the whole palette");

// No size is checked here. The view only points at the palette and pixel areas at their fixed
// offsets.
TextureView paletteTextureView(uint8_t* texture, uint32_t width, uint32_t height) {
    return TextureView{texture + PaletteTexturePaletteOffset, texture + PaletteTexturePixelOffset, width, height};
}
