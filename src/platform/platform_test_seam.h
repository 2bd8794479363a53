// Test seams of the POSIX platform layer: failures injected on request and
// observers of what the module does, for the tests alone, and the heap
// counter of the benchmark build. The Linux module exports them; nothing in
// the module arms them, and the Windows build has none.
//
// Tests that load and unload the module reach a seam by its name with
// findTestSeam, which types it as declared here; programs linked with the
// platform layer call it directly.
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

// The bytes of the process heap held now and at most since the last reset
// (the benchmark build only, QUINDRAL_HEAP_COUNTER).
void quindralHeapCounter(uint64_t* live, uint64_t* peak);
// Starts a new high-water mark from what is held now.
void quindralHeapCounterResetPeak();
}

// The seam `seam` (one of the functions above) of the loaded module
// `library`, typed as declared above: `lookUp(library, name)` finds an
// export by its name (dlsym, or a wrapper of it). Null when the module has
// no such export, as the DLL has none.
#define findTestSeam(lookUp, library, seam) reinterpret_cast<decltype(&seam)>(lookUp(library, #seam))
