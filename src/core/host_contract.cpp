// The two fields of the loader host's record that the module reads. The
// record is asked for anew at every use, and the host may give none.
#include <string.h>

#include "core/host_contract.h"

bool hostGameVersion(int32_t* version) {
    const uint8_t* info = static_cast<const uint8_t*>(getPesInfo());
    if (!info)
        return false;
    memcpy(version, info + HostInfoGameVersionOffset, sizeof *version);
    return true;
}

const char16_t* hostLoaderDir() {
    const uint8_t* info = static_cast<const uint8_t*>(getPesInfo());
    if (!info)
        return nullptr;
    return reinterpret_cast<const char16_t*>(info + HostInfoLoaderDirOffset);
}
