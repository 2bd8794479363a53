// What the simulated host libraries export: the host API the module imports
// and the driver API of the tests and tools.
#pragma once

#if defined(_WIN32) && defined(SIM_BUILDING_HOST)
#define SIM_EXPORT __declspec(dllexport)
#elif defined(_WIN32)
#define SIM_EXPORT
#else
#define SIM_EXPORT __attribute__((visibility("default")))
#endif
