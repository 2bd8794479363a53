// Driver side of the simulated loader host: what tests and tools use to
// stand in for the game process that loads the module.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "os/sim_export.h"

struct TremixHookRequest {
    uint32_t address;
    void* hook;
    int32_t entryOffset;
    int32_t extraBytes;
    int32_t flag;
};

// Forgets everything of an earlier run (log, hooks, events); the module must
// be unloaded first. The loader folder, the game build, the missing host
// record switch and the observer are kept.
SIM_EXPORT void tremixReset();

// The HostInfo fields the module reads. Setting the build to 0 or 1 also
// maps the simulated game of that build (see sim/game/game.h); any other
// value leaves the game unmapped.
SIM_EXPORT void tremixSetGameBuild(int32_t build);
// The loader folder as the host holds it (UTF-16, should end in '\').
SIM_EXPORT void tremixSetLoaderDir(const std::u16string& dir);
SIM_EXPORT void tremixSetLoaderDirUtf8(const std::string& dir);
// The value GetLoaderVersion returns (in the build of the host that has the
// export); default 0x000D0000 (13.0).
SIM_EXPORT void tremixSetLoaderVersion(int32_t version);
// True when this build of the host exports GetLoaderVersion.
SIM_EXPORT bool tremixHasLoaderVersionExport();
// While set, getPesInfo returns null, as a host without a record would.
SIM_EXPORT void tremixSetHostInfoMissing(bool missing);

// Loads the module (dlopen, then its entry point with reason 1, as the
// Windows loader does: a refused attach is followed by reason 0 and the
// library is unloaded). True when the module stayed loaded.
SIM_EXPORT bool tremixLoadModule(const std::string& path);
SIM_EXPORT bool tremixModuleLoaded();
// The loaded module's library (for its exports), or null.
SIM_EXPORT void* tremixModuleLibrary();
// Calls the module's entry point with reason 0, then unloads the library.
SIM_EXPORT void tremixUnloadModule();
// Calls every callback hooked for `event`, with seven zero arguments.
// Returns how many were called.
SIM_EXPORT int tremixDeliverEvent(int32_t event);

// The module's registered descriptor (null before RegisterTModule).
SIM_EXPORT void* tremixRegisteredDescriptor();
// Writes the descriptor's `debug` field, as the host may.
SIM_EXPORT void tremixSetDebug(uint32_t value);

// Every _LogX line so far, formatted, as UTF-8, in call order.
SIM_EXPORT const std::vector<std::string>& tremixLog();
SIM_EXPORT void tremixClearLog();
// How many _LogX calls arrived with a stack that was not 16-byte aligned at
// the call, as the compiler's 32-bit code assumes.
SIM_EXPORT int tremixMisalignedLogCalls();
// Every HookCallPoint request so far.
SIM_EXPORT const std::vector<TremixHookRequest>& tremixHookRequests();
// Number of callbacks currently hooked for `event`.
SIM_EXPORT int tremixHookedCount(int32_t event);

// Captures what the process writes to its standard output between begin
// and end (the module's console lines).
SIM_EXPORT void tremixConsoleBegin();
SIM_EXPORT std::string tremixConsoleEnd();

// Text helpers shared by the simulated hosts.
SIM_EXPORT std::string tremixUtf16ToUtf8(const char16_t* text);
SIM_EXPORT std::u16string tremixUtf8ToUtf16(const std::string& text);

// Reports each call the module makes into the host, as text, on the calling
// thread: "RegisterTModule", "getPesInfo", "GetLoaderVersion", "hookFunction
// 1", "unhookFunction 1", "HookCallPoint 0x0119C5F1 3 13 0", "_LogX " and the
// formatted line. For tests of the order of start-up and of what the module
// holds while it calls the host. Null stops the reports.
typedef void (*TremixCallObserver)(void* context, const std::string& call);
SIM_EXPORT void tremixObserveCalls(TremixCallObserver observer, void* context);
