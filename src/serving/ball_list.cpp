/*
 * Builds the ball list payload from the catalogue and serves it packed through the shared
 * generated-file cache. buildBallListFile extends the ball archive's slots on every read, then
 * hands control to serveGeneratedFile. That function either returns the cached packed file or,
 * with the cache lock held, calls buildBallListPacked. The builder writes the records into a heap
 * buffer sized for the largest list, patches the game's buffer size when the list outgrows it, and
 * packs the payload with packPayload. Ball i takes its name from Catalogue.folderNames[i + 1].
 */
#include "serving/ball_list.h"

#include <string.h>

#include "catalogue/catalogue.h"
#include "core/game_addresses.h"
#include "core/host_contract.h"
#include "core/log.h"
#include "serving/generated_file_cache.h"
#include "serving/packed_file.h"

namespace {

enum : int32_t { ExtendedSlots = 1024 };

// The folder name in 8-bit characters: units up to 255 become the byte of the
// same value, any other unit '?'. At most 63 characters and the NUL.
void writeBallName(uint8_t* field, const char16_t* folder) {
    memset(field, 0, BallNameBytes);
    // A null folder leaves the field all zeros. Stopping one byte short of the field keeps the
    // memset's final zero as the terminator.
    for (uint32_t i = 0; folder && folder[i] != 0 && i < BallNameBytes - 1; ++i) {
        field[i] = folder[i] <= 0xFF ? static_cast<uint8_t>(folder[i]) : static_cast<uint8_t>('?');
    }
}

}  // namespace

uint32_t writeBallListPayload(uint8_t* payload, uint32_t capacity) {
    const int32_t count = Catalogue.ballCount;
    // The upper bound keeps the record count at FolderSlotCount - 1 at most, which is what
    // buildBallListPacked reserves room for.
    if (count <= 0 || count >= int32_t(FolderSlotCount))
        return 0;
    // Example: 10 balls give 10 x 72 = 720 record bytes and a length of 20 + 720 = 740.
    const uint32_t records = static_cast<uint32_t>(count) * BallRecordBytes;
    const uint32_t length = BallListHeaderBytes + records;
    if (length > capacity)
        return 0;
    // Zeroing first leaves the name padding and the last two bytes of each record at 0.
    memset(payload, 0, length);
    writeMultiFileBinHeader(payload, length, 1);
    // The single entry's data starts right after the 8-byte header and its 12-byte entry, and
    // spans every record.
    writeMultiFileBinEntry(payload, length, 0, MultiFileBinEntry{BallListHeaderBytes, records, MultiFileBinNoName});
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* record = payload + BallListHeaderBytes + static_cast<uint32_t>(i) * BallRecordBytes;
        writeBallName(record, Catalogue.folderNames[i + 1]);
        storeLe16(record + BallNameBytes, static_cast<uint16_t>(i));  // listIndex
        storeLe16(record + 66, 4);
        storeLe16(record + 68, 1023);
    }
    return length;
}

namespace {

// The game's buffer holds 49 records unpatched: a longer list gets a buffer
// of its length.
void enlargeGameBuffer(uint32_t length, DeferredLog& later) {
    consolePrint("Modify buffer size : %X\n", length);
    uint8_t size[4];
    storeLe32(size, length);
    // The length is stored one byte past the site, little-endian. The patch logs into `later`
    // because the cache lock is held.
    patchGame(VersionAddresses.ballListSizeSite[GameVersion] + 1, size, sizeof size, &later);
}

// The list of records, then packed at zlib's default level.
bool buildBallListPacked(void*, uint32_t, uint8_t** packed, uint32_t* packedLength, DeferredLog& later) {
    // This is room for the longest list writeBallListPayload accepts, so a 0 from it means an
    // empty or oversized catalogue, not lack of room.
    const uint32_t capacity = BallListHeaderBytes + (FolderSlotCount - 1) * BallRecordBytes;
    uint8_t* payload = static_cast<uint8_t*>(platformHeapAlloc(capacity));
    if (!payload)
        return false;
    const uint32_t written = writeBallListPayload(payload, capacity);
    if (written == 0) {
        platformHeapFree(payload);
        return false;
    }
    if (written > GameBallListBufferBytes)
        enlargeGameBuffer(written, later);
    // packPayload frees its own block on failure, so only the payload buffer is freed here, on
    // both paths.
    const int32_t result = packPayload(payload, written, packed, packedLength, &later);
    platformHeapFree(payload);
    return result == 0;
}

// The builder ignores the context, and buildBallListFile passes null for it.
const GeneratedFile BallListFile = {&BallListCache, u"load ball stats from cached buffers", buildBallListPacked};

}  // namespace

bool buildBallListFile(uint32_t archive, uint32_t file, PlatformHandle* outHandle, uint32_t* outSize) {
    // This runs before the cache lookup, so it happens on cache hits too.
    parvexExtendSlots(BallArchive, ExtendedSlots);
    consolePrint("Read ball stat! %03d\n", 10);
    return serveGeneratedFile(BallListFile, nullptr, archive, file, outHandle, outSize);
}
