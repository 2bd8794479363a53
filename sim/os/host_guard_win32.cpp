// The simulated hosts on Windows carry the real hosts' names, tremix.dll and
// parvex.dll, because the module imports them by those names. Copied into a
// game's loader folder by mistake they would stand in for the real loader:
// they refuse to load into any program but this project's own, whose image
// holds the simulated game.
#include "os/sim_os.h"

#if QD_OS_WINDOWS

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
    (void)instance;
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    return simOsProgramHoldsTheGame() ? TRUE : FALSE;
}

#endif
