// The ball in play, shared by the selection hooks and the archive callback:
// which ball the game selected, which file it loads for the match ball, and
// the path of that ball's model.
#pragma once

#include <stdint.h>

#include "core/paths.h"
#include "platform/platform.h"

// 0-based index of the ball in play (ball number SelectedBall + 1). Shared by
// the hooks and the archive callback on different threads: a plain 32-bit
// word, read and written atomically.
extern int32_t SelectedBall;
// The game file id the patched game code pushes when it loads the ball model
// (it reads this word by its address). Archive 11, file 0 or file 17.
extern uint32_t BallFileId;
// loaderDir + GDB\balls\ + folder + \ball.bin of the ball in play.
extern char16_t BallModelPath[PathUnits];
// Held while BallModelPath is formed and copied out, never longer: the log
// line and the file open that use the path come after it is released.
extern PlatformLock BallModelPathLock;

inline int32_t selectedBall() {
    return __atomic_load_n(&SelectedBall, __ATOMIC_SEQ_CST);
}
inline void setSelectedBall(int32_t ball) {
    __atomic_store_n(&SelectedBall, ball, __ATOMIC_SEQ_CST);
}
inline uint32_t ballFileId() {
    return __atomic_load_n(&BallFileId, __ATOMIC_SEQ_CST);
}
inline void setBallFileId(uint32_t id) {
    __atomic_store_n(&BallFileId, id, __ATOMIC_SEQ_CST);
}

// The ball folders the model path is formed from: slot n holds the folder
// of ball number n (index n - 1), or null. The catalogue's, in the module.
struct BallFolders {
    const char16_t* const* names;
    uint32_t slots;
};

// True when ball.bin of SelectedBall opens for reading and is not empty.
bool BallFileExists(BallFolders folders);

enum BallPathResult {
    BallPathFormed,
    BallPathNoSlot,      // no folder for this index
    BallPathTooLong,     // the path does not fit its buffer
    BallPathNoHostInfo,  // the loader gave no host record
};

// Forms BallModelPath for `ball` (0-based), under BallModelPathLock, and
// copies it into `path`. Unless the result is BallPathFormed both are left
// empty: a cut path could name another file.
BallPathResult formBallModelPath(int32_t ball, BallFolders folders, char16_t (&path)[PathUnits]);
