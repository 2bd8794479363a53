// The simulated hosts' operating-system services on Linux.
#include "os/sim_os.h"

#if !QD_OS_WINDOWS

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The Windows entry-point signature: instance, reason, reserved; a return of 0 from an attach
// refuses the load.
typedef int32_t(QD_STDCALL* DllMainFn)(void*, uint32_t, void*);

// The reason codes carry the values Windows uses for DLL_PROCESS_DETACH and DLL_PROCESS_ATTACH,
// which the module's DllMain compares against.
enum : uint32_t {
    PageBytes = 0x1000,
    ReasonProcessDetach = 0,
    ReasonProcessAttach = 1,
};

// The exported DllMain, and in *base the load address of the object that holds it, which stands in
// for the instance handle; *base is null when there is no entry.
DllMainFn entryPoint(void* library, void** base) {
    DllMainFn entry = reinterpret_cast<DllMainFn>(dlsym(library, "DllMain"));
    Dl_info info{};
    if (entry)
        dladdr(reinterpret_cast<void*>(entry), &info);
    *base = info.dli_fbase;
    return entry;
}

// SimNoAccess, and any value not listed, maps to PROT_NONE.
int posixProtection(SimProtection protection) {
    switch (protection) {
        case SimReadWrite:
            return PROT_READ | PROT_WRITE;
        case SimReadExecute:
            return PROT_READ | PROT_EXEC;
        case SimReadWriteExecute:
            return PROT_READ | PROT_WRITE | PROT_EXEC;
        case SimNoAccess:
            break;
    }
    return PROT_NONE;
}

void* at(uint32_t address) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

// While a capture runs, consoleSaved holds a duplicate of the real standard output and consoleFile
// the memory file that receives it; both are -1 otherwise.
int consoleSaved = -1;
int consoleFile = -1;

}  // namespace

// Drops argv[0]; with argc 0 the result is empty. The bytes pass through unconverted.
std::vector<std::string> simOsProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string simOsProgramFolder() {
    char path[4096];
    // readlink writes no terminator, so one byte is kept free for it; "/opt/q/bin/sim" becomes
    // "/opt/q/bin".
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    path[n] = 0;
    char* slash = strrchr(path, '/');
    if (!slash)
        return {};
    *slash = 0;
    return path;
}

bool simOsProgramHoldsTheGame() {
    return true;
}

// The shared object has no loader that calls its entry point: the host does,
// as the Windows loader would.
void* simOsLoadModule(const std::string& path, std::string* why) {
    // RTLD_NOW resolves every symbol now, so an unresolved import fails here with dlerror's text
    // rather than at a later call.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        *why = dlerror();
        return nullptr;
    }
    void* base = nullptr;
    DllMainFn entry = entryPoint(library, &base);
    if (!entry) {
        *why = "no DllMain";
        dlclose(library);
        return nullptr;
    }
    // *why is left untouched on a refused attach; the detach runs before the unload, as the
    // Windows loader does.
    if (entry(base, ReasonProcessAttach, nullptr) == 0) {
        entry(base, ReasonProcessDetach, nullptr);
        dlclose(library);
        return nullptr;
    }
    return library;
}

void simOsUnloadModule(void* library) {
    void* base = nullptr;
    // The handle does not keep the entry point, so it is looked up again.
    DllMainFn entry = entryPoint(library, &base);
    if (entry)
        entry(base, ReasonProcessDetach, nullptr);
    dlclose(library);
}

void* simOsModuleSymbol(void* library, const char* name) {
    return library ? dlsym(library, name) : nullptr;
}

void simOsLockInit(SimLock* lock) {
    // The mutex lives on the heap so that SimLock stays one pointer; it has default attributes, so
    // one thread must not lock it twice.
    pthread_mutex_t* mutex = new pthread_mutex_t;
    pthread_mutex_init(mutex, nullptr);
    lock->impl = mutex;
}

void simOsLockDestroy(SimLock* lock) {
    pthread_mutex_t* mutex = static_cast<pthread_mutex_t*>(lock->impl);
    pthread_mutex_destroy(mutex);
    delete mutex;
    lock->impl = nullptr;
}

void simOsLock(SimLock* lock) {
    pthread_mutex_lock(static_cast<pthread_mutex_t*>(lock->impl));
}

void simOsUnlock(SimLock* lock) {
    pthread_mutex_unlock(static_cast<pthread_mutex_t*>(lock->impl));
}

namespace {

struct ThreadStart {
    void (*run)(void*);
    void* argument;
};

void* threadMain(void* start) {
    ThreadStart* s = static_cast<ThreadStart*>(start);
    // The thread owns its ThreadStart and deletes it once run returns.
    s->run(s->argument);
    delete s;
    return nullptr;
}

}  // namespace

SimThread simOsStartThread(void (*run)(void*), void* argument) {
    pthread_t* thread = new pthread_t;
    if (pthread_create(thread, nullptr, threadMain, new ThreadStart{run, argument}) != 0) {
        delete thread;
        // A null impl marks a thread that never started; simOsJoinThread then does nothing.
        return SimThread{nullptr};
    }
    return SimThread{thread};
}

