#include "serving/generated_file_cache.h"

#include "core/host_contract.h"
#include "core/log.h"

GeneratedFileCache BallListCache = {0, 0, 0, nullptr, {nullptr}};
GeneratedFileCache PreviewCache = {0, 0, 0, nullptr, {nullptr}};

namespace {

bool debugLines() {
    return *static_cast<volatile uint32_t*>(&Descriptor.debug) != 0;
}

// Releases the held file, if any, with its log lines (at once when `later`
// is null: at unload, with no lock held).
void cacheDrop(GeneratedFileCache& cache, DeferredLog* later) {
    if (!cache.packedFile)
        return;
    if (debugLines())
        logLater(later, u"freeing cached buffers");
    platformHeapFree(cache.packedFile);
    cache.packedFile = nullptr;
    cache.packedLength = 0;
    logLater(later, u"buffers deallocated.");
}

// A cache lives as long as the module and drops its file at unload. The
// preview cache is released first, the reverse of construction.
struct CacheRelease {
    GeneratedFileCache* cache;
    ~CacheRelease() { cacheDrop(*cache, nullptr); }
};
CacheRelease ReleaseBallList{&BallListCache};
CacheRelease ReleasePreview{&PreviewCache};

// Holds a cache's lock for one scope.
struct CacheLockScope {
    explicit CacheLockScope(GeneratedFileCache& cache) : held(&cache.lock) { platformLock(held); }
    ~CacheLockScope() { platformUnlock(held); }
    CacheLockScope(const CacheLockScope&) = delete;
    CacheLockScope& operator=(const CacheLockScope&) = delete;
    PlatformLock* held;
};

// True when the cache holds the file of this request (the hit message is
// logged when the descriptor's debug field is set). On a miss the file held
// for another request is dropped and the cache keyed to this one, holding
// nothing. Only the cache is written.
bool cacheLookup(GeneratedFileCache& cache, uint32_t archive, uint32_t file, const char16_t* hitMessage,
                 DeferredLog& later) {
    const bool sameRequest = cache.keyArchive == archive && cache.keyFileId == file;
    if (sameRequest && cache.packedFile) {
        if (debugLines())
            logLater(&later, hitMessage);
        return true;
    }
    if (!sameRequest)
        cacheDrop(cache, &later);
    cache.keyArchive = archive;
    cache.keyFileId = file;
    return false;
}

// Serves `length` bytes through a new pipe, logging why it could not.
bool serveThroughPipe(const uint8_t* bytes, uint32_t length, PlatformHandle* outHandle, DeferredLog& later) {
    const PipeFill fill = fillNewPipe(bytes, length, outHandle);
    if (fill == PipeNotCreated)
        logLater(&later, u"Unable to create a pipe");
    if (fill == PipeNotWritten)
        logLater(&later, u"Unable to write to a pipe");
    return fill == PipeFilled;
}

// Serves a just-built packed file, which the cache keeps once it is served
// (and which is released when it is not).
bool serveAndKeep(GeneratedFileCache& cache, uint8_t* packed, uint32_t packedLength, PlatformHandle* outHandle,
                  uint32_t* outSize, DeferredLog& later) {
    if (!serveThroughPipe(packed, packedLength, outHandle, later)) {
        platformHeapFree(packed);
        return false;
    }
    cache.packedFile = packed;
    cache.packedLength = packedLength;
    *outSize = packedLength;
    return true;
}

bool serveLocked(const GeneratedFile& generator, void* context, uint32_t archive, uint32_t file,
                 PlatformHandle* outHandle, uint32_t* outSize, DeferredLog& later) {
    GeneratedFileCache& cache = *generator.cache;
    if (cacheLookup(cache, archive, file, generator.hitMessage, later)) {
        if (!serveThroughPipe(cache.packedFile, cache.packedLength, outHandle, later))
            return false;
        *outSize = cache.packedLength;
        return true;
    }
    uint8_t* packed = nullptr;
    uint32_t packedLength = 0;
    if (!generator.buildPacked(context, file, &packed, &packedLength, later))
        return false;
    return serveAndKeep(cache, packed, packedLength, outHandle, outSize, later);
}

}  // namespace

bool serveGeneratedFile(const GeneratedFile& generator, void* context, uint32_t archive, uint32_t file,
                        PlatformHandle* outHandle, uint32_t* outSize) {
    DeferredLog later;
    deferredLogStart(later);
    bool served;
    {
        CacheLockScope locked(*generator.cache);
        served = serveLocked(generator, context, archive, file, outHandle, outSize, later);
    }
    writeDeferredLog(later);
    return served;
}

PipeFill fillNewPipe(const uint8_t* bytes, uint32_t length, PlatformHandle* readEnd) {
    // Room for twice the file, so that one write never waits for a reader.
    const uint32_t room = length <= UINT32_MAX / 2 ? length * 2 : UINT32_MAX;
    PlatformHandle read = PLATFORM_INVALID_HANDLE;
    PlatformHandle write = PLATFORM_INVALID_HANDLE;
    if (!platformCreatePipe(room, &read, &write))
        return PipeNotCreated;
    const bool written = platformWriteAll(write, bytes, length);
    // The host reads the announced length from the read end; the write end
    // is of no further use, and neither is the read end of a failed write.
    platformCloseHandle(write);
    if (!written) {
        platformCloseHandle(read);
        return PipeNotWritten;
    }
    *readEnd = read;
    return PipeFilled;
}
