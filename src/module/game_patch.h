// The start-up code patches, and the export other modules use to write a
// table slot.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// A1 to A4 (the ball list is read from archive 11, file 34) and B (the
// preview textures from file 36), at the running build's sites.
void applyFileIdPatches();

// C1 to C3 behind the ball-load call point: the game stores the ball number
// the hook returns, pushes esi and then pushes the current BallFileId as the
// id of the model to load. BallFileId is set to archive 11, file 0 between C1
// and C2.
void applyBallLoadPatches();

// Exported for other modules: stores `value` in slot `index` of `table` when
// the slot can be made read-write (it stays so), and returns the slot's old
// content either way.
extern "C" uint32_t QD_CDECL hookVtableFunction(uint32_t* table, int32_t index, uint32_t value);
