// Test seams of the POSIX platform layer: failures injected on request and
// observers of what the module does, for the tests alone. The Linux module
// exports them so that tests reach them through dlsym; nothing in the module
// arms them, and the Windows build has none.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// The process heap refuses `count` requests of at least `minimum` bytes after
// letting `skip` of them through, as an exhausted heap would. (0, 0, 0) ends it.
void platformFailHeapRequests(uint32_t minimum, uint32_t skip, uint32_t count);

// The next `creations` pipe creations fail, and the next `writes` writes into
// a pipe. (0, 0) ends it.
void platformFailPipes(uint32_t creations, uint32_t writes);

// The next `count` queries of a file's size fail.
void platformFailFileSizes(uint32_t count);

struct PlatformTestObserver {
    void* context;
    // Each write into game memory made by platformPatch, once written.
    void (*patched)(void* context, uintptr_t target, size_t width);
    // Each file the module asks to open for reading, before it is opened.
    void (*opening)(void* context, const char16_t* path);
};

// Reports to a copy of `observer` from now on; null stops the reports. Arm it
// while no other thread runs the module.
void platformObserve(const PlatformTestObserver* observer);
}
