// What the simulated host libraries export: the host API the module imports
// and the driver API of the tests and tools.
#pragma once

#include "core/host_contract.h"

// 1 while a host library itself is compiled (its CMake target defines it).
#ifndef SIM_BUILDING_HOST
#define SIM_BUILDING_HOST 0
#endif

#if QD_OS_WINDOWS && SIM_BUILDING_HOST
#define SIM_EXPORT __declspec(dllexport)
#elif QD_OS_WINDOWS
#define SIM_EXPORT
#else
#define SIM_EXPORT __attribute__((visibility("default")))
#endif
