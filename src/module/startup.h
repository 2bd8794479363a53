// Module entry and the start-up that the loader host triggers with event 1.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

enum : uint32_t {
    MinimumLoaderVersion = 0xC0002,  // 12.2: major in the upper 16 bits
    StartupEvent = 1,
};

// The module's own instance, where its embedded files are found.
extern PlatformModule ModuleInstance;

extern "C" {
int32_t QD_STDCALL DllMain(void* instance, uint32_t reason, void* reserved);
uint32_t QD_STDCALL DeferredStartup(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
}
