#include "serving/archive_callback.h"

#include "catalogue/catalogue.h"
#include "core/embedded_files.h"
#include "core/game_addresses.h"
#include "core/log.h"
#include "core/selection_state.h"
#include "serving/ball_list.h"
#include "serving/generated_file_cache.h"
#include "serving/preview_file.h"

namespace {

// Archive 6: the menu files replaced by the embedded ones when the previews
// are square.
bool serveMenuFile(uint32_t file, PlatformHandle* outHandle, uint32_t* outSize) {
    if (Catalogue.previewWidth != Catalogue.previewHeight)
        return false;
    const char* message = nullptr;
    // clang-format off
    switch (file) {
        case 269:           message = "Ball preview load\n";   break;
        case 127: case 833: message = "Ball edit mode load\n"; break;
        default:            return false;
    }
    // clang-format on
    // A resource this build does not carry, or an empty one, is never served
    // as a file of 0 bytes: the game reads its own.
    const EmbeddedFile* embedded = embeddedFile(file);
    if (!embedded || !embedded->data || embedded->size == 0)
        return false;
    consolePrint("%s", message);
    return serveMemoryAsPipe(MenuArchive, file, outHandle, outSize, embedded->data, embedded->size);
}

bool serveBallModel(PlatformHandle* outHandle, uint32_t* outSize) {
    const int32_t ball = selectedBall();
    consolePrint("Select ball : %d\n", ball);
    char16_t path[PathUnits];
    switch (formBallModelPath(ball, catalogueFolders(), path)) {
        case BallPathFormed:
            logLine(u"Select ball : %d -> %s", ball, path);
            return OpenFileIfExists(path, outHandle, outSize);
        case BallPathNoHostInfo:
            logLine(u"Select ball : %d -> no usable path (the loader gave no host information)", ball);
            break;
        default:
            // No folder for this index, or a path too long for its buffer: a
            // cut path could name another file, so the game keeps its own.
            logLine(u"Select ball : %d -> no usable path", ball);
            break;
    }
    *outHandle = PLATFORM_INVALID_HANDLE;
    return false;
}

}  // namespace

bool serveMemoryAsPipe(uint32_t archive, uint32_t file, PlatformHandle* outHandle, uint32_t* outSize,
                       const uint8_t* bytes, uint32_t length) {
    if (!bytes || length == 0)
        return false;
    const PipeFill fill = fillNewPipe(bytes, length, outHandle);
    if (fill == PipeNotCreated)
        consolePrint("Unable to create a pipe\n");
    if (fill == PipeNotWritten)
        consolePrint("Unable to write a pipe\n");
    if (fill != PipeFilled)
        return false;
    *outSize = length;
    consolePrint("Load resource to 0x%02x -> 0x%02x\n", archive, file);
    return true;
}

bool OpenFileIfExists(const char16_t* path, PlatformHandle* outHandle, uint32_t* outSize) {
    logLine(u"OpenFileIfExists:: %s", path);
    PlatformHandle file = platformOpenRead(path);
    *outHandle = file;
    if (file == PLATFORM_INVALID_HANDLE)
        return false;
    // An empty model is declined, as BallFileExists counts it missing.
    uint32_t size = 0;
    if (!platformFileSize(file, &size) || size == 0) {
        // A length that cannot be read would be announced as 0 bytes.
        platformCloseHandle(file);
        *outHandle = PLATFORM_INVALID_HANDLE;
        return false;
    }
    *outSize = size;
    return true;
}

extern "C" uint8_t QD_CDECL ArchiveReadCallback(uint32_t archive, uint32_t file, PlatformHandle* outHandle,
                                                uint32_t* outSize) {
    if (archive == MenuArchive)
        return serveMenuFile(file, outHandle, outSize) ? 1 : 0;
    if (archive != BallArchive)
        return 0;
    // clang-format off
    switch (file) {
        case PreviewFileIndex:   return buildPreviewFile(archive, file, outHandle, outSize) ? 1 : 0;
        case BallListFileIndex:  return buildBallListFile(archive, file, outHandle, outSize) ? 1 : 0;
        case BallModelFileIndex: return serveBallModel(outHandle, outSize) ? 1 : 0;
        default:                 return 0;
    }
    // clang-format on
}
