// The three menu files the module carries as RCBALL resources, found once at
// start-up and served when the previews are square.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

enum : uint32_t { EmbeddedFileCount = 3 };

struct EmbeddedFile {
    uint32_t id;
    const uint8_t* data;  // read-only view into the module's resources
    uint32_t size;
};

// Resources 269, 127 and 833, in the order start-up loads them.
extern EmbeddedFile EmbeddedFiles[EmbeddedFileCount];

// Finds the three resources in `module`; one it does not carry keeps no data.
void loadEmbeddedFiles(PlatformModule module);
// The file with resource id `id`, or null for an id that is not one of the three.
const EmbeddedFile* embeddedFile(uint32_t id);
// True when the module carries at least one of the three (the default build
// carries none; a missing or empty one is never served).
bool carriesMenuFiles();
