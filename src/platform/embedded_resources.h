// The module's resources of type RCBALL, for builds without a Win32 resource
// section: a table compiled into the module as an object of its own, made
// from the menu files the build embeds (empty by default).
#pragma once

#include <stdint.h>

struct EmbeddedResource {
    uint32_t id;
    uint16_t language;  // as the DLL's resource script gives it; the lookup takes any
    const void* data;
    uint32_t size;
};

extern const EmbeddedResource EmbeddedResources[];
extern const uint32_t EmbeddedResourceCount;
