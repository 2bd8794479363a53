// Loading the built module into the simulated loader host and game.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "game/game.h"
#include "os/sim_os.h"
#include "parvex/parvex_driver.h"
#include "platform/platform_test_seam.h"
#include "tremix/tremix_driver.h"

// The module a test loads: the default build, or the test-only build that
// carries the stand-ins of the menu files (StandinsModule).
#define DefaultModule QUINDRAL_MODULE_PATH
#define StandinsModule QUINDRAL_STANDINS_MODULE_PATH

// Starts from a clean host and archive host with the given game build and
// loader folder, then loads `module`. True when it stayed loaded.
inline bool loadModuleFor(int32_t build, const std::string& loaderDir, int32_t loaderVersion = 0x000D0000,
                          const char* module = DefaultModule) {
    if (tremixModuleLoaded())
        tremixUnloadModule();
    tremixReset();
    parvexReset();
    tremixSetGameBuild(build);
    tremixSetLoaderDirUtf8(loaderDir);
    tremixSetLoaderVersion(loaderVersion);
    return tremixLoadModule(module);
}

inline void unloadModule() {
    if (tremixModuleLoaded())
        tremixUnloadModule();
    parvexReset();
}

// The log lines from `from` on.
inline std::vector<std::string> logFrom(size_t from) {
    const std::vector<std::string>& log = tremixLog();
    if (from >= log.size())
        return {};
    return std::vector<std::string>(log.begin() + static_cast<long>(from), log.end());
}

// The address of one of the loaded module's symbols, or null. The DLL
// exports only afsReadBalls and hookVtableFunction; the shared object of the
// Linux builds shows its data too.
inline void* moduleSymbol(const char* name) {
    return simOsModuleSymbol(tremixModuleLibrary(), name);
}

// Sets the module's SelectedBall: directly where the module shows the
// variable, else (the DLL) through the game's selection call point, which
// also stores the ball in the game's selection record. False when neither
// way is open.
inline bool selectBall(int32_t ball) {
    if (void* symbol = moduleSymbol("SelectedBall")) {
        __atomic_store_n(static_cast<int32_t*>(symbol), ball, __ATOMIC_SEQ_CST);
        return true;
    }
    if (!simGameCanRun())
        return false;
    SimCpu in{};
    in.ebp = static_cast<uint32_t>(ball);
    in.esp = SimGameStackTop;
    in.eflags = 0x202;
    SimCpu out{};
    return simGameRun(simGameSites(simGameBuild()).selectionCallPoint, in, &out);
}

// The module's SelectedBall: read directly where the module shows the
// variable, else (the DLL) as the module prints it when the game reads the
// selected ball's model (which adds that read's log lines).
inline int32_t selectedBallOfModule() {
    if (const void* symbol = moduleSymbol("SelectedBall"))
        return __atomic_load_n(static_cast<const int32_t*>(symbol), __ATOMIC_SEQ_CST);
    tremixConsoleBegin();
    parvexGameRead(11, 0);
    const std::string printed = tremixConsoleEnd();
    const std::string prefix = "Select ball : ";
    const size_t at = printed.find(prefix);
    return at == std::string::npos ? INT32_MIN : static_cast<int32_t>(atol(printed.c_str() + at + prefix.size()));
}

// ---- Failures and observers in the loaded module ----
// In the Linux builds through the platform layer's test seams; in the DLL by
// standing in front of the module's system calls (sim/os). Each is false
// when neither way is open.

// The loaded module's test seam `seam` (platform/platform_test_seam.h),
// typed as declared there; null in the DLL.
#define moduleTestSeam(seam) findTestSeam(simOsModuleSymbol, tremixModuleLibrary(), seam)

inline bool moduleFailPipes(uint32_t creations, uint32_t writes) {
    if (auto fail = moduleTestSeam(platformFailPipes)) {
        fail(creations, writes);
        return true;
    }
    return simOsFailModuleCalls(tremixModuleLibrary(), SimCallCreatePipe, creations) &&
           simOsFailModuleCalls(tremixModuleLibrary(), SimCallPipeWrite, writes);
}

inline bool moduleFailFileSizes(uint32_t count) {
    if (auto fail = moduleTestSeam(platformFailFileSizes)) {
        fail(count);
        return true;
    }
    return simOsFailModuleCalls(tremixModuleLibrary(), SimCallFileSize, count);
}

inline bool moduleFailHeapRequests(uint32_t minimum, uint32_t skip, uint32_t count) {
    if (auto fail = moduleTestSeam(platformFailHeapRequests)) {
        fail(minimum, skip, count);
        return true;
    }
    return simOsFailHeapRequests(tremixModuleLibrary(), minimum, skip, count);
}

// True when the loaded module now reports its patches and opens to
// `observer` (null stops it).
inline bool moduleObservePlatform(const PlatformTestObserver* observer) {
    if (auto observe = moduleTestSeam(platformObserve)) {
        observe(observer);
        return true;
    }
    if (!observer)
        return simOsObserveModule(tremixModuleLibrary(), nullptr);
    const SimModuleObserver reports = {observer->context, observer->patched, observer->opening};
    return simOsObserveModule(tremixModuleLibrary(), &reports);
}

// Open handles (descriptors) of the process: a file or pipe the module left
// open shows.
inline int openDescriptorCount() {
    return simOsOpenHandleCount();
}
