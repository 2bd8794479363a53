// The simulated archive-I/O host.
#include <algorithm>

#include <string>

#include "core/host_contract.h"
#include "os/sim_export.h"
#include "os/sim_os.h"
#include "parvex/parvex_driver.h"

namespace {

// The game may read from several threads at once: the lists are guarded, and
// no lock is held while a callback runs (it calls back into the host).
struct Archive {
    SimLock lock;
    Archive() { simOsLockInit(&lock); }
    ~Archive() { simOsLockDestroy(&lock); }
    std::vector<ArchiveReadCallbackFn> callbacks;
    std::vector<ParvexExtendCall> extends;
};

Archive archiveHost;

// Set by a test while no game thread runs.
ParvexCallObserver Observer = nullptr;
void* ObserverContext = nullptr;

void report(const std::string& call) {
    if (Observer)
        Observer(ObserverContext, call);
}

}  // namespace

extern "C" {

SIM_EXPORT void QD_CDECL parvexAddCallback(ArchiveReadCallbackFn callback) {
    {
        SimLockScope guard(archiveHost.lock);
        archiveHost.callbacks.push_back(callback);
    }
    report("parvexAddCallback");
}

SIM_EXPORT void QD_CDECL parvexExtendSlots(int32_t archive, int32_t slots) {
    {
        SimLockScope guard(archiveHost.lock);
        archiveHost.extends.push_back({archive, slots});
    }
    report("parvexExtendSlots " + std::to_string(archive) + " " + std::to_string(slots));
}
}

ParvexRead parvexGameRead(uint32_t archive, uint32_t file) {
    ParvexRead result;
    std::vector<ArchiveReadCallbackFn> callbacks;
    {
        SimLockScope guard(archiveHost.lock);
        callbacks = archiveHost.callbacks;
    }
    for (ArchiveReadCallbackFn callback : callbacks) {
        PlatformHandle handle = PLATFORM_INVALID_HANDLE;
        uint32_t size = 0;
        if (callback(archive, file, &handle, &size) == 0)
            continue;
        result.answered = true;
        result.announcedSize = size;
        if (handle == PLATFORM_INVALID_HANDLE)
            return result;
        result.handleValid = true;
        // Read in pieces through a small buffer that stays in the cache, so
        // the host's own copy is the only pass over the file's memory (no
        // zero-filling of a buffer that the read then overwrites).
        result.bytes.reserve(size);
        uint8_t piece[1 << 16];
        while (result.bytes.size() < size) {
            const size_t want = std::min(sizeof piece, size_t(size) - result.bytes.size());
            const int32_t n = simOsReadHandle(handle, piece, static_cast<uint32_t>(want));
            if (n <= 0)
                break;
            result.bytes.insert(result.bytes.end(), piece, piece + n);
        }
        simOsCloseHandle(handle);
        return result;
    }
    return result;
}

void parvexReset() {
    SimLockScope guard(archiveHost.lock);
    archiveHost.callbacks.clear();
    archiveHost.extends.clear();
}

int parvexCallbackCount() {
    SimLockScope guard(archiveHost.lock);
    return static_cast<int>(archiveHost.callbacks.size());
}

const std::vector<ParvexExtendCall>& parvexExtendCalls() {
    return archiveHost.extends;
}

void parvexObserveCalls(ParvexCallObserver observer, void* context) {
    Observer = observer;
    ObserverContext = context;
}
