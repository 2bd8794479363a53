// The game as the module knows it: the ids of its files, the layout of its
// ball record, the per-build addresses of the code and data the module
// touches, the build that is running, and the one way its memory is written.
#pragma once

#include <stdint.h>

struct DeferredLog;

// ---- File ids ----
// A game file id holds the archive in its top byte and the file in its low
// bytes.

enum : uint32_t {
    MenuArchive = 6,  // the menu files replaced when the previews are square
    BallArchive = 11,
    BallModelFileIndex = 0,
    DefaultBallFileIndex = 17,
    BallListFileIndex = 34,
    PreviewFileIndex = 36,
};

inline uint32_t gameFileId(uint32_t archive, uint32_t file) {
    return (archive << 24) | file;
}

// ---- The ball record ----
// One record per ball, in the ball list file the module serves and in the
// game's ball table it is loaded into; the name field comes first.

enum : uint32_t {
    BallRecordBytes = 72,
    BallNameBytes = 64,
};

// ---- Addresses of the supported builds ----

enum : uint32_t { SupportedBuildCount = 2 };

struct VersionAddressTable {
    uint32_t ballLoadCallPoint[SupportedBuildCount];
    uint32_t ballListIdSite[SupportedBuildCount];
    uint32_t selectionCallPoint[SupportedBuildCount];
    uint32_t ballListSizeSite[SupportedBuildCount];
    uint32_t previewIdSite[SupportedBuildCount];
    uint32_t selectionRecordPointer[SupportedBuildCount];
    uint32_t ballTableCallPoint[SupportedBuildCount];
};

extern const VersionAddressTable VersionAddresses;

// Offset of the game's current ball number in its selection record.
enum : uint32_t { SelectionBallOffset = 25 };

// The game builds the module supports, compared with the host's 32-bit code.
extern const uint8_t SupportedGameVersions[SupportedBuildCount];

// -1 until attach succeeds, then the column of the running build.
extern int32_t GameVersion;
extern uint32_t CurrentBallTableCallPoint;

// Takes the running build's column; `version` must be a supported build.
void selectVersionRow(int32_t version);

// ---- Writing the game's memory ----

// Writes `width` bytes at `target` in the game: the bytes are made
// execute-read-write, written, and given their earlier protection back. When
// the protection cannot be changed nothing is written; the skipped write is
// logged (into `later` when a lock is held) and false returned.
bool patchGame(uint32_t target, const void* bytes, uint32_t width, DeferredLog* later = nullptr);
