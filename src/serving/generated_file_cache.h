// The generated files (the ball list and the preview textures): the cache of
// each, the one path that serves a generated file through its cache, and the
// serving of bytes held in memory through a pre-filled pipe.
#pragma once

#include <stdint.h>

#include "core/log.h"
#include "platform/platform.h"
#include "serving/packed_file.h"

struct GeneratedFileCache {
    uint32_t keyArchive;  // request of the file held or last built; 0 at load
    uint32_t keyFileId;
    uint32_t packedLength;  // 16 + compressedSize of the held file
    uint8_t* packedFile;    // owned, from the process heap; null when nothing is held
    // Held from the cache lookup to the end of serving, so that reads on
    // several threads build the file once and share it. Log lines made under
    // it wait in a DeferredLog until it is released.
    PlatformLock lock;
};

// The caches of the ball list file and of the preview texture file.
extern GeneratedFileCache BallListCache;
extern GeneratedFileCache PreviewCache;

// What one generator gives the serving path.
struct GeneratedFile {
    GeneratedFileCache* cache;
    const char16_t* hitMessage;  // logged on a cache hit when the descriptor's debug field is set
    // Builds the packed file of the requested `file` into a new process-heap
    // block (*packed, holding *packedLength bytes of PackedFile), with the
    // cache's lock held: its log lines go into `later`. False when nothing
    // was built; it has logged why.
    bool (*buildPacked)(void* context, uint32_t file, uint8_t** packed, uint32_t* packedLength, DeferredLog& later);
};

// Answers a read of a generated file, with the cache's lock held throughout:
// serves the file the cache holds for this request, or drops what it holds
// for another, builds the packed file and serves it, and the cache keeps it.
// The log lines are written once the lock is released. On success
// *outHandle and *outSize receive the pipe's read end and the packed length;
// on failure neither is written, nothing is cached, and the next read builds
// again.
bool serveGeneratedFile(const GeneratedFile& generator, void* context, uint32_t archive, uint32_t file,
                        PlatformHandle* outHandle, uint32_t* outSize);

enum PipeFill { PipeFilled, PipeNotCreated, PipeNotWritten };

// Creates a pipe with room for twice `length` bytes, writes them into it in
// one write and hands back the read end, the host's from then on. Nothing is
// left open when it fails.
PipeFill fillNewPipe(const uint8_t* bytes, uint32_t length, PlatformHandle* readEnd);
