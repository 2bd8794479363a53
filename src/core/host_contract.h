// What the module and its two hosts agree on: the module's registration
// record, the calls it imports from the loader host (tremix) and the
// archive-I/O host (parvex), and the fields it reads in the loader's record.
// Every call passes its arguments on the stack and the caller removes them.
//
// The simulated hosts (sim) are built on this header alone; it brings the
// handle type, the calling conventions and the OS and architecture macros of
// platform/platform.h with it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

// ---- The module's registration record ----
// Its address is the module's identity towards the loader host: it is
// registered once and passed with every log line.

enum : uint32_t { ModuleNameUnits = 4096 };

struct ModuleDescriptor {
    uint32_t id;                          // 111
    char16_t longName[ModuleNameUnits];   // "Quindral Module 13.0.1.0"
    char16_t shortName[ModuleNameUnits];  // "QUINDRAL"
    uint32_t debug;                       // nonzero: extra cache log lines; set only by the host
};

// The host reads the record by these offsets.
static_assert(offsetof(ModuleDescriptor, id) == 0, "id offset");
static_assert(offsetof(ModuleDescriptor, longName) == 4, "longName offset");
static_assert(offsetof(ModuleDescriptor, shortName) == 8196, "shortName offset");
static_assert(offsetof(ModuleDescriptor, debug) == 16388, "debug offset");
static_assert(sizeof(ModuleDescriptor) == 16392, "descriptor size");

// The record of the program that links the module's code: the module's own
// (module/entry.cpp), or one of a tool or of the fuzz build.
extern ModuleDescriptor Descriptor;

// ---- The hosts' calls ----

// The archive-I/O host asks this about every archive entry the game reads.
// Returns 1 when the module answers the read through *outHandle / *outSize.
typedef uint8_t(QD_CDECL* ArchiveReadCallbackFn)(uint32_t archive, uint32_t file, PlatformHandle* outHandle,
                                                 uint32_t* outSize);

extern "C" {
// tremix
uint32_t QD_CDECL RegisterTModule(ModuleDescriptor* descriptor);
void* QD_CDECL getPesInfo(void);
uint32_t QD_CDECL hookFunction(int32_t event, void* callback);
uint32_t QD_CDECL unhookFunction(int32_t event, void* callback);
uint32_t QD_CDECL HookCallPoint(uint32_t address, void* hook, int32_t entryOffset, int32_t extraBytes, int32_t flag);
void QD_CDECL _LogX(const ModuleDescriptor* descriptor, const char16_t* format, ...);

// parvex
void QD_CDECL parvexAddCallback(ArchiveReadCallbackFn callback);
void QD_CDECL parvexExtendSlots(int32_t archive, int32_t slots);
}

// ---- The loader host's record ----

// Byte offsets of the fields the module reads in the host's record.
enum : uint32_t {
    HostInfoGameVersionOffset = 57344,
    HostInfoLoaderDirOffset = 40960,
};

// Read anew from getPesInfo() at every use; the record is the host's. When
// the host gives no record, hostGameVersion returns false and hostLoaderDir
// null: the step that needed it is skipped.
bool hostGameVersion(int32_t* version);
const char16_t* hostLoaderDir();