void simOsJoinThread(SimThread thread) {
    pthread_t* t = static_cast<pthread_t*>(thread.impl);
    if (!t)
        return;
    pthread_join(*t, nullptr);
    delete t;
}

void simOsYield() {
    sched_yield();
}

void simOsConsoleBegin() {
    // A begin during a capture is ignored. The flush sends text still buffered to the real output,
    // not into the capture.
    if (consoleSaved >= 0)
        return;
    fflush(stdout);
    consoleFile = memfd_create("sim-console", MFD_CLOEXEC);
    // Without a memory file nothing is redirected, and the matching end returns an empty string.
    if (consoleFile < 0)
        return;
    consoleSaved = dup(STDOUT_FILENO);
    dup2(consoleFile, STDOUT_FILENO);
}

std::string simOsConsoleEnd() {
    if (consoleSaved < 0)
        return {};
    fflush(stdout);
    dup2(consoleSaved, STDOUT_FILENO);
    close(consoleSaved);
    consoleSaved = -1;
    std::string text;
    char buffer[4096];
    // The memory file shares its offset with standard output, which now sits at the end of the
    // text, so reading starts back at 0.
    lseek(consoleFile, 0, SEEK_SET);
    for (ssize_t n; (n = read(consoleFile, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(consoleFile);
    consoleFile = -1;
    return text;
}

bool simOsGameReserve(uint32_t begin, uint32_t end) {
    void* want = at(begin);
    void* got =
        mmap(want, end - begin, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == MAP_FAILED)
        return false;
    if (got != want) {
        munmap(got, end - begin);
        return false;
    }
    return true;
}

void simOsGameRelease(uint32_t begin, uint32_t end) {
    munmap(at(begin), end - begin);
}

bool simOsProtect(uint32_t address, uint32_t length, SimProtection protection) {
    // Whole pages are covered: address 0x00401234 with length 0x10 gives 0x00401000 up to
    // 0x00402000, one page.
    const uintptr_t first = address & ~uintptr_t(PageBytes - 1);
    const uintptr_t last = (uintptr_t(address) + length + PageBytes - 1) & ~uintptr_t(PageBytes - 1);
    return mprotect(reinterpret_cast<void*>(first), last - first, posixProtection(protection)) == 0;
}

bool simOsRefusePage(void* library, uint32_t address) {
    (void)library;
    // With the page unmapped, the module's own mprotect on it fails, as on a page that is not
    // there; the library is not needed.
    return munmap(at(address & ~(PageBytes - 1)), PageBytes) == 0;
}

int32_t simOsReadHandle(PlatformHandle handle, void* buffer, uint32_t length) {
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(handle));
    for (;;) {
        const ssize_t n = read(fd, buffer, length);
        // A read interrupted by a signal is retried; the handle is a file descriptor carried in a
        // pointer.
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 ? -1 : static_cast<int32_t>(n);
    }
}

void simOsCloseHandle(PlatformHandle handle) {
    close(static_cast<int>(reinterpret_cast<intptr_t>(handle)));
}

int simOsOpenHandleCount() {
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return -1;
    // Skips "." and "..". The count includes the descriptor opendir holds for this listing.
    while (dirent* entry = readdir(fds))
        count += entry->d_name[0] != '.';
    closedir(fds);
    return count;
}

bool simOsReplaceImport(void* library, const char* dll, const char* function, void* replacement, void** original) {
    (void)library;
    (void)dll;
    (void)function;
    (void)replacement;
    (void)original;
    return false;
}

bool simOsFailHeapRequests(void* library, uint32_t minimum, uint32_t skip, uint32_t count) {
    (void)library;
    (void)minimum;
    (void)skip;
    (void)count;
    return false;
}

bool simOsFailModuleCalls(void* library, SimModuleCall call, uint32_t count) {
    (void)library;
    (void)call;
    (void)count;
    return false;
}

bool simOsObserveModule(void* library, const SimModuleObserver* observer) {
    (void)library;
    (void)observer;
    return false;
}

bool simOsModuleImage(void* library, const uint8_t** base, size_t* length) {
    (void)library;
    (void)base;
    (void)length;
    return false;
}

void* simOsHoldForWriting(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    // One is added so that descriptor 0 does not come out as null; simOsReleaseHeld subtracts it
    // again.
    return fd < 0 ? nullptr : reinterpret_cast<void*>(intptr_t(fd) + 1);
}

void simOsReleaseHeld(void* held) {
    if (held)
        close(static_cast<int>(reinterpret_cast<intptr_t>(held) - 1));
}

uint32_t simOsAnsiCodePage() {
    return 0;
}

const void* simOsReadOnlyView(const std::string& path, size_t length) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // A shared mapping over a read-only descriptor cannot be given write access by mprotect; the
    // mapping outlives the closed descriptor.
    void* view = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    return view == MAP_FAILED ? nullptr : view;
}

void simOsCloseView(const void* view, size_t length) {
    munmap(const_cast<void*>(view), length);
}

#endif
