// The operating-system services of the simulated hosts and game, and of the
// tests and tools that drive them: one declaration here, one implementation
// per system (sim_os_posix.cpp, sim_os_win32.cpp), each guarded whole. The
// hosts themselves are written once, over these calls. A static library:
// every host library and program that uses it holds its own copy.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "core/host_contract.h"

// ---- The program ----

// The program's arguments after its name, as UTF-8 (on Windows taken from
// the UTF-16 command line, whatever the ANSI code page); the console is set
// to show UTF-8 output.
std::vector<std::string> simOsProgramArguments(int argc, char** argv);
// The folder that holds the running program (UTF-8), without a separator at
// the end; empty when it cannot be told.
std::string simOsProgramFolder();

// True when the running program's image holds the simulated game (on
// Windows, its .game section; elsewhere the game is mapped on demand, and
// every program may).
bool simOsProgramHoldsTheGame();

// ---- The module, loaded as the game process loads it ----

// Loads the library at `path` (UTF-8) and runs its process attach the way the
// Windows loader does: an attach that returns 0 is followed by a detach, and
// the library is unloaded. Returns the library, or null when it did not stay
// loaded; *why receives the system's reason when it could not be loaded at
// all (not for a refused attach).
void* simOsLoadModule(const std::string& path, std::string* why);
// Runs the process detach and unloads the library.
void simOsUnloadModule(void* library);
// An exported symbol of a loaded library, or null.
void* simOsModuleSymbol(void* library, const char* name);

// ---- Locks of the hosts' own lists ----

struct SimLock {
    void* impl;
};
void simOsLockInit(SimLock* lock);
void simOsLockDestroy(SimLock* lock);
void simOsLock(SimLock* lock);
void simOsUnlock(SimLock* lock);

// Holds a SimLock for one scope.
struct SimLockScope {
    explicit SimLockScope(SimLock& l) : held(&l) { simOsLock(held); }
    ~SimLockScope() { simOsUnlock(held); }
    SimLockScope(const SimLockScope&) = delete;
    SimLockScope& operator=(const SimLockScope&) = delete;
    SimLock* held;
};

// ---- Threads, for the tests that read from several at once ----

struct SimThread {
    void* impl;
};
SimThread simOsStartThread(void (*run)(void*), void* argument);
void simOsJoinThread(SimThread thread);
// Lets another thread run.
void simOsYield();

// ---- Standard output of the process ----

// Everything the process writes to its standard output between begin and
// end, the module's console lines among it, is captured and returned by end.
void simOsConsoleBegin();
std::string simOsConsoleEnd();

// ---- The game's memory ----

enum SimProtection { SimNoAccess, SimReadWrite, SimReadExecute, SimReadWriteExecute };

// Makes [begin, end) the game's memory at exactly those addresses, readable
// and writable. False when the addresses cannot be had.
bool simOsGameReserve(uint32_t begin, uint32_t end);
// Gives the range back (or, where it is the program's own image, leaves it
// inaccessible).
void simOsGameRelease(uint32_t begin, uint32_t end);
// Changes the protection of the pages that hold [address, address + length).
bool simOsProtect(uint32_t address, uint32_t length, SimProtection protection);
// From now on the loaded module `library` cannot change the protection of
// the page holding `address`, as if the page were gone: on POSIX the page is
// unmapped, on Windows the module's protection calls are refused for it.
bool simOsRefusePage(void* library, uint32_t address);

// ---- Handles the module gives the archive host ----

// One read from a handle: the byte count, 0 at the end, -1 on failure.
int32_t simOsReadHandle(PlatformHandle handle, void* buffer, uint32_t length);
void simOsCloseHandle(PlatformHandle handle);
// The number of handles (file descriptors) the process holds open now.
int simOsOpenHandleCount();

// ---- What the module imports ----

// Points the loaded module's import of `function` from `dll` at
// `replacement`; *original receives what it pointed at. Windows only (the
// tests make system calls fail this way); false elsewhere, or when the module
// does not import it.
bool simOsReplaceImport(void* library, const char* dll, const char* function, void* replacement, void** original);

// Makes the loaded module's process heap refuse `count` requests of at least
// `minimum` bytes, after letting `skip` of them through, as an exhausted heap
// would; count 0 ends it. Windows only, by standing in front of the module's
// HeapAlloc (the Linux builds have a test seam in their platform layer for
// this); false elsewhere.
bool simOsFailHeapRequests(void* library, uint32_t minimum, uint32_t skip, uint32_t count);

// System calls of the module that the tests make fail.
enum SimModuleCall {
    SimCallCreatePipe,  // creating the anonymous pipe of a served file
    SimCallPipeWrite,   // writing the file into it
    SimCallPipeMode,    // making the pipe's write end non-blocking
    SimCallFileSize,    // asking an open file's size
};
// The loaded module's next `count` calls of `call` fail as the system call
// fails; count 0 ends it. Windows only (the Linux builds have test seams in
// their platform layer for this); false elsewhere.
bool simOsFailModuleCalls(void* library, SimModuleCall call, uint32_t count);

// What the loaded module does, reported as it happens: each write into game
// memory made the one patching way (protection opened, bytes written,
// protection restored), once written, and each file it opens for reading,
// before it is opened. Windows only, by standing in front of the module's
// VirtualProtect and CreateFileW (the Linux builds have a test seam in their
// platform layer for this); null stops the reports; false elsewhere.
struct SimModuleObserver {
    void* context;
    void (*patched)(void* context, uintptr_t target, size_t width);
    void (*opening)(void* context, const char16_t* path);
};
bool simOsObserveModule(void* library, const SimModuleObserver* observer);

// The loaded module's image in memory: its first byte and length.
bool simOsModuleImage(void* library, const uint8_t** base, size_t* length);

// ---- Files as other programs hold them ----

// Opens an existing file for writing, letting others read and write it too,
// as an editor or a spreadsheet holds a file it has open; null on failure.
void* simOsHoldForWriting(const std::string& path);
void simOsReleaseHeld(void* held);

// The system's ANSI code page (Windows); 0 where there is none.
uint32_t simOsAnsiCodePage();

// ---- Memory the module must not be able to write ----

// A read-only view of the first `length` bytes of the file at `path`; its
// protection cannot be raised to read-write. Null on failure.
const void* simOsReadOnlyView(const std::string& path, size_t length);
void simOsCloseView(const void* view, size_t length);
