/*
 * Holds the shared ball state and builds the model path of the ball in play. formBallModelPath
 * maps the 0-based ball to folder slot ball + 1. Under the path lock it joins the loader folder,
 * the balls folder, the slot's folder name and the model file name into the shared buffer, then
 * copies the result out before unlocking. BallFileExists works on that copy outside the lock: it
 * opens the file and reads its size.
 */
#include "core/selection_state.h"

#include "core/host_contract.h"
#include "core/log.h"

int32_t SelectedBall = 0;
uint32_t BallFileId = 0;
char16_t BallModelPath[PathUnits] = {};
PlatformLock BallModelPathLock = {nullptr};

static_assert(sizeof(SelectedBall) == 4 && sizeof(BallFileId) == 4, "the game and the hooks use 32-bit words");

BallPathResult formBallModelPath(int32_t ball, BallFolders folders, char16_t (&path)[PathUnits]) {
    BallPathResult result = BallPathNoSlot;
    // Ball 0 gives slot 1 and ball -1 gives slot 0; anything below -1 gives a negative slot, which
    // the check below rejects as BallPathNoSlot.
    const int32_t slot = ball + 1;
    // Asked of the host before the lock is taken.
    const char16_t* loaderDir = hostLoaderDir();
    platformLock(&BallModelPathLock);
    // Cleared before any check, so every result other than BallPathFormed copies out an empty
    // string.
    BallModelPath[0] = 0;
    if (slot >= 0 && uint32_t(slot) < folders.slots && folders.names[slot]) {
        const char16_t* pieces[] = {loaderDir, u"GDB\\balls\\", folders.names[slot], u"\\ball.bin"};
        if (!loaderDir)
            result = BallPathNoHostInfo;
        else if (joinPath(BallModelPath, pieces))
            result = BallPathFormed;
        else
            result = BallPathTooLong;
    }
    for (size_t i = 0; i < PathUnits; ++i) {
        path[i] = BallModelPath[i];
        if (path[i] == 0)
            break;
    }
    platformUnlock(&BallModelPathLock);
    return result;
}

bool BallFileExists(BallFolders folders) {
    const int32_t ball = selectedBall();
    char16_t path[PathUnits];
    switch (formBallModelPath(ball, folders, path)) {
        case BallPathFormed:
            break;
        case BallPathNoHostInfo:
            logLine(u"FileExists:: no usable path for ball %d (the loader gave no host information)", ball);
            return false;
        default:
            // A cut path could name another file: the model counts as missing.
            logLine(u"FileExists:: no usable path for ball %d (too long for its buffer)", ball);
            return false;
    }
    logLine(u"FileExists:: %s", path);
    PlatformHandle file = platformOpenRead(path);
    if (file == PLATFORM_INVALID_HANDLE)
        return false;
    // The game cannot load a model of 0 bytes: it plays its own ball instead.
    uint32_t size = 0;
    const bool sized = platformFileSize(file, &size);
    platformCloseHandle(file);
    if (sized && size == 0)
        logLine(u"Ball model is empty, the game's own ball is used: %s", path);
    // A size that cannot be read counts as missing and is not logged.
    return sized && size > 0;
}
