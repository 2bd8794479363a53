// Reading an open file into memory.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// Reads from `file` into `buffer` until `length` bytes are held or the file
// ends; *held receives the bytes held. False when a read fails (the bytes
// read before it stay held).
bool readFileInto(PlatformHandle file, void* buffer, uint32_t length, uint32_t* held);
