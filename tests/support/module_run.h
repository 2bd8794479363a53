// Loading the built module into the simulated loader host and game.
#pragma once

#include <dirent.h>
#include <dlfcn.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "parvex/parvex_driver.h"
#include "platform/platform_test_seam.h"
#include "tremix/tremix_driver.h"

// The module a test loads: the default build, or the test-only build that
// carries the stand-ins of the menu files (StandinsModule).
#define DefaultModule QUINDRAL_MODULE_PATH
#define StandinsModule QUINDRAL_STANDINS_MODULE_PATH

// The path of the module loaded last (or about to be).
inline std::string& loadedModulePath() {
    static std::string path = DefaultModule;
    return path;
}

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
    loadedModulePath() = module;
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

// The address of one of the loaded module's own symbols, or null.
inline void* moduleSymbol(const char* name) {
    void* library = dlopen(loadedModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    void* address = dlsym(library, name);
    dlclose(library);
    return address;
}

// ---- The platform layer's test seams in the loaded module ----

inline void moduleFailPipes(uint32_t creations, uint32_t writes) {
    typedef void (*Fn)(uint32_t, uint32_t);
    if (Fn fail = reinterpret_cast<Fn>(moduleSymbol("platformFailPipes")))
        fail(creations, writes);
}

inline void moduleFailFileSizes(uint32_t count) {
    typedef void (*Fn)(uint32_t);
    if (Fn fail = reinterpret_cast<Fn>(moduleSymbol("platformFailFileSizes")))
        fail(count);
}

inline void moduleFailHeapRequests(uint32_t minimum, uint32_t skip, uint32_t count) {
    typedef void (*Fn)(uint32_t, uint32_t, uint32_t);
    if (Fn fail = reinterpret_cast<Fn>(moduleSymbol("platformFailHeapRequests")))
        fail(minimum, skip, count);
}

// True when the loaded module's platform layer now reports to `observer`
// (null stops it).
inline bool moduleObservePlatform(const PlatformTestObserver* observer) {
    typedef void (*Fn)(const PlatformTestObserver*);
    Fn observe = reinterpret_cast<Fn>(moduleSymbol("platformObserve"));
    if (observe)
        observe(observer);
    return observe != nullptr;
}

// Open descriptors of the process: a file or pipe the module left open shows.
inline int openDescriptorCount() {
    int count = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(fds))
            count += entry->d_name[0] != '.';
        closedir(fds);
    }
    return count;
}
